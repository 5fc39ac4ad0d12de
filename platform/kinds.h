// SPDX-License-Identifier: MIT
// The kinds of place vesk draws into, one maker each; main chooses one from
// the options at start and hands it to UseKind (the layer modes make theirs,
// one an output, in RunLayerOutputs: see wayland.h). A new desktop's kind is
// one more maker here and its own files beside the others.
#pragma once
#include <memory>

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

// A plain Wayland toplevel window (never X11) that a desktop's own plug-in
// places: drawn at the compositor's size, no decorations, never full-screen of
// itself. inputEnds: a screensaver (Esc, a button, a far move end it); else a
// wallpaper, whose input is not its own.
std::unique_ptr<WindowKind> MakeShellWindow(bool inputEnds);

} // namespace platform
