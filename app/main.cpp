// SPDX-License-Identifier: MIT
// vesk: a photograph full-screen, rippling under falling drops and panning
// slowly sideways, until Esc, a mouse button or a mouse movement ends it.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/form_picture.h"
#include "app/main_form.h"
#include "app/options.h"
#include "gl/fp_mode.h"
#include "platform/forms.h"
#include "platform/kinds.h"
#include "platform/wayland.h"
#include "scene/shared_textures.h"

namespace {

// The program on the kind of this thread: the main window and its messages.
void RunProgram() {
    platform::App.Initialize();
    platform::App.SetTitle("Vesk");
    TmForm form;
    mForm = &form;
    platform::App.CreateForm(form);
    platform::App.Run();
    mForm = nullptr;
}

// An output's thread of the Wayland modes: the program, then its loader,
// which would otherwise outlive the thread.
void RunOutput() {
    // The outputs' contexts share their objects: a picture one has uploaded
    // is not uploaded again for another at the same size.
    SceneSharesTextures = true;
    RunProgram();
    ForgetFormPicture();
}

} // namespace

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
    // The kind of place vesk draws into, chosen once: every output of a
    // Wayland compositor (one thread each, with a kind of its own), a plain
    // Wayland window a desktop's plug-in places, a screensaver host's X
    // window, or vesk's own window.
    if (ProgramOptions.layer != LayerMode::None)
        return platform::RunLayerOutputs(ProgramOptions.layer, RunOutput);
    std::unique_ptr<platform::WindowKind> kind;
    if (ProgramOptions.shellWindow != ShellWindow::None)
        kind = platform::MakeShellWindow(ProgramOptions.shellWindow == ShellWindow::Screensaver);
    else if (ProgramOptions.hosted)
        kind = platform::MakeHostWindow(ProgramOptions.hostWindow);
    else
        kind = platform::MakeOwnWindow();
    platform::UseKind(kind.get());
    RunProgram();
    return 0;
}
