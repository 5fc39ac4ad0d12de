// SPDX-License-Identifier: MIT
// The SDL kinds' common part (video start, GL contexts, the event queue, the
// pointer) and vesk's own window: borderless, sized by vesk, ended by input.
// SDL loads the GL library itself (libGL.so.1) for GLX; the program's own
// binding loads it again to resolve the entry points it calls.
#include "platform/sdl_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kinds.h"
#include "platform/x11.h"

namespace platform {

namespace {

// VCL-style key characters: Esc, Enter, Backspace and Tab as control
// characters; printable characters arrive through text input.
int KeyCharacter(SDL_Keycode key) {
    switch (key) {
    case SDLK_ESCAPE:
        return 27;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return 13;
    case SDLK_BACKSPACE:
        return 8;
    case SDLK_TAB:
        return 9;
    default:
        return -1;
    }
}

void SetAttributes(const PixelFormatRequest& requested, int bufferBits, int depthBits) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_BUFFER_SIZE, bufferBits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, requested.stencilBits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, requested.accumBits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, requested.accumBits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, requested.accumBits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, requested.accumBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, requested.doubleBuffer ? 1 : 0);
}

SdlWindow* Sdl(WindowRec* window) {
    return static_cast<SdlWindow*>(window);
}

// vesk needs no session bus, but SDL's D-Bus support would have libdbus
// autolaunch one (dbus-launch, a dbus-daemon that outlives vesk) where
// DISPLAY is set and no bus is named: name none that can be launched.
void NoSessionBusAutolaunch() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

} // namespace

void SdlKind::StartVideo(bool x11Only) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = x11Only ? nullptr : std::getenv("WAYLAND_DISPLAY");
    if (x11Only && (!x11 || !*x11)) {
        std::fprintf(stderr,
                     "vesk: no X display: DISPLAY is not set (a host's window is an X window)\n");
        Halt(1);
    }
    if (x11Only) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) {
        std::fprintf(stderr, "vesk: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n");
        Halt(1);
    }
    NoSessionBusAutolaunch();
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "vesk: cannot open display %s: %s\n", x11 && *x11 ? x11 : wayland,
                     SDL_GetError());
        Halt(1);
    }
    // With no usable display SDL falls back to an invisible driver; refuse it.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
        std::fprintf(stderr, "vesk: cannot open display %s (video driver '%s')\n",
                     x11 && *x11 ? x11 : wayland, driver ? driver : "none");
        SDL_Quit();
        Halt(1);
    }
}

void SdlKind::Disconnect() {
    SDL_Quit();
}

bool SdlKind::EndRequested() {
    // The pump turns a SIGTERM or SIGINT into SDL_QUIT; the quit is only
    // looked at and stays queued, with everything else, for the form.
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
}

bool SdlKind::LoadGL(const PixelFormatRequest& format, std::string* error) {
    requested_ = format;
    if (SDL_GL_LoadLibrary(nullptr) != 0) {
        *error = std::string("SDL OpenGL support: ") + SDL_GetError();
        return false;
    }
    glLoaded_ = true;
    return true;
}

void SdlKind::DestroyWindow(WindowRec* window) {
    if (!window) return;
    if (Sdl(window)->sdl) SDL_DestroyWindow(Sdl(window)->sdl);
    delete window;
}

void SdlKind::HideWindow(WindowRec* window) {
    if (window) SDL_HideWindow(Sdl(window)->sdl);
}

PixelFormatInfo SdlKind::CurrentPixelFormat() {
    PixelFormatInfo info;
    int doubleBuffer = 0;
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &info.redBits);
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &info.greenBits);
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &info.blueBits);
    SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &info.alphaBits);
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &info.depthBits);
    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &info.stencilBits);
    SDL_GL_GetAttribute(SDL_GL_ACCUM_RED_SIZE, &info.accumBits);
    SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &doubleBuffer);
    info.doubleBuffer = doubleBuffer != 0;
    return info;
}

GLContextHandle SdlKind::CreateContext(WindowRec* window, std::string* error) {
    if (!window || !Sdl(window)->sdl || window->formatId == 0) {
        *error = "the window has no OpenGL pixel format";
        return nullptr;
    }
    SDL_GLContext context = SDL_GL_CreateContext(Sdl(window)->sdl);
    if (!context) *error = SDL_GetError();
    return context;
}

bool SdlKind::MakeCurrent(WindowRec* window, GLContextHandle rc, std::string* error) {
    if (SDL_GL_MakeCurrent(window ? Sdl(window)->sdl : nullptr, rc) != 0) {
        *error = SDL_GetError();
        return false;
    }
    return true;
}

void SdlKind::DeleteContext(GLContextHandle rc) {
    if (rc) SDL_GL_DeleteContext(rc);
}

void* SdlKind::ProcAddress(const char* name) {
    return SDL_GL_GetProcAddress(name);
}

void SdlKind::SwapBuffers(WindowRec* window) {
    if (window && Sdl(window)->sdl) SDL_GL_SwapWindow(Sdl(window)->sdl);
}

void SdlKind::PumpEvents(WindowRec* window, WindowEvents& events) {
    SdlWindow* w = Sdl(window);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (OwnEvent(w, e, events)) continue;
        switch (e.type) {
        case SDL_QUIT:
            events.CloseRequested();
            break;
        case SDL_WINDOWEVENT:
            if (!w || e.window.windowID != SDL_GetWindowID(w->sdl)) break;
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                events.CloseRequested();
            } else if (e.window.event == SDL_WINDOWEVENT_LEAVE) {
                w->pointerLeft = true;
            } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                int width = 0, height = 0;
                SDL_GL_GetDrawableSize(w->sdl, &width, &height);
                events.Resized(width, height);
            }
            break;
        case SDL_KEYDOWN: {
            const int ch = KeyCharacter(e.key.keysym.sym);
            if (ch >= 0) events.KeyPressed(static_cast<char>(ch));
            break;
        }
        case SDL_TEXTINPUT:
            for (const char* p = e.text.text; *p; ++p)
                if (static_cast<unsigned char>(*p) < 0x80) events.KeyPressed(*p);
            break;
        case SDL_MOUSEBUTTONDOWN:
            events.ButtonPressed(e.button.button, e.button.x, e.button.y);
            break;
        default:
            break;
        }
    }
    if (WindowLost()) events.CloseRequested();
}

void SdlKind::WaitForEvents(WindowRec* window, long timeoutMicros) {
    // On X11 the wait sleeps on the display connection itself: SDL's own wait
    // posts wake-up messages to the window, which can outlive it and end the
    // process with an X error when the window closes.
    SDL_Window* sdl = window ? Sdl(window)->sdl : nullptr;
    if (!X11WaitForInputMicros(sdl, timeoutMicros))
        SDL_WaitEventTimeout(nullptr, static_cast<int>((timeoutMicros + 999) / 1000));
}

// Under X11 the pointer is read from the server: XTest moves and moves made while
// SDL has no focus show there at once. Elsewhere (Wayland) the only position is
// the one over our own window, which covers the screen at 0, 0, and there is none
// while the pointer is not over it (SDL's state reads 0, 0 until it enters). A
// compositor also sends a leave and a new enter when it re-places or resizes the
// window under the pointer, often within one pump: the query after any leave
// reports no position, so the next one starts afresh in the new placement.
Point SdlKind::CursorPos(WindowRec* window) {
    Point p;
    SdlWindow* w = Sdl(window);
    if (w && w->sdl) {
        if (X11PointerPosition(w->sdl, &p.x, &p.y)) return p;
        p.known = !w->pointerLeft && SDL_GetMouseFocus() == w->sdl;
        w->pointerLeft = false;
        int wx = 0, wy = 0, x = 0, y = 0;
        SDL_GetWindowPosition(w->sdl, &wx, &wy);
        SDL_GetMouseState(&x, &y);
        p.x = wx + x;
        p.y = wy + y;
        return p;
    }
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    p.x = x;
    p.y = y;
    return p;
}

void SdlKind::ShowCursor(bool show) {
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

int SdlKind::ScreenWidth() {
    SDL_Rect r{0, 0, 0, 0};
    SDL_GetDisplayBounds(0, &r);
    return r.w;
}

int SdlKind::ScreenHeight() {
    SDL_Rect r{0, 0, 0, 0};
    SDL_GetDisplayBounds(0, &r);
    return r.h;
}

namespace {

// vesk's own window.
class OwnWindow final : public SdlKind {
  public:
    bool OwnsWindow() const override { return true; }
    bool InputEnds() const override { return true; }
    bool Guest() const override { return false; }
    bool WaitsWhenItCannotDraw() const override { return false; }
    void CannotDraw(const std::string& /*line*/) override {} // leaves silently
    void Connect() override { StartVideo(false); }
    WindowRec* CreateWindow(const WindowRequest& request, int* width, int* height,
                            std::string* error) override;
    void ShowWindow(WindowRec* window) override;
    void SetClientSize(WindowRec* window, int* width, int* height) override;
    void SetCaption(WindowRec* window, const std::string& caption) override {
        if (window) SDL_SetWindowTitle(Sdl(window)->sdl, caption.c_str());
    }
    bool TakeResetRequest() override { return false; }
    bool TakeContinued() override { return false; }
};

WindowRec* OwnWindow::CreateWindow(const WindowRequest& request, int* width, int* height,
                                   std::string* error) {
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (request.borderless) flags |= SDL_WINDOW_BORDERLESS;
    // A Wayland compositor places and sizes its windows itself (sway tiles a
    // plain one beside the others): the way to cover the output there is to
    // ask for it. On X11 the window covers the screen by its size and place.
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "wayland") == 0)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    auto* w = new SdlWindow;
    const int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    const char* caption = request.caption.c_str();
    if (!glLoaded_) {
        w->sdl = SDL_CreateWindow(caption, x, y, request.width, request.height, flags);
        if (!w->sdl) *error = SDL_GetError();
    } else {
        // The exact format first; where the display offers no exact match, the
        // nearest: fewer depth bits before fewer colour bits.
        const int depths[] = {requested_.depthBits, 24, 16, 0};
        const int buffers[] = {requested_.colorBits, 0};
        for (int buffer : buffers) {
            for (int depth : depths) {
                if (depth > requested_.depthBits || w->sdl) continue;
                SetAttributes(requested_, buffer, depth);
                w->sdl = SDL_CreateWindow(caption, x, y, request.width, request.height,
                                          flags | SDL_WINDOW_OPENGL);
                if (w->sdl)
                    w->formatId = nextFormatId_++;
                else
                    *error = SDL_GetError();
            }
        }
    }
    if (!w->sdl) {
        delete w;
        return nullptr;
    }
    if (request.minWidth > 0 || request.minHeight > 0)
        SDL_SetWindowMinimumSize(w->sdl, request.minWidth, request.minHeight);
    X11PaintBackgroundBlack(w->sdl);
    *width = request.width;
    *height = request.height;
    return w;
}

void OwnWindow::ShowWindow(WindowRec* window) {
    SDL_Window* sdl = Sdl(window)->sdl;
    // Centred on the primary screen; each offset truncated toward zero, never negative.
    SDL_Rect screen{0, 0, 0, 0};
    SDL_GetDisplayBounds(0, &screen);
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    const int x = std::max(0, (screen.w - w) / 2);
    const int y = std::max(0, (screen.h - h) / 2);
    SDL_SetWindowPosition(sdl, screen.x + x, screen.y + y);
    // Mesa's software rasteriser reads a window's size again only after a buffer
    // swap. While the window is hidden a swap shows nothing, so one is done here,
    // sized while hidden: the first frame must see the new size.
    if (SDL_GL_GetCurrentWindow() == sdl) SDL_GL_SwapWindow(sdl);
    SDL_ShowWindow(sdl);
}

void OwnWindow::SetClientSize(WindowRec* window, int* width, int* height) {
    SDL_Window* sdl = Sdl(window)->sdl;
    SDL_SetWindowSize(sdl, *width, *height);
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(sdl, &w, &h);
    if (w > 0 && h > 0) {
        *width = w;
        *height = h;
    }
}

} // namespace

std::unique_ptr<WindowKind> MakeOwnWindow() {
    return std::make_unique<OwnWindow>();
}

WindowKind& DefaultKind() {
    thread_local OwnWindow own; // no heap: the frame loop asks for it, and allocates nothing
    return own;
}

} // namespace platform
