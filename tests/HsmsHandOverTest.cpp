// Over HSMS an application thread writes its own frame while nothing is
// queued before it, and the reading thread parses a message itself while
// nothing is queued for the receiver thread. These tests pin that every
// sender's frames still go out in the order it sent them, mixed with what
// goes through the sender thread, that received messages reach receive() in
// arrival order, and that a send or a reply racing a lost link or T3 still
// ends in exactly one outcome.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Hsms.h"
#include "RawHsmsPeer.h"
#include "RuntimeHelpers.h"
#include "SelectedEquipment.h"
#include "ZS2ErrorMessage.h"
#include "ZS2MessageInfo.h"
#include "ZS2Sender.h"

namespace {

unsigned tagOf(int sender, int index)
{
    return static_cast<unsigned>(sender) << 16 | static_cast<unsigned>(index);
}

// S7F3 without the wait bit whose PPID is the tag in decimal, with a binary
// body of size bytes.
MessagePtr taggedProgram(unsigned tag, int size)
{
    MessagePtr message(ZS2Message::factory(0x0703));
    message->wait(false);
    const std::string bytes(static_cast<size_t>(size), 'p');
    ZS2ListItem* body = new ZS2ListItem;
    body->add(ZS2Item::factory("PPID", new ZS2Ascii(std::to_string(tag).c_str())));
    body->add(ZS2Item::factory(
        "PPBODY", new ZS2Binary(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()))));
    message->add(body);
    return message;
}

// The tag a frame of taggedProgram or of an S9F7 about a tagged header
// carries: S7F3 L[2] <A n "tag"> ..., S9F7 <B 10 header>.
unsigned tagOfFrame(const Frame& f)
{
    if (isStreamNine(f))
        return systemBytesOf(Frame(f.begin() + 12, f.begin() + 22));
    const size_t length = f[13];
    return static_cast<unsigned>(std::stoul(std::string(f.begin() + 14, f.begin() + 14 + length)));
}

// One sender's messages: mostly small programs (written in the caller's
// thread whenever nothing is queued), every fifth an S9F7 (always queued)
// and every seventh a program above the caller's frame limit (written by
// the sender thread).
void sendTagged(ZS2Device& device, int sender, int count)
{
    for (int i = 0; i < count; ++i) {
        const unsigned tag = tagOf(sender, i);
        if (i % 5 == 4) {
            ZS2BlockHeader about(header(1, 7, 3, false, tag).data());
            ZS2ErrorMessage illegal(0x0907, about);
            device.send(&illegal);
        } else {
            device.send(taggedProgram(tag, i % 7 == 3 ? ZS2Sender::CALLER_FRAME_LIMIT + 1000 : 100).get());
        }
    }
}

}  // namespace

TEST(HsmsHandOver, EachSendersFramesArriveInItsOrderWhetherWrittenByItselfOrQueued)
{
    // At most 360 requests queued: within the queue's room, where no S9F7
    // is dropped for want of it.
    const int senders = 4;
    const int each = 90;
    SelectedEquipment e;
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s)
        threads.emplace_back(sendTagged, std::ref(*e.device), s, each);
    std::vector<int> next(senders, 0);
    Frame frame;
    int arrived = 0;
    for (; arrived < senders * each && e.peer.readFrame(frame, 5000, 1u << 20); ++arrived) {
        const unsigned tag = tagOfFrame(frame);
        const int sender = static_cast<int>(tag >> 16);
        ASSERT_LT(sender, senders);
        ASSERT_EQ(next[static_cast<size_t>(sender)], static_cast<int>(tag & 0xFFFF)) << "sender " << sender;
        ++next[static_cast<size_t>(sender)];
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(senders * each, arrived);
}

// Senders keep sending S1F1 W while the peer resets the connection after a
// few frames: each accepted primary gets one record (sent and unanswered or
// still queued: LINK_LOST; written after the loss: a failed send), and no
// time-out follows any of them.
TEST(HsmsHandOver, ASendRacingALostLinkEndsInExactlyOneOutcome)
{
    const int senders = 3;
    const int each = 40;
    for (int round = 0; round < 6; ++round) {
        SelectedEquipment e(300);
        std::vector<std::vector<int>> tags(senders, std::vector<int>(each));
        std::vector<std::vector<bool>> accepted(senders, std::vector<bool>(each));
        std::vector<std::thread> threads;
        for (int s = 0; s < senders; ++s)
            threads.emplace_back([&, s] {
                for (int i = 0; i < each; ++i)
                    accepted[s][i] = e.device->send(makeS1F1().get(), &tags[s][i]) > 0;
            });
        Frame frame;
        for (int read = 0; read < 1 + round * 9 && e.peer.readFrame(frame, 2000); ++read) {
        }
        e.peer.reset();
        for (std::thread& t : threads)
            t.join();
        int open = 0;
        for (int s = 0; s < senders; ++s)
            for (int i = 0; i < each; ++i)
                open += accepted[s][i] ? 1 : 0;
        std::map<void*, int> outcomes;
        ZS2MessageInfo info;
        while (open > 0) {
            const int ended = receiveEnd(*e.device, info, 2000);
            if (ended == ZS2MessageInfo::RECEIVE_LIMIT_REACHED)
                break;
            if (ended != ZS2MessageInfo::RECEIVED)
                continue;
            MessagePtr message = taken(info);
            EXPECT_FALSE(message) << round;
            EXPECT_TRUE(info.getResult() == ZS2MessageInfo::LINK_LOST ||
                        info.getResult() == ZS2MessageInfo::SEND_FAILED)
                << round << ": " << info.getResult();
            EXPECT_EQ(1, ++outcomes[info.getUserPtr()]) << round;
            --open;
        }
        EXPECT_EQ(0, open) << round;
        for (int s = 0; s < senders; ++s)
            for (int i = 0; i < each; ++i)
                EXPECT_EQ(accepted[s][i] ? 1u : 0u, outcomes.count(&tags[s][i])) << round;
        // Past T3 of the last primary: nothing more.
        EXPECT_NE(ZS2MessageInfo::RECEIVED, receiveEnd(*e.device, info, 350)) << round;
    }
}

// The peer writes many primaries at once; each reaches receive() in the
// order written, and the replies sent from the receiving thread go out in
// the same order under the primaries' system bytes.
TEST(HsmsHandOver, PrimariesReachReceiveAndRepliesGoOutInArrivalOrder)
{
    const unsigned count = 300;
    SelectedEquipment e;
    Frame burst;
    for (unsigned i = 1; i <= count; ++i)
        burst = burst + framed(header(1, 1, 1, true, 0x00A00000u + i));
    ASSERT_TRUE(e.peer.send(burst));
    for (unsigned i = 1; i <= count; ++i) {
        ZS2MessageInfo info;
        ASSERT_EQ(ZS2MessageInfo::RECEIVED, receiveEnd(*e.device, info)) << i;
        MessagePtr primary = taken(info);
        ASSERT_TRUE(primary) << i;
        EXPECT_EQ(0x00A00000u + i, info.getTransactionID()) << i;
        e.device->send(makeS1F2(primary.get()).get());
    }
    Frame reply;
    for (unsigned i = 1; i <= count; ++i) {
        ASSERT_TRUE(e.peer.readFrame(reply)) << i;
        EXPECT_EQ(Frame({0x00, 0x01, 0x01, 0x02, 0, 0}), Frame(reply.begin(), reply.begin() + 6)) << i;
        EXPECT_EQ(0x00A00000u + i, systemBytesOf(reply)) << i;
    }
}

// The peer answers each S1F1 W about when its T3 of 40 ms expires: the
// reply, parsed in the reading thread, and the time-out race for the same
// transaction, and exactly one of them reaches the application.
TEST(HsmsHandOver, AReplyRacingT3EndsInExactlyOneOutcome)
{
    SelectedEquipment e(40);
    const Frame s1f2Body = {0x01, 0x02, 0x41, 0x06, 'T', 'O', 'O', 'L', '-', '1', 0x41, 0x03, '1', '.', '0'};
    int replies = 0;
    int timeouts = 0;
    for (int round = 0; round < 20; ++round) {
        int tag = round;
        ASSERT_GT(e.device->send(makeS1F1().get(), &tag), 0);
        Frame primary;
        ASSERT_TRUE(e.peer.readFrame(primary));
        std::this_thread::sleep_for(std::chrono::microseconds(37000 + 250 * round));
        Frame reply = headerOf(primary);
        reply[2] = 0x01;
        reply[3] = 0x02;
        ASSERT_TRUE(e.peer.sendFrame(reply + s1f2Body));
        ZS2MessageInfo info;
        ASSERT_EQ(ZS2MessageInfo::RECEIVED, receiveEnd(*e.device, info)) << round;
        EXPECT_EQ(&tag, info.getUserPtr());
        MessagePtr message = taken(info);
        if (info.getResult() == ZS2MessageInfo::TIMEOUT) {
            EXPECT_FALSE(message);
            ++timeouts;
        } else {
            EXPECT_EQ(ZS2MessageInfo::MESSAGE, info.getResult()) << round;
            EXPECT_TRUE(message) << round;
            ++replies;
        }
        // The loser of the race leaves nothing behind.
        EXPECT_EQ(ZS2MessageInfo::RECEIVE_LIMIT_REACHED, receiveEnd(*e.device, info, 40)) << round;
    }
    EXPECT_EQ(20, replies + timeouts);
}
