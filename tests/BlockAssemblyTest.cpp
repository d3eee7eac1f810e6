// How the receivers join what arrives into messages: an HSMS reply ends the
// primary it answers (or is dropped with the primary when it does not), and
// SECS-I blocks are joined under their transaction with T4 between them; a
// primary is delivered once, after its last block, and a missing block ends
// in S9F9 from the equipment.
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "RuntimeHelpers.h"
#include "ZS2MessageInfo.h"

namespace {

// The blocks a host sends for message, taken off the wire before they reach
// the equipment.
std::vector<Frame> blocksOf(DevicePair& pair, ZS2Message* message, size_t count)
{
    pair.hostDriver->dropWhen([](const Frame&) { return true; });
    pair.host.send(message, nullptr);
    EXPECT_TRUE(eventually([&] { return pair.hostDriver->sent.frames().size() == count; }));
    pair.hostDriver->dropWhen(nullptr);
    return pair.hostDriver->sent.frames();
}

}  // namespace

// A message under the system bytes of an open primary that does not answer
// it: the primary ends at once with an outcome, not silently.
TEST(BlockAssembly, HsmsReplyOfAnotherMessageEndsThePrimaryUndecodable)
{
    LogCapture log;
    DevicePair pair(LoopbackDriver::HSMS, SideSettings{1000});
    int tag = 0;
    ASSERT_GT(pair.host.send(makeS1F1().get(), &tag), 0);
    const unsigned id = systemBytesOf(pair.hostDriver->sent.waitFor(isSF(1, 1)));
    // S2F2 under the system bytes of the open S1F1.
    pair.hostDriver->inject(onLink(LoopbackDriver::HSMS, header(1, 2, 2, false, id)));
    ZS2MessageInfo info;
    ASSERT_EQ(0, receiveSoon(pair.host, info, 500));
    EXPECT_EQ(ZS2MessageInfo::UNDECODABLE, info.getResult());
    EXPECT_EQ(nullptr, info.getMessage());
    EXPECT_EQ(id, info.getTransactionID());
    EXPECT_EQ(&tag, info.getUserPtr());
    EXPECT_EQ(0, openOfType(pair.host, TT_SENT_PRIMARY));
    // Longer than T3: the ended primary times out no more.
    ZS2MessageInfo later;
    EXPECT_EQ(0, receiveSoon(pair.host, later, 1500));
    EXPECT_EQ(0u, later.getTransactionID());
    EXPECT_NE(std::string::npos, log.errors().find("HSMS does not support multi block.\nMismatched transaction number.\n"));
    EXPECT_NE(std::string::npos, log.errors().find("does not answer S1F1: the primary ends undecodable.\n"));
}

TEST(BlockAssembly, HsmsAbortReplyEndsThePrimary)
{
    DevicePair pair(LoopbackDriver::HSMS);
    int tag = 0;
    ASSERT_GT(pair.host.send(makeS1F1().get(), &tag), 0);
    const unsigned id = systemBytesOf(pair.hostDriver->sent.waitFor(isSF(1, 1)));
    pair.hostDriver->inject(onLink(LoopbackDriver::HSMS, header(1, 1, 0, false, id)));
    ZS2MessageInfo info;
    ASSERT_EQ(0, receiveSoon(pair.host, info));
    EXPECT_EQ(ZS2MessageInfo::MESSAGE, info.getResult());
    EXPECT_EQ(&tag, info.getUserPtr());
    MessagePtr abort = taken(info);
    ASSERT_TRUE(abort);
    EXPECT_EQ(0x0100u, abort->sf());
}

TEST(BlockAssembly, ThreeBlockPrimaryArrivesOnceAfterItsLastBlock)
{
    for (bool wait : {true, false}) {
        DevicePair pair(LoopbackDriver::SECSI, SideSettings(), SideSettings{5000, 1000});
        MessagePtr program = makeS7F3(600);   // 600 data bytes and more: three blocks
        program->wait(wait);
        const std::vector<Frame> blocks = blocksOf(pair, program.get(), 3);
        ASSERT_EQ(3u, blocks.size());
        EXPECT_EQ(0x01, blocks[0][5]);
        EXPECT_EQ(0x00, blocks[0][4]);
        EXPECT_EQ(0x80, blocks[2][4]);   // end bit on the last
        EXPECT_EQ(0x03, blocks[2][5]);

        ZS2MessageInfo info;
        for (int i = 0; i < 2; ++i) {
            pair.equipmentDriver->inject(blocks[i]);
            EXPECT_TRUE(eventually([&] { return openOfType(pair.equipment, TT_RECEIVED_PRIMARY) == 1; }));
            EXPECT_EQ(-1, pair.equipment.sense(info));
        }
        pair.equipmentDriver->inject(blocks[2]);
        ASSERT_EQ(0, receiveSoon(pair.equipment, info));
        MessagePtr received = taken(info);
        ASSERT_TRUE(received);
        EXPECT_EQ(0x0703u, received->sf());
        std::vector<z_value> body;
        received->getValue("PPBODY", body);
        ASSERT_EQ(1u, body.size());
        EXPECT_EQ(600, body[0].count());
        EXPECT_EQ(-1, pair.equipment.sense(info));   // once

        // With the wait bit the transaction waits for the reply.
        EXPECT_EQ(wait ? 1 : 0, openOfType(pair.equipment, TT_RECEIVED_PRIMARY));
    }
}

TEST(BlockAssembly, MissingBlockEndsInS9F9AfterT4)
{
    LogCapture log;
    DevicePair pair(LoopbackDriver::SECSI);
    const std::vector<Frame> blocks = blocksOf(pair, makeS7F3(600).get(), 3);
    pair.equipmentDriver->inject(blocks[0]);
    // SEMI E5 S9F9 with the header of the block that started the message.
    Frame s9f9 = pair.equipmentDriver->sent.waitFor(isSF(9, 9));
    ASSERT_EQ(22u, s9f9.size());
    EXPECT_EQ(headerOf(blocks[0]), Frame(s9f9.begin() + 12, s9f9.end()));
    EXPECT_EQ(0, openOfType(pair.equipment, TT_RECEIVED_PRIMARY));

    pair.equipmentDriver->inject(blocks[1]);
    EXPECT_TRUE(eventually([&] { return log.errors().find("Don't found primary message.\n") != std::string::npos; }));
}

TEST(BlockAssembly, MultiBlockReplyIsJoinedUnderItsPrimary)
{
    DevicePair pair(LoopbackDriver::SECSI);
    int tag = 0;
    pair.host.send(makeS1F1().get(), &tag);
    ZS2MessageInfo info;
    ASSERT_EQ(0, receiveSoon(pair.equipment, info));
    MessagePtr primary = taken(info);
    // An S1F2 whose model name needs three blocks.
    pair.equipment.send(makeS1F2(primary.get(), std::string(500, 'M').c_str()).get());
    ASSERT_EQ(0, receiveSoon(pair.host, info));
    EXPECT_EQ(&tag, info.getUserPtr());
    MessagePtr reply = taken(info);
    ASSERT_TRUE(reply);
    std::vector<z_value> model;
    reply->getValue("MDLN", model);
    ASSERT_EQ(1u, model.size());
    EXPECT_EQ(std::string(500, 'M'), *model[0].text());
    EXPECT_EQ(3u, pair.equipmentDriver->sent.count(isSF(1, 2)));
}

TEST(BlockAssembly, UnexpectedReplyBlockLeavesThePrimaryWaiting)
{
    LogCapture log;
    DevicePair pair(LoopbackDriver::SECSI, SideSettings{200});
    int tag = 0;
    pair.host.send(makeS1F1().get(), &tag);
    const unsigned id = systemBytesOf(pair.hostDriver->sent.waitFor(isSF(1, 1)));
    pair.hostDriver->inject(onLink(LoopbackDriver::SECSI, header(1, 2, 2, false, id)));
    // The transaction stays and ends with T3.
    ZS2MessageInfo info;
    ASSERT_EQ(0, receiveSoon(pair.host, info));
    EXPECT_EQ(ZS2MessageInfo::TIMEOUT, info.getResult());
    EXPECT_EQ(&tag, info.getUserPtr());
    EXPECT_NE(std::string::npos, log.errors().find("unexpected block \n"));
}
