// SPDX-License-Identifier: MIT
// sway as the tests' layer-shell compositor: sway on its X11 backend inside a
// test's own Xvfb (pixman renderer), one X window per output laid side by side,
// run as an ordinary user (sway refuses root), with every client of the session
// started as that user. Processes run as another user outlive the test's own
// parent-death signal, so each of their process groups is guarded: a watcher
// kills them when the test process dies, and a record under /tmp lets the next
// run kill what a run killed together with its watcher left behind.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/image.h"
#include "tests/e2e/process.h"
#include "tests/e2e/session_user.h"
#include "tests/e2e/temp_dir.h"
#include "tests/e2e/x_client.h"
#include "tests/e2e/xvfb.h"

namespace e2e {

// Polls `done` every `step` until it holds (true) or `timeout` passes (false).
template <typename Predicate>
bool WaitUntil(Predicate done, std::chrono::milliseconds timeout,
               std::chrono::milliseconds step = std::chrono::milliseconds(100)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

// Process groups that must not outlive the test process. Each group is written
// to this process's record file and handed to a watcher process forked on first
// use, which SIGKILLs every group still handed to it when the test process ends
// in any way (its end closes the watcher's pipe).
void GuardProcessGroup(pid_t group);
// The group was stopped and reaped by the test itself.
void ReleaseProcessGroup(pid_t group);
// Kills what the record files of ended test processes list: the processes of
// each group that started no earlier than the group's leader did.
void CleanUpAfterEndedRuns();
// The watcher's pid (0 before the first group) and where the records live.
pid_t GuardWatcherPid();
std::string GuardRecordDirectory();

// A child in a guarded process group of its own. Stopping it kills its group and
// every descendant that left the group, then reaps it.
class GuardedProcess {
  public:
    GuardedProcess() = default;
    GuardedProcess(const GuardedProcess&) = delete;
    GuardedProcess& operator=(const GuardedProcess&) = delete;
    ~GuardedProcess() { Kill(); }

    void Start(const std::vector<std::string>& argv, const Environment& env,
               const std::string& stdoutPath = "", const std::string& stderrPath = "");
    bool Started() const { return child_.Started(); }
    pid_t Pid() const { return child_.Pid(); }
    bool Running() noexcept { return child_.Running(); }
    const std::optional<ProcessEnd>& End() const { return child_.End(); }
    std::optional<ProcessEnd> WaitForEnd(std::chrono::milliseconds timeout) {
        return child_.WaitForEnd(timeout);
    }
    void Signal(int signal) noexcept { child_.Signal(signal); }
    // SIGTERM, then everything killed after `grace` if it has not ended.
    void Stop(std::chrono::milliseconds grace);
    void Kill() noexcept;

  private:
    ChildProcess child_;
    bool guarded_ = false;
};

// The pointer image the X server shows now: sway's X11 backend shows the
// cursor of the output's pointer as its window's X cursor. The count of its
// pixels that are not fully transparent: 0 when a client hid the pointer.
int VisibleCursorPixels(XClient& x);

// One output as sway describes it.
struct SwayOutput {
    std::string name;
    bool active = false;
    int x = 0; // layout position and size, in logical pixels
    int y = 0;
    int width = 0;
    int height = 0;
    double scale = 1;
};

// One window (a toplevel view) of sway's tree; layer surfaces are no windows.
struct SwayWindow {
    long id = 0;
    std::string name;
    std::string appId;
    pid_t pid = 0;
    std::string output; // the output of its workspace
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool fullscreen = false;
};

class SwayCompositor {
  public:
    static constexpr int OutputWidth = 1280;
    static constexpr int OutputHeight = 720;
    // The X screen: two outputs side by side, a third (swaymsg create_output)
    // below the first, and a strip below the second where the pointer is over
    // no output.
    static constexpr int ScreenWidth = 2 * OutputWidth;
    static constexpr int ScreenHeight = 2 * OutputHeight;

    // Starts sway as `user` on `x`'s display with `outputs` outputs, working in
    // `dir` (its config, runtime directory and log go there; the directory must
    // be readable by the user). `extraConfig` is added to the config. Waits
    // until every output is active and its X window is in place; throws
    // std::runtime_error, with the end of sway's log, on failure.
    SwayCompositor(XClient& x, const SessionUser& user, const std::string& dir, int outputs = 2,
                   const std::string& extraConfig = "");
    SwayCompositor(const SwayCompositor&) = delete;
    SwayCompositor& operator=(const SwayCompositor&) = delete;
    ~SwayCompositor();

    pid_t Pid() const { return process_.Pid(); }
    bool Running() { return process_.Running(); }
    std::string Log() const { return ReadFile(logPath_); }
    const SessionUser& User() const { return user_; }
    const std::string& RuntimeDir() const { return runtimeDir_; }
    const std::string& SocketName() const { return socket_; }
    const std::string& IpcSocket() const { return ipcSocket_; }

    // The environment of a client inside the session: the user's own (no
    // DISPLAY: SDL would take the Xvfb behind sway), sway's sockets, Mesa's
    // software renderer with two threads.
    Environment ClientEnvironment() const;
    // Starts argv as the session user with `env` (ClientEnvironment() if none).
    void StartClient(GuardedProcess& child, const std::vector<std::string>& argv,
                     const std::string& stdoutPath, const std::string& stderrPath,
                     const std::optional<Environment>& env = std::nullopt) const;

    // swaymsg with these arguments; its reply (stdout). Throws
    // std::runtime_error if swaymsg fails.
    std::string Message(const std::vector<std::string>& args) const;
    std::vector<SwayOutput> Outputs() const;
    std::optional<SwayOutput> Output(const std::string& name) const;
    std::vector<SwayWindow> Windows() const;
    // Adds an output (X11-3, …), waits until it is active with its X window
    // placed, and returns its name.
    std::string CreateOutput();
    // Unplugs an output: a close request to its X window, on which sway's X11
    // backend destroys the output. Waits until sway no longer lists it.
    void RemoveOutput(const std::string& name);
    // `output NAME enable|disable`, then waits until sway reports it so. sway
    // 1.7's X11 backend refuses to disable its outputs ("Failed to commit
    // output"): on it, unplug them with RemoveOutput.
    void SetOutputEnabled(const std::string& name, bool enabled);

    // The output's pixels, read back with grim (wlr-screencopy).
    RgbImage Capture(const std::string& output) const;

    // The X window that shows the output, and the X screen point at the
    // output's own pixel (x, y): where XTest input for it goes. Three places on
    // the X screen: the first two side by side, the third below the first; an
    // output takes the first place free when it appears.
    WindowId OutputWindow(const std::string& name) const;
    Point OnScreen(const std::string& output, int x, int y) const;
    // A point of the X screen that is on no output.
    static Point Outside() { return Point{OutputWidth + OutputWidth / 2, OutputHeight + 100}; }

    // SIGTERM, then SIGKILL to its process group if it lingers.
    void Stop();

  private:
    // Finds each active output's X window (by its title, "wlroots - NAME") and
    // moves the ones not yet placed into a free place.
    void PlaceOutputWindows();
    void WaitForActiveOutputs(int count, std::chrono::seconds timeout);
    struct PlacedWindow {
        std::string output;
        WindowId window = 0;
        int place = 0;
    };
    const PlacedWindow& Placed(const std::string& output) const;

    XClient& x_;
    SessionUser user_;
    std::string dir_;
    std::string runtimeDir_;
    std::string logPath_;
    std::string socket_;
    std::string ipcSocket_;
    std::vector<PlacedWindow> placed_;
    GuardedProcess process_;
};

// A whole private session for a group of tests: scratch directory, Xvfb,
// the tests' X connection and sway, started in that order and stopped in
// reverse. Throws std::runtime_error if any part fails to start.
struct SwaySession {
    explicit SwaySession(int outputs = 2, const std::string& extraConfig = "");
    ~SwaySession();

    // A copy of `program` and of the picture beside it (Tolm_Vesk.bmp, read
    // from the program's own directory) in the scratch directory, which the
    // session user can read wherever the build lies; made on first use.
    // Returns the copy's path.
    std::string ProgramCopy(const std::string& program);

    TempDir work{"vesk-sway"};
    SessionUser user;
    std::unique_ptr<XvfbServer> server;
    std::unique_ptr<XClient> x;
    std::unique_ptr<SwayCompositor> sway;

  private:
    std::string programCopy_;
};

} // namespace e2e
