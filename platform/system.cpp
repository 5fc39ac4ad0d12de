// SPDX-License-Identifier: MIT
// Operating-system services on Linux: clock, random numbers, files, process
// exit; the cursor and the screen asked of this thread's kind (the swap is
// gl_surface's).
#include "platform/system.h"

#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>

#include "platform/forms.h"
#include "platform/window_kind.h"

namespace platform {

namespace {

// Milliseconds of the monotonic clock, cut to 32 bits: wraps every 49.7 days.
uint32_t TickCount() {
    return static_cast<uint32_t>(MonotonicMillis());
}

Point CursorPos() {
    return Kind().CursorPos(MainWindow());
}

void ShowCursorImpl(bool show) {
    Kind().ShowCursor(show);
}

// The box runs its own event loop, where SDL's SIGTERM and SIGINT (turned into
// a quit event) are never seen: while it shows they end the program at once,
// with the exit code the box leads to.
void EndWhileTheBoxShows(int) {
    _exit(1);
}

// The loader's box: the standard error caption and a single Abort button.
void ErrorBoxAbortImpl(const std::string& text) {
    struct sigaction end = {};
    struct sigaction oldTerm = {};
    struct sigaction oldInt = {};
    end.sa_handler = EndWhileTheBoxShows;
    sigemptyset(&end.sa_mask);
    sigaction(SIGTERM, &end, &oldTerm);
    sigaction(SIGINT, &end, &oldInt);
    OneButtonBox("Error", text, "Abort");
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
}

thread_local bool haltEndsThread = false;

void HaltImpl(int code) {
    if (haltEndsThread) throw ThreadHalt{code};
    std::exit(code);
}

void ProcessMessagesImpl() {
    App.ProcessMessages();
}

uint64_t MicroTicksImpl() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void WaitForMessagesImpl(long timeoutMicros) {
    App.WaitForMessages(timeoutMicros);
}

bool FrameWantedImpl() {
    return Kind().FrameWanted();
}

bool TakeResetRequestImpl() {
    return Kind().TakeResetRequest();
}

bool EndRequestedImpl() {
    return Kind().EndRequested();
}

bool TakeContinuedImpl() {
    return Kind().TakeContinued();
}

volatile std::sig_atomic_t resetRequested = 0;
volatile std::sig_atomic_t continued = 0;
void OnResetSignal(int) {
    resetRequested = 1;
}
void OnContinueSignal(int) {
    continued = 1;
}
bool Take(volatile std::sig_atomic_t& flag) {
    if (!flag) return false;
    flag = 0;
    return true;
}

std::mt19937& Generator() {
    thread_local std::mt19937 generator(5489u); // each output's thread draws its own drops
    return generator;
}

} // namespace

SystemCalls Sys = {TickCount,           CursorPos,           ShowCursorImpl,    SwapWindowBuffers,
                   ProcessMessagesImpl, ErrorBoxAbortImpl,   HaltImpl,          MicroTicksImpl,
                   WaitForMessagesImpl, TakeResetRequestImpl, TakeContinuedImpl, FrameWantedImpl,
                   EndRequestedImpl};

uint64_t MonotonicMillis() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

bool TakeResetRequest() {
    return Take(resetRequested);
}

bool TakeContinued() {
    return Take(continued);
}

void InstallGuestSignals() {
    struct sigaction action {};
    action.sa_handler = OnResetSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, nullptr);
    action.sa_handler = OnContinueSignal;
    sigaction(SIGCONT, &action, nullptr);
}

void HaltEndsThisThread() {
    haltEndsThread = true;
}

void Halt(int code) {
    Sys.Halt(code);
    std::_Exit(code); // a stand-in Halt that returns still ends the process
}

void ReturnLargeBlocksToTheSystem() {
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(LargeBlockBytes));
}

void Randomize() {
    auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    Generator().seed(static_cast<std::mt19937::result_type>(now ^ (now >> 32)));
}

int32_t Random(int32_t n) {
    if (n <= 1) return 0;
    std::uniform_int_distribution<int32_t> pick(0, n - 1);
    return pick(Generator());
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string ExecutablePath() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::string ExecutableDirectory() {
    const std::string path = ExecutablePath();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

int ScreenWidth() {
    return Kind().ScreenWidth();
}

int ScreenHeight() {
    return Kind().ScreenHeight();
}

} // namespace platform
