// SPDX-License-Identifier: MIT
// The parent's bookkeeping: outputs, their children, and the meaning of a
// child's end (see output_children.h).
#include "platform/output_children.h"

#include <sys/wait.h>

#include <algorithm>

namespace platform {

void OutputChildren::OutputAdded(uint32_t global, uint64_t nowMs) {
    for (Entry& e : entries_)
        if (e.global == global && e.present) return;
    Entry e;
    e.global = global;
    e.startAtMs = nowMs;
    entries_.push_back(e);
}

pid_t OutputChildren::OutputRemoved(uint32_t global) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->global != global || !it->present) continue;
        const pid_t pid = it->pid;
        if (pid == 0)
            entries_.erase(it);
        else
            it->present = false;
        return pid;
    }
    return 0;
}

std::vector<uint32_t> OutputChildren::DueStarts(uint64_t nowMs) const {
    std::vector<uint32_t> due;
    for (const Entry& e : entries_)
        if (e.present && e.pid == 0 && e.startAtMs <= nowMs) due.push_back(e.global);
    return due;
}

void OutputChildren::Started(uint32_t global, pid_t pid) {
    for (Entry& e : entries_)
        if (e.global == global && e.present) e.pid = pid;
}

ChildEndAnswer OutputChildren::ChildEnded(pid_t pid, int waitStatus, uint64_t nowMs) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [pid](const Entry& e) { return pid > 0 && e.pid == pid; });
    if (it == entries_.end()) return {};
    it->pid = 0;
    if (!it->present) {
        entries_.erase(it);
        return {};
    }
    const bool exited = WIFEXITED(waitStatus);
    const int code = exited ? WEXITSTATUS(waitStatus) : 1;
    // The overlay ends for every output once one of them saw the input.
    if (exited && code == 0 && kind_ == LayerKind::Overlay) return {true, 0};
    // A wallpaper stopped from outside, or a surface the compositor closed
    // while its output stays: drawn again.
    if (exited && (code == 0 || code == OutputGoneExit)) {
        it->startAtMs = nowMs + RespawnDelayMs;
        return {};
    }
    // Failed (it said why on stderr) or killed: the others would fail alike.
    return {true, code == 0 ? 1 : code};
}

int64_t OutputChildren::MillisToNextStart(uint64_t nowMs) const {
    int64_t next = -1;
    for (const Entry& e : entries_) {
        if (!e.present || e.pid != 0) continue;
        const int64_t wait = e.startAtMs > nowMs ? static_cast<int64_t>(e.startAtMs - nowMs) : 0;
        next = next < 0 ? wait : std::min(next, wait);
    }
    return next;
}

std::vector<pid_t> OutputChildren::Running() const {
    std::vector<pid_t> pids;
    for (const Entry& e : entries_)
        if (e.pid != 0) pids.push_back(e.pid);
    return pids;
}

size_t OutputChildren::Outputs() const {
    return static_cast<size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.present; }));
}

} // namespace platform
