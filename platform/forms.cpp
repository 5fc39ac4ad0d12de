// SPDX-License-Identifier: MIT
// The application object, forms and timers on SDL2. One thread; the message
// loop waits for SDL events or the next timer due, whichever comes first.
#include "platform/forms.h"

#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/system.h"
#include "platform/wayland.h"
#include "platform/window_internal.h"
#include "platform/x11.h"

namespace platform {

Application App;

namespace {

uint64_t Now() {
    return SDL_GetTicks64();
}

// VCL-style key characters: Esc, Enter, Backspace and Tab as control
// characters; printable characters arrive through text input.
int KeyCharacter(SDL_Keycode key) {
    switch (key) {
    case SDLK_ESCAPE:
        return 27;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return 13;
    case SDLK_BACKSPACE:
        return 8;
    case SDLK_TAB:
        return 9;
    default:
        return -1;
    }
}

} // namespace

WindowRec* MainWindow() {
    Form* form = App.MainForm();
    return form ? form->window_ : nullptr;
}

// ---- Timer ----

Timer::Timer(Form& owner, uint32_t intervalMs, bool enabled, Handler onTimer)
    : owner_(owner), interval_(intervalMs), enabled_(false), onTimer_(onTimer) {
    App.timers_.push_back(this);
    SetEnabled(enabled);
}

Timer::~Timer() {
    auto& list = App.timers_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void Timer::SetEnabled(bool enabled) {
    if (enabled && !enabled_) due_ = Now() + interval_;
    enabled_ = enabled;
}

// ---- Form ----

Form::Form() = default;

Form::~Form() {
    ReleaseWindow();
}

void Form::ReleaseWindow() {
    if (!window_) return;
    if (window_->layer) DestroyLayerWindow(window_->layer);
    if (window_->sdl) SDL_DestroyWindow(window_->sdl);
    delete window_;
    window_ = nullptr;
}

void Form::CreateWindow() {
    if (window_) return;
    if (LayerPath()) {
        CreateLayerSurface();
        return;
    }
    if (Hosted()) {
        AdoptWindow();
        return;
    }
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (borderless_) flags |= SDL_WINDOW_BORDERLESS;
    std::string error;
    int formatId = 0;
    SDL_Window* sdl =
        CreateFormWindow(caption_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         clientWidth_, clientHeight_, flags, &formatId, &error);
    if (!sdl) throw std::runtime_error("Cannot create the window: " + error);
    window_ = new WindowRec{sdl, formatId};
    if (minWidth_ > 0 || minHeight_ > 0) SDL_SetWindowMinimumSize(sdl, minWidth_, minHeight_);
    X11PaintBackgroundBlack(sdl);
}

void Form::AdoptWindow() {
    std::string error;
    int formatId = 0;
    SDL_Window* sdl = AdoptFormWindow(hostWindow_, &formatId, &error);
    if (!sdl) throw std::runtime_error("Cannot use the window: " + error);
    window_ = new WindowRec{sdl, formatId};
    X11WatchHostWindow(sdl);
    // Gone already (destroyed after the start-up check, before the watch): no
    // DestroyNotify will come, only X errors, and making a GL context for it
    // would crash inside SDL. It ends as when the host destroys it later.
    if (X11HostWindowLost()) std::exit(0);
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(sdl, &w, &h);
    clientWidth_ = w;
    clientHeight_ = h;
    shown_ = true; // the host maps it, or has done so
}

void Form::CreateLayerSurface() {
    std::string error;
    int w = 0, h = 0;
    window_ = new WindowRec;
    window_->layer = CreateLayerWindow(&w, &h, &error);
    if (!error.empty()) throw std::runtime_error("Cannot create the layer surface: " + error);
    window_->formatId = 1; // the one EGL configuration
    clientWidth_ = w;
    clientHeight_ = h;
    shown_ = true; // shown by its first frame
}

bool Form::Hosted() const {
    return hostWindow_ != 0 || LayerPath();
}

DeviceContext Form::GetDC() {
    CreateWindow();
    return window_;
}

void Form::ApplyClientSize() {
    if (!window_ || Hosted()) return; // the host decides its window's size
    SDL_SetWindowSize(window_->sdl, clientWidth_, clientHeight_);
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_->sdl, &w, &h);
    if (w > 0 && h > 0) {
        clientWidth_ = w;
        clientHeight_ = h;
    }
}

void Form::SetClientWidth(int width) {
    if (width == clientWidth_) return;
    clientWidth_ = width;
    ApplyClientSize();
    FormResize();
}

void Form::SetClientHeight(int height) {
    if (height == clientHeight_) return;
    clientHeight_ = height;
    ApplyClientSize();
    FormResize();
}

void Form::SetCaption(const std::string& caption) {
    caption_ = caption;
    if (window_ && !Hosted()) SDL_SetWindowTitle(window_->sdl, caption_.c_str());
}

void Form::Show() {
    CreateWindow();
    if (shown_) return;
    // Centred on the primary screen; each offset truncated toward zero, never negative.
    SDL_Rect screen{0, 0, 0, 0};
    SDL_GetDisplayBounds(0, &screen);
    int w = 0, h = 0;
    SDL_GetWindowSize(window_->sdl, &w, &h);
    int x = std::max(0, (screen.w - w) / 2);
    int y = std::max(0, (screen.h - h) / 2);
    SDL_SetWindowPosition(window_->sdl, screen.x + x, screen.y + y);
    RefreshDrawable(window_); // sized while hidden: the first frame must see the new size
    SDL_ShowWindow(window_->sdl);
    shown_ = true;
}

void Form::Close() {
    CloseAction action = CloseAction::caHide;
    FormClose(action);
    if (action == CloseAction::caNone) return;
    if (App.MainForm() == this) {
        App.Terminate();
    } else if (window_) {
        SDL_HideWindow(window_->sdl);
        shown_ = false;
    }
}

void Form::DestroyWindow() {
    FormDestroy();
    ReleaseWindow();
    shown_ = false;
}

void Form::HandleWindowEvent(const void* sdlEvent) {
    const SDL_WindowEvent& e = static_cast<const SDL_Event*>(sdlEvent)->window;
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
        Close();
        break;
    case SDL_WINDOWEVENT_LEAVE:
        if (window_) window_->pointerLeft = true;
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        if (!window_) break;
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window_->sdl, &w, &h);
        if (w != clientWidth_ || h != clientHeight_) {
            clientWidth_ = w;
            clientHeight_ = h;
            FormResize();
        }
        break;
    }
    default:
        break;
    }
}

// ---- Application ----

namespace {
volatile std::sig_atomic_t resetRequested = 0;
volatile std::sig_atomic_t continued = 0;
void OnResetSignal(int) {
    resetRequested = 1;
}
void OnContinueSignal(int) {
    continued = 1;
}
bool Take(volatile std::sig_atomic_t& flag) {
    if (!flag) return false;
    flag = 0;
    return true;
}
} // namespace

bool TakeResetRequest() {
    return Take(resetRequested);
}

bool TakeContinued() {
    return Take(continued);
}

namespace {
// A host's "start afresh" (SIGUSR1) and the end of a stop (SIGCONT).
void InstallGuestSignals() {
    struct sigaction action {};
    action.sa_handler = OnResetSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, nullptr);
    action.sa_handler = OnContinueSignal;
    sigaction(SIGCONT, &action, nullptr);
}
} // namespace

void Application::Initialize() {
    if (initialized_) return;
    if (LayerPath()) {
        // A layer surface of the Wayland path: no SDL at all.
        LayerConnect();
        if (guest_) InstallGuestSignals();
        initialized_ = true;
        return;
    }
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = guest_ ? nullptr : std::getenv("WAYLAND_DISPLAY");
    if (guest_ && (!x11 || !*x11)) {
        std::fprintf(stderr,
                     "vesk: no X display: DISPLAY is not set (a host's window is an X window)\n");
        std::exit(1);
    }
    // A host's window is an X window, whatever else the session offers.
    if (guest_) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) {
        std::fprintf(stderr, "vesk: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n");
        std::exit(1);
    }
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "vesk: cannot open display %s: %s\n", x11 && *x11 ? x11 : wayland,
                     SDL_GetError());
        std::exit(1);
    }
    // With no usable display SDL falls back to an invisible driver; refuse it.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
        std::fprintf(stderr, "vesk: cannot open display %s (video driver '%s')\n",
                     x11 && *x11 ? x11 : wayland, driver ? driver : "none");
        SDL_Quit();
        std::exit(1);
    }
    if (guest_) {
        // The X events SDL reads pass through, so the host window's destruction is seen.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        InstallGuestSignals();
    }
    initialized_ = true;
}

void Application::CreateForm(Form& form) {
    if (!mainForm_) mainForm_ = &form;
    try {
        form.FormCreate();
    } catch (const std::exception& e) {
        StopBox(ErrorBoxText(e.what()));
        if (guest_) std::exit(1); // nobody would see a window that shows nothing
    } catch (...) {
        StopBox(ErrorBoxText("Unknown error"));
        if (guest_) std::exit(1);
    }
}

uint64_t Application::MillisToNextTimer() const {
    uint64_t now = Now();
    uint64_t wait = UINT64_MAX;
    for (const Timer* t : timers_) {
        if (!t->enabled_) continue;
        wait = std::min(wait, t->due_ > now ? t->due_ - now : 0);
    }
    return wait;
}

void Application::FireDueTimers() {
    // Indexing, not iterators: a handler may run a nested message pump. Once
    // the program is ending (a close dispatched in the same pump as a due
    // tick), no tick runs: the start timer's would enter the frame loop.
    for (size_t i = 0; i < timers_.size() && !terminated_; ++i) {
        Timer* t = timers_[i];
        uint64_t now = Now();
        if (!t->enabled_ || t->due_ > now) continue;
        // One tick per due period at most; a late tick does not queue more.
        t->due_ += t->interval_;
        if (t->due_ <= now) t->due_ = now + t->interval_;
        t->onTimer_(t->owner_);
    }
}

void Application::DispatchEvent(const void* sdlEvent) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
    Form* form = mainForm_;
    if (!form) return;
    switch (e.type) {
    case SDL_QUIT:
        form->Close();
        break;
    case SDL_WINDOWEVENT:
        if (form->window_ && e.window.windowID == SDL_GetWindowID(form->window_->sdl))
            form->HandleWindowEvent(&e);
        break;
    case SDL_KEYDOWN: {
        int ch = KeyCharacter(e.key.keysym.sym);
        if (ch >= 0) {
            char key = static_cast<char>(ch);
            form->FormKeyPress(key);
        }
        break;
    }
    case SDL_TEXTINPUT:
        for (const char* p = e.text.text; *p; ++p) {
            if (static_cast<unsigned char>(*p) >= 0x80) continue;
            char key = *p;
            form->FormKeyPress(key);
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        form->FormMouseDown(e.button.button, e.button.x, e.button.y);
        break;
    case SDL_SYSWMEVENT:
        if (form->Hosted() && X11IsHostDestroyed(e.syswm.msg)) form->Close();
        break;
    default:
        break;
    }
}

void Application::ProcessMessages() {
    if (LayerPath()) {
        const LayerEvents events = PumpLayerEvents();
        if (mainForm_ && events.resized &&
            (events.width != mainForm_->clientWidth_ ||
             events.height != mainForm_->clientHeight_)) {
            mainForm_->clientWidth_ = events.width;
            mainForm_->clientHeight_ = events.height;
            mainForm_->FormResize();
        }
        if (mainForm_ && events.close && !terminated_) mainForm_->Close();
        FireDueTimers();
        return;
    }
    SDL_Event e;
    while (SDL_PollEvent(&e))
        DispatchEvent(&e);
    // A host window lost without a DestroyNotify (an X error said so) closes too.
    if (mainForm_ && mainForm_->Hosted() && !terminated_ && X11HostWindowLost()) mainForm_->Close();
    FireDueTimers();
}

void Application::WaitForMessages(long timeoutMicros) {
    if (LayerPath()) {
        WaitForLayerEvents(timeoutMicros);
        return;
    }
    // On X11 the wait sleeps on the display connection itself: SDL's own wait
    // posts wake-up messages to the window, which can outlive it and end the
    // process with an X error when the window closes.
    SDL_Window* window = mainForm_ && mainForm_->window_ ? mainForm_->window_->sdl : nullptr;
    if (!X11WaitForInputMicros(window, timeoutMicros))
        SDL_WaitEventTimeout(nullptr, static_cast<int>((timeoutMicros + 999) / 1000));
}

void Application::WaitForClose() {
    while (!terminated_) {
        ProcessMessages();
        if (terminated_) break;
        const long wait = static_cast<long>(std::min<uint64_t>(MillisToNextTimer(), 500));
        WaitForMessages(wait * 1000);
    }
}

void Application::Run() {
    if (mainForm_) mainForm_->Show();
    WaitForClose();
    if (mainForm_) mainForm_->DestroyWindow();
    SDL_Quit();
}

// ---- Error boxes ----

std::string ErrorBoxText(const std::string& message) {
    if (message.empty() || static_cast<unsigned char>(message.back()) <= '.') return message;
    return message + ".";
}

void OneButtonBox(const char* title, const std::string& text, const char* button) {
    if (App.Guest()) {
        // Inside a host's window nobody could press the button.
        std::fprintf(stderr, "vesk: %s\n", text.c_str());
        return;
    }
    // Return and Esc both press the one button.
    const SDL_MessageBoxButtonData data = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT |
                                               SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                                           1, button};
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_ERROR;
    box.title = title;
    box.message = text.c_str();
    box.numbuttons = 1;
    box.buttons = &data;
    int pressed = 0;
    SDL_ShowMessageBox(&box, &pressed);
}

void StopBox(const std::string& text) {
    OneButtonBox(App.Title().c_str(), text, "OK");
}

} // namespace platform
