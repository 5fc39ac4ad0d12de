// SPDX-License-Identifier: MIT
// A child of the Wayland path: the connection, the one layer surface on its
// output, the EGL context that draws there, frame callbacks, and the overlay's
// input. One surface per process, so the state is one file-level struct.
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-egl.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/egl.h"
#include "platform/overlay_input.h"
#include "platform/wayland.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace platform {

struct LayerWindow {
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    wl_egl_window* eglWindow = nullptr;
    EGLSurface eglSurface = nullptr;
    uint32_t logicalWidth = 0, logicalHeight = 0; // from configure
    int pixelWidth = 0, pixelHeight = 0;          // what the buffers are
    bool configured = false;
};

namespace {

struct Connection {
    LayerKind kind = LayerKind::None;
    uint32_t outputGlobal = 0;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    zwlr_layer_shell_v1* shell = nullptr;
    wl_output* output = nullptr;
    int32_t scale = 1;
    zxdg_output_manager_v1* xdgOutputs = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    int32_t outputX = 0, outputY = 0; // the output's place in the compositor's layout
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    LayerWindow* window = nullptr;
    std::vector<wl_callback*> frames; // frame callbacks asked for and not yet done
    bool resized = false;
    Point pointerAt{0, 0, false};
    OverlayInput input;
    EGLDisplay eglDisplay = nullptr;
    EGLConfig eglConfig = nullptr;
};
Connection wl;

volatile std::sig_atomic_t closeRequested = 0;
void OnCloseSignal(int) {
    closeRequested = 1;
}

// The compositor is gone: the parent says so; a child only ends, at once,
// with nothing of EGL or GL torn down over a dead connection.
[[noreturn]] void ConnectionLost() {
    std::_Exit(1);
}

[[noreturn]] void OutputGone() {
    std::_Exit(OutputGoneExit);
}

// The size the buffers must have: the configured size at the output's scale.
void ApplySize() {
    LayerWindow* w = wl.window;
    if (!w || !w->configured) return;
    const int width = static_cast<int>(w->logicalWidth) * wl.scale;
    const int height = static_cast<int>(w->logicalHeight) * wl.scale;
    if (width == w->pixelWidth && height == w->pixelHeight) return;
    w->pixelWidth = width;
    w->pixelHeight = height;
    wl_surface_set_buffer_scale(w->surface, wl.scale);
    if (w->eglWindow) {
        wl_egl_window_resize(w->eglWindow, width, height, 0, 0);
        wl.resized = true;
    }
}

// ---- output ----

void OutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                    const char*, int32_t) {}
void OutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void OutputDone(void*, wl_output*) {
    ApplySize();
}
void OutputScale(void*, wl_output*, int32_t factor) {
    wl.scale = factor > 0 ? factor : 1;
}
void OutputName(void*, wl_output*, const char*) {}
void OutputDescription(void*, wl_output*, const char*) {}
// The output's place in the layout: xdg-output's logical position (wl_output's
// own geometry says 0, 0 for every output under wlroots).
void XdgOutputPosition(void*, zxdg_output_v1*, int32_t x, int32_t y) {
    wl.outputX = x;
    wl.outputY = y;
}
void XdgOutputSize(void*, zxdg_output_v1*, int32_t, int32_t) {}
void XdgOutputDone(void*, zxdg_output_v1*) {}
void XdgOutputName(void*, zxdg_output_v1*, const char*) {}
void XdgOutputDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener xdgOutputListener = {XdgOutputPosition, XdgOutputSize, XdgOutputDone,
                                                   XdgOutputName, XdgOutputDescription};

const wl_output_listener outputListener = {OutputGeometry, OutputMode, OutputDone,
                                           OutputScale,    OutputName, OutputDescription};

// ---- input (the overlay only) ----

void PointerPosition(wl_fixed_t x, wl_fixed_t y) {
    wl.pointerAt.x = wl_fixed_to_int(x) * wl.scale;
    wl.pointerAt.y = wl_fixed_to_int(y) * wl.scale;
    wl.pointerAt.known = true;
    // The end on input measures in the layout, the same on every output.
    wl.input.PointerAt(wl.outputX + wl_fixed_to_int(x), wl.outputY + wl_fixed_to_int(y));
}
void PointerEnter(void*, wl_pointer* pointer, uint32_t serial, wl_surface*, wl_fixed_t x,
                  wl_fixed_t y) {
    wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0); // hidden over the overlay
    PointerPosition(x, y);
}
void PointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) {
    wl.pointerAt.known = false;
}
void PointerMotion(void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    PointerPosition(x, y);
}
void PointerButton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t state) {
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) wl.input.ButtonPressed();
}
void PointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void PointerFrame(void*, wl_pointer*) {}
void PointerAxisSource(void*, wl_pointer*, uint32_t) {}
void PointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void PointerAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
void PointerAxisValue120(void*, wl_pointer*, uint32_t, int32_t) {}
const wl_pointer_listener pointerListener = {
    PointerEnter, PointerLeave,      PointerMotion,   PointerButton,       PointerAxis,
    PointerFrame, PointerAxisSource, PointerAxisStop, PointerAxisDiscrete, PointerAxisValue120};

void KeyboardKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) {
    close(fd); // raw key codes are enough: Esc is the only key that counts
}
void KeyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void KeyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void KeyboardKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) wl.input.KeyPressed(key);
}
void KeyboardModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void KeyboardRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener keyboardListener = {KeyboardKeymap, KeyboardEnter,     KeyboardLeave,
                                               KeyboardKey,    KeyboardModifiers, KeyboardRepeat};

void SeatCapabilities(void*, wl_seat* seat, uint32_t caps) {
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !wl.pointer) {
        wl.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(wl.pointer, &pointerListener, nullptr);
    }
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !wl.keyboard) {
        wl.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(wl.keyboard, &keyboardListener, nullptr);
    }
}
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener = {SeatCapabilities, SeatName};

// ---- registry ----

uint32_t Version(uint32_t offered, uint32_t wanted) {
    return offered < wanted ? offered : wanted;
}

void RegistryGlobal(void*, wl_registry* registry, uint32_t name, const char* interface,
                    uint32_t version) {
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        wl.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, Version(version, 4)));
    } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
        wl.shell = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, Version(version, 1)));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && name == wl.outputGlobal) {
        wl.output = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, Version(version, 4)));
        wl_output_add_listener(wl.output, &outputListener, nullptr);
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 &&
               wl.kind == LayerKind::Overlay) {
        wl.xdgOutputs = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
            registry, name, &zxdg_output_manager_v1_interface, Version(version, 3)));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !wl.seat &&
               wl.kind == LayerKind::Overlay) {
        wl.seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, Version(version, 5)));
        wl_seat_add_listener(wl.seat, &seatListener, nullptr);
    }
}

void RegistryGlobalRemove(void*, wl_registry*, uint32_t name) {
    if (name == wl.outputGlobal) OutputGone();
}
const wl_registry_listener registryListener = {RegistryGlobal, RegistryGlobalRemove};

// ---- layer surface ----

void LayerConfigure(void*, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width,
                    uint32_t height) {
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    LayerWindow* w = wl.window;
    if (!w) return;
    w->logicalWidth = width;
    w->logicalHeight = height;
    w->configured = true;
    ApplySize();
}
void LayerClosed(void*, zwlr_layer_surface_v1*) {
    OutputGone(); // the surface will not be shown again
}
const zwlr_layer_surface_v1_listener layerListener = {LayerConfigure, LayerClosed};

// At most this many frames wait for the compositor's callback: the next frame
// is drawn while the last one waits to be shown, so the compositor's latency
// does not slow the frame rate, and an output that shows nothing (it sends no
// callbacks) costs no more than these frames.
constexpr size_t FramesInFlight = 2;

void FrameDone(void*, wl_callback* callback, uint32_t) {
    wl_callback_destroy(callback);
    for (auto it = wl.frames.begin(); it != wl.frames.end(); ++it)
        if (*it == callback) {
            wl.frames.erase(it);
            break;
        }
}
const wl_callback_listener frameListener = {FrameDone};

// The start the parent shares among the overlay's children, when this process
// is one of them; otherwise this process keeps its own.
void ShareOverlayStart() {
    char link[128];
    const std::string path = "/proc/self/fd/" + std::to_string(OverlayStartDescriptor);
    const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    if (n <= 0) return;
    link[n] = '\0';
    if (std::strncmp(link, "/memfd:", 7) != 0 ||
        std::strncmp(link + 7, OverlayStartName, std::strlen(OverlayStartName)) != 0)
        return;
    void* page = mmap(nullptr, sizeof(SharedPointerStart), PROT_READ | PROT_WRITE, MAP_SHARED,
                      OverlayStartDescriptor, 0);
    close(OverlayStartDescriptor);
    if (page != MAP_FAILED) wl.input.Share(static_cast<SharedPointerStart*>(page));
}

// "call failed (0x…)" with EGL's error code of the moment.
std::string EGLFailure(const char* call) {
    char text[64];
    std::snprintf(text, sizeof text, "%s failed (0x%x)", call,
                  static_cast<unsigned>(egl.eglGetError()));
    return text;
}

void Roundtrip() {
    if (wl_display_roundtrip(wl.display) < 0) ConnectionLost();
}

} // namespace

void SelectLayerSurface(LayerKind kind, uint32_t output) {
    wl.kind = kind;
    wl.outputGlobal = output;
}

bool LayerPath() {
    return wl.kind != LayerKind::None;
}

void LayerConnect() {
    wl.display = wl_display_connect(nullptr);
    if (!wl.display) {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        std::fprintf(stderr, "vesk: cannot connect to the Wayland display %s\n",
                     name && *name ? name : "(WAYLAND_DISPLAY unset)");
        std::exit(1);
    }
    wl.registry = wl_display_get_registry(wl.display);
    wl_registry_add_listener(wl.registry, &registryListener, nullptr);
    Roundtrip(); // the globals
    if (wl.xdgOutputs && wl.output) {
        wl.xdgOutput = zxdg_output_manager_v1_get_xdg_output(wl.xdgOutputs, wl.output);
        zxdg_output_v1_add_listener(wl.xdgOutput, &xdgOutputListener, nullptr);
    }
    Roundtrip(); // what the bound output and seat say about themselves
    if (!wl.shell || !wl.compositor) {
        std::fprintf(stderr, "vesk: the Wayland compositor offers no layer-shell\n");
        std::exit(1);
    }
    if (!wl.output) OutputGone(); // removed before this child could bind it
    if (wl.kind == LayerKind::Overlay) ShareOverlayStart();
    struct sigaction action {};
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

LayerWindow* CreateLayerWindow(int* width, int* height, std::string* error) {
    auto* w = new LayerWindow;
    wl.window = w;
    w->surface = wl_compositor_create_surface(wl.compositor);
    const bool wallpaper = wl.kind == LayerKind::Wallpaper;
    w->layer = zwlr_layer_shell_v1_get_layer_surface(
        wl.shell, w->surface, wl.output,
        wallpaper ? ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND : ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
        "vesk");
    zwlr_layer_surface_v1_add_listener(w->layer, &layerListener, nullptr);
    zwlr_layer_surface_v1_set_size(w->layer, 0, 0);
    zwlr_layer_surface_v1_set_anchor(
        w->layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                      ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // -1: the whole output, under a panel's reserved strip too; it reserves none itself.
    zwlr_layer_surface_v1_set_exclusive_zone(w->layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        w->layer, wallpaper ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE
                            : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    if (wallpaper) {
        // No input at all: clicks go through to the desktop.
        wl_region* empty = wl_compositor_create_region(wl.compositor);
        wl_surface_set_input_region(w->surface, empty);
        wl_region_destroy(empty);
    }
    wl_surface_commit(w->surface);
    while (!w->configured)
        if (wl_display_dispatch(wl.display) < 0) ConnectionLost();
    if (w->pixelWidth <= 0 || w->pixelHeight <= 0) {
        *error = "the compositor gave the layer surface no size";
        return w; // the form reports it; the window is released with the form
    }
    w->eglWindow = wl_egl_window_create(w->surface, w->pixelWidth, w->pixelHeight);
    if (!w->eglWindow) {
        *error = "cannot make an EGL window on the layer surface";
        return w;
    }
    w->eglSurface = egl.eglCreateWindowSurface(wl.eglDisplay, wl.eglConfig, w->eglWindow, nullptr);
    if (!w->eglSurface) {
        *error = EGLFailure("eglCreateWindowSurface");
        return w;
    }
    *width = w->pixelWidth;
    *height = w->pixelHeight;
    wl.resized = false;
    return w;
}

void DestroyLayerWindow(LayerWindow* w) {
    if (!w) return;
    if (w->eglSurface) egl.eglDestroySurface(wl.eglDisplay, w->eglSurface);
    if (w->eglWindow) wl_egl_window_destroy(w->eglWindow);
    for (wl_callback* frame : wl.frames)
        wl_callback_destroy(frame);
    wl.frames.clear();
    zwlr_layer_surface_v1_destroy(w->layer);
    wl_surface_destroy(w->surface);
    wl_display_flush(wl.display);
    if (wl.window == w) wl.window = nullptr;
    delete w;
}

LayerEvents PumpLayerEvents() {
    LayerEvents events;
    while (wl_display_prepare_read(wl.display) != 0)
        if (wl_display_dispatch_pending(wl.display) < 0) ConnectionLost();
    if (wl_display_flush(wl.display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(wl.display);
        ConnectionLost();
    }
    pollfd fd{wl_display_get_fd(wl.display), POLLIN, 0};
    if (poll(&fd, 1, 0) > 0) {
        if (wl_display_read_events(wl.display) < 0) ConnectionLost();
    } else {
        wl_display_cancel_read(wl.display);
    }
    if (wl_display_dispatch_pending(wl.display) < 0) ConnectionLost();
    if (wl.resized && wl.window) {
        wl.resized = false;
        events.resized = true;
        events.width = wl.window->pixelWidth;
        events.height = wl.window->pixelHeight;
    }
    events.close = closeRequested != 0 || wl.input.Ended();
    return events;
}

void WaitForLayerEvents(long timeoutMicros) {
    if (closeRequested) return;
    if (wl_display_prepare_read(wl.display) != 0) return; // events queued already
    wl_display_flush(wl.display);
    pollfd fd{wl_display_get_fd(wl.display), POLLIN, 0};
    const timespec timeout{timeoutMicros / 1000000, (timeoutMicros % 1000000) * 1000};
    // A signal ends the wait too (EINTR): a close request is news for the caller.
    if (ppoll(&fd, 1, &timeout, nullptr) > 0) {
        if (wl_display_read_events(wl.display) < 0) ConnectionLost();
    } else {
        wl_display_cancel_read(wl.display);
    }
}

bool LayerLoadEGL(std::string* error) {
    if (wl.eglDisplay) return true;
    if (!LoadEGL(error)) return false;
    wl.eglDisplay = egl.eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, wl.display, nullptr);
    EGLint major = 0, minor = 0;
    if (!wl.eglDisplay || !egl.eglInitialize(wl.eglDisplay, &major, &minor)) {
        *error = "cannot initialise EGL on the Wayland display";
        wl.eglDisplay = nullptr;
        return false;
    }
    if (!egl.eglBindAPI(EGL_OPENGL_API)) {
        *error = "EGL offers no desktop OpenGL";
        return false;
    }
    // Opaque buffers (no alpha: the compositor would blend the picture with
    // what lies below), 8 bits a colour, a depth buffer as the X11 visuals have.
    const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                 EGL_WINDOW_BIT,
                                 EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_BIT,
                                 EGL_RED_SIZE,
                                 8,
                                 EGL_GREEN_SIZE,
                                 8,
                                 EGL_BLUE_SIZE,
                                 8,
                                 EGL_DEPTH_SIZE,
                                 16,
                                 EGL_NONE};
    EGLConfig configs[64];
    EGLint count = 0;
    if (!egl.eglChooseConfig(wl.eglDisplay, attributes, configs, 64, &count) || count <= 0) {
        *error = "EGL has no OpenGL window configuration on Wayland";
        return false;
    }
    // EGL lists deeper colour first (10 bits a channel): the X11 visuals' 8
    // bits and no alpha are best, any opaque one next, else the first.
    auto score = [](EGLConfig config) {
        EGLint r = 0, g = 0, b = 0, a = -1;
        egl.eglGetConfigAttrib(wl.eglDisplay, config, EGL_RED_SIZE, &r);
        egl.eglGetConfigAttrib(wl.eglDisplay, config, EGL_GREEN_SIZE, &g);
        egl.eglGetConfigAttrib(wl.eglDisplay, config, EGL_BLUE_SIZE, &b);
        egl.eglGetConfigAttrib(wl.eglDisplay, config, EGL_ALPHA_SIZE, &a);
        return (a == 0 ? 2 : 0) + (r == 8 && g == 8 && b == 8 ? 1 : 0);
    };
    wl.eglConfig = configs[0];
    for (EGLint i = 1; i < count; ++i)
        if (score(configs[i]) > score(wl.eglConfig)) wl.eglConfig = configs[i];
    return true;
}

void* LayerCreateContext(LayerWindow* window, std::string* error) {
    if (!window || !window->eglSurface || !wl.eglConfig) {
        *error = "the layer surface has no EGL surface";
        return nullptr;
    }
    void* context = egl.eglCreateContext(wl.eglDisplay, wl.eglConfig, nullptr, nullptr);
    if (!context) *error = EGLFailure("eglCreateContext");
    return context;
}

bool LayerMakeCurrent(LayerWindow* window, void* context, std::string* error) {
    EGLSurface surface = window ? window->eglSurface : nullptr;
    if (!egl.eglMakeCurrent(wl.eglDisplay, surface, surface, context)) {
        *error = EGLFailure("eglMakeCurrent");
        return false;
    }
    // The swap never waits on the compositor: frame callbacks pace the drawing,
    // and a covered output must not hold the process in a swap.
    if (context) egl.eglSwapInterval(wl.eglDisplay, 0);
    return true;
}

void LayerDeleteContext(void* context) {
    if (!context || !wl.eglDisplay) return;
    egl.eglMakeCurrent(wl.eglDisplay, nullptr, nullptr, nullptr);
    egl.eglDestroyContext(wl.eglDisplay, context);
}

void* LayerProcAddress(const char* name) {
    return egl.eglGetProcAddress ? egl.eglGetProcAddress(name) : nullptr;
}

void LayerSwapBuffers(LayerWindow* window) {
    if (!window || !window->eglSurface) return;
    // The callback is asked for before the swap commits the frame it belongs to.
    wl_callback* frame = wl_surface_frame(window->surface);
    wl_callback_add_listener(frame, &frameListener, nullptr);
    wl.frames.push_back(frame);
    egl.eglSwapBuffers(wl.eglDisplay, window->eglSurface);
}

bool LayerFrameWanted() {
    return wl.frames.size() < FramesInFlight;
}

Point LayerPointer() {
    return wl.pointerAt;
}

int LayerWidth() {
    return wl.window ? wl.window->pixelWidth : 0;
}

int LayerHeight() {
    return wl.window ? wl.window->pixelHeight : 0;
}

} // namespace platform
