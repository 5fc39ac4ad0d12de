// SPDX-License-Identifier: MIT
// A stand-in for the GL table that records every call with its arguments, and
// stand-ins for the system calls the frame loop and the loaders make.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct GLCall {
    std::string name;
    std::vector<double> args; // pointers recorded as 1 (non-null) or 0; glTexEnvfv's
                              // colour and glDeleteTextures' names as their values
};

extern std::vector<GLCall> glCalls;

// Every entry of the table records into glCalls; glGetString answers with
// `extensions` for GL_EXTENSIONS.
void InstallGLRecorder(const char* extensions = "GL_ARB_multitexture");
// Every entry does nothing and records nothing (allocation-free).
void InstallGLNoOps();

// Thrown by the stand-in Halt, so a test can see the exit code.
struct HaltCalled {
    int code;
};

// Replaces Sys with controllable stand-ins: a scripted tick count, cursor and
// message pump; SwapBuffers is recorded into glCalls as "SwapBuffers".
struct FakeSystem {
    std::function<uint32_t()> tick = [] { return 0u; };
    std::function<void()> pump = [] {};
    int32_t cursorX = 0, cursorY = 0;
    bool cursorKnown = true; // false: the cursor query reports no position
    std::vector<bool> cursorShown;
    std::vector<std::string> errorBoxes;
    bool recordSwaps = true;
    // The hosted loop's microsecond clock, its waits and SIGUSR1's flag.
    std::function<uint64_t()> micros = [] { return uint64_t{0}; };
    std::function<void(long)> wait = [](long) {};
    std::function<bool()> reset = [] { return false; };
    std::function<bool()> continued = [] { return false; };
    std::function<bool()> endRequested = [] { return false; };
};

extern FakeSystem fakeSystem;
void InstallFakeSystem();
void RestoreSystem();
