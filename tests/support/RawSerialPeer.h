// Test support: a scripted SECS-I (SEMI E4) peer on one pseudo-terminal pair.
// The driver under test opens path() as its serial port; the test reads and
// writes raw bytes on the master, so that it can answer handshakes, send
// blocks with wrong checksums, stall, or hang up on purpose. The peer has no
// thread of its own and every read has a time limit; it belongs to the test's
// thread. Beside it: the SECS-I handshake codes and the block framing.
#ifndef SECS_TEST_RAWSERIALPEER_H
#define SECS_TEST_RAWSERIALPEER_H

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "NullModem.h"

// SEMI E4: the line-control characters of the block transfer handshake.
namespace secsi {
constexpr unsigned char ENQ = 0x05;  // request to send
constexpr unsigned char EOT = 0x04;  // ready to receive
constexpr unsigned char ACK = 0x06;  // block received correctly
constexpr unsigned char NAK = 0x15;  // block received incorrectly
}  // namespace secsi

// SEMI E4: a block on the line is the length byte L (the count of header and
// data bytes, 10 to 254 on a correct line), those L bytes, and their 16-bit
// sum (carries dropped), most significant byte first. The length is not
// checked, so that tests can build the blocks a correct driver rejects; above
// 255 bytes it is cut to its low 8 bits.
inline std::vector<unsigned char> secsiBlock(const std::vector<unsigned char>& headerAndData)
{
    unsigned int sum = 0;
    for (unsigned char b : headerAndData)
        sum += b;
    std::vector<unsigned char> block{static_cast<unsigned char>(headerAndData.size())};
    block.insert(block.end(), headerAndData.begin(), headerAndData.end());
    block.push_back(static_cast<unsigned char>(sum >> 8));
    block.push_back(static_cast<unsigned char>(sum));
    return block;
}

class RawSerialPeer {
public:
    // Makes the pseudo-terminal pair; throws std::runtime_error on failure.
    RawSerialPeer() = default;
    RawSerialPeer(const RawSerialPeer&) = delete;
    RawSerialPeer& operator=(const RawSerialPeer&) = delete;

    // The serial port path the driver opens.
    const std::string& path() const { return m_pair.path(); }

    // Writes all the bytes; throws std::runtime_error when the line does not
    // take them within five seconds (the driver is not reading) or is hung up.
    void write(const std::vector<unsigned char>& bytes)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        for (std::size_t at = 0; at < bytes.size();) {
            if (!ready(POLLOUT, deadline))
                throw std::runtime_error("RawSerialPeer: the line does not take the bytes");
            const ssize_t n = ::write(m_pair.master(), bytes.data() + at, bytes.size() - at);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                throw secs_tools::systemError("RawSerialPeer write");
            at += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    }

    void writeByte(unsigned char byte) { write({byte}); }

    // The next byte from the driver, 0 to 255, or -1 when none comes within
    // timeoutMs.
    int readByte(int timeoutMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        unsigned char byte;
        while (ready(POLLIN, deadline)) {
            if (::read(m_pair.master(), &byte, 1) == 1) {
                m_received.push_back(byte);
                return byte;
            }
        }
        return -1;
    }

    // Reads one byte within timeoutMs: true when it is the expected one.
    // received() shows what came instead.
    bool expect(unsigned char byte, int timeoutMs) { return readByte(timeoutMs) == byte; }

    // Reads a block: the length byte L, then L + 2 bytes, each within
    // timeoutMs. All L + 3 bytes, or none when one of them did not come.
    std::vector<unsigned char> readBlock(int timeoutMs)
    {
        const int length = readByte(timeoutMs);
        if (length < 0)
            return {};
        std::vector<unsigned char> block{static_cast<unsigned char>(length)};
        for (int i = 0; i < length + 2; ++i) {
            const int byte = readByte(timeoutMs);
            if (byte < 0)
                return {};
            block.push_back(static_cast<unsigned char>(byte));
        }
        return block;
    }

    // True when no byte arrives within ms; a byte that does stays unread.
    bool quiet(int ms) { return !ready(POLLIN, Clock::now() + std::chrono::milliseconds(ms)); }

    // Every byte the peer has read, in order.
    std::vector<unsigned char> received() const { return m_received; }

    // Pulls the cable: the driver's port polls as hung up.
    void hangUp() { m_pair.hangUp(); }

private:
    using Clock = std::chrono::steady_clock;

    // Waits until the master is ready for events or the deadline passes:
    // true when ready. A hung-up peer is never ready.
    bool ready(short events, Clock::time_point deadline) const
    {
        pollfd p = {m_pair.master(), events, 0};
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (p.fd == -1 || left.count() < 0)
                return false;
            const int n = ::poll(&p, 1, static_cast<int>(left.count()));
            if (n == 1)
                return true;
            if (n == 0 || errno != EINTR)
                return false;
        }
    }

    secs_tools::PtyPair m_pair;
    std::vector<unsigned char> m_received;
};

#endif
