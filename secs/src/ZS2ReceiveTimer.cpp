/*
 * Stops a pending receive when its limit expires, and counts itself in and out with the receiver,
 * whose destructor waits for that count.
 */
#include "ZS2ReceiveTimer.h"

#include <ace/Guard_T.h>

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
    {
        ACE_Guard<ACE_Thread_Mutex> guard(m_receiver->m_limitLock);
        if (m_receiver->m_limitTimer == this) {
            m_receiver->m_limitTimer = nullptr;
            m_receiver->stopReceive();
        }
    }
    // Must follow the release of m_limitLock: once the destructor has called timerReleased(), a
    // waiting receiver may be destroyed, mutex included.
    delete this;
}
