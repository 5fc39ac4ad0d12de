// SPDX-License-Identifier: MIT
// The shell-window kind of --shell-window: one xdg-shell toplevel with no
// decorations, no title the desktop would show and no wish to be full-screen,
// drawn at whatever size the compositor configures. A desktop's own plug-in
// (the GNOME Shell extension) starts vesk as its client, knows the window by
// that client and places it below or above everything. The wallpaper takes no
// input at all; the screen saver takes the seat, and the form's ending rule
// ends it. Its buffers follow the scale of the output it is on.
#include "platform/shell_window.h"

#include <signal.h>

#include <cstdio>
#include <cstring>

#include "platform/system.h"
#include "xdg-shell-client-protocol.h"

namespace platform {

namespace {

// The size of the first buffer, before the plug-in has sized the window: a
// compositor does not place a window that has shown nothing yet.
constexpr int32_t FirstWidth = 640;
constexpr int32_t FirstHeight = 360;

// The kind the signals end: one per process, on its main thread.
ShellWindow* signalled = nullptr;
void EndOnSignal(int) {
    // An atomic flag and a write to an eventfd: safe in a handler.
    if (signalled) signalled->RequestClose();
}

ShellWindow* Of(void* data) {
    return static_cast<ShellWindow*>(data);
}

uint32_t Version(uint32_t offered, uint32_t wanted) {
    return offered < wanted ? offered : wanted;
}

void WmBasePing(void* data, xdg_wm_base*, uint32_t serial) {
    Of(data)->Ping(serial);
}
const xdg_wm_base_listener wmBaseListener = {WmBasePing};

void SurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    Of(data)->SurfaceConfigured(surface, serial);
}
const xdg_surface_listener surfaceListener = {SurfaceConfigure};

void ToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    Of(data)->ToplevelConfigured(width, height);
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
void OutputDone(void*, wl_output*) {}
void OutputScale(void* data, wl_output* output, int32_t factor) {
    Of(data)->OutputScaleEvent(output, factor);
}
void OutputName(void*, wl_output*, const char*) {}
void OutputDescription(void*, wl_output*, const char*) {}
const wl_output_listener outputListener = {OutputGeometry, OutputMode, OutputDone,
                                           OutputScale,    OutputName, OutputDescription};

void SurfaceEnter(void* data, wl_surface*, wl_output* output) {
    Of(data)->SurfaceEntered(output);
}
void SurfaceLeave(void*, wl_surface*, wl_output*) {}
const wl_surface_listener wlSurfaceListener = {SurfaceEnter, SurfaceLeave};

} // namespace

void ShellWindow::CannotDraw(const std::string& line) {
    std::fprintf(stderr, "vesk: %s\n", line.c_str());
}

void ShellWindow::Connect() {
    WaylandKind::Connect();
    signalled = this;
    struct sigaction action {};
    action.sa_handler = EndOnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

void ShellWindow::Disconnect() {
    for (const Output& o : outputs_)
        wl_output_destroy(o.output);
    outputs_.clear();
    if (shell_) xdg_wm_base_destroy(shell_);
    shell_ = nullptr;
    WaylandKind::Disconnect();
    signalled = nullptr;
}

bool ShellWindow::BindRoleGlobal(wl_registry* registry, uint32_t name, const char* interface,
                                 uint32_t version) {
    if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        shell_ = static_cast<xdg_wm_base*>(
            wl_registry_bind(registry, name, &xdg_wm_base_interface, Version(version, 4)));
        xdg_wm_base_add_listener(shell_, &wmBaseListener, this);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        Output o;
        o.output = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, Version(version, 2)));
        wl_output_add_listener(o.output, &outputListener, this);
        outputs_.push_back(o);
    } else {
        return false;
    }
    return true;
}

std::string ShellWindow::RoleMissing() const {
    return shell_ ? "" : "the Wayland compositor offers no xdg-shell";
}

void ShellWindow::Ping(uint32_t serial) {
    xdg_wm_base_pong(shell_, serial);
}

void ShellWindow::MakeRole(wl_surface* surface) {
    wl_surface_add_listener(surface, &wlSurfaceListener, this);
    xdgSurface_ = xdg_wm_base_get_xdg_surface(shell_, surface);
    xdg_surface_add_listener(xdgSurface_, &surfaceListener, this);
    toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
    xdg_toplevel_add_listener(toplevel_, &toplevelListener, this);
    xdg_toplevel_set_app_id(toplevel_, "vesk");
    if (role_ == ShellWindowRole::Wallpaper) {
        // No input at all: clicks go through to the desktop below.
        wl_region* empty = wl_compositor_create_region(compositor_);
        wl_surface_set_input_region(surface, empty);
        wl_region_destroy(empty);
    }
}

void ShellWindow::DestroyRole() {
    if (toplevel_) xdg_toplevel_destroy(toplevel_);
    if (xdgSurface_) xdg_surface_destroy(xdgSurface_);
    toplevel_ = nullptr;
    xdgSurface_ = nullptr;
}

void ShellWindow::ToplevelConfigured(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
}

// The toplevel's size takes effect with the xdg_surface's configure that
// follows it; 0 leaves the size to the window.
void ShellWindow::SurfaceConfigured(xdg_surface* surface, uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    const int32_t width = width_ > 0 ? width_ : FirstWidth;
    const int32_t height = height_ > 0 ? height_ : FirstHeight;
    RoleConfigured(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

void ShellWindow::OutputScaleEvent(void* output, int32_t factor) {
    for (Output& o : outputs_)
        if (o.output == output) o.scale = factor > 0 ? factor : 1;
}

// The buffers take the scale of the output the surface went onto (the plug-in
// puts it on one monitor only).
void ShellWindow::SurfaceEntered(void* output) {
    for (const Output& o : outputs_)
        if (o.output == output) {
            OutputScale(o.scale);
            WaylandKind::OutputDone();
        }
}

std::unique_ptr<WindowKind> MakeShellWindow(ShellWindowRole role) {
    return std::make_unique<ShellWindow>(role);
}

} // namespace platform
