// Round trips between a host and an equipment of this process over a null
// modem of real pseudo-terminals, through the SECS-I driver, sender,
// receiver, transaction table and timers: S1F1 sent by the host and answered
// with S1F2, one at a time, at the relay's full speed and with the line rate
// emulated at 9600 and 38400 bit/s (each byte takes ten bit times).
//
// Beside each, in the same run:
// - line_capacity_per_s: the round trips per second the line could carry if
//   it never rested: its rate over the bits of one round trip (each block's
//   ENQ, EOT, length byte, header and data, checksum and ACK; ten bits per
//   byte). of_capacity is the share of it that the protocol reaches.
// - BM_RelayTurnarounds, the bound: two threads that put the same bytes on
//   the same kind of line in the same order, each waiting for the other's
//   bytes before it answers, with no protocol at all.
// Run: build/bench/SecsIBench (and under taskset -c 0,1 for a two-core machine)
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Messages.h"
#include "NullModem.h"
#include "RoundTrips.h"
#include "SecsI.h"
#include "ZS2DefineMessage.h"
#include "ZS2Stream.h"

namespace {

const int kBlockData = 244;

int encodedLength(ZS2Message& message)
{
    ZS2OStream stream;
    if (!stream.set(&message))
        throw std::runtime_error("cannot encode the benchmark message");
    return stream.pcount();
}

// What one message of `length` encoded bytes puts on the line, in the order
// of the transfer: per block ENQ, EOT, the block (length byte, header and
// data, two checksum bytes), ACK.
std::vector<int> transfers(int length)
{
    std::vector<int> pieces;
    int body = length - 10;
    do {
        const int data = body < kBlockData ? body : kBlockData;
        pieces.insert(pieces.end(), {1, 1, 1 + 10 + data + 2, 1});
        body -= data;
    } while (body > 0);
    return pieces;
}

struct RoundTrip {
    std::vector<int> pieces;   // alternately from the sender and from the receiver of a block
    int bytes = 0;
};

RoundTrip s1f1RoundTrip()
{
    MessagePtr primary = makeS1F1();
    MessagePtr reply = makeS1F2(primary.get());
    RoundTrip trip;
    for (int length : {encodedLength(*primary), encodedLength(*reply)})
        for (int piece : transfers(length))
            trip.pieces.push_back(piece);
    for (int piece : trip.pieces)
        trip.bytes += piece;
    return trip;
}

void reportCapacity(benchmark::State& state, int baud, const RoundTrip& trip)
{
    if (baud == 0)
        return;
    const double capacity = baud / (10.0 * trip.bytes);
    state.counters["line_capacity_per_s"] = capacity;
    state.counters["of_capacity"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / capacity, benchmark::Counter::kIsRate);
}

void BM_SecsI(benchmark::State& state)
{
    const int baud = static_cast<int>(state.range(0));
    SerialPair pair(10000);
    pair.modem.baud(baud);
    Echo echo(*pair.equipment);
    MessagePtr request = makeS1F1();
    measureRoundTrips(state, *pair.host, request.get(), 1);
    reportCapacity(state, baud, s1f1RoundTrip());
}

// The bound: a slave end opened raw, as a driver opens it.
class RawEnd {
public:
    explicit RawEnd(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        termios tio;
        if (m_fd == -1 || ::tcgetattr(m_fd, &tio) != 0)
            throw std::runtime_error("cannot open " + path);
        cfmakeraw(&tio);
        ::tcsetattr(m_fd, TCSANOW, &tio);
    }
    ~RawEnd() { ::close(m_fd); }
    bool take(int count)
    {
        char buffer[512];
        while (count > 0) {
            const ssize_t n = ::read(m_fd, buffer, static_cast<size_t>(count));
            if (n <= 0)
                return false;
            count -= static_cast<int>(n);
        }
        return true;
    }
    void put(int count)
    {
        const std::vector<char> bytes(static_cast<size_t>(count), 0x30);
        if (::write(m_fd, bytes.data(), bytes.size()) != count)
            throw std::runtime_error("write");
    }

private:
    int m_fd;
};

// The pieces of a round trip alternate between the two ends: the sender of a
// block writes the ENQ and the block, its receiver the EOT and the ACK; the
// reply's blocks go the other way.
bool fromHost(size_t piece, size_t primaryPieces)
{
    const bool senderOfBlock = piece % 2 == 0;
    return piece < primaryPieces ? senderOfBlock : !senderOfBlock;
}

void BM_RelayTurnarounds(benchmark::State& state)
{
    const int baud = static_cast<int>(state.range(0));
    const RoundTrip trip = s1f1RoundTrip();
    const size_t primaryPieces = transfers(encodedLength(*makeS1F1())).size();
    secs_tools::NullModem modem;
    modem.baud(baud);
    RawEnd host(modem.endB()), equipment(modem.endA());
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        while (!stop) {
            for (size_t i = 0; i < trip.pieces.size(); ++i) {
                if (fromHost(i, primaryPieces)) {
                    if (!equipment.take(trip.pieces[i]))
                        return;
                } else {
                    equipment.put(trip.pieces[i]);
                }
            }
        }
    });
    for (auto _ : state)
        for (size_t i = 0; i < trip.pieces.size(); ++i) {
            if (fromHost(i, primaryPieces))
                host.put(trip.pieces[i]);
            else
                host.take(trip.pieces[i]);
        }
    // The peer waits for the next round trip's first byte: the hang-up ends
    // its read.
    stop = true;
    modem.hangUp(0);
    peer.join();
    state.SetItemsProcessed(state.iterations());
    reportCapacity(state, baud, trip);
}

// Full speed (0), then 38400 and 9600 bit/s with a fixed number of round
// trips (a few seconds each).
BENCHMARK(BM_SecsI)->Arg(0)->UseRealTime();
BENCHMARK(BM_SecsI)->Arg(38400)->Iterations(150)->UseRealTime();
BENCHMARK(BM_SecsI)->Arg(9600)->Iterations(40)->UseRealTime();
BENCHMARK(BM_RelayTurnarounds)->Arg(0)->UseRealTime();
BENCHMARK(BM_RelayTurnarounds)->Arg(38400)->Iterations(150)->UseRealTime();
BENCHMARK(BM_RelayTurnarounds)->Arg(9600)->Iterations(40)->UseRealTime();

}  // namespace

// The built-in definitions are loaded before the round trips are sized.
int main(int argc, char** argv)
{
    ZS2DefineMessage::define();
    return runWithTimerService(argc, argv);
}
