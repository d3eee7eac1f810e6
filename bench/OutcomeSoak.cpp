// The long outcome soak: 100,000 S6F11 W primaries from a host through a
// relay to an equipment of this process, 8 outstanding, while a fault breaks
// the link every 2 to 5 s (relay FIN or RST, a silent relay, Separate.req
// from either side, the equipment device destroyed and made again, chosen at
// random). One iteration of one benchmark; it prints the outcome counts (the
// library owes every accepted primary exactly one), the resident memory
// before and after and the threads left at the end, and reports them as
// counters too. It exits with 1 when an accepted primary had no outcome or
// more than one.
//
// Run: build/bench/OutcomeSoak [--primaries=N] [--outstanding=K]
//        [--fault-min-ms=MS] [--fault-max-ms=MS] [--reply-delay-ms=MS]
//        [--rate=SENDS_PER_S] [--seed=S] [--no-restart] [--trace]
//        [benchmark options]
// The equipment answers each primary 47 ms after it came, so that the 8
// outstanding make about 170 a second: the primaries spread over about ten
// minutes and some 120 faults, and every fault finds the window full.
// --reply-delay-ms=0 answers at once; --rate caps the accepted sends a
// second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "OutcomeSoak.h"
#include "ProcessFigures.h"
#include "RoundTrips.h"

namespace {

soak::Settings g_settings;
bool g_failed = false;   // the program's exit status is 1 then

void BM_OutcomeSoak(benchmark::State& state)
{
    for (auto _ : state) {
        // The baseline is taken with the devices running and the soak's
        // tables at full size; the threads are counted before the devices.
        const int threadsBefore = bench::threadCount();
        long rssBefore = -1;
        soak::Settings settings = g_settings;
        settings.started = [&] { rssBefore = bench::residentKiB(); };
        soak::Counts c = soak::OutcomeSoak(settings).run();
        const long rssAfter = bench::residentKiB();
        const int threadsAfter = bench::threadCount();
        soak::print(c);
        std::printf("VmRSS %ld KiB at the start, %ld KiB after (growth %ld KiB); threads %d before, %d after\n",
                    rssBefore, rssAfter, rssAfter - rssBefore, threadsBefore, threadsAfter);
        std::fflush(stdout);
        state.counters["accepted"] = static_cast<double>(c.accepted);
        state.counters["replies"] = static_cast<double>(c.replies);
        state.counters["timeouts"] = static_cast<double>(c.timeouts);
        state.counters["linkLost"] = static_cast<double>(c.linkLost);
        state.counters["sendFailed"] = static_cast<double>(c.sendFailed);
        state.counters["undecodable"] = static_cast<double>(c.undecodable);
        state.counters["noOutcome"] = static_cast<double>(c.noOutcome);
        state.counters["duplicates"] = static_cast<double>(c.duplicateOutcomes);
        state.counters["unknown"] = static_cast<double>(c.unknownOutcomes);
        state.counters["rssGrowthKiB"] = static_cast<double>(rssAfter - rssBefore);
        state.counters["threadsAfter"] = static_cast<double>(threadsAfter);
        if (c.noOutcome != 0 || c.duplicateOutcomes != 0 || c.unknownOutcomes != 0 || c.redelivered != 0) {
            std::printf("FAILED: an accepted primary did not end in exactly one outcome\n");
            g_failed = true;
        }
    }
}
BENCHMARK(BM_OutcomeSoak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Takes the soak's own options out of argv; false on a malformed one.
bool takeOptions(int& argc, char** argv)
{
    g_settings.primaries = 100000;
    g_settings.outstanding = 8;
    g_settings.faultMinMs = 2000;
    g_settings.faultMaxMs = 5000;
    g_settings.randomFaults = true;
    g_settings.restartEquipment = true;
    g_settings.replyDelayMs = 47;
    g_settings.sendsPerSecond = 0;
    struct Option {
        const char* name;
        int* value;
    } options[] = {{"--primaries=", &g_settings.primaries},     {"--outstanding=", &g_settings.outstanding},
                   {"--fault-min-ms=", &g_settings.faultMinMs}, {"--fault-max-ms=", &g_settings.faultMaxMs},
                   {"--reply-delay-ms=", &g_settings.replyDelayMs}, {"--rate=", &g_settings.sendsPerSecond}};
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        bool taken = false;
        for (const Option& o : options)
            if (std::strncmp(argv[i], o.name, std::strlen(o.name)) == 0) {
                *o.value = std::atoi(argv[i] + std::strlen(o.name));
                taken = true;
            }
        if (std::strncmp(argv[i], "--seed=", 7) == 0) {
            g_settings.seed = static_cast<unsigned>(std::strtoul(argv[i] + 7, nullptr, 10));
            taken = true;
        } else if (std::strcmp(argv[i], "--no-restart") == 0) {
            g_settings.restartEquipment = false;
            taken = true;
        } else if (std::strcmp(argv[i], "--trace") == 0) {
            g_settings.trace = true;
            taken = true;
        }
        if (!taken)
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (g_settings.primaries <= 0 || g_settings.outstanding <= 0 || g_settings.faultMinMs < 0 ||
        g_settings.faultMaxMs < g_settings.faultMinMs || g_settings.sendsPerSecond < 0 || g_settings.replyDelayMs < 0)
        return false;
    // Sending stops at twice the paced time and a minute, whatever is left.
    double perSecond = g_settings.replyDelayMs > 0 ? 1000.0 * g_settings.outstanding / g_settings.replyDelayMs : 0;
    if (g_settings.sendsPerSecond > 0 && (perSecond == 0 || g_settings.sendsPerSecond < perSecond))
        perSecond = g_settings.sendsPerSecond;
    const double paced = perSecond > 0 ? 1000.0 * g_settings.primaries / perSecond : 0;
    g_settings.runLimitMs = static_cast<int>(std::min(paced * 2 + 60000, 2e9));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!takeOptions(argc, argv)) {
        std::fprintf(stderr, "OutcomeSoak: malformed option\n");
        return 2;
    }
    const int status = runWithTimerService(argc, argv);
    return status != 0 ? status : g_failed ? 1 : 0;
}
