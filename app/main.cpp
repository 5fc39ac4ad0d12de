// SPDX-License-Identifier: MIT
// vesk: a photograph full-screen, rippling under falling drops and panning
// slowly sideways, until Esc, a mouse button or a mouse movement ends it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/main_form.h"
#include "app/options.h"
#include "gl/fp_mode.h"
#include "platform/forms.h"
#include "platform/host_window.h"
#include "platform/wayland.h"

int main(int argc, char** argv) {
    if (!FloatingPointModeWasSetAtStart()) SetFloatingPointMode();
    std::string error;
    if (!ParseOptions(argc, argv, std::getenv("XSCREENSAVER_WINDOW"), &ProgramOptions, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (ProgramOptions.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (ProgramOptions.version) {
        std::printf("%s\n", VersionText().c_str());
        return 0;
    }
    // The Wayland layer modes: this process watches the outputs and runs one
    // vesk per output; each of those is the program below, on its own output.
    if (ProgramOptions.layer != LayerMode::None) {
        if (ProgramOptions.layerOutput == 0)
            return platform::RunLayerOutputs(ProgramOptions.layer, argc, argv);
        platform::SelectLayerSurface(ProgramOptions.layer, ProgramOptions.layerOutput);
    }
    platform::App.SetGuest(ProgramOptions.hosted);
    platform::App.Initialize();
    if (ProgramOptions.hosted && ProgramOptions.layer == LayerMode::None &&
        !platform::CheckHostWindow(ProgramOptions.hostWindow, &ProgramOptions.hostWindow, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    platform::App.SetTitle("Vesk");
    TmForm form;
    mForm = &form;
    platform::App.CreateForm(form);
    platform::App.Run();
    mForm = nullptr;
    return 0;
}
