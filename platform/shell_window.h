// SPDX-License-Identifier: MIT
// The shell-window kind (see shell_window.cpp): a plain Wayland toplevel that
// a desktop's own plug-in places and sizes. Private to platform/.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kinds.h"
#include "platform/wayland_kind.h"

struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;

namespace platform {

class ShellWindow final : public WaylandKind {
  public:
    explicit ShellWindow(ShellWindowRole role) : WaylandKind(nullptr), role_(role) {}

    bool OwnsWindow() const override { return false; }
    bool InputEnds() const override { return role_ == ShellWindowRole::Screensaver; }
    // The plug-in restarts a vesk that ends by itself: one that cannot draw
    // says so once and waits for its end instead.
    bool WaitsWhenItCannotDraw() const override { return true; }
    void CannotDraw(const std::string& line) override;
    void Connect() override;
    void Disconnect() override;

    // Listener entry points.
    void Ping(uint32_t serial);
    void SurfaceConfigured(xdg_surface* surface, uint32_t serial);
    void ToplevelConfigured(int32_t width, int32_t height);
    void ToplevelClosed() { RoleClosed(); }
    void OutputScaleEvent(void* output, int32_t factor);
    void SurfaceEntered(void* output);

  protected:
    bool BindRoleGlobal(wl_registry* registry, uint32_t name, const char* interface,
                        uint32_t version) override;
    std::string RoleMissing() const override;
    void MakeRole(wl_surface* surface) override;
    void DestroyRole() override;

  private:
    struct Output {
        wl_output* output = nullptr;
        int32_t scale = 1;
    };

    ShellWindowRole role_;
    xdg_wm_base* shell_ = nullptr;
    xdg_surface* xdgSurface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    std::vector<Output> outputs_;
    // The last size the compositor asked for (0: the window's own choice).
    int32_t width_ = 0, height_ = 0;
};

} // namespace platform
