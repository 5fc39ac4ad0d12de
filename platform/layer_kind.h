// SPDX-License-Identifier: MIT
// Which Wayland layer surfaces this run makes: none (the SDL path), a wallpaper
// behind every window, or an overlay above them.
#pragma once

namespace platform {

enum class LayerKind { None, Wallpaper, Overlay };

// The end code of an output's thread whose output went away (unplugged,
// disabled, or its surface closed by the compositor): the watcher starts it
// again while the output is still there, and forgets it otherwise.
constexpr int OutputGoneExit = 3;

} // namespace platform
