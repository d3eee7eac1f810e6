// Pins the round trip of SML text through the message layer: for each
// built-in message shape, SML -> message -> SML gives the same text, the
// message encodes to the bytes the text encodes to, and those bytes decoded
// as a received message print as the same text again.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Definitions.h"
#include "LogCapture.h"
#include "ZS2DefineMessage.h"
#include "ZS2Message.h"
#include "ZS2MessageDictionary.h"
#include "ZS2SmlParser.h"
#include "ZS2Stream.h"

namespace {

// Names are always on here, because the expected texts carry them as comments.
std::string sml(const ZS2Message& message)
{
    StringSink sink(ZS2InterpBase::SML_FORM, true);
    message.print(&sink);
    return sink.m_text;
}

// Gives header and body together, so comparing the result also checks the ten header bytes.
Bytes encoded(ZS2Message& message)
{
    ZS2OStream out;
    out.set(&message);
    return bytesOf(out);
}

struct Shape {
    const char* name;
    const char* text;   // as the printer writes it, item names shown
};

// Each text is compared character by character with the printer's output, so indentation, line
// breaks and the closing dot must be exactly as printed, even where the parser would accept
// another layout. Quotes and line feeds inside a text stand outside the quoted runs: door "open"
// is written as "door " 0x22 "open" 0x22.
const Shape kShapes[] = {
    {"S1F1 are you there", "S1F1 W."},
    {"S1F2 on line data", "S1F2\n<L[2]\n  <A \"TOOL-1\"> /* MDLN */\n  <A \"1.0.3\"> /* SOFTREV */\n>\n."},
    {"S1F2 of the host, an empty list", "S1F2\n<L[0]>\n."},
    {"S1F3 selected status request",
     "S1F3 W\n<L[3]\n  <U4 1> /* SVID */\n  <U4 2> /* SVID */\n  <A \"X\"> /* SVID */\n>\n."},
    {"S1F4 with a list value",
     "S1F4\n<L[3]\n  <U4 100> /* SV */\n  <A \"idle\"> /* SV */\n  <L[2] /* SV */\n    <F8 1.5>\n"
     "    <BOOLEAN TRUE>\n  >\n>\n."},
    {"S1F13 establish communications",
     "S1F13 W\n<L[2]\n  <A \"TOOL-1\"> /* MDLN */\n  <A \"1.0.3\"> /* SOFTREV */\n>\n."},
    {"S1F14 acknowledge",
     "S1F14\n<L[2]\n  <B 0x00> /* COMMACK */\n  <L[2]\n    <A \"TOOL-1\"> /* MDLN */\n"
     "    <A \"1.0.3\"> /* SOFTREV */\n  >\n>\n."},
    {"S2F41 host command",
     "S2F41 W\n<L[2]\n  <A \"START\"> /* RCMD */\n  <L[2]\n    <L[2]\n      <A \"PPID\"> /* CPNAME */\n"
     "      <A \"R7\"> /* CPVAL */\n    >\n    <L[2]\n      <A \"LOT\"> /* CPNAME */\n"
     "      <U4 3> /* CPVAL */\n    >\n  >\n>\n."},
    {"S2F42 acknowledge with parameter codes",
     "S2F42\n<L[2]\n  <B 0x03> /* HCACK */\n  <L[1]\n    <L[2]\n      <A \"PPID\"> /* CPNAME */\n"
     "      <B 0x02> /* CPACK */\n    >\n  >\n>\n."},
    {"S2F42 without parameters", "S2F42\n<L[2]\n  <B 0x00> /* HCACK */\n  <L[0]>\n>\n."},
    {"S5F1 alarm report",
     "S5F1 W\n<L[3]\n  <B 0x80> /* ALCD */\n  <U4 17> /* ALID */\n  <A \"door \" 0x22 \"open\" 0x22> /* ALTX */\n>\n."},
    {"S6F11 event report with V lists",
     "S6F11 W\n<L[3]\n  <U4 1> /* DATAID */\n  <U4 4001> /* CEID */\n  <L[2]\n    <L[2]\n"
     "      <U4 100> /* RPTID */\n      <L[3]\n        <A \"LOT-0001\"> /* V */\n        <U2 500 7> /* V */\n"
     "        <L[2] /* V */\n          <F4 0.1 -Inf>\n          <L[0]>\n        >\n      >\n    >\n    <L[2]\n"
     "      <U4 200> /* RPTID */\n      <L[0]>\n    >\n  >\n>\n."},
    {"S6F12 acknowledge", "S6F12\n<B 0x00> /* ACKC6 */\n."},
    {"S7F3 process program send",
     "S7F3 W\n<L[2]\n  <A \"R7\"> /* PPID */\n  <B 0x01 0x02 0xFF> /* PPBODY */\n>\n."},
    {"S10F3 terminal display",
     "S10F3 W\n<L[2]\n  <B 0x00> /* TID */\n  <A \"line one\" 0x0A \"line two\"> /* TEXT */\n>\n."},
};

class SmlRoundTripTest : public testing::Test {
protected:
    void SetUp() override { ZS2DefineMessage::define(); }
    // Collects what is logged during the test, so that errors which leave the result intact can
    // still be noticed.
    LogCapture m_log;
};

// Each shape takes two paths from the same text: parse builds a message that is then encoded, and
// encode produces bytes directly. The two must agree before those bytes are decoded as if
// received.
TEST_F(SmlRoundTripTest, EveryShapeKeepsItsTextThroughTheBytes)
{
    for (const Shape& shape : kShapes) {
        std::string reason;
        std::unique_ptr<ZS2Message> parsed = ZS2SmlParser::parse(shape.text, reason);
        // Ends the whole test, not just this shape, since parsed is dereferenced below.
        ASSERT_TRUE(parsed) << shape.name << ": " << reason;
        EXPECT_EQ(shape.text, sml(*parsed)) << shape.name;

        Bytes bytes;
        ASSERT_EQ(0, ZS2SmlParser::encode(shape.text, bytes, reason)) << shape.name;
        EXPECT_EQ(bytes, encoded(*parsed)) << shape.name;

        std::unique_ptr<ZS2OStream> stream(streamOf(bytes));
        std::unique_ptr<ZS2Message> received(ZS2MessageDictionary::instance()->make(stream.get()));
        // The bytes carry no item names, so the names printed next must come from the message
        // definitions. A noise message would print only a dump.
        ASSERT_FALSE(received->noise()) << shape.name;
        EXPECT_EQ(shape.text, sml(*received)) << shape.name;
    }
    // The log gathers over all shapes, so one check after the loop covers every parse, encoding
    // and decoding.
    EXPECT_EQ("", m_log.errors());
}

// 70,000 is above 65,535, the most that two length bytes can express, so the text item needs a
// third.
TEST_F(SmlRoundTripTest, ThreeLengthBytesSurviveTheRoundTrip)
{
    // TEXT of 70,000 bytes: item header 43 01 11 70.
    std::string text = "S10F3 W\n<L[2]\n  <B 0x00> /* TID */\n  <A \"" + std::string(70000, 'x') + "\"> /* TEXT */\n>\n.";
    std::string reason;
    std::unique_ptr<ZS2Message> parsed = ZS2SmlParser::parse(text, reason);
    ASSERT_TRUE(parsed) << reason;
    Bytes bytes = encoded(*parsed);
    // Ten header bytes, two for the list header, three for the TID item, four for the TEXT header,
    // then the text. Stopping on a wrong size also keeps the slice below within the buffer.
    ASSERT_EQ(10u + 2 + 3 + 4 + 70000, bytes.size());
    // TEXT starts at 10 + 2 + 3 = 15. The low two bits of 0x43 give the number of length bytes,
    // three, and 01 11 70 is 70,000. The extra parentheses keep the macro from splitting the
    // braces at their commas.
    EXPECT_EQ((Bytes{0x43, 0x01, 0x11, 0x70}), Bytes(bytes.begin() + 15, bytes.begin() + 19));
    EXPECT_EQ(text, sml(*parsed));
}

}  // namespace
