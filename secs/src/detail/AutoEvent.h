// An automatically resetting event: signal() sets it, and the one wait() it
// releases clears it; a signal without a waiter keeps it set for the next
// wait. Unlike ACE's auto event, signal() wakes the waiter after it has
// released the event's lock, so that a waiter woken on the same processor
// does not run into the lock still taken and sleep a second time. Internal
// to the library.
//
// Threads: any.
#ifndef SECS_DETAIL_AUTOEVENT_H
#define SECS_DETAIL_AUTOEVENT_H

#include <ace/Condition_Thread_Mutex.h>
#include <ace/Guard_T.h>
#include <ace/Thread_Mutex.h>

namespace secs_detail {

class AutoEvent {
public:
    AutoEvent() : m_set(false), m_changed(m_lock) {}

    // 0, or -1 when the waiter cannot be woken.
    int signal()
    {
        {
            ACE_Guard<ACE_Thread_Mutex> guard(m_lock);
            m_set = true;
        }
        return m_changed.signal();
    }

    void reset()
    {
        ACE_Guard<ACE_Thread_Mutex> guard(m_lock);
        m_set = false;
    }

    // Waits until the event is set and clears it: 0, or -1 when the wait
    // fails.
    int wait()
    {
        ACE_Guard<ACE_Thread_Mutex> guard(m_lock);
        while (!m_set)
            if (m_changed.wait() == -1)
                return -1;
        m_set = false;
        return 0;
    }

private:
    bool m_set;
    ACE_Thread_Mutex m_lock;
    ACE_Condition_Thread_Mutex m_changed;
};

}  // namespace secs_detail

#endif
