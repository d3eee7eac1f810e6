// A host and an equipment of this process exchange primaries and replies
// through the real sender, receiver, transaction table and proactor timers,
// over drivers joined back to back: transaction ids and user pointers travel
// with the results, timers end what gets no answer, and the equipment answers
// what it cannot accept with stream 9 messages.
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "Loopback.h"
#include "Messages.h"
#include "ZS2MessageInfo.h"
#include "ZS2TransactionManager.h"

static testing::Environment* const timerService = testing::AddGlobalTestEnvironment(new TimerServiceEnvironment);

namespace {

const LoopbackDriver::Mode kModes[] = {LoopbackDriver::HSMS, LoopbackDriver::SECSI};

// Polls a condition that nothing signals (a table count), for five seconds.
template <class Condition>
bool eventually(Condition condition)
{
    for (int i = 0; i < 5000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

Frame header(int device, int stream, int function, bool wait, unsigned system)
{
    return Frame{static_cast<unsigned char>(device >> 8), static_cast<unsigned char>(device),
                 static_cast<unsigned char>((wait ? 0x80 : 0) | stream), static_cast<unsigned char>(function), 0, 0,
                 static_cast<unsigned char>(system >> 24), static_cast<unsigned char>(system >> 16),
                 static_cast<unsigned char>(system >> 8), static_cast<unsigned char>(system)};
}

Frame operator+(Frame a, const Frame& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A message as the peer puts it on the link: in SECS-I its single block
// (block 1 with the end bit), in HSMS a data message (bytes 4 and 5 zero).
Frame onLink(LoopbackDriver::Mode mode, Frame f)
{
    f[4] = mode == LoopbackDriver::SECSI ? 0x80 : 0;
    f[5] = mode == LoopbackDriver::SECSI ? 1 : 0;
    return f;
}

// SEMI E5 stream 9 message about the header `about`: one binary item (format
// byte 0x21, one length byte) holding its ten bytes.
Frame streamNine(int function, const Frame& about)
{
    return header(1, 9, function, false, 0) + Frame{0x21, 0x0A} + Frame(about.begin(), about.begin() + 10);
}

Frame headerOf(const Frame& f)
{
    return Frame(f.begin(), f.begin() + 10);
}

bool isStreamNine(const Frame& f)
{
    return streamOf(f) == 9;
}

// Replies S1F2 to every S1F1 the device receives, until destroyed.
class Responder {
public:
    explicit Responder(ZS2Device& device) : m_device(device), m_thread([this] { run(); }) {}
    ~Responder()
    {
        m_stop = true;
        m_thread.join();
    }
    int replies() const { return m_replies; }

private:
    void run()
    {
        while (!m_stop) {
            ZS2MessageInfo info;
            receiveSoon(m_device, info, 50);
            MessagePtr primary = taken(info);
            if (primary && primary->sf() == 0x0101) {
                m_device.send(makeS1F2(primary.get()).get());
                ++m_replies;
            }
        }
    }

    ZS2Device& m_device;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_replies{0};
    std::thread m_thread;
};

int openOfType(ZS2Device& device, TransactionType type)
{
    return device.getTransactionManager()->numTransactionsInType(type);
}

}  // namespace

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
        EXPECT_EQ(0, atHost.getResult());
        EXPECT_EQ(&tag, atHost.getUserPtr());
        EXPECT_EQ(id, atHost.getTransactionID());
        EXPECT_EQ(0, openOfType(pair.host, TT_ANY));
    }
}

TEST(DeviceRuntime, ReplyTimeoutGivesMinusThreeAndNoStreamNine)
{
    for (LoopbackDriver::Mode mode : kModes)
        for (bool fromHost : {true, false}) {
            DevicePair pair(mode);
            ZS2Device& sender = fromHost ? static_cast<ZS2Device&>(pair.host) : pair.equipment;
            int tag = 0;
            int number = sender.send(makeS1F1().get(), &tag);
            ASSERT_GT(number, 0);

            ZS2MessageInfo result;
            ASSERT_EQ(0, receiveSoon(sender, result));
            EXPECT_EQ(-3, result.getResult());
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
            EXPECT_EQ(-5, result.getResult());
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

TEST(DeviceRuntime, StreamNineNamingAPrimarySentEndsItWhateverItsDeviceId)
{
    for (LoopbackDriver::Mode mode : kModes) {
        DevicePair pair(mode, SideSettings{5000});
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
        DevicePair pair(mode, SideSettings{5000});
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
