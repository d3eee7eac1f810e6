// A point in time or a duration of whole seconds and microseconds, over ACE's
// time value, and its conversions to and from the SECS date-and-time text
// carried in ASCII items: the 12-character form YYMMDDhhmmss and the
// 16-character form YYYYMMDDhhmmsscc (SEMI E5 TIME, cc hundredths).
//
// A ZS2TimeValue is a plain value: no thread synchronisation, no heap content.
// The text conversions read and write local time through the C library, so
// their results depend on the process's time zone.
#ifndef ZS2TIMEVALUE_H
#define ZS2TIMEVALUE_H

#include <ace/Time_Value.h>

#include <ctime>
#include <string>

class ZS2TimeValue {
public:
    ZS2TimeValue();
    ZS2TimeValue(long seconds, long microseconds);
    explicit ZS2TimeValue(const timeval& t);
    explicit ZS2TimeValue(const timespec& t);
    explicit ZS2TimeValue(const std::string& text);
    ZS2TimeValue(const ZS2TimeValue& other);
    ZS2TimeValue(const ACE_Time_Value& other);

    void set(long seconds, long microseconds);
    void set(const timeval& t);
    void set(const timespec& t);
    void set(const char* text);
    void set(const std::string& text);
    // The value as date-and-time text (tv2string).
    void get(std::string& out) const;

    long sec() const { return static_cast<long>(m_value.sec()); }
    long usec() const { return static_cast<long>(m_value.usec()); }
    operator ACE_Time_Value() const { return m_value; }

    ZS2TimeValue& operator+=(const ACE_Time_Value& other);
    ZS2TimeValue& operator-=(const ACE_Time_Value& other);
    ZS2TimeValue& operator*=(double factor);
    ZS2TimeValue& operator=(const ZS2TimeValue& other);

    void dump() const;

private:
    ACE_Time_Value m_value;   // always normalized by ACE
};

// Fills the calendar fields from date-and-time text: a 12-character text has a
// 2-digit year (00 to 99 mean 2000 to 2099), any other a 4-digit year; then
// month, day, hour, minute and second of 2 digits each. Characters after the
// seconds are not read. Fields beyond the end of a shorter text read as 0; no
// character past the terminator is read. The daylight-saving flag is 0.
// Always returns 0.
int ascii2tm(const char* text, struct tm* out);

// The text read by ascii2tm as local time, in whole seconds. Whether daylight
// saving applies is left to the C library, so that the text tv2string writes
// reads back to the same second. Always returns 0.
int ascii2tv(const char* text, ZS2TimeValue* out);

// The seconds as local time in the 16-character form, hundredths always "00".
void tv2string(const ZS2TimeValue* value, std::string& out);

#endif
