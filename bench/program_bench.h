// SPDX-License-Identifier: MIT
// What the benches that run the real program on a private X screen share: the
// command line (--seconds, --warmup, --program), the program's environment,
// waiting for its picture, and stopping it.
#pragma once
#include <signal.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/e2e/image.h"
#include "tests/e2e/process.h"
#include "tests/e2e/stand_in_host.h"
#include "tests/e2e/x_client.h"

#ifndef VESK_PROGRAM
#error "VESK_PROGRAM must name the program"
#endif

namespace bench {

struct Options {
    double seconds = 10; // measured, per run
    double warmup = 2;   // after the picture shows, before measuring
    std::string program = VESK_PROGRAM;
};

// Throws std::runtime_error on an unknown option or a missing value.
inline Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) throw std::runtime_error("missing value after " + arg);
        const std::string value = argv[++i];
        if (arg == "--seconds")
            options.seconds = std::stod(value);
        else if (arg == "--warmup")
            options.warmup = std::stod(value);
        else if (arg == "--program")
            options.program = value;
        else
            throw std::runtime_error("unknown option " + arg);
    }
    return options;
}

inline void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// This process's environment for the program on X display `displayName`, with
// Mesa's software renderer, outside any Wayland session or screensaver host.
inline e2e::Environment ProgramEnvironment(const std::string& displayName) {
    e2e::Environment env = e2e::Environment::Inherited();
    env.Set("DISPLAY", displayName);
    env.Unset("WAYLAND_DISPLAY");
    env.Unset("SDL_VIDEODRIVER");
    env.Unset("XSCREENSAVER_WINDOW");
    env.Set("LIBGL_ALWAYS_SOFTWARE", "1");
    return env;
}

// Waits until `area` of the screen shows the picture. Throws if the program
// ends first or nothing shows within 60 s.
inline void WaitForPicture(e2e::XClient& x, e2e::ChildProcess& program, const e2e::Rect& area) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!e2e::ShowsPicture(x.Capture(area.x, area.y, area.width, area.height))) {
        if (!program.Running()) throw std::runtime_error("the program ended before drawing");
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("no picture within 60 s");
        std::this_thread::sleep_for(20ms);
    }
}

// SIGTERM, then SIGKILL if it lingers.
inline void Stop(e2e::ChildProcess& program) {
    using namespace std::chrono_literals;
    program.Signal(SIGTERM);
    if (!program.WaitForEnd(5s)) program.Kill();
}

} // namespace bench
