// Pins the decoding of received bytes read in place (a byte block, an input
// stream) and the reason ZS2MessageDictionary::make gives for every refusal:
// byte offset, item name, expected and found format or layout. Each overload
// gives the same message or noise as make(ZS2OStream*), and every refusal
// leaves a text in the error log.
#include "ZS2MessageDictionary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Definitions.h"
#include "LogCapture.h"
#include "ZS2Atom.h"
#include "ZS2DefineMessage.h"
#include "ZS2Message.h"
#include "ZS2Stream.h"

namespace {

Bytes text(const char* value)
{
    Bytes bytes{0x41, static_cast<unsigned char>(std::strlen(value))};
    for (const char* c = value; *c; ++c)
        bytes.push_back(static_cast<unsigned char>(*c));
    return bytes;
}

Bytes u1(unsigned char v) { return Bytes{0xA5, 0x01, v}; }
Bytes u4(unsigned char v) { return Bytes{0xB1, 0x04, 0x00, 0x00, 0x00, v}; }
Bytes list(unsigned char n) { return Bytes{0x01, n}; }

Bytes cut(Bytes bytes, size_t count)
{
    bytes.resize(bytes.size() - count);
    return bytes;
}

// S2F41 L[RCMD L[L[CPNAME CPVAL]]]: "START" with PPID "R7". RCMD at byte 12,
// the parameter list at 19, its one pair at 21, CPNAME at 23, CPVAL at 29.
const Bytes kS2F41 = header(2, 41, true) + list(2) + text("START") + list(1) + list(2) + text("PPID") + text("R7");

// Lists nested `depth` deep (the outermost counting as the first) around one U1.
Bytes nested(int depth)
{
    Bytes bytes;
    for (int i = 0; i < depth; ++i)
        bytes = bytes + list(1);
    return bytes + u1(1);
}

class DecodeReasonTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ZS2DefineMessage::define();
        // An attribute pair and a definition of attribute structures that
        // lacks its data member.
        defineMessage(0x7801, "L[ATTRID ATTRDATA]", false);
        ZS2Itemtypes* lonely = static_cast<ZS2Itemtypes*>(defineItem("LONELY", ZS2_MASK_LIST | ZS2_MASK_UINT1, Z_UINT1, true));
        if (lonely->size() == 0)
            lonely->add(ZS2ItemDictionary::instance()->find("ATTRID"));
        defineMessage(0x7803, "LONELY", false);
    }

    static ZS2MessageDictionary& dictionary() { return *ZS2MessageDictionary::instance(); }

    static std::unique_ptr<ZS2Message> fromBlock(const Bytes& bytes, std::string& reason)
    {
        return std::unique_ptr<ZS2Message>(
            dictionary().make(reinterpret_cast<const char*>(bytes.data()), bytes.size(), reason));
    }

    static std::unique_ptr<ZS2Message> fromOutput(const Bytes& bytes)
    {
        std::unique_ptr<ZS2OStream> out(streamOf(bytes));
        return std::unique_ptr<ZS2Message>(dictionary().make(out.get()));
    }

    static std::string printed(const ZS2Message& message)
    {
        StringSink sink(false, true);
        message.print(&sink);
        return sink.m_text;
    }
};

}  // namespace

TEST_F(DecodeReasonTest, EveryRefusalHasItsReason)
{
    // logs: the decoder's own texts do not explain the refusal, so make logs
    // the reason itself.
    struct Row { const char* name; Bytes bytes; const char* reason; bool logs; } rows[] = {
        {"empty input", Bytes{}, "0 bytes: shorter than the 10-byte message header", false},
        {"short header", Bytes{0x00, 0x01, 0x82, 0x29, 0x80}, "5 bytes: shorter than the 10-byte message header", false},
        {"undefined stream and function", header(64, 1, true) + u1(1), "S64F1: stream 64 function 1 is not defined", false},
        {"wrong format at the top", header(6, 12) + u1(0), "S6F12: byte 10: item ACKC6: expected B, found U1", false},
        {"wrong format in a list", header(2, 41, true) + list(2) + u4(1) + list(0),
         "S2F41: byte 12: item RCMD: expected one of A I1 U1, found U4", false},
        {"list where a value is due", header(2, 41, true) + list(2) + list(0) + list(0),
         "S2F41: byte 12: item RCMD: expected one of A I1 U1, found L[0]", false},
        {"one member too many", header(1, 13, true) + list(3) + text("A") + text("B") + text("C"),
         "S1F13: byte 10: L[2] expected, found L[3]", true},
        {"one member too few, nested", header(2, 41, true) + list(2) + text("START") + list(1) + list(1) + text("PPID"),
         "S2F41: byte 21: L[2] expected, found L[1]", true},
        {"one byte short", cut(kS2F41, 1), "S2F41: byte 29: item CPVAL: 2 bytes announced, 1 left", true},
        {"item header cut off", cut(kS2F41, 4) + Bytes{0x41},
         "S2F41: byte 29: item CPVAL: item header cut off: 1 length byte announced, 0 left", false},
        {"three length bytes cut off", header(6, 12) + Bytes{0x23, 0x00},
         "S6F12: byte 10: item ACKC6: item header cut off: 3 length bytes announced, 1 left", false},
        {"no length bytes", header(1, 13, true) + list(2) + Bytes{0x40, 0x41} + text("B"),
         "S1F13: byte 12: item MDLN: format byte 0x40 announces no length bytes", true},
        {"list data ends", header(1, 13, true) + list(2) + text("A"),
         "S1F13: byte 10: L[2] announced, the data ends after 1 member", true},
        {"unknown format", header(1, 3, true) + list(1) + Bytes{0x0D, 0x00},
         "S1F3: byte 12: item SVID: format byte 0x0D: no such item format", true},
        {"2-byte characters", header(1, 3, true) + list(1) + Bytes{0x49, 0x00},
         "S1F3: byte 12: item SVID: format byte 0x49: UNICODE items are not decoded", true},
        {"part of an element", header(1, 3, true) + list(1) + Bytes{0xA9, 0x03, 0x00, 0x01, 0x02},
         "S1F3: byte 12: item SVID: U2 of 3 bytes: not a whole number of 2-byte elements", true},
        {"extra bytes after the body", header(6, 12) + Bytes{0x21, 0x01, 0x00} + Bytes{0x00},
         "S6F12: byte 13: format byte 0x00 announces no length bytes", true},
        {"too deep nesting", header(1, 3, true) + nested(1001), "S1F3: byte 2010: lists nested deeper than 1000", true},
        {"body where none is allowed", header(1, 1, true) + list(2) + text("M") + text("R"),
         "S1F1: byte 10: no body expected, found L[2]", true},
        {"attribute value", header(120, 1) + list(2) + text("AT") + list(1) + Bytes{0x45, 0x01, 'j'},
         "S120F1: byte 18: item ATTRDATA: expected one of L B BOOLEAN A I1 I2 I4 I8 U1 U2 U4 U8 F4 F8, found J",
         false},
        {"attribute identifier", header(120, 1) + list(2) + text("AT") + list(1) + list(2) + Bytes{0x25, 0x01, 0xFF} + u1(2),
         "S120F1: byte 20: item ATTRID: expected one of A U1 U2 U4 U8, found BOOLEAN", false},
        {"attribute pair of three", header(120, 1) + list(2) + text("AT") + list(1) + list(3) + text("a") + u1(2) + u1(3),
         "S120F1: byte 26: item ATTRDATA: member 3 is not defined", false},
        {"attributes without a data member", header(120, 3) + list(1) + u1(1),
         "S120F3: byte 10: item LONELY: its definition has no data member", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        std::string reason;
        std::unique_ptr<ZS2Message> block = fromBlock(row.bytes, reason);
        ASSERT_TRUE(block);
        EXPECT_TRUE(block->noise());
        EXPECT_EQ(row.reason, reason);
        EXPECT_NE("", log.errors());
        const std::string logged = "ZS2MessageDictionary::make: " + reason + "\n";
        EXPECT_EQ(row.logs, log.errors().find(logged) != std::string::npos) << log.errors();

        // The other overloads: the same noise, holding every byte, and the same reason.
        std::unique_ptr<ZS2OStream> out(streamOf(row.bytes));
        std::unique_ptr<ZS2IStream> in(out->make());
        std::string fromStream;
        std::unique_ptr<ZS2Message> messages[] = {
            fromOutput(row.bytes),
            std::unique_ptr<ZS2Message>(dictionary().make(*in, fromStream)),
            std::unique_ptr<ZS2Message>(dictionary().make(*in)),
        };
        EXPECT_EQ(row.reason, fromStream);
        for (const std::unique_ptr<ZS2Message>& message : messages) {
            ASSERT_TRUE(message);
            EXPECT_TRUE(message->noise());
            EXPECT_EQ(printed(*block), printed(*message));
        }
        ZS2Atom* abs = block->getAtom("ABS");
        ASSERT_NE(nullptr, abs);
        EXPECT_EQ(row.bytes, Bytes(abs->bytes(), abs->bytes() + abs->count()));
    }
}

TEST_F(DecodeReasonTest, DecodedMessagesAgreeAndLeaveTheReasonEmpty)
{
    struct Row { const char* name; Bytes bytes; const char* printed; } rows[] = {
        {"S2F41", kS2F41, "S2F41  { :RCMD: \"START\" { { :CPNAME: \"PPID\" :CPVAL: \"R7\"} } }"},
        {"header only where a body is defined", header(1, 13, true), "S1F13  "},
        {"empty list of two members", header(1, 13, true) + list(0), "S1F13  { }"},
        {"items beyond the layout", header(6, 12) + Bytes{0x21, 0x01, 0x00} + u1(9), "S6F12  :ACKC6: 0x00"},
        {"lists 1000 deep, kept whole", header(1, 4) + nested(1000), "S1F4  { :SV: { {"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        std::string reason = "stale";
        std::unique_ptr<ZS2Message> block = fromBlock(row.bytes, reason);
        ASSERT_TRUE(block);
        EXPECT_FALSE(block->noise());
        EXPECT_EQ("", reason);
        EXPECT_NE(std::string::npos, printed(*block).find(row.printed)) << printed(*block);
        std::unique_ptr<ZS2OStream> out(streamOf(row.bytes));
        std::unique_ptr<ZS2IStream> in(out->make());
        std::unique_ptr<ZS2Message> output = fromOutput(row.bytes);
        std::unique_ptr<ZS2Message> stream(dictionary().make(*in, reason));
        EXPECT_EQ(printed(*block), printed(*output));
        EXPECT_EQ(printed(*block), printed(*stream));
        EXPECT_EQ("", reason);
        EXPECT_EQ("", log.errors());
    }
}

// These two were refused without a word in the log: a device answered them
// with S9F7 and nobody could tell why.
TEST_F(DecodeReasonTest, S2F41OneByteShortAndS1F13WithThreeMembersLogWhyTheyAreRefused)
{
    struct Row { Bytes bytes; const char* logged; } rows[] = {
        {cut(kS2F41, 1), "ZS2MessageDictionary::make: S2F41: byte 29: item CPVAL: 2 bytes announced, 1 left\n"},
        {header(1, 13, true) + list(3) + text("A") + text("B") + text("C"),
         "ZS2MessageDictionary::make: S1F13: byte 10: L[2] expected, found L[3]\n"},
    };
    for (const Row& row : rows) {
        LogCapture log;
        EXPECT_TRUE(fromOutput(row.bytes)->noise());
        EXPECT_EQ(row.logged, log.errors());
    }
}

// A message shorter than its header was reported only as stream/function 0x0;
// the fixed log text stays, the reason says what is wrong.
TEST_F(DecodeReasonTest, FiveBytesAreTooShortRatherThanStreamZero)
{
    LogCapture log;
    std::string reason;
    EXPECT_TRUE(fromBlock(Bytes{0x00, 0x01, 0x82, 0x29, 0x80}, reason)->noise());
    EXPECT_EQ("5 bytes: shorter than the 10-byte message header", reason);
    EXPECT_EQ("ZS2MessageDictionary::make: illegal stream/function (0x0).\n", log.errors());
}

// Received bytes had to be copied into an output stream before they could be
// decoded. A byte block and an input stream are read in place: the message
// keeps nothing of them, and the stream's read position does not move.
TEST_F(DecodeReasonTest, ReceivedBytesDecodeWithoutAnOutputStream)
{
    std::unique_ptr<Bytes> received(new Bytes(kS2F41));
    std::unique_ptr<ZS2Message> block(
        dictionary().make(reinterpret_cast<const char*>(received->data()), received->size()));
    received->assign(received->size(), 0xFF);
    received.reset();
    ASSERT_FALSE(block->noise());
    EXPECT_EQ(printed(*fromOutput(kS2F41)), printed(*block));

    std::unique_ptr<ZS2OStream> out(streamOf(kS2F41));
    std::unique_ptr<ZS2IStream> in(out->make());
    in->rdbuf()->gnext(15);
    std::unique_ptr<ZS2Message> stream(dictionary().make(*in));
    ASSERT_FALSE(stream->noise());
    EXPECT_EQ(printed(*block), printed(*stream));
    EXPECT_EQ(15, static_cast<int>(in->curptr() - in->gtop()));

    std::string reason;
    EXPECT_TRUE(std::unique_ptr<ZS2Message>(dictionary().make(nullptr, 0, reason))->noise());
    EXPECT_EQ("0 bytes: shorter than the 10-byte message header", reason);
}
