// What ends the overlay, as the stand-alone program ends: Esc, any pointer
// button, or the pointer moved more than 20 pixels across and down at once
// from where it first was over the surface. No Wayland here: the input path
// feeds it raw key codes and surface positions in pixels.
#pragma once
#include <cstdint>

namespace platform {

constexpr uint32_t EvdevKeyEsc = 1;         // KEY_ESC of linux/input-event-codes.h
constexpr int32_t OverlayPointerSlack = 20; // pixels on each axis

class OverlayInput {
  public:
    // A key pressed (evdev code, as wl_keyboard sends it); releases and repeats
    // are not passed.
    void KeyPressed(uint32_t code) {
        if (code == EvdevKeyEsc) ended_ = true;
    }
    void ButtonPressed() { ended_ = true; }
    // The pointer over the surface, in the output's pixels. The first position
    // ever seen is the start; later ones end the overlay when they left it far
    // enough on both axes.
    void PointerAt(int32_t x, int32_t y);

    bool Ended() const { return ended_; }
    bool StartKnown() const { return startKnown_; }

  private:
    bool ended_ = false;
    bool startKnown_ = false;
    int32_t startX_ = 0, startY_ = 0;
};

} // namespace platform
