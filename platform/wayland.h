// SPDX-License-Identifier: MIT
// The Wayland layer modes: a wallpaper or an overlay on every output, all
// drawn from this one process. The main thread watches the compositor's
// outputs and the signals; each output has a thread of its own, which runs
// the program's body (its form, scene and ripple model are that thread's own)
// on a layer-surface kind with its own connection to the compositor.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/layer_kind.h"

namespace platform {

// The program's body on an output thread, once the thread's kind is chosen:
// initialise, make the form, run it. It returns when the form is closed; a
// Halt on the thread ends only the thread (see ThreadHalt).
using OutputProgram = void (*)();

// Connects, checks for layer-shell, then runs program on a thread per output
// until a signal (SIGTERM, SIGINT, SIGHUP: 0), the overlay's end on input (0),
// an output that fails (its code: every output ends with it, as they would all
// fail alike) or the compositor's loss (1). SIGUSR1 starts every output's
// picture afresh; a surface the compositor closed while its output stays is
// made again after RespawnDelayMs. Returns the exit code; a problem before
// the first output is one line on stderr and 1.
int RunLayerOutputs(LayerKind kind, OutputProgram program);

// The pointer over the overlay's surfaces, in the compositor's layout, shared
// by every output's thread: the ending rule measures from where it was first
// seen on any output. 0: not seen yet.
struct SharedPointer {
    std::atomic<uint64_t> packed{0};
    void Set(int32_t x, int32_t y);
    // False (and x, y untouched) before the pointer was first seen.
    bool Get(int32_t* x, int32_t* y) const;
};

} // namespace platform
