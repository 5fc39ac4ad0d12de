// SPDX-License-Identifier: MIT
// The layer-surface kind (see layer_surface.cpp), for the output threads that
// make one each. Private to platform/.
#pragma once
#include <cstdint>

#include "platform/layer_kind.h"
#include "platform/wayland_kind.h"

struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace platform {

class LayerSurface final : public WaylandKind {
  public:
    // output: the wl_output global to draw on; pointer: the overlay's pointer,
    // shared by every output; display: the process's connection, which the
    // watcher of the outputs holds.
    LayerSurface(LayerKind kind, uint32_t output, SharedPointer* pointer, wl_display* display)
        : WaylandKind(pointer, display), kind_(kind), outputGlobal_(output) {}

    bool OwnsWindow() const override { return false; }
    bool InputEnds() const override { return kind_ == LayerKind::Overlay; }
    void Disconnect() override;

    // Listener entry points.
    void OutputScaleEvent(int32_t factor) { OutputScale(factor); }
    void OutputDoneEvent() { OutputDone(); }
    void OutputPlaced(int32_t x, int32_t y) {
        outputX_ = x;
        outputY_ = y;
    }
    void Configured(uint32_t width, uint32_t height) { RoleConfigured(width, height); }
    void Closed() { RoleClosed(); }

  protected:
    bool BindRoleGlobal(wl_registry* registry, uint32_t name, const char* interface,
                        uint32_t version) override;
    void RoleBound() override;
    std::string RoleMissing() const override;
    bool RoleGone() const override { return output_ == nullptr; }
    bool RoleGlobal(uint32_t name) const override { return name == outputGlobal_; }
    void MakeRole(wl_surface* surface) override;
    void DestroyRole() override;
    void LayoutOrigin(int32_t* x, int32_t* y) const override {
        *x = outputX_;
        *y = outputY_;
    }

  private:
    LayerKind kind_;
    uint32_t outputGlobal_;
    zwlr_layer_shell_v1* shell_ = nullptr;
    wl_output* output_ = nullptr;
    zxdg_output_manager_v1* xdgOutputs_ = nullptr;
    zxdg_output_v1* xdgOutput_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    int32_t outputX_ = 0, outputY_ = 0;
};

} // namespace platform
