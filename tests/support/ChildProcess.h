// Test support: a program of the build run as a child process, its standard
// output read through a pipe (a line at a time or to its end, each within a
// limit), its standard error and standard input in files of their own, its
// exit status; and a check that lines appear in a text in a given order.
#ifndef SECS_TEST_CHILDPROCESS_H
#define SECS_TEST_CHILDPROCESS_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

// The program with the arguments, standard input from `input` (nothing when
// empty). Killed, if it still runs, and waited for when the object goes.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& input = "")
    {
        static int runs = 0;
        const std::string base = testing::TempDir() + program.substr(program.rfind('/') + 1) + "." +
                                 std::to_string(getpid()) + "." + std::to_string(++runs);
        m_errorFile = base + ".err";
        m_inputFile = input.empty() ? "/dev/null" : base + ".in";
        if (!input.empty())
            std::ofstream(m_inputFile, std::ios::binary) << input;
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        m_out = out[0];
        std::vector<std::string> words{program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(&word[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, m_inputFile.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, m_errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
    }
    ~ChildProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out != -1)
            ::close(m_out);
        std::remove(m_errorFile.c_str());
        if (m_inputFile != "/dev/null")
            std::remove(m_inputFile.c_str());
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    void signal(int number) { kill(m_pid, number); }

    // The next line of standard output without its line feed; what there is
    // when the output ends or ms pass first.
    std::string readLine(int ms)
    {
        return readUntil([this] { return m_buffer.find('\n') != std::string::npos; }, ms, true);
    }
    // Standard output to its end, which comes when the program exits.
    std::string readRest(int ms)
    {
        return readUntil([] { return false; }, ms, false);
    }
    // The exit status once standard output has ended; -1 for a program
    // that did not exit by itself (it is killed then).
    int exitStatus()
    {
        if (m_pid <= 0)
            return -1;
        if (!m_ended)
            kill(m_pid, SIGKILL);
        int raw = 0;
        waitpid(m_pid, &raw, 0);
        m_pid = -1;
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    std::string errors() const
    {
        std::ifstream in(m_errorFile);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    template <class Done>
    std::string readUntil(Done done, int ms, bool oneLine)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && !m_ended && m_out != -1) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd = {m_out, POLLIN, 0};
            if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                break;
            char chunk[4096];
            const ssize_t got = ::read(m_out, chunk, sizeof chunk);
            if (got <= 0)
                m_ended = true;
            else
                m_buffer.append(chunk, static_cast<size_t>(got));
        }
        const size_t end = oneLine ? m_buffer.find('\n') : std::string::npos;
        std::string text = m_buffer.substr(0, end);
        m_buffer.erase(0, end == std::string::npos ? end : end + 1);
        return text;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    bool m_ended = false;
    std::string m_buffer;
    std::string m_errorFile;
    std::string m_inputFile;
};

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the program to its end, at most ms: its exit status and both outputs.
inline ToolRun runProgram(const std::string& program, const std::vector<std::string>& arguments, int ms,
                          const std::string& input = "")
{
    ChildProcess child(program, arguments, input);
    if (!child.started())
        return {-1, "", "not started"};
    std::string out = child.readRest(ms);
    int status = child.exitStatus();
    return {status, out, child.errors()};
}

// The first of lines that does not follow the ones before it in text; ""
// when all of them appear, in this order.
inline std::string firstMissing(const std::string& text, const std::vector<std::string>& lines)
{
    size_t at = 0;
    for (const std::string& line : lines) {
        at = text.find(line, at);
        if (at == std::string::npos)
            return line;
        at += line.size();
    }
    return "";
}

#endif
