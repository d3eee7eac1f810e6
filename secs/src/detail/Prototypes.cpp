#include "detail/Prototypes.h"

#include "ZS2Ascii.h"
#include "ZS2Binary.h"
#include "ZS2Boolean.h"
#include "ZS2Float4.h"
#include "ZS2Float8.h"
#include "ZS2Int1.h"
#include "ZS2Int2.h"
#include "ZS2Int4.h"
#include "ZS2Int8.h"
#include "ZS2Jis.h"
#include "ZS2List.h"
#include "ZS2UInt1.h"
#include "ZS2UInt2.h"
#include "ZS2UInt4.h"
#include "ZS2UInt8.h"

namespace secs_detail {

namespace {

enum { CODES = 64 };

template <class Atom>
const ZS2Atom* make() { return new Atom; }

struct Row {
    int code;
    const ZS2Atom* (*make)();
};

const Row kRows[] = {
    {Z_LIST, make<ZS2List>},     {Z_BINARY, make<ZS2Binary>}, {Z_BOOLEAN, make<ZS2Boolean>},
    {Z_ASCII, make<ZS2Ascii>},   {Z_JIS, make<ZS2Jis>},       {Z_INT8, make<ZS2Int8>},
    {Z_INT1, make<ZS2Int1>},     {Z_INT2, make<ZS2Int2>},     {Z_INT4, make<ZS2Int4>},
    {Z_FLOAT8, make<ZS2Float8>}, {Z_FLOAT4, make<ZS2Float4>}, {Z_UINT8, make<ZS2UInt8>},
    {Z_UINT1, make<ZS2UInt1>},   {Z_UINT2, make<ZS2UInt2>},   {Z_UINT4, make<ZS2UInt4>},
};

// The prototypes are never destroyed: they stay reachable from this table
// until the process ends.
struct Table {
    const ZS2Atom* entries[CODES] = {};
    Table()
    {
        for (const Row& row : kRows)
            entries[row.code] = row.make();
    }
};

}  // namespace

const ZS2Atom* prototype(int code)
{
    static const Table* table = new Table;
    return (code >= 0 && code < CODES) ? table->entries[code] : nullptr;
}

}  // namespace secs_detail
