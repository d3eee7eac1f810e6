// Per element type of the numeric and boolean items: the SECS-II format code,
// the print forms, the trace names of the scalar class, and the conversion of
// one element to and from its wire bytes. The table itself is in
// ScalarAtom.cpp. Internal to the library.
#ifndef SECS_DETAIL_SCALARTRAITS_H
#define SECS_DETAIL_SCALARTRAITS_H

#include "detail/AtomNames.h"
#include "detail/BigEndian.h"

namespace secs_detail {

struct ScalarInfo {
    int code;                       // SECS-II format code
    const char* plain;              // plain print and dump form of one element
    const char* xml;                // XML print form of one element
    bool readsLonger;               // set(stream) also reads a longer item's first element
    const char* names[OP_COUNT];    // "Class::operation", by AtomOperation
};

template <typename V>
const ScalarInfo& scalarInfo();

// One element to and from the wire: numbers big-endian, a boolean as one
// byte (0xFF for true; any non-zero byte reads as true).
template <typename V>
inline void toWire(V v, unsigned char* out) { putBigEndian(v, out); }
inline void toWire(bool v, unsigned char* out) { *out = v ? 0xFF : 0x00; }

template <typename V>
inline V fromWire(const unsigned char* in) { return getBigEndian<V>(in); }
template <>
inline bool fromWire<bool>(const unsigned char* in) { return *in != 0; }

}  // namespace secs_detail

#endif
