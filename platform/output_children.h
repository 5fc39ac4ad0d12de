// SPDX-License-Identifier: MIT
// The parent's bookkeeping of the Wayland path: which outputs exist, which
// child draws on each, and what a child's end means. No Wayland and no
// processes here: the watcher feeds it events and carries out its answers.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "platform/layer_kind.h"

namespace platform {

// A child that ended is started again after this long while its output is
// still there, so one that cannot draw does not run in a tight loop.
constexpr uint64_t RespawnDelayMs = 1000;

// What the parent does once a child has ended.
struct ChildEndAnswer {
    bool endAll = false; // stop every other child and exit with exitCode
    int exitCode = 0;
};

class OutputChildren {
  public:
    explicit OutputChildren(LayerKind kind) : kind_(kind) {}

    // An output global appeared: a child for it is due now.
    void OutputAdded(uint32_t global, uint64_t nowMs);
    // An output global went away: returns the pid of its child to stop (0:
    // none runs). Its end is then of no consequence.
    pid_t OutputRemoved(uint32_t global);
    // The outputs whose child is due to start at nowMs.
    std::vector<uint32_t> DueStarts(uint64_t nowMs) const;
    // The child for the output runs as pid.
    void Started(uint32_t global, pid_t pid);
    // A child ended with this wait status: forgotten, started again later, or
    // the end of the whole run (the overlay ended by input: 0; a child that
    // failed: its code, 1 for a signal). Unknown pids are ignored.
    ChildEndAnswer ChildEnded(pid_t pid, int waitStatus, uint64_t nowMs);
    // Milliseconds until the next start is due (0: one is due), -1: none.
    int64_t MillisToNextStart(uint64_t nowMs) const;
    // Every child that runs.
    std::vector<pid_t> Running() const;
    size_t Outputs() const;

  private:
    struct Entry {
        uint32_t global = 0;
        bool present = true; // false: removed, its child not yet reaped
        pid_t pid = 0;       // 0: no child runs
        uint64_t startAtMs = 0;
    };
    LayerKind kind_;
    std::vector<Entry> entries_;
};

} // namespace platform
