// Pins what ZS2SmlParser reads from SML text: the encoded bytes of every item
// format (checked against literal SEMI E5 bytes), counts, escapes, comments
// and case, the 10-byte header, texts of several messages, decoding against
// the definitions, and a reason with line and column for every refusal.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HexInput.h"
#include "LogCapture.h"
#include "ZS2DefineMessage.h"
#include "ZS2Item.h"
#include "ZS2ListItem.h"
#include "ZS2Message.h"
#include "ZS2SmlParser.h"
#include "ZS2Stream.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// A text that is no hexadecimal fails the running test but does not stop it, so the caller goes on
// with whatever was parsed.
Bytes hex(const std::string& text)
{
    Bytes bytes;
    EXPECT_TRUE(secs_tools::parseHex(text, bytes)) << text;
    return bytes;
}

// The body bytes of a message text, after its 10 header bytes.
Bytes bodyOf(const std::string& text)
{
    // The buffer starts empty, so a refused text that leaves it alone yields an empty body and a
    // failed comparison in the caller.
    Bytes bytes;
    std::string reason;
    EXPECT_EQ(0, ZS2SmlParser::encode(text, bytes, reason)) << text << ": " << reason;
    // The length is tested before the iterators are formed, because begin() + 10 on a shorter
    // vector would be undefined behaviour.
    return bytes.size() < 10 ? Bytes() : Bytes(bytes.begin() + 10, bytes.end());
}

// The reason a text is refused for.
std::string refusal(const std::string& text)
{
    // The single byte 0xEE is a marker: finding it unchanged after the call shows that encode
    // neither cleared the vector nor left a half-built message in it.
    Bytes bytes{0xEE};
    std::string reason;
    EXPECT_EQ(-1, ZS2SmlParser::encode(text, bytes, reason)) << text;
    EXPECT_EQ(Bytes{0xEE}, bytes) << "a refusal leaves the caller's bytes alone: " << text;
    return reason;
}

class ZS2SmlParserTest : public testing::Test {
protected:
    // GoogleTest calls SetUp before each test of the fixture, so define() runs many times in one
    // process. The tests that decode need the definitions; those that only encode do not depend on
    // S1F1 matching one.
    void SetUp() override { ZS2DefineMessage::define(); }
    LogCapture m_log;
};

// One row of the encoding table. The test puts the header S1F1 before the body and a dot after it,
// and expected leaves out the ten header bytes, which another test checks.
struct EncodingRow {
    const char* name;
    const char* body;       // the items of a message, SML
    const char* expected;   // the body bytes, hexadecimal
};

// Each item is a format byte, its length bytes and its data. In <U4 1000> the low two bits of B1
// announce one length byte, 04 counts data bytes, and 00 00 03 E8 is the value. A list counts
// members instead, so <L[2] ...> gives 01 02 whatever the members' size. A bracketed count in the
// text is in elements: U2[3] still encodes length 06. Numbers given for BOOLEAN keep their value,
// so 2 stays 02, while TRUE and T become FF.
const EncodingRow kEncodings[] = {
    {"list of two texts", "<L[2] <A \"AB\"> <U4 1000>>", "01 02 41 02 41 42 B1 04 00 00 03 E8"},
    {"empty list", "<L>", "01 00"},
    {"empty list with count", "<L[0]>", "01 00"},
    {"nested lists", "<L[2] <L[1] <U1 1>> <L>>", "01 02 01 01 A5 01 01 01 00"},
    {"binary", "<B 0x01 255 0x0a>", "21 03 01 FF 0A"},
    {"empty binary", "<B>", "21 00"},
    {"booleans in every spelling", "<BOOLEAN TRUE false T f 2 0x01>", "25 06 FF 00 FF 00 02 01"},
    {"empty boolean", "<BOOLEAN>", "25 00"},
    {"ascii", "<A \"TOOL-1\">", "41 06 54 4F 4F 4C 2D 31"},
    {"ascii with a count", "<A[6] \"TOOL-1\">", "41 06 54 4F 4F 4C 2D 31"},
    {"empty ascii", "<A>", "41 00"},
    {"empty quotes", "<A \"\">", "41 00"},
    {"bytes between quoted parts", "<A \"a\" 0x00 \"b\" 0x22 \"\\\" 10>", "41 06 61 00 62 22 5C 0A"},
    {"bytes above 0x7F in quotes", "<A \"\xB1\">", "41 01 B1"},
    {"jis", "<J \"ab\" 0xB1>", "45 03 61 62 B1"},
    {"2-byte characters", "<UNICODE \"ab\">", "49 02 61 62"},
    {"I1", "<I1 -128 127 -1>", "65 03 80 7F FF"},
    {"I2 with signs and hexadecimal", "<I2 +5 -0x10 0x7FFF>", "69 06 00 05 FF F0 7F FF"},
    {"I4", "<I4 -1 2147483647>", "71 08 FF FF FF FF 7F FF FF FF"},
    {"I8", "<I8 -9223372036854775808>", "61 08 80 00 00 00 00 00 00 00"},
    {"U1", "<U1 0 255>", "A5 02 00 FF"},
    {"U2 array", "<U2 1 2 3>", "A9 06 00 01 00 02 00 03"},
    {"U2 with a count", "<U2[3] 1 2 3>", "A9 06 00 01 00 02 00 03"},
    {"U4", "<U4 7>", "B1 04 00 00 00 07"},
    {"empty U4", "<U4>", "B1 00"},
    {"U8", "<U8 18446744073709551615>", "A1 08 FF FF FF FF FF FF FF FF"},
    {"F4", "<F4 1.5 -0>", "91 08 3F C0 00 00 80 00 00 00"},
    {"F4 infinities and NaNs", "<F4 Inf -inf NaN NaN(0x1) -NAN>",
     "91 14 7F 80 00 00 FF 80 00 00 7F C0 00 00 7F 80 00 01 FF C0 00 00"},
    {"F8 with an exponent", "<F8 -2.5E-3 0.1>", "81 10 BF 64 7A E1 47 AE 14 7B 3F B9 99 99 99 99 99 9A"},
    {"format names in any case", "<l <a \"x\"> <Boolean t> <u1 1>>", "01 03 41 01 78 25 01 FF A5 01 01"},
    {"comments and white space", "/* lead */ <L[1] // to the end\n\t<U1 /* inside */ 1 >\r\n>",
     "01 01 A5 01 01"},
    {"several top-level items", "<U1 1> <U1 2>", "A5 01 01 A5 01 02"},
    {"no items", "", ""},
};

// EXPECT is used rather than ASSERT so that one wrong row does not hide the rows after it; the row
// name tells which one failed.
TEST_F(ZS2SmlParserTest, EncodesEveryFormatAsItsLiteralBytes)
{
    for (const EncodingRow& row : kEncodings) {
        // The closing dot is there for the row without items too: its text is "S1F1 ." and must
        // give an empty body.
        std::string text = std::string("S1F1 ") + row.body + ".";
        EXPECT_EQ(hex(row.expected), bodyOf(text)) << row.name;
    }
}

// The lengths sit on both sides of each step. At 255 the header is 41 FF; at 256 the low two bits
// of the format byte change from 1 to 2 and the header becomes 42 01 00. 70000 is 0x011170, hence
// 43 01 11 70.
TEST_F(ZS2SmlParserTest, LengthsChooseTheirNumberOfLengthBytes)
{
    // SEMI E5: one length byte below 256, two below 65,536, three above.
    struct Row {
        size_t length;
        const char* header;
    } rows[] = {{255, "41 FF"}, {256, "42 01 00"}, {65535, "42 FF FF"}, {65536, "43 01 00 00"}, {70000, "43 01 11 70"}};
    for (const Row& row : rows) {
        std::string text(row.length, 'x');
        Bytes body = bodyOf("S1F1 <A \"" + text + "\">");
        Bytes expected = hex(row.header);
        expected.insert(expected.end(), text.begin(), text.end());
        EXPECT_EQ(expected, body) << row.length;
    }
    // Binary data comes from separate numbers, not from a quoted text, so the length has to be
    // right when the bytes are gathered one value at a time.
    std::string bytes;
    for (int i = 0; i < 70000; ++i)
        bytes += " 0x5A";
    Bytes binary = bodyOf("S1F1 <B" + bytes + ">");
    // 70,000 data bytes plus one format byte and three length bytes make 70,004. The check must
    // stop the test on failure, because the next statement slices off the first five bytes.
    ASSERT_EQ(70004u, binary.size());
    // 0x23 is the binary format code 0x20 with a 3 in its low bits, for three length bytes; 5A is
    // the first data byte.
    EXPECT_EQ(hex("23 01 11 70 5A"), Bytes(binary.begin(), binary.begin() + 5));
}

// The first two bytes hold the device id, the third the stream with the wait bit on top, the
// fourth the function, and the last four the system bytes. S1F13 W gives 0x01 + 0x80 = 81 and 0D.
// The device id has 15 bits here: 0xFFFF comes out as 7F FF, so its top bit never reaches the
// header.
TEST_F(ZS2SmlParserTest, HeaderCarriesWaitBitDeviceIdAndSystemBytes)
{
    struct Row {
        const char* text;
        int device;
        unsigned system;
        const char* header;
    } rows[] = {
        {"S1F13 W", 0, 0, "00 00 81 0D 00 00 00 00 00 00"},
        {"S1F14", 0, 0, "00 00 01 0E 00 00 00 00 00 00"},
        {"s127f255 w.", 0, 0, "00 00 FF FF 00 00 00 00 00 00"},
        {"S0F0", 0, 0, "00 00 00 00 00 00 00 00 00 00"},
        {"S1F1W.", 0x1234, 0x00010005, "12 34 81 01 00 00 00 01 00 05"},
        {"S6F11 W", 0x7FFF, 0xFFFFFFFF, "7F FF 86 0B 00 00 FF FF FF FF"},
        {"S6F11 W", 0xFFFF, 0, "7F FF 86 0B 00 00 00 00 00 00"},
    };
    for (const auto& row : rows) {
        Bytes bytes;
        std::string reason;
        // The last two arguments are the device id and the system bytes. The row texts hold no
        // body, so the result must be exactly the ten header bytes.
        ASSERT_EQ(0, ZS2SmlParser::encode(row.text, bytes, reason, row.device, row.system)) << reason;
        EXPECT_EQ(hex(row.header), bytes) << row.text;
    }
}

// A text with the complete reason expected for it. The encoding refusals and the decoding refusals
// both use this shape.
struct RefusalRow {
    const char* text;
    const char* reason;
};

// Lines and columns count from 1, and the position depends on the kind of mistake. A bad value is
// reported where it starts: in "S1F1 <U1 256>" the number begins at column 10. A wrong count
// points at its bracket, as in column 8 for L[2], and an unclosed item at its own '<', column 6.
// Overlong numbers are shortened with "..." and a control byte inside a word is shown as '?', so
// the reason stays printable.
const RefusalRow kRefusals[] = {
    {"", "line 1, column 1: the text holds no message"},
    {"  /* only a comment */\n", "line 2, column 1: the text holds no message"},
    {"X1F1", "line 1, column 1: expected a message header such as S1F13, found 'X'"},
    {"S1", "line 1, column 3: expected a message header such as S1F13, found the end of the text"},
    {"SF1", "line 1, column 2: expected the stream number of the message header, found 'F'"},
    {"S1F", "line 1, column 4: expected the function number of the message header, found the end of the text"},
    {"S128F1", "line 1, column 2: stream 128 is out of range (0 to 127)"},
    {"S1F256", "line 1, column 4: function 256 is out of range (0 to 255)"},
    {"S1F99999999999999999999999", "line 1, column 4: function 99999999999999999999... is out of range (0 to 255)"},
    {"S1F1 X", "line 1, column 6: expected '<' or '.' after S1F1, found 'X'"},
    {"S1F1 W W", "line 1, column 8: expected '<' or '.' after S1F1, found 'W'"},
    {"S1F1 <Q 1>", "line 1, column 7: unknown item format 'Q'"},
    {"S1F1 <>", "line 1, column 7: expected an item format after '<', found '>'"},
    {"S1F1 <U1 256>", "line 1, column 10: 256 is out of range for U1"},
    {"S1F1 <I1 -129>", "line 1, column 10: -129 is out of range for I1"},
    {"S1F1 <I2 0x8000>", "line 1, column 10: 0x8000 is out of range for I2"},
    {"S1F1 <U4 -1>", "line 1, column 10: -1 is out of range for U4"},
    {"S1F1 <U8 18446744073709551616>", "line 1, column 10: 18446744073709551616 is out of range for U8"},
    {"S1F1 <U2 abc>", "line 1, column 10: 'abc' is not a value of U2"},
    {"S1F1 <U2 0x>", "line 1, column 10: '0x' is not a value of U2"},
    {"S1F1 <U2 1.5>", "line 1, column 10: '1.5' is not a value of U2"},
    {"S1F1 <F4 1e39>", "line 1, column 10: 1e39 is out of range for F4"},
    {"S1F1 <F8 0x10>", "line 1, column 10: '0x10' is not a value of F8"},
    {"S1F1 <F8 NaN(0x0)>", "line 1, column 10: 'NaN(0x0)' is not a value of F8"},
    {"S1F1 <BOOLEAN YES>", "line 1, column 15: 'YES' is not a value of BOOLEAN (TRUE, FALSE, T, F or a number 0 to 255)"},
    {"S1F1 <BOOLEAN 256>", "line 1, column 15: 256 is out of range for BOOLEAN"},
    {"S1F1 <B 0x100>", "line 1, column 9: 0x100 is out of range for B"},
    {"S1F1 <A abc>",
     "line 1, column 9: 'abc' is not a value of A (a text goes in double quotes, any other byte is a number 0 to 255)"},
    {"S1F1 <U4 \"1\">", "line 1, column 10: a text in quotes is not a value of U4"},
    {"S1F1 <A \"open>", "line 1, column 9: the text in quotes does not end"},
    {"S1F1 <A \"a\nb\">", "line 1, column 9: the text in quotes does not end on its line"},
    {"S1F1 <A \"a\tb\">",
     "line 1, column 11: a text in quotes of A cannot hold the byte 0x09; write it as 0x09 outside the quotes"},
    {"S1F1 <L[2] <U1 1>>", "line 1, column 8: L[2] holds 1 member"},
    {"S1F1 <L[1] <U1 1> <U1 2>>", "line 1, column 8: L[1] holds 2 members"},
    {"S1F1 <L[1] <U1 1> 5>", "line 1, column 19: expected '>' after the members of L[1], found '5'"},
    {"S1F1 <L <U1 1> 5>", "line 1, column 16: expected '<' or '>' in the members of L, found '5'"},
    {"S1F1 <U4[2] 1 2 3>", "line 1, column 9: U4[2] holds 3 elements"},
    {"S1F1 <A[2] \"abc\">", "line 1, column 8: A[2] holds 3 bytes"},
    {"S1F1 <L[x]>", "line 1, column 9: expected a count after '[', found 'x'"},
    {"S1F1 <L[1 <U1 1>>", "line 1, column 11: expected ']' after the count, found '<'"},
    {"S1F1 <L[16777216]>", "line 1, column 9: the count 16777216 is out of range (0 to 16777215)"},
    {"S1F1 <L[2] <U1 1>", "line 1, column 6: L[2] is not closed: the text ends before its '>'"},
    {"S1F1 <U4 1", "line 1, column 6: U4 is not closed: the text ends before its '>'"},
    {"S1F1 <U4 <U4 1>>", "line 1, column 10: expected a value or '>' in U4, found '<'"},
    {"S1F1 <U4 ]>", "line 1, column 10: expected a value or '>' in U4, found ']'"},
    {"/* open", "line 1, column 1: the comment does not end"},
    {"S1F1 <U1 1> /* x", "line 1, column 13: the comment does not end"},
    {"S1F1 <U1 1\x01>", "line 1, column 10: '1?' is not a value of U1"},
    {"S1F1 \x01", "line 1, column 6: expected '<' or '.' after S1F1, found the byte 0x01"},
    {"S1F1\n<L[2]\n  <U1 1>\n  <U1 2> 5>", "line 4, column 10: expected '>' after the members of L[2], found '5'"},
    {"S1F1 W. S1F2 <L>.", "line 1, column 9: the text goes on after the end of the message"},
    {"S1F1 W. junk", "line 1, column 9: the text goes on after the end of the message"},
};

TEST_F(ZS2SmlParserTest, EveryMalformedTextGivesItsReason)
{
    // The whole reason is compared, position included, so any change of wording in the parser has
    // to be made in this table as well. refusal() checks for each row that the caller's bytes stay
    // untouched.
    for (const RefusalRow& row : kRefusals)
        EXPECT_EQ(row.reason, refusal(row.text)) << row.text;
}

TEST_F(ZS2SmlParserTest, ListsNestAtMostSixtyFourDeep)
{
    // Builds depth lists inside one another without counts: for depth 2 the text is "S1F1 <L<L>>".
    auto lists = [](int depth) {
        std::string text = "S1F1 ";
        for (int i = 0; i < depth; ++i)
            text += "<L";
        return text + std::string(static_cast<size_t>(depth), '>');
    };
    // 63 lists of one member each (01 01), the innermost one empty (01 00).
    Bytes deepest;
    for (int i = 1; i < ZS2SmlParser::MAX_DEPTH; ++i)
        deepest.insert(deepest.end(), {0x01, 0x01});
    deepest.insert(deepest.end(), {0x01, 0x00});
    EXPECT_EQ(deepest, bodyOf(lists(ZS2SmlParser::MAX_DEPTH)));
    // The header and its space take 5 columns and 64 opened lists take 2 each, 133 in all, so the
    // '<' of list 65 stands at column 134. That is the one reported, not the outermost list.
    EXPECT_EQ("line 1, column 134: lists nest deeper than 64", refusal(lists(ZS2SmlParser::MAX_DEPTH + 1)));
    // Thousands of levels are refused at the limit, not followed.
    EXPECT_EQ("line 1, column 134: lists nest deeper than 64", refusal(lists(100000)));
}

TEST_F(ZS2SmlParserTest, ItemsHoldAtMostThreeLengthBytesOfData)
{
    // The quoted part alone fills the item to its limit, and the 0x00 after it is the one byte too
    // many. The limit therefore applies to the sum of all parts of an item, and the reason points
    // at the item's '<' in column 6.
    std::string text = "S1F1 <A \"" + std::string(ZS2ItemHeader::MAX_LENGTH, 'x') + "\" 0x00>";
    EXPECT_EQ("line 1, column 6: A holds more than 16777215 bytes", refusal(text));
}

TEST_F(ZS2SmlParserTest, ParseDecodesAgainstTheDefinitionsAndNamesTheItems)
{
    std::string reason;
    std::unique_ptr<ZS2Message> message =
        ZS2SmlParser::parse("S1F13 W\n<L[2]\n  <A \"TOOL-1\">\n  <A \"1.0.3\">\n>\n.", reason);
    ASSERT_TRUE(message) << reason;
    // sf() joins stream and function without the wait bit: 1 * 256 + 13 = 269. The wait bit is
    // asked for through reply().
    EXPECT_EQ(269u, message->sf());
    EXPECT_TRUE(message->reply());
    EXPECT_EQ(0u, message->transNum());
    // The count is asserted before front() is called, since front() on an empty container is
    // undefined behaviour.
    ASSERT_EQ(1u, message->items().size());
    // The message keeps its items; this is only a typed view into it and must not be used after
    // the message is gone.
    ZS2ListItem* list = dynamic_cast<ZS2ListItem*>(message->items().front());
    ASSERT_NE(nullptr, list);
    ASSERT_EQ(2, list->memberq());
    // These names do not occur in the text. They can only come from the definition of S1F13, which
    // shows that the items were matched to it in order.
    EXPECT_EQ("MDLN", list->items().front()->name());
    EXPECT_EQ("SOFTREV", list->items().back()->name());

    // The message encodes as the text does.
    ZS2OStream out;
    // The decoded message is written out again, so the comparison covers the way from text to
    // objects and back to bytes: 10 header bytes, 2 for the list, 8 for the first text and 7 for
    // the second.
    out.set(message.get());
    Bytes encoded(reinterpret_cast<const unsigned char*>(out.ptop()),
                  reinterpret_cast<const unsigned char*>(out.ptop()) + out.pcount());
    EXPECT_EQ(hex("00 00 81 0D 00 00 00 00 00 00 01 02 41 06 54 4F 4F 4C 2D 31 41 05 31 2E 30 2E 33"), encoded);

    // The same stream and function without W still finds its definition; only the reply flag
    // differs.
    std::unique_ptr<ZS2Message> noWait = ZS2SmlParser::parse("S1F13 <L[2] <A \"T\"> <A \"1\">>", reason);
    ASSERT_TRUE(noWait) << reason;
    EXPECT_FALSE(noWait->reply());
}

TEST_F(ZS2SmlParserTest, ParseRefusesWhatTheDefinitionsDoNotTake)
{
    // Decoding faults carry a position in the text as well. In the S1F13 row, byte 12 counts from
    // zero over 10 header bytes and the 2 list bytes, where the U1 item starts, while column 11 is
    // the '<' of the top-level item around it. The U1 256 row shows that a bad value is reported
    // before the body is held against the definition.
    const RefusalRow rows[] = {
        {"S99F1 W.", "line 1, column 1: S99F1 has no message definition"},
        {"\n  S1F13 W <L[2] <U1 1> <A>>.", "line 2, column 11: the body does not fit the definition of S1F13 "
                                          "(S1F13: byte 12: item MDLN: expected A, found U1)"},
        {"S1F13 W <L[2] <A \"T\"> <A \"1\">>. S1F14.", "line 1, column 33: the text goes on after the end of the message"},
        {"S1F13 W <U1 256>", "line 1, column 13: 256 is out of range for U1"},
        {"S6F12 <B 0> <B 1>", "line 1, column 13: S6F12 takes 1 item; its definition has no place for this one"},
        {"S1F1 W <L>", "line 1, column 8: S1F1 takes 0 items; its definition has no place for this one"},
        {"", "line 1, column 1: the text holds no message"},
    };
    for (const RefusalRow& row : rows) {
        std::string reason;
        EXPECT_EQ(nullptr, ZS2SmlParser::parse(row.text, reason)) << row.text;
        EXPECT_EQ(row.reason, reason) << row.text;
    }
}

TEST_F(ZS2SmlParserTest, ReadsSeveralMessagesOneAfterAnother)
{
    // The second message has no closing dot, so it has to end where the next header begins, with
    // the comment between them skipped.
    ZS2SmlParser parser("S1F1 W.\nS1F2 <L[2] <A \"M\"> <A \"1\">>\n// no dot before the next header\nS6F12 <B 0>\n");
    // Device id and system bytes are set once and go into every message that follows. They are not
    // counted up: all three expected headers end in 00 00 00 07.
    parser.setDeviceId(1);
    parser.setSystemBytes(7);
    const char* expected[] = {"00 01 81 01 00 00 00 00 00 07", "00 01 01 02 00 00 00 00 00 07 01 02 41 01 4D 41 01 31",
                              "00 01 06 0C 00 00 00 00 00 07 21 01 00"};
    std::string reason;
    for (const char* bytes : expected) {
        Bytes got;
        ASSERT_EQ(1, parser.nextBytes(got, reason)) << reason;
        EXPECT_EQ(hex(bytes), got);
    }
    Bytes none{0xEE};
    // nextBytes returns 1 for a message, 0 at the end of the text and -1 for a refusal. At the end
    // it leaves the caller's bytes as they were.
    EXPECT_EQ(0, parser.nextBytes(none, reason));
    EXPECT_EQ(Bytes{0xEE}, none);

    ZS2SmlParser decoded("S1F1 W. S6F12 <B 0>. S99F1. S1F2 <L>");
    std::unique_ptr<ZS2Message> message;
    Bytes bytes;
    // The optional last argument receives the encoded bytes beside the decoded message. Without
    // the setters, device id and system bytes are zero.
    ASSERT_EQ(1, decoded.nextMessage(message, reason, &bytes)) << reason;
    EXPECT_EQ(0x0101u, message->sf());
    EXPECT_EQ(hex("00 00 81 01 00 00 00 00 00 00"), bytes);
    ASSERT_EQ(1, decoded.nextMessage(message, reason)) << reason;
    EXPECT_EQ("ACKC6", message->items().front()->name());
    EXPECT_EQ(-1, decoded.nextMessage(message, reason));
    // The pointer still held the S6F12 message from the call before. A refusal clears it, unlike
    // nextBytes, which leaves its output alone.
    EXPECT_EQ(nullptr, message);
    EXPECT_EQ("line 1, column 22: S99F1 has no message definition", reason);
    // S99F1 is well-formed text that merely lacks a definition, so the parser already stands
    // behind it and the next call reads S1F2.
    ASSERT_EQ(1, decoded.nextMessage(message, reason)) << "the text after an undefined message goes on";
    EXPECT_EQ(0x0102u, message->sf());
    EXPECT_EQ(0, decoded.nextMessage(message, reason));
}

TEST_F(ZS2SmlParserTest, ARefusedTextStaysRefused)
{
    // The middle message has a value out of range, a fault in the text itself. After it the parser
    // does not go on to the well-formed S1F1 behind it, in contrast to a message that only lacks a
    // definition.
    ZS2SmlParser parser("S1F1 W. S1F1 <U1 300>. S1F1.");
    Bytes bytes;
    std::string reason;
    ASSERT_EQ(1, parser.nextBytes(bytes, reason));
    // The second call must repeat the same reason and position, so a caller that keeps asking gets
    // -1 rather than a later message or the end of the text.
    for (int i = 0; i < 2; ++i) {
        Bytes kept{0xEE};
        EXPECT_EQ(-1, parser.nextBytes(kept, reason));
        EXPECT_EQ("line 1, column 18: 300 is out of range for U1", reason);
        EXPECT_EQ(Bytes{0xEE}, kept);
    }
}

}  // namespace
