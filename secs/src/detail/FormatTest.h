// The test the message decoder makes of every received item: whether the
// item's definition allows the value's format. Internal to the library.
#ifndef SECS_DETAIL_FORMATTEST_H
#define SECS_DETAIL_FORMATTEST_H

#include "ZS2Atom.h"
#include "ZS2ItemType.h"
#include "z_value.h"

namespace secs_detail {

// The code every format test uses: the value's format code without the array
// flag (which marks several numeric or boolean elements).
inline int testCode(const ZS2Atom* value) { return value->format() & ~Z_ARRAY; }

inline bool isListValue(const ZS2Atom* value) { return testCode(value) == Z_LIST; }

// ZS2ItemType::availFormat without its entry trace.
inline bool allows(const ZS2ItemType* definition, int code)
{
    return (definition->formats() & ZS2ItemType::formatBit(code)) != 0;
}

}  // namespace secs_detail

#endif
