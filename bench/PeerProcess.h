// Benchmark support for round trips between two processes: this program
// run again as the answering peer (with its standard input a pipe whose end
// tells it to finish, and optionally pinned to processors of its own), and
// the context switches of all threads of a process read from
// /proc/<pid>/task/*/status (voluntary and involuntary).
#ifndef SECS_BENCH_PEERPROCESS_H
#define SECS_BENCH_PEERPROCESS_H

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The context switches of every thread that process pid has now.
inline long taskSwitches(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir)
        return 0;
    long total = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream status(tasks + "/" + entry->d_name + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.compare(0, 24, "voluntary_ctxt_switches:") == 0 ||
                line.compare(0, 27, "nonvoluntary_ctxt_switches:") == 0)
                total += std::atol(line.c_str() + line.find(':') + 1);
    }
    ::closedir(dir);
    return total;
}

// The context switches per round trip of the requesting process (this one)
// and of the answering peer, as the counters cs_req and cs_ans.
class SideSwitches {
public:
    explicit SideSwitches(pid_t peer) : m_peer(peer), m_self(taskSwitches(::getpid())), m_other(peer > 0 ? taskSwitches(peer) : 0) {}
    void report(benchmark::State& state) const
    {
        if (state.iterations() == 0)
            return;
        const double n = static_cast<double>(state.iterations());
        state.counters["cs_req"] = static_cast<double>(taskSwitches(::getpid()) - m_self) / n;
        state.counters["cs_ans"] = static_cast<double>(taskSwitches(m_peer) - m_other) / n;
    }

private:
    pid_t m_peer;
    long m_self;
    long m_other;
};

// Processors given as "4,5" or "4-7" (empty: no pinning); -1 on a bad list.
inline int parseCpus(const std::string& text, cpu_set_t& cpus)
{
    CPU_ZERO(&cpus);
    std::stringstream list(text);
    std::string part;
    while (std::getline(list, part, ',')) {
        int first = 0, last = 0;
        char dash = 0;
        std::stringstream range(part);
        if (!(range >> first))
            return -1;
        last = first;
        if (range >> dash && (dash != '-' || !(range >> last)))
            return -1;
        for (int cpu = first; cpu <= last; ++cpu)
            CPU_SET(cpu, &cpus);
    }
    return 0;
}

// This program run again with arguments, as long as the object lives: its
// standard input is a pipe that the destructor closes, which is the peer's
// sign to finish; then it is waited for (killed after ten seconds).
class PeerProcess {
public:
    PeerProcess(const std::vector<std::string>& arguments, const std::string& cpus)
    {
        int pipeEnds[2];
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> words{"/proc/self/exe"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(&word[0]);
        argv.push_back(nullptr);
        cpu_set_t pinned;
        const bool pin = !cpus.empty() && parseCpus(cpus, pinned) == 0;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only what is safe between fork and exec in a threaded program.
            ::dup2(pipeEnds[0], 0);
            ::close_range(3, ~0U, 0);
            if (pin)
                ::sched_setaffinity(0, sizeof pinned, &pinned);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(pipeEnds[0]);
        m_finish = pipeEnds[1];
    }
    ~PeerProcess()
    {
        if (m_finish != -1)
            ::close(m_finish);
        if (m_pid <= 0)
            return;
        for (int i = 0; i < 1000; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    pid_t pid() const { return m_pid; }

    // In the peer: blocks until the benchmark closes the pipe.
    static void waitUntilFinished()
    {
        char byte;
        while (::read(0, &byte, 1) > 0) {
        }
    }

private:
    pid_t m_pid = -1;
    int m_finish = -1;
};

#endif
