// The protocol timers are configured in milliseconds (DeviceParameter and
// the timer accessors) and run as ACE time values. Internal to the library.
#ifndef SECS_DETAIL_MILLISECONDS_H
#define SECS_DETAIL_MILLISECONDS_H

#include <ace/Time_Value.h>

namespace secs_detail {

// ms as whole seconds and the rest in microseconds.
inline ACE_Time_Value fromMilliseconds(long ms)
{
    return ACE_Time_Value(ms / 1000, (ms % 1000) * 1000);
}

inline long toMilliseconds(const ACE_Time_Value& interval)
{
    return static_cast<long>(interval.sec()) * 1000 + interval.usec() / 1000;
}

}  // namespace secs_detail

#endif
