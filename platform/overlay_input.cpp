// SPDX-License-Identifier: MIT
// The overlay's end on input: the pointer's start and the distance rule.
#include "platform/overlay_input.h"

namespace platform {

namespace {
// Both coordinates in one word, each offset so that no position packs to 0.
constexpr int64_t PackOffset = int64_t{1} << 31;
uint64_t Pack(int32_t x, int32_t y) {
    return (static_cast<uint64_t>(x + PackOffset) << 32) | static_cast<uint64_t>(y + PackOffset);
}
void Unpack(uint64_t packed, int32_t* x, int32_t* y) {
    *x = static_cast<int32_t>(static_cast<int64_t>(packed >> 32) - PackOffset);
    *y = static_cast<int32_t>(static_cast<int64_t>(packed & 0xFFFFFFFFu) - PackOffset);
}
} // namespace

void OverlayInput::PointerAt(int32_t x, int32_t y) {
    if (!startKnown_) {
        startKnown_ = true;
        startX_ = x;
        startY_ = y;
        if (!shared_) return;
        uint64_t seen = 0;
        if (shared_->packed.compare_exchange_strong(seen, Pack(x, y))) return; // the first
        Unpack(seen, &startX_, &startY_); // another output saw it first: measure from there
    }
    const int64_t dx = static_cast<int64_t>(x) - startX_;
    const int64_t dy = static_cast<int64_t>(y) - startY_;
    auto far = [](int64_t d) { return d > OverlayPointerSlack || d < -OverlayPointerSlack; };
    if (far(dx) && far(dy)) ended_ = true;
}

} // namespace platform
