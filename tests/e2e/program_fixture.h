// SPDX-License-Identifier: MIT
// The fixture of the end-to-end tests of vesk: a private Xvfb screen, the
// tests' own X connection, the program started with a chosen environment, and
// polling helpers that wait for its windows, its first frames and its end.
// A failed test keeps its scratch directory with a screenshot and the
// program's output, and prints where it is.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/process.h"
#include "tests/e2e/temp_dir.h"
#include "tests/e2e/x_client.h"
#include "tests/e2e/xvfb.h"

namespace e2e {

using namespace std::chrono_literals;

struct ScreenSize {
    int width;
    int height;
};
std::string ScreenName(const ScreenSize& screen);
inline void PrintTo(const ScreenSize& screen, std::ostream* os) {
    *os << ScreenName(screen);
}
// The screens every program test runs on.
std::vector<ScreenSize> TestScreens();

constexpr const char* MainWindowTitle = "GL Vesk ** 502/327 fps: ";
constexpr const char* PictureName = "Tolm_Vesk.bmp";
constexpr int InitialClientWidth = 502;
constexpr int InitialClientHeight = 327;

// The program under test (the build's own binary).
std::string ProgramPath();
std::string ProgramDirectory();

class ProgramTest : public ::testing::Test {
  protected:
    void TearDown() override;

    // Starts a private Xvfb with one screen of that size and connects to it.
    void StartScreen(const ScreenSize& screen);
    XvfbServer& Server() { return *server_; }
    XClient& X() { return *x_; }
    int ScreenWidth() const { return server_->Width(); }
    int ScreenHeight() const { return server_->Height(); }

    // The inherited environment on the private screen: DISPLAY set, no
    // Wayland, no forced SDL video driver, Mesa's software renderer with two
    // threads (many tests draw side by side).
    Environment ProgramEnvironment() const;

    // Starts the program (by default the build's binary) with `env`; stdout
    // and stderr go to files in the scratch directory.
    void Launch(const Environment& env, const std::vector<std::string>& argv = {});
    void Launch() { Launch(ProgramEnvironment()); }

    // Copies the program into the scratch directory, with `picture` as its
    // Tolm_Vesk.bmp, or with no picture at all; returns the copy's path.
    std::string ProgramCopy(const std::optional<std::string>& picture);

    // Polls the top-level windows until one is viewable and satisfies `match`.
    // Throws, naming `what`, if the program ends first or `timeout` passes.
    WindowInfo WaitForWindow(const std::function<bool(const WindowInfo&)>& match,
                             const std::string& what, std::chrono::milliseconds timeout = 10s);
    // The main window, by its title.
    WindowInfo WaitForMainWindow() {
        return WaitForWindow([](const WindowInfo& w) { return w.wmName == MainWindowTitle; },
                             "the main window");
    }
    // Waits until the frame loop has drawn: the screen shows a picture, not
    // black. Throws after `timeout`.
    void WaitForFrameLoop(std::chrono::milliseconds timeout = 10s);
    // Whether some part of the screen shows a drawn picture right now.
    bool PictureShown();

    // Stops the program (SIGSTOP) and waits until it is stopped; continues it
    // (SIGCONT). While it is stopped, input sent to it waits in its queue.
    void StopProgram();
    void ContinueProgram();
    // Stops the program, keeps it stopped until its start timer (200 ms from
    // the end of its start-up, before its window shows) is surely due, and
    // returns: input sent now is in its queue, together with the timer's tick,
    // when it is continued. Throws if the frame loop has drawn already.
    void StopUntilTheFrameLoopIsDue();

    // Success if the program ends with `code` within `timeout`.
    ::testing::AssertionResult EndsWith(int code, std::chrono::milliseconds timeout = 5s);
    // Success if the program ends with `code` within `timeout` and no frame
    // shows on the screen until then.
    ::testing::AssertionResult EndsWithoutAFrame(int code, std::chrono::milliseconds timeout = 5s);
    // Success if the program is still running after `duration`.
    ::testing::AssertionResult KeepsRunning(std::chrono::milliseconds duration);

    std::string ProgramErrors() const; // the program's stderr so far
    // Every viewable top-level window seen by WaitForWindow, by id, as first seen.
    const std::map<WindowId, WindowInfo>& WindowsSeen() const { return seen_; }
    // Milliseconds since the main window (or whatever WaitForWindow found last)
    // was found.
    long MillisecondsSinceFound() const;

    TempDir work_;
    ChildProcess program_;

  private:
    std::string Diagnosis();

    std::unique_ptr<XvfbServer> server_;
    std::unique_ptr<XClient> x_;
    std::map<WindowId, WindowInfo> seen_;
    std::chrono::steady_clock::time_point found_{};
};

// Moves the pointer into the middle of a window, where keys and clicks reach it
// (without a window manager, focus follows the pointer).
void PointAt(XClient& x, const WindowInfo& window);

} // namespace e2e
