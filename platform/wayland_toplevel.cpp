// SPDX-License-Identifier: MIT
// The shell-window kind: a plain xdg-shell toplevel on Wayland (never X11,
// whatever DISPLAY says) for a desktop's own plug-in to place, drawn at
// whatever size the compositor gives it; it never asks to be full-screen and
// draws no decorations. As a wallpaper its input is not its own (the window
// takes none); as a screensaver Esc, a button or a far move ends it, by the
// same rule as vesk's own window. It runs on the program's one thread:
// SIGTERM, SIGINT and SIGHUP end it with 0, SIGUSR1 starts it afresh.
#include <csignal>
#include <cstring>

#include "platform/kinds.h"
#include "platform/system.h"
#include "platform/wayland_kind.h"
#include "xdg-shell-client-protocol.h"

namespace platform {

namespace {

volatile std::sig_atomic_t endSignal = 0;
void OnEndSignal(int) {
    endSignal = 1;
}

// Used where the compositor leaves the size to the client (a configure of 0 × 0).
constexpr uint32_t FallbackWidth = 640, FallbackHeight = 480;

class ShellWindow final : public WaylandKind {
  public:
    explicit ShellWindow(bool inputEnds) : WaylandKind(nullptr), inputEnds_(inputEnds) {}

    bool OwnsWindow() const override { return false; }
    bool InputEnds() const override { return inputEnds_; }

    void Connect() override {
        WaylandKind::Connect();
        struct sigaction action {};
        action.sa_handler = OnEndSignal;
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            sigaction(signal, &action, nullptr);
        InstallGuestSignals();
    }
    void Disconnect() override {
        if (toplevel_) xdg_toplevel_destroy(toplevel_);
        if (xdgSurface_) xdg_surface_destroy(xdgSurface_);
        if (base_) xdg_wm_base_destroy(base_);
        toplevel_ = nullptr;
        xdgSurface_ = nullptr;
        base_ = nullptr;
        WaylandKind::Disconnect();
    }
    void PumpEvents(WindowRec* window, WindowEvents& events) override {
        WaylandKind::PumpEvents(window, events);
        if (endSignal) events.CloseRequested();
    }
    void WaitForEvents(WindowRec* window, long timeoutMicros) override {
        if (!endSignal) WaylandKind::WaitForEvents(window, timeoutMicros);
    }
    // Both flags are taken: the signals' own and the base's.
    bool TakeResetRequest() override {
        const bool signalled = platform::TakeResetRequest();
        return WaylandKind::TakeResetRequest() || signalled;
    }
    bool TakeContinued() override {
        const bool signalled = platform::TakeContinued();
        return WaylandKind::TakeContinued() || signalled;
    }

    // Listener entry points.
    void Ping(uint32_t serial) { xdg_wm_base_pong(base_, serial); }
    void ToplevelSize(int32_t width, int32_t height) {
        if (width > 0 && height > 0) {
            width_ = static_cast<uint32_t>(width);
            height_ = static_cast<uint32_t>(height);
        }
    }
    void SurfaceConfigured(uint32_t serial) {
        xdg_surface_ack_configure(xdgSurface_, serial);
        RoleConfigured(width_, height_);
    }
    void ToplevelClosed() { RoleClosed(); }

  protected:
    bool BindRoleGlobal(wl_registry* registry, uint32_t name, const char* interface,
                        uint32_t version) override;
    std::string RoleMissing() const override {
        return base_ ? "" : "the Wayland compositor offers no xdg-shell (xdg_wm_base)";
    }
    void MakeRole(wl_surface* surface) override;
    void DestroyRole() override {
        if (toplevel_) xdg_toplevel_destroy(toplevel_);
        if (xdgSurface_) xdg_surface_destroy(xdgSurface_);
        toplevel_ = nullptr;
        xdgSurface_ = nullptr;
    }

  private:
    bool inputEnds_;
    xdg_wm_base* base_ = nullptr;
    xdg_surface* xdgSurface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    uint32_t width_ = FallbackWidth, height_ = FallbackHeight;
};

ShellWindow* Of(void* data) {
    return static_cast<ShellWindow*>(data);
}

void BasePing(void* data, xdg_wm_base*, uint32_t serial) {
    Of(data)->Ping(serial);
}
const xdg_wm_base_listener baseListener = {BasePing};

void SurfaceConfigure(void* data, xdg_surface*, uint32_t serial) {
    Of(data)->SurfaceConfigured(serial);
}
const xdg_surface_listener surfaceListener = {SurfaceConfigure};

void ToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    Of(data)->ToplevelSize(width, height);
}
void ToplevelClose(void* data, xdg_toplevel*) {
    Of(data)->ToplevelClosed();
}
void ToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener toplevelListener = {ToplevelConfigure, ToplevelClose, ToplevelBounds,
                                                ToplevelCapabilities};

bool ShellWindow::BindRoleGlobal(wl_registry* registry, uint32_t name, const char* interface,
                                 uint32_t version) {
    if (std::strcmp(interface, xdg_wm_base_interface.name) != 0) return false;
    // Version 3 at most: the events of later ones say nothing vesk uses.
    base_ = static_cast<xdg_wm_base*>(
        wl_registry_bind(registry, name, &xdg_wm_base_interface, version < 3 ? version : 3));
    xdg_wm_base_add_listener(base_, &baseListener, this);
    return true;
}

void ShellWindow::MakeRole(wl_surface* surface) {
    xdgSurface_ = xdg_wm_base_get_xdg_surface(base_, surface);
    xdg_surface_add_listener(xdgSurface_, &surfaceListener, this);
    toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
    xdg_toplevel_add_listener(toplevel_, &toplevelListener, this);
    // The desktop's plug-in finds the window by these.
    xdg_toplevel_set_title(toplevel_, "Vesk");
    xdg_toplevel_set_app_id(toplevel_, "vesk");
    if (!inputEnds_) {
        // A wallpaper's input is not its own: clicks go through to what is below.
        wl_region* empty = wl_compositor_create_region(compositor_);
        wl_surface_set_input_region(surface, empty);
        wl_region_destroy(empty);
    }
}

} // namespace

std::unique_ptr<WindowKind> MakeShellWindow(bool inputEnds) {
    return std::make_unique<ShellWindow>(inputEnds);
}

} // namespace platform
