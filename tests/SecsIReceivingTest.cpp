// Pins the SECS-I receiving side on a clock of the test's own, without a
// port: the same blocks framed whole, ten bytes and one byte at a time give
// the same answers and blocks; the edges of the inter-character time-out and
// of the burst that makes a control code line noise.
#include "detail/SecsIReceiving.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "RawSerialPeer.h"

namespace {

using secs_detail::SecsIReceiving;
using secsi::ACK;
using secsi::ENQ;
using secsi::EOT;
using secsi::NAK;
typedef std::vector<unsigned char> Bytes;
typedef SecsIReceiving::Clock Clock;

const int kInterCharacterMs = 500;
const int kBurstMs = 15;

// The block of S1F1 from the host with system bytes n (below 0x10): the
// length byte, the header, the checksum 0x0104 + n. No byte of it is a
// control code.
Bytes s1f1(unsigned char n)
{
    return {0x0A, 0x00, 0x01, 0x81, 0x01, 0x80, 0x01, 0x00, 0x00, 0x00, n, 0x01, static_cast<unsigned char>(0x04 + n)};
}

// An equipment's line around the receiving side: EOT for a bid while idle,
// NAK for one while receiving; it keeps what went out and what was taken.
// Time passes as the reading thread lets it: every wait the side asks for
// ends in silence() unless bytes come first.
class Line : public SecsIReceiving::Line {
public:
    Line() : m_receiving(*this) { m_receiving.configure(kInterCharacterMs, kBurstMs); }

    void arrive(const Bytes& bytes, int afterMs = 0)
    {
        const Clock::time_point at = m_now + std::chrono::milliseconds(afterMs);
        for (int ms = m_receiving.waitMs(m_now); ms >= 0 && m_now + std::chrono::milliseconds(ms) <= at;
             ms = m_receiving.waitMs(m_now)) {
            m_now += std::chrono::milliseconds(ms);
            m_receiving.silence(m_now);
        }
        m_now = at;
        m_receiving.bytes(bytes.data(), static_cast<int>(bytes.size()), m_now);
    }

    // The line stays silent for long enough for every wait to end.
    void fallSilent() { arrive({}, 60000); }

    Bytes written;                 // EOT, ACK and NAK, in order
    std::vector<Bytes> taken;      // the blocks handed on, header and data
    bool receiving = false;

private:
    void onControl(unsigned char c) override
    {
        if (c != ENQ)
            return;
        if (receiving) {
            written.push_back(NAK);
            return;
        }
        receiving = true;
        m_receiving.expectBlock(m_now, 10000);
        written.push_back(EOT);
    }
    void onAnswer(unsigned char reply, int) override { written.push_back(reply); }
    int onBlock(unsigned char* block, int length) override
    {
        taken.emplace_back(block, block + length);
        return 0;
    }
    void onReceivingEnded(bool) override { receiving = false; }
    bool isReceiving() const override { return receiving; }
    bool isSendingIdle() const override { return true; }

    SecsIReceiving m_receiving;
    Clock::time_point m_now;
};

// Three transfers, the last a repetition of the second (its ACK was lost),
// which has the length byte 21 that is also the NAK code. Each block comes
// after its EOT, whole, ten bytes or one byte at a time.
TEST(SecsIReceiving, BlocksInAnyChunksGiveTheSameAnswersAndBlocks)
{
    // S6F11 from the host with 11 data bytes 0x5A; the checksum is
    // 0x95 + 11 * 0x5A = 0x0473.
    Bytes length21 = {0x00, 0x01, 0x06, 0x0B, 0x80, 0x01, 0x00, 0x00, 0x00, 0x02};
    length21.resize(21, 0x5A);
    Bytes block21(length21.size() + 3);
    block21.front() = 21;
    std::copy(length21.begin(), length21.end(), block21.begin() + 1);
    block21[22] = 0x04;
    block21[23] = 0x73;
    const std::vector<Bytes> blocks = {s1f1(1), block21, block21};
    for (size_t chunk : {size_t(256), size_t(10), size_t(1)}) {
        Line side;
        for (const Bytes& block : blocks) {
            side.arrive({ENQ});
            for (size_t at = 0; at < block.size(); at += chunk)
                side.arrive(Bytes(block.begin() + static_cast<long>(at),
                                  block.begin() + static_cast<long>(std::min(at + chunk, block.size()))));
        }
        EXPECT_EQ(side.written, (Bytes{EOT, ACK, EOT, ACK, EOT, ACK})) << "chunks of " << chunk;
        ASSERT_EQ(side.taken.size(), 2u) << "chunks of " << chunk;
        EXPECT_EQ(side.taken[0], Bytes(blocks[0].begin() + 1, blocks[0].end() - 2));
        EXPECT_EQ(side.taken[1], length21);
    }
}

// A block is given up as short only once a pause inside it is longer than
// the inter-character time-out; then it is answered with NAK, and what comes
// after it is noise.
TEST(SecsIReceiving, APauseInsideABlockEndsItAtTheInterCharacterTimeout)
{
    LogCapture log;
    const Bytes block = s1f1(7);
    for (int pause : {kInterCharacterMs, kInterCharacterMs + 1}) {
        Line side;
        side.arrive({ENQ});
        side.arrive(Bytes(block.begin(), block.begin() + 5));
        side.arrive(Bytes(block.begin() + 5, block.end()), pause);
        side.fallSilent();
        const bool kept = pause <= kInterCharacterMs;
        EXPECT_EQ(side.written, (Bytes{EOT, static_cast<unsigned char>(kept ? ACK : NAK)})) << pause << " ms";
        EXPECT_EQ(side.taken.size(), kept ? 1u : 0u) << pause << " ms";
        EXPECT_FALSE(side.receiving);
    }
    EXPECT_NE(log.errors().find("received data size error 10:5"), std::string::npos) << log.errors();
}

// Outside a block, a control code within one burst (less than t1) after a
// byte that is no control code is noise; at t1 it is a bid again. Control
// codes together are each acted on.
struct BurstCase {
    const char* name;
    Bytes before;
    int gapMs;     // between those bytes and the ENQ
    bool bid;
};

class SecsIReceivingBurst : public testing::TestWithParam<BurstCase> {};

TEST_P(SecsIReceivingBurst, AnEnqWithinABurstOfNoiseIsNoBid)
{
    const BurstCase& c = GetParam();
    Line side;
    side.arrive(c.before);
    side.arrive({ENQ}, c.gapMs);
    EXPECT_EQ(side.written, c.bid ? Bytes{EOT} : Bytes{});
}

INSTANTIATE_TEST_SUITE_P(Noise, SecsIReceivingBurst,
                         testing::Values(BurstCase{"InTheSameRead", {0x41}, 0, false},
                                         BurstCase{"JustWithinTheBurst", {0x41}, kBurstMs - 1, false},
                                         BurstCase{"AfterTheBurst", {0x41}, kBurstMs, true},
                                         BurstCase{"BehindAnAck", {ACK}, 0, true},
                                         BurstCase{"Alone", {}, 0, true}),
                         [](const testing::TestParamInfo<BurstCase>& info) { return std::string(info.param.name); });

}  // namespace
