// SPDX-License-Identifier: MIT
// What every Wayland kind shares: a connection to the compositor (its own, or
// the process's with an event queue of its own), EGL loaded when GL is asked
// for (one EGL display per connection, its contexts sharing their objects),
// one wl_surface with an EGL window on it, frame callbacks, the seat's input
// where input ends vesk (elsewhere the surface takes none, so clicks go
// through to what lies below), and the requests of the thread that runs it
// (close, start afresh). A kind adds the surface's role (a layer surface, a
// toplevel window): the globals it needs, how the role is made and destroyed,
// and it reports the role's configure and close. Private to platform/.
#pragma once
#include <wayland-client.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/egl.h"
#include "platform/wayland.h"
#include "platform/wayland_sizing.h"
#include "platform/window_kind.h"

namespace platform {

// The version to bind a global at: the one vesk was written for, or the
// compositor's older one.
inline uint32_t Version(uint32_t offered, uint32_t wanted) {
    return offered < wanted ? offered : wanted;
}

// One EGL display and what is made on it once: the configuration, and a
// context that is never current, that every output's context shares its
// objects with (so a texture outlives the output that uploaded it). Used by
// every kind on the same connection; the last to leave ends it.
struct EGLShare {
    EGLDisplay display = nullptr;
    EGLConfig config = nullptr;
    void* root = nullptr;
    int users = 0;
};

struct WaylandWindow : WindowRec {
    wl_surface* surface = nullptr;
    struct wl_egl_window* eglWindow = nullptr;
    EGLSurface eglSurface = nullptr;
};

class WaylandKind : public WindowKind {
  public:
    // pointer: where the pointer was seen, shared with the other outputs'
    // kinds (null: this kind's own); display: the process's connection, read
    // on a queue of this kind's own (null: a connection of its own).
    explicit WaylandKind(SharedPointer* pointer, wl_display* display = nullptr);
    ~WaylandKind() override;

    // From another thread: end the form (as a close request would), start afresh.
    void RequestClose();
    void RequestReset() { resetRequested_ = true; }
    // The process was continued (SIGCONT) after a stop.
    void Continued() { continued_ = true; }
    // How the drawing ended: 0, or OutputGoneExit once the compositor closed
    // the surface or removed its output.
    int EndCode() const { return endCode_; }

    bool Guest() const override { return true; }
    // Nobody restarts a wallpaper, and an idle daemon waits for its command:
    // vesk says what it lacks and ends at once.
    bool WaitsWhenItCannotDraw() const override { return false; }
    void CannotDraw(const std::string& line) override;

    void Connect() override;
    void Disconnect() override;
    bool LoadGL(const PixelFormatRequest& format, std::string* error) override;
    WindowRec* CreateWindow(const WindowRequest& request, int* width, int* height,
                            std::string* error) override;
    void DestroyWindow(WindowRec* window) override;
    void ShowWindow(WindowRec*) override {} // shown by its first frame
    void HideWindow(WindowRec*) override {}
    void SetClientSize(WindowRec*, int*, int*) override {} // the compositor's size
    void SetCaption(WindowRec*, const std::string&) override {}
    GLContextHandle CreateContext(WindowRec* window, std::string* error) override;
    bool MakeCurrent(WindowRec* window, GLContextHandle rc, std::string* error) override;
    void DeleteContext(GLContextHandle rc) override;
    void* ProcAddress(const char* name) override;
    void SwapBuffers(WindowRec* window) override;
    PixelFormatInfo CurrentPixelFormat() override { return {}; }
    void PumpEvents(WindowRec* window, WindowEvents& events) override;
    void WaitForEvents(WindowRec* window, long timeoutMicros) override;
    bool FrameWanted() override { return pacer_.Wanted(); }
    Point CursorPos(WindowRec* window) override;
    void ShowCursor(bool) override {} // hidden over the surface by the surface itself
    int ScreenWidth() override { return sizing_.PixelWidth(); }
    int ScreenHeight() override { return sizing_.PixelHeight(); }
    bool TakeResetRequest() override { return resetRequested_.exchange(false); }
    bool TakeContinued() override { return continued_.exchange(false); }
    bool EndRequested() override { return closeRequested_; }

    // Listener entry points (C callbacks with this kind as their data).
    void Global(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    void GlobalRemoved(uint32_t name);
    void FrameDone(wl_callback* callback);
    void PointerAt(wl_pointer* pointer, uint32_t serial, wl_fixed_t x, wl_fixed_t y, bool enter);
    void Button() { buttons_++; }
    void Key(uint32_t code);

  protected:
    // A global the role needs; true when it was one of them.
    virtual bool BindRoleGlobal(wl_registry* registry, uint32_t name, const char* interface,
                                uint32_t version) = 0;
    // After the first round of globals: what the role asks of those it bound.
    virtual void RoleBound() {}
    // After the globals: an empty text when the role can be made, else what
    // the compositor lacks, for the one line.
    virtual std::string RoleMissing() const = 0;
    // True when what the role draws on is gone already (its output removed
    // before it could be bound).
    virtual bool RoleGone() const { return false; }
    // A global the role depends on was removed (its output): the surface is gone.
    virtual bool RoleGlobal(uint32_t /*name*/) const { return false; }
    virtual void MakeRole(wl_surface* surface) = 0;
    virtual void DestroyRole() = 0;
    // The surface's place in the compositor's layout, for the pointer.
    virtual void LayoutOrigin(int32_t* x, int32_t* y) const {
        *x = 0;
        *y = 0;
    }
    // The scale the role's output announces (a role without one keeps 1).
    void OutputScale(int32_t factor) { sizing_.OutputScale(factor); }
    void OutputDone();
    // The role's configure (logical size) and its end.
    void RoleConfigured(uint32_t width, uint32_t height);
    void RoleClosed() { surfaceClosed_ = true; }
    [[noreturn]] void ConnectionLost();
    void Roundtrip();

  private:
    void Dispatched(WindowEvents& events);
    // This kind's queue (the default one on a connection of its own).
    int Dispatch();
    int DispatchPending();
    int PrepareRead();

    wl_display* display_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_display* shared_ = nullptr;
    wl_event_queue* queue_ = nullptr;
    wl_display* wrapper_ = nullptr; // the display's proxy on queue_
    EGLShare ownEGL_;
    EGLShare* eglShare_ = nullptr;

    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    int wake_ = -1; // an eventfd: another thread's request ends the wait
    WaylandWindow* window_ = nullptr;
    SurfaceSizing sizing_;
    FramePacer pacer_;
    SharedPointer ownPointer_;
    SharedPointer* pointer_at_;
    int32_t surfaceX_ = 0, surfaceY_ = 0;
    int buttons_ = 0;
    int escapes_ = 0;
    bool surfaceClosed_ = false;
    bool lost_ = false;
    int endCode_ = 0;
    std::atomic<bool> closeRequested_{false};
    std::atomic<bool> resetRequested_{false};
    std::atomic<bool> continued_{false};
    EGLDisplay eglDisplay_ = nullptr;
    EGLConfig eglConfig_ = nullptr;
    void* eglRoot_ = nullptr;
};

} // namespace platform
