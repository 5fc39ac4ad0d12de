// SPDX-License-Identifier: MIT
// The application object, the form base class and timer components: a small
// event-driven window toolkit over the window system's kind (window_kind.h).
// Everything runs on the UI thread; timer ticks are messages like any other,
// dispatched by the message loop or by ProcessMessages.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gl_surface.h"
#include "platform/window_kind.h"

namespace platform {

class Form;

// What a form's close does once FormClose has run.
enum class CloseAction { caNone, caHide, caFree };

// A periodic timer owned by a form. Its ticks are dispatched on the UI thread;
// a tick that comes due while the thread is busy is delivered later, and at most
// one tick is ever pending.
class Timer {
  public:
    using Handler = void (*)(Form& owner);

    Timer(Form& owner, uint32_t intervalMs, bool enabled, Handler onTimer);
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

  private:
    friend class Application;
    Form& owner_;
    uint32_t interval_;
    bool enabled_;
    Handler onTimer_;
    uint64_t due_ = 0; // milliseconds on the monotonic clock
};

// A top-level window. Derived classes set the settled properties in their
// constructor and override the handlers they need.
class Form {
  public:
    Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    virtual ~Form();

    // Handlers, dispatched on the UI thread.
    virtual void FormCreate() {}
    virtual void FormResize() {}
    virtual void FormKeyPress(char& /*key*/) {}
    virtual void FormMouseDown(int /*button*/, int /*x*/, int /*y*/) {}
    virtual void FormClose(CloseAction& /*action*/) {}
    virtual void FormDestroy() {}

    // Client area in pixels (the drawable size on a high-density display).
    int ClientWidth() const { return clientWidth_; }
    int ClientHeight() const { return clientHeight_; }
    // Each change runs FormResize before returning.
    void SetClientWidth(int width);
    void SetClientHeight(int height);

    void SetCaption(const std::string& caption);

    // The window's drawable; creates the window on first use. Throws
    // std::runtime_error with the window system's message if the window cannot
    // be made. Where vesk does not own its window (the kind says), the client
    // size is the window's own from then on, and follows its changes.
    DeviceContext GetDC();

    // Runs FormClose; a close with the action Free ends the application.
    void Close();

  protected:
    // Settled properties; take effect when the window is created.
    bool borderless_ = false;
    int minWidth_ = 0;
    int minHeight_ = 0;
    int clientWidth_ = 320;
    int clientHeight_ = 240;

  private:
    friend class Application;
    friend WindowRec* MainWindow();
    void CreateWindow();
    void Show();
    void DestroyWindow();
    void ReleaseWindow();
    void ApplyClientSize();
    void WindowResized(int width, int height);

    WindowRec* window_ = nullptr;
    std::string caption_;
    bool shown_ = false;
    bool closing_ = false;
    std::vector<Timer*> timers_;
};

class Application : private WindowEvents {
  public:
    // Connects the kind of this thread to its window system. With no display,
    // prints one line to stderr and ends with exit code 1 (Sys.Halt).
    void Initialize();
    void SetTitle(const std::string& title) { title_ = title; }
    const std::string& Title() const { return title_; }

    // Makes the form the main window and runs its FormCreate. An exception that
    // escapes FormCreate is shown in an error box titled with the application
    // title; creation then goes on, except for a guest (nobody would see a
    // window that shows nothing), which ends with exit code 1.
    void CreateForm(Form& form);

    // Shows the main window and dispatches messages until the application is
    // told to terminate. Destroys the main window (FormDestroy) before returning.
    void Run();

    // Dispatches messages, between waits for them, until the main window is
    // closed (its form's FormClose has run); draws nothing.
    void WaitForClose();

    // Dispatches every pending message, then returns.
    void ProcessMessages();
    // Sleeps until a message may be pending, a signal arrives or the time passes.
    void WaitForMessages(long timeoutMicros);

    void Terminate() { terminated_ = true; }
    Form* MainForm() const { return mainForm_; }

  private:
    friend class Timer;
    friend class Form;
    void FireDueTimers();
    uint64_t MillisToNextTimer() const;
    // What the kind reports, for the main form.
    void CloseRequested() override;
    void KeyPressed(char key) override;
    void ButtonPressed(int button, int x, int y) override;
    void Resized(int width, int height) override;

    std::string title_;
    Form* mainForm_ = nullptr;
    bool terminated_ = false;
    bool initialized_ = false;
    std::vector<Timer*> timers_;
};

// The application of this UI thread.
extern thread_local Application App;

// The main form's window, or nullptr.
WindowRec* MainWindow();

// The message of an error as the error box shows it: a full stop is added unless
// the text already ends in "." or in a character that sorts before it.
std::string ErrorBoxText(const std::string& message);

// Modal error box with the stop icon and a single button.
void OneButtonBox(const char* title, const std::string& text, const char* button);

// The error box around FormCreate: an OK button, titled with the application title.
void StopBox(const std::string& text);

} // namespace platform
