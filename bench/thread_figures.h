// What all threads of a process have used: their run time in nanoseconds
// (/proc/PID/task/*/schedstat's first field, exact where /proc/PID/stat
// counts in ticks of 10 ms) and their wake-ups (voluntary context
// switches: each sleep that ended), for the benches.
#pragma once
#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

struct ThreadTotals {
    long long run_ns = 0;
    long wakeups = 0;
};

inline ThreadTotals thread_totals(pid_t pid)
{
    ThreadTotals totals;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        long long ns = 0;
        if (schedstat >> ns)
            totals.run_ns += ns;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                totals.wakeups += std::atol(line.c_str() + 24);
    }
    return totals;
}
