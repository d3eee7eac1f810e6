// Runs a shell command line of the built tools, as a user types it (pipes
// between the tools included), with optional text on standard input: its
// exit status and both outputs. Test programs run in parallel, so each call
// has files of its own.
#ifndef SECS_TESTS_SHELLRUN_H
#define SECS_TESTS_SHELLRUN_H

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ChildProcess.h"

// The path of a built tool.
inline std::string toolPath(const char* name)
{
    return std::string(SECS_BINARY_DIR) + "/tools/" + name;
}

inline std::string slurpFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline ToolRun runShell(const std::string& command, const std::string& input = "")
{
    static int calls = 0;
    std::string base = testing::TempDir() + "shell-run." + std::to_string(getpid()) + "." + std::to_string(++calls);
    std::string in = base + ".in", out = base + ".out", err = base + ".err";
    std::ofstream(in) << input;
    std::string line = "(" + command + ") <" + in + " >" + out + " 2>" + err;
    int raw = std::system(line.c_str());
    ToolRun result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurpFile(out), slurpFile(err)};
    for (const std::string& file : {in, out, err})
        std::remove(file.c_str());
    return result;
}

#endif
