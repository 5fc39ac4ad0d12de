// SPDX-License-Identifier: MIT
// The Wayland modes' bookkeeping: which outputs exist, which thread draws on
// each, and what a thread's end means. No Wayland and no threads here: the
// watcher feeds it events and carries out its answers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/layer_kind.h"

namespace platform {

// An output's drawing that ended (its surface closed by the compositor) is
// started again after this long while its output is still there, so one that
// cannot draw does not run in a tight loop.
constexpr uint64_t RespawnDelayMs = 1000;

// A thread that draws on an output, as the watcher numbers them (never 0).
using DrawerId = uint32_t;

// What the watcher does once an output's thread has ended.
struct DrawerEndAnswer {
    bool endAll = false; // stop every other output's thread and exit with exitCode
    int exitCode = 0;
};

class OutputBook {
  public:
    explicit OutputBook(LayerKind kind) : kind_(kind) {}

    // An output global appeared: a thread for it is due now.
    void OutputAdded(uint32_t global, uint64_t nowMs);
    // An output global went away: returns its thread, to stop (0: none
    // runs). Its end is then of no consequence.
    DrawerId OutputRemoved(uint32_t global);
    // The outputs whose thread is due to start at nowMs.
    std::vector<uint32_t> DueStarts(uint64_t nowMs) const;
    // The thread for the output runs as id.
    void Started(uint32_t global, DrawerId id);
    // A thread ended with this code (0: it ended by itself, or was stopped;
    // OutputGoneExit: its surface is gone; else it failed): forgotten, started
    // again later, or the end of the whole run (the overlay ended by input: 0;
    // an output that failed: its code). Unknown ids are ignored.
    DrawerEndAnswer Ended(DrawerId id, int code, uint64_t nowMs);
    // Milliseconds until the next start is due (0: one is due), -1: none.
    int64_t MillisToNextStart(uint64_t nowMs) const;
    // Every thread that runs.
    std::vector<DrawerId> Running() const;
    size_t Outputs() const;

  private:
    struct Entry {
        uint32_t global = 0;
        bool present = true; // false: removed, its thread not yet ended
        DrawerId id = 0;     // 0: no thread runs
        uint64_t startAtMs = 0;
    };
    LayerKind kind_;
    std::vector<Entry> entries_;
};

} // namespace platform
