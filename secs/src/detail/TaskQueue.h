// The queue of a runtime task (the sender's send requests, the receiver's
// received data): an ACE message queue with ACE's default limits whose
// enqueue wakes a waiting reader after it has released the queue lock.
// ACE's own queue signals while it holds the lock, so a reader woken on the
// same processor runs at once, finds the lock still taken and sleeps again
// until the writer releases it: two more context switches for every message
// handed from one thread to the next. Here the base class's in-lock signal
// does nothing, and the notification hook, which every enqueue operation
// calls after releasing the lock, signals instead. Internal to the library.
//
// Threads: any thread enqueues; the task's thread dequeues.
#ifndef SECS_DETAIL_TASKQUEUE_H
#define SECS_DETAIL_TASKQUEUE_H

#include <ace/Message_Queue_T.h>
#include <ace/Notification_Strategy.h>
#include <ace/Synch_Traits.h>

#include <cerrno>

namespace secs_detail {

class TaskQueue : public ACE_Message_Queue<ACE_MT_SYNCH> {
public:
    TaskQueue() : m_wake(*this) { notification_strategy(&m_wake); }

    // Appends block whatever the queue holds already, without waiting for
    // room: 0, or -1 when the queue is deactivated.
    int enqueueUnbounded(ACE_Message_Block* block)
    {
        {
            ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, this->lock_, -1);
            if (this->state_ == ACE_Message_Queue_Base::DEACTIVATED) {
                errno = ESHUTDOWN;
                return -1;
            }
            if (this->enqueue_tail_i(block) == -1)
                return -1;
        }
        this->notify();
        return 0;
    }

protected:
    // Under the queue lock: nothing; Wake::notify follows the unlock.
    int signal_dequeue_waiters() override { return 0; }

private:
    // Wakes one reader blocked in a dequeue, once the lock is free.
    class Wake : public ACE_Notification_Strategy {
    public:
        explicit Wake(TaskQueue& queue) : ACE_Notification_Strategy(nullptr, 0), m_queue(queue) {}
        int notify() override { return m_queue.not_empty_cond_.signal(); }
        int notify(ACE_Event_Handler*, ACE_Reactor_Mask) override { return notify(); }

    private:
        TaskQueue& m_queue;
    };

    Wake m_wake;
};

}  // namespace secs_detail

#endif
