#pragma once

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>

namespace quenta::bench
{
// CPU seconds the calling thread has used: unlike wall time, it does not count
// the moments another process held the core.
inline double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

inline double wallSeconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The machine's load averages over 1, 5 and 15 minutes, as the kernel reports them.
inline std::string loadAverage()
{
    std::ifstream file ("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}
} // namespace quenta::bench
