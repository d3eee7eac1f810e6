// Every primary that send() accepts ends in exactly one result record while
// the HSMS link keeps breaking (FIN, RST, a silent peer, Separate.req from
// either side): none without one, none with two, none naming no send. Beside
// it, the relay breaks a link as the soak relies on, and a calm link loses nothing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "LoopbackAddress.h"
#include "OutcomeSoak.h"
#include "RuntimeHelpers.h"

namespace {

// Paced to about 12 s, which the sanitizer builds keep up with as well (the
// link answers thousands a second in them too).
const int kPrimaries = 2000;

// One end of a plain TCP connection on 127.0.0.1; every wait is bounded.
struct Socket {
    Socket() = default;
    explicit Socket(int descriptor) : fd(descriptor) {}
    Socket(Socket&& other) noexcept : fd(other.fd) { other.fd = -1; }
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }

    static Socket connectTo(int port)
    {
        Socket s(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in address = loopbackAddress(port);
        if (::connect(s.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return Socket();
        return s;
    }
    bool readable(int ms) const
    {
        pollfd p{fd, POLLIN, 0};
        return fd >= 0 && ::poll(&p, 1, ms) == 1;
    }
    bool write(const std::string& text) const
    {
        return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // What one read brings within a second: the text, "EOF" at the end of
    // the stream, "RST" for a reset connection, "" when nothing came.
    std::string read() const
    {
        if (!readable(1000))
            return "";
        char bytes[256];
        ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
        if (n == 0)
            return "EOF";
        if (n < 0)
            return errno == ECONNRESET ? "RST" : "error";
        return std::string(bytes, static_cast<size_t>(n));
    }

    int fd = -1;
};

// A listening socket on 127.0.0.1, a free port.
struct Listener : Socket {
    Listener() : Socket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address = loopbackAddress(0);
        socklen_t size = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port = ntohs(address.sin_port);
    }
    Socket accept() const { return readable(2000) ? Socket(::accept(fd, nullptr, nullptr)) : Socket(); }

    int port = 0;
};

// A client connected through the relay, and the target's side of it.
struct Through {
    explicit Through(Relay& relay, const Listener& target)
        : client(Socket::connectTo(relay.port())), server(target.accept())
    {
    }
    Socket client;
    Socket server;
};

TEST(OutcomeSoakRelay, ForwardsBothWaysAndDropsWithFinOnBothSides)
{
    Listener target;
    Relay relay(target.port);
    Through link(relay, target);
    ASSERT_GE(link.server.fd, 0);
    ASSERT_TRUE(link.client.write("select"));
    EXPECT_EQ("select", link.server.read());
    ASSERT_TRUE(link.server.write("selected"));
    EXPECT_EQ("selected", link.client.read());
    EXPECT_EQ(1, relay.connections());

    relay.dropWithFin();
    EXPECT_EQ("EOF", link.client.read());
    EXPECT_EQ("EOF", link.server.read());
}

TEST(OutcomeSoakRelay, DropsWithResetOnBothSides)
{
    Listener target;
    Relay relay(target.port);
    Through link(relay, target);
    ASSERT_GE(link.server.fd, 0);
    relay.dropWithReset();
    EXPECT_EQ("RST", link.client.read());
    EXPECT_EQ("RST", link.server.read());
}

TEST(OutcomeSoakRelay, StallHoldsTheBytesBackUntilResumed)
{
    Listener target;
    Relay relay(target.port);
    Through link(relay, target);
    ASSERT_GE(link.server.fd, 0);
    relay.stall();
    ASSERT_TRUE(link.client.write("linktest"));
    ASSERT_TRUE(link.server.write("reply"));
    EXPECT_FALSE(link.server.readable(200));
    EXPECT_FALSE(link.client.readable(0));
    relay.resume();
    EXPECT_EQ("linktest", link.server.read());
    EXPECT_EQ("reply", link.client.read());
}

TEST(OutcomeSoakRelay, ANewConnectionEndsTheOneBefore)
{
    Listener target;
    Relay relay(target.port);
    Through first(relay, target);
    ASSERT_GE(first.server.fd, 0);
    Through second(relay, target);
    ASSERT_GE(second.server.fd, 0);
    EXPECT_EQ("EOF", first.client.read());
    EXPECT_EQ("EOF", first.server.read());
    EXPECT_TRUE(relay.waitForConnectionsAbove(1, 2000));
    ASSERT_TRUE(second.client.write("again"));
    EXPECT_EQ("again", second.server.read());
}

// The soak's own control: on a link left alone every primary is answered,
// so that what the faults leave behind is the runtime's.
TEST(OutcomeSoak, WithoutFaultsEveryPrimaryGetsItsReplyAndNothingElse)
{
    soak::Settings settings;
    settings.primaries = kPrimaries;
    settings.withFaults = false;
    soak::Counts counts = soak::OutcomeSoak(settings).run();
    soak::print(counts);
    EXPECT_EQ(kPrimaries, counts.accepted);
    EXPECT_EQ(kPrimaries, counts.replies);
    EXPECT_EQ(kPrimaries, counts.delivered);
    EXPECT_EQ(0, counts.noOutcome + counts.duplicateOutcomes + counts.unknownOutcomes + counts.resent);
}


TEST(OutcomeSoak, EveryAcceptedPrimaryEndsInExactlyOneOutcomeAcrossLinkFaults)
{
    soak::Settings settings;
    settings.primaries = kPrimaries;
    settings.replyDelayMs = 48;   // 8 outstanding: about 12 s, every fault kind at least once
    settings.runLimitMs = 22000;
    settings.trace = std::getenv("SOAK_TRACE") != nullptr;
    soak::Counts counts = soak::OutcomeSoak(settings).run();
    soak::print(counts);

    // The run saw every fault of the rotation and got somewhere.
    for (int fault = soak::RELAY_FIN; fault < soak::EQUIPMENT_RESTART; ++fault)
        EXPECT_GT(counts.faults[fault], 0) << soak::faultName(fault);
    EXPECT_GT(counts.replies, 0);
    EXPECT_EQ(counts.accepted, counts.outcomes() + counts.noOutcome);

    EXPECT_EQ(0, counts.noOutcome);
    EXPECT_EQ(0, counts.duplicateOutcomes);
    EXPECT_EQ(0, counts.unknownOutcomes);
    EXPECT_EQ(0, counts.redelivered);
}

}  // namespace
