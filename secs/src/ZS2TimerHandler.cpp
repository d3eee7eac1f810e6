#include "ZS2TimerHandler.h"

#include "detail/DeadlineList.h"

#include "zellib.h"

ZS2TimerHandler::ZS2TimerHandler(const ACE_Time_Value& interval) : m_interval(interval), m_id(0)
{
    Z_TRACE_CTOR("ZS2TimerHandler::ZS2TimerHandler");
}

// The ACE base starts fresh. The copied id gives no hold on the original's timer, since cancel()
// looks for this object.
ZS2TimerHandler::ZS2TimerHandler(const ZS2TimerHandler& other)
    : ACE_Handler(), m_interval(other.m_interval), m_id(other.m_id)
{
    Z_TRACE_CTOR("ZS2TimerHandler::ZS2TimerHandler");
}

ZS2TimerHandler& ZS2TimerHandler::operator=(const ZS2TimerHandler& other)
{
    Z_TRACE_CTOR("ZS2TimerHandler::operator=");
    m_interval = other.m_interval;
    m_id = other.m_id;
    return *this;
}

ZS2TimerHandler::~ZS2TimerHandler()
{
    Z_TRACE_CTOR("ZS2TimerHandler::~ZS2TimerHandler");
}

void ZS2TimerHandler::handle_time_out(const ACE_Time_Value&, const void*)
{
    Z_TRACE("ZS2TimerHandler::handle_time_out");
}

int ZS2TimerHandler::cancelled()
{
    Z_TRACE("ZS2TimerHandler::cancelled");
    // The handler must come from new and must not be touched after this call.
    delete this;
    return 0;
}

void ZS2TimerHandler::renew(const ACE_Time_Value& interval)
{
    m_interval = interval;
    m_id = 0;
}

long ZS2TimerHandler::schedule()
{
    return schedule(m_interval);
}

long ZS2TimerHandler::schedule(const ACE_Time_Value& delay)
{
    Z_TRACE("ZS2TimerHandler::schedule");
    return secs_detail::processDeadlines().add(this, delay);
}

int ZS2TimerHandler::cancel()
{
    Z_TRACE("ZS2TimerHandler::cancel");
    return secs_detail::processDeadlines().cancel(m_id, this);
}
