// The one reading thread of a link driver: started joinable through the
// process-wide ACE thread manager, so that the driver can end it and wait
// for it before the objects it uses go away. Internal to the library.
//
// Threads: start() and join() by the application thread that opens and
// closes the driver; isCurrent() by any thread.
#ifndef SECS_DETAIL_DRIVERTHREAD_H
#define SECS_DETAIL_DRIVERTHREAD_H

#include <ace/Thread_Manager.h>

namespace secs_detail {

class DriverThread {
public:
    typedef void (*Body)(void* argument);

    DriverThread() = default;
    DriverThread(const DriverThread&) = delete;
    DriverThread& operator=(const DriverThread&) = delete;

    // Runs body(argument) in a new thread: 0, or -1 when it could not be
    // started. The previous thread must have been joined.
    int start(Body body, void* argument)
    {
        m_body = body;
        m_argument = argument;
        if (ACE_Thread_Manager::instance()->spawn(run, this, THR_NEW_LWP | THR_JOINABLE, &m_thread,
                                                  &m_handle) == -1)
            return -1;
        m_started = true;
        return 0;
    }

    // Waits for the thread to end: true when there was one to wait for.
    // From the thread itself nothing is waited for (false).
    bool join()
    {
        if (isCurrent() || !m_started)
            return false;
        ACE_Thread_Manager::instance()->join(m_thread);
        m_started = false;
        return true;
    }

    // True on the thread itself. Set by the thread as it begins, so that it
    // holds before the starting thread has even stored the thread's id.
    bool isCurrent() const { return current() == this; }

private:
    static const DriverThread*& current()
    {
        static thread_local const DriverThread* running = nullptr;
        return running;
    }

    static ACE_THR_FUNC_RETURN run(void* self)
    {
        DriverThread* thread = static_cast<DriverThread*>(self);
        current() = thread;
        thread->m_body(thread->m_argument);
        current() = nullptr;
        return 0;
    }

    Body m_body = nullptr;
    void* m_argument = nullptr;
    ACE_thread_t m_thread{};
    ACE_hthread_t m_handle{};
    bool m_started = false;
};

}  // namespace secs_detail

#endif
