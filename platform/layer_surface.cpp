// SPDX-License-Identifier: MIT
// The layer-surface kind of --wallpaper and --overlay: one wlr-layer-shell
// surface on one output, anchored to its four edges over the whole output;
// the wallpaper in the background layer with no input at all, the overlay
// above everything with the keyboard, ended by input.
#include <cstring>

#include "platform/layer_surface.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace platform {

namespace {

LayerSurface* Of(void* data) {
    return static_cast<LayerSurface*>(data);
}

void OutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                    const char*, int32_t) {}
void OutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void OutputDone(void* data, wl_output*) {
    Of(data)->OutputDoneEvent();
}
void OutputScale(void* data, wl_output*, int32_t factor) {
    Of(data)->OutputScaleEvent(factor);
}
void OutputName(void*, wl_output*, const char*) {}
void OutputDescription(void*, wl_output*, const char*) {}
const wl_output_listener outputListener = {OutputGeometry, OutputMode, OutputDone,
                                           OutputScale,    OutputName, OutputDescription};

// The output's place in the layout: xdg-output's logical position (wl_output's
// own geometry says 0, 0 for every output under wlroots).
void XdgOutputPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    Of(data)->OutputPlaced(x, y);
}
void XdgOutputSize(void*, zxdg_output_v1*, int32_t, int32_t) {}
void XdgOutputDone(void*, zxdg_output_v1*) {}
void XdgOutputName(void*, zxdg_output_v1*, const char*) {}
void XdgOutputDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener xdgOutputListener = {XdgOutputPosition, XdgOutputSize, XdgOutputDone,
                                                   XdgOutputName, XdgOutputDescription};

void LayerConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width,
                    uint32_t height) {
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    Of(data)->Configured(width, height);
}
void LayerClosed(void* data, zwlr_layer_surface_v1*) {
    Of(data)->Closed();
}
const zwlr_layer_surface_v1_listener layerListener = {LayerConfigure, LayerClosed};

} // namespace

void LayerSurface::Disconnect() {
    if (xdgOutput_) zxdg_output_v1_destroy(xdgOutput_);
    if (xdgOutputs_) zxdg_output_manager_v1_destroy(xdgOutputs_);
    // On the process's connection what is only forgotten here stays with the
    // compositor: released where the version has the request (and never
    // asked for where it does not: that is a protocol error for every output).
    if (output_) {
        if (wl_output_get_version(output_) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
            wl_output_release(output_);
        else
            wl_output_destroy(output_);
    }
    if (shell_) {
        if (zwlr_layer_shell_v1_get_version(shell_) >= ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION)
            zwlr_layer_shell_v1_destroy(shell_);
        else
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(shell_));
    }
    xdgOutput_ = nullptr;
    xdgOutputs_ = nullptr;
    output_ = nullptr;
    shell_ = nullptr;
    WaylandKind::Disconnect();
}

bool LayerSurface::BindRoleGlobal(wl_registry* registry, uint32_t name, const char* interface,
                                  uint32_t version) {
    if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
        shell_ = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, Version(version, 1)));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && name == outputGlobal_) {
        output_ = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, Version(version, 4)));
        wl_output_add_listener(output_, &outputListener, this);
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 &&
               InputEnds()) {
        xdgOutputs_ = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
            registry, name, &zxdg_output_manager_v1_interface, Version(version, 3)));
    } else {
        return false;
    }
    return true;
}

void LayerSurface::RoleBound() {
    if (xdgOutputs_ && output_) {
        xdgOutput_ = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, output_);
        zxdg_output_v1_add_listener(xdgOutput_, &xdgOutputListener, this);
    }
}

std::string LayerSurface::RoleMissing() const {
    return shell_ ? "" : "the Wayland compositor offers no layer-shell";
}

void LayerSurface::MakeRole(wl_surface* surface) {
    const bool wallpaper = kind_ == LayerKind::Wallpaper;
    layer_ = zwlr_layer_shell_v1_get_layer_surface(
        shell_, surface, output_,
        wallpaper ? ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND : ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
        "vesk");
    zwlr_layer_surface_v1_add_listener(layer_, &layerListener, this);
    zwlr_layer_surface_v1_set_size(layer_, 0, 0);
    zwlr_layer_surface_v1_set_anchor(
        layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                    ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // -1: the whole output, under a panel's reserved strip too; it reserves none itself.
    zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        layer_, wallpaper ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE
                          : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
}

void LayerSurface::DestroyRole() {
    if (layer_) zwlr_layer_surface_v1_destroy(layer_);
    layer_ = nullptr;
}

} // namespace platform
