// A host and an equipment of this library on the two ends of a null modem
// made of real pseudo-terminals: primaries and replies of one and of many
// blocks end to end, bytes lost, corrupted, duplicated or late on the line
// (each message still arrives exactly once), and both sides sending at once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "RuntimeHelpers.h"
#include "SecsI.h"
#include "ZS2MessageInfo.h"
#include "ZS2UInt4.h"

namespace {

using secs_tools::NullModem;

// S6F11 Event Report Send: L[3] <DATAID> <CEID> L[1] L[2] <RPTID> L[1] <A>.
MessagePtr makeS6F11()
{
    MessagePtr report(ZS2Message::factory(0x060B));
    ZS2ListItem* values = new ZS2ListItem;
    values->add(ZS2Item::factory("V", new ZS2Ascii("LOT-7")));
    ZS2ListItem* oneReport = new ZS2ListItem;
    oneReport->add(ZS2Item::factory("RPTID", new ZS2UInt4(10u)));
    oneReport->add(values);
    ZS2ListItem* reports = new ZS2ListItem;
    reports->add(oneReport);
    ZS2ListItem* body = new ZS2ListItem;
    body->add(ZS2Item::factory("DATAID", new ZS2UInt4(1u)));
    body->add(ZS2Item::factory("CEID", new ZS2UInt4(3001u)));
    body->add(reports);
    report->add(body);
    return report;
}

// The reply to primary with the single acknowledge item name = 0 (or no
// body when name is null).
MessagePtr acknowledge(const ZS2Message& primary, const char* name)
{
    MessagePtr reply(ZS2Message::response(&primary));
    if (name)
        reply->add(ZS2Item::factory(name, new ZS2Binary(static_cast<unsigned char>(0))));
    return reply;
}

// Waits for the next message on device: null after two seconds.
MessagePtr next(ZS2Device& device, int ms = 3000)
{
    ZS2MessageInfo info;
    receiveSoon(device, info, ms);
    return taken(info);
}

// Sends primary from one side, answers it on the other with answer, and
// returns the reply as the sender received it.
template <class Answer>
MessagePtr roundTrip(ZS2Device& from, ZS2Device& to, const ZS2Message& primary, Answer answer)
{
    EXPECT_GT(from.send(const_cast<ZS2Message*>(&primary)), 0);
    MessagePtr received = next(to);
    if (!received)
        return nullptr;
    EXPECT_EQ(received->sf(), primary.sf());
    MessagePtr reply = answer(*received);
    EXPECT_GT(to.send(reply.get()), 0);
    return next(from);
}

TEST(SecsISession, PrimariesAndRepliesOfOneAndManyBlocks)
{
    SerialPair pair;
    MessagePtr s1f2 = roundTrip(*pair.host, *pair.equipment, *makeS1F1(),
                                [](const ZS2Message& p) { return makeS1F2(&p); });
    ASSERT_TRUE(s1f2);
    EXPECT_EQ(s1f2->sf(), 0x0102u);

    MessagePtr s6f12 = roundTrip(*pair.equipment, *pair.host, *makeS6F11(),
                                 [](const ZS2Message& p) { return acknowledge(p, "ACKC6"); });
    ASSERT_TRUE(s6f12);
    EXPECT_EQ(s6f12->sf(), 0x060Cu);

    // 10 KB of process program: 42 blocks each way of the line's handshake.
    MessagePtr program = makeS7F3(10 * 1024);
    ZS2OStream sent, arrived;
    ASSERT_TRUE(sent.set(program.get()));
    MessagePtr s7f4 = roundTrip(*pair.host, *pair.equipment, *program, [&](const ZS2Message& p) {
        arrived.set(const_cast<ZS2Message*>(&p));
        return acknowledge(p, "ACKC7");
    });
    ASSERT_TRUE(s7f4);
    EXPECT_EQ(s7f4->sf(), 0x0704u);
    ASSERT_GT(sent.pcount(), 10 * 1024);
    ASSERT_EQ(arrived.pcount(), sent.pcount());
    EXPECT_EQ(std::string(arrived.ptop() + 10, arrived.pcount() - 10),
              std::string(sent.ptop() + 10, sent.pcount() - 10));
}

// Block 7 in a message's header is HSMS's Reject.req SType, but the message
// is the application's: it is data, registered under T3 and answered.
TEST(SecsISession, APrimaryWithBlockFieldSevenIsDataAndGetsItsReply)
{
    SerialPair pair;
    MessagePtr s1f2 = roundTrip(*pair.host, *pair.equipment, *withBlockField(makeS1F1(), 7),
                                [](const ZS2Message& p) { return makeS1F2(&p); });
    ASSERT_TRUE(s1f2);
    EXPECT_EQ(s1f2->sf(), 0x0102u);
}

// Every message carries system bytes of its own, also without the wait bit:
// a SECS-I receiver takes a block with the header of the block before it
// for a repetition and drops it.
TEST(SecsISession, PrimariesWithoutTheWaitBitAllArrive)
{
    SerialPair pair;
    for (int i = 0; i < 5; ++i) {
        MessagePtr report = makeS6F11();
        report->wait(false);
        EXPECT_EQ(-1, pair.equipment->send(report.get()));
    }
    for (int i = 0; i < 5; ++i) {
        MessagePtr report = next(*pair.host);
        ASSERT_TRUE(report) << i;
        EXPECT_EQ(0x060Bu, report->sf());
    }
}

// At 300 bit/s a character takes 33 ms, longer than the 15 ms read interval
// the ports are configured with: the blocks still arrive whole.
TEST(SecsISession, ASlowLineIsNotTakenForASilentOne)
{
    SerialPair pair(5000, 300, true);
    MessagePtr s1f2 = roundTrip(*pair.host, *pair.equipment, *makeS1F1(),
                                [](const ZS2Message& p) { return makeS1F2(&p); });
    ASSERT_TRUE(s1f2);
    EXPECT_EQ(s1f2->sf(), 0x0102u);
}

// The host's S1F1 crosses the line from end B to end A: its ENQ is byte 0
// of that direction, its block bytes 1 to 13. The equipment's answers go the
// other way: EOT is byte 0, ACK byte 1.
struct LineFault {
    const char* name;
    NullModem::Direction direction;
    std::size_t index;
    NullModem::Delivery (*fault)(unsigned char byte);
    const char* logged;   // an error text the fault causes
};

NullModem::Delivery dropped(unsigned char) { return {}; }
NullModem::Delivery corrupted(unsigned char b) { return {{static_cast<unsigned char>(b ^ 0x01)}}; }
NullModem::Delivery doubled(unsigned char b) { return {{b, b}}; }
// Later than the inter-character time-out, which the pair's T2 of 300 ms
// cuts to 150 ms; a block byte late by less costs nothing (SecsILineTest).
NullModem::Delivery late(unsigned char b) { return {{b}, 250}; }

class SecsILineFaults : public testing::TestWithParam<LineFault> {};

TEST_P(SecsILineFaults, TheMessageArrivesOnceAfterTheRepetition)
{
    const LineFault& c = GetParam();
    LogCapture log;
    SerialPair pair;
    pair.modem.filter([&](NullModem::Direction d, unsigned char byte, std::size_t index) {
        if (d == c.direction && index == c.index)
            return c.fault(byte);
        return NullModem::Delivery{{byte}};
    });
    MessagePtr s1f2 = roundTrip(*pair.host, *pair.equipment, *makeS1F1(),
                                [](const ZS2Message& p) { return makeS1F2(&p); });
    ASSERT_TRUE(s1f2);
    EXPECT_EQ(s1f2->sf(), 0x0102u);
    EXPECT_FALSE(next(*pair.equipment, 500)) << "delivered twice";
    EXPECT_NE(log.errors().find(c.logged), std::string::npos) << log.errors();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SecsILineFaults,
    testing::Values(LineFault{"LostBlockByte", NullModem::B_TO_A, 5, dropped, "received data size error 10:12"},
                    LineFault{"CorruptedBlockByte", NullModem::B_TO_A, 5, corrupted, "check-sum error"},
                    LineFault{"DuplicatedChecksumByte", NullModem::B_TO_A, 13, doubled,
                              "received data size error 10:14"},
                    LineFault{"LateBlockByte", NullModem::B_TO_A, 7, late, "received data size error 10:"},
                    LineFault{"LostEot", NullModem::A_TO_B, 0, dropped, "<EOT> T2 timeout (0)"},
                    LineFault{"LostAck", NullModem::A_TO_B, 1, dropped, "<ACK> T2 timeout (0)"}),
    [](const testing::TestParamInfo<LineFault>& info) { return std::string(info.param.name); });

// Both sides send S1F1 as fast as they can while answering the other's: the
// line is contended again and again, and every primary gets its reply.
TEST(SecsISession, BothSidesSendingAtOnceLoseNothing)
{
    const int kEach = 25;
    SerialPair pair(2000);
    Responder host(*pair.host), equipment(*pair.equipment);
    std::thread hostSends([&] {
        for (int i = 0; i < kEach; ++i)
            pair.host->send(makeS1F1().get());
    });
    std::thread equipmentSends([&] {
        for (int i = 0; i < kEach; ++i)
            pair.equipment->send(makeS1F1().get());
    });
    hostSends.join();
    equipmentSends.join();
    EXPECT_TRUE(eventually([&] { return host.answers() == kEach && equipment.answers() == kEach; }))
        << host.answers() << " and " << equipment.answers();
}

}  // namespace
