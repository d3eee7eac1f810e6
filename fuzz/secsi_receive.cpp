// Fuzz target: the receiving side of a SECS-I line (SEMI E4), fed the bytes
// of a line as the driver's reading thread feeds them (ENQ, EOT, blocks and
// noise in any order), in chunks with pauses between them, on a clock of its
// own. The side is the driver's own (secs_detail::SecsIReceiving); the line
// around it answers as the driver does: EOT to a bid while idle, and while
// receiving NAK (equipment) or EOT again (host).
//
// Input: the first byte chooses the role (bit 0: host). Then chunks, each a
// control byte and up to 64 line bytes: its low 6 bits are the count less
// one, its top 2 bits the pause before the chunk (none: the same burst; a
// short pause of more than the read interval; a pause past the
// inter-character time-out; a pause past T2).
//
// Invariants:
// - A block goes to the receiver only while a block is expected, with a
//   length of 10 to 254, and never twice in a row with the same header.
// - Every block is answered with ACK or NAK, with ACK when the receiver took
//   it, and the answer ends the receiving state.
// - Once the line falls silent the side returns to idle: no block under
//   assembly, nothing expected, no wait pending.
// - The heap budget holds.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "detail/SecsIReceiving.h"

namespace {

using secs_detail::SecsIReceiving;
namespace secsi = secs_detail::secsi;
typedef SecsIReceiving::Clock Clock;

const int kInterCharacterMs = 500;
const int kBurstMs = 15;
const long kT2Ms = 10000;
const int kPausesMs[4] = {0, 20, kInterCharacterMs + 100, static_cast<int>(kT2Ms) + 100};

class Line : public SecsIReceiving::Line {
public:
    explicit Line(bool host) : m_host(host), m_receiving(*this) { m_receiving.configure(kInterCharacterMs, kBurstMs); }

    // Delivers bytes that arrive at the given time, after the waits that
    // the reading thread would have ended before them.
    void arrive(const unsigned char* data, int length, Clock::time_point at)
    {
        waitUntil(at);
        m_now = at;
        m_receiving.bytes(data, length, m_now);
    }

    // The line stays silent: the reading thread's waits end one after the
    // other until none is left; a handful must do.
    void fallSilent()
    {
        for (int wait = 0; wait < 8; ++wait) {
            const int ms = m_receiving.waitMs(m_now);
            if (ms < 0)
                break;
            m_now += std::chrono::milliseconds(ms);
            m_receiving.silence(m_now);
        }
        if (m_receiving.collecting() || m_expecting || m_receiving.waitMs(m_now) >= 0)
            fuzz::finding("the receiving side does not return to idle on a silent line");
    }

    Clock::time_point now() const { return m_now; }

private:
    void waitUntil(Clock::time_point at)
    {
        for (int ms = m_receiving.waitMs(m_now); ms >= 0 && m_now + std::chrono::milliseconds(ms) <= at;
             ms = m_receiving.waitMs(m_now)) {
            m_now += std::chrono::milliseconds(ms);
            m_receiving.silence(m_now);
        }
    }

    void onControl(unsigned char c) override
    {
        if (c != secsi::ENQ)
            return;   // no bid or block of this side is out
        if (m_host || !m_expecting) {
            m_expecting = true;
            m_receiving.expectBlock(m_now, kT2Ms);
        }
    }

    void onAnswer(unsigned char reply, int length) override
    {
        if (!m_expecting)
            fuzz::finding("a block was answered that no EOT announced");
        if (reply != secsi::ACK && reply != secsi::NAK)
            fuzz::finding("a block was answered with neither ACK nor NAK");
        if (m_taken && reply != secsi::ACK)
            fuzz::finding("a block the receiver took was answered with NAK");
        if (m_taken && length != m_takenLength)
            fuzz::finding("the answer names another length than the block taken");
        m_taken = false;
    }

    // The receiver refuses blocks of function 0, so that refusals are
    // exercised too.
    int onBlock(unsigned char* block, int length) override
    {
        if (!m_expecting)
            fuzz::finding("a block was delivered that no EOT announced");
        if (!secsi::validLength(length))
            fuzz::finding("a block of an invalid length was delivered");
        if (m_delivered && std::memcmp(block, m_lastHeader, sizeof m_lastHeader) == 0)
            fuzz::finding("the same block was delivered twice");
        if (block[3] == 0)
            return -1;
        std::memcpy(m_lastHeader, block, sizeof m_lastHeader);
        m_delivered = true;
        m_taken = true;
        m_takenLength = length;
        return 0;
    }

    void onReceivingEnded(bool) override
    {
        if (!m_expecting)
            fuzz::finding("the receiving state ended that had not begun");
        if (m_taken)
            fuzz::finding("a block the receiver took was not answered");
        m_expecting = false;
    }

    bool isReceiving() const override { return m_expecting; }
    bool isSendingIdle() const override { return true; }

    bool m_host;
    SecsIReceiving m_receiving;
    Clock::time_point m_now;
    bool m_expecting = false;
    bool m_delivered = false;
    bool m_taken = false;
    int m_takenLength = 0;
    unsigned char m_lastHeader[secsi::HEADER] = {};
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setUp(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::HeapBudget budget;
    if (size == 0)
        return 0;
    Line line((data[0] & 1) != 0);
    Clock::time_point at = line.now();
    for (size_t i = 1; i < size;) {
        const unsigned char chunk = data[i++];
        const size_t count = std::min<size_t>((chunk & 0x3F) + 1u, size - i);
        at += std::chrono::milliseconds(kPausesMs[chunk >> 6]);
        line.arrive(data + i, static_cast<int>(count), at);
        i += count;
    }
    line.fallSilent();
    return 0;
}
