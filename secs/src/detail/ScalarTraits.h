// Per element type of the numeric and boolean items: the SECS-II format code,
// the print forms, the trace names of the scalar class, and the conversion of
// one element to and from its wire bytes. The table is inline here, so that
// the encoders and the entry traces of every scalar operation read it without
// a call. Internal to the library.
#ifndef SECS_DETAIL_SCALARTRAITS_H
#define SECS_DETAIL_SCALARTRAITS_H

#include <cinttypes>
#include <cstdint>

#include "detail/AtomNames.h"
#include "detail/BigEndian.h"
#include "z_value.h"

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

// code, plain form, XML form, reads a longer item, trace names.
#define SCALAR_ROW(V, code, plain, xml, longer, Class)                                   \
    template <>                                                                          \
    inline const ScalarInfo& scalarInfo<V>()                                             \
    {                                                                                    \
        static const ScalarInfo info = {code, plain, xml, longer, SECS_ATOM_NAMES(Class)}; \
        return info;                                                                     \
    }

SCALAR_ROW(bool,           Z_BOOLEAN, " %s",          " %s ",          true,  ZS2Boolean)
SCALAR_ROW(char,           Z_INT1,    " %d",          " %d ",          false, ZS2Int1)
SCALAR_ROW(short,          Z_INT2,    " %d",          " %d ",          false, ZS2Int2)
SCALAR_ROW(int,            Z_INT4,    " %d",          " %d ",          false, ZS2Int4)
SCALAR_ROW(std::int64_t,   Z_INT8,    " %" PRId64,    " %" PRId64 " ", false, ZS2Int8)
SCALAR_ROW(unsigned char,  Z_UINT1,   " %u",          " %u ",          false, ZS2UInt1)
SCALAR_ROW(unsigned short, Z_UINT2,   " %u",          " %u ",          false, ZS2UInt2)
SCALAR_ROW(unsigned int,   Z_UINT4,   " %u",          " %u ",          false, ZS2UInt4)
SCALAR_ROW(std::uint64_t,  Z_UINT8,   " %" PRIu64,    " %" PRIu64 " ", false, ZS2UInt8)
SCALAR_ROW(float,          Z_FLOAT4,  " %f",          " %f ",          true,  ZS2Float4)
SCALAR_ROW(double,         Z_FLOAT8,  " %e",          " %e ",          false, ZS2Float8)

#undef SCALAR_ROW

// The argument printf expects for one element in the table's print forms.
inline int printArg(char v) { return v; }
inline int printArg(short v) { return v; }
inline int printArg(int v) { return v; }
inline unsigned int printArg(unsigned char v) { return v; }
inline unsigned int printArg(unsigned short v) { return v; }
inline unsigned int printArg(unsigned int v) { return v; }
inline std::int64_t printArg(std::int64_t v) { return v; }
inline std::uint64_t printArg(std::uint64_t v) { return v; }
inline double printArg(float v) { return v; }
inline double printArg(double v) { return v; }
inline const char* printArg(bool v) { return v ? "true" : "false"; }

// SEMI E5 counts an item's length in bytes; a numeric item's length must be
// a whole number of its elements, anything else is illegal data.
template <typename V>
inline bool wholeElements(unsigned int length) { return length % sizeof(V) == 0; }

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
