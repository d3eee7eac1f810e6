/*
 * Counts each receive limit in its receiver while the timer exists, so that the receiver's
 * destructor can wait for it, and reports expiry there.
 */
#include "ZS2ReceiveTimer.h"


#include "ZS2Receiver.h"
#include "zellib.h"

ZS2ReceiveTimer::ZS2ReceiveTimer(const ACE_Time_Value& interval, ZS2Receiver* receiver)
    : ZS2TimerHandler(interval), m_receiver(receiver)
{
    Z_TRACE_CTOR("ZS2ReceiveTimer::ZS2ReceiveTimer");
    m_receiver->timerMade();
}

ZS2ReceiveTimer::~ZS2ReceiveTimer()
{
    Z_TRACE_CTOR("ZS2ReceiveTimer::~ZS2ReceiveTimer");
    m_receiver->timerReleased();
}

void ZS2ReceiveTimer::handle_time_out(const ACE_Time_Value&, const void*)
{
    Z_TRACE("ZS2ReceiveTimer::handle_time_out");
    m_receiver->limitExpired(this);
    // Comes last: the destructor's timerReleased() may let a waiting receiver go away.
    delete this;
}
