// SPDX-License-Identifier: MIT
// The kinds of place vesk draws into, one maker each; main chooses one from
// the options at start and hands it to UseKind. A new desktop's kind is one
// more maker here and its own files beside the others.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/layer_kind.h"
#include "platform/window_kind.h"

namespace platform {

// vesk's own window through SDL (X11 or Wayland): borderless, one pixel wider
// than the screen, full-screen where the window system cannot place it so
// (Wayland); input ends vesk.
std::unique_ptr<WindowKind> MakeOwnWindow();
// The same, for a thread that chose none (tests, benchmarks).
WindowKind& DefaultKind();

// A screensaver host's X window (already checked with CheckHostWindow): its
// size is the host's, input is the host's, no GL means one line and a wait.
std::unique_ptr<WindowKind> MakeHostWindow(unsigned long window);

// One Wayland layer surface on the output whose wl_output global is output:
// the wallpaper (input is not its own) or the overlay (input ends it).
std::unique_ptr<WindowKind> MakeLayerSurface(LayerKind kind, uint32_t output);

// A plain Wayland window that a desktop's own plug-in (the GNOME Shell
// extension) starts, places and sizes: it draws at whatever size it is given
// and never asks to be full-screen. The wallpaper takes no input; input ends
// the screen saver. SIGTERM, SIGINT and SIGHUP end it as a close request.
enum class ShellWindowRole { None, Wallpaper, Screensaver };
std::unique_ptr<WindowKind> MakeShellWindow(ShellWindowRole role);

} // namespace platform
