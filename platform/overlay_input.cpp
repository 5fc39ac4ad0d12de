// The overlay's end on input: the pointer's start and the distance rule.
#include "platform/overlay_input.h"

namespace platform {

void OverlayInput::PointerAt(int32_t x, int32_t y) {
    if (!startKnown_) {
        startKnown_ = true;
        startX_ = x;
        startY_ = y;
        return;
    }
    const int64_t dx = static_cast<int64_t>(x) - startX_;
    const int64_t dy = static_cast<int64_t>(y) - startY_;
    auto far = [](int64_t d) { return d > OverlayPointerSlack || d < -OverlayPointerSlack; };
    if (far(dx) && far(dy)) ended_ = true;
}

} // namespace platform
