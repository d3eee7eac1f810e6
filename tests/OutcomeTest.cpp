// Every primary that send() accepted ends in exactly one outcome the
// application receives: a primary queued or awaiting its reply when the
// link goes gets a LINK_LOST record with its user pointer, and a reply is
// only ever matched to a primary this device sent.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "Hsms.h"
#include "LogCapture.h"
#include "RawHsmsPeer.h"
#include "RuntimeHelpers.h"
#include "SecsI.h"
#include "ZS2MessageInfo.h"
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

}  // namespace

TEST(Outcome, PrimariesQueuedWhenTheLinkIsLostGetLinkLostRecords)
{
    for (LoopbackDriver::Mode mode : kModes) {
        LogCapture log;
        DevicePair pair(mode, SideSettings{10000});
        SendGate gate;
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
    int tag = 0;
    ASSERT_GT(pair.host->send(makeS1F1().get(), &tag), 0);
    ZS2MessageInfo atEquipment;
    ASSERT_EQ(0, receiveSoon(*pair.equipment, atEquipment));
    MessagePtr unanswered = taken(atEquipment);
    pair.equipment->close(-1);
    ZS2MessageInfo info;
    ASSERT_EQ(0, receiveSoon(*pair.host, info, 5000));
    EXPECT_EQ(ZS2MessageInfo::LINK_LOST, info.getResult());
    EXPECT_EQ(&tag, info.getUserPtr());
    EXPECT_EQ(nullptr, info.getMessage());
}

TEST(Outcome, AnOpenPrimaryGetsLinkLostWhenItsDeviceCloses)
{
    SerialPair pair;
    int tag = 0;
    ASSERT_GT(pair.host->send(makeS1F1().get(), &tag), 0);
    ZS2MessageInfo atEquipment;
    ASSERT_EQ(0, receiveSoon(*pair.equipment, atEquipment));
    MessagePtr unanswered = taken(atEquipment);
    pair.host->close(-1);
    ZS2MessageInfo info;
    ASSERT_EQ(0, receiveSoon(*pair.host, info, 5000));
    EXPECT_EQ(ZS2MessageInfo::LINK_LOST, info.getResult());
    EXPECT_EQ(&tag, info.getUserPtr());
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
