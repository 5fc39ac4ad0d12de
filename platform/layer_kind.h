// SPDX-License-Identifier: MIT
// Which Wayland layer surfaces this run makes: none (the SDL path), a wallpaper
// behind every window, or an overlay above them.
#pragma once

namespace platform {

enum class LayerKind { None, Wallpaper, Overlay };

// The exit code of a child whose output went away (unplugged, disabled, or its
// surface closed by the compositor): the parent starts it again while the
// output is still there, and forgets it otherwise.
constexpr int OutputGoneExit = 3;

// The overlay's children share where the pointer was first seen (see
// SharedPointerStart): the parent's shared memory, named so, reaches each child
// at this descriptor.
constexpr int OverlayStartDescriptor = 100;
constexpr const char* OverlayStartName = "vesk-overlay-start";

} // namespace platform
