// SPDX-License-Identifier: MIT
// `vesk --wallpaper` under a private sway, the figure the desktop benches hold
// their own against: started on `outputs` outputs and waited for until every
// output shows the picture.
#pragma once
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/e2e/image.h"
#include "tests/e2e/process.h"
#include "tests/e2e/sway.h"

namespace bench {

struct SwayWallpaper {
    // Throws std::runtime_error when an output shows no picture within a minute.
    SwayWallpaper(const std::string& program, int outputs) : session(outputs) {
        e2e::SwayCompositor& sway = *session.sway;
        const std::string vesk = session.ProgramCopy(program);
        for (int i = 1; i <= outputs; ++i) {
            names.push_back("X11-" + std::to_string(i));
            windows.push_back(sway.OutputWindow(names.back()));
        }
        sway.StartClient(process, {vesk, "--wallpaper"}, "", session.work.File("wallpaper.stderr"));
        const bool shown = e2e::WaitUntil(
            [&] {
                for (const std::string& n : names)
                    if (!e2e::ShowsPicture(sway.Capture(n))) return false;
                return true;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(100));
        if (!shown) throw std::runtime_error("no wallpaper under sway");
    }

    e2e::SwaySession session;
    std::vector<std::string> names;     // the outputs, X11-1 first
    std::vector<unsigned long> windows; // each output's X window, in that order
    e2e::GuardedProcess process;
};

} // namespace bench
