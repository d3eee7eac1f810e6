// Pins the messages made from other messages: replies with and without an
// acknowledge item (also as std::unique_ptr, with a reason for a refusal),
// the multi-block inquiry and the grant code, noise messages holding
// undecodable bytes, and the stream 9 error messages.
#include "ZS2Message.h"

#include <gtest/gtest.h>

#include <memory>

#include "Definitions.h"
#include "LogCapture.h"
#include "ZS2Ascii.h"
#include "ZS2Binary.h"
#include "ZS2BlockHeader.h"
#include "ZS2ErrorMessage.h"
#include "ZS2Item.h"
#include "ZS2ListItem.h"
#include "ZS2NoiseMessage.h"
#include "ZS2UInt4.h"

namespace {

class ZS2ReplyTest : public testing::Test {
protected:
    static void SetUpTestSuite() { defineTestDictionary(); }

    static std::unique_ptr<ZS2Message> message(unsigned sf) { return std::unique_ptr<ZS2Message>(ZS2Message::factory(sf)); }

    // Uses the plain form with item names, so the expected texts show which item carries which
    // value.
    static std::string printed(const ZS2Message& m)
    {
        StringSink sink(false, true);
        m.print(&sink);
        return sink.m_text;
    }

    // An S6F11 whose items hold about `bytes` bytes of data.
    static std::unique_ptr<ZS2Message> eventReport(size_t bytes)
    {
        std::unique_ptr<ZS2Message> report = message(0x060B);
        ZS2ListItem* body = new ZS2ListItem;
        body->add(ZS2Item::factory("DATAID", new ZS2UInt4(77)));
        // The size is made to come out exactly: the U4 takes 4 bytes and ASCII counts one more
        // than its characters. For 300 that is 295 characters, and 4 + 296 = 300. bytes must be at
        // least 5, or the unsigned subtraction wraps.
        body->add(ZS2Item::factory("CEID", new ZS2Ascii(std::string(bytes - 4 - 1, 'c'))));
        report->add(body);
        return report;
    }
};

}  // namespace

TEST_F(ZS2ReplyTest, ResponseAnswersAPrimaryUnderItsSystemBytes)
{
    std::unique_ptr<ZS2Message> primary = message(0x0101);
    primary->transNum(0x00010005);
    std::unique_ptr<ZS2Message> reply(ZS2Message::response(primary.get()));
    ASSERT_NE(nullptr, reply);
    // The reply has the function number after the primary's: S1F1 is answered by S1F2.
    EXPECT_EQ(0x0102u, reply->sf());
    // The copied transaction number is what lets the sender match the reply to its primary.
    EXPECT_EQ(0x00010005u, reply->transNum());
    EXPECT_EQ(1, reply->deviceNum());
    EXPECT_FALSE(reply->reply());
    EXPECT_TRUE(reply->items().empty());
}

TEST_F(ZS2ReplyTest, ResponseRefusesSecondariesAndUndefinedReplies)
{
    LogCapture log;
    std::unique_ptr<ZS2Message> secondary = message(0x0102);
    // S1F2 has an even function number and is itself a reply, so there is nothing to answer.
    EXPECT_EQ(nullptr, ZS2Message::response(secondary.get()));
    EXPECT_EQ("ZS2Message::response : Illegal message (S1F2).\n", log.errors());
    log.clear();
    // S7F3 is a primary message but its reply has no definition. The log names the primary, not
    // the reply that was looked for.
    std::unique_ptr<ZS2Message> noReply = message(0x0703);
    EXPECT_EQ(nullptr, ZS2Message::response(noReply.get()));
    EXPECT_EQ("ZS2Message::response : Illegal stream/function (S7F3).\n", log.errors());
}

TEST_F(ZS2ReplyTest, CreateReplyAnswersLikeResponseOrSaysWhyNot)
{
    std::unique_ptr<ZS2Message> primary = message(0x0101);
    primary->transNum(0x00010005);
    LogCapture log;
    // Takes the primary by reference and returns an owning pointer, where response() takes and
    // returns raw pointers.
    std::unique_ptr<ZS2Message> reply = ZS2Message::createReply(*primary);
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ(0x0102u, reply->sf());
    EXPECT_EQ(0x00010005u, reply->transNum());
    EXPECT_EQ("", log.errors());

    struct Row {
        const char* name;
        unsigned sf;
        const char* log;
    };
    const Row rows[] = {
        {"secondary", 0x0102, "ZS2Message::createReply: S1F2 is not a primary message\n"},
        {"reply not defined", 0x0901,
         "ZS2Message::createReply: the reply S9F2 to S9F1 is not defined\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row compares the whole captured text, so the previous row's text has to go first.
        log.clear();
        std::unique_ptr<ZS2Message> refused = message(row.sf);
        EXPECT_EQ(nullptr, ZS2Message::createReply(*refused));
        EXPECT_EQ(row.log, log.errors());
    }
}

TEST_F(ZS2ReplyTest, ResponseWithAnAcknowledgeCode)
{
    std::unique_ptr<ZS2Message> alarm = message(0x0501);
    // The type of the code picks the overload: an unsigned char becomes a binary item, the
    // unsigned below a U1 item. Without the cast a different overload could be chosen.
    std::unique_ptr<ZS2Message> binary(ZS2Message::response(alarm.get(), static_cast<unsigned char>(0), "ACKC5"));
    EXPECT_EQ("MESSAGE {0x0} S5F2  :ACKC5: 0x00 \n", printed(*binary));
    std::unique_ptr<ZS2Message> u1(ZS2Message::response(alarm.get(), 0x102u, "ACKC5"));
    ASSERT_EQ(1u, u1->items().size());
    EXPECT_TRUE(u1->items().front()->atom()->isUInt1());
    // A U1 keeps just the low byte: 0x102 is 258, and 2 is left.
    EXPECT_EQ(2u, u1->items().front()->atom()->getUInt());
    LogCapture log;
    // An unknown item name does not stop the reply. It is made without an item, so a caller must
    // look at items() to notice.
    std::unique_ptr<ZS2Message> unnamed(ZS2Message::response(alarm.get(), static_cast<unsigned char>(1), "NOSUCH"));
    ASSERT_NE(nullptr, unnamed);
    EXPECT_TRUE(unnamed->items().empty());
}

TEST_F(ZS2ReplyTest, InquiryIsMadeOnlyForLargeMessages)
{
    // The temporary message lives until the end of the statement, long enough for the call. With
    // 100 bytes of data no inquiry is needed, and null says so without being an error.
    EXPECT_EQ(nullptr, ZS2Message::makeInquiry(eventReport(100).get()));
    std::unique_ptr<ZS2Message> large = eventReport(300);
    EXPECT_EQ(300, large->dataSize());
    std::unique_ptr<ZS2Message> inquiry(ZS2Message::makeInquiry(large.get()));
    ASSERT_NE(nullptr, inquiry);
    // DATAID is copied from the large message, and DATALENGTH is its dataSize().
    EXPECT_EQ("MESSAGE {0x0 WAIT} S6F5  { :DATAID: 77 :DATALENGTH: 300}  \n", printed(*inquiry));
    ZS2OStream out;
    out.set(inquiry.get());
    // The copied DATAID keeps its U4 format: 0x4D is 77. The length is written as a four-byte
    // integer, 0x012C, which is 300.
    EXPECT_EQ((Bytes{0x00, 0x01, 0x86, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x01, 0x02, 0xB1, 0x04, 0x00, 0x00, 0x00, 0x4D, 0x71, 0x04, 0x00, 0x00, 0x01, 0x2C}),
              bytesOf(out));
}

TEST_F(ZS2ReplyTest, InquiryForAMessageWithoutInquiryDefinition)
{
    LogCapture log;
    std::unique_ptr<ZS2Message> single = message(0x0103);
    // Null here means a refusal, unlike the null for a small message; the log entry is what tells
    // them apart.
    EXPECT_EQ(nullptr, ZS2Message::makeInquiry(single.get()));
    EXPECT_EQ("ZS2Message::makeInquiry: Illegal multi-block inquire (0x0).\n", log.errors());
}

TEST_F(ZS2ReplyTest, MapInquiryIsAlwaysMade)
{
    std::unique_ptr<ZS2Message> map = message(0x0C07);
    ZS2ListItem* body = new ZS2ListItem;
    body->add(ZS2Item::factory("MID", new ZS2Ascii("W1")));
    body->add(ZS2Item::factory("IDTYP", new ZS2Binary(0x00)));
    map->add(body);
    std::unique_ptr<ZS2Message> inquiry(ZS2Message::makeInquiry(map.get()));
    ASSERT_NE(nullptr, inquiry);
    // Made although the message is tiny: MLCL is 4, from "W1" counted as 3 bytes and one binary
    // byte. MID and IDTYP are copied, while MAPFT is not in the original and is added.
    EXPECT_EQ("MESSAGE {0x0 WAIT} S12F5  { :MID: \"W1\" :IDTYP: 0x00 :MAPFT: 0x00 :MLCL: 4}  \n", printed(*inquiry));
}

TEST_F(ZS2ReplyTest, InquiryForAMessageLackingTheCopiedItemCarriesAnEmptyValue)
{
    std::unique_ptr<ZS2Message> program = message(0x0703);
    program->add(ZS2Item::factory("PPBODY", new ZS2Binary(std::vector<unsigned char>(300, 1).data(), 300)));
    std::unique_ptr<ZS2Message> inquiry(ZS2Message::makeInquiry(program.get()));
    ASSERT_NE(nullptr, inquiry);
    // DATAID takes an empty value of its default format (ASCII), LENGTH the size.
    ZS2OStream out;
    out.set(inquiry.get());
    Bytes bytes = bytesOf(out);
    // Compares from byte 10 on, past the header. 41 00 is the empty ASCII value, and 0x012C is the
    // 300 bytes of PPBODY.
    EXPECT_EQ((Bytes{0x01, 0x02, 0x41, 0x00, 0x71, 0x04, 0x00, 0x00, 0x01, 0x2C}), Bytes(bytes.begin() + 10, bytes.end()));
}

TEST_F(ZS2ReplyTest, GrantCodeIsTheFirstByteOfTheGrantItem)
{
    std::unique_ptr<ZS2Message> grant = message(0x0228);
    grant->add(ZS2Item::factory("GRANT", new ZS2Binary(0x01)));
    EXPECT_EQ(1, grant->getGrant());
    // Without a grant item the answer is 2, so a missing code is not taken for 0.
    EXPECT_EQ(2, message(0x0228)->getGrant());
    std::unique_ptr<ZS2Message> grant6 = message(0x0606);
    grant6->add(ZS2Item::factory("GRANT6", new ZS2Binary(0x00)));
    // S6F6 carries its code in GRANT6 instead of GRANT; getGrant picks the item name by the stream
    // and function.
    EXPECT_EQ(0, grant6->getGrant());
    LogCapture log;
    std::unique_ptr<ZS2Message> other = message(0x0102);
    other->add(ZS2Item::factory("GRANT", new ZS2Binary(0x04)));
    // For another message GRANT is still read and its code returned, but the call is logged as an
    // error.
    EXPECT_EQ(4, other->getGrant());
    EXPECT_EQ("ZS2Message::getGrant : illegal stream/function (S1F2).\n", log.errors());
}

TEST_F(ZS2ReplyTest, NoiseMessageHoldsEveryReceivedByte)
{
    Bytes bytes = header(1, 3, true) + Bytes{0xA5, 0x01, 0x07, 0xFF};
    std::unique_ptr<ZS2OStream> out(streamOf(bytes));
    std::unique_ptr<ZS2IStream> in(out->make());
    // Moves the read position to byte 12, as if decoding had stopped midway. The noise message
    // must still hold all 14 bytes, from the first header byte on.
    in->rdbuf()->gnext(12);
    ZS2NoiseMessage noise(in.get());
    EXPECT_TRUE(noise.noise());
    EXPECT_EQ(nullptr, noise.messageType());
    EXPECT_FALSE(noise.reply());
    ASSERT_EQ(1u, noise.items().size());
    ZS2Atom* abs = noise.getAtom("ABS");
    ASSERT_EQ(14u, abs->count());
    EXPECT_EQ(bytes, Bytes(abs->bytes(), abs->bytes() + 14));
    EXPECT_EQ("S0F0", noise.name());
    ZS2NoiseMessage copy(noise);
    // Copy construction leaves the items out, while the assignment below brings the item with the
    // received bytes across.
    EXPECT_TRUE(copy.items().empty());
    copy = noise;
    EXPECT_EQ(1u, copy.items().size());
}

// A noise message printed as S0F0 whatever it had received. Its printout
// shows the received header's stream and function; its own header fields,
// and name(), stay those of stream 0, function 0.
TEST_F(ZS2ReplyTest, NoiseMessagePrintsTheReceivedStreamAndFunctionNotS0F0)
{
    // The first header has the wait bit set, yet no WAIT is printed: just stream and function come
    // from the received bytes. The second row has 5 of the 10 header bytes, so even its stream
    // byte 0xE3 is not used and S0F0 is printed.
    struct Row { const char* name; Bytes bytes; const char* plain; const char* xml; } rows[] = {
        {"whole header", header(99, 1, true) + Bytes{0xA5, 0x01, 0x07},
         "MESSAGE {0x0} S99F1 ", "<secs:message sf=\"S99F1\" wait=\"FALSE\" transaction=\"0\">"},
        {"cut header", Bytes{0x00, 0x01, 0xE3, 0x01, 0x80},
         "MESSAGE {0x0} S0F0 ", "<secs:message sf=\"S0F0\" wait=\"FALSE\" transaction=\"0\">"},
    };
    for (const Row& row : rows) {
        std::unique_ptr<ZS2OStream> out(streamOf(row.bytes));
        std::unique_ptr<ZS2IStream> in(out->make());
        ZS2NoiseMessage noise(in.get());
        StringSink plain(false, true), xml(true);
        noise.print(&plain);
        noise.print(&xml);
        // Position 0 means the printout starts with the expected text; what follows, such as the
        // held bytes, is left open.
        EXPECT_EQ(0u, plain.m_text.find(row.plain)) << row.name << ": " << plain.m_text;
        EXPECT_EQ(0u, xml.m_text.find(row.xml)) << row.name << ": " << xml.m_text;
        EXPECT_EQ("S0F0", noise.name()) << row.name;
        EXPECT_EQ(0u, noise.sf()) << row.name;
    }
}

TEST_F(ZS2ReplyTest, StreamNineMessagesCarryTheOffendingHeader)
{
    const unsigned char wire[10] = {0x00, 0x05, 0x81, 0x0D, 0x80, 0x00, 0x00, 0x01, 0x00, 0x09};
    ZS2BlockHeader received(wire);
    struct Row { std::unique_ptr<ZS2ErrorMessage> message; unsigned sf; const char* item; };
    Row rows[] = {
        {std::unique_ptr<ZS2ErrorMessage>(new ZS2S9F1Message(received)), 0x0901, "MHEAD"},
        {std::unique_ptr<ZS2ErrorMessage>(new ZS2S9F3Message(received)), 0x0903, "MHEAD"},
        {std::unique_ptr<ZS2ErrorMessage>(new ZS2S9F5Message(received)), 0x0905, "MHEAD"},
        {std::unique_ptr<ZS2ErrorMessage>(new ZS2S9F7Message(received)), 0x0907, "MHEAD"},
        {std::unique_ptr<ZS2ErrorMessage>(new ZS2S9F9Message(received)), 0x0909, "SHEAD"},
    };
    // The five classes differ in stream/function code, and S9F9 stores the header under SHEAD
    // instead of MHEAD.
    for (Row& row : rows) {
        EXPECT_EQ(row.sf, row.message->sf());
        EXPECT_FALSE(row.message->reply());
        ZS2Atom* head = row.message->getAtom(row.item);
        ASSERT_NE(nullptr, head) << row.item;
        // All ten bytes are kept as received, including device 5 and the top bit of byte 4.
        EXPECT_EQ(Bytes(wire, wire + 10), Bytes(head->bytes(), head->bytes() + head->count()));
    }
    std::unique_ptr<ZS2Message> primary = message(0x0103);
    primary->transNum(0x00010009);
    // Built from a message instead of a received header, so the ten bytes are produced from its
    // fields: wait bit and stream 1 give 0x81, and byte 4 stays 0x00.
    ZS2ErrorMessage fromMessage(0x0907, primary.get());
    ZS2Atom* head = fromMessage.getAtom("MHEAD");
    EXPECT_EQ((Bytes{0x00, 0x01, 0x81, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x09}),
              Bytes(head->bytes(), head->bytes() + 10));
    ZS2OStream out;
    out.set(&fromMessage);
    Bytes written = bytesOf(out);
    // The error message goes out with system bytes of its own, all 0; those of the message it
    // reports appear only inside the item. 21 0A opens that item, a binary value of ten bytes.
    EXPECT_EQ((Bytes{0x00, 0x01, 0x09, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x0A}),
              Bytes(written.begin(), written.begin() + 12));
}
