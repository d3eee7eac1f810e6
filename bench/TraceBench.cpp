// What the session trace (ZS2Device::setTrace) costs: S1F1/S1F2 round trips
// between a host and an equipment of this process over real loopback TCP,
// with 1 and with 32 requests outstanding, without a trace, with the host
// traced, and with both traced (files in /tmp); and what one hand-over of a
// frame costs the thread that hands it. After the runs the rate of each
// traced run is printed as a ratio to the untraced run of the same number
// outstanding.
// Run: build/bench/TraceBench --benchmark_repetitions=9
// --benchmark_enable_random_interleaving=true (the ratios then use the
// medians; interleaved, a busy machine weighs on every variant alike)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "Hsms.h"
#include "Messages.h"
#include "RoundTrips.h"
#include "detail/Trace.h"

namespace {

enum Traced { NONE = 0, HOST = 1, BOTH = 2 };

SocketParameter longT3(bool isHost, int mode)
{
    SocketParameter p = hsmsParameter(isHost, mode, 0);
    p.t3 = 45000;
    return p;
}

// The trace of one side in /tmp, removed when the run is over.
class TraceFile {
public:
    explicit TraceFile(const char* side)
        : m_path("/tmp/TraceBench." + std::to_string(getpid()) + "." + side + ".trace")
    {
        std::remove(m_path.c_str());
    }
    ~TraceFile() { std::remove(m_path.c_str()); }
    const char* path() const { return m_path.c_str(); }

private:
    std::string m_path;
};

// The pair as HsmsPair makes it, with the traces chosen before either
// device is initialized.
struct TracedPair {
    explicit TracedPair(Traced traced) : equipment(new ZS2Device), host(new ZS2Device)
    {
        if (traced == BOTH)
            equipment->setTrace(equipmentTrace.path());
        if (traced != NONE)
            host->setTrace(hostTrace.path());
        SocketParameter e = longT3(false, 2);
        SocketParameter h = longT3(true, 0);
        ok = equipment->initialize(&e) == 0;
        h.port = socketOf(*equipment)->localPort(5000);
        ok = ok && host->initialize(&h) == 0;
    }
    bool selected() const
    {
        for (int i = 0; ok && i < 5000; ++i) {
            if (socketOf(*host)->getStatus() == ZS2Socket::SELECTED &&
                socketOf(*equipment)->getStatus() == ZS2Socket::SELECTED)
                return true;
            usleep(1000);
        }
        return false;
    }

    TraceFile equipmentTrace{"equipment"};
    TraceFile hostTrace{"host"};
    std::unique_ptr<ZS2Device> equipment;
    std::unique_ptr<ZS2Device> host;
    bool ok = false;
};

void BM_TracedRoundTrips(benchmark::State& state)
{
    TracedPair pair(static_cast<Traced>(state.range(1)));
    if (!pair.selected()) {
        state.SkipWithError("the HSMS session was not selected");
        return;
    }
    Echo echo(*pair.equipment);
    MessagePtr request = makeS1F1();
    measureRoundTrips(state, *pair.host, request.get(), static_cast<int>(state.range(0)));
}

BENCHMARK(BM_TracedRoundTrips)
    ->ArgNames({"outstanding", "traced"})
    ->ArgsProduct({{1, 32}, {NONE, HOST, BOTH}})
    ->UseRealTime()
    ->MinTime(1.0);

// The cost of one hand-over on a session thread, alone: an S1F2 frame of
// 27 bytes given to a trace whose writer formats and writes to /tmp in its
// own thread (frames per second). The writer falls behind a loop that does
// nothing else, so the count is fixed to keep the buffer it leaves small.
void BM_TraceHandOver(benchmark::State& state)
{
    TraceFile file("handover");
    secs_detail::Trace trace(file.path());
    const unsigned char s1f2[] = {0, 1, 1, 2, 0, 0, 0, 1, 0, 2, 0x01, 0x02, 0x41, 0x06, 'T', 'O', 'O',
                                  'L', '-', '1', 0x41, 0x05, '1', '.', '0', '.', '3'};
    for (auto _ : state)
        trace.frame(secs_detail::Trace::TO_HOST, reinterpret_cast<const char*>(s1f2), sizeof s1f2);
    state.SetItemsProcessed(state.iterations());
    trace.flush();
}

BENCHMARK(BM_TraceHandOver)->Iterations(1000000)->UseRealTime();

// Keeps the rate of each run (the median when repeated) and prints the
// ratios to the untraced runs at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool repeated = run.repetitions > 1;
            if (run.error_occurred || (repeated && run.aggregate_name != "median"))
                continue;
            const auto rate = run.counters.find("items_per_second");
            if (rate != run.counters.end())
                m_rates[run.run_name.args] = rate->second.value;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& entry : m_rates) {
            const std::string& args = entry.first;
            const size_t traced = args.rfind("traced:");
            if (traced == std::string::npos || args.compare(traced, 8, "traced:0") == 0)
                continue;
            const std::string off = args.substr(0, traced) + "traced:0";
            const auto base = m_rates.find(off);
            if (base != m_rates.end() && base->second > 0)
                std::printf("%-28s %.3f of the untraced round trips per second\n", args.c_str(),
                            entry.second / base->second);
        }
    }

private:
    std::map<std::string, double> m_rates;   // by the run's arguments
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ZS2TimerService::start();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    ZS2TimerService::stop();
    benchmark::Shutdown();
    return 0;
}
