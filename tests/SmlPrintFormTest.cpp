// Pins the SML print form of atoms, items and messages as literal texts:
// every format, empty items, texts with bytes outside printable ASCII, floats
// that read back to the same bits, item names in comments, value-less items
// as the encoder writes them, and noise messages with their header's SxFy.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Definitions.h"
#include "HexInput.h"
#include "LogCapture.h"
#include "ZS2Ascii.h"
#include "ZS2Atom.h"
#include "ZS2Binary.h"
#include "ZS2Boolean.h"
#include "ZS2DefineMessage.h"
#include "ZS2Float4.h"
#include "ZS2Float8.h"
#include "ZS2Int8.h"
#include "ZS2Item.h"
#include "ZS2ItemHeader.h"
#include "ZS2Jis.h"
#include "ZS2List.h"
#include "ZS2ListItem.h"
#include "ZS2Message.h"
#include "ZS2MessageDictionary.h"
#include "ZS2SmlParser.h"
#include "ZS2UInt1.h"
#include "ZS2UInt4.h"
#include "ZS2UInt8.h"
#include "ZS2Unicode.h"

namespace {

// A malformed literal marks the test as failed but the bytes are still returned, because ASSERT
// cannot be used in a function that returns a value.
Bytes hex(const std::string& text)
{
    Bytes bytes;
    EXPECT_TRUE(secs_tools::parseHex(text, bytes)) << text;
    return bytes;
}

// Works for atoms, items and messages alike, since all it asks of Printed is a print method that
// takes the sink. With names set, item names are printed as comments.
template <class Printed>
std::string sml(const Printed& printed, bool names = false)
{
    StringSink sink(ZS2InterpBase::SML_FORM, names);
    printed.print(&sink);
    return sink.m_text;
}

// The atom decoded from its literal item bytes (it copies them).
std::unique_ptr<ZS2Atom> decoded(const std::string& item)
{
    Bytes bytes = hex(item);
    // Only the header's address goes in, without a buffer size, so the length byte in the literal
    // has to match what follows: 65 03 needs three more bytes.
    return std::unique_ptr<ZS2Atom>(ZS2Atom::factory(*reinterpret_cast<const ZS2ItemHeader*>(bytes.data())));
}

// Takes over raw pointers: callers pass new objects or release() their own, so after adopt nobody
// but the list can free them.
std::unique_ptr<ZS2Atom> listOf(std::vector<ZS2Atom*> members)
{
    std::unique_ptr<ZS2List> list(new ZS2List);
    for (ZS2Atom* member : members)
        list->adopt(member);
    return list;
}

// The bytes start with the ten-byte message header, followed by the body. The stream is destroyed
// on return, so the message must not depend on it afterwards.
std::unique_ptr<ZS2Message> received(const std::string& bytes)
{
    std::unique_ptr<ZS2OStream> stream(streamOf(hex(bytes)));
    return std::unique_ptr<ZS2Message>(ZS2MessageDictionary::instance()->make(stream.get()));
}

class SmlPrintFormTest : public testing::Test {
protected:
    void SetUp() override { ZS2DefineMessage::define(); }
    LogCapture m_log;
};

struct AtomRow {
    const char* name;
    // A function rather than a finished atom, so each atom is built only when its row is reached
    // and is gone before the next one.
    std::function<std::unique_ptr<ZS2Atom>()> atom;
    const char* expected;
};

TEST_F(SmlPrintFormTest, AtomsPrintEveryFormat)
{
    typedef std::unique_ptr<ZS2Atom> A;
    // Arrays take their count from the length: A9 06 is six bytes, so three U2 values. A NaN shows
    // its fraction bits without the quiet bit, so 7F 80 00 01 gives NaN(0x1) while FF C0 00 00 is
    // just -NaN. In texts a quote or an unprintable byte leaves the quoted run and prints as hex,
    // but a backslash stays as it is, since it escapes nothing.
    const AtomRow rows[] = {
        {"U4", [] { return A(new ZS2UInt4(7)); }, "<U4 7>"},
        {"empty U4", [] { return A(new ZS2UInt4()); }, "<U4>"},
        {"I1 array", [] { return decoded("65 03 80 7F FF"); }, "<I1 -128 127 -1>"},
        {"U2 array", [] { return decoded("A9 06 00 01 00 02 00 03"); }, "<U2 1 2 3>"},
        {"I8", [] { return A(new ZS2Int8(std::numeric_limits<std::int64_t>::min())); }, "<I8 -9223372036854775808>"},
        {"U8", [] { return A(new ZS2UInt8(std::numeric_limits<std::uint64_t>::max())); }, "<U8 18446744073709551615>"},
        {"F4", [] { return A(new ZS2Float4(0.1f)); }, "<F4 0.1>"},
        {"F8", [] { return A(new ZS2Float8(1e20)); }, "<F8 1e+20>"},
        {"negative zero", [] { return A(new ZS2Float8(-0.0)); }, "<F8 -0>"},
        {"infinities and NaNs", [] { return decoded("91 10 7F 80 00 00 FF C0 00 00 7F 80 00 01 FF 80 00 00"); },
         "<F4 Inf -NaN NaN(0x1) -Inf>"},
        {"F8 NaN payload", [] { return decoded("81 08 7F F0 00 00 00 00 00 2A"); }, "<F8 NaN(0x2a)>"},
        {"boolean", [] { return A(new ZS2Boolean(true)); }, "<BOOLEAN TRUE>"},
        {"received boolean bytes are kept", [] { return decoded("25 03 FF 00 02"); }, "<BOOLEAN TRUE FALSE 0x02>"},
        {"binary", [] { return A(new ZS2Binary(0x0A)); }, "<B 0x0A>"},
        {"empty binary", [] { return A(new ZS2Binary()); }, "<B>"},
        {"ascii", [] { return A(new ZS2Ascii("TOOL-1")); }, "<A \"TOOL-1\">"},
        {"empty ascii", [] { return A(new ZS2Ascii()); }, "<A>"},
        {"zero byte, quote and backslash", [] { return A(new ZS2Ascii(std::string("a\0b\"c\\", 6))); },
         "<A \"a\" 0x00 \"b\" 0x22 \"c\\\">"},
        {"control and high bytes", [] { return A(new ZS2Ascii("\t\xB1 x")); }, "<A 0x09 0xB1 \" x\">"},
        {"jis", [] { return A(new ZS2Jis("ab")); }, "<J \"ab\">"},
        {"2-byte characters go on the wire as ascii",
         [] {
             // This array is gone when the lambda returns, and printing happens later, so the atom
             // has to hold its own copy of the two bytes.
             unsigned char ab[] = {'A', 'B'};
             return A(new ZS2Unicode(ab, 2));
         },
         "<A \"AB\">"},
        {"list", [] { return listOf({new ZS2UInt1(1), new ZS2UInt1(2)}); }, "<L[2]\n  <U1 1>\n  <U1 2>\n>"},
        {"empty list", [] { return listOf({}); }, "<L[0]>"},
        {"nested lists", [] { return listOf({listOf({}).release(), listOf({new ZS2Ascii("x")}).release()}); },
         "<L[2]\n  <L[0]>\n  <L[1]\n    <A \"x\">\n  >\n>"},
    };
    for (const AtomRow& row : rows) {
        std::unique_ptr<ZS2Atom> atom = row.atom();
        // Stops the test here, because the next lines dereference the atom.
        ASSERT_NE(nullptr, atom) << row.name;
        EXPECT_EQ(row.expected, sml(*atom)) << row.name;
        EXPECT_EQ(row.expected, sml(*atom, true)) << row.name << ": atoms have no names to show";
    }
}

// IEEE bits, most significant byte first, as SEMI E5 puts them on the wire.
template <typename F>
Bytes wireOf(F v)
{
    unsigned char bits[sizeof v];
    // Copying the bytes out avoids reading a float through a pointer of another type, which the
    // language does not allow for integers.
    std::memcpy(bits, &v, sizeof v);
    Bytes wire(bits, bits + sizeof v);
    // Memory order equals wire order only on a big-endian machine. On a little-endian one 0.1f
    // lies in memory as CD CC CC 3D and has to become 3D CC CC CD.
    if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
        std::reverse(wire.begin(), wire.end());
    return wire;
}

// Prints v, encodes the printed text again and compares raw bytes instead of values, so even a
// difference in the last bit shows. A failed ASSERT leaves only this helper; the caller's loop
// goes on with the next value.
template <typename F, class Atom>
void expectReadsBackTheSameBits(F v, unsigned char formatByte)
{
    std::string text = sml(Atom(v));
    Bytes bytes;
    std::string reason;
    // The parser wants a whole message, so the lone atom gets a header in front. Zero means
    // success; otherwise reason holds the explanation.
    ASSERT_EQ(0, ZS2SmlParser::encode("S1F1 " + text, bytes, reason)) << text << ": " << reason;
    Bytes expected{formatByte, static_cast<unsigned char>(sizeof v)};
    Bytes wire = wireOf(v);
    expected.insert(expected.end(), wire.begin(), wire.end());
    // The first ten bytes are the message header; the item's format byte, length byte and value
    // come after it.
    EXPECT_EQ(expected, Bytes(bytes.begin() + 10, bytes.end())) << text;
}

TEST_F(SmlPrintFormTest, FloatsReadBackToTheSameBits)
{
    // The values sit at the edges of the format: 5e-324 is the smallest denormal, DBL_MIN the
    // smallest normal number, and 0.1, 1/3 and 1e23 have no exact binary form, so they read back
    // right only if enough digits are printed.
    for (double v : {0.1, 1.0 / 3, 5e-324, DBL_MIN, -DBL_MAX, 123456789.125, 1e23, 2.0, -1e-300})
        expectReadsBackTheSameBits<double, ZS2Float8>(v, 0x81);
    for (float v : {0.1f, 1.0f / 3, FLT_MIN, std::numeric_limits<float>::denorm_min(), FLT_MAX, 16777216.0f, -7.5f})
        expectReadsBackTheSameBits<float, ZS2Float4>(v, 0x91);
}

TEST_F(SmlPrintFormTest, ItemsShowTheirNamesInComments)
{
    std::unique_ptr<ZS2Item> model(ZS2Item::factory("MDLN", new ZS2Ascii("TOOL-1")));
    EXPECT_EQ("<A \"TOOL-1\"> /* MDLN */", sml(*model, true));
    EXPECT_EQ("<A \"TOOL-1\">", sml(*model));

    // A value-less item goes on the wire as an empty U2 item, or as an empty
    // list when its format is L.
    std::unique_ptr<ZS2Item> noValue(ZS2Item::factory("SVID"));
    EXPECT_EQ("<U2> /* SVID */", sml(*noValue, true));
    // The item made from this name gets no value, so its list format can come only from this
    // definition.
    defineItem("LISTED", 0x1, Z_LIST);
    std::unique_ptr<ZS2Item> noList(ZS2Item::factory("LISTED"));
    EXPECT_EQ("<L[0]> /* LISTED */", sml(*noList, true));

    ZS2ListItem list;
    list.add(ZS2Item::factory("MDLN", new ZS2Ascii("T")));
    list.add(new ZS2ListItem);
    // Names are switched on, yet neither list shows a comment, because a plain ZS2ListItem was
    // given no name.
    EXPECT_EQ("<L[2]\n  <A \"T\"> /* MDLN */\n  <L[0]>\n>", sml(list, true));

    // A name is definition text; one holding the end of a comment still
    // prints as SML that reads back.
    defineItem("A*/B", ZS2_MASK_UINT1, Z_UINT1);
    std::unique_ptr<ZS2Item> odd(ZS2Item::factory("A*/B", new ZS2UInt1(1)));
    // The space put between * and / keeps the comment open. Without it the comment would end after
    // A, and the rest of the name would reach the parser as SML.
    EXPECT_EQ("<U1 1> /* A* /B */", sml(*odd, true));
    Bytes bytes;
    std::string reason;
    EXPECT_EQ(0, ZS2SmlParser::encode("S1F1 " + sml(*odd, true), bytes, reason)) << reason;
}

TEST_F(SmlPrintFormTest, MessagesPrintHeaderItemsAndClosingDot)
{
    std::unique_ptr<ZS2Message> s1f1(ZS2Message::factory(0x0101));
    // Without a body the dot follows the header directly; with one, as in S1F2 below, it stands on
    // its own line.
    EXPECT_EQ("S1F1 W.", sml(*s1f1));
    std::unique_ptr<ZS2Message> s1f2(ZS2Message::factory(0x0102));
    s1f2->add(new ZS2ListItem);
    EXPECT_EQ("S1F2\n<L[0]>\n.", sml(*s1f2));

    // S6F11 whose report value V is a received list, kept whole by V.
    std::unique_ptr<ZS2Message> report =
        received("00 01 86 0B 80 00 00 00 00 01 01 03 B1 04 00 00 00 01 B1 04 00 00 0F A1"
                 " 01 01 01 02 B1 04 00 00 00 64 01 01 01 02 41 01 58 A9 04 00 01 00 02");
    // A noise message would print as a hex dump, so the layout below is only worth comparing once
    // decoding has succeeded.
    ASSERT_FALSE(report->noise());
    // Header bytes 86 0B give S6F11 with W, as 0x86 is the W bit 0x80 plus stream 6. A single
    // value has its name after the closing bracket, but a list such as V has it right after the
    // opening L[2], before its members.
    EXPECT_EQ("S6F11 W\n"
              "<L[3]\n"
              "  <U4 1> /* DATAID */\n"
              "  <U4 4001> /* CEID */\n"
              "  <L[1]\n"
              "    <L[2]\n"
              "      <U4 100> /* RPTID */\n"
              "      <L[1]\n"
              "        <L[2] /* V */\n"
              "          <A \"X\">\n"
              "          <U2 1 2>\n"
              "        >\n"
              "      >\n"
              "    >\n"
              "  >\n"
              ">\n"
              ".",
              sml(*report, true));
}

TEST_F(SmlPrintFormTest, NoiseMessagesShowTheirHeadersStreamAndFunction)
{
    // 0xE3 is 0x80 for W plus 0x63, which is stream 99. The dump holds all 13 bytes, header
    // included.
    std::unique_ptr<ZS2Message> unknown = received("00 01 E3 01 80 00 00 00 00 07 A5 01 01");
    ASSERT_TRUE(unknown->noise());
    EXPECT_EQ("S99F1 W /* not decodable */\n"
              "<B 0x00 0x01 0xE3 0x01 0x80 0x00 0x00 0x00 0x00 0x07 0xA5 0x01 0x01> /* ABS */\n.",
              sml(*unknown, true));
    // A known message this time, but its body A5 01 01 is a U1 where the acknowledge code is
    // binary. The remark about decoding is printed even with names off; only the item name
    // disappears.
    std::unique_ptr<ZS2Message> wrongFormat = received("00 01 06 0C 80 00 00 00 00 07 A5 01 01");
    EXPECT_EQ("S6F12 /* not decodable */\n<B 0x00 0x01 0x06 0x0C 0x80 0x00 0x00 0x00 0x00 0x07 0xA5 0x01 0x01>\n.",
              sml(*wrongFormat));
    // Five bytes are too few for a header, so S0F0 is printed instead of reading 02 03 as S2F3.
    std::unique_ptr<ZS2Message> shorter = received("00 01 02 03 04");
    EXPECT_EQ("S0F0 /* not decodable */\n<B 0x00 0x01 0x02 0x03 0x04>\n.", sml(*shorter));
}

}  // namespace
