// SPDX-License-Identifier: MIT
// Xvfb start and stop. A display is free when neither its X socket nor its X
// lock file exists and no other test holds its claim file. A claim whose test
// has died is taken over, with what its server left (the server itself if it
// still runs, its lock and socket): each identified by the pids in the claim
// and the lock, never by a name. The scan runs under one flock shared by all
// tests, which makes the take-over race-free as well.
#include "tests/e2e/xvfb.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

namespace e2e {

namespace {

constexpr const char* ScanLockPath = "/tmp/vesk-e2e-displays.lock";
constexpr int StartAttempts = 6;
constexpr auto ReadyTimeout = std::chrono::seconds(20);

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string LogPath(int number) {
    return "/tmp/vesk-e2e-xvfb-" + std::to_string(number) + ".log";
}

// The shared flock, held for the duration of a display scan.
using ScanLock = DisplayScanLock;

// A claim file holds the claiming test's pid and, once it has started, its
// server's: "TEST [SERVER]".
struct Claim {
    long owner = 0;
    long server = 0;
};

Claim ReadClaim(const std::string& path) {
    Claim claim;
    if (std::sscanf(ReadFile(path).c_str(), "%ld %ld", &claim.owner, &claim.server) < 1)
        claim.owner = 0;
    return claim;
}

// No such process, or only its zombie.
bool Gone(long pid) {
    return pid <= 0 || !ProcessAlive(static_cast<pid_t>(pid));
}

// The pid an X server wrote into its lock file, 0 if none can be read.
long LockOwner(int number) {
    long pid = 0;
    if (std::sscanf(ReadFile(DisplayLockPath(number)).c_str(), "%ld", &pid) != 1) return 0;
    return pid;
}

bool WriteClaim(const std::string& path, const std::string& text, int flags) {
    const int fd = open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written) unlink(path.c_str());
    return written;
}

bool CreateClaim(const std::string& path) {
    return WriteClaim(path, std::to_string(getpid()) + "\n", O_CREAT | O_EXCL);
}

// Under the scan lock. A claim whose test is gone was left by a test that was
// killed: its server, if it still runs and the lock file names the same pid
// (which tells it from a process that reused the pid), is killed; a lock file
// whose server is gone goes, and the socket it guarded with it. A display that
// holds no claim, or the claim of a running test, is never touched.
bool ClearLeftDisplayLocked(int number) {
    const std::string claimPath = DisplayClaimPath(number);
    const std::string lockPath = DisplayLockPath(number);
    const std::string socketPath = DisplaySocketPath(number);
    if (!Exists(claimPath)) return false;
    const Claim claim = ReadClaim(claimPath);
    if (!Gone(claim.owner)) return false;
    const long locker = Exists(lockPath) ? LockOwner(number) : 0;
    if (claim.server > 0 && locker == claim.server && !Gone(claim.server)) {
        kill(static_cast<pid_t>(claim.server), SIGKILL);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!Gone(claim.server) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (Exists(lockPath)) {
        // A lock that cannot be read, or another live server's, stays.
        if (locker <= 0 || !Gone(locker)) return false;
        unlink(lockPath.c_str());
        unlink(socketPath.c_str());
    }
    if (Exists(socketPath)) {
        // A socket without its lock is cleared only when it was our server's.
        if (claim.server <= 0 || !Gone(claim.server)) return false;
        unlink(socketPath.c_str());
    }
    unlink(claimPath.c_str());
    return true;
}

} // namespace

std::string DisplayClaimPath(int number) {
    return "/tmp/vesk-e2e-display-" + std::to_string(number) + ".claim";
}

std::string DisplayLockPath(int number) {
    return "/tmp/.X" + std::to_string(number) + "-lock";
}

std::string DisplaySocketPath(int number) {
    return "/tmp/.X11-unix/X" + std::to_string(number);
}

bool ClearLeftDisplay(int number) {
    ScanLock lock;
    return ClearLeftDisplayLocked(number);
}

DisplayScanLock::DisplayScanLock() {
    fd_ = open(ScanLockPath, O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ < 0) throw std::runtime_error(std::string("cannot open ") + ScanLockPath);
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

DisplayScanLock::~DisplayScanLock() {
    flock(fd_, LOCK_UN);
    close(fd_);
}

bool DisplayScanLock::ClearLeft(int number) {
    return ClearLeftDisplayLocked(number);
}

int XvfbServer::ClaimDisplay() {
    ScanLock lock;
    for (int n = FirstDisplay; n <= LastDisplay; ++n) {
        const std::string claim = DisplayClaimPath(n);
        if (Exists(claim) && !ClearLeftDisplayLocked(n)) continue;
        if (Exists(DisplaySocketPath(n)) || Exists(DisplayLockPath(n))) continue;
        if (CreateClaim(claim)) return n;
    }
    return -1;
}

void XvfbServer::RecordServer(int number) {
    ScanLock lock;
    const std::string text = std::to_string(getpid()) + " " + std::to_string(Pid()) + "\n";
    WriteClaim(DisplayClaimPath(number), text, O_TRUNC);
}

void XvfbServer::ReleaseDisplay(int number) {
    ScanLock lock;
    unlink(DisplayClaimPath(number).c_str());
}

XvfbServer::XvfbServer(int width, int height) : width_(width), height_(height) {
    std::string why;
    for (int attempt = 0; attempt < StartAttempts; ++attempt) {
        const int n = ClaimDisplay();
        if (n < 0) throw std::runtime_error("no free X display in :90 … :199");
        if (TryStart(n, why)) return;
        ReleaseDisplay(n);
    }
    throw std::runtime_error("Xvfb did not start: " + why);
}

XvfbServer::~XvfbServer() {
    try {
        Stop();
    } catch (...) {
        // The server is reaped by then; only the claim file may be left, and a
        // later scan takes it over once this process is gone.
    }
}

bool XvfbServer::TryStart(int number, std::string& why) {
    const std::string display = ":" + std::to_string(number);
    const std::string screen = std::to_string(width_) + "x" + std::to_string(height_) + "x24";
    server_ = std::make_unique<ChildProcess>();
    ChildProcess& server = *server_;
    server.Start({"Xvfb", display, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                 Environment::Inherited(), "", LogPath(number));
    RecordServer(number);

    const auto deadline = std::chrono::steady_clock::now() + ReadyTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!server.Running()) {
            why = "Xvfb " + display + " ended (" + Describe(*server.End()) +
                  "): " + ReadFile(LogPath(number));
            unlink(LogPath(number).c_str());
            return false;
        }
        if (Display* dpy = XOpenDisplay(display.c_str())) {
            XCloseDisplay(dpy);
            number_ = number;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why = "Xvfb " + display + " accepted no connection within 20 s";
    server.Kill();
    unlink(LogPath(number).c_str());
    return false;
}

void XvfbServer::SplitIntoTwoMonitors() {
    // Physical sizes at about 96 dots per inch; the first monitor takes the
    // screen's one output, the second none.
    const int half = width_ / 2;
    const std::string size = std::to_string(half) + "/" + std::to_string(half * 254 / 960) + "x" +
                             std::to_string(height_) + "/" + std::to_string(height_ * 254 / 960);
    Environment env = Environment::Inherited();
    env.Set("DISPLAY", DisplayName());
    for (const auto& [name, at, output] :
         {std::tuple{"LEFT", 0, "screen"}, std::tuple{"RIGHT", half, "none"}}) {
        const std::vector<std::string> argv{"xrandr", "--setmonitor", name,
                                            size + "+" + std::to_string(at) + "+0", output};
        const ProcessEnd end = RunToEnd(argv, env, std::chrono::seconds(20));
        if (!(end == ProcessEnd{true, 0, 0}))
            throw std::runtime_error(std::string("xrandr --setmonitor ") + name +
                                     " failed: " + Describe(end));
    }
}

void XvfbServer::Stop() {
    if (number_ < 0) return;
    server_->Signal(SIGTERM);
    if (!server_->WaitForEnd(std::chrono::seconds(3))) server_->Kill();
    unlink(LogPath(number_).c_str());
    ReleaseDisplay(number_);
    number_ = -1;
}

} // namespace e2e
