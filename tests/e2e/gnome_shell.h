// SPDX-License-Identifier: MIT
// A nested gnome-shell 43 for the tests: `gnome-shell --nested --wayland` in a
// test's own Xvfb, run as the ordinary session user inside a session bus of its
// own (dbus-run-session) and beside a system bus of the test's own, with the
// build installed into a scratch prefix whose share/ is one of the session's
// data directories (so GNOME finds the installed extension there). Every
// process of the session carries a process record's mark and is killed by pid
// when the shell stops, also what the session bus started; what a killed test
// left is killed by the next run and by e2e_clean_up.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/image.h"
#include "tests/e2e/process.h"
#include "tests/e2e/process_record.h"
#include "tests/e2e/session_user.h"
#include "tests/e2e/sway.h"
#include "tests/e2e/temp_dir.h"
#include "tests/e2e/x_client.h"
#include "tests/e2e/xvfb.h"

namespace e2e {

// How a shell is started.
struct GnomeShellSetup {
    int monitors = 1;
    // MUTTER_DEBUG_DUMMY_MONITOR_SCALES ("1,2"); empty: every monitor at 1.
    std::string scales;
    // Extensions enabled before the shell starts.
    std::vector<std::string> extensions;
    // The data directory put first in XDG_DATA_DIRS (an install prefix's share/).
    std::string dataDir;
    // Lines `gsettings ARGS…` the session runs before the shell starts.
    std::vector<std::vector<std::string>> settings;
    // A stand-in display manager on the system bus, so that GNOME offers its
    // screen lock (it does so only when one answers).
    bool displayManager = false;
    // Variables for the shell's environment beside the session's own.
    std::vector<std::pair<std::string, std::string>> variables;
    // A test-only extension of the session's home turns on the shell's unsafe
    // mode, in which org.gnome.Shell.Eval answers (GnomeShell::Eval).
    bool eval = false;
};

class GnomeShell {
  public:
    static constexpr int MonitorWidth = 1280;
    static constexpr int MonitorHeight = 720;
    // The top bar's height on a monitor of scale 1.
    static constexpr int TopBarHeight = 32;

    // Starts the system bus, the stand-in display manager if asked, and the
    // session with the shell, as `user`, working in `dir` (readable by the
    // user). Waits until the shell has started and shows its window; throws
    // std::runtime_error, with the end of its log, on failure.
    GnomeShell(XClient& x, const SessionUser& user, const std::string& dir,
               const GnomeShellSetup& setup);
    GnomeShell(const GnomeShell&) = delete;
    GnomeShell& operator=(const GnomeShell&) = delete;
    ~GnomeShell();

    bool Running();
    // The shell's journal: its stderr (log() lines of extensions among it).
    std::string Log() const { return ReadFile(logPath_); }
    const std::string& Home() const { return home_; }

    // The environment of a program inside the session: the user's own, the
    // session bus and the shell's Wayland display, the record's mark.
    Environment ClientEnvironment() const;
    // Runs argv in the session as the user to its end; its stdout. Throws
    // std::runtime_error if it fails.
    std::string Run(const std::vector<std::string>& argv) const;
    // JavaScript run inside the shell (org.gnome.Shell.Eval, with the
    // setup's `eval`): what it returns, as JSON. Throws std::runtime_error,
    // with the exception's text, when it throws or the shell does not answer.
    std::string Eval(const std::string& code) const;
    // Starts argv in the session as the user.
    void StartClient(GuardedProcess& child, const std::vector<std::string>& argv,
                     const std::string& stdoutPath, const std::string& stderrPath) const;

    // The X window the shell draws into, and its pixels (it covers the
    // screen: monitors side by side from 0, 0).
    WindowId Window() const { return window_; }
    RgbImage Capture();
    // Gives the shell's window the X focus and closes the overview it opens at
    // start, with real input (Escape); waits until the desktop shows.
    void ShowDesktop();

    // Every live process that carries the session's mark, and those of them
    // that run `executable` (a resolved path).
    std::vector<pid_t> SessionProcesses() const;
    std::vector<pid_t> ProcessesOf(const std::string& executable) const;

    // Ends the shell, its buses, the display manager and everything that
    // carries the session's mark, by pid.
    void Stop();

  private:
    void WriteSessionScript(const GnomeShellSetup& setup);
    void WriteEvalExtension();
    void StartSystemBus(const GnomeShellSetup& setup);

    XClient& x_;
    SessionUser user_;
    std::string dir_;
    std::string home_;
    std::string runtimeDir_;
    std::string logPath_;
    std::string busAddressPath_;
    std::string sessionBus_;
    std::string systemBus_;
    std::string waylandDisplay_;
    WindowId window_ = 0;
    std::unique_ptr<ProcessRecord> record_;
    GuardedProcess systemBusProcess_;
    GuardedProcess displayManager_;
    GuardedProcess shell_;
};

// A whole private session for a group of tests: scratch directory, the build
// installed into it, Xvfb as wide as the monitors, the tests' X connection and
// the shell with the installed extension enabled, started in that order and
// stopped in reverse. Throws std::runtime_error if any part fails to start.
struct GnomeShellSession {
    // `build`: the build directory cmake --install reads, `cmake` the program.
    GnomeShellSession(const std::string& cmake, const std::string& build, GnomeShellSetup setup);
    ~GnomeShellSession();

    // The installed vesk (its real file, as /proc names it).
    std::string Program() const { return program; }
    // gsettings on the extension's own schema in the running session.
    std::string ExtensionSetting(const std::vector<std::string>& args) const;

    TempDir work{"vesk-gnome"};
    SessionUser user;
    std::string prefix;
    std::string extensionDir;
    std::string program;
    std::unique_ptr<XvfbServer> server;
    std::unique_ptr<XClient> x;
    std::unique_ptr<GnomeShell> shell;
};

// The extension's UUID and the schema of its settings.
constexpr const char* ExtensionUuid = "vesk@example.org";
constexpr const char* ExtensionSchema = "org.gnome.shell.extensions.vesk";
// The test-only extension of GnomeShellSetup::eval.
constexpr const char* EvalExtensionUuid = "shell-eval@vesk.test";

} // namespace e2e
