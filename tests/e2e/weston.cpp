// SPDX-License-Identifier: MIT
// weston as the tests' compositor: started with a private runtime directory,
// ready once its socket takes a connection, stopped by pid.
#include "tests/e2e/weston.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace {

constexpr auto StartTimeout = std::chrono::seconds(15);
constexpr auto StopTimeout = std::chrono::seconds(5);

// True when a Unix socket at `path` accepts a connection.
bool Accepts(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

std::string Tail(const std::string& text, size_t chars = 1500) {
    return text.size() <= chars ? text : "…" + text.substr(text.size() - chars);
}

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
    const auto deadline = std::chrono::steady_clock::now() + StartTimeout;
    while (!Accepts(socketPath)) {
        if (!process_.Running()) {
            const std::string why = process_.End() ? Describe(*process_.End()) : "ended";
            throw std::runtime_error("weston ended at start (" + why + "): " + Tail(Log()));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            Stop();
            throw std::runtime_error("weston took no connection within " +
                                     std::to_string(StartTimeout.count()) + " s: " + Tail(Log()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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
