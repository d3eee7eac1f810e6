// Races and lifetimes of the device runtime: a reply racing its T3, records
// that outlive the transaction that held them, a receive stopped as a record
// arrives, devices destroyed with traffic and timers pending, initialization
// failing half way, and devices of one process that share the table.
#include <atomic>
#include <chrono>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "RuntimeHelpers.h"
#include "ZS2MessageInfo.h"

namespace {

// Leaves only errors in the process's ACE log while alive: every late reply
// dumps the whole table at debug priority.
class ErrorsOnly {
public:
    ErrorsOnly() : m_mask(ACE_Log_Msg::instance()->priority_mask(ACE_Log_Msg::PROCESS))
    {
        ACE_Log_Msg::instance()->priority_mask(LM_ERROR, ACE_Log_Msg::PROCESS);
    }
    ~ErrorsOnly() { ACE_Log_Msg::instance()->priority_mask(m_mask, ACE_Log_Msg::PROCESS); }

private:
    u_long m_mask;
};

}  // namespace

TEST(RuntimeLifecycle, ReplyRacingItsT3GivesExactlyOneRecord)
{
    ErrorsOnly quiet;
    for (LoopbackDriver::Mode mode : kModes) {
        // T3 of one millisecond against an equipment that answers at once,
        // in rounds of a hundred primaries.
        DevicePair pair(mode, SideSettings{1}, SideSettings{5000});
        const int rounds = mode == LoopbackDriver::HSMS ? 30 : 10, each = 100;
        std::vector<int> tags(each);
        {
            Responder responder(pair.equipment);
            for (int round = 0; round < rounds; ++round) {
                for (int i = 0; i < each; ++i)
                    ASSERT_GT(pair.host.send(makeS1F1().get(), &tags[i]), 0);
                std::set<int*> seen;
                for (int i = 0; i < each; ++i) {
                    ZS2MessageInfo info;
                    ASSERT_EQ(0, receiveSoon(pair.host, info, 5000));
                    MessagePtr reply = taken(info);
                    ASSERT_TRUE(info.getResult() == ZS2MessageInfo::TIMEOUT ? !reply : reply && reply->sf() == 0x0102u);
                    ASSERT_TRUE(seen.insert(static_cast<int*>(info.getUserPtr())).second);
                }
            }
            EXPECT_TRUE(eventually([&] { return responder.replies() == rounds * each; }));
        }
        // A primary from the equipment, received after every reply has been
        // parsed: nothing more came for the primaries already accounted for.
        MessagePtr probe = makeS1F1();
        probe->wait(false);
        pair.equipment.send(probe.get(), nullptr);
        ZS2MessageInfo info;
        ASSERT_EQ(0, receiveSoon(pair.host, info));
        MessagePtr message = taken(info);
        ASSERT_TRUE(message);
        EXPECT_EQ(0x0101u, message->sf());
        EXPECT_EQ(-1, pair.host.sense(info));
        EXPECT_EQ(0, openOfType(pair.host, TT_ANY));
    }
}

TEST(RuntimeLifecycle, QueuedRecordOutlivesTheTransactionOfItsPrimary)
{
    for (LoopbackDriver::Mode mode : kModes)
        for (bool lostLink : {true, false}) {
            DevicePair pair(mode);
            pair.host.send(makeS1F1().get(), nullptr);
            ASSERT_TRUE(eventually([&] { return openOfType(pair.equipment, TT_RECEIVED_PRIMARY) == 1; }));
            // The transaction ends before the application takes the record.
            if (lostLink)
                pair.equipment.disconnected();
            else
                pair.equipmentDriver->inject(onLink(mode, streamNine(9, pair.hostDriver->sent.waitFor(isSF(1, 1)))));
            ASSERT_TRUE(eventually([&] { return openOfType(pair.equipment, TT_RECEIVED_PRIMARY) == 0; }));
            ZS2MessageInfo info;
            ASSERT_EQ(0, receiveSoon(pair.equipment, info));
            MessagePtr primary = taken(info);
            ASSERT_TRUE(primary);
            EXPECT_EQ(0x0101u, primary->sf());
        }
}

TEST(RuntimeLifecycle, RecordTakenByAStoppedReceiveIsNotLost)
{
    DevicePair pair(LoopbackDriver::HSMS);
    const int count = 500;
    std::atomic<bool> done{false};
    std::thread canceller([&] {
        while (!done)
            pair.equipment.cancelReceive();
    });
    for (int i = 0; i < count; ++i) {
        MessagePtr message = makeS1F1();
        message->wait(false);
        pair.host.send(message.get(), nullptr);
    }
    // Bounded by time, not by attempts: a canceller that runs freely may stop
    // most receives before they take a record.
    int received = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (received < count && std::chrono::steady_clock::now() < deadline) {
        ZS2MessageInfo info;
        pair.equipment.receive(info);
        received += taken(info) ? 1 : 0;
    }
    done = true;
    canceller.join();
    EXPECT_EQ(count, received);
}

TEST(RuntimeLifecycle, DestroyingDevicesWithTrafficAndTimersPending)
{
    for (LoopbackDriver::Mode mode : kModes)
        for (int round = 0; round < 20; ++round) {
            DevicePair pair(mode, SideSettings{round % 3}, SideSettings{1});
            for (int i = 0; i < 10; ++i) {
                pair.host.send(makeS1F1().get(), nullptr);
                pair.equipment.send(makeS7F3(600).get(), nullptr);
            }
        }
}

TEST(RuntimeLifecycle, InitializationFailingHalfWayLeavesNothingRunning)
{
    struct Case {
        const char* text;
        void (LoopbackDriver::*fail)();
    };
    const Case cases[] = {
        {"device module is not initalized HSMS 1\n", &LoopbackDriver::failInitialize},
        {"device module is not opened HSMS 1\n", &LoopbackDriver::failOpen},
    };
    for (const Case& c : cases) {
        LogCapture log;
        LoopbackDevice device;
        LoopbackDriver* driver = new LoopbackDriver(LoopbackDriver::HSMS, std::make_shared<LoopbackWire>(), 0);
        (driver->*c.fail)();
        SocketParameter parameter;
        parameter.deviceId = 1;
        EXPECT_EQ(-1, device.startOver(&parameter, driver, LoopbackDriver::HSMS));
        EXPECT_NE(std::string::npos, log.errors().find(c.text));
        EXPECT_EQ(nullptr, device.getDriver());
        EXPECT_EQ(nullptr, device.getSender());
        EXPECT_EQ(nullptr, device.getReceiver());
        EXPECT_EQ(-1, device.send(makeS1F1().get(), nullptr));
    }
}

TEST(RuntimeLifecycle, DevicesSharingTheTableKeepTheirOwnTransactions)
{
    auto other = std::make_unique<DevicePair>(LoopbackDriver::HSMS);
    DevicePair pair(LoopbackDriver::HSMS);
    EXPECT_EQ(pair.host.getTransactionManager(), other->host.getTransactionManager());
    pair.host.send(makeS1F1().get(), nullptr);
    other->host.send(makeS1F1().get(), nullptr);
    ASSERT_TRUE(eventually([&] { return openOfType(pair.host, TT_RECEIVED_PRIMARY) == 2; }));

    // The other host loses its link, then the other pair goes away.
    other->hostDriver->close();
    EXPECT_EQ(3, openOfType(pair.host, TT_ANY));
    other.reset();
    EXPECT_EQ(2, openOfType(pair.host, TT_ANY));

    ZS2MessageInfo info;
    ASSERT_EQ(0, receiveSoon(pair.equipment, info));
    MessagePtr primary = taken(info);
    pair.equipment.send(makeS1F2(primary.get()).get());
    ASSERT_EQ(0, receiveSoon(pair.host, info));
    EXPECT_EQ(0x0102u, taken(info)->sf());
    EXPECT_EQ(0, openOfType(pair.host, TT_ANY));
}

TEST(RuntimeLifecycle, StreamNineWithoutAHeaderItemIsIgnored)
{
    const Frame bodies[] = {
        Frame{},                                  // no item at all
        Frame{0x21, 0x03, 1, 2, 3},               // fewer than ten data bytes
        Frame{0x20},                              // no length bytes
        Frame{0x21, 0x0A, 1, 2},                  // length beyond the data
        Frame{0x01, 0x0A} + Frame(20, 0x21),      // a list, not data bytes
    };
    for (LoopbackDriver::Mode mode : kModes) {
        DevicePair pair(mode);
        for (const Frame& body : bodies)
            for (int function : {1, 7, 9})
                pair.hostDriver->inject(onLink(mode, header(1, 9, function, false, 0) + body));
        pair.equipment.send(makeS1F1().get(), nullptr);
        ZS2MessageInfo info;
        ASSERT_EQ(0, receiveSoon(pair.host, info));
        EXPECT_EQ(0x0101u, taken(info)->sf());
    }
}
