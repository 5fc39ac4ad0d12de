// SPDX-License-Identifier: MIT
// Waiting for a compositor the tests start (sway, weston, gnome-shell) to take
// clients: whether a Unix socket accepts a connection, which Wayland socket it
// opened, and the wait itself, which fails with the end of the compositor's log.
#pragma once
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/e2e/process.h"

namespace e2e {

// True when a Unix socket at `path` accepts a connection.
bool AcceptsConnection(const std::string& path);
// The compositor's Wayland socket in `runtimeDir` (wayland-0, wayland-1, …,
// not its .lock) once it accepts a connection; empty before.
std::string FindWaylandSocket(const std::string& runtimeDir);
// The last `chars` characters of `text` (a log), marked as cut if it was.
std::string LogTail(const std::string& text, size_t chars);

// What the wait says about a compositor that does not come up.
struct StartWait {
    std::string name;     // "sway"
    std::string notReady; // what it did not do in time: "opened no sockets"
    std::chrono::seconds timeout;
    std::string logPath; // its stderr
    size_t tailChars;    // how much of the log a failure shows
};

// Polls `ready` every 10 ms until it holds. Throws std::runtime_error with the
// end of the log if `compositor` (a ChildProcess or GuardedProcess) ends first,
// or, after `stop()`, if the timeout passes.
template <typename Process, typename Ready, typename Stop>
void WaitForStart(Process& compositor, const StartWait& wait, Ready ready, Stop stop) {
    const auto deadline = std::chrono::steady_clock::now() + wait.timeout;
    while (!ready()) {
        if (!compositor.Running()) {
            const std::string why = compositor.End() ? Describe(*compositor.End()) : "ended";
            throw std::runtime_error(wait.name + " ended at start (" + why +
                                     "): " + LogTail(ReadFile(wait.logPath), wait.tailChars));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            stop();
            throw std::runtime_error(wait.name + " " + wait.notReady + " within " +
                                     std::to_string(wait.timeout.count()) +
                                     " s: " + LogTail(ReadFile(wait.logPath), wait.tailChars));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace e2e
