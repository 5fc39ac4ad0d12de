// SPDX-License-Identifier: MIT
// The main window: a borderless black form that covers the screen, its two
// timers and the handlers through which every way of ending the program runs.
#pragma once
#include <cstdint>
#include <string>

#include "platform/forms.h"
#include "platform/gl_surface.h"

class TmForm : public platform::Form {
  public:
    TmForm();

    void FormCreate() override;
    void FormResize() override;
    void FormKeyPress(char& key) override;
    void FormMouseDown(int button, int x, int y) override;
    void FormClose(platform::CloseAction& action) override;
    void FormDestroy() override;

    void StartTimerTimer();
    void Timer1Timer();

    // The scene's width for a client width (see FormResize).
    int32_t SceneWidthFor(int clientWidth) const;
    // The client size the window has once shown, which the picture is fitted
    // to: one pixel wider than the screen, or the host window's own size.
    int ShownWidth() const;
    int ShownHeight() const;

    // Answers messages and draws nothing until the window is closed.
    void WaitWithoutDrawing();

    platform::Timer StartTimer; // one-shot: starts the frame loop
    platform::Timer Timer1;     // a drop every 250 ms
};

extern thread_local TmForm* mForm;

// True while the frame loop should go on; set only by StartRenderLoop.
extern thread_local bool Running;
// The window's drawable and the GL context on it, kept for the whole run.
extern thread_local platform::DeviceContext DeviceContext;
extern thread_local platform::GLContextHandle RenderContext;
extern thread_local std::string SizeText;
extern thread_local std::string CaptionText;
