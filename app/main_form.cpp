// SPDX-License-Identifier: MIT
#include "app/main_form.h"

#include <cstdio>
#include <exception>

#include "app/form_picture.h"
#include "app/options.h"
#include "app/render_loop.h"
#include "gl/binding.h"
#include "gl/context.h"
#include "platform/system.h"
#include "ripple/drops.h"
#include "ripple/model.h"
#include "ripple/tables.h"
#include "scene/scene.h"
#include "scene/slideshow.h"

TmForm* mForm = nullptr;
bool Running = false;
platform::DeviceContext DeviceContext = nullptr;
platform::GLContextHandle RenderContext = nullptr;
std::string SizeText;
std::string CaptionText;

TmForm::TmForm()
    : StartTimer(*this, 200, false,
                 [](platform::Form& f) { static_cast<TmForm&>(f).StartTimerTimer(); }),
      Timer1(*this, 250, true, [](platform::Form& f) { static_cast<TmForm&>(f).Timer1Timer(); }) {
    borderless_ = true;
    clientWidth_ = 502;
    clientHeight_ = 327;
    minWidth_ = 50;
    minHeight_ = 40;
    if (ProgramOptions.hosted) AdoptHostWindow(ProgramOptions.hostWindow);
}

int32_t TmForm::SceneWidthFor(int clientWidth) const {
    // Stand-alone the window is one pixel wider than the screen and the scene
    // spans it; the projection leaves that last column bare. A host's window
    // has the size it has, so the scene is made one pixel wider than it instead:
    // the same picture, and no bare column at its right edge.
    return Hosted() ? clientWidth + 1 : clientWidth;
}

int TmForm::ShownWidth() const {
    return Hosted() ? ClientWidth() : platform::ScreenWidth() + 1;
}

int TmForm::ShownHeight() const {
    return Hosted() ? ClientHeight() : platform::ScreenHeight();
}

void TmForm::FormCreate() {
    // The picture is chosen, decoded and fitted on the loader's thread, for the
    // size the window will have, while the GL libraries load; in a host's
    // window, whose size is known once the window is taken (step 2), while the
    // context is made. InitScene takes it.
    ScenePicture = TakeFormPicture;
    if (!Hosted()) RequestFormPicture(ShownWidth(), ShownHeight());
    // 1. Without the GL libraries there is nothing to show: leave silently
    // (in a host's window with one line, once the usual end has come).
    const bool guest = IsGuest(ProgramOptions);
    if (!LoadGLLibraries()) {
        if (Hosted() || guest)
            std::fprintf(stderr, "vesk: cannot load the OpenGL libraries (missing: %s)\n",
                         GLMissingEntryPoints());
        if (guest) {
            try {
                GetDC(); // the host's window, watched for its end (no GL on it)
            } catch (const std::exception&) {
                // Not to be had: a signal still ends the wait.
            }
            WaitWithoutDrawing();
        }
        platform::Halt(1);
    }
    // 2. The window is made here, with the pixel format the binding asked for.
    DeviceContext = GetDC();
    if (Hosted()) RequestFormPicture(ShownWidth(), ShownHeight());
    RenderContext = CreateGLContext(DeviceContext);
    ActivateGLContext(DeviceContext, RenderContext);
    if ((Hosted() || guest) && !GL_ARB_multitexture)
        std::fprintf(stderr, "vesk: the OpenGL driver has no GL_ARB_multitexture\n");
    if (guest && !GL_ARB_multitexture) {
        WaitWithoutDrawing();
        platform::Halt(1);
    }
    InitScene(SceneWidthFor(ClientWidth()), ClientHeight());
    StartFormSlideshow();
    SizeText = std::to_string(ClientWidth()) + "/" + std::to_string(ClientHeight());
    CaptionText = "GL Vesk ** " + SizeText + " fps: ";
    SetCaption(CaptionText);
    platform::Randomize();
    InitRadialTable();
    InitWaveProfile();
    StartTimer.SetEnabled(true);
    if (Hosted()) return; // the host's window keeps the size the host gave it
    // One pixel wider than the screen; each change runs FormResize at once.
    SetClientWidth(ShownWidth());
    SetClientHeight(ShownHeight());
}

void TmForm::FormResize() {
    ResizeScene(SceneWidthFor(ClientWidth()), ClientHeight());
    // A guest's size is given to it: the picture follows (the stand-alone
    // window takes the size the picture was fitted to).
    if (IsGuest(ProgramOptions)) RefitFormPicture(ShownWidth(), ShownHeight());
}

void TmForm::WaitWithoutDrawing() {
    // Nothing a host restarts in a loop: the usual end (a signal, the host's
    // window destroyed, the X server gone), then the caller's exit code.
    // Without a scene there is nothing to drop on.
    Timer1.SetEnabled(false);
    platform::App.WaitForClose();
}

void TmForm::FormKeyPress(char& key) {
    // A host handles input itself; in its window nothing but a signal ends vesk.
    if (key == 27 && !Hosted()) {
        Running = false;
        Close();
    }
}

void TmForm::FormMouseDown(int /*button*/, int /*x*/, int /*y*/) {
    if (Hosted()) return;
    Running = false;
    Close();
}

void TmForm::FormClose(platform::CloseAction& action) {
    Running = false;
    action = platform::CloseAction::caFree;
}

void TmForm::FormDestroy() {
    StopSlideshow();
    DeleteGLContext(RenderContext);
    FreeGLLibraries();
}

void TmForm::StartTimerTimer() {
    // Disabled first: the loop below is never entered a second time.
    StartTimer.SetEnabled(false);
    StartRenderLoop();
}

void TmForm::Timer1Timer() {
    // An empty scene (a minimised window) has no pixel to drop on.
    if (SceneWidth <= 0 || SceneHeight <= 0) return;
    int32_t y = platform::Random(SceneHeight);
    int32_t x = platform::Random(SceneWidth);
    AddDrop(x, y);
}
