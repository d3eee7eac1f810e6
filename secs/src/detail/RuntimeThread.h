// Marks the runtime's own threads that must never block on a socket: the
// driver's reading thread, the sender thread and the receiver thread. An
// application thread may write its own frame to the link when nothing is
// queued before it; a marked thread always queues, because a write can
// block for as long as the peer does not read, and these threads must keep
// reading, sending and parsing meanwhile (they run the application's
// link-state callbacks and the session's deliveries too, which may send).
// Internal to the library.
//
// Threads: a mark holds for the thread that made it, until it goes.
#ifndef SECS_DETAIL_RUNTIMETHREAD_H
#define SECS_DETAIL_RUNTIMETHREAD_H

namespace secs_detail {

class RuntimeThread {
public:
    // Marks the calling thread for the life of this object.
    RuntimeThread() : m_was(t_marked) { t_marked = true; }
    ~RuntimeThread() { t_marked = m_was; }
    RuntimeThread(const RuntimeThread&) = delete;
    RuntimeThread& operator=(const RuntimeThread&) = delete;

    // True in a thread that holds a mark.
    static bool current() { return t_marked; }

private:
    static inline thread_local bool t_marked = false;
    bool m_was;
};

}  // namespace secs_detail

#endif
