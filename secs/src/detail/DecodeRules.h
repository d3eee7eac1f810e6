// The rules by which the message decoder matches received items against
// their definitions: whether an item's definition allows the value's format,
// and how many members a received list may have for its layout. The full
// decoding (ZS2Message), the one pass (detail/BodyBuilder) and the walk that
// finds the reason of a refusal (detail/DecodeRefusal) follow the same rules.
// Internal to the library.
#ifndef SECS_DETAIL_DECODERULES_H
#define SECS_DETAIL_DECODERULES_H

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

// A layout of several members takes a list of exactly as many, or an empty
// one; a layout of one member repeats it for any number.
inline bool layoutTakes(unsigned layoutSize, unsigned members)
{
    return layoutSize < 2 || layoutSize == members || members == 0;
}

}  // namespace secs_detail

#endif
