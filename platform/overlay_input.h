// SPDX-License-Identifier: MIT
// What ends the overlay, as the stand-alone program ends: Esc, any pointer
// button, or the pointer moved more than 20 pixels across and down at once
// from where it first was over one of the overlay's surfaces, on any output.
// No Wayland here: the input path feeds it raw key codes and pointer positions
// in the compositor's layout (the output's position plus the surface's own).
#pragma once
#include <atomic>
#include <cstdint>

namespace platform {

// The pointer's start, shared by every output's process (a page of shared
// memory the parent hands to its children): the first one to see the pointer
// sets it, and the others measure from there. 0: no start yet.
struct SharedPointerStart {
    std::atomic<uint64_t> packed{0};
};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "shared between processes");

constexpr uint32_t EvdevKeyEsc = 1;         // KEY_ESC of linux/input-event-codes.h
constexpr int32_t OverlayPointerSlack = 20; // pixels on each axis

class OverlayInput {
  public:
    // shared: the start every output's process agrees on; null keeps it in
    // this object alone.
    explicit OverlayInput(SharedPointerStart* shared = nullptr) : shared_(shared) {}
    void Share(SharedPointerStart* shared) { shared_ = shared; }

    // A key pressed (evdev code, as wl_keyboard sends it); releases and repeats
    // are not passed.
    void KeyPressed(uint32_t code) {
        if (code == EvdevKeyEsc) ended_ = true;
    }
    void ButtonPressed() { ended_ = true; }
    // The pointer over a surface, in layout pixels. The first position ever
    // seen (here or, when shared, by any output's process) is the start; later
    // ones end the overlay when they left it far enough on both axes.
    void PointerAt(int32_t x, int32_t y);

    bool Ended() const { return ended_; }
    bool StartKnown() const { return startKnown_; }

  private:
    SharedPointerStart* shared_ = nullptr;
    bool ended_ = false;
    bool startKnown_ = false;
    int32_t startX_ = 0, startY_ = 0;
};

} // namespace platform
