/*
 * Ties format codes, mask bits and format words together in one set of tables, and implements
 * plain and list definitions on top of them. The groups drive the names text, the choice of a code
 * from a mask, and a look-up array filled at compile time that availFormat() uses through
 * formatBit(). Definitions act as factories: a plain one wraps the atom in an item that refers
 * back to it, while a list definition turns a list atom into a list item.
 */
#include "ZS2ItemType.h"

#include "ZS2Atom.h"
#include "ZS2InterpBase.h"
#include "ZS2ListItem.h"
#include "z_value.h"
#include "zellib.h"

namespace {

struct FormatBit {
    int code;
    unsigned bit;
    const char* word;
};

// Formats in the order of the format-names text; bitToNum tests the same
// table with the floats before the unsigned integers.
constexpr FormatBit kSingles[] = {
    {Z_LIST, ZS2_MASK_LIST, "LIST"},       {Z_BINARY, ZS2_MASK_BINARY, "BIN"},
    {Z_BOOLEAN, ZS2_MASK_BOOLEAN, "BOOLEAN"}, {Z_ASCII, ZS2_MASK_ASCII, "ASCII"},
    {Z_JIS, ZS2_MASK_JIS, "JIS"},          {Z_UNICODE, ZS2_MASK_UNICODE, "UNICODE"},
};
constexpr FormatBit kSigned[] = {
    {Z_INT1, ZS2_MASK_INT1, "I1"}, {Z_INT2, ZS2_MASK_INT2, "I2"},
    {Z_INT4, ZS2_MASK_INT4, "I4"}, {Z_INT8, ZS2_MASK_INT8, "I8"},
};
constexpr FormatBit kFloats[] = {
    {Z_FLOAT4, ZS2_MASK_FLOAT4, "F4"}, {Z_FLOAT8, ZS2_MASK_FLOAT8, "F8"},
};
constexpr FormatBit kUnsigned[] = {
    {Z_UINT1, ZS2_MASK_UINT1, "U1"}, {Z_UINT2, ZS2_MASK_UINT2, "U2"},
    {Z_UINT4, ZS2_MASK_UINT4, "U4"}, {Z_UINT8, ZS2_MASK_UINT8, "U8"},
};

// The arrays differ in length, so a group carries a pointer and a count.
struct FormatGroup {
    const FormatBit* bits;
    unsigned count;
    const char* whole;   // the word for the whole group, null for the singles
};

// The order here sets both the word order of makeFormatNames() and the precedence in bitToNum().
// Each count must equal its array's length: a smaller one would silently drop formats from the
// look-up, the names and the masks.
constexpr FormatGroup kGroups[] = {
    {kSingles, 6, nullptr},
    {kSigned, 4, "I()"},
    {kFloats, 2, "F()"},
    {kUnsigned, 4, "U()"},
};

// The mask bit of every 6-bit format code, from the groups above, so that
// the decoder's test of each received item is one look-up.
struct BitsByCode {
    unsigned bits[64];

    // bits() zeroes the array first, so a code that no group names yields 0 and matches no mask.
    constexpr BitsByCode() : bits()
    {
        for (const FormatGroup& group : kGroups)
            for (unsigned i = 0; i < group.count; ++i)
                bits[group.bits[i].code] = group.bits[i].bit;
    }
};

constexpr BitsByCode kBitsByCode;

// For the signed group this gives 0x100 | 0x200 | 0x400 | 0x800 = 0xF00.
unsigned groupMask(const FormatGroup& group)
{
    unsigned mask = 0;
    for (unsigned i = 0; i < group.count; ++i)
        mask |= group.bits[i].bit;
    return mask;
}

}  // namespace

ZS2ItemType::ZS2ItemType()
    : m_formats(0), m_defaultFormat(0), m_list(false), m_object(false)
{
    Z_TRACE_CTOR("ZS2ItemType::ZS2ItemType");
}

// The names text is built from the mask given here; formats(mask) does not rebuild it.
ZS2ItemType::ZS2ItemType(const std::string& name, unsigned formats, int defaultFormat)
    : m_name(name), m_formats(formats), m_defaultFormat(defaultFormat),
      m_formatNames(makeFormatNames(formats)), m_list(false), m_object(false)
{
    Z_TRACE_CTOR("ZS2ItemType::ZS2ItemType");
}

// Atomics cannot be copied, so their values are read one by one; a concurrent change may show in
// some of them and not in others.
ZS2ItemType::ZS2ItemType(const ZS2ItemType& other)
    : m_name(other.m_name), m_formats(other.formats()), m_defaultFormat(other.defaultFormat()),
      m_formatNames(other.m_formatNames), m_list(other.m_list), m_object(other.isObject())
{
    Z_TRACE_CTOR("ZS2ItemType::ZS2ItemType");
}

ZS2ItemType& ZS2ItemType::operator=(const ZS2ItemType& other)
{
    Z_TRACE_CTOR("ZS2ItemType::operator=");
    // The strings are assigned without synchronisation, so no other thread may be reading this
    // definition meanwhile.
    m_name = other.m_name;
    formats(other.formats());
    defaultFormat(other.defaultFormat());
    m_formatNames = other.m_formatNames;
    m_list = other.m_list;
    setObject(other.isObject());
    return *this;
}

ZS2ItemType::~ZS2ItemType()
{
    Z_TRACE_CTOR("ZS2ItemType::~ZS2ItemType");
}

unsigned ZS2ItemType::formatBit(int code)
{
    // The range check protects the 64-entry array. A code that still has the array flag 0x40 is
    // above 63 and gives 0, which is why callers must strip the flag first.
    return code >= 0 && code < 64 ? kBitsByCode.bits[code] : 0;
}

bool ZS2ItemType::availFormat(int code) const
{
    Z_TRACE("ZS2ItemType::availFormat");
    return (formats() & formatBit(code)) != 0;
}

// Returns the code of the first set bit in group order, not of the lowest bit: 0x41000 (F4 and U1)
// gives Z_FLOAT4. A mask without a known bit gives -1.
int ZS2ItemType::bitToNum(unsigned mask)
{
    Z_TRACE("ZS2ItemType::bitToNum");
    for (const FormatGroup& group : kGroups)
        for (unsigned i = 0; i < group.count; ++i)
            if (mask & group.bits[i].bit)
                return group.bits[i].code;
    return -1;
}

std::string ZS2ItemType::makeFormatNames(unsigned mask)
{
    std::string text;
    for (const FormatGroup& group : kGroups) {
        unsigned whole = groupMask(group);
        // A complete group collapses into its one word: mask 0xF10 gives "ASCII I()", whereas
        // 0x300 gives "I1 I2".
        if (group.whole && (mask & whole) == whole) {
            text += group.whole;
            text += ' ';
            continue;
        }
        for (unsigned i = 0; i < group.count; ++i)
            if (mask & group.bits[i].bit) {
                text += group.bits[i].word;
                text += ' ';
            }
    }
    // Drops the trailing blank; a mask without known bits leaves the text empty, where pop_back()
    // would be undefined.
    if (!text.empty())
        text.pop_back();
    return text;
}

ZS2Item* ZS2ItemType::factory(ZS2Atom* atom) const
{
    Z_TRACE("ZS2ItemType::factory");
    return new ZS2Item(this, atom);
}

void ZS2ItemType::print(ZS2InterpBase* out) const
{
    Z_TRACE("ZS2ItemType::print");
    out->printf("%s: %s (0x%x)\n", m_name.c_str(), m_formatNames.c_str(), defaultFormat());
}

void ZS2ItemType::dump() const
{
    Z_TRACE("ZS2ItemType::dump");
    z_printf("%s: %s (0x%x)\n", m_name.c_str(), m_formatNames.c_str(), defaultFormat());
}

ZS2Itemtypes::ZS2Itemtypes()
{
    Z_TRACE_CTOR("ZS2Itemtypes::ZS2Itemtypes");
    m_name = "List";
    formats(ZS2_MASK_LIST);
    defaultFormat(Z_LIST);
    m_list = true;
}

ZS2Itemtypes::ZS2Itemtypes(const ZS2Itemtypes& other) = default;

ZS2Itemtypes& ZS2Itemtypes::operator=(const ZS2Itemtypes& other) = default;

ZS2Itemtypes::~ZS2Itemtypes()
{
    Z_TRACE_CTOR("ZS2Itemtypes::~ZS2Itemtypes");
}

ZS2ItemType* ZS2Itemtypes::at(int index) const
{
    // A negative index is caught before the cast would turn it into a huge unsigned one; the upper
    // bound is left to the member array.
    return index < 0 ? nullptr : m_members.at(static_cast<unsigned>(index));
}

ZS2Item* ZS2Itemtypes::factory(ZS2Atom* atom) const
{
    Z_TRACE("ZS2Itemtypes::factory");
    // The atom must not be null here, since its format decides the kind of item.
    if (atom->format() != Z_LIST)
        return new ZS2Item(this, atom);
    return new ZS2ListItem(atom);
}

const ZS2Itemtypes* ZS2Itemtypes::generic()
{
    // A local static is constructed on the first call, and the language makes that safe when
    // several threads arrive together.
    static const ZS2Itemtypes list;
    return &list;
}
