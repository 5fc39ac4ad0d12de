// SPDX-License-Identifier: MIT
// Operating-system services on Linux and SDL2: clock, cursor, message boxes,
// random numbers, files, the screen, process exit.
#include "platform/system.h"

#include <SDL.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "platform/forms.h"
#include "platform/wayland.h"
#include "platform/window_internal.h"
#include "platform/x11.h"

namespace platform {

namespace {

// Milliseconds of the monotonic clock, cut to 32 bits: wraps every 49.7 days.
uint32_t TickCount() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

// Under X11 the pointer is read from the server: XTest moves and moves made while
// SDL has no focus show there at once. Elsewhere (Wayland) the only position is
// the one over our own window, which covers the screen at 0, 0, and there is none
// while the pointer is not over it (SDL's state reads 0, 0 until it enters). A
// compositor also sends a leave and a new enter when it re-places or resizes the
// window under the pointer, often within one pump: the query after any leave
// reports no position, so the next one starts afresh in the new placement.
Point CursorPos() {
    if (LayerPath()) return LayerPointer();
    Point p;
    WindowRec* window = MainWindow();
    if (window && window->sdl) {
        if (X11PointerPosition(window->sdl, &p.x, &p.y)) return p;
        p.known = !window->pointerLeft && SDL_GetMouseFocus() == window->sdl;
        window->pointerLeft = false;
        int wx = 0, wy = 0, x = 0, y = 0;
        SDL_GetWindowPosition(window->sdl, &wx, &wy);
        SDL_GetMouseState(&x, &y);
        p.x = wx + x;
        p.y = wy + y;
        return p;
    }
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    p.x = x;
    p.y = y;
    return p;
}

void ShowCursorImpl(bool show) {
    if (LayerPath()) return; // hidden over the overlay by the surface itself
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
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

void HaltImpl(int code) {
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
    return !LayerPath() || LayerFrameWanted();
}

std::mt19937& Generator() {
    static std::mt19937 generator(5489u);
    return generator;
}

} // namespace

SystemCalls Sys = {TickCount,           CursorPos,         ShowCursorImpl, SwapWindowBuffers,
                   ProcessMessagesImpl, ErrorBoxAbortImpl, HaltImpl,       MicroTicksImpl,
                   WaitForMessagesImpl, TakeResetRequest,  TakeContinued,  FrameWantedImpl};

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
    if (LayerPath()) return LayerWidth();
    SDL_Rect r{0, 0, 0, 0};
    SDL_GetDisplayBounds(0, &r);
    return r.w;
}

int ScreenHeight() {
    if (LayerPath()) return LayerHeight();
    SDL_Rect r{0, 0, 0, 0};
    SDL_GetDisplayBounds(0, &r);
    return r.h;
}

} // namespace platform
