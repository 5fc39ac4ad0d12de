// SPDX-License-Identifier: MIT
// Figures of running processes from /proc: a process's memory from
// /proc/PID/status, in KiB (the resident set now, VmRSS, and its peak so far,
// VmHWM), the CPU time it has used from /proc/PID/stat, and what a set of them
// holds together from /proc/PID/smaps_rollup.
#pragma once
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace soak {

// The value of a "Name:   1234 kB" line, or nothing when the process or the line
// is gone.
inline std::optional<long> StatusKiB(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = name + ":";
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
        try {
            return std::stol(line.substr(key.size()));
        } catch (...) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

inline std::optional<long> ResidentKiB(pid_t pid) {
    return StatusKiB(pid, "VmRSS");
}
inline std::optional<long> PeakResidentKiB(pid_t pid) {
    return StatusKiB(pid, "VmHWM");
}

// utime + stime in seconds, which counts every thread of the process
// (llvmpipe's among them); nothing when the process is gone.
inline std::optional<double> CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The command, in parentheses, may hold spaces and parentheses itself.
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 > text.size()) return std::nullopt;
    // Fields after the command: state is field 3, utime 14, stime 15.
    const char* p = text.c_str() + close + 2;
    unsigned long long utime = 0, stime = 0;
    int field = 3;
    while (*p != '\0' && field < 14) {
        if (*p++ == ' ') ++field;
    }
    if (std::sscanf(p, "%llu %llu", &utime, &stime) != 2) return std::nullopt;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// What a set of processes holds together, in KiB, from /proc/PID/smaps_rollup:
// their private pages added up, and their shared pages (the libraries they all
// map) counted once, as the most any one of them has resident. A process gone
// counts nothing.
inline long TogetherKiB(const std::vector<pid_t>& pids) {
    long privateSum = 0, sharedMost = 0;
    for (pid_t pid : pids) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
        long priv = 0, shared = 0;
        std::string line;
        while (std::getline(in, line)) {
            long kib = 0;
            if (std::sscanf(line.c_str(), "Private_Clean: %ld", &kib) == 1 ||
                std::sscanf(line.c_str(), "Private_Dirty: %ld", &kib) == 1)
                priv += kib;
            else if (std::sscanf(line.c_str(), "Shared_Clean: %ld", &kib) == 1 ||
                     std::sscanf(line.c_str(), "Shared_Dirty: %ld", &kib) == 1)
                shared += kib;
        }
        privateSum += priv;
        sharedMost = std::max(sharedMost, shared);
    }
    return privateSum + sharedMost;
}

} // namespace soak
