// The process-wide timer service that every device uses: ACE's proactor,
// with its event loop running in a thread of its own. Every timer of the
// library (T3, T4, T6, T7, the receive limits) expires in that thread; a
// process that does not run the loop never sees a time-out.
//
//     int main() {
//         ZS2TimerService::start();    // first, before any device or thread
//         ... devices ...
//         ZS2TimerService::stop();     // last, after every device is destroyed
//     }
//
// start() makes a POSIX AIOCB proactor the process-wide instance (the
// signal-based default needs every thread's signal mask set up front) and
// starts the loop thread; stop() ends the loop, joins that thread and
// destroys the proactor with its timer thread. A process that used the
// service calls stop() before it exits. Devices must be destroyed before
// stop(): a device waits for timer callbacks that are already on their way,
// which only the running loop delivers. Call both from one thread (the main
// thread, usually).
//
// The timers themselves are entries of one deadline list of the process;
// the proactor holds a single timer for the earliest of them. Starting and
// cancelling a timer that is not the earliest wakes no thread.
#ifndef ZS2TIMERSERVICE_H
#define ZS2TIMERSERVICE_H

class ACE_Task_Base;

class ZS2TimerService {
public:
    // 0 when the loop runs (also when it ran already), -1 when the thread
    // could not be started.
    static int start();
    // The same with the loop in the one thread of `loop`, whose svc() runs
    // ACE_Proactor::instance()->proactor_run_event_loop() and returns when
    // it ends (a binding that names its loop thread). The task stays the
    // caller's and must outlive stop().
    static int start(ACE_Task_Base& loop);
    // 0; nothing when the loop does not run. Pending timers are dropped.
    static int stop();
    static bool running();

    // Starts the service for the lifetime of the object, when it is not
    // running yet.
    ZS2TimerService();
    ~ZS2TimerService();

private:
    ZS2TimerService(const ZS2TimerService&) = delete;
    ZS2TimerService& operator=(const ZS2TimerService&) = delete;

    bool m_started;
};

#endif
