// The limit of one receiveWithLimit(): when it expires first, the pending
// receive returns without a record. It acts only while it is still the
// limit of the receive in progress, so a limit that expires just as its
// receive ends never stops a later receive.
#ifndef ZS2RECEIVETIMER_H
#define ZS2RECEIVETIMER_H

#include "ZS2TimerHandler.h"

class ZS2Receiver;

class ZS2ReceiveTimer : public ZS2TimerHandler {
public:
    ZS2ReceiveTimer(const ACE_Time_Value& interval, ZS2Receiver* receiver);
    ~ZS2ReceiveTimer() override;

    // Timer thread: stops the receive and releases the timer.
    void handle_time_out(const ACE_Time_Value& now, const void* act) override;

private:
    ZS2Receiver* m_receiver;
};

#endif
