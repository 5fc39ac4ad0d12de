// SPDX-License-Identifier: MIT
// The Wayland layer-surface path beside SDL: a wallpaper or an overlay on
// every output. The parent watches the outputs and runs one child (this same
// program) per output; a child makes one layer surface with an EGL context on
// it and is otherwise the program as it always is: the toolkit (forms, GL
// surface, system calls) turns to these functions while LayerPath() is true.
#pragma once
#include <cstdint>
#include <string>

#include "platform/layer_kind.h"
#include "platform/system.h"

namespace platform {

// The parent. Connects to the compositor, checks it offers layer-shell, then
// runs `argv… --layer-output N` for every output N until a signal, the end of
// the overlay or the loss of the compositor. Returns the exit code; a problem
// before the first child is one line on stderr and 1.
int RunLayerOutputs(LayerKind kind, int argc, char** argv);

// A child: this process draws on the output whose wl_output global is output.
// Call before Application::Initialize.
void SelectLayerSurface(LayerKind kind, uint32_t output);
bool LayerPath();

// Connects and finds the output and layer-shell; installs SIGTERM and SIGINT
// as close requests. Ends the process on failure: one line and exit 1, or
// OutputGoneExit when the output is already gone.
void LayerConnect();

struct LayerWindow;

// Makes the layer surface and waits for its first size. *width and *height
// are its size in pixels (the output's, its scale applied).
LayerWindow* CreateLayerWindow(int* width, int* height, std::string* error);
void DestroyLayerWindow(LayerWindow* window);

// What happened since the last pump, for the form.
struct LayerEvents {
    bool close = false;   // a signal, or the overlay's end on input
    bool resized = false; // the surface has a new size in pixels
    int width = 0, height = 0;
};
// Reads and dispatches whatever the compositor sent, without waiting. Ends the
// process with exit code 1 when the compositor is gone.
LayerEvents PumpLayerEvents();
// Sleeps until the compositor sends something, a signal arrives or the time passes.
void WaitForLayerEvents(long timeoutMicros);

// GL on the surface through EGL (desktop OpenGL).
bool LayerLoadEGL(std::string* error);
void* LayerCreateContext(LayerWindow* window, std::string* error);
bool LayerMakeCurrent(LayerWindow* window, void* context, std::string* error);
void LayerDeleteContext(void* context);
void* LayerProcAddress(const char* name);
// Asks for the compositor's next frame callback, then presents.
void LayerSwapBuffers(LayerWindow* window);
// False while the compositor has not called back for the frame before the last
// one: an output it shows nothing of (covered by a full-screen window) sends
// no callbacks, and after two frames nothing more is drawn there.
bool LayerFrameWanted();
// The pointer over the surface, in its pixels; not known before it first came.
Point LayerPointer();
// The surface's size in pixels (0 before it is made).
int LayerWidth();
int LayerHeight();

} // namespace platform
