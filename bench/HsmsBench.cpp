// Round trips between a host and an equipment of this process over real
// loopback TCP, through the HSMS driver, sender, receiver, transaction table
// and timers: S1F1/S1F2 sent by the host, and an S6F11 event report of about
// 20 KB sent by the equipment and answered with S6F12, each with 1 and with
// 32 requests outstanding (round trips per second, latency p50 and p99).
// Beside each, as the bound, a plain blocking TCP ping-pong between two
// threads on 127.0.0.1 with frames of the same sizes (4-byte length, 10-byte
// header, body), TCP_NODELAY on both ends.
// Run: build/bench/HsmsBench (and under taskset -c 0,1 for a two-core machine)
#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Hsms.h"
#include "Messages.h"
#include "RoundTrips.h"
#include "ZS2DefineMessage.h"
#include "ZS2Stream.h"
#include "ZS2UInt4.h"

namespace {

// S6F11 Event Report Send, L[DATAID CEID L[L[RPTID L[V ...]]]]: one report
// of 100 ASCII values of 200 characters each, about 20 KB.
MessagePtr makeS6F11()
{
    ZS2ListItem* values = new ZS2ListItem;
    for (int i = 0; i < 100; ++i)
        values->add(ZS2Item::take("V", new ZS2Ascii(std::string(200, static_cast<char>('A' + i % 26)).c_str())));
    ZS2ListItem* report = new ZS2ListItem;
    report->add(ZS2Item::take("RPTID", new ZS2UInt4(100)));
    report->add(values);
    ZS2ListItem* reports = new ZS2ListItem;
    reports->add(report);
    ZS2ListItem* body = new ZS2ListItem;
    body->add(ZS2Item::take("DATAID", new ZS2UInt4(1)));
    body->add(ZS2Item::take("CEID", new ZS2UInt4(4001)));
    body->add(reports);
    MessagePtr message(ZS2Message::factory(0x060B));
    message->add(body);
    return message;
}

// One kind of round trip: who sends the primary, and the primary.
struct Exchange {
    bool fromHost;
    MessagePtr (*request)();
};

const Exchange kAreYouThere{true, makeS1F1};
const Exchange kEventReport{false, makeS6F11};

// The header and body bytes of message as the driver frames them.
int encodedLength(ZS2Message* message)
{
    ZS2OStream stream;
    if (!stream.set(message))
        throw std::runtime_error("cannot encode the benchmark message");
    return stream.pcount();
}

SocketParameter longT3(bool isHost, int mode)
{
    SocketParameter p = hsmsParameter(isHost, mode, 0);
    p.t3 = 45000;
    return p;
}

void BM_Hsms(benchmark::State& state, const Exchange& exchange)
{
    HsmsPair pair(longT3(false, 2), longT3(true, 0));
    if (!pair.selected()) {
        state.SkipWithError("the HSMS session was not selected");
        return;
    }
    ZS2Device& requester = exchange.fromHost ? *pair.host : *pair.equipment;
    Echo echo(exchange.fromHost ? *pair.equipment : *pair.host);
    MessagePtr request = exchange.request();
    measureRoundTrips(state, requester, request.get(), static_cast<int>(state.range(0)));
}

// The bound.

void setNoDelay(int fd)
{
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        throw std::runtime_error("TCP_NODELAY");
}

// A connected pair of blocking TCP sockets on 127.0.0.1 (port 0).
class TcpPair {
public:
    TcpPair()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        sockaddr* any = reinterpret_cast<sockaddr*>(&address);
        if (listener == -1 || ::bind(listener, any, size) != 0 || ::listen(listener, 1) != 0 ||
            ::getsockname(listener, any, &size) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        near = ::socket(AF_INET, SOCK_STREAM, 0);
        if (near == -1 || ::connect(near, any, size) != 0)
            throw std::runtime_error("cannot connect to 127.0.0.1");
        far = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        if (far == -1)
            throw std::runtime_error("cannot accept on 127.0.0.1");
        setNoDelay(near);
        setNoDelay(far);
    }
    ~TcpPair()
    {
        ::close(near);
        ::close(far);
    }

    int near = -1;
    int far = -1;
};

// Reads exactly length bytes: false at the end of the stream or on an error.
bool readFully(int fd, char* to, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::recv(fd, to, length, 0);
        if (n <= 0)
            return false;
        to += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

void writeFully(int fd, const char* from, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::send(fd, from, length, MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("send on 127.0.0.1");
        from += n;
        length -= static_cast<size_t>(n);
    }
}

// A frame as on the HSMS link: the 4-byte length, then length bytes of
// header and body (zero here). The system bytes (header bytes 6 to 9) carry
// a tag that the answer repeats.
class Frame {
public:
    explicit Frame(int length) : m_bytes(4 + static_cast<size_t>(length))
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[static_cast<size_t>(i)] = static_cast<char>(length >> (24 - 8 * i));
    }
    void tag(unsigned int value) { std::memcpy(&m_bytes[kTag], &value, sizeof value); }
    unsigned int tag() const
    {
        unsigned int value;
        std::memcpy(&value, &m_bytes[kTag], sizeof value);
        return value;
    }
    void write(int fd) const { writeFully(fd, m_bytes.data(), m_bytes.size()); }
    // The prefix, then the rest of the frame; false at the end of the stream.
    bool read(int fd)
    {
        return readFully(fd, m_bytes.data(), 4) && readFully(fd, m_bytes.data() + 4, m_bytes.size() - 4);
    }

private:
    static const size_t kTag = 4 + 6;
    std::vector<char> m_bytes;
};

// The peer thread: reads each request frame and writes the answer frame
// with the request's tag, until the stream ends.
void answerFrames(int fd, int requestLength, int answerLength)
{
    Frame request(requestLength);
    Frame answer(answerLength);
    while (request.read(fd)) {
        answer.tag(request.tag());
        answer.write(fd);
    }
}

void BM_TcpPingPong(benchmark::State& state, const Exchange& exchange)
{
    const int outstanding = static_cast<int>(state.range(0));
    MessagePtr primary = exchange.request();
    const int requestLength = encodedLength(primary.get());
    const int answerLength = encodedLength(answerTo(primary.get()).get());
    TcpPair link;
    std::thread peer(answerFrames, link.far, requestLength, answerLength);
    Frame request(requestLength);
    Frame answer(answerLength);
    std::vector<Clock::time_point> sentAt(static_cast<size_t>(outstanding));
    Latencies latencies;
    ProcessCost cost;
    for (int i = 0; i < outstanding; ++i) {
        sentAt[static_cast<size_t>(i)] = Clock::now();
        request.tag(static_cast<unsigned int>(i));
        request.write(link.near);
    }
    for (auto _ : state) {
        if (!answer.read(link.near)) {
            state.SkipWithError("the peer closed the connection");
            break;
        }
        Clock::time_point& slot = sentAt[answer.tag()];
        latencies.add(slot);
        slot = Clock::now();
        request.tag(answer.tag());
        request.write(link.near);
    }
    for (int i = 0; i < outstanding; ++i)
        answer.read(link.near);
    ::shutdown(link.near, SHUT_WR);
    peer.join();
    cost.report(state);
    state.SetItemsProcessed(state.iterations());
    latencies.report(state);
}

BENCHMARK_CAPTURE(BM_Hsms, S1F1, kAreYouThere)->Arg(1)->Arg(32)->UseRealTime();
BENCHMARK_CAPTURE(BM_TcpPingPong, S1F1, kAreYouThere)->Arg(1)->Arg(32)->UseRealTime();
BENCHMARK_CAPTURE(BM_Hsms, S6F11_20KB, kEventReport)->Arg(1)->Arg(32)->UseRealTime();
BENCHMARK_CAPTURE(BM_TcpPingPong, S6F11_20KB, kEventReport)->Arg(1)->Arg(32)->UseRealTime();

}  // namespace

// The built-in definitions are loaded before the ping-pongs size their frames.
int main(int argc, char** argv)
{
    ZS2DefineMessage::define();
    return runWithTimerService(argc, argv);
}
