// SPDX-License-Identifier: MIT
// What the two SDL kinds share (vesk's own window, a host's X window): SDL's
// video subsystem, its GL contexts and its event queue. Private to platform/.
#pragma once
#include <SDL.h>

#include <string>

#include "platform/window_kind.h"

namespace platform {

struct SdlWindow : WindowRec {
    SDL_Window* sdl = nullptr;
    bool pointerLeft = false; // a pointer leave not yet seen by the cursor query
};

class SdlKind : public WindowKind {
  public:
    bool LoadGL(const PixelFormatRequest& format, std::string* error) override;
    void Disconnect() override;
    void DestroyWindow(WindowRec* window) override;
    void HideWindow(WindowRec* window) override;
    GLContextHandle CreateContext(WindowRec* window, std::string* error) override;
    bool MakeCurrent(WindowRec* window, GLContextHandle rc, std::string* error) override;
    void DeleteContext(GLContextHandle rc) override;
    void* ProcAddress(const char* name) override;
    void SwapBuffers(WindowRec* window) override;
    PixelFormatInfo CurrentPixelFormat() override;
    void PumpEvents(WindowRec* window, WindowEvents& events) override;
    void WaitForEvents(WindowRec* window, long timeoutMicros) override;
    bool FrameWanted() override { return true; }
    bool EndRequested() override;
    Point CursorPos(WindowRec* window) override;
    void ShowCursor(bool show) override;
    int ScreenWidth() override;
    int ScreenHeight() override;

  protected:
    // Starts SDL's video on the display the variables name (x11Only: DISPLAY's
    // X server, whatever else the session offers); one line and Halt(1) when
    // there is none.
    void StartVideo(bool x11Only);
    // An SDL event this kind reads itself (a host window's destruction); true
    // when it was one.
    virtual bool OwnEvent(SdlWindow* /*window*/, const SDL_Event& /*e*/,
                          WindowEvents& /*events*/) {
        return false;
    }
    // Polled once a pump: true when the window is gone without an event.
    virtual bool WindowLost() { return false; }

    bool glLoaded_ = false;
    PixelFormatRequest requested_;
    int nextFormatId_ = 1;
};

} // namespace platform
