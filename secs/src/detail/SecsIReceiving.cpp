#include "detail/SecsIReceiving.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "detail/BigEndian.h"
#include "zellib.h"

namespace secs_detail {

namespace {

int msUntil(SecsIReceiving::Clock::time_point deadline, SecsIReceiving::Clock::time_point now)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
}

// The bytes of a block without a valid length byte are counted up to this,
// so that a line that never falls silent cannot overflow the count.
const int kCountLimit = 512 * 1024;

}  // namespace

void SecsIReceiving::configure(int interCharacterMs, int burstMs)
{
    m_interCharacter = std::chrono::milliseconds(interCharacterMs);
    m_burst = std::chrono::milliseconds(burstMs);
}

void SecsIReceiving::reset()
{
    std::memset(m_lastHeader, 0, sizeof m_lastHeader);
    m_collecting = false;
    m_noiseUntil = Clock::time_point();
}

void SecsIReceiving::expectBlock(Clock::time_point now, long waitMs)
{
    m_blockDeadline = now + std::chrono::milliseconds(waitMs);
    m_collecting = false;
}

// After our EOT the next byte is the length byte of the announced block,
// whatever its value: 21 (a block with 11 data bytes) is also the NAK code.
// ENQ, EOT and ACK (4 to 6) are below the shortest block and keep their
// meaning: a peer that missed our EOT and bids again is refused or answered
// anew.
bool SecsIReceiving::startsBlock(unsigned char c) const
{
    return m_line.isReceiving() && (!secsi::isControl(c) || secsi::validLength(c));
}

// Line noise: while neither side sends or receives a block, a control code
// that comes within one burst (less than the read interval t1) after a byte
// that is no control code is part of the noise and is not acted on. Control
// codes that come together, an ACK and then the peer's next bid in one read
// of a USB adapter, say, are each acted on; so is a control code after a
// pause of t1 or more.
bool SecsIReceiving::inNoise(Clock::time_point now) const
{
    return now < m_noiseUntil && !m_line.isReceiving() && m_line.isSendingIdle();
}

void SecsIReceiving::bytes(const unsigned char* data, int length, Clock::time_point now)
{
    int i = 0;
    while (i < length) {
        if (!m_collecting) {
            const unsigned char c = data[i];
            if (!startsBlock(c)) {
                // Outside a block announced by our EOT a byte is a control
                // character or noise, which is dropped.
                if (!secsi::isControl(c))
                    m_noiseUntil = now + m_burst;
                else if (!inNoise(now))
                    m_line.onControl(c);
                ++i;
                continue;
            }
            m_collecting = true;
            m_overlong = false;
            m_blockBytes = 0;
        }
        m_lastByte = now;
        i += collect(data + i, length - i);
        if (!blockComplete())
            continue;
        // Bytes that came with the block beyond its checksum make it a block
        // of the wrong size, answered once the line is silent.
        if (i < length)
            m_overlong = true;
        else
            endBlock();
    }
}

// Inside a block the reading thread waits out the inter-character time-out;
// outside one, while our EOT is out, until the announced block is due.
int SecsIReceiving::waitMs(Clock::time_point now) const
{
    if (m_collecting)
        return msUntil(m_lastByte + m_interCharacter, now);
    if (m_line.isReceiving())
        return msUntil(m_blockDeadline, now);
    return -1;
}

// A block with a valid length byte is answered as soon as its bytes are in
// (bytes()); one that pauses longer than the inter-character time-out is
// given up as short. A block without a valid length byte, or with bytes
// beyond its checksum, has no end but the line's silence for that time-out.
// An announced block that has not begun within T2 is not coming.
void SecsIReceiving::silence(Clock::time_point now)
{
    if (m_collecting) {
        if (now >= m_lastByte + m_interCharacter)
            endBlock();
    } else if (m_line.isReceiving() && now >= m_blockDeadline) {
        _FunctionTracer("ZS2Serial::protocol").aceError("%T <block> T2 timeout\n");
        m_line.onReceivingEnded(false);
    }
}

// Takes the bytes of the block under assembly: up to its end when the length
// byte is valid, otherwise everything until the line is silent, of which
// only what fits a block is kept. The count of bytes taken.
int SecsIReceiving::collect(const unsigned char* data, int length)
{
    const int declared = m_blockBytes > 0 ? m_block[0] : data[0];
    const bool bounded = secsi::validLength(declared) && !m_overlong;
    const int take = bounded ? std::min(declared + 3 - m_blockBytes, length) : length;
    const int keep = std::min(take, static_cast<int>(sizeof m_block) - m_blockBytes);
    if (keep > 0)
        std::memcpy(m_block + m_blockBytes, data, static_cast<size_t>(keep));
    m_blockBytes = std::min(m_blockBytes + take, kCountLimit);
    return take;
}

bool SecsIReceiving::blockComplete() const
{
    return !m_overlong && m_blockBytes > 0 && secsi::validLength(m_block[0]) && m_blockBytes == m_block[0] + 3;
}

// Answers the block under assembly: NAK for a wrong length or checksum and
// for a block the receiver refuses, ACK for an accepted block and for a
// repetition of the block accepted last (its ACK was lost: the peer sends it
// again, and it must not be delivered twice).
void SecsIReceiving::endBlock()
{
    Z_TRACE("ZS2Serial::protocol");
    m_collecting = false;
    const int length = m_block[0];
    unsigned char answer = secsi::NAK;
    if (m_blockBytes != length + 3 || !secsi::validLength(length)) {
        _ft.error("received data size error %d:%d\n", length, m_blockBytes);
    } else {
        const int received = getBigEndian<std::uint16_t>(m_block + length + 1);
        const int computed = secsi::checksum(m_block + 1, length);
        if (received != computed)
            _ft.error("check-sum error 0x%X:0x%X\n", received, computed);
        else
            answer = acceptBlock() == 0 ? secsi::ACK : secsi::NAK;
    }
    m_line.onAnswer(answer, length);
    m_line.onReceivingEnded(true);
}

int SecsIReceiving::acceptBlock()
{
    const int length = m_block[0];
    unsigned char* header = m_block + 1;
    if (std::memcmp(header, m_lastHeader, sizeof m_lastHeader) == 0)
        return 0;
    if (m_line.onBlock(header, length) != 0)
        return -1;
    std::memcpy(m_lastHeader, header, sizeof m_lastHeader);
    return 0;
}

}  // namespace secs_detail
