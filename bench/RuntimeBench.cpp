// S1F1/S1F2 round trips between a host and an equipment of this process over
// the back-to-back drivers, through the real sender, receiver, transaction
// table and timers, with 1 and with 32 requests outstanding: round trips per
// second and the latency of each (p50, p99). Beside them, as the bound, a
// bare ping-pong between two threads over the same kind of queue hand-off.
// Run: build/bench/RuntimeBench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Loopback.h"
#include "Messages.h"
#include "ZS2TimerService.h"

namespace {

typedef std::chrono::steady_clock Clock;

// The latencies of one run, in microseconds, as benchmark counters.
class Latencies {
public:
    void add(Clock::time_point since)
    {
        m_values.push_back(std::chrono::duration<double, std::micro>(Clock::now() - since).count());
    }
    void report(benchmark::State& state)
    {
        if (m_values.empty())
            return;
        std::sort(m_values.begin(), m_values.end());
        state.counters["p50_us"] = m_values[m_values.size() / 2];
        state.counters["p99_us"] = m_values[m_values.size() * 99 / 100];
    }

private:
    std::vector<double> m_values;
};

// The equipment's application: answers every S1F1 with S1F2 at once,
// blocked in receive between them.
class Echo {
public:
    explicit Echo(ZS2Device& device) : m_device(device), m_thread([this] { run(); }) {}
    ~Echo()
    {
        m_stop = true;
        while (!m_done)
            m_device.cancelReceive();
        m_thread.join();
    }

private:
    void run()
    {
        while (!m_stop) {
            ZS2MessageInfo info;
            m_device.receive(info);
            MessagePtr primary = taken(info);
            if (primary && primary->sf() == 0x0101)
                m_device.send(makeS1F2(primary.get()).get());
        }
        m_done = true;
    }

    ZS2Device& m_device;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

void BM_RoundTrip(benchmark::State& state)
{
    const int outstanding = static_cast<int>(state.range(0));
    DevicePair pair(LoopbackDriver::HSMS, SideSettings{45000}, SideSettings{45000});
    Echo echo(pair.equipment);
    MessagePtr request = makeS1F1();
    std::vector<Clock::time_point> sentAt(static_cast<size_t>(outstanding));
    Latencies latencies;
    for (int i = 0; i < outstanding; ++i) {
        sentAt[static_cast<size_t>(i)] = Clock::now();
        pair.host.send(request.get(), &sentAt[static_cast<size_t>(i)]);
    }
    for (auto _ : state) {
        ZS2MessageInfo info;
        pair.host.receive(info);
        delete info.getMessageAndClear();
        Clock::time_point* slot = static_cast<Clock::time_point*>(info.getUserPtr());
        latencies.add(*slot);
        *slot = Clock::now();
        pair.host.send(request.get(), slot);
    }
    for (int i = 0; i < outstanding; ++i) {
        ZS2MessageInfo info;
        pair.host.receive(info);
        delete info.getMessageAndClear();
    }
    state.SetItemsProcessed(state.iterations());
    latencies.report(state);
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
    state.SetItemsProcessed(state.iterations());
    latencies.report(state);
}
BENCHMARK(BM_PingPong)->Arg(1)->Arg(32)->UseRealTime();

}  // namespace

// The timer service runs once for the whole program, around every benchmark.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ZS2TimerService::start();
    benchmark::RunSpecifiedBenchmarks();
    ZS2TimerService::stop();
    benchmark::Shutdown();
    return 0;
}
