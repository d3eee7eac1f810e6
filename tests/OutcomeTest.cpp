// Every primary that send() accepted ends in exactly one outcome the
// application receives: a primary queued or awaiting its reply when the
// link goes gets a LINK_LOST record with its user pointer, and a reply is
// only ever matched to a primary this device sent.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <set>
#include <thread>

#include "Hsms.h"
#include "LogCapture.h"
#include "RawHsmsPeer.h"
#include "RuntimeHelpers.h"
#include "SecsI.h"
#include "SelectedEquipment.h"
#include "ZS2MessageInfo.h"
#include "ZS2Sender.h"
#include "ZS2Stream.h"

namespace {

// Holds the driver inside the send of the first message until released.
class SendGate {
public:
    bool pass()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        return false;   // nothing is dropped
    }
    void awaitEntered()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_entered; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
};

// The encoded body of message (what follows its header).
Frame bodyOf(ZS2Message& message)
{
    ZS2OStream out;
    out.set(&message);
    return Frame(out.ptop() + ZS2BlockHeader::SIZE, out.ptop() + out.pcount());
}

// The next record: a lost link also ends a receive that is waiting, without
// a record, before its records are taken.
int nextRecord(ZS2Device& device, ZS2MessageInfo& info, int ms = 5000)
{
    int ended;
    while ((ended = receiveEnd(device, info, ms)) == ZS2MessageInfo::RECEIVE_LINK_LOST) {
    }
    return ended;
}

// The host's S1F1 W reaches the equipment, which leaves it unanswered;
// closing `closing` gives the host a LINK_LOST record for it.
void linkLostWhenClosed(ZS2Device& host, ZS2Device& equipment, ZS2Device& closing)
{
    int tag = 0;
    ASSERT_GT(host.send(makeS1F1().get(), &tag), 0);
    ZS2MessageInfo atEquipment;
    ASSERT_EQ(0, receiveSoon(equipment, atEquipment));
    MessagePtr unanswered = taken(atEquipment);
    closing.close(-1);
    ZS2MessageInfo info;
    ASSERT_EQ(ZS2MessageInfo::RECEIVED, nextRecord(host, info));
    EXPECT_EQ(ZS2MessageInfo::LINK_LOST, info.getResult());
    EXPECT_EQ(&tag, info.getUserPtr());
    EXPECT_EQ(nullptr, info.getMessage());
}

}  // namespace

TEST(Outcome, PrimariesQueuedWhenTheLinkIsLostGetLinkLostRecords)
{
    for (LoopbackDriver::Mode mode : kModes) {
        LogCapture log;
        SendGate gate;   // outlives the devices, whose sender thread passes it
        DevicePair pair(mode, SideSettings{10000});
        pair.hostDriver->dropWhen([&](const Frame&) { return gate.pass(); });
        int tags[5];
        for (int& tag : tags)
            ASSERT_GT(pair.host.send(makeS1F1().get(), &tag), 0);
        gate.awaitEntered();
        pair.host.disconnected();
        gate.open();
        std::set<void*> told;
        for (int i = 0; i < 5; ++i) {
            ZS2MessageInfo info;
            ASSERT_EQ(0, receiveSoon(pair.host, info)) << mode;
            EXPECT_EQ(ZS2MessageInfo::LINK_LOST, info.getResult());
            EXPECT_EQ(nullptr, info.getMessage());
            told.insert(info.getUserPtr());
        }
        EXPECT_EQ(std::set<void*>({&tags[0], &tags[1], &tags[2], &tags[3], &tags[4]}), told) << mode;
        // Nothing more: no time-out follows the records.
        ZS2MessageInfo more;
        EXPECT_EQ(0, receiveSoon(pair.host, more, 200));
        EXPECT_EQ(0u, more.getTransactionID());
    }
}

TEST(Outcome, AnOpenPrimaryGetsLinkLostWhenThePeerCloses)
{
    HsmsPair pair(hsmsParameter(false, 2, 0), [] {
        SocketParameter p = hsmsParameter(true, 0, 0);
        p.t3 = 30000;
        return p;
    }());
    ASSERT_TRUE(pair.selected());
    linkLostWhenClosed(*pair.host, *pair.equipment, *pair.equipment);
}

TEST(Outcome, AnOpenPrimaryGetsLinkLostWhenItsDeviceCloses)
{
    SerialPair pair;
    linkLostWhenClosed(*pair.host, *pair.equipment, *pair.host);
}

// Two processes with the default source id issue the same system bytes: the
// peer's open primary and this device's own primary carry the same ones,
// and the reply goes to the primary this device sent.
TEST(Outcome, AReplyIsMatchedOnlyToAPrimaryThisDeviceSent)
{
    std::unique_ptr<ZS2Device> device(new ZS2Device);
    SocketParameter settings = hsmsParameter(false, 2, 0);
    settings.t3 = 2000;
    ASSERT_EQ(0, device->initialize(&settings));
    RawHsmsPeer peer;
    ASSERT_TRUE(peer.connect(socketOf(*device)->localPort(5000), 5000));
    ASSERT_TRUE(peer.sendFrame({0xFF, 0xFF, 0, 0, 0, 0x01, 0, 0, 0x53, 0x01}));
    Frame frame;
    ASSERT_TRUE(peer.readFrame(frame));   // Select.rsp
    ASSERT_TRUE(eventually([&] { return socketOf(*device)->getStatus() == ZS2Socket::SELECTED; }));

    // A first primary (without the wait bit, so no reply is due) shows
    // which system bytes the device issues next.
    MessagePtr probe = makeS1F1();
    probe->wait(false);
    device->send(probe.get());
    ASSERT_TRUE(peer.readFrame(frame));
    const unsigned next = systemBytesOf(frame) + 1;
    const int session = (frame[0] << 8) | frame[1];
    // S1F1 W from the peer under those bytes, left unanswered for now.
    ASSERT_TRUE(peer.sendFrame(header(session, 1, 1, true, next)));
    ZS2MessageInfo atDevice;
    ASSERT_EQ(0, receiveSoon(*device, atDevice));
    MessagePtr peersPrimary = taken(atDevice);
    ASSERT_TRUE(peersPrimary);

    int tag = 0;
    ASSERT_GT(device->send(makeS1F1().get(), &tag), 0);
    ASSERT_TRUE(peer.readFrame(frame));
    ASSERT_EQ(next, systemBytesOf(frame));
    ASSERT_TRUE(peer.sendFrame(header(session, 1, 2, false, next) + bodyOf(*makeS1F2(peersPrimary.get()))));
    ZS2MessageInfo reply;
    ASSERT_EQ(0, receiveSoon(*device, reply));
    EXPECT_EQ(ZS2MessageInfo::MESSAGE, reply.getResult());
    EXPECT_EQ(&tag, reply.getUserPtr());
    MessagePtr s1f2 = taken(reply);
    ASSERT_TRUE(s1f2);
    EXPECT_EQ(0x0102u, s1f2->sf());

    // The peer's primary is still open: its reply goes out under its bytes.
    EXPECT_EQ(int(next & 0xFFFF), device->send(makeS1F2(peersPrimary.get()).get()));
    ASSERT_TRUE(peer.readFrame(frame));
    EXPECT_EQ(2, frame[3]);
    EXPECT_EQ(next, systemBytesOf(frame));
}

// The reply is accepted and close() follows at once: the reply goes out
// before the connection closes, also behind a 4 MB message queued first.
TEST(Outcome, CloseSendsWhatWasAcceptedBeforeTheConnectionCloses)
{
    for (int round = 0; round < 20; ++round) {
        const bool bigFirst = round % 2 == 1;
        SelectedEquipment e;
        ASSERT_TRUE(e.peer.sendFrame(header(1, 1, 1, true, 0x00070000u + round)));
        ZS2MessageInfo info;
        ASSERT_EQ(0, receiveSoon(*e.device, info));
        MessagePtr primary = taken(info);
        ASSERT_TRUE(primary);
        if (bigFirst) {
            MessagePtr program = makeS7F3(4 * 1024 * 1024);
            program->wait(false);
            EXPECT_EQ(-1, e.device->send(program.get()));
        }
        // The peer reads while close() waits for what is queued to go out.
        std::vector<Frame> arrived;
        std::thread reading([&] {
            Frame frame;
            while (e.peer.readFrame(frame, 5000, 8u << 20))
                arrived.push_back(frame);
        });
        ASSERT_GE(e.device->send(makeS1F2(primary.get()).get()), 0);
        e.device->close(-1);
        reading.join();
        ASSERT_EQ(bigFirst ? 2u : 1u, arrived.size()) << round;
        if (bigFirst) {
            EXPECT_EQ(7, arrived[0][2] & 0x7F);
        }
        const Frame& reply = arrived.back();
        EXPECT_EQ(Frame({0x00, 0x01, 0x01, 0x02, 0, 0}), Frame(reply.begin(), reply.begin() + 6)) << round;
        EXPECT_EQ(0x00070000u + round, systemBytesOf(reply));
    }
}

TEST(Outcome, SeparateReqGoesOutBehindTheMessagesQueuedBeforeIt)
{
    SelectedEquipment e;
    for (int i = 0; i < 3; ++i) {
        MessagePtr program = makeS7F3(100 * 1024);
        program->wait(false);
        e.device->send(program.get());
    }
    socketOf(*e.device)->sendSeparateReq();
    Frame frame;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(e.peer.readFrame(frame, 5000)) << i;
        EXPECT_EQ(0x07, frame[2]) << i;
    }
    ASSERT_TRUE(e.peer.readFrame(frame, 5000));
    EXPECT_EQ(0x09, frame[5]);   // SType 9: Separate.req
}

// The peer answers every primary and closes the connection at once: what
// came before the close is delivered as replies, and every primary gets
// exactly one outcome.
TEST(Outcome, RepliesReadBeforeTheLinkDropsAreDelivered)
{
    for (bool reset : {false, true}) {
        for (int round = 0; round < 10; ++round) {
            RawHsmsPeer peer;
            SocketParameter settings = hsmsParameter(true, 0, peer.listen());
            settings.t3 = 30000;
            std::unique_ptr<ZS2Device> host(new ZS2Device);
            ASSERT_EQ(0, host->initialize(&settings));
            Frame frame;
            ASSERT_TRUE(peer.accept(5000) && peer.readFrame(frame));   // Select.req
            Frame selectRsp = headerOf(frame);
            selectRsp[5] = 0x02;
            ASSERT_TRUE(peer.sendFrame(selectRsp));
            ASSERT_TRUE(eventually([&] { return socketOf(*host)->getStatus() == ZS2Socket::SELECTED; }));
            int tags[8];
            for (int& tag : tags)
                ASSERT_GT(host->send(makeS1F1().get(), &tag), 0);
            Frame replies;
            for (int i = 0; i < 8; ++i) {
                ASSERT_TRUE(peer.readFrame(frame));
                Frame reply = framed(header(1, 1, 2, false, systemBytesOf(frame)) + bodyOf(*makeS1F2(makeS1F1().get())));
                replies.insert(replies.end(), reply.begin(), reply.end());
            }
            ASSERT_TRUE(peer.send(replies));
            if (reset)
                peer.reset();
            else
                peer.close();
            // The lost link also ends a receive that is waiting (without a
            // record); the records stay queued for the next one.
            std::set<void*> told;
            int answered = 0;
            for (int ended = 0; told.size() < 8 && ended != ZS2MessageInfo::RECEIVE_LIMIT_REACHED;) {
                ZS2MessageInfo info;
                ended = receiveEnd(*host, info, 5000);
                if (ended != ZS2MessageInfo::RECEIVED)
                    continue;
                ASSERT_TRUE(told.insert(info.getUserPtr()).second) << "a second outcome";
                if (MessagePtr reply = taken(info)) {
                    ++answered;
                } else {
                    EXPECT_EQ(ZS2MessageInfo::LINK_LOST, info.getResult());
                }
            }
            EXPECT_EQ(8u, told.size());
            if (!reset) {
                EXPECT_EQ(8, answered) << round;
            }
        }
    }
}

TEST(Outcome, ReceiveWithLimitTellsTheLimitALostLinkAndAStopApart)
{
    DevicePair pair(LoopbackDriver::HSMS);
    ZS2MessageInfo info;
    EXPECT_EQ(ZS2MessageInfo::RECEIVE_LIMIT_REACHED, receiveEnd(pair.host, info, 50));
    const std::function<void()> stops[] = {[&] { pair.host.disconnected(); }, [&] { pair.host.cancelReceive(); }};
    const int expected[] = {ZS2MessageInfo::RECEIVE_LINK_LOST, ZS2MessageInfo::RECEIVE_STOPPED};
    for (int i = 0; i < 2; ++i) {
        std::atomic<int> ended{-2};
        std::thread receiving([&] { ended = receiveEnd(pair.host, info, 10000); });
        // A stop reaches only a receive that is pending already: stop until
        // one has ended it.
        EXPECT_TRUE(eventually([&] {
            stops[i]();
            return ended != -2;
        }));
        receiving.join();
        EXPECT_EQ(expected[i], ended);
    }
    pair.host.send(makeS1F1().get());
    EXPECT_EQ(ZS2MessageInfo::RECEIVED, receiveEnd(pair.equipment, info));
    EXPECT_TRUE(taken(info));
}

// One device whose sender is held and whose queue is full: its T4 expiry
// cannot queue the S9F9, which is dropped, and another device's T3 still
// fires while the first is held.
TEST(Outcome, AStuckDeviceDoesNotHoldUpTheTimersOfAnother)
{
    LogCapture log;
    SendGate gate;   // outlives the devices, whose sender thread passes it
    DevicePair stuck(LoopbackDriver::SECSI, SideSettings(), SideSettings{5000, 100});
    DevicePair healthy(LoopbackDriver::HSMS, SideSettings{300});
    stuck.equipmentDriver->dropWhen([&](const Frame&) { return gate.pass(); });
    std::thread filling([&] {
        for (int i = 0; i < 2000; ++i) {
            MessagePtr report = makeS1F1();
            report->wait(false);
            stuck.equipment.send(report.get());
        }
    });
    ASSERT_TRUE(eventually([&] { return stuck.equipment.getSender()->msg_queue()->is_full(); }));
    // The first block of a primary whose second never comes: T4, then S9F9.
    Frame first = header(1, 7, 3, true, 0x00090001u);
    first[5] = 1;
    stuck.equipmentDriver->inject(first);
    ASSERT_GT(healthy.host.send(makeS1F1().get()), 0);
    ZS2MessageInfo info;
    ASSERT_EQ(0, receiveSoon(healthy.host, info, 3000));
    EXPECT_EQ(ZS2MessageInfo::TIMEOUT, info.getResult());
    EXPECT_TRUE(eventually([&] { return log.errors().find("S9F9") != std::string::npos; }));
    gate.open();
    filling.join();
}

// The same over both links of the loopback pair: the peer's open primary
// and this device's own one carry the same system bytes; the reply ends
// this device's primary and the peer's stays open for its reply.
TEST(Outcome, AReplyNeverEndsThePeersPrimaryWithTheSameSystemBytes)
{
    for (LoopbackDriver::Mode mode : kModes) {
        DevicePair pair(mode);
        const unsigned next = pair.host.getTransactionManager()->getTransactionId() + 1;
        pair.hostDriver->inject(onLink(mode, header(1, 1, 1, true, next)));
        ZS2MessageInfo atHost;
        ASSERT_EQ(0, receiveSoon(pair.host, atHost));
        MessagePtr peersPrimary = taken(atHost);
        ASSERT_TRUE(peersPrimary) << mode;

        int tag = 0;
        ASSERT_EQ(int(next & 0xFFFF), pair.host.send(makeS1F1().get(), &tag)) << mode;
        ZS2MessageInfo atEquipment;
        ASSERT_EQ(0, receiveSoon(pair.equipment, atEquipment));
        MessagePtr primary = taken(atEquipment);
        ASSERT_TRUE(primary);
        pair.equipment.send(makeS1F2(primary.get()).get());
        ZS2MessageInfo reply;
        ASSERT_EQ(0, receiveSoon(pair.host, reply));
        EXPECT_EQ(&tag, reply.getUserPtr()) << mode;
        EXPECT_TRUE(taken(reply)) << mode;

        EXPECT_EQ(int(next & 0xFFFF), pair.host.send(makeS1F2(peersPrimary.get()).get())) << mode;
        EXPECT_EQ(next, systemBytesOf(pair.hostDriver->sent.waitFor(isSF(1, 2))));
    }
}
