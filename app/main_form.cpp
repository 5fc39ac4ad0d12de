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

thread_local TmForm* mForm = nullptr;
thread_local bool Running = false;
thread_local platform::DeviceContext DeviceContext = nullptr;
thread_local platform::GLContextHandle RenderContext = nullptr;
thread_local std::string SizeText;
thread_local std::string CaptionText;

TmForm::TmForm()
    : StartTimer(*this, 200, false,
                 [](platform::Form& f) { static_cast<TmForm&>(f).StartTimerTimer(); }),
      Timer1(*this, 250, true, [](platform::Form& f) { static_cast<TmForm&>(f).Timer1Timer(); }) {
    borderless_ = true;
    clientWidth_ = 502;
    clientHeight_ = 327;
    minWidth_ = 50;
    minHeight_ = 40;
}

namespace {
// Whether vesk sets its window's size, or is given one (a host's window, a
// compositor's surface).
bool OwnsWindow() {
    return platform::Kind().OwnsWindow();
}
} // namespace

int32_t TmForm::SceneWidthFor(int clientWidth) const {
    // Stand-alone the window is one pixel wider than the screen and the scene
    // spans it; the projection leaves that last column bare. A window of a
    // given size has the size it has, so the scene is made one pixel wider
    // than it instead: the same picture, and no bare column at its right edge.
    return OwnsWindow() ? clientWidth : clientWidth + 1;
}

int TmForm::ShownWidth() const {
    return OwnsWindow() ? platform::ScreenWidth() + 1 : ClientWidth();
}

int TmForm::ShownHeight() const {
    return OwnsWindow() ? platform::ScreenHeight() : ClientHeight();
}

void TmForm::FormCreate() {
    // The picture is chosen, decoded and fitted on the loader's thread, for the
    // size the window will have, while the GL libraries load; in a window of a
    // given size, known once the window is made (step 2), while the context is
    // made. InitScene takes it.
    ScenePicture = TakeFormPicture;
    platform::WindowKind& kind = platform::Kind();
    if (OwnsWindow()) RequestFormPicture(ShownWidth(), ShownHeight());
    // 1. Without the GL libraries there is nothing to show: leave, silently
    // from vesk's own window, else with one line (and in a host's window once
    // the usual end has come).
    if (!LoadGLLibraries()) {
        kind.CannotDraw(std::string("cannot load the OpenGL libraries (missing: ") +
                        GLMissingEntryPoints() + ")");
        if (kind.WaitsWhenItCannotDraw()) {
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
    if (!OwnsWindow()) RequestFormPicture(ShownWidth(), ShownHeight());
    RenderContext = CreateGLContext(DeviceContext);
    ActivateGLContext(DeviceContext, RenderContext);
    // Without the extension vesk's own window ends in the scene's set-up.
    if (!GL_ARB_multitexture) {
        kind.CannotDraw("the OpenGL driver has no GL_ARB_multitexture");
        if (kind.WaitsWhenItCannotDraw()) {
            WaitWithoutDrawing();
            platform::Halt(1);
        }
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
    if (!OwnsWindow()) return; // a given window keeps the size it was given
    // One pixel wider than the screen; each change runs FormResize at once.
    SetClientWidth(ShownWidth());
    SetClientHeight(ShownHeight());
}

void TmForm::FormResize() {
    ResizeScene(SceneWidthFor(ClientWidth()), ClientHeight());
    // A given window's size changes by others: the picture follows (vesk's
    // own window takes the size the picture was fitted to).
    if (!OwnsWindow()) RefitFormPicture(ShownWidth(), ShownHeight());
}

void TmForm::WaitWithoutDrawing() {
    // Nothing a host restarts in a loop: the usual end (a signal, the host's
    // window destroyed, the X server gone), then the caller's exit code.
    // Without a scene there is nothing to drop on.
    Timer1.SetEnabled(false);
    platform::App.WaitForClose();
}

void TmForm::FormKeyPress(char& key) {
    // Where input is not vesk's (a host's window, a wallpaper), nothing but a
    // signal ends it.
    if (key == 27 && platform::Kind().InputEnds()) {
        Running = false;
        Close();
    }
}

void TmForm::FormMouseDown(int /*button*/, int /*x*/, int /*y*/) {
    if (!platform::Kind().InputEnds()) return;
    Running = false;
    Close();
}

void TmForm::FormClose(platform::CloseAction& action) {
    Running = false;
    action = platform::CloseAction::caFree;
}

void TmForm::FormDestroy() {
    StopSlideshow();
    ForgetSceneTextures();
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
