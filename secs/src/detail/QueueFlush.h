// Waits until a task's thread has taken everything that was queued for it
// before the wait began: a marker block (type MB_FLUSH) goes into the queue
// behind it, and the thread reports the marker when it reaches it. The
// sender drains its queue this way before the link is closed, and the
// receiver parses what the reading thread handed on before a lost link ends
// the transactions. Internal to the library.
//
// Threads: flush() in any thread but the task's own; taken() in the task's
// thread.
#ifndef SECS_DETAIL_QUEUEFLUSH_H
#define SECS_DETAIL_QUEUEFLUSH_H

#include <ace/Message_Block.h>
#include <ace/OS_NS_sys_time.h>
#include <ace/Synch_Traits.h>
#include <ace/Task_T.h>
#include <ace/Time_Value.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

namespace secs_detail {

class QueueFlush {
public:
    // True when the task's thread took the marker within limit, or runs no
    // thread at all.
    bool flush(ACE_Task<ACE_MT_SYNCH>& task, const ACE_Time_Value& limit)
    {
        if (task.thr_count() == 0)
            return true;
        std::uint64_t ticket;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ticket = ++m_issued;
        }
        ACE_Message_Block* marker = new (std::nothrow) ACE_Message_Block(sizeof ticket, ACE_Message_Block::MB_FLUSH);
        if (!marker || !marker->base()) {
            delete marker;
            return false;
        }
        marker->copy(reinterpret_cast<const char*>(&ticket), sizeof ticket);
        ACE_Time_Value deadline = ACE_OS::gettimeofday() + limit;
        if (task.putq(marker, &deadline) == -1) {
            marker->release();
            return false;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(limit.usec()) +
                           std::chrono::seconds(limit.sec());
        std::unique_lock<std::mutex> lock(m_lock);
        return m_done.wait_until(lock, until, [&] { return m_reached >= ticket; });
    }

    // The task's thread: true (and the block released) when block is a
    // marker.
    bool taken(ACE_Message_Block* block)
    {
        if (block->msg_type() != ACE_Message_Block::MB_FLUSH)
            return false;
        std::uint64_t ticket = 0;
        if (block->length() == sizeof ticket)
            std::memcpy(&ticket, block->rd_ptr(), sizeof ticket);
        block->release();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (ticket > m_reached)
                m_reached = ticket;
        }
        m_done.notify_all();
        return true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    std::uint64_t m_issued = 0;
    std::uint64_t m_reached = 0;
};

}  // namespace secs_detail

#endif
