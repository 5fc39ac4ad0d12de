// SPDX-License-Identifier: MIT
// The Wayland modes' bookkeeping: outputs, their threads, and the meaning of a
// thread's end (see output_book.h).
#include "platform/output_book.h"

#include <algorithm>

namespace platform {

void OutputBook::OutputAdded(uint32_t global, uint64_t nowMs) {
    for (Entry& e : entries_)
        if (e.global == global && e.present) return;
    Entry e;
    e.global = global;
    e.startAtMs = nowMs;
    entries_.push_back(e);
}

DrawerId OutputBook::OutputRemoved(uint32_t global) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->global != global || !it->present) continue;
        const DrawerId id = it->id;
        if (id == 0)
            entries_.erase(it);
        else
            it->present = false;
        return id;
    }
    return 0;
}

std::vector<uint32_t> OutputBook::DueStarts(uint64_t nowMs) const {
    std::vector<uint32_t> due;
    for (const Entry& e : entries_)
        if (e.present && e.id == 0 && e.startAtMs <= nowMs) due.push_back(e.global);
    return due;
}

void OutputBook::Started(uint32_t global, DrawerId id) {
    for (Entry& e : entries_)
        if (e.global == global && e.present) e.id = id;
}

DrawerEndAnswer OutputBook::Ended(DrawerId id, int code, uint64_t nowMs) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [id](const Entry& e) { return id > 0 && e.id == id; });
    if (it == entries_.end()) return {};
    it->id = 0;
    if (!it->present) {
        entries_.erase(it);
        return {};
    }
    // The overlay ends for every output once one of them saw the input.
    if (code == 0 && kind_ == LayerKind::Overlay) return {true, 0};
    // A wallpaper stopped from outside, or a surface the compositor closed
    // while its output stays: drawn again.
    if (code == 0 || code == OutputGoneExit) {
        it->startAtMs = nowMs + RespawnDelayMs;
        return {};
    }
    // Failed (it said why on stderr): the others would fail alike.
    return {true, code};
}

int64_t OutputBook::MillisToNextStart(uint64_t nowMs) const {
    int64_t next = -1;
    for (const Entry& e : entries_) {
        if (!e.present || e.id != 0) continue;
        const int64_t wait = e.startAtMs > nowMs ? static_cast<int64_t>(e.startAtMs - nowMs) : 0;
        next = next < 0 ? wait : std::min(next, wait);
    }
    return next;
}

std::vector<DrawerId> OutputBook::Running() const {
    std::vector<DrawerId> ids;
    for (const Entry& e : entries_)
        if (e.id != 0) ids.push_back(e.id);
    return ids;
}

size_t OutputBook::Outputs() const {
    return static_cast<size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.present; }));
}

} // namespace platform
