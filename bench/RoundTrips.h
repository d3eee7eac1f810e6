// Benchmark support shared by the round-trip benchmarks: latency percentiles
// as benchmark counters, an application that answers every primary it is
// sent, and the measuring loop that keeps a number of primaries outstanding
// on one device and times each until its reply is received.
#ifndef SECS_BENCH_ROUNDTRIPS_H
#define SECS_BENCH_ROUNDTRIPS_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "Messages.h"
#include "PeerProcess.h"
#include "ZS2Device.h"
#include "ZS2TimerService.h"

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

// What the whole process spent from construction to report(), per round
// trip: context switches of all its threads (voluntary and involuntary) and
// processor time (user and system), as benchmark counters. Both depend far
// less on how busy the machine is than the wall-clock rate does.
class ProcessCost {
public:
    ProcessCost() : m_start(now()) {}
    void report(benchmark::State& state) const
    {
        if (state.iterations() == 0)
            return;
        const rusage end = now();
        const double n = static_cast<double>(state.iterations());
        state.counters["switches"] = static_cast<double>(switches(end) - switches(m_start)) / n;
        state.counters["cpu_us"] = (micros(end) - micros(m_start)) / n;
    }

private:
    static rusage now()
    {
        rusage usage = {};
        getrusage(RUSAGE_SELF, &usage);
        return usage;
    }
    static long switches(const rusage& u) { return u.ru_nvcsw + u.ru_nivcsw; }
    static double micros(const rusage& u)
    {
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
    }

    rusage m_start;
};

// The reply the answering application gives: S1F2 to S1F1, S6F12 (ACKC6 0)
// to S6F11; null to anything else.
inline MessagePtr answerTo(const ZS2Message* primary)
{
    if (!primary)
        return nullptr;
    if (primary->sf() == 0x0101)
        return makeS1F2(primary);
    if (primary->sf() == 0x060B)
        return MessagePtr(ZS2Message::response(primary, static_cast<unsigned char>(0), "ACKC6"));
    return nullptr;
}

// The application of the answering device: blocked in receive, it answers
// every primary it knows (answerTo) at once.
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
            if (MessagePtr reply = answerTo(primary.get()))
                m_device.send(reply.get());
        }
        m_done = true;
    }

    ZS2Device& m_device;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// Round trips per second from `since` to now, as the counter rt_per_s.
inline double reportRate(benchmark::State& state, Clock::time_point since)
{
    const double seconds = std::chrono::duration<double>(Clock::now() - since).count();
    const double rate = seconds > 0 ? static_cast<double>(state.iterations()) / seconds : 0;
    state.counters["rt_per_s"] = rate;
    return rate;
}

// Keeps `outstanding` copies of request in flight from device, each sent
// again as soon as its reply arrives; one iteration is one round trip. The
// send time travels with each transaction as its user data. With the pid of
// an answering peer process, the context switches of each side are
// reported too (cs_req, cs_ans). Returns the round trips per second.
inline double measureRoundTrips(benchmark::State& state, ZS2Device& device, ZS2Message* request, int outstanding,
                                pid_t peer = 0)
{
    std::vector<Clock::time_point> sentAt(static_cast<size_t>(outstanding));
    Latencies latencies;
    ProcessCost cost;
    const SideSwitches sides(peer);
    const Clock::time_point start = Clock::now();
    for (Clock::time_point& slot : sentAt) {
        slot = Clock::now();
        device.send(request, &slot);
    }
    for (auto _ : state) {
        ZS2MessageInfo info;
        device.receive(info);
        delete info.getMessageAndClear();
        Clock::time_point* slot = static_cast<Clock::time_point*>(info.getUserPtr());
        latencies.add(*slot);
        *slot = Clock::now();
        device.send(request, slot);
    }
    for (int i = 0; i < outstanding; ++i) {
        ZS2MessageInfo info;
        device.receive(info);
        delete info.getMessageAndClear();
    }
    const double rate = reportRate(state, start);
    cost.report(state);
    if (peer > 0)
        sides.report(state);
    state.SetItemsProcessed(state.iterations());
    latencies.report(state);
    return rate;
}

// The main() of the round-trip benchmarks: the timer service runs once for
// the whole program, around every benchmark.
inline int runWithTimerService(int argc, char** argv)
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

#endif
