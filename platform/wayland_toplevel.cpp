// SPDX-License-Identifier: MIT
// The shell-window kind: a plain xdg-shell toplevel on Wayland (never X11,
// whatever DISPLAY says) for a desktop's own plug-in to place, drawn at
// whatever size the compositor gives it; it never asks to be full-screen and
// draws no decorations. As a wallpaper its input is not its own (the window
// takes none); as a screensaver Esc, a button or a far move ends it, by the
// same rule as vesk's own window. It runs on the program's one thread:
// SIGTERM, SIGINT and SIGHUP end it with 0, SIGUSR1 starts it afresh. Its
// buffers take the scale of the output the surface is on (a monitor at scale 2
// gets its full pixels, not an enlarged half).
#include <csignal>
#include <cstring>
#include <vector>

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
        for (const Output& o : outputs_)
            wl_output_destroy(o.output);
        outputs_.clear();
        DestroyRole();
        if (base_) xdg_wm_base_destroy(base_);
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
    bool EndRequested() override { return endSignal || WaylandKind::EndRequested(); }
    // The signals' own flags: no other thread asks this window to start afresh.
    bool TakeResetRequest() override { return platform::TakeResetRequest(); }
    bool TakeContinued() override { return platform::TakeContinued(); }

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
    void OutputScaleEvent(wl_output* output, int32_t factor) {
        for (Output& o : outputs_)
            if (o.output == output) o.scale = factor > 0 ? factor : 1;
    }
    // The plug-in puts the window on one monitor: the last output entered.
    void SurfaceEntered(wl_output* output) {
        for (const Output& o : outputs_)
            if (o.output == output) {
                OutputScale(o.scale);
                OutputDone();
            }
    }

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
    struct Output {
        wl_output* output = nullptr;
        int32_t scale = 1;
    };

    bool inputEnds_;
    std::vector<Output> outputs_;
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

void OutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                    const char*, int32_t) {}
void OutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void OutputDoneEvent(void*, wl_output*) {}
void OutputScaleEvent(void* data, wl_output* output, int32_t factor) {
    Of(data)->OutputScaleEvent(output, factor);
}
void OutputName(void*, wl_output*, const char*) {}
void OutputDescription(void*, wl_output*, const char*) {}
const wl_output_listener outputListener = {OutputGeometry,   OutputMode, OutputDoneEvent,
                                           OutputScaleEvent, OutputName, OutputDescription};

void SurfaceEnter(void* data, wl_surface*, wl_output* output) {
    Of(data)->SurfaceEntered(output);
}
void SurfaceLeave(void*, wl_surface*, wl_output*) {}
const wl_surface_listener wlSurfaceListener = {SurfaceEnter, SurfaceLeave};

bool ShellWindow::BindRoleGlobal(wl_registry* registry, uint32_t name, const char* interface,
                                 uint32_t version) {
    if (std::strcmp(interface, wl_output_interface.name) == 0) {
        Output o;
        // Version 2 has the scale event.
        o.output = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, Version(version, 2)));
        wl_output_add_listener(o.output, &outputListener, this);
        outputs_.push_back(o);
        return true;
    }
    if (std::strcmp(interface, xdg_wm_base_interface.name) != 0) return false;
    // Version 3 at most: the events of later ones say nothing vesk uses.
    base_ = static_cast<xdg_wm_base*>(
        wl_registry_bind(registry, name, &xdg_wm_base_interface, Version(version, 3)));
    xdg_wm_base_add_listener(base_, &baseListener, this);
    return true;
}

void ShellWindow::MakeRole(wl_surface* surface) {
    wl_surface_add_listener(surface, &wlSurfaceListener, this);
    xdgSurface_ = xdg_wm_base_get_xdg_surface(base_, surface);
    xdg_surface_add_listener(xdgSurface_, &surfaceListener, this);
    toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
    xdg_toplevel_add_listener(toplevel_, &toplevelListener, this);
    // The desktop's plug-in finds the window by these.
    xdg_toplevel_set_title(toplevel_, "Vesk");
    xdg_toplevel_set_app_id(toplevel_, "vesk");
}

} // namespace

std::unique_ptr<WindowKind> MakeShellWindow(bool inputEnds) {
    return std::make_unique<ShellWindow>(inputEnds);
}

} // namespace platform
