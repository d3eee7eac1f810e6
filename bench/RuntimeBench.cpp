// S1F1/S1F2 round trips between a host and an equipment of this process over
// the back-to-back drivers, through the real sender, receiver, transaction
// table and timers, with 1 and with 32 requests outstanding: round trips per
// second and the latency of each (p50, p99). Beside them, as the bound, a
// bare ping-pong between two threads over the same kind of queue hand-off.
// Run: build/bench/RuntimeBench
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

#include "Loopback.h"
#include "Messages.h"
#include "RoundTrips.h"

namespace {

void BM_RoundTrip(benchmark::State& state)
{
    DevicePair pair(LoopbackDriver::HSMS, SideSettings{45000}, SideSettings{45000});
    Echo echo(pair.equipment);
    MessagePtr request = makeS1F1();
    measureRoundTrips(state, pair.host, request.get(), static_cast<int>(state.range(0)));
}
BENCHMARK(BM_RoundTrip)->Arg(1)->Arg(32)->UseRealTime();

// The bound: a token goes to the other thread and comes back, each way one
// hand-off over a mutex-and-condition queue.
void BM_PingPong(benchmark::State& state)
{
    const int outstanding = static_cast<int>(state.range(0));
    Inbox<Clock::time_point*> there, back;
    std::thread peer([&] {
        Clock::time_point* token = nullptr;
        while (there.pop(token))
            back.push(token);
    });
    std::vector<Clock::time_point> sentAt(static_cast<size_t>(outstanding));
    Latencies latencies;
    ProcessCost cost;
    for (Clock::time_point& slot : sentAt) {
        slot = Clock::now();
        there.push(&slot);
    }
    for (auto _ : state) {
        Clock::time_point* slot = nullptr;
        back.pop(slot);
        latencies.add(*slot);
        *slot = Clock::now();
        there.push(slot);
    }
    there.close();
    peer.join();
    cost.report(state);
    state.SetItemsProcessed(state.iterations());
    latencies.report(state);
}
BENCHMARK(BM_PingPong)->Arg(1)->Arg(32)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return runWithTimerService(argc, argv);
}
