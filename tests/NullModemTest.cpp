// NullModem and RawSerialPeer, the pseudo-terminal lines of the serial tests:
// bytes cross both ways in order and intact, also past a driver's reopen; the
// filter drops, corrupts, duplicates and delays in line order; the line rate is
// paced; a hang-up shows on the driver's port; the peer frames SECS-I blocks.
#include "NullModem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RawSerialPeer.h"

namespace {

using secs_tools::NullModem;
typedef std::vector<unsigned char> Bytes;
using Clock = std::chrono::steady_clock;

// A driver's side of a line: the slave opened by path and put into raw mode,
// with plain system calls.
class Port {
public:
    explicit Port(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        termios modes;
        if (m_fd != -1 && ::tcgetattr(m_fd, &modes) == 0) {
            ::cfmakeraw(&modes);
            ::tcsetattr(m_fd, TCSANOW, &modes);
        }
    }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    ~Port() { close(); }

    int fd() const { return m_fd; }

    void close()
    {
        if (m_fd != -1)
            ::close(m_fd);
        m_fd = -1;
    }

    // Writes all the bytes (the descriptor blocks): true when it could.
    bool write(const Bytes& bytes)
    {
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::write(m_fd, bytes.data() + at, bytes.size() - at);
            if (n < 0 && errno != EINTR)
                return false;
            at += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        return true;
    }

    // Reads until count bytes came or timeoutMs passed: what came.
    Bytes read(std::size_t count, int timeoutMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        Bytes got;
        unsigned char buffer[4096];
        while (got.size() < count && Clock::now() < deadline) {
            pollfd p = {m_fd, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (::poll(&p, 1, static_cast<int>(left.count()) + 1) != 1)
                continue;
            const ssize_t n = ::read(m_fd, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0)
                break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

private:
    int m_fd;
};

Bytes pattern(std::size_t size, unsigned seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * seed + (i >> 8));
    return bytes;
}

// Far more than a pseudo-terminal buffers toward a slave nobody reads (some
// kilobytes), so the relay must queue and wait for the master to take more.
const std::size_t kLarge = 256 * 1024;

TEST(NullModemTest, RelaysBothWaysAtOnceInOrderAndIntactBeyondWhatAPtyBuffers)
{
    NullModem modem;
    Port a(modem.endA());
    Port b(modem.endB());
    const Bytes fromA = pattern(kLarge, 31);
    const Bytes fromB = pattern(kLarge, 17);
    bool wroteA = false;
    bool wroteB = false;
    std::thread writerA([&] { wroteA = a.write(fromA); });
    std::thread writerB([&] { wroteB = b.write(fromB); });
    writerA.join();
    writerB.join();
    ASSERT_TRUE(wroteA && wroteB);
    ASSERT_TRUE(modem.waitSeen(NullModem::A_TO_B, kLarge, 10000));
    ASSERT_TRUE(modem.waitSeen(NullModem::B_TO_A, kLarge, 10000));

    EXPECT_TRUE(b.read(kLarge, 10000) == fromA);
    EXPECT_TRUE(a.read(kLarge, 10000) == fromB);
    EXPECT_TRUE(modem.seen(NullModem::A_TO_B) == fromA);
    modem.clearSeen();
    EXPECT_TRUE(modem.seen(NullModem::A_TO_B).empty());
}

// The fault the held slave descriptors prevent: with the driver's port closed
// nothing would hold the slave open, its master would fail with EIO, and the
// relay would give the end up.
TEST(NullModemTest, AnEndItsDriverClosesAndReopensKeepsRelaying)
{
    NullModem modem;
    Port a(modem.endA());
    Port b(modem.endB());
    b.close();
    ASSERT_TRUE(a.write({0x05}));
    ASSERT_TRUE(modem.waitSeen(NullModem::A_TO_B, 1, 2000));

    Port reopened(modem.endB());
    EXPECT_EQ(reopened.read(1, 2000), Bytes{0x05});
    ASSERT_TRUE(reopened.write({0x04}));
    EXPECT_EQ(a.read(1, 2000), Bytes{0x04});
}

TEST(NullModemTest, FilterDropsCorruptsDuplicatesAndDelaysBytesInLineOrder)
{
    const Bytes sent = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9};
    // Index 1 dropped, 3 corrupted, 5 doubled, 7 held back 100 ms with what follows it.
    const Bytes expected = {0x10, 0x32, 0x42, 0x54, 0x65, 0x65, 0x76, 0x87, 0x98, 0xA9};
    const int delayMs = 100;
    for (NullModem::Direction d : {NullModem::A_TO_B, NullModem::B_TO_A}) {
        SCOPED_TRACE(d == NullModem::A_TO_B ? "A to B" : "B to A");
        NullModem modem;
        modem.filter([d](NullModem::Direction direction, unsigned char byte, std::size_t index) {
            NullModem::Delivery out{{byte}, 0};
            if (direction != d)
                return out;
            if (index == 1)
                out.bytes.clear();
            if (index == 3)
                out.bytes[0] ^= 0x01;
            if (index == 5)
                out.bytes.push_back(byte);
            if (index == 7)
                out.delayMs = delayMs;
            return out;
        });
        Port a(modem.endA());
        Port b(modem.endB());
        Port& from = d == NullModem::A_TO_B ? a : b;
        Port& to = d == NullModem::A_TO_B ? b : a;

        const auto start = Clock::now();
        ASSERT_TRUE(from.write(sent));
        EXPECT_EQ(to.read(7, 5000), Bytes(expected.begin(), expected.begin() + 7));
        EXPECT_EQ(to.read(3, 5000), Bytes(expected.begin() + 7, expected.end()));
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(delayMs));
        EXPECT_EQ(modem.seen(d), sent);

        // The other direction passes untouched.
        ASSERT_TRUE(to.write(sent));
        EXPECT_EQ(from.read(sent.size(), 5000), sent);
    }
}

TEST(NullModemTest, PacedAt9600BaudEachByteTakesTenBitTimes)
{
    NullModem modem;
    modem.baud(9600);
    Port a(modem.endA());
    Port b(modem.endB());
    const Bytes sent = pattern(96, 7);

    const auto start = Clock::now();
    ASSERT_TRUE(a.write(sent));
    EXPECT_EQ(b.read(sent.size(), 10000), sent);
    // 96 bytes of 10 bits at 9600 bit/s.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
}

// On a pseudo-terminal the pulled cable shows as POLLHUP on the slave; reads
// then give end of file and writes fail with EIO.
TEST(NullModemTest, HangUpShowsOnTheDriversPort)
{
    NullModem modem;
    RawSerialPeer peer;
    struct Case {
        const char* name;
        std::string port;
        std::function<void()> hangUp;
        std::string untouched;  // a port of the same line that stays up
    };
    const Case cases[] = {
        {"null modem end A", modem.endA(), [&] { modem.hangUp(0); }, modem.endB()},
        {"null modem end B", modem.endB(), [&] { modem.hangUp(1); }, ""},
        {"raw serial peer", peer.path(), [&] { peer.hangUp(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Port port(c.port);
        ASSERT_NE(port.fd(), -1);
        std::optional<Port> other;
        if (!c.untouched.empty())
            other.emplace(c.untouched);
        c.hangUp();

        pollfd p = {port.fd(), POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 2000), 1);
        EXPECT_TRUE(p.revents & POLLHUP);
        unsigned char byte = 0;
        EXPECT_EQ(::read(port.fd(), &byte, 1), 0);
        EXPECT_EQ(::write(port.fd(), &byte, 1), -1);
        EXPECT_EQ(errno, EIO);
        if (other) {
            pollfd q = {other->fd(), POLLIN, 0};
            EXPECT_EQ(::poll(&q, 1, 0), 0);
        }
    }
}

TEST(RawSerialPeerTest, SecsiBlockIsLengthBytesAndSixteenBitSumMostSignificantFirst)
{
    struct Row {
        const char* name;
        Bytes headerAndData;
        Bytes block;
    };
    const Row rows[] = {
        {"header only",
         {0x00, 0x01, 0x81, 0x01, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01},
         {0x0A, 0x00, 0x01, 0x81, 0x01, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x04}},
        {"sum 0x1234",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
          0x46},
         {0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
          0xFF, 0x46, 0x12, 0x34}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(secsiBlock(row.headerAndData), row.block);
    }
}

TEST(RawSerialPeerTest, ReadsBytesAndBlocksWithinTimeLimits)
{
    RawSerialPeer peer;
    Port driver(peer.path());
    const Bytes block = {0x0A, 0x00, 0x01, 0x81, 0x01, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x04};

    ASSERT_TRUE(driver.write({secsi::ENQ}));
    EXPECT_TRUE(peer.expect(secsi::ENQ, 2000));
    peer.writeByte(secsi::EOT);
    EXPECT_EQ(driver.read(1, 2000), Bytes{0x04});
    ASSERT_TRUE(driver.write(block));
    EXPECT_EQ(peer.readBlock(2000), block);
    peer.write({secsi::ACK});
    EXPECT_EQ(driver.read(1, 2000), Bytes{0x06});

    EXPECT_TRUE(peer.quiet(50));
    EXPECT_EQ(peer.readByte(20), -1);
    ASSERT_TRUE(driver.write({secsi::NAK}));
    EXPECT_FALSE(peer.quiet(2000));
    EXPECT_FALSE(peer.expect(secsi::ENQ, 2000));  // the NAK quiet() left unread came instead
    ASSERT_TRUE(driver.write({0x0A, 0x00, 0x01}));  // a block cut short
    EXPECT_TRUE(peer.readBlock(50).empty());

    EXPECT_EQ(peer.received(), (Bytes{0x05, 0x0A, 0x00, 0x01, 0x81, 0x01, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01,
                                      0x04, 0x15, 0x0A, 0x00, 0x01}));
}

}  // namespace
