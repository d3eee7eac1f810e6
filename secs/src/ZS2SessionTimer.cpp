/*
 * Passes an expired not-selected timer to its driver and then frees it, so the object must come
 * from new and nobody may touch it once the callback has run.
 */
#include "ZS2SessionTimer.h"

#include "ZS2Receiver.h"
#include "ZS2Socket.h"
#include "zellib.h"

ZS2SessionTimer::ZS2SessionTimer(const ACE_Time_Value& interval, ZS2Socket* driver, ZS2Receiver* receiver)
    : ZS2TimerHandler(interval), m_driver(driver), m_receiver(receiver)
{
    Z_TRACE_CTOR("ZS2SessionTimer::ZS2SessionTimer");
    m_receiver->timerMade();
}

ZS2SessionTimer::~ZS2SessionTimer()
{
    Z_TRACE_CTOR("ZS2SessionTimer::~ZS2SessionTimer");
    m_receiver->timerReleased();
}

void ZS2SessionTimer::handle_time_out(const ACE_Time_Value&, const void*)
{
    Z_TRACE("ZS2SessionTimer::handle_time_out");
    m_driver->sessionTimeout(this);
    delete this;
}
