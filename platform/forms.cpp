// SPDX-License-Identifier: MIT
// The application object, forms and timers over the kind of this thread. The
// message loop waits for the window system or the next timer due, whichever
// comes first.
#include "platform/forms.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/system.h"

namespace platform {

thread_local Application App;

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
    if (enabled && !enabled_) due_ = MonotonicMillis() + interval_;
    enabled_ = enabled;
}

// ---- Form ----

Form::Form() = default;

Form::~Form() {
    ReleaseWindow();
}

void Form::ReleaseWindow() {
    if (!window_) return;
    Kind().DestroyWindow(window_);
    window_ = nullptr;
}

void Form::CreateWindow() {
    if (window_) return;
    WindowRequest request;
    request.caption = caption_;
    request.width = clientWidth_;
    request.height = clientHeight_;
    request.minWidth = minWidth_;
    request.minHeight = minHeight_;
    request.borderless = borderless_;
    std::string error;
    int w = clientWidth_, h = clientHeight_;
    window_ = Kind().CreateWindow(request, &w, &h, &error);
    if (!window_) throw std::runtime_error("Cannot create the window: " + error);
    clientWidth_ = w;
    clientHeight_ = h;
    // Shown by the kind's window system where vesk does not own its window.
    shown_ = !Kind().OwnsWindow();
}

DeviceContext Form::GetDC() {
    CreateWindow();
    return window_;
}

void Form::ApplyClientSize() {
    if (!window_ || !Kind().OwnsWindow()) return; // the size is given
    Kind().SetClientSize(window_, &clientWidth_, &clientHeight_);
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
    if (window_ && Kind().OwnsWindow()) Kind().SetCaption(window_, caption_);
}

void Form::Show() {
    CreateWindow();
    if (shown_) return;
    Kind().ShowWindow(window_);
    shown_ = true;
}

void Form::Close() {
    CloseAction action = CloseAction::caHide;
    FormClose(action);
    if (action == CloseAction::caNone) return;
    if (App.MainForm() == this) {
        App.Terminate();
    } else if (window_) {
        Kind().HideWindow(window_);
        shown_ = false;
    }
}

void Form::DestroyWindow() {
    FormDestroy();
    ReleaseWindow();
    shown_ = false;
}

void Form::WindowResized(int width, int height) {
    if (!window_ || (width == clientWidth_ && height == clientHeight_)) return;
    clientWidth_ = width;
    clientHeight_ = height;
    FormResize();
}

// ---- Application ----

void Application::Initialize() {
    if (initialized_) return;
    Kind().Connect();
    initialized_ = true;
}

void Application::CreateForm(Form& form) {
    if (!mainForm_) mainForm_ = &form;
    const bool guest = Kind().Guest();
    try {
        form.FormCreate();
    } catch (const ThreadHalt&) {
        throw; // the end of an output's thread, on its way to the thread's start
    } catch (const std::exception& e) {
        StopBox(ErrorBoxText(e.what()));
        if (guest) Halt(1); // nobody would see a window that shows nothing
    } catch (...) {
        StopBox(ErrorBoxText("Unknown error"));
        if (guest) Halt(1);
    }
}

uint64_t Application::MillisToNextTimer() const {
    uint64_t now = MonotonicMillis();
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
        uint64_t now = MonotonicMillis();
        if (!t->enabled_ || t->due_ > now) continue;
        // One tick per due period at most; a late tick does not queue more.
        t->due_ += t->interval_;
        if (t->due_ <= now) t->due_ = now + t->interval_;
        t->onTimer_(t->owner_);
    }
}

void Application::CloseRequested() {
    if (mainForm_ && !terminated_) mainForm_->Close();
}

void Application::KeyPressed(char key) {
    if (mainForm_) mainForm_->FormKeyPress(key);
}

void Application::ButtonPressed(int button, int x, int y) {
    if (mainForm_) mainForm_->FormMouseDown(button, x, y);
}

void Application::Resized(int width, int height) {
    if (mainForm_) mainForm_->WindowResized(width, height);
}

void Application::ProcessMessages() {
    if (initialized_) Kind().PumpEvents(MainWindow(), *this);
    FireDueTimers();
}

void Application::WaitForMessages(long timeoutMicros) {
    Kind().WaitForEvents(MainWindow(), timeoutMicros);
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
    Kind().Disconnect();
}

// ---- Error boxes ----

std::string ErrorBoxText(const std::string& message) {
    if (message.empty() || static_cast<unsigned char>(message.back()) <= '.') return message;
    return message + ".";
}

void OneButtonBox(const char* title, const std::string& text, const char* button) {
    if (Kind().Guest()) {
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
