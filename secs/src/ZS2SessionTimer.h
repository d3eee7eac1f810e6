// The HSMS not-selected timer T7 (SEMI E37): a connection that is not
// selected within T7 is closed, and the driver connects again a second
// later. One timer per connection or deselection; a cancelled one is never
// used again.
//
// The driver keeps the pending timer under its session lock, and the
// callback acts only while, under that lock, it is still the driver's
// pending timer: a timer cancelled just as it expires does nothing. It
// counts itself with the device's receiver, so that the device outlives a
// callback on its way.
#ifndef ZS2SESSIONTIMER_H
#define ZS2SESSIONTIMER_H

#include "ZS2TimerHandler.h"

class ZS2Receiver;
class ZS2Socket;

class ZS2SessionTimer : public ZS2TimerHandler {
public:
    ZS2SessionTimer(const ACE_Time_Value& interval, ZS2Socket* driver, ZS2Receiver* receiver);
    ~ZS2SessionTimer() override;

    // Timer thread: closes the connection when it is still not selected,
    // then releases the timer.
    void handle_time_out(const ACE_Time_Value& now, const void* act) override;

private:
    ZS2Socket* m_driver;
    ZS2Receiver* m_receiver;
};

#endif
