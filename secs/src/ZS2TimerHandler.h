// The base of every timer the runtime schedules on the process-wide timer
// service: the transaction timers T3, T4 and T6, the receive limit and the
// HSMS session timer T7.
//
// A handler is scheduled once, as an entry of the service's deadline list
// (which wakes no thread unless the deadline comes before every other).
// When it expires, its handle_time_out runs in the thread that runs the
// proactor's event loop. A handler whose timer was cancelled is never called
// back; whoever cancelled it releases it with cancelled(). A handler is used
// for one schedule only, and is cancelled as this handler (never by a bare
// timer id), so a cancel reaches exactly this timer.
#ifndef ZS2TIMERHANDLER_H
#define ZS2TIMERHANDLER_H

#include <ace/Asynch_IO.h>
#include <ace/Time_Value.h>

class ZS2TimerHandler : public ACE_Handler {
public:
    explicit ZS2TimerHandler(const ACE_Time_Value& interval = ACE_Time_Value::zero);
    ZS2TimerHandler(const ZS2TimerHandler& other);
    ZS2TimerHandler& operator=(const ZS2TimerHandler& other);
    ~ZS2TimerHandler() override;

    // Does nothing; the derived timers act here.
    void handle_time_out(const ACE_Time_Value& now, const void* act) override;
    // Destroys the handler; returns 0.
    virtual int cancelled();

    void set_id(int id) { m_id = id; }
    int get_id() const { return m_id; }
    const ACE_Time_Value& interval() const { return m_interval; }

    // Schedules this handler once after its interval, or after `delay`,
    // on the process-wide timer service: the timer id (stored as the
    // handler's id first), or -1. The callback may run (and release the
    // handler) before this returns, so the caller holds a lock that the
    // callback takes before it does anything else.
    long schedule();
    long schedule(const ACE_Time_Value& delay);
    // Cancels this handler's timer: 1 when it was pending (it will not be
    // called back), 0 when it had expired already (its callback may be on
    // its way).
    int cancel();

protected:
    // A handler made ready for another schedule (one that was kept after
    // its timer ended): the interval given, id 0.
    void renew(const ACE_Time_Value& interval);

private:
    ACE_Time_Value m_interval;
    int m_id;
};

#endif
