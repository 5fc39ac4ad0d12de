// SPDX-License-Identifier: MIT
// KDE Plasma for the tests: kwin_wayland nested in the test's own Xvfb (one X
// window per screen, placed side by side) and plasmashell on it, both inside a
// session bus of their own (dbus-run-session) with a system bus of the test's
// own, run as the ordinary session user. The build is installed into the
// session's directory and the wallpaper package copied into the user's
// ~/.local, as a user would. Everything the session starts carries the
// record's mark, and is killed by pid when the session ends, by the next run or
// by the clean-up test if this one was killed.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/image.h"
#include "tests/e2e/process_record.h"
#include "tests/e2e/session_user.h"
#include "tests/e2e/sway.h"
#include "tests/e2e/temp_dir.h"
#include "tests/e2e/x_client.h"
#include "tests/e2e/xvfb.h"

namespace e2e {

struct PlasmaOptions {
    int screens = 1;
    // kwin with its lock screen (the greeter, kscreenlocker_greet); without it
    // kwin refuses to lock.
    bool lockScreen = false;
    // plasmashell, and so every vesk it starts, sees a GL without
    // GL_ARB_multitexture (Mesa's extension override).
    bool withoutMultitexture = false;
};

class PlasmaSession {
  public:
    static constexpr int ScreenWidth = 1280;
    static constexpr int ScreenHeight = 720;
    static constexpr const char* WallpaperId = "org.example.vesk";

    // Installs `buildDir` with `cmake`, starts the session and waits until
    // plasmashell answers its desktop scripting and every screen's window is
    // placed. Throws std::runtime_error, with the end of the logs, on failure.
    PlasmaSession(const std::string& cmake, const std::string& buildDir,
                  PlasmaOptions options = {});
    PlasmaSession(const PlasmaSession&) = delete;
    PlasmaSession& operator=(const PlasmaSession&) = delete;
    ~PlasmaSession();

    XClient& X() { return *x_; }
    const SessionUser& User() const { return user_; }
    TempDir& Work() { return work_; }
    int Screens() const { return options_.screens; }
    // The installed program (links resolved) and the copied wallpaper package.
    const std::string& Vesk() const { return veskReal_; }
    std::string PackageDir() const;
    std::string Home() const { return work_.File("home"); }
    std::string KwinLog() const { return ReadFile(work_.File("kwin.log")); }
    std::string PlasmaLog() const { return ReadFile(work_.File("plasmashell.log")); }
    // Whether kwin and plasmashell are still the ones the session started.
    bool KwinRunning() const;
    bool PlasmashellRunning() const;
    pid_t PlasmashellPid() const { return plasmashell_; }
    pid_t KwinPid() const { return kwin_; }

    // The session bus's environment for a tool run as the user.
    Environment BusEnvironment() const;
    // Runs argv as the user on the session bus; its stdout. Throws
    // std::runtime_error if it fails.
    std::string RunOnBus(const std::vector<std::string>& argv) const;
    // plasmashell's desktop scripting (org.kde.PlasmaShell.evaluateScript):
    // what the script printed.
    std::string Evaluate(const std::string& script) const;
    // The wallpaper plugin of every desktop of `screen` (-1: every screen),
    // and one group of its settings: General/Picture = "…" as written in JS.
    void SetWallpaper(const std::string& plugin, int screen = -1,
                      const std::vector<std::pair<std::string, std::string>>& general = {});

    // The X window of a screen, and its pixels.
    WindowId ScreenWindow(int screen) const { return windows_.at(screen); }
    RgbImage Capture(int screen);
    // xdotool's commands (mousemove X Y on the X screen, click, key, sleep)
    // after it has given the screen's window the input focus: its keys come
    // through XTest with a pause between press and release, and its moves as
    // pointer warps, which kwin's X11 backend takes where the harness's
    // XTest-only moves and taps reached no client.
    void Input(int screen, const std::vector<std::string>& commands);
    // A point of the X screen inside `screen`, for XTest input.
    Point OnScreen(int screen, int x, int y) const { return Point{screen * ScreenWidth + x, y}; }

    // The installed vesk's processes among plasmashell's and kwin's
    // descendants (the lock screen's greeter is kwin's child).
    std::vector<pid_t> Vesks();
    // Waits until `count` vesks run (true) or `timeout` passes.
    bool WaitForVesks(size_t count, std::chrono::milliseconds timeout);

    // Adds a process the session started to the record (found by a test).
    void Record(pid_t pid) { record_.Add(pid); }

    // Ends the session: plasmashell, kwin, the buses and everything that
    // carries the record's mark.
    void Stop();

  private:
    void Install(const std::string& cmake, const std::string& buildDir);
    void StartBuses();
    void WaitForShell();
    void PlaceWindows();

    PlasmaOptions options_;
    TempDir work_{"vesk-plasma"};
    SessionUser user_;
    ProcessRecord record_;
    std::string prefix_;
    std::string veskReal_;
    std::string runtimeDir_;
    std::string socket_;
    std::string busAddress_;
    std::unique_ptr<XvfbServer> server_;
    std::unique_ptr<XClient> x_;
    GuardedProcess systemBus_;
    GuardedProcess session_;
    pid_t kwin_ = 0;
    pid_t plasmashell_ = 0;
    unsigned long long kwinStart_ = 0;
    unsigned long long plasmashellStart_ = 0;
    std::vector<WindowId> windows_;
};

} // namespace e2e
