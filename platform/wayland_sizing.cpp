// SPDX-License-Identifier: MIT
// The Wayland surface's size, frame pacing and configuration choice (see
// wayland_sizing.h).
#include "platform/wayland_sizing.h"

#include <algorithm>

namespace platform {

// Only stores the size: several configures before the next TakeResize collapse into the last one.
void SurfaceSizing::Configured(uint32_t logicalWidth, uint32_t logicalHeight) {
    configured_ = true;
    width_ = logicalWidth;
    height_ = logicalHeight;
}

bool SurfaceSizing::TakeResize(int* width, int* height) {
    if (!configured_) return false;
    const int w = PixelWidth(), h = PixelHeight();
    // Recorded before the early return, since the scale can change while the pixels do not: 1920
    // at scale 1 and 960 at scale 2 both give 1920, yet the next commit must carry the 2.
    takenScale_ = scale_;
    if (w == takenWidth_ && h == takenHeight_) return false;
    takenWidth_ = w;
    takenHeight_ = h;
    *width = w;
    *height = h;
    return true;
}

bool SurfaceSizing::TakeCommitScale(int32_t* scale) {
    if (takenScale_ == committedScale_) return false;
    committedScale_ = takenScale_;
    *scale = committedScale_;
    return true;
}

void FramePacer::Done(const void* callback) {
    // Compared by address only, as FrameDone has already destroyed the callback.
    auto it = std::find(waiting_.begin(), waiting_.end(), callback);
    if (it != waiting_.end()) waiting_.erase(it);
}

int ChooseConfig(const std::vector<ConfigBits>& configs) {
    if (configs.empty()) return -1;
    auto score = [](const ConfigBits& c) {
        // Opaque with 8-bit colours scores 3, other opaque 2, 8-bit with alpha 1, the rest 0.
        return (c.alpha == 0 ? 2 : 0) + (c.red == 8 && c.green == 8 && c.blue == 8 ? 1 : 0);
    };
    int best = 0;
    // Strictly greater, so a tie keeps the earlier entry.
    for (size_t i = 1; i < configs.size(); ++i)
        if (score(configs[i]) > score(configs[static_cast<size_t>(best)])) best = static_cast<int>(i);
    return best;
}

} // namespace platform
