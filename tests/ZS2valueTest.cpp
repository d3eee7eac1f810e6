// Pins the value wrappers: ZS2value::getAtom() by the value's own format and
// getAtom(code) with its conversions and refusal texts (checked through the
// atoms' literal encodings), ZS2id made from atoms and turned into atoms,
// the time-value conversions, and ZS2value::zero.
#include "ZS2value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "LogCapture.h"
#include "ZS2Array.h"
#include "ZS2Ascii.h"
#include "ZS2Atom.h"
#include "ZS2Binary.h"
#include "ZS2Float4.h"
#include "ZS2Int2.h"
#include "ZS2Int8.h"
#include "ZS2List.h"
#include "ZS2Stream.h"
#include "ZS2TimeValue.h"
#include "ZS2UInt4.h"
#include "ZS2id.h"

namespace {

typedef std::vector<unsigned char> Bytes;
typedef std::unique_ptr<ZS2Atom> AtomPtr;

// Returns the item as it goes on the wire: a format byte, a length byte and the data. In the
// format byte the upper six bits are the SECS-II code and the lower two the number of length
// bytes, so I2 (code 26) gives 26 * 4 + 1 = 0x69. The bytes are copied out before the local stream
// goes away.
Bytes encode(const ZS2Atom& atom)
{
    ZS2OStream out;
    atom.get(out);
    const unsigned char* top = reinterpret_cast<const unsigned char*>(out.ptop());
    return Bytes(top, top + out.pcount());
}

// Builds an ASCII value and then changes its format code, which gives a text value that getAtom()
// has no atom for.
ZS2value jis(const char* text)
{
    ZS2value v(text);
    v.format(Z_JIS);
    return v;
}

struct OwnRow {
    const char* name;
    ZS2value value;
    Bytes bytes;
};

TEST(ZS2valueGetAtom, EachOwnFormatGivesItsAtom)
{
    const unsigned char raw[] = {0x01, 0xFF};
    z_value one(1);
    z_value text("ab");
    // The vector holds the addresses of the two locals, so they must outlive every use of the
    // list.
    z_value::List members = {&one, &text};
    const std::vector<OwnRow> rows = {
        {"I8 -5", ZS2value(std::int64_t(-5)), {0x61, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB}},
        {"I1", ZS2value(char(-1)), {0x65, 0x01, 0xFF}},
        {"I2", ZS2value(short(300)), {0x69, 0x02, 0x01, 0x2C}},
        {"I4", ZS2value(-2), {0x71, 0x04, 0xFF, 0xFF, 0xFF, 0xFE}},
        {"U1", ZS2value((unsigned char)7), {0xA5, 0x01, 0x07}},
        {"U2", ZS2value((unsigned short)7), {0xA9, 0x02, 0x00, 0x07}},
        {"U4", ZS2value(7u), {0xB1, 0x04, 0x00, 0x00, 0x00, 0x07}},
        {"U8", ZS2value(std::uint64_t(7)), {0xA1, 0x08, 0, 0, 0, 0, 0, 0, 0, 7}},
        {"F4", ZS2value(1.5f), {0x91, 0x04, 0x3F, 0xC0, 0x00, 0x00}},
        {"F8", ZS2value(1.5), {0x81, 0x08, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0}},
        {"boolean", ZS2value(true), {0x25, 0x01, 0xFF}},
        {"ASCII", ZS2value("ab"), {0x41, 0x02, 'a', 'b'}},
        {"empty ASCII", ZS2value(static_cast<const char*>(nullptr)), {0x41, 0x00}},
        {"binary", ZS2value(raw, 2), {0x21, 0x02, 0x01, 0xFF}},
        {"the empty default value", ZS2value(), {0x71, 0x00}},
        {"list", ZS2value(z_value(members)), {0x01, 0x02, 0x71, 0x04, 0, 0, 0, 1, 0x41, 0x02, 'a', 'b'}},
        {"list without a vector", ZS2value(z_value(nullptr, Z_LIST)), {0x01, 0x00}},
    };
    for (const OwnRow& row : rows) {
        SCOPED_TRACE(row.name);
        // getAtom() returns a new atom that the caller owns; AtomPtr deletes it at the end of each
        // pass.
        AtomPtr atom(row.value.getAtom());
        ASSERT_TRUE(atom);
        EXPECT_EQ(row.bytes, encode(*atom));
    }
    // The member atoms are made during the conversion and nobody else holds them, so the list has
    // to own them or they would leak.
    AtomPtr list(ZS2value(z_value(members)).getAtom());
    EXPECT_TRUE(dynamic_cast<ZS2List&>(*list).ownsMembers());
    // The temporary AtomPtr lives until the end of the full expression, so the atom still exists
    // when value() is read. A wrong atom type would make the reference cast throw.
    EXPECT_EQ(-5, dynamic_cast<ZS2Int8&>(*AtomPtr(ZS2value(std::int64_t(-5)).getAtom())).value());
}

TEST(ZS2valueGetAtom, FormatsWithoutAnAtomGiveNullAndTheText)
{
    LogCapture log;
    EXPECT_EQ(nullptr, jis("x").getAtom());
    ZS2Array<int> array;
    array.add(1);
    array.add(2);
    EXPECT_EQ(nullptr, ZS2value(array).getAtom());
    z_value member = jis("x");
    z_value::List members = {&member};
    // One member without an atom makes the whole list fail. The text logged is the member's own;
    // the list adds none, which is why three calls give exactly three texts.
    EXPECT_EQ(nullptr, ZS2value(z_value(members)).getAtom());   // no list with a missing member
    EXPECT_EQ("ZS2value::getAtom: Illegal variable type 17 \n"
              "ZS2value::getAtom: Illegal variable type 92 \n"
              "ZS2value::getAtom: Illegal variable type 17 \n",
              log.errors());
}

// A null error marks a row that must succeed; for the other rows the bytes are not looked at.
struct ConvertRow {
    const char* name;
    ZS2value value;
    int code;
    Bytes bytes;          // the encoded result; empty for a refusal
    const char* error;    // the refusal text
};

TEST(ZS2valueGetAtom, ConversionsToTheRequestedFormat)
{
    // Integer conversions keep the low bytes without a range check: 300 is 0x012C, so U1 receives
    // 0x2C, which is 44. Widening I4 -1 to I8 fills with zeros and yields 4294967295, not -1. A
    // floating value loses its fraction, 2.75 becoming 2, and a nonzero number becomes the boolean
    // byte 0xFF.
    const std::vector<ConvertRow> rows = {
        {"U2 7 to ASCII", ZS2value((unsigned short)7), Z_ASCII, {0x41, 0x01, '7'}, nullptr},
        {"I4 300 to U1", ZS2value(300), Z_UINT1, {0xA5, 0x01, 0x2C}, nullptr},
        {"I4 -1 to I2", ZS2value(-1), Z_INT2, {0x69, 0x02, 0xFF, 0xFF}, nullptr},
        {"I4 -1 to U4", ZS2value(-1), Z_UINT4, {0xB1, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}, nullptr},
        {"I4 -1 to I8, zero-extended", ZS2value(-1), Z_INT8,
         {0x61, 0x08, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, nullptr},
        {"I8 to U8, same bits", ZS2value(std::int64_t(-2)), Z_UINT8,
         {0xA1, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, nullptr},
        {"U8 to I8, same bits", ZS2value(~std::uint64_t(0)), Z_INT8,
         {0x61, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, nullptr},
        {"I4 5 to boolean", ZS2value(5), Z_BOOLEAN, {0x25, 0x01, 0xFF}, nullptr},
        {"F8 2.75 to I1", ZS2value(2.75), Z_INT1, {0x65, 0x01, 0x02}, nullptr},
        {"ASCII to binary", ZS2value("AB"), Z_BINARY, {0x21, 0x02, 'A', 'B'}, nullptr},
        {"F4 to F4", ZS2value(1.5f), Z_FLOAT4, {0x91, 0x04, 0x3F, 0xC0, 0, 0}, nullptr},
        {"I4 to F8", ZS2value(1), Z_FLOAT8, {}, "ZS2value::getAtom: Can't convert variable type to double.\n"},
        {"F8 to F4", ZS2value(1.0), Z_FLOAT4, {}, "ZS2value::getAtom: Can't convert variable type to float.\n"},
        {"I4 to list", ZS2value(1), Z_LIST, {}, "ZS2value::getAtom: Can't convert variable type to list.\n"},
        {"I4 to binary", ZS2value(1), Z_BINARY, {}, "ZS2value::getAtom: Do not support type 8 \n"},
        {"to JIS-8", ZS2value("a"), Z_JIS, {}, "ZS2value::getAtom: Illegal variable type 17 \n"},
        {"to an unnamed code", ZS2value(1), 3, {}, "ZS2value::getAtom: Illegal variable type 3 \n"},
    };
    for (const ConvertRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh capture for each row keeps the texts of earlier refusals out of the comparison.
        LogCapture log;
        AtomPtr atom(row.value.getAtom(row.code));
        if (row.error) {
            EXPECT_FALSE(atom);
            EXPECT_EQ(row.error, log.errors());
        } else {
            ASSERT_TRUE(atom);
            EXPECT_EQ(row.bytes, encode(*atom));
            // Success is silent even when the conversion lost digits, as with 300 to U1, so the
            // log gives a caller no hint of it.
            EXPECT_EQ("", log.errors());
        }
    }
}

TEST(ZS2idTest, IdentifiersFromAtoms)
{
    // The braces matter: with parentheses this line would declare a function. An atom without
    // elements still gives a usable id, with its own format and the number 0.
    ZS2id fromEmptyU4{ZS2UInt4()};
    EXPECT_EQ(Z_UINT4, fromEmptyU4.format());
    EXPECT_EQ(0u, fromEmptyU4.getUInt());

    ZS2id fromEmptyAscii{ZS2Ascii()};
    EXPECT_EQ(Z_ASCII, fromEmptyAscii.format());
    EXPECT_EQ(0u, fromEmptyAscii.count());

    // A signed atom is widened to I4 with its sign kept, so the id no longer shows that it came
    // from an I2.
    ZS2id fromI2{ZS2Int2(short(-2))};
    EXPECT_EQ(Z_INT4, fromI2.format());
    EXPECT_EQ(-2, fromI2.getInt());

    const unsigned char bytes[] = {0x05, 0x06};
    // Only the first byte of a binary atom counts: 05 06 gives 5, not 0x0506.
    ZS2id fromBinary{ZS2Binary(bytes, 2)};
    EXPECT_EQ(Z_UINT4, fromBinary.format());
    EXPECT_EQ(5u, fromBinary.getUInt());

    ZS2id fromAscii{ZS2Ascii("PPID")};
    EXPECT_EQ("PPID", fromAscii.toString());

    LogCapture log;
    ZS2id unchanged(7u);
    // A float atom cannot be an identifier. The assignment logs the refusal and leaves both the
    // old format and the old number in place.
    unchanged = ZS2Float4(1.0f);
    EXPECT_EQ(Z_UINT4, unchanged.format());
    EXPECT_EQ(7u, unchanged.getUInt());
    EXPECT_EQ("ZS2id::copy: ZS2id::copy: Illegal variable type float4 \n", log.errors());
}

TEST(ZS2idTest, ArrayAtomsAreRefusedWithBadCast)
{
    ZS2Array<int> array;
    array.add(1);
    array.add(2);
    // Unlike the float atom above, an array is refused by an exception and not by a log text, so
    // callers that pass atoms of unknown kind must expect both.
    EXPECT_THROW(ZS2id{array}, std::bad_cast);
}

TEST(ZS2idTest, GetAtomForAsciiAndU4Only)
{
    AtomPtr text(ZS2id("abc").getAtom());
    EXPECT_EQ((Bytes{0x41, 0x03, 'a', 'b', 'c'}), encode(*text));
    AtomPtr number(ZS2id(7u).getAtom());
    EXPECT_EQ((Bytes{0xB1, 0x04, 0, 0, 0, 7}), encode(*number));
    // The cast selects the factory overload for z_id. The temporary id lasts until the statement
    // ends, long enough for the atom to be made.
    AtomPtr viaFactory(ZS2Atom::factory(static_cast<const z_id&>(ZS2id(8u))));
    EXPECT_EQ((Bytes{0xB1, 0x04, 0, 0, 0, 8}), encode(*viaFactory));

    LogCapture log;
    ZS2id fromI2{ZS2Int2(short(-2))};
    // Ids made from signed atoms hold I4, code 28, and getAtom() returns null for it, so such an
    // id does not convert back and the result must be checked.
    EXPECT_EQ(nullptr, fromI2.getAtom());
    EXPECT_EQ("ZS2id::getAtom: Illegal variable type 28 \n", log.errors());
}

TEST(ZS2valueTime, TimeValueOfEachFormat)
{
    // The fractions used here, .25 and .5, are exact in binary, so the microseconds can be
    // compared without rounding error.
    ZS2TimeValue f8 = ZS2value(1.25).getTimeValue();
    EXPECT_EQ(1, f8.sec());
    EXPECT_EQ(250000, f8.usec());
    ZS2TimeValue f4 = ZS2value(2.5f).getTimeValue();
    EXPECT_EQ(2, f4.sec());
    EXPECT_EQ(500000, f4.usec());
    EXPECT_EQ(100, ZS2value(100).getTimeValue().sec());
    // 4000000000 is above the signed 32-bit limit of 2147483647, so the value must be read as
    // unsigned; as a signed number it would turn negative.
    EXPECT_EQ(4000000000L, ZS2value(4000000000u).getTimeValue().sec());

    // The text is taken as local time and this test sets no zone, so the expected seconds are
    // computed with ascii2tv instead of being written as a constant.
    ZS2TimeValue expected;
    ascii2tv("040102030405", &expected);
    ZS2TimeValue text = ZS2value("040102030405").getTimeValue();
    EXPECT_EQ(expected.sec(), text.sec());
    EXPECT_EQ(0, text.usec());

    LogCapture log;
    // A format with no time meaning gives a zero time and one log text; the zero alone cannot be
    // told from a real time of 0.
    ZS2TimeValue none = ZS2value(true).getTimeValue();
    EXPECT_EQ(0, none.sec());
    EXPECT_EQ(0, none.usec());
    EXPECT_EQ("When cast, illegal variable type 9 \n", log.errors());
}

TEST(ZS2valueTime, AssigningATimeValueGivesItsWholeSeconds)
{
    // Starting from a text makes the assignment replace the format, the count and the element size
    // as well as the data.
    ZS2value value("text");
    ZS2TimeValue time(100, 500000);
    value = time;
    EXPECT_EQ(Z_UINT4, value.format());
    EXPECT_EQ(1u, value.count());
    EXPECT_EQ(4, value.elementSize());
    // The half second is cut off, not rounded up.
    EXPECT_EQ(100u, value.getUInt());
}

TEST(ZS2valueTest, ZeroIsTheEmptyDefaultValue)
{
    // The constant is an I4 with no elements, not the number 0 in one element, so its count and
    // element size are both 0.
    EXPECT_EQ(Z_INT4, ZS2value::zero.format());
    EXPECT_EQ(0u, ZS2value::zero.count());
    EXPECT_EQ(0, ZS2value::zero.elementSize());
}

TEST(ZS2valueTest, CopiesOfAtomsAndSelfAssignment)
{
    // The atom is a temporary that is gone after this line, so the check below passes only if the
    // value holds its own copy of the text.
    ZS2value value(ZS2Ascii("abc"));
    EXPECT_EQ("abc", value.toString());
    // Assigning a value to itself must keep the text; an operator that freed its buffer before
    // copying would lose it.
    value = value;
    EXPECT_EQ("abc", value.toString());
    ZS2UInt4 atom(9u);
    // The same object now goes from text to number and back to text, so each assignment has to
    // replace the format together with the data.
    value = atom;
    EXPECT_EQ(9u, value.getUInt());
    value = ZS2id("id");
    EXPECT_EQ("id", value.toString());
    std::string text;
    value.get(text);
    EXPECT_EQ("id", text);
}

}  // namespace
