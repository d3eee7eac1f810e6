/*
 * Supplies the constant record of each scalar element type: its format code, its plain and XML
 * print formats, whether a stream read accepts a longer item, and its trace names. ScalarAtom's
 * methods reach the record through scalarInfo<V>(), so the element type alone selects the row.
 */
#include "detail/ScalarAtom.h"

#include <cinttypes>
#include <cstdint>

#include "detail/ScalarTraits.h"

namespace secs_detail {

// code, plain form, XML form, reads a longer item, trace names.
#define SCALAR_ROW(V, code, plain, xml, longer, Class)                      \
    template <>                                                             \
    const ScalarInfo& scalarInfo<V>()                                       \
    {                                                                       \
        static const ScalarInfo info = {code, plain, xml, longer, SECS_ATOM_NAMES(Class)}; \
        return info;                                                        \
    }

// Each conversion must fit what printArg returns for the type: %s gets the text true or false, and
// a float arrives as a double. Only the bool and float rows let set() take the first element of a
// longer item.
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

}  // namespace secs_detail
