// SPDX-License-Identifier: MIT
// The one seam between the toolkit and a window system: a place vesk draws
// into. Each kind (vesk's own SDL window, a screensaver host's X11 window, a
// Wayland layer surface, …) implements this interface in its own files and
// owns its connection from Connect to Disconnect; it loads what it draws with
// (SDL's GL library, EGL) when it is asked to, so nothing can call into a
// library it has not loaded. The toolkit (forms.cpp, system.cpp,
// gl_surface.cpp) holds one kind per UI thread and never asks which it is.
#pragma once
#include <cstdint>
#include <string>

#include "platform/gl_surface.h"
#include "platform/system.h"

namespace platform {

// A window of a kind: what the toolkit keeps of it. Each kind derives its own
// record with whatever the window system needs.
struct WindowRec {
    virtual ~WindowRec() = default;
    int formatId = 0; // 0: no GL pixel format
};

// The settled properties of the form a window is made for.
struct WindowRequest {
    std::string caption;
    int width = 0, height = 0;
    int minWidth = 0, minHeight = 0;
    bool borderless = false;
};

// What the kind reports while it pumps, for the main form.
class WindowEvents {
  public:
    virtual void CloseRequested() = 0;
    // A key as the form's FormKeyPress takes it (Esc is 27).
    virtual void KeyPressed(char key) = 0;
    virtual void ButtonPressed(int button, int x, int y) = 0;
    // The window's drawable has this size in pixels now.
    virtual void Resized(int width, int height) = 0;

  protected:
    ~WindowEvents() = default;
};

class WindowKind {
  public:
    virtual ~WindowKind() = default;

    // Whether vesk owns its window: it sets the window's size (one pixel wider
    // than the screen) and caption. False where the size is given (a host's
    // window, a compositor's surface): the picture follows each size given.
    virtual bool OwnsWindow() const = 0;
    // Whether input ends vesk: Esc, a mouse button, or the pointer moved more
    // than 20 pixels across and down at once.
    virtual bool InputEnds() const = 0;
    // Whether vesk draws for someone else (a screensaver host, a desktop): its
    // messages go to stderr instead of boxes, a picture that cannot be had is
    // replaced by another, frames are capped and paced, SIGUSR1 starts afresh.
    virtual bool Guest() const = 0;
    // What vesk does when it cannot draw (no GL libraries, no multitexture).
    // CannotDraw says so where someone reads it (a guest: one line on stderr;
    // vesk's own window: nothing, as it always was); a kind with nobody to wait
    // for (the Wayland modes: nothing restarts a wallpaper, and an idle daemon
    // waits for its command) ends the run there, once for all its outputs,
    // with Halt(1). Where it returns, WaitsWhenItCannotDraw says whether vesk
    // then waits for the usual end (a host would restart a saver that exits at
    // once) or ends with 1.
    virtual void CannotDraw(const std::string& line) = 0;
    virtual bool WaitsWhenItCannotDraw() const = 0;

    // Connects to the window system. On failure one line on stderr and
    // Halt(1).
    virtual void Connect() = 0;
    // After the last window is gone.
    virtual void Disconnect() = 0;

    // Loads what GL on this kind needs and records the pixel format windows
    // made from now on get. False with a message in *error.
    virtual bool LoadGL(const PixelFormatRequest& format, std::string* error) = 0;
    // Makes the window, hidden (a kind whose windows others show shows it at
    // once); *width and *height are its drawable's size. nullptr and *error on
    // failure.
    virtual WindowRec* CreateWindow(const WindowRequest& request, int* width, int* height,
                                    std::string* error) = 0;
    virtual void DestroyWindow(WindowRec* window) = 0;
    // Shows the window centred on the primary screen; nothing where others show it.
    virtual void ShowWindow(WindowRec* window) = 0;
    virtual void HideWindow(WindowRec* window) = 0;
    // Asks for a client size (only where vesk owns its window); *width and
    // *height become what the drawable has then.
    virtual void SetClientSize(WindowRec* window, int* width, int* height) = 0;
    virtual void SetCaption(WindowRec* window, const std::string& caption) = 0;

    virtual GLContextHandle CreateContext(WindowRec* window, std::string* error) = 0;
    virtual bool MakeCurrent(WindowRec* window, GLContextHandle rc, std::string* error) = 0;
    virtual void DeleteContext(GLContextHandle rc) = 0;
    virtual void* ProcAddress(const char* name) = 0;
    virtual void SwapBuffers(WindowRec* window) = 0;
    virtual PixelFormatInfo CurrentPixelFormat() = 0;

    // Dispatches what the window system sent, without waiting.
    virtual void PumpEvents(WindowRec* window, WindowEvents& events) = 0;
    // Sleeps until the window system sends something, a signal arrives or the
    // time passes.
    virtual void WaitForEvents(WindowRec* window, long timeoutMicros) = 0;
    // False while the window system holds frames back (a compositor that shows
    // nothing of the surface sends no frame callbacks).
    virtual bool FrameWanted() = 0;
    // The pointer in the coordinates the ending rule measures in (the screen's,
    // or the compositor's layout), or one marked not known.
    virtual Point CursorPos(WindowRec* window) = 0;
    virtual void ShowCursor(bool show) = 0;
    // The screen (or output) the window covers, in pixels.
    virtual int ScreenWidth() = 0;
    virtual int ScreenHeight() = 0;
    // "Start afresh" (SIGUSR1) and the end of a stop (SIGCONT), each true once.
    virtual bool TakeResetRequest() = 0;
    virtual bool TakeContinued() = 0;
    // Whether vesk has been asked to end (a signal, the window system's quit),
    // seen without handing any event on: for a wait that cannot take events.
    virtual bool EndRequested() = 0;
};

// The kind of this UI thread: the one given to UseKind, else vesk's own SDL
// window. The caller keeps the kind alive while it is in use.
WindowKind& Kind();
void UseKind(WindowKind* kind);

} // namespace platform
