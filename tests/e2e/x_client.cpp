// SPDX-License-Identifier: MIT
// Xlib and XTest behind the XClient interface. Errors from windows that vanish
// between two requests are expected (the program under test comes and goes),
// so the connection records X errors instead of letting Xlib end the process.
#include "tests/e2e/x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <stdexcept>

namespace e2e {

namespace {

int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

struct ChannelMask {
    unsigned long mask;
    int shift = 0;
    int bits = 0;
    explicit ChannelMask(unsigned long m) : mask(m) {
        if (m == 0) return;
        while (((m >> shift) & 1) == 0)
            ++shift;
        while (((m >> (shift + bits)) & 1) != 0)
            ++bits;
    }
    uint8_t Of(unsigned long pixel) const {
        if (bits == 0) return 0;
        const unsigned long v = (pixel & mask) >> shift;
        return static_cast<uint8_t>(bits >= 8 ? v >> (bits - 8) : v * 255 / ((1ul << bits) - 1));
    }
};

} // namespace

XClient::XClient(const std::string& displayName) {
    XSetErrorHandler(IgnoreXError);
    display_ = XOpenDisplay(displayName.c_str());
    if (display_ == nullptr) throw std::runtime_error("cannot open X display " + displayName);
    int event, error, major, minor;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
        XCloseDisplay(display_);
        throw std::runtime_error("X display " + displayName + " has no XTest extension");
    }
    root_ = DefaultRootWindow(display_);
    // A desktop's window manager creates this atom; programs (SDL among them)
    // ask for borderless windows through it only if it exists.
    Intern("_MOTIF_WM_HINTS");
    XSelectInput(display_, root_, SubstructureNotifyMask);
    XSync(display_, False);
}

XClient::~XClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

int XClient::ScreenWidth() const {
    return DisplayWidth(display_, DefaultScreen(display_));
}
int XClient::ScreenHeight() const {
    return DisplayHeight(display_, DefaultScreen(display_));
}

unsigned long XClient::Intern(const char* name) {
    return XInternAtom(display_, name, False);
}

void XClient::Sync() {
    XSync(display_, False);
}

void XClient::DrainEvents() {
    XSync(display_, False);
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MapNotify && event.xmap.event == root_)
            mapped_.push_back(event.xmap.window);
    }
}

std::vector<Window> XClient::WindowsMappedSoFar() {
    DrainEvents();
    return mapped_;
}

std::string XClient::TextProperty(Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display_, window, Intern(name), 0, 4096, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 8) text.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return text;
}

std::optional<WindowInfo> XClient::Inspect(Window window) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window, &attributes) == 0) return std::nullopt;
    WindowInfo info;
    info.id = window;
    info.viewable = attributes.map_state == IsViewable;
    info.overrideRedirect = attributes.override_redirect != 0;
    info.width = attributes.width;
    info.height = attributes.height;
    info.borderWidth = attributes.border_width;
    Window child;
    if (!XTranslateCoordinates(display_, window, root_, 0, 0, &info.x, &info.y, &child))
        return std::nullopt;
    info.wmName = TextProperty(window, "WM_NAME");
    info.netWmName = TextProperty(window, "_NET_WM_NAME");
    return info;
}

std::vector<WindowInfo> XClient::TopLevelWindows() {
    DrainEvents();
    Window rootReturn, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<WindowInfo> windows;
    if (XQueryTree(display_, root_, &rootReturn, &parent, &children, &count) == 0) return windows;
    for (unsigned int i = 0; i < count; ++i)
        if (auto info = Inspect(children[i])) windows.push_back(*info);
    if (children != nullptr) XFree(children);
    return windows;
}

std::vector<std::string> XClient::Protocols(Window window) {
    Atom* atoms = nullptr;
    int count = 0;
    std::vector<std::string> names;
    if (XGetWMProtocols(display_, window, &atoms, &count) != 0) {
        for (int i = 0; i < count; ++i) {
            if (char* name = XGetAtomName(display_, atoms[i])) {
                names.emplace_back(name);
                XFree(name);
            }
        }
        XFree(atoms);
    }
    return names;
}

bool XClient::AsksForNoDecorations(Window window) {
    constexpr unsigned long DecorationsFlag = 1ul << 1; // MWM_HINTS_DECORATIONS
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool none = false;
    if (XGetWindowProperty(display_, window, Intern("_MOTIF_WM_HINTS"), 0, 5, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        // Format-32 properties arrive as an array of long.
        const long* hints = reinterpret_cast<const long*>(data);
        if (format == 32 && count >= 3)
            none = (static_cast<unsigned long>(hints[0]) & DecorationsFlag) != 0 && hints[2] == 0;
        XFree(data);
    }
    return none;
}

std::optional<pid_t> XClient::WindowPid(Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<pid_t> pid;
    if (XGetWindowProperty(display_, window, Intern("_NET_WM_PID"), 0, 1, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32 && count == 1) pid = static_cast<pid_t>(*reinterpret_cast<long*>(data));
        XFree(data);
    }
    return pid;
}

void XClient::TapKey(unsigned long keysym) {
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    if (code == 0) throw std::runtime_error("no key code for keysym " + std::to_string(keysym));
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
}

void XClient::ClickButton(unsigned button) {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XSync(display_, False);
}

void XClient::MovePointer(int x, int y) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XSync(display_, False);
}

void XClient::MovePointerBy(int dx, int dy) {
    XTestFakeRelativeMotionEvent(display_, dx, dy, CurrentTime);
    XSync(display_, False);
}

Point XClient::Pointer() {
    Window rootReturn, child;
    Point root, inWindow;
    unsigned int mask;
    XQueryPointer(display_, root_, &rootReturn, &child, &root.x, &root.y, &inWindow.x, &inWindow.y,
                  &mask);
    return root;
}

void XClient::RequestClose(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = Intern("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(Intern("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
}

RgbImage XClient::Capture(int x, int y, int width, int height) {
    const int x0 = std::clamp(x, 0, ScreenWidth()), y0 = std::clamp(y, 0, ScreenHeight());
    const int x1 = std::clamp(x + width, 0, ScreenWidth());
    const int y1 = std::clamp(y + height, 0, ScreenHeight());
    if (x1 <= x0 || y1 <= y0) return RgbImage();
    XImage* image = XGetImage(display_, root_, x0, y0, static_cast<unsigned>(x1 - x0),
                              static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
    if (image == nullptr) throw std::runtime_error("XGetImage of the root window failed");
    RgbImage out(x1 - x0, y1 - y0);
    const ChannelMask red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
    const bool fast = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
    for (int row = 0; row < out.height; ++row) {
        const auto* line = reinterpret_cast<const unsigned char*>(image->data) +
                           static_cast<ptrdiff_t>(row) * image->bytes_per_line;
        for (int col = 0; col < out.width; ++col) {
            unsigned long pixel;
            if (fast) {
                const unsigned char* p = line + static_cast<ptrdiff_t>(col) * 4;
                pixel = p[0] | p[1] << 8 | p[2] << 16 | static_cast<unsigned long>(p[3]) << 24;
            } else {
                pixel = XGetPixel(image, col, row);
            }
            uint8_t* o = out.At(col, row);
            o[0] = red.Of(pixel);
            o[1] = green.Of(pixel);
            o[2] = blue.Of(pixel);
        }
    }
    XDestroyImage(image);
    return out;
}

} // namespace e2e
