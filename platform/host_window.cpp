// SPDX-License-Identifier: MIT
// The kind for a screensaver host's X window: SDL draws GL into a window it
// did not make; its size and its input are the host's, its end (the window
// destroyed, a signal) is vesk's end, and SIGUSR1 asks for a fresh start.
#include "platform/host_window.h"

#include <cstdio>

#include "platform/kinds.h"
#include "platform/sdl_window.h"
#include "platform/x11.h"

namespace platform {

namespace {

class HostWindow final : public SdlKind {
  public:
    explicit HostWindow(unsigned long window) : window_(window) {}

    bool OwnsWindow() const override { return false; }
    bool InputEnds() const override { return false; }
    bool Guest() const override { return true; }
    bool WaitsWhenItCannotDraw() const override { return true; }
    void CannotDraw(const std::string& line) override {
        std::fprintf(stderr, "vesk: %s\n", line.c_str());
    }

    void Connect() override {
        StartVideo(true); // a host's window is an X window, whatever else the session offers
        std::string error;
        if (!CheckHostWindow(window_, &window_, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            Halt(1);
        }
        // The X events SDL reads pass through, so the host window's destruction is seen.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        InstallGuestSignals();
    }

    WindowRec* CreateWindow(const WindowRequest& /*request*/, int* width, int* height,
                            std::string* error) override {
        // GL on it only when the GL library is there: without, the window is
        // still watched for its end.
        SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, glLoaded_ ? "1" : "0");
        auto* w = new SdlWindow;
        // SDL takes the X window id in a pointer's place.
        w->sdl = SDL_CreateWindowFrom(
            reinterpret_cast<const void*>(window_)); // NOLINT(performance-no-int-to-ptr)
        if (!w->sdl) {
            *error = SDL_GetError();
            delete w;
            return nullptr;
        }
        w->formatId = nextFormatId_++;
        X11WatchHostWindow(w->sdl);
        // Gone already (destroyed after the start-up check, before the watch): no
        // DestroyNotify will come, only X errors, and making a GL context for it
        // would crash inside SDL. It ends as when the host destroys it later.
        if (X11HostWindowLost()) Halt(0);
        SDL_GL_GetDrawableSize(w->sdl, width, height);
        return w;
    }

    void ShowWindow(WindowRec* /*window*/) override {} // the host maps it, or has done so
    void HideWindow(WindowRec* /*window*/) override {}
    // The host decides its window's size and name: vesk never moves, resizes,
    // raises or names it.
    void SetClientSize(WindowRec* /*window*/, int* /*width*/, int* /*height*/) override {}
    void SetCaption(WindowRec* /*window*/, const std::string& /*caption*/) override {}

    bool TakeResetRequest() override { return platform::TakeResetRequest(); }
    bool TakeContinued() override { return platform::TakeContinued(); }

  protected:
    bool OwnEvent(SdlWindow* /*window*/, const SDL_Event& e, WindowEvents& events) override {
        if (e.type != SDL_SYSWMEVENT) return false;
        if (X11IsHostDestroyed(e.syswm.msg)) events.CloseRequested();
        return true;
    }
    // A host window lost without a DestroyNotify (an X error said so) closes too.
    bool WindowLost() override { return X11HostWindowLost(); }

  private:
    unsigned long window_;
};

} // namespace

std::unique_ptr<WindowKind> MakeHostWindow(unsigned long window) {
    return std::make_unique<HostWindow>(window);
}

} // namespace platform
