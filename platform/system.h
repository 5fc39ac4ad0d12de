// SPDX-License-Identifier: MIT
// Operating-system services the program relies on, on Linux. The calls
// the frame loop and the loaders make go through one table, Sys, so tests can
// stand in a controllable clock, cursor, pump and error box.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gl_surface.h"

namespace platform {

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    // False when the window system has no position to report (Wayland, while
    // the pointer is not over the window): x and y mean nothing then.
    bool known = true;
};

struct SystemCalls {
    // Milliseconds since an arbitrary start, wrapping modulo 2^32.
    uint32_t (*GetTickCount)();
    // Screen position of the pointer, in pixels, or one marked not known.
    Point (*GetCursorPos)();
    void (*ShowCursor)(bool show);
    void (*SwapBuffers)(DeviceContext dc);
    // Dispatches every pending message (input, window events, due timer ticks).
    void (*ProcessMessages)();
    // Modal error box with the error icon and a single Abort button.
    void (*ErrorBoxAbort)(const std::string& text);
    // Ends the process with the exit code. Must not return.
    void (*Halt)(int code);
    // Microseconds of a monotonic clock (the hosted frame cap's clock).
    uint64_t (*MicroTicks)();
    // Sleeps until a message may be pending, a signal arrives, or the time passes.
    void (*WaitForMessages)(long timeoutMicros);
    // True once after SIGUSR1 arrived (a host's "start afresh").
    bool (*TakeResetRequest)();
    // True once after the process was continued (SIGCONT) from a stop.
    bool (*TakeContinued)();
    // False while the window system holds frames back: a Wayland compositor
    // sends no frame callback to a surface it shows nothing of. True elsewhere.
    bool (*FrameWanted)();
    // True once vesk has been asked to end (SIGTERM, SIGINT, the window
    // system's quit), without dispatching anything.
    bool (*EndRequested)();
};

extern SystemCalls Sys;

// Milliseconds of the monotonic clock since an arbitrary start, in 64 bits
// (Sys.GetTickCount is the same, cut to 32): the timers' clock.
uint64_t MonotonicMillis();

// Sys.Halt, marked for the compiler as never returning.
[[noreturn]] void Halt(int code);

// On an output's thread of the Wayland modes, Sys.Halt ends that thread
// alone: it throws this, which the thread's start catches and reports.
// Elsewhere it ends the process.
struct ThreadHalt {
    int code;
};
// From now on Sys.Halt on this thread throws ThreadHalt.
void HaltEndsThisThread();

// A host's "start afresh" (SIGUSR1) and the end of a stop (SIGCONT), caught
// from now on; the kinds that draw in a host's window install them.
void InstallGuestSignals();
// Consumes a pending SIGUSR1.
bool TakeResetRequest();
// Consumes a pending SIGCONT.
bool TakeContinued();

// Uniform integer in 0 … n − 1 (n ≥ 1), from a generator seeded by Randomize.
int32_t Random(int32_t n);
void Randomize();

bool FileExists(const std::string& path);

// From here on every block of LargeBlockBytes or more is its own mapping, given
// back to the system when freed. The C library otherwise raises that bound
// after the first big block is freed, and keeps the freed pixels and textures
// of a slideshow's changes resident: about 30 MiB more after each of the
// first changes at 1920 × 1080.
constexpr size_t LargeBlockBytes = size_t(1) << 20;
void ReturnLargeBlocksToTheSystem();

// The running executable's real path; empty when it cannot be read.
std::string ExecutablePath();
// Directory of the running executable (its real path), with a trailing '/'.
std::string ExecutableDirectory();

// Size of the primary screen in pixels.
int ScreenWidth();
int ScreenHeight();

} // namespace platform
