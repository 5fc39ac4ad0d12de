// SPDX-License-Identifier: MIT
// A private Xvfb server per test. Display numbers :90 … :199 are claimed with
// an O_EXCL claim file under a shared flock, so tests running in parallel never
// pick the same display; the server is stopped by its own pid, and what a
// killed test left is cleared by the next claim.
#pragma once
#include <memory>
#include <string>

#include "tests/e2e/process.h"

namespace e2e {

class XvfbServer {
  public:
    static constexpr int FirstDisplay = 90;
    static constexpr int LastDisplay = 199;

    // Starts a server with one screen of width × height at 24 bits and waits
    // until it accepts connections. Throws std::runtime_error on failure.
    XvfbServer(int width, int height);
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer();

    int Number() const { return number_; }
    std::string DisplayName() const { return ":" + std::to_string(number_); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    pid_t Pid() const { return server_ ? server_->Pid() : -1; }

    // Makes the left and right halves of the screen two RandR 1.5 monitors, as
    // screensaver hosts see two side-by-side screens (with xrandr
    // --setmonitor). Throws std::runtime_error if xrandr fails.
    void SplitIntoTwoMonitors();

    // SIGTERM, then SIGKILL if it lingers; releases the display claim.
    void Stop();

  private:
    // Claims a free display number and returns it, or -1 if none is free.
    static int ClaimDisplay();
    static void ReleaseDisplay(int number);
    // Adds the started server's pid to the claim.
    void RecordServer(int number);
    bool TryStart(int number, std::string& why);

    int width_;
    int height_;
    int number_ = -1;
    std::unique_ptr<ChildProcess> server_;
};

// Paths of a display's claim file, X lock file and X socket (exposed for the
// self-tests).
std::string DisplayClaimPath(int number);
std::string DisplayLockPath(int number);
std::string DisplaySocketPath(int number);

// Clears what a killed test left on a display: when the display's claim names
// a test that is gone, its server (by the pid in the claim, if the lock file
// names the same one and it still runs), the lock file, the socket and the
// claim. True when that left the display free; false, touching nothing, for a
// claim whose test still runs or a display with no claim.
bool ClearLeftDisplay(int number);

// Holds the claimers' scan lock, so that no test claims or clears a display
// meanwhile (the tests run in parallel, and any claim clears what a killed test
// left). ClearLeft is ClearLeftDisplay under this lock.
class DisplayScanLock {
  public:
    DisplayScanLock();
    DisplayScanLock(const DisplayScanLock&) = delete;
    DisplayScanLock& operator=(const DisplayScanLock&) = delete;
    ~DisplayScanLock();
    bool ClearLeft(int number);

  private:
    int fd_ = -1;
};

} // namespace e2e
