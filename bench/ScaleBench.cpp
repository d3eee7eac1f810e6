// Many HSMS pairs at once: N equipment sessions (passive, each listening on
// a port of its own on 127.0.0.1) in one process and N host sessions
// (active) in another, both this program started again (--side=ROLE) and
// driven through pipes by the first. Each host sends S1F1 and waits for its
// S1F2 (ZS2Session::request) in an application thread of its own; each
// equipment answers in its session's handler. Both processes are made
// afresh for every round.
//
// Two measurements, each printed per round and as median [min..max] over
// the rounds:
//  - paced: every pair makes --rate round trips a second for --seconds,
//    the pairs' sends spread evenly over each period: latency p50, p99 and
//    the largest, sends that started a whole period late, the cores each
//    side used (user + system time over the wall time), the time until all
//    hosts are connected and selected, the resident memory per device
//    (VmRSS growth over the devices) and the threads of each process;
//  - full speed: for each pair count of --full, every pair keeps one S1F1
//    outstanding for --full-seconds: round trips a second and processor
//    time per round trip, of both processes together and of each side.
//
// Run: build/bench/ScaleBench [--pairs=500] [--rate=10] [--seconds=10]
//        [--full=1,100,500] [--full-seconds=5] [--rounds=3]
// --rate=0 skips the paced run and --full= the full-speed ones. Each device
// needs about three descriptors; the open-file limit is raised as far as
// the hard limit allows, and a run that would not fit stops with a message.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Hsms.h"
#include "Messages.h"
#include "ProcessFigures.h"
#include "ZS2Session.h"

namespace {

typedef std::chrono::steady_clock Clock;

struct Settings {
    int pairs = 500;
    int rate = 10;
    int seconds = 10;
    std::vector<int> full = {1, 100, 500};
    int fullSeconds = 5;
    int rounds = 3;
};

// Process figures.

// User and system time of the whole process, in microseconds.
double processorMicros()
{
    rusage u = {};
    ::getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

double microsSince(Clock::time_point since)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - since).count();
}

// Processor and wall time from construction to stop().
class Window {
public:
    Window() : m_cpu(processorMicros()), m_start(Clock::now()) {}
    void stop()
    {
        cpuMicros = processorMicros() - m_cpu;
        wallMicros = microsSince(m_start);
    }
    double cpuMicros = 0;
    double wallMicros = 0;

private:
    double m_cpu;
    Clock::time_point m_start;
};

// Every device holds a connected socket and a wake-up descriptor, a passive
// one its listening socket until the host comes, and the process a few
// dozen of its own. Raises the soft limit to what that needs when the hard
// limit allows; false with a message otherwise.
bool enoughDescriptors(int devices)
{
    const rlim_t needed = static_cast<rlim_t>(devices) * 3 + 64;
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur >= needed)
        return true;
    if (limit.rlim_max >= needed) {
        limit.rlim_cur = needed;
        if (::setrlimit(RLIMIT_NOFILE, &limit) == 0)
            return true;
    }
    std::fprintf(stderr,
                 "ScaleBench: %d devices need about %lu open files, but the hard limit (ulimit -Hn) is %lu;"
                 " run fewer pairs or raise the limit\n",
                 devices, static_cast<unsigned long>(needed), static_cast<unsigned long>(limit.rlim_max));
    return false;
}

// Timers long enough that the set-up of hundreds of connections at once
// never runs into T7 and a busy machine never into T3; no linktests.
SocketParameter scaleParameter(bool isHost, int port)
{
    SocketParameter p = hsmsParameter(isHost, isHost ? 0 : 2, port);
    p.t3 = 45000;
    p.t6 = 5000;
    p.t7 = 10000;
    p.linktestTime = 0;
    return p;
}

// The host side.

// The round trips of one host's application thread.
struct Requests {
    std::vector<float> latencyMicros;
    long late = 0;     // started more than a period after their time
    long failed = 0;   // ended in another outcome than the reply
};

// Every pair's sends for seconds; rate 0: back to back. The first sends of
// the pairs are spread over one period so that the load is even.
void requestLoop(ZS2Session& host, int index, int pairs, int rate, int seconds, Clock::time_point start,
                 Requests& out)
{
    const MessagePtr primary = makeS1F1();
    const Clock::time_point end = start + std::chrono::seconds(seconds);
    const Clock::duration period = rate > 0 ? Clock::duration(std::chrono::seconds(1)) / rate : Clock::duration(0);
    Clock::time_point next = start + period * index / pairs;
    for (;;) {
        if (rate > 0)
            std::this_thread::sleep_until(next);
        const Clock::time_point sent = Clock::now();
        if (sent >= end)
            return;
        if (rate > 0 && sent - next > period)
            ++out.late;
        const ZS2Answer answer = host.request(*primary);
        out.latencyMicros.push_back(static_cast<float>(microsSince(sent)));
        if (!answer)
            ++out.failed;
        next += period;
    }
}

// The value at fraction q of the sorted values.
float quantile(std::vector<float>& values, double q)
{
    if (values.empty())
        return 0;
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
    return values[at];
}

// "done <round trips> <cpu us> <wall us> <p50 us> <p99 us> <max us> <late> <failed>"
std::string runHosts(std::vector<std::unique_ptr<ZS2Session>>& hosts, int rate, int seconds)
{
    const int pairs = static_cast<int>(hosts.size());
    std::vector<Requests> results(hosts.size());
    std::vector<std::thread> threads;
    Window window;
    const Clock::time_point start = Clock::now() + std::chrono::milliseconds(50);
    for (int i = 0; i < pairs; ++i)
        threads.emplace_back(requestLoop, std::ref(*hosts[static_cast<size_t>(i)]), i, pairs, rate, seconds, start,
                             std::ref(results[static_cast<size_t>(i)]));
    for (std::thread& t : threads)
        t.join();
    window.stop();
    std::vector<float> all;
    long late = 0;
    long failed = 0;
    for (const Requests& r : results) {
        all.insert(all.end(), r.latencyMicros.begin(), r.latencyMicros.end());
        late += r.late;
        failed += r.failed;
    }
    const size_t count = all.size();
    const float p50 = quantile(all, 0.5);
    const float p99 = quantile(all, 0.99);
    const float largest = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
    std::ostringstream report;
    report << "done " << count << ' ' << window.cpuMicros << ' ' << window.wallMicros << ' ' << p50 << ' ' << p99
           << ' ' << largest << ' ' << late << ' ' << failed;
    return report.str();
}

// "failed ..." with what the hosts that are not selected show, from the
// first one on.
std::string notSelected(std::vector<std::unique_ptr<ZS2Session>>& hosts, const std::vector<int>& ports,
                        size_t first)
{
    int states[3] = {};
    for (const std::unique_ptr<ZS2Session>& host : hosts)
        ++states[host->linkState()];
    std::ostringstream report;
    report << "failed not selected within 30 s: host " << first << " (to port " << ports[first] << ") in state "
           << hosts[first]->linkState() << ", its last connect error " << socketOf(*hosts[first])->connectError()
           << "; hosts down " << states[0] << ", connected " << states[1] << ", selected " << states[2];
    return report.str();
}

// "selected <ms> <ms of the initialize calls> <VmRSS KiB before> <VmRSS KiB
// after> <threads>", or "failed <what>".
std::string connectHosts(std::vector<std::unique_ptr<ZS2Session>>& hosts, const std::vector<int>& ports)
{
    const long rssBefore = bench::residentKiB();
    const Clock::time_point start = Clock::now();
    for (int port : ports) {
        hosts.emplace_back(new ZS2Session);
        SocketParameter p = scaleParameter(true, port);
        if (hosts.back()->initialize(&p) != 0)
            return "failed initialize: " + ZS2Session::lastError();
    }
    const double initializeMs = microsSince(start) / 1000;
    for (size_t i = 0; i < hosts.size(); ++i)
        if (!hosts[i]->waitSelected(std::chrono::seconds(30)))
            return notSelected(hosts, ports, i);
    std::ostringstream report;
    report << "selected " << microsSince(start) / 1000 << ' ' << initializeMs << ' ' << rssBefore << ' '
           << bench::residentKiB() << ' ' << bench::threadCount();
    return report.str();
}

// The equipment side: a process of its own too.

// "listening <ms> <VmRSS KiB before> <port>...", or "failed <what>".
std::string listen(std::vector<std::unique_ptr<ZS2Session>>& equipments, int pairs)
{
    const long rssBefore = bench::residentKiB();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < pairs; ++i) {
        equipments.emplace_back(new ZS2Session);
        ZS2Session& equipment = *equipments.back();
        equipment.setListenAgain(false);
        equipment.handle(1, 1, [](const ZS2Message& primary) { return makeS1F2(&primary); });
        SocketParameter p = scaleParameter(false, 0);
        if (equipment.initialize(&p) != 0)
            return "failed equipment: " + ZS2Session::lastError();
    }
    std::ostringstream report;
    report << "listening " << microsSince(start) / 1000 << ' ' << rssBefore;
    for (const std::unique_ptr<ZS2Session>& e : equipments)
        report << ' ' << e->localPort();
    return report.str();
}

// " <index>:<link state>:<listening port, 0 for none>" for each session that
// is not selected.
std::string unselected(std::vector<std::unique_ptr<ZS2Session>>& sessions)
{
    std::ostringstream list;
    for (size_t i = 0; i < sessions.size(); ++i)
        if (sessions[i]->linkState() != ZS2Session::SELECTED)
            list << ' ' << i << ':' << sessions[i]->linkState() << ':' << socketOf(*sessions[i])->localPort(0);
    return list.str();
}

// A side's command loop: a line each on the descriptor `commands`, the
// answers on `reports`; "quit" or the end of the commands ends it.
//   host side:      "connect <port>...", "run <rate> <seconds>"
//   equipment side: "listen <pairs>"
//   both:           "status" (VmRSS KiB and threads), "mark" (processor
//                   and wall time, in us, since the previous mark)
int side(const std::string& role, int commandFd, int reportFd)
{
    FILE* commands = ::fdopen(commandFd, "r");
    FILE* reports = ::fdopen(reportFd, "w");
    if (!commands || !reports)
        return 2;
    std::vector<std::unique_ptr<ZS2Session>> sessions;
    Window window;
    static char line[1 << 16];
    while (std::fgets(line, sizeof line, commands)) {
        std::istringstream command(line);
        std::string verb;
        command >> verb;
        std::ostringstream answer;
        if (role == "host" && verb == "connect") {
            std::vector<int> ports;
            for (int port; command >> port;)
                ports.push_back(port);
            answer << (enoughDescriptors(static_cast<int>(ports.size())) ? connectHosts(sessions, ports)
                                                                           : "failed open-file limit");
        } else if (role == "host" && verb == "run") {
            int rate = 0;
            int seconds = 0;
            command >> rate >> seconds;
            answer << runHosts(sessions, rate, seconds);
        } else if (role == "equipment" && verb == "listen") {
            int pairs = 0;
            command >> pairs;
            answer << (enoughDescriptors(pairs) ? listen(sessions, pairs) : "failed open-file limit");
        } else if (verb == "unselected") {
            answer << "unselected" << unselected(sessions);
        } else if (verb == "status") {
            answer << "status " << bench::residentKiB() << ' ' << bench::threadCount();
        } else if (verb == "mark") {
            window.stop();
            answer << "mark " << window.cpuMicros << ' ' << window.wallMicros;
            window = Window();
        } else {
            break;
        }
        std::fprintf(reports, "%s\n", answer.str().c_str());
        std::fflush(reports);
    }
    sessions.clear();
    return 0;
}

// The orchestrating process.

// One side, this program started again with --side=ROLE and the two pipe
// descriptors it keeps.
class SideProcess {
public:
    explicit SideProcess(const std::string& role)
    {
        int commands[2];
        int reports[2];
        if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(reports, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        const std::string roleOption = "--side=" + role;
        const std::string commandFd = std::to_string(commands[0]);
        const std::string reportFd = std::to_string(reports[1]);
        m_pid = ::fork();
        if (m_pid == 0) {
            // The two ends the new program keeps stay open across exec.
            ::fcntl(commands[0], F_SETFD, 0);
            ::fcntl(reports[1], F_SETFD, 0);
            ::execl("/proc/self/exe", "ScaleBench", roleOption.c_str(), commandFd.c_str(), reportFd.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(commands[0]);
        ::close(reports[1]);
        if (m_pid == -1)
            throw std::runtime_error("fork");
        m_commands = ::fdopen(commands[1], "w");
        m_reports = ::fdopen(reports[0], "r");
    }
    ~SideProcess()
    {
        std::fputs("quit\n", m_commands);
        std::fclose(m_commands);
        std::fclose(m_reports);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }

    // Sends one command line and returns the answer, its verb taken off.
    std::istringstream ask(const std::string& command)
    {
        std::fprintf(m_commands, "%s\n", command.c_str());
        std::fflush(m_commands);
        static char line[1 << 16];
        if (!std::fgets(line, sizeof line, m_reports))
            throw std::runtime_error("a side process ended");
        if (std::strncmp(line, "failed", 6) == 0)
            throw std::runtime_error(line);
        std::istringstream answer(line);
        std::string verb;
        answer >> verb;
        return answer;
    }

private:
    pid_t m_pid = -1;
    FILE* m_commands = nullptr;
    FILE* m_reports = nullptr;
};

// The figures of one round.
struct Round {
    double selectMs = 0;       // from the first host's initialize until all are selected
    double initializeMs = 0;   // of that, the hosts' initialize calls
    double listenMs = 0;       // the equipments' initialize calls
    double hostKiBPerDevice = 0;
    double equipmentKiBPerDevice = 0;
    int hostThreads = 0;
    int equipmentThreads = 0;
    double roundTrips = 0;
    double perSecond = 0;
    double hostCores = 0;
    double equipmentCores = 0;
    double cpuPerRoundTrip = 0;
    double hostCpuPerRoundTrip = 0;
    double equipmentCpuPerRoundTrip = 0;
    double p50 = 0;
    double p99 = 0;
    double largest = 0;
    long late = 0;
    long failed = 0;
};

// One round: pairs fresh pairs in two new processes, connected and
// selected, then rate round trips a second per pair (0: full speed) for
// seconds.
Round measure(int pairs, int rate, int seconds)
{
    Round r;
    SideProcess equipments("equipment");
    SideProcess hosts("host");
    std::istringstream listening = equipments.ask("listen " + std::to_string(pairs));
    long equipmentRssBefore = 0;
    listening >> r.listenMs >> equipmentRssBefore;
    std::string ports;
    std::getline(listening, ports);
    std::istringstream selected;
    try {
        selected = hosts.ask("connect" + ports);
    } catch (const std::runtime_error& e) {
        std::string list;
        std::getline(equipments.ask("unselected"), list);
        throw std::runtime_error(std::string(e.what()) + "equipments not selected (index:state:listening port):" + list);
    }
    long hostRssBefore = 0;
    long hostRssAfter = 0;
    selected >> r.selectMs >> r.initializeMs >> hostRssBefore >> hostRssAfter >> r.hostThreads;
    r.hostKiBPerDevice = static_cast<double>(hostRssAfter - hostRssBefore) / pairs;
    long equipmentRssAfter = 0;
    equipments.ask("status") >> equipmentRssAfter >> r.equipmentThreads;
    r.equipmentKiBPerDevice = static_cast<double>(equipmentRssAfter - equipmentRssBefore) / pairs;

    equipments.ask("mark");
    std::istringstream done = hosts.ask("run " + std::to_string(rate) + ' ' + std::to_string(seconds));
    double equipmentCpu = 0;
    double equipmentWall = 0;
    equipments.ask("mark") >> equipmentCpu >> equipmentWall;
    double hostCpu = 0;
    double hostWall = 0;
    done >> r.roundTrips >> hostCpu >> hostWall >> r.p50 >> r.p99 >> r.largest >> r.late >> r.failed;
    const double n = std::max(r.roundTrips, 1.0);
    r.perSecond = r.roundTrips / (hostWall / 1e6);
    r.hostCores = hostCpu / hostWall;
    r.equipmentCores = equipmentCpu / equipmentWall;
    r.hostCpuPerRoundTrip = hostCpu / n;
    r.equipmentCpuPerRoundTrip = equipmentCpu / n;
    r.cpuPerRoundTrip = r.hostCpuPerRoundTrip + r.equipmentCpuPerRoundTrip;
    return r;
}

// Median and range of one figure over the rounds.
std::string spread(const std::vector<Round>& rounds, double Round::*figure, const char* format)
{
    std::vector<double> values;
    for (const Round& r : rounds)
        values.push_back(r.*figure);
    std::sort(values.begin(), values.end());
    char text[160];
    const std::string f = std::string(format) + " [" + format + ".." + format + "]";
    std::snprintf(text, sizeof text, f.c_str(), values[values.size() / 2], values.front(), values.back());
    return text;
}

void printPaced(const Round& r)
{
    std::printf("  listening in %.0f ms, selected in %.0f ms (initialize %.0f ms); %.0f rt/s; p50 %.0f us, p99 %.0f us, max %.0f us; %ld late, %ld failed;"
                " cores host %.2f, equipment %.2f; %.1f us/rt; KiB/device host %.1f, equipment %.1f;"
                " threads host %d, equipment %d\n",
                r.listenMs, r.selectMs, r.initializeMs, r.perSecond, r.p50, r.p99, r.largest, r.late, r.failed, r.hostCores, r.equipmentCores,
                r.cpuPerRoundTrip, r.hostKiBPerDevice, r.equipmentKiBPerDevice, r.hostThreads, r.equipmentThreads);
}

void paced(const Settings& s)
{
    std::printf("paced: %d pairs x %d rt/s for %d s\n", s.pairs, s.rate, s.seconds);
    std::vector<Round> rounds;
    for (int i = 0; i < s.rounds; ++i) {
        rounds.push_back(measure(s.pairs, s.rate, s.seconds));
        printPaced(rounds.back());
        std::fflush(stdout);
    }
    std::printf("  median [range]: p50 %s us, p99 %s us, max %s us\n", spread(rounds, &Round::p50, "%.0f").c_str(),
                spread(rounds, &Round::p99, "%.0f").c_str(), spread(rounds, &Round::largest, "%.0f").c_str());
    std::printf("  cores: host %s, equipment %s\n", spread(rounds, &Round::hostCores, "%.2f").c_str(),
                spread(rounds, &Round::equipmentCores, "%.2f").c_str());
    std::printf("  connect and select all: %s ms (hosts' initialize %s ms); equipments listening: %s ms\n",
                spread(rounds, &Round::selectMs, "%.0f").c_str(), spread(rounds, &Round::initializeMs, "%.0f").c_str(),
                spread(rounds, &Round::listenMs, "%.0f").c_str());
    std::printf("  VmRSS per device: host %s KiB, equipment %s KiB\n",
                spread(rounds, &Round::hostKiBPerDevice, "%.1f").c_str(),
                spread(rounds, &Round::equipmentKiBPerDevice, "%.1f").c_str());
    std::printf("  threads: host %d, equipment %d\n", rounds.back().hostThreads, rounds.back().equipmentThreads);
}

void fullSpeed(const Settings& s, int pairs)
{
    std::printf("full speed: %d pairs, one request outstanding each, for %d s\n", pairs, s.fullSeconds);
    std::vector<Round> rounds;
    for (int i = 0; i < s.rounds; ++i) {
        const Round r = measure(pairs, 0, s.fullSeconds);
        std::printf("  %.0f rt/s; %.1f us/rt (host %.1f, equipment %.1f); p50 %.0f us, p99 %.0f us; %ld failed\n",
                    r.perSecond, r.cpuPerRoundTrip, r.hostCpuPerRoundTrip, r.equipmentCpuPerRoundTrip, r.p50, r.p99,
                    r.failed);
        std::fflush(stdout);
        rounds.push_back(r);
    }
    std::printf("  median [range]: %s rt/s, %s us/rt (host %s, equipment %s)\n",
                spread(rounds, &Round::perSecond, "%.0f").c_str(),
                spread(rounds, &Round::cpuPerRoundTrip, "%.1f").c_str(),
                spread(rounds, &Round::hostCpuPerRoundTrip, "%.1f").c_str(),
                spread(rounds, &Round::equipmentCpuPerRoundTrip, "%.1f").c_str());
}

// A comma-separated list of pair counts; empty for none.
bool pairList(const char* text, std::vector<int>& out)
{
    out.clear();
    std::istringstream list(text);
    std::string item;
    while (std::getline(list, item, ','))
        if (!item.empty()) {
            out.push_back(std::atoi(item.c_str()));
            if (out.back() <= 0)
                return false;
        }
    return true;
}

bool takeOptions(int argc, char** argv, Settings& s)
{
    struct Option {
        const char* name;
        int* value;
    } options[] = {{"--pairs=", &s.pairs},
                   {"--rate=", &s.rate},
                   {"--seconds=", &s.seconds},
                   {"--full-seconds=", &s.fullSeconds},
                   {"--rounds=", &s.rounds}};
    for (int i = 1; i < argc; ++i) {
        bool taken = false;
        for (const Option& o : options)
            if (std::strncmp(argv[i], o.name, std::strlen(o.name)) == 0) {
                *o.value = std::atoi(argv[i] + std::strlen(o.name));
                taken = true;
            }
        if (std::strncmp(argv[i], "--full=", 7) == 0)
            taken = pairList(argv[i] + 7, s.full);
        if (!taken)
            return false;
    }
    return s.pairs > 0 && s.rate >= 0 && s.seconds > 0 && s.fullSeconds > 0 && s.rounds > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strncmp(argv[1], "--side=", 7) == 0)
        return side(argv[1] + 7, std::atoi(argv[2]), std::atoi(argv[3]));
    Settings s;
    if (!takeOptions(argc, argv, s)) {
        std::fprintf(stderr,
                     "usage: ScaleBench [--pairs=N] [--rate=RT_PER_S] [--seconds=S] [--full=N,N,...]"
                     " [--full-seconds=S] [--rounds=R]\n");
        return 2;
    }
    // A host process that ended early must not end this one with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    int most = s.rate > 0 ? s.pairs : 0;
    for (int pairs : s.full)
        most = std::max(most, pairs);
    if (!enoughDescriptors(most))
        return 2;
    try {
        if (s.rate > 0)
            paced(s);
        for (int pairs : s.full)
            fullSpeed(s, pairs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ScaleBench: %s\n", e.what());
        return 1;
    }
    return 0;
}
