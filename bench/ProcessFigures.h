// Figures of the running process that the long benchmarks print beside
// their rates: its resident memory and its threads, read from /proc.
#ifndef SECS_BENCH_PROCESSFIGURES_H
#define SECS_BENCH_PROCESSFIGURES_H

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// VmRSS of /proc/self/status in KiB; -1 when it cannot be read.
inline long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// The threads of this process: the entries of /proc/self/task.
inline int threadCount()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int n = 0;
    while (dirent* entry = ::readdir(tasks))
        n += entry->d_name[0] != '.' ? 1 : 0;
    ::closedir(tasks);
    return n;
}

}  // namespace bench

#endif
