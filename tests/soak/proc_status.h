// SPDX-License-Identifier: MIT
// Memory figures of a running process from /proc/PID/status, in KiB: the
// resident set now (VmRSS) and its peak so far (VmHWM).
#pragma once
#include <sys/types.h>

#include <fstream>
#include <optional>
#include <string>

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

} // namespace soak
