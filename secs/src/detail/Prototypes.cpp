/*
 * Maps a 6-bit item format code to the two ways of getting an atom for it: a shared prototype, and
 * a decoder that builds a new atom from data bytes. Both tables are filled from kRows, so
 * hasItemClass, decodeAtom and prototype agree on which codes exist. The decoder table is a
 * compile-time constant, while the prototypes are built on the first call of prototype().
 */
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
#include "detail/ScalarAtomImpl.h"

namespace secs_detail {

namespace {

enum { CODES = 64 };

typedef const ZS2Atom* (*Make)();
typedef ZS2Atom* (*Decode)(const unsigned char* data, unsigned int length);

template <class Atom>
const ZS2Atom* make() { return new Atom; }

// Texts and binary data: the class's byte constructor, which copies them.
template <class Atom>
ZS2Atom* made(const unsigned char* data, unsigned int length)
{
    return new Atom(const_cast<unsigned char*>(data), length);
}

// A list header alone: a received list's members are items of their own,
// which the body decoding reads; here the prototype's factory decides.
ZS2Atom* listPrototype(const unsigned char* data, unsigned int length)
{
    return prototype(Z_LIST)->factory(const_cast<unsigned char*>(data), length);
}

struct Row {
    int code;
    Make make;
    Decode decode;
};

// One row per item class. A code must lie in 0 to 63: a larger one would index past the decoder
// array, which the constant evaluation of kDecoders rejects when compiling.
constexpr Row kRows[] = {
    {Z_LIST, make<ZS2List>, listPrototype},
    {Z_BINARY, make<ZS2Binary>, made<ZS2Binary>},
    {Z_BOOLEAN, make<ZS2Boolean>, scalarFromData<ZS2Boolean, bool>},
    {Z_ASCII, make<ZS2Ascii>, made<ZS2Ascii>},
    {Z_JIS, make<ZS2Jis>, made<ZS2Jis>},
    {Z_INT8, make<ZS2Int8>, scalarFromData<ZS2Int8, std::int64_t>},
    {Z_INT1, make<ZS2Int1>, scalarFromData<ZS2Int1, char>},
    {Z_INT2, make<ZS2Int2>, scalarFromData<ZS2Int2, short>},
    {Z_INT4, make<ZS2Int4>, scalarFromData<ZS2Int4, int>},
    {Z_FLOAT8, make<ZS2Float8>, scalarFromData<ZS2Float8, double>},
    {Z_FLOAT4, make<ZS2Float4>, scalarFromData<ZS2Float4, float>},
    {Z_UINT8, make<ZS2UInt8>, scalarFromData<ZS2UInt8, std::uint64_t>},
    {Z_UINT1, make<ZS2UInt1>, scalarFromData<ZS2UInt1, unsigned char>},
    {Z_UINT2, make<ZS2UInt2>, scalarFromData<ZS2UInt2, unsigned short>},
    {Z_UINT4, make<ZS2UInt4>, scalarFromData<ZS2UInt4, unsigned int>},
};

// The decoders by code, constant.
struct Decoders {
    Decode entries[CODES];
};

constexpr Decoders makeDecoders()
{
    // The empty initializer leaves a null decoder for each code without a row; hasItemClass and
    // decodeAtom rely on that null.
    Decoders decoders = {};
    for (const Row& row : kRows)
        decoders.entries[row.code] = row.decode;
    return decoders;
}

constexpr Decoders kDecoders = makeDecoders();

Decode decoder(int code) { return (code >= 0 && code < CODES) ? kDecoders.entries[code] : nullptr; }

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
    // The function-local static makes the first call build the table under the language's own
    // locking. Holding a pointer means no destructor runs at exit.
    static const Table* table = new Table;
    return (code >= 0 && code < CODES) ? table->entries[code] : nullptr;
}

bool hasItemClass(int code)
{
    return decoder(code) != nullptr;
}

// For example, a Z_UINT4 item of 4 bytes gives a ZS2UInt4, one of 8 bytes an array of two
// elements, and one of 6 bytes null, since 6 % 4 is 2.
ZS2Atom* decodeAtom(int code, const unsigned char* data, unsigned int length)
{
    Decode decode = decoder(code);
    return decode ? decode(data, length) : nullptr;
}

}  // namespace secs_detail
