// SPDX-License-Identifier: MIT
// The Wayland kinds' common part: a connection of its own, or the process's
// with an event queue per kind (so each output's thread dispatches only its
// own events), one EGL display per connection with one configuration and
// contexts that share their objects, one surface with an EGL window, frame callbacks, the seat's input, and the requests another thread
// makes (see wayland_kind.h).
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-egl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/system.h"
#include "platform/wayland_kind.h"

namespace platform {

namespace {

constexpr uint32_t EvdevKeyEsc = 1; // KEY_ESC of linux/input-event-codes.h

WaylandKind* Of(void* data) {
    return static_cast<WaylandKind*>(data);
}

// ---- input ----

void PointerEnter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface*, wl_fixed_t x,
                  wl_fixed_t y) {
    Of(data)->PointerAt(pointer, serial, x, y, true);
}
void PointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) {}
void PointerMotion(void* data, wl_pointer* pointer, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    Of(data)->PointerAt(pointer, 0, x, y, false);
}
void PointerButton(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t state) {
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) Of(data)->Button();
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
void KeyboardKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) Of(data)->Key(key);
}
void KeyboardModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void KeyboardRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener keyboardListener = {KeyboardKeymap, KeyboardEnter,     KeyboardLeave,
                                               KeyboardKey,    KeyboardModifiers, KeyboardRepeat};

// ---- registry, frames ----

void RegistryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                    uint32_t version) {
    Of(data)->Global(registry, name, interface, version);
}
void RegistryGlobalRemove(void* data, wl_registry*, uint32_t name) {
    Of(data)->GlobalRemoved(name);
}
const wl_registry_listener registryListener = {RegistryGlobal, RegistryGlobalRemove};

void FrameDone(void* data, wl_callback* callback, uint32_t) {
    Of(data)->FrameDone(callback);
}
const wl_callback_listener frameListener = {FrameDone};

// EGL displays are set up one at a time: Mesa's driver loading in
// eglInitialize shares state between displays without a lock of its own
// (ThreadSanitizer sees two outputs' threads race there).
// They are also where the display the outputs share is counted.
std::mutex eglSetUp;
EGLShare processEGL; // the process's connection's

// "call failed (0x…)" with EGL's error code of the moment.
std::string EGLFailure(const char* call) {
    char text[64];
    std::snprintf(text, sizeof text, "%s failed (0x%x)", call,
                  static_cast<unsigned>(egl.eglGetError()));
    return text;
}

} // namespace

// ---- the pointer shared by the outputs ----

void SharedPointer::Set(int32_t x, int32_t y) {
    // Bit 63 marks a position as seen; x and y each in 31 bits of two's complement.
    const uint64_t packed_ = (uint64_t(1) << 63) | (uint64_t(static_cast<uint32_t>(x)) & 0x7fffffffu) << 31 |
                             (uint64_t(static_cast<uint32_t>(y)) & 0x7fffffffu);
    packed.store(packed_, std::memory_order_relaxed);
}

bool SharedPointer::Get(int32_t* x, int32_t* y) const {
    const uint64_t v = packed.load(std::memory_order_relaxed);
    if (!(v >> 63)) return false;
    auto unpack = [](uint64_t bits) {
        const uint32_t u = static_cast<uint32_t>(bits & 0x7fffffffu);
        return static_cast<int32_t>(u & 0x40000000u ? u | 0x80000000u : u);
    };
    *x = unpack(v >> 31);
    *y = unpack(v);
    return true;
}

// ---- the kind ----

WaylandKind::WaylandKind(SharedPointer* pointer, wl_display* display)
    : shared_(display), eglShare_(display ? &processEGL : &ownEGL_),
      pointer_at_(pointer ? pointer : &ownPointer_) {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

WaylandKind::~WaylandKind() {
    if (wake_ >= 0) close(wake_);
}

void WaylandKind::RequestClose() {
    closeRequested_ = true;
    const uint64_t one = 1;
    if (wake_ >= 0 && write(wake_, &one, sizeof one) < 0) {
        // Full (it never is at 2^64 - 2): the flag is read at the next pump anyway.
    }
}

void WaylandKind::CannotDraw(const std::string& line) {
    // Every output lacks the same: the first to find it says it, for all.
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) std::fprintf(stderr, "vesk: %s\n", line.c_str());
    Halt(1);
}

void WaylandKind::ConnectionLost() {
    lost_ = true;
    Halt(1);
}

void WaylandKind::Roundtrip() {
    const int done =
        queue_ ? wl_display_roundtrip_queue(display_, queue_) : wl_display_roundtrip(display_);
    if (done < 0) ConnectionLost();
}

int WaylandKind::Dispatch() {
    return queue_ ? wl_display_dispatch_queue(display_, queue_) : wl_display_dispatch(display_);
}

int WaylandKind::DispatchPending() {
    return queue_ ? wl_display_dispatch_queue_pending(display_, queue_)
                  : wl_display_dispatch_pending(display_);
}

int WaylandKind::PrepareRead() {
    return queue_ ? wl_display_prepare_read_queue(display_, queue_)
                  : wl_display_prepare_read(display_);
}

void WaylandKind::Connect() {
    if (shared_) {
        // Everything made from the registry (and from what it binds) is
        // dispatched on this kind's queue, by this kind's thread.
        display_ = shared_;
        queue_ = wl_display_create_queue(display_);
        wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper_), queue_);
    } else {
        display_ = wl_display_connect(nullptr);
    }
    if (!display_) {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        std::fprintf(stderr, "vesk: cannot connect to the Wayland display %s\n",
                     name && *name ? name : "(WAYLAND_DISPLAY unset)");
        Halt(1);
    }
    registry_ = wl_display_get_registry(wrapper_ ? wrapper_ : display_);
    wl_registry_add_listener(registry_, &registryListener, this);
    Roundtrip(); // the globals
    RoleBound();
    Roundtrip(); // what the bound ones say about themselves
    if (RoleGone()) Halt(OutputGoneExit); // removed before this thread could bind it
    const std::string missing =
        compositor_ ? RoleMissing() : "the Wayland compositor offers no wl_compositor";
    if (!missing.empty()) {
        std::fprintf(stderr, "vesk: %s\n", missing.c_str());
        Halt(1);
    }
}

void WaylandKind::Disconnect() {
    if (eglDisplay_) {
        std::lock_guard<std::mutex> one(eglSetUp);
        // The last kind on the display ends it (and the context the others shared).
        if (--eglShare_->users == 0) {
            if (!lost_) {
                egl.eglDestroyContext(eglDisplay_, eglShare_->root);
                egl.eglTerminate(eglDisplay_);
            }
            *eglShare_ = EGLShare{};
        }
    }
    if (egl.eglReleaseThread) egl.eglReleaseThread();
    eglDisplay_ = nullptr;
    eglConfig_ = nullptr;
    eglRoot_ = nullptr;
    FreeEGL();
    if (!display_) return;
    if (!lost_) {
        // Released where the version has the request: the connection may
        // outlive this kind.
        if (pointer_) {
            if (wl_pointer_get_version(pointer_) >= WL_POINTER_RELEASE_SINCE_VERSION)
                wl_pointer_release(pointer_);
            else
                wl_pointer_destroy(pointer_);
        }
        if (keyboard_) {
            if (wl_keyboard_get_version(keyboard_) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
                wl_keyboard_release(keyboard_);
            else
                wl_keyboard_destroy(keyboard_);
        }
        if (seat_) {
            if (wl_seat_get_version(seat_) >= WL_SEAT_RELEASE_SINCE_VERSION)
                wl_seat_release(seat_);
            else
                wl_seat_destroy(seat_);
        }
        if (compositor_) wl_compositor_destroy(compositor_);
        if (registry_) wl_registry_destroy(registry_);
    }
    pointer_ = nullptr;
    keyboard_ = nullptr;
    seat_ = nullptr;
    compositor_ = nullptr;
    registry_ = nullptr;
    if (queue_) {
        // The process's connection stays; what this kind read on it goes.
        if (!lost_) wl_display_flush(display_);
        wl_proxy_wrapper_destroy(wrapper_);
        wl_event_queue_destroy(queue_);
        wrapper_ = nullptr;
        queue_ = nullptr;
    } else {
        wl_display_disconnect(display_);
    }
    display_ = nullptr;
}

void WaylandKind::Global(wl_registry* registry, uint32_t name, const char* interface,
                         uint32_t version) {
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        compositor_ = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, Version(version, 4)));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat_ && InputEnds()) {
        seat_ = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, Version(version, 5)));
        static const wl_seat_listener seatListener = {
            [](void* data, wl_seat* seat, uint32_t caps) {
                WaylandKind* k = Of(data);
                if ((caps & WL_SEAT_CAPABILITY_POINTER) && !k->pointer_) {
                    k->pointer_ = wl_seat_get_pointer(seat);
                    wl_pointer_add_listener(k->pointer_, &pointerListener, k);
                }
                if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !k->keyboard_) {
                    k->keyboard_ = wl_seat_get_keyboard(seat);
                    wl_keyboard_add_listener(k->keyboard_, &keyboardListener, k);
                }
            },
            [](void*, wl_seat*, const char*) {}};
        wl_seat_add_listener(seat_, &seatListener, this);
    } else {
        BindRoleGlobal(registry, name, interface, version);
    }
}

void WaylandKind::GlobalRemoved(uint32_t name) {
    if (RoleGlobal(name)) surfaceClosed_ = true;
}

void WaylandKind::OutputDone() {
    sizing_.OutputDone();
}

void WaylandKind::RoleConfigured(uint32_t width, uint32_t height) {
    sizing_.Configured(width, height);
}

void WaylandKind::PointerAt(wl_pointer* pointer, uint32_t serial, wl_fixed_t x, wl_fixed_t y,
                            bool enter) {
    if (enter) wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0); // hidden over the surface
    surfaceX_ = wl_fixed_to_int(x);
    surfaceY_ = wl_fixed_to_int(y);
    int32_t ox = 0, oy = 0;
    LayoutOrigin(&ox, &oy);
    // The ending rule measures in the layout, the same on every output.
    pointer_at_->Set(ox + surfaceX_, oy + surfaceY_);
}

void WaylandKind::Key(uint32_t code) {
    if (code == EvdevKeyEsc) escapes_++;
}

Point WaylandKind::CursorPos(WindowRec* /*window*/) {
    Point p;
    p.known = pointer_at_->Get(&p.x, &p.y);
    return p;
}

void WaylandKind::FrameDone(wl_callback* callback) {
    wl_callback_destroy(callback);
    pacer_.Done(callback);
}

bool WaylandKind::LoadGL(const PixelFormatRequest& /*format*/, std::string* error) {
    if (eglDisplay_) return true;
    std::lock_guard<std::mutex> one(eglSetUp);
    // The GL calls still go through the binding's libGL.so.1, which
    // dispatches to the current EGL context.
    if (!LoadEGL(error)) return false;
    EGLShare& share = *eglShare_;
    if (share.users == 0) {
        share.display = egl.eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, display_, nullptr);
        EGLint major = 0, minor = 0;
        if (!share.display || !egl.eglInitialize(share.display, &major, &minor)) {
            *error = "cannot initialise EGL on the Wayland display";
            share = EGLShare{};
            FreeEGL();
            return false;
        }
    }
    // The API is the calling thread's.
    if (!egl.eglBindAPI(EGL_OPENGL_API)) {
        *error = "EGL offers no desktop OpenGL";
        return false;
    }
    if (share.users == 0) {
        // Opaque buffers, 8 bits a colour, a depth buffer as the X11 visuals have.
        const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_BIT,   EGL_RED_SIZE,   8,
                                     EGL_GREEN_SIZE,   8,              EGL_BLUE_SIZE,
                                     8,                EGL_DEPTH_SIZE, 16,
                                     EGL_NONE};
        EGLConfig configs[64];
        EGLint count = 0;
        if (!egl.eglChooseConfig(share.display, attributes, configs, 64, &count) || count <= 0) {
            *error = "EGL has no OpenGL window configuration on Wayland";
            return false;
        }
        std::vector<ConfigBits> bits(static_cast<size_t>(count));
        for (EGLint i = 0; i < count; ++i) {
            ConfigBits& b = bits[static_cast<size_t>(i)];
            egl.eglGetConfigAttrib(share.display, configs[i], EGL_RED_SIZE, &b.red);
            egl.eglGetConfigAttrib(share.display, configs[i], EGL_GREEN_SIZE, &b.green);
            egl.eglGetConfigAttrib(share.display, configs[i], EGL_BLUE_SIZE, &b.blue);
            egl.eglGetConfigAttrib(share.display, configs[i], EGL_ALPHA_SIZE, &b.alpha);
        }
        share.config = configs[ChooseConfig(bits)];
        // Never current: it only holds the objects the outputs' contexts share.
        share.root = egl.eglCreateContext(share.display, share.config, nullptr, nullptr);
        if (!share.root) {
            *error = EGLFailure("eglCreateContext");
            return false;
        }
    }
    share.users++;
    eglDisplay_ = share.display;
    eglConfig_ = share.config;
    eglRoot_ = share.root;
    return true;
}

WindowRec* WaylandKind::CreateWindow(const WindowRequest& /*request*/, int* width, int* height,
                                     std::string* error) {
    auto* w = new WaylandWindow;
    window_ = w;
    w->surface = wl_compositor_create_surface(compositor_);
    MakeRole(w->surface);
    if (!InputEnds()) {
        // No input at all: clicks go through to what lies below.
        wl_region* empty = wl_compositor_create_region(compositor_);
        wl_surface_set_input_region(w->surface, empty);
        wl_region_destroy(empty);
    }
    wl_surface_commit(w->surface);
    while (!sizing_.IsConfigured() && !surfaceClosed_)
        if (Dispatch() < 0) ConnectionLost();
    sizing_.TakeResize(width, height);
    if (*width <= 0 || *height <= 0) {
        *error = "the compositor gave the surface no size";
        return w; // the form reports it; the window is released with the form
    }
    if (!eglDisplay_) return w; // no GL: a surface that shows nothing, watched for its end
    w->eglWindow = wl_egl_window_create(w->surface, *width, *height);
    if (!w->eglWindow) {
        *error = "cannot make an EGL window on the surface";
        return w;
    }
    w->eglSurface = egl.eglCreateWindowSurface(eglDisplay_, eglConfig_, w->eglWindow, nullptr);
    if (!w->eglSurface) {
        *error = EGLFailure("eglCreateWindowSurface");
        return w;
    }
    w->formatId = 1; // the one EGL configuration
    return w;
}

void WaylandKind::DestroyWindow(WindowRec* window) {
    auto* w = static_cast<WaylandWindow*>(window);
    if (!w) return;
    if (!lost_) {
        if (w->eglSurface) egl.eglDestroySurface(eglDisplay_, w->eglSurface);
        if (w->eglWindow) wl_egl_window_destroy(w->eglWindow);
        for (const void* frame : pacer_.Waiting())
            wl_callback_destroy(static_cast<wl_callback*>(const_cast<void*>(frame)));
        DestroyRole();
        wl_surface_destroy(w->surface);
        wl_display_flush(display_);
    }
    pacer_.Forget();
    if (window_ == w) window_ = nullptr;
    delete w;
}

GLContextHandle WaylandKind::CreateContext(WindowRec* window, std::string* error) {
    auto* w = static_cast<WaylandWindow*>(window);
    if (!w || !w->eglSurface || !eglConfig_) {
        *error = "the surface has no EGL surface";
        return nullptr;
    }
    void* context = egl.eglCreateContext(eglDisplay_, eglConfig_, eglRoot_, nullptr);
    if (!context) *error = EGLFailure("eglCreateContext");
    return context;
}

bool WaylandKind::MakeCurrent(WindowRec* window, GLContextHandle rc, std::string* error) {
    auto* w = static_cast<WaylandWindow*>(window);
    if (!eglDisplay_) {
        *error = "EGL is not loaded";
        return false;
    }
    EGLSurface surface = w ? w->eglSurface : nullptr;
    if (!egl.eglMakeCurrent(eglDisplay_, surface, surface, rc)) {
        *error = EGLFailure("eglMakeCurrent");
        return false;
    }
    // The swap never waits on the compositor: frame callbacks pace the drawing,
    // and a covered output must not hold the thread in a swap.
    if (rc) egl.eglSwapInterval(eglDisplay_, 0);
    return true;
}

void WaylandKind::DeleteContext(GLContextHandle rc) {
    if (!rc || !eglDisplay_ || lost_) return;
    egl.eglMakeCurrent(eglDisplay_, nullptr, nullptr, nullptr);
    egl.eglDestroyContext(eglDisplay_, rc);
}

void* WaylandKind::ProcAddress(const char* name) {
    return egl.eglGetProcAddress ? egl.eglGetProcAddress(name) : nullptr;
}

void WaylandKind::SwapBuffers(WindowRec* window) {
    auto* w = static_cast<WaylandWindow*>(window);
    if (!w || !w->eglSurface) return;
    // The frame was drawn at the size the last pump gave: its scale goes with it.
    int32_t scale = 1;
    if (sizing_.TakeCommitScale(&scale)) wl_surface_set_buffer_scale(w->surface, scale);
    // The callback is asked for before the swap commits the frame it belongs to.
    wl_callback* frame = wl_surface_frame(w->surface);
    wl_callback_add_listener(frame, &frameListener, this);
    pacer_.Asked(frame);
    egl.eglSwapBuffers(eglDisplay_, w->eglSurface);
}

void WaylandKind::Dispatched(WindowEvents& events) {
    int width = 0, height = 0;
    if (window_ && sizing_.TakeResize(&width, &height)) {
        if (window_->eglWindow) wl_egl_window_resize(window_->eglWindow, width, height, 0, 0);
        events.Resized(width, height);
    }
    for (; escapes_ > 0; --escapes_)
        events.KeyPressed(27);
    for (; buttons_ > 0; --buttons_)
        events.ButtonPressed(1, surfaceX_, surfaceY_);
    if (surfaceClosed_) {
        endCode_ = OutputGoneExit; // the surface will not be shown again
        events.CloseRequested();
    }
    if (closeRequested_) events.CloseRequested();
}

void WaylandKind::PumpEvents(WindowRec* /*window*/, WindowEvents& events) {
    while (PrepareRead() != 0)
        if (DispatchPending() < 0) ConnectionLost();
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display_);
        ConnectionLost();
    }
    pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
    if (poll(&fd, 1, 0) > 0) {
        if (wl_display_read_events(display_) < 0) ConnectionLost();
    } else {
        wl_display_cancel_read(display_);
    }
    if (DispatchPending() < 0) ConnectionLost();
    Dispatched(events);
}

void WaylandKind::WaitForEvents(WindowRec* /*window*/, long timeoutMicros) {
    if (closeRequested_) return;
    if (PrepareRead() != 0) return; // events queued already
    wl_display_flush(display_);
    pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {wake_, POLLIN, 0}};
    const timespec timeout{timeoutMicros / 1000000, (timeoutMicros % 1000000) * 1000};
    if (ppoll(fds, 2, &timeout, nullptr) > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        if (wl_display_read_events(display_) < 0) ConnectionLost();
    } else {
        wl_display_cancel_read(display_);
    }
    uint64_t count = 0;
    if (fds[1].revents & POLLIN) (void)!read(wake_, &count, sizeof count);
}

} // namespace platform
