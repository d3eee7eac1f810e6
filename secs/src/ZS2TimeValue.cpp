/*
 * Keeps a time in an ACE time value and converts it to and from date-and-time text in local time.
 * Text coming in goes through ascii2tv, where ascii2tm splits it into calendar fields and mktime
 * turns those into seconds; get() takes the opposite path through tv2string. The numeric forms and
 * the arithmetic pass straight to ACE. Text carries whole seconds only, so a round trip through it
 * drops the microseconds.
 */
#include "ZS2TimeValue.h"

#include <ace/OS_NS_time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zellib.h"

namespace {

// The decimal number in the field of width characters at pos; only the
// characters the text really has are read (none beyond its length).
int field(const char* text, size_t length, size_t pos, size_t width)
{
    // Four digits at most plus the terminating zero; a field with no characters stays empty and
    // atoi gives 0.
    char digits[5] = {};
    if (pos < length)
        std::memcpy(digits, text + pos, std::min(width, length - pos));
    return std::atoi(digits);
}

}  // namespace

ZS2TimeValue::ZS2TimeValue()
{
    Z_TRACE_CTOR("ZS2TimeValue::ZS2TimeValue");
}

ZS2TimeValue::ZS2TimeValue(long seconds, long microseconds) : m_value(seconds, microseconds)
{
    Z_TRACE_CTOR("ZS2TimeValue::ZS2TimeValue");
}

ZS2TimeValue::ZS2TimeValue(const timeval& t) : m_value(t)
{
    Z_TRACE_CTOR("ZS2TimeValue::ZS2TimeValue");
}

ZS2TimeValue::ZS2TimeValue(const timespec& t) : m_value(t)
{
    Z_TRACE_CTOR("ZS2TimeValue::ZS2TimeValue");
}

ZS2TimeValue::ZS2TimeValue(const std::string& text)
{
    Z_TRACE_CTOR("ZS2TimeValue::ZS2TimeValue");
    ascii2tv(text.c_str(), this);
}

ZS2TimeValue::ZS2TimeValue(const ZS2TimeValue& other) : m_value(other.m_value)
{
    Z_TRACE_CTOR("ZS2TimeValue::ZS2TimeValue");
}

ZS2TimeValue::ZS2TimeValue(const ACE_Time_Value& other) : m_value(other)
{
    Z_TRACE_CTOR("ZS2TimeValue::ZS2TimeValue");
}

// ACE carries excess microseconds into the seconds: (1, 1500000) is held as 2 s and 500000 us.
void ZS2TimeValue::set(long seconds, long microseconds)
{
    Z_TRACE_CTOR("ZS2TimeValue::set");
    m_value.set(seconds, microseconds);
}

void ZS2TimeValue::set(const timeval& t)
{
    Z_TRACE_CTOR("ZS2TimeValue::set");
    m_value.set(t);
}

void ZS2TimeValue::set(const timespec& t)
{
    Z_TRACE_CTOR("ZS2TimeValue::set");
    m_value.set(t);
}

void ZS2TimeValue::set(const char* text)
{
    Z_TRACE_CTOR("ZS2TimeValue::set");
    ascii2tv(text, this);
}

void ZS2TimeValue::set(const std::string& text)
{
    Z_TRACE_CTOR("ZS2TimeValue::set");
    ascii2tv(text.c_str(), this);
}

void ZS2TimeValue::get(std::string& out) const
{
    Z_TRACE_CTOR("ZS2TimeValue::get");
    tv2string(this, out);
}

ZS2TimeValue& ZS2TimeValue::operator+=(const ACE_Time_Value& other)
{
    Z_TRACE("ZS2TimeValue::operator+=");
    m_value += other;
    return *this;
}

ZS2TimeValue& ZS2TimeValue::operator-=(const ACE_Time_Value& other)
{
    Z_TRACE("ZS2TimeValue::operator-=");
    m_value -= other;
    return *this;
}

ZS2TimeValue& ZS2TimeValue::operator*=(double factor)
{
    Z_TRACE("ZS2TimeValue::operator*=");
    m_value *= factor;
    return *this;
}

ZS2TimeValue& ZS2TimeValue::operator=(const ZS2TimeValue& other)
{
    Z_TRACE_CTOR("ZS2TimeValue::operator=");
    m_value = other.m_value;
    return *this;
}

void ZS2TimeValue::dump() const
{
    Z_TRACE("ZS2TimeValue::dump");
    m_value.dump();
}

int ascii2tm(const char* text, struct tm* out)
{
    Z_TRACE("ascii2tm");
    if (!out)
        return 0;
    if (!text)
        text = "";
    size_t length = std::strlen(text);
    size_t yearWidth = length == 12 ? 2 : 4;
    int year = field(text, length, 0, yearWidth);
    std::memset(out, 0, sizeof *out);
    // tm_year counts from 1900: "24" in a 12-character text gives 24 + 100 = 124, and "2024" in a
    // 16-character one gives 2024 - 1900 = 124.
    out->tm_year = yearWidth == 2 ? year + 100 : year - 1900;
    // tm_mon counts from 0, so "03" is stored as 2; a missing month gives -1, which mktime carries
    // back to December of the year before.
    out->tm_mon = field(text, length, yearWidth, 2) - 1;
    out->tm_mday = field(text, length, yearWidth + 2, 2);
    out->tm_hour = field(text, length, yearWidth + 4, 2);
    out->tm_min = field(text, length, yearWidth + 6, 2);
    out->tm_sec = field(text, length, yearWidth + 8, 2);
    out->tm_isdst = 0;
    return 0;
}

int ascii2tv(const char* text, ZS2TimeValue* out)
{
    Z_TRACE("ascii2tv");
    if (!out)
        return 0;
    struct tm calendar;
    ascii2tm(text, &calendar);
    // Must follow ascii2tm, which stores 0; with 0, mktime would read a summer time as standard
    // time, usually an hour off.
    calendar.tm_isdst = -1;
    out->set(static_cast<long>(std::mktime(&calendar)), 0);
    return 0;
}

void tv2string(const ZS2TimeValue* value, std::string& out)
{
    Z_TRACE("tv2string");
    // Cleared first, so that a null value or a failed conversion leaves an empty text.
    out.clear();
    if (!value)
        return;
    time_t seconds = value->sec();
    struct tm calendar;
    char buffer[128];
    if (ACE_OS::localtime_r(&seconds, &calendar) && std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S00", &calendar))
        out = buffer;
}
