// SPDX-License-Identifier: MIT
// A private Wayland compositor for the end-to-end tests: weston on its X11
// backend inside a test's own Xvfb (pixman renderer, kiosk shell), so that
// XTest input on that X screen reaches Wayland clients as real pointer and key
// events. Stopped by its own pid.
#pragma once
#include <chrono>
#include <string>

#include "tests/e2e/process.h"

namespace e2e {

class WestonCompositor {
  public:
    // Starts weston on `xDisplay` with one output of width × height, listening
    // on a socket in `runtimeDir` (created with mode 0700 if missing); its log
    // (stderr) goes to `logPath`. Waits until the socket accepts connections. Throws
    // std::runtime_error, with the end of weston's log, on failure.
    WestonCompositor(const std::string& xDisplay, int width, int height,
                     const std::string& runtimeDir, const std::string& logPath);
    WestonCompositor(const WestonCompositor&) = delete;
    WestonCompositor& operator=(const WestonCompositor&) = delete;
    ~WestonCompositor();

    // What a client sets as WAYLAND_DISPLAY and XDG_RUNTIME_DIR.
    const std::string& SocketName() const { return socket_; }
    const std::string& RuntimeDir() const { return runtimeDir_; }
    pid_t Pid() const { return process_.Pid(); }
    bool Running() { return process_.Running(); }
    std::string Log() const { return ReadFile(logPath_); }

    // SIGTERM, then SIGKILL to its process group if it lingers.
    void Stop();

  private:
    std::string runtimeDir_;
    std::string logPath_;
    std::string socket_ = "wayland-vesk-test";
    ChildProcess process_;
};

} // namespace e2e
