// A host and an equipment of this process exchange primaries and replies
// through the real sender, receiver, transaction table and proactor timers,
// over drivers joined back to back: transaction ids and user pointers travel
// with the results, timers end what gets no answer, and the equipment answers
// what it cannot accept with stream 9 messages.
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "RuntimeHelpers.h"
#include "ZS2MessageInfo.h"

TEST(DeviceRuntime, PrimaryAndReplyCarryUserPointerAndTransactionId)
{
    for (LoopbackDriver::Mode mode : kModes) {
        DevicePair pair(mode);
        int tag = 0;
        int number = pair.host.send(makeS1F1().get(), &tag);
        ASSERT_GT(number, 0);

        ZS2MessageInfo atEquipment;
        ASSERT_EQ(0, receiveSoon(pair.equipment, atEquipment));
        MessagePtr primary = taken(atEquipment);
        ASSERT_TRUE(primary);
        EXPECT_EQ(0x0101u, primary->sf());
        const unsigned id = atEquipment.getTransactionID();
        EXPECT_EQ(0x00010000u | unsigned(number), id);   // source id 1 in the upper half
        EXPECT_EQ(nullptr, atEquipment.getUserPtr());

        // The reply goes out under the primary's system bytes.
        EXPECT_EQ(number, pair.equipment.send(makeS1F2(primary.get()).get()));
        EXPECT_EQ(id, systemBytesOf(pair.equipmentDriver->sent.waitFor(isSF(1, 2))));

        ZS2MessageInfo atHost;
        ASSERT_EQ(0, receiveSoon(pair.host, atHost));
        MessagePtr answer = taken(atHost);
        ASSERT_TRUE(answer);
        EXPECT_EQ(0x0102u, answer->sf());
        EXPECT_EQ(ZS2MessageInfo::MESSAGE, atHost.getResult());
        EXPECT_EQ(&tag, atHost.getUserPtr());
        EXPECT_EQ(id, atHost.getTransactionID());
        EXPECT_EQ(0, openOfType(pair.host, TT_ANY));
    }
}

TEST(DeviceRuntime, ReplyTimeoutGivesMinusThreeAndNoStreamNine)
{
    for (LoopbackDriver::Mode mode : kModes)
        for (bool fromHost : {true, false}) {
            DevicePair pair(mode, SideSettings{200}, SideSettings{200});
            ZS2Device& sender = fromHost ? static_cast<ZS2Device&>(pair.host) : pair.equipment;
            int tag = 0;
            int number = sender.send(makeS1F1().get(), &tag);
            ASSERT_GT(number, 0);

            ZS2MessageInfo result;
            ASSERT_EQ(0, receiveSoon(sender, result));
            EXPECT_EQ(ZS2MessageInfo::TIMEOUT, result.getResult());
            EXPECT_EQ(nullptr, result.getMessage());
            EXPECT_EQ(&tag, result.getUserPtr());
            EXPECT_EQ(unsigned(number), result.getTransactionID() & 0xFFFF);
            EXPECT_EQ(0, openOfType(sender, TT_SENT_PRIMARY));
            EXPECT_EQ(0u, pair.hostDriver->sent.count(isStreamNine));
            EXPECT_EQ(0u, pair.equipmentDriver->sent.count(isStreamNine));
        }
}

TEST(DeviceRuntime, UndecodableReplyGivesMinusFiveAndS9F7FromTheEquipment)
{
    for (LoopbackDriver::Mode mode : kModes)
        for (bool atHost : {true, false}) {
            DevicePair pair(mode);
            ZS2Device& sender = atHost ? static_cast<ZS2Device&>(pair.host) : pair.equipment;
            LoopbackDriver* driver = atHost ? pair.hostDriver : pair.equipmentDriver;
            ASSERT_GT(sender.send(makeS1F1().get(), nullptr), 0);
            const unsigned id = systemBytesOf(driver->sent.waitFor(isSF(1, 1)));

            // S1F2 must be L[MDLN SOFTREV]; a U4 does not decode.
            const Frame bad = onLink(mode, header(1, 1, 2, false, id) + Frame{0xB1, 0x04, 0, 0, 0, 7});
            driver->inject(bad);
            ZS2MessageInfo result;
            ASSERT_EQ(0, receiveSoon(sender, result));
            EXPECT_EQ(ZS2MessageInfo::UNDECODABLE, result.getResult());
            EXPECT_EQ(nullptr, result.getMessage());

            if (atHost) {
                EXPECT_EQ(0u, pair.hostDriver->sent.count(isStreamNine));
            } else {
                Frame s9f7 = pair.equipmentDriver->sent.waitFor(isSF(9, 7));
                ASSERT_EQ(22u, s9f7.size());
                EXPECT_EQ(headerOf(bad), Frame(s9f7.begin() + 12, s9f7.end()));
            }
        }
}

TEST(DeviceRuntime, EquipmentAnswersWhatItCannotAcceptHostStaysSilent)
{
    struct Case {
        const char* name;
        Frame message;
        int answer;
    };
    const Case cases[] = {
        {"wrong device id", header(7, 1, 1, true, 0x00050001), 1},
        {"unknown stream", header(1, 50, 1, true, 0x00050002), 3},
        {"unknown function", header(1, 1, 99, true, 0x00050003), 5},
    };
    for (LoopbackDriver::Mode mode : kModes)
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            DevicePair pair(mode);
            const Frame message = onLink(mode, c.message);
            pair.equipmentDriver->inject(message);
            Frame answer = pair.equipmentDriver->sent.waitFor(isSF(9, c.answer));
            ASSERT_EQ(22u, answer.size());
            EXPECT_EQ(headerOf(message), Frame(answer.begin() + 12, answer.end()));

            pair.hostDriver->inject(message);
            // A primary the equipment sends after it shows that the host has
            // dealt with the rejected message before.
            pair.equipment.send(makeS1F1().get(), nullptr);
            ZS2MessageInfo probe;
            ASSERT_EQ(0, receiveSoon(pair.host, probe));
            EXPECT_EQ(0x0101u, taken(probe)->sf());
            EXPECT_EQ(0u, pair.hostDriver->sent.count(isStreamNine));
        }
}

// A numeric item whose length is not a whole number of its elements is
// illegal data (SEMI E5): the equipment answers S9F7 and keeps the primary
// from the application, as for any body it cannot decode.
TEST(DeviceRuntime, NumericItemOfPartElementsGetsS9F7)
{
    for (LoopbackDriver::Mode mode : kModes) {
        LogCapture log;
        DevicePair pair(mode);
        // S1F3 L[SVID] whose U4 holds six bytes, one and a half elements.
        const Frame primary = onLink(mode, header(1, 1, 3, true, 0x00050001) +
                                               Frame{0x01, 0x01, 0xB1, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02});
        pair.equipmentDriver->inject(primary);
        Frame s9f7 = pair.equipmentDriver->sent.waitFor(isSF(9, 7));
        ASSERT_EQ(22u, s9f7.size());
        EXPECT_EQ(headerOf(primary), Frame(s9f7.begin() + 12, s9f7.end()));
        EXPECT_EQ(0, openOfType(pair.equipment, TT_RECEIVED_PRIMARY));
    }
}

TEST(DeviceRuntime, StreamNineNamingAPrimarySentEndsItWhateverItsDeviceId)
{
    for (LoopbackDriver::Mode mode : kModes) {
        DevicePair pair(mode);
        int tag = 0;
        ASSERT_GT(pair.host.send(makeS1F1().get(), &tag), 0);
        const Frame primary = pair.hostDriver->sent.waitFor(isSF(1, 1));
        Frame s9f7 = onLink(mode, streamNine(7, primary));
        s9f7[1] = 5;   // another device id
        pair.hostDriver->inject(s9f7);

        ZS2MessageInfo result;
        ASSERT_EQ(0, receiveSoon(pair.host, result));
        MessagePtr message = taken(result);
        ASSERT_TRUE(message);
        EXPECT_EQ(0x0907u, message->sf());
        EXPECT_EQ(&tag, result.getUserPtr());
        EXPECT_EQ(0, openOfType(pair.host, TT_SENT_PRIMARY));
    }
}

TEST(DeviceRuntime, S9F9FromThePeerRemovesTheReceivedPrimary)
{
    for (LoopbackDriver::Mode mode : kModes) {
        LogCapture log;
        DevicePair pair(mode);
        const int number = pair.host.send(makeS1F1().get(), nullptr);
        ZS2MessageInfo atEquipment;
        ASSERT_EQ(0, receiveSoon(pair.equipment, atEquipment));
        MessagePtr primary = taken(atEquipment);
        EXPECT_EQ(1, openOfType(pair.equipment, TT_RECEIVED_PRIMARY));

        pair.equipmentDriver->inject(onLink(mode, streamNine(9, pair.hostDriver->sent.waitFor(isSF(1, 1)))));
        EXPECT_TRUE(eventually([&] { return openOfType(pair.equipment, TT_RECEIVED_PRIMARY) == 0; }));

        // The late reply goes out all the same, with the primary's bytes.
        EXPECT_EQ(number, pair.equipment.send(makeS1F2(primary.get()).get()));
        EXPECT_NE(std::string::npos, log.errors().find("Can't find transaction of received primary.\n"));
        ZS2MessageInfo atHost;
        ASSERT_EQ(0, receiveSoon(pair.host, atHost));
        EXPECT_EQ(0x0102u, taken(atHost)->sf());
    }
}

TEST(DeviceRuntime, PrimaryWithoutWaitBitIsSentButLeavesNoTransaction)
{
    for (LoopbackDriver::Mode mode : kModes) {
        DevicePair pair(mode);
        MessagePtr message = makeS1F1();
        message->wait(false);
        EXPECT_EQ(-1, pair.host.send(message.get(), nullptr));
        ZS2MessageInfo atEquipment;
        ASSERT_EQ(0, receiveSoon(pair.equipment, atEquipment));
        MessagePtr received = taken(atEquipment);
        ASSERT_TRUE(received);
        EXPECT_FALSE(received->reply());
        EXPECT_EQ(0, openOfType(pair.host, TT_ANY));
        EXPECT_EQ(0, openOfType(pair.equipment, TT_ANY));
    }
}

TEST(DeviceRuntime, FailedDriverSendDeliversTheRecordAndNoTimeoutFollows)
{
    for (LoopbackDriver::Mode mode : kModes) {
        LogCapture log;
        DevicePair pair(mode, SideSettings{200});
        pair.hostDriver->failNextSends(1);
        int tag = 0;
        const int number = pair.host.send(makeS1F1().get(), &tag);
        ZS2MessageInfo result;
        ASSERT_EQ(0, receiveSoon(pair.host, result));
        EXPECT_EQ(ZS2MessageInfo::SEND_FAILED, result.getResult());
        EXPECT_EQ(nullptr, result.getMessage());
        EXPECT_EQ(&tag, result.getUserPtr());
        EXPECT_EQ(0x00010000u | unsigned(number), result.getTransactionID());
        EXPECT_NE(std::string::npos, log.errors().find("Send error.\n"));

        // Longer than T3: no time-out record for the ended transaction.
        ZS2MessageInfo later;
        EXPECT_EQ(0, receiveSoon(pair.host, later, 400));
        EXPECT_EQ(nullptr, later.getMessage());
        EXPECT_EQ(0, later.getResult());
        EXPECT_EQ(0u, later.getTransactionID());
    }
}

TEST(DeviceRuntime, SendWhileTheDriverCannotSendQueuesNothing)
{
    LogCapture log;
    DevicePair pair(LoopbackDriver::HSMS);
    pair.hostDriver->disable();
    EXPECT_EQ(-1, pair.host.send(makeS1F1().get(), nullptr));
    EXPECT_NE(std::string::npos, log.errors().find("driver can not send message.\n"));
    EXPECT_EQ(0, openOfType(pair.host, TT_ANY));
    pair.hostDriver->enable();
    EXPECT_GT(pair.host.send(makeS1F1().get(), nullptr), 0);
    EXPECT_FALSE(pair.hostDriver->sent.waitFor(isSF(1, 1)).empty());
}

TEST(DeviceRuntime, ReceiveOperations)
{
    DevicePair pair(LoopbackDriver::HSMS);
    ZS2MessageInfo info;
    EXPECT_EQ(-1, pair.host.sense(info));   // nothing queued: at once

    // A limit that passes with nothing arriving.
    EXPECT_EQ(0, receiveSoon(pair.host, info, 100));
    EXPECT_EQ(nullptr, info.getMessage());

    // A record that is there already comes at once; its limit must not stop
    // the next receive, which waits for a primary sent later.
    pair.equipment.send(makeS1F1().get(), nullptr);
    // The transaction is registered just before the record is queued.
    ASSERT_TRUE(eventually([&] { return openOfType(pair.host, TT_RECEIVED_PRIMARY) == 1; }));
    ASSERT_EQ(0, receiveSoon(pair.host, info, 100));
    EXPECT_TRUE(taken(info));
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pair.equipment.send(makeS1F1().get(), nullptr);
    });
    EXPECT_EQ(0, receiveSoon(pair.host, info, 2000));
    EXPECT_TRUE(taken(info));
    later.join();

    // sense delivers a queued record.
    pair.equipment.send(makeS1F1().get(), nullptr);
    ASSERT_TRUE(eventually([&] { return pair.host.sense(info) == 0; }));
    EXPECT_EQ(0x0101u, taken(info)->sf());
}

TEST(DeviceRuntime, OneReceiveAtATimeAndCancelWakesIt)
{
    DevicePair pair(LoopbackDriver::HSMS);
    std::atomic<int> first{1};
    std::atomic<bool> returned{false};
    ZS2MessageInfo firstInfo;
    // Until the first has begun, a probe receives (and gives up) itself,
    // and the first may find the probe in progress.
    std::thread waiting([&] {
        while ((first = pair.host.receive(firstInfo)) == -1) {
        }
        returned = true;
    });
    // The probes leave the first 20 ms between them to begin.
    ZS2MessageInfo second;
    bool pending = false;
    for (int i = 0; i < 250 && !pending; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pending = receiveSoon(pair.host, second, 5) == -1;
    }
    EXPECT_TRUE(pending);
    EXPECT_EQ(-1, pair.host.receive(second));
    EXPECT_EQ(-1, pair.host.sense(second));
    pair.host.cancelReceive();
    // Should the check above have failed, a cancel that came before the
    // receive began would be lost: cancel until it has returned.
    EXPECT_TRUE(eventually([&] { return returned.load(); }));
    while (!returned) {
        pair.host.cancelReceive();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiting.join();
    EXPECT_EQ(0, first);
    EXPECT_EQ(nullptr, firstInfo.getMessage());
}

TEST(DeviceRuntime, ConcurrentSendersEachGetTheirOwnReply)
{
    DevicePair pair(LoopbackDriver::HSMS);
    Responder responder(pair.equipment);
    const int threads = 4, each = 50;
    std::vector<int> numbers(threads * each, -1);
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < each; ++i)
                numbers[t * each + i] = pair.host.send(makeS1F1().get(), &numbers[t * each + i]);
        });
    for (std::thread& s : senders)
        s.join();
    std::set<int*> seen;
    for (int n = 0; n < threads * each; ++n) {
        ZS2MessageInfo info;
        ASSERT_EQ(0, receiveSoon(pair.host, info));
        MessagePtr reply = taken(info);
        ASSERT_TRUE(reply);
        int* slot = static_cast<int*>(info.getUserPtr());
        ASSERT_TRUE(seen.insert(slot).second);
        EXPECT_EQ(unsigned(*slot), info.getTransactionID() & 0xFFFF);
    }
}

TEST(DeviceRuntime, RepliesOutOfOrderAreMatched)
{
    for (LoopbackDriver::Mode mode : kModes) {
        DevicePair pair(mode);
        const int count = 5;
        int tags[count];
        for (int i = 0; i < count; ++i)
            pair.host.send(makeS1F1().get(), &tags[i]);
        std::vector<MessagePtr> primaries;
        for (int i = 0; i < count; ++i) {
            ZS2MessageInfo info;
            ASSERT_EQ(0, receiveSoon(pair.equipment, info));
            primaries.push_back(taken(info));
        }
        for (int i = count - 1; i >= 0; --i)
            pair.equipment.send(makeS1F2(primaries[i].get(), std::to_string(i).c_str()).get());
        for (int n = 0; n < count; ++n) {
            ZS2MessageInfo info;
            ASSERT_EQ(0, receiveSoon(pair.host, info));
            MessagePtr reply = taken(info);
            ASSERT_TRUE(reply);
            const int index = static_cast<int>(static_cast<int*>(info.getUserPtr()) - tags);
            std::vector<z_value> values;
            reply->getValue("MDLN", values);
            ASSERT_EQ(1u, values.size());
            ASSERT_TRUE(values[0].text());
            EXPECT_EQ(std::to_string(index), *values[0].text());
        }
    }
}

TEST(DeviceRuntime, IdleHsmsLinkSendsLinktestsUnderT6)
{
    SideSettings linktests{5000, 200, 200, 50};
    {
        DevicePair pair(LoopbackDriver::HSMS, linktests);
        // SEMI E37 Linktest.req: SType 5, session id 0xFFFF; answered by the peer.
        auto isLinktest = [](const Frame& f) { return sTypeOf(f) == 5 && f[0] == 0xFF && f[1] == 0xFF; };
        ASSERT_TRUE(eventually([&] { return pair.hostDriver->sent.count(isLinktest) >= 2; }));
        EXPECT_TRUE(eventually([&] { return pair.equipmentDriver->sent.count([](const Frame& f) { return sTypeOf(f) == 6; }) >= 2; }));
        EXPECT_TRUE(eventually([&] { return openOfType(pair.host, TT_CONTROL) == 0; }));
    }
    {
        // Unanswered linktests end with T6.
        DevicePair pair(LoopbackDriver::HSMS, linktests);
        pair.equipmentDriver->answerLinktests(false);
        ASSERT_TRUE(eventually([&] { return openOfType(pair.host, TT_CONTROL) >= 1; }));
        pair.hostDriver->disable();   // no more linktests
        EXPECT_TRUE(eventually([&] { return openOfType(pair.host, TT_CONTROL) == 0; }));
    }
    {
        DevicePair pair(LoopbackDriver::SECSI, linktests);
        ZS2MessageInfo info;
        receiveSoon(pair.host, info, 200);
        EXPECT_TRUE(pair.hostDriver->sent.frames().empty());
    }
}
