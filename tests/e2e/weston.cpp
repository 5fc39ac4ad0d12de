// SPDX-License-Identifier: MIT
// weston as the tests' compositor: started with a private runtime directory,
// ready once its socket takes a connection, stopped by pid.
#include "tests/e2e/weston.h"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/e2e/compositor_start.h"

namespace e2e {

namespace {

constexpr auto StartTimeout = std::chrono::seconds(15);
constexpr auto StopTimeout = std::chrono::seconds(5);
// How much of weston's log an error shows.
constexpr size_t LogTailChars = 1500;

} // namespace

WestonCompositor::WestonCompositor(const std::string& xDisplay, int width, int height,
                                   const std::string& runtimeDir, const std::string& logPath)
    : runtimeDir_(runtimeDir), logPath_(logPath) {
    // Wayland clients and weston refuse a runtime directory others can read.
    if (mkdir(runtimeDir_.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create " + runtimeDir_ + ": " + strerror(errno));
    chmod(runtimeDir_.c_str(), 0700);

    Environment env = Environment::Inherited();
    env.Set("DISPLAY", xDisplay);
    env.Set("XDG_RUNTIME_DIR", runtimeDir_);
    env.Unset("WAYLAND_DISPLAY");
    env.Unset("WAYLAND_SOCKET");
    // The headless backend has no input seat; the X11 backend takes the X
    // screen's pointer and keyboard. --debug lets weston-screenshooter work.
    process_.Start({"weston", "--backend=x11-backend.so", "--use-pixman", "--shell=kiosk-shell.so",
                    "--debug", "--no-config", "--socket=" + socket_,
                    "--width=" + std::to_string(width), "--height=" + std::to_string(height)},
                   env, "", logPath_);

    const std::string socketPath = runtimeDir_ + "/" + socket_;
    WaitForStart(
        process_, StartWait{"weston", "took no connection", StartTimeout, logPath_, LogTailChars},
        [&] { return AcceptsConnection(socketPath); }, [&] { Stop(); });
}

WestonCompositor::~WestonCompositor() {
    Stop();
}

void WestonCompositor::Stop() {
    if (!process_.Started()) return;
    process_.Signal(SIGTERM);
    if (!process_.WaitForEnd(StopTimeout)) process_.Kill();
}

} // namespace e2e
