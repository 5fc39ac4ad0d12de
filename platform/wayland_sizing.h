// SPDX-License-Identifier: MIT
// The Wayland surface's own decisions, with no connection: the size its
// buffers take from the configured size and the output's scale, the frames
// that wait for the compositor, and the EGL configuration chosen. Kept apart
// so they can be tested without a compositor.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// A surface's buffer size and scale. wl_output sends its scale before its
// done event, the layer surface its size in configure, in either order and
// in any number of rounds; the buffers follow the last configured size at the
// last scale the output finished announcing. The scale is set on the surface
// with the first frame drawn at the new size, never before: a frame drawn at
// the old size under the new scale would show a corner of the picture.
class SurfaceSizing {
  public:
    void Configured(uint32_t logicalWidth, uint32_t logicalHeight);
    void OutputScale(int32_t factor) { pendingScale_ = factor > 0 ? factor : 1; }
    void OutputDone() { scale_ = pendingScale_; }

    bool IsConfigured() const { return configured_; }
    // The buffers' size for what was configured at the scale (0 before configure).
    int PixelWidth() const { return configured_ ? static_cast<int>(width_) * scale_ : 0; }
    int PixelHeight() const { return configured_ ? static_cast<int>(height_) * scale_ : 0; }
    // True once per change of the pixel size since the last call; *width and
    // *height are the new size.
    bool TakeResize(int* width, int* height);
    // Before a frame's commit: true when the surface must be told a new buffer
    // scale (*scale) with this frame. The frame is drawn at the size the last
    // TakeResize gave.
    bool TakeCommitScale(int32_t* scale);

  private:
    bool configured_ = false;
    uint32_t width_ = 0, height_ = 0;
    int32_t pendingScale_ = 1, scale_ = 1;
    int takenWidth_ = 0, takenHeight_ = 0;
    int32_t takenScale_ = 1;    // the scale of the size TakeResize last gave
    int32_t committedScale_ = 1; // what the surface was last told
};

// The frames that wait for the compositor's frame callback. The next frame is
// drawn while the last one waits to be shown, so the compositor's latency does
// not slow the rate; an output that shows nothing (it sends no callbacks)
// costs no more than these frames.
constexpr size_t FramesInFlight = 2;

class FramePacer {
  public:
    void Asked(const void* callback) { waiting_.push_back(callback); }
    // The compositor called back (a callback not asked for is ignored).
    void Done(const void* callback);
    bool Wanted() const { return waiting_.size() < FramesInFlight; }
    const std::vector<const void*>& Waiting() const { return waiting_; }
    void Forget() { waiting_.clear(); }

  private:
    std::vector<const void*> waiting_;
};

// What EGL says of one of the configurations it offers.
struct ConfigBits {
    int32_t red = 0, green = 0, blue = 0, alpha = -1;
};
// The configuration to draw with, of those EGL listed (deeper colour first):
// the X11 visuals' 8 bits a colour and no alpha (the compositor would blend
// the picture with what lies below) best, any opaque one next, else the
// first. -1 for an empty list.
int ChooseConfig(const std::vector<ConfigBits>& configs);

} // namespace platform
