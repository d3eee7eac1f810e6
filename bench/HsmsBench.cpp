// Round trips between a host and an equipment over real loopback TCP,
// through the HSMS driver, sender, receiver, transaction table and timers:
// S1F1/S1F2 sent by the host, and an S6F11 event report of about 20 KB (100
// values of 200 characters, or one A[20000]) sent by the equipment and
// answered with S6F12, each with 1 and with 32 requests outstanding. Each
// runs with both devices in this process (OneProcess/...) and with the
// answering device in a second process, this program run again
// (TwoProcess/...). Beside each, as the bound, a plain blocking TCP
// ping-pong with frames of the same sizes (4-byte length, 10-byte header,
// body), TCP_NODELAY on both ends, between two threads or two processes in
// the same way.
//
// Counters: rt_per_s, p50_us and p99_us; x_bound, the rate over the bound's
// of the same case (the bound runs first); the context switches per round
// trip of the whole process (switches, both sides in OneProcess) and, in
// TwoProcess, of the requesting side (this process) and of the answering
// one (cs_req, cs_ans).
//
// Run: build/bench/HsmsBench [--peer-cpus=LIST] [benchmark options]; for
// pinned processes, e.g.
//   taskset -c 2,3 build/bench/HsmsBench --peer-cpus=4,5 --benchmark_filter=TwoProcess
// (the requesting side on 2 and 3, the answering process on 4 and 5), or
// with one core a process, as the bound has one thread a side:
//   taskset -c 2 build/bench/HsmsBench --peer-cpus=4 --benchmark_filter=TwoProcess
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Hsms.h"
#include "LoopbackAddress.h"
#include "PeerProcess.h"
#include "Messages.h"
#include "RoundTrips.h"
#include "ZS2DefineMessage.h"
#include "ZS2Log.h"
#include "ZS2Stream.h"
#include "ZS2UInt4.h"

namespace {

// S6F11 Event Report Send, L[DATAID CEID L[L[RPTID L[V ...]]]]: one report
// whose values make about 20 KB.
MessagePtr makeS6F11(const std::vector<std::string>& values)
{
    ZS2ListItem* list = new ZS2ListItem;
    for (const std::string& value : values)
        list->add(ZS2Item::take("V", new ZS2Ascii(value.c_str())));
    ZS2ListItem* report = new ZS2ListItem;
    report->add(ZS2Item::take("RPTID", new ZS2UInt4(100)));
    report->add(list);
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

// 100 ASCII values of 200 characters each.
MessagePtr makeS6F11Items()
{
    std::vector<std::string> values;
    for (int i = 0; i < 100; ++i)
        values.push_back(std::string(200, static_cast<char>('A' + i % 26)));
    return makeS6F11(values);
}

// One ASCII value of 20,000 characters.
MessagePtr makeS6F11Text()
{
    return makeS6F11({std::string(20000, 'V')});
}

// One kind of round trip: its name, who sends the primary, and the primary.
struct Exchange {
    const char* name;
    bool fromHost;
    MessagePtr (*request)();
};

const Exchange kExchanges[] = {
    {"S1F1", true, makeS1F1},
    {"S6F11_100x200", false, makeS6F11Items},
    {"S6F11_A20000", false, makeS6F11Text},
};

// The two arrangements of the sides.
enum Mode { ONE_PROCESS, TWO_PROCESS };
const char* const kModeNames[] = {"OneProcess", "TwoProcess"};

// The processors of the answering process (--peer-cpus); empty: unpinned.
std::string peerCpus;

// The bound's rate of each case, by "mode/exchange/outstanding", for the
// HSMS run of the same case that follows it.
std::map<std::string, double> boundRates;

std::string caseKey(Mode mode, const Exchange& exchange, int outstanding)
{
    return std::string(kModeNames[mode]) + "/" + exchange.name + "/" + std::to_string(outstanding);
}

void reportRatio(benchmark::State& state, const std::string& key, double rate)
{
    const auto bound = boundRates.find(key);
    if (bound != boundRates.end() && bound->second > 0)
        state.counters["x_bound"] = rate / bound->second;
}

// The header and body bytes of message as the driver frames them.
int encodedLength(ZS2Message* message)
{
    ZS2OStream stream;
    if (!stream.set(message))
        throw std::runtime_error("cannot encode the benchmark message");
    return stream.pcount();
}

SocketParameter longT3(bool isHost, int mode, int port = 0)
{
    SocketParameter p = hsmsParameter(isHost, mode, port);
    p.t3 = 45000;
    return p;
}

bool waitSelected(ZS2Device& device)
{
    for (int i = 0; i < 5000; ++i) {
        if (socketOf(device)->getStatus() == ZS2Socket::SELECTED)
            return true;
        usleep(1000);
    }
    return false;
}

void BM_HsmsOneProcess(benchmark::State& state, const Exchange& exchange)
{
    HsmsPair pair(longT3(false, 2), longT3(true, 0));
    if (!pair.selected()) {
        state.SkipWithError("the HSMS session was not selected");
        return;
    }
    ZS2Device& requester = exchange.fromHost ? *pair.host : *pair.equipment;
    Echo echo(exchange.fromHost ? *pair.equipment : *pair.host);
    MessagePtr request = exchange.request();
    const int outstanding = static_cast<int>(state.range(0));
    const double rate = measureRoundTrips(state, requester, request.get(), outstanding);
    reportRatio(state, caseKey(ONE_PROCESS, exchange, outstanding), rate);
}

// The requesting device listens in this process; the answering one, in the
// peer process, connects to it and answers every primary (Echo).
void BM_HsmsTwoProcess(benchmark::State& state, const Exchange& exchange)
{
    ZS2Device requester;
    SocketParameter settings = longT3(exchange.fromHost, 2);
    if (requester.initialize(&settings) != 0) {
        state.SkipWithError("the requesting device did not start");
        return;
    }
    const int port = socketOf(requester)->localPort(5000);
    PeerProcess peer({"--answer", exchange.fromHost ? "equipment" : "host", std::to_string(port)}, peerCpus);
    if (peer.pid() <= 0 || !waitSelected(requester)) {
        state.SkipWithError("the HSMS session with the peer process was not selected");
        return;
    }
    MessagePtr request = exchange.request();
    const int outstanding = static_cast<int>(state.range(0));
    const double rate = measureRoundTrips(state, requester, request.get(), outstanding, peer.pid());
    reportRatio(state, caseKey(TWO_PROCESS, exchange, outstanding), rate);
}

// The answering process of BM_HsmsTwoProcess: the device of the other
// role, active against port, until the benchmark closes the pipe.
int answerHsms(bool isHost, int port)
{
    ZS2TimerService timers;
    ZS2Device device;
    SocketParameter settings = longT3(isHost, 0, port);
    if (device.initialize(&settings) != 0)
        return 1;
    {
        Echo echo(device);
        PeerProcess::waitUntilFinished();
    }
    device.close(-1);
    return 0;
}

// The bound.

void setNoDelay(int fd)
{
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        throw std::runtime_error("TCP_NODELAY");
}

// A listening TCP socket on 127.0.0.1, port 0.
class TcpListener {
public:
    TcpListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        m_address = loopbackAddress(0);
        socklen_t size = sizeof m_address;
        sockaddr* any = reinterpret_cast<sockaddr*>(&m_address);
        if (m_fd == -1 || ::bind(m_fd, any, size) != 0 || ::listen(m_fd, 1) != 0 ||
            ::getsockname(m_fd, any, &size) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    ~TcpListener() { ::close(m_fd); }

    int port() const { return ntohs(m_address.sin_port); }
    int accept() const
    {
        const int fd = ::accept(m_fd, nullptr, nullptr);
        if (fd == -1)
            throw std::runtime_error("cannot accept on 127.0.0.1");
        setNoDelay(fd);
        return fd;
    }

private:
    int m_fd;
    sockaddr_in m_address = {};
};

int connectTo(int port)
{
    sockaddr_in address = loopbackAddress(port);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd == -1 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to 127.0.0.1");
    setNoDelay(fd);
    return fd;
}

// A connected pair of blocking TCP sockets on 127.0.0.1.
class TcpPair {
public:
    TcpPair()
    {
        TcpListener listener;
        near = connectTo(listener.port());
        far = listener.accept();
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

// Keeps outstanding request frames in flight on fd, each written again as
// soon as its answer is read. Returns the round trips per second.
double pingPong(benchmark::State& state, int fd, int requestLength, int answerLength, pid_t peer = 0)
{
    const int outstanding = static_cast<int>(state.range(0));
    Frame request(requestLength);
    Frame answer(answerLength);
    std::vector<Clock::time_point> sentAt(static_cast<size_t>(outstanding));
    Latencies latencies;
    ProcessCost cost;
    const SideSwitches sides(peer);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < outstanding; ++i) {
        sentAt[static_cast<size_t>(i)] = Clock::now();
        request.tag(static_cast<unsigned int>(i));
        request.write(fd);
    }
    for (auto _ : state) {
        if (!answer.read(fd)) {
            state.SkipWithError("the peer closed the connection");
            break;
        }
        Clock::time_point& slot = sentAt[answer.tag()];
        latencies.add(slot);
        slot = Clock::now();
        request.tag(answer.tag());
        request.write(fd);
    }
    for (int i = 0; i < outstanding; ++i)
        answer.read(fd);
    const double rate = reportRate(state, start);
    cost.report(state);
    if (peer > 0)
        sides.report(state);
    state.SetItemsProcessed(state.iterations());
    latencies.report(state);
    return rate;
}

struct FrameLengths {
    int request;
    int answer;
};

FrameLengths frameLengths(const Exchange& exchange)
{
    MessagePtr primary = exchange.request();
    return {encodedLength(primary.get()), encodedLength(answerTo(primary.get()).get())};
}

void BM_TcpOneProcess(benchmark::State& state, const Exchange& exchange)
{
    const FrameLengths lengths = frameLengths(exchange);
    TcpPair link;
    std::thread peer(answerFrames, link.far, lengths.request, lengths.answer);
    const double rate = pingPong(state, link.near, lengths.request, lengths.answer);
    ::shutdown(link.near, SHUT_WR);
    peer.join();
    boundRates[caseKey(ONE_PROCESS, exchange, static_cast<int>(state.range(0)))] = rate;
}

void BM_TcpTwoProcess(benchmark::State& state, const Exchange& exchange)
{
    const FrameLengths lengths = frameLengths(exchange);
    TcpListener listener;
    PeerProcess peer({"--answer", "frames", std::to_string(listener.port()), std::to_string(lengths.request),
                      std::to_string(lengths.answer)},
                     peerCpus);
    const int fd = listener.accept();
    const double rate = pingPong(state, fd, lengths.request, lengths.answer, peer.pid());
    ::shutdown(fd, SHUT_WR);
    boundRates[caseKey(TWO_PROCESS, exchange, static_cast<int>(state.range(0)))] = rate;
    ::close(fd);
}

// The answering process of BM_TcpTwoProcess.
int answerTcp(int port, int requestLength, int answerLength)
{
    const int fd = connectTo(port);
    answerFrames(fd, requestLength, answerLength);
    ::close(fd);
    return 0;
}

// Run as the answering process: --answer host|equipment PORT, or --answer
// frames PORT REQUEST_LENGTH ANSWER_LENGTH.
int answer(int argc, char** argv)
{
    const std::string role = argc > 2 ? argv[2] : "";
    const int port = argc > 3 ? std::atoi(argv[3]) : 0;
    if (role == "frames" && argc > 5)
        return answerTcp(port, std::atoi(argv[4]), std::atoi(argv[5]));
    if (role == "host" || role == "equipment")
        return answerHsms(role == "host", port);
    std::fprintf(stderr, "HsmsBench: bad --answer arguments\n");
    return 2;
}

// For each mode and exchange: the bound, then the HSMS run it is compared
// with, each with 1 and 32 outstanding.
void registerBenchmarks()
{
    typedef void (*Run)(benchmark::State&, const Exchange&);
    const Run bounds[] = {BM_TcpOneProcess, BM_TcpTwoProcess};
    const Run runs[] = {BM_HsmsOneProcess, BM_HsmsTwoProcess};
    for (Mode mode : {ONE_PROCESS, TWO_PROCESS})
        for (const Exchange& exchange : kExchanges) {
            const std::string name = std::string(kModeNames[mode]) + "/" + exchange.name;
            benchmark::RegisterBenchmark((name + "/Tcp").c_str(), bounds[mode], exchange)
                ->Arg(1)->Arg(32)->UseRealTime();
            benchmark::RegisterBenchmark((name + "/Hsms").c_str(), runs[mode], exchange)
                ->Arg(1)->Arg(32)->UseRealTime();
        }
}

// Takes --peer-cpus=LIST out of the arguments.
void takePeerCpus(int& argc, char** argv)
{
    const std::string option = "--peer-cpus=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (option.compare(0, option.size(), argv[i], option.size()) == 0)
            peerCpus = argv[i] + option.size();
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
}

}  // namespace

// The built-in definitions are loaded before the ping-pongs size their
// frames; the debug texts of the sessions coming and going are hidden.
int main(int argc, char** argv)
{
    ZS2DefineMessage::define();
    ZS2Log::debug(false);
    if (argc > 1 && std::strcmp(argv[1], "--answer") == 0)
        return answer(argc, argv);
    takePeerCpus(argc, argv);
    cpu_set_t cpus;
    if (parseCpus(peerCpus, cpus) != 0) {
        std::fprintf(stderr, "HsmsBench: bad --peer-cpus list: %s\n", peerCpus.c_str());
        return 2;
    }
    registerBenchmarks();
    return runWithTimerService(argc, argv);
}
