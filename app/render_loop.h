// SPDX-License-Identifier: MIT
// The frame loop: advance a slideshow, update the rippled surface, draw it,
// present, measure the frame, dispatch messages, and stop when the mouse has
// moved far enough.
#pragma once
#include <cstdint>

#include "platform/system.h"

extern thread_local uint32_t FrameStart; // tick count at the top of the current frame
extern thread_local uint32_t FrameTime;  // milliseconds of the last finished frame
extern thread_local double PanOffset;    // horizontal texture offset of unit 0
extern thread_local platform::Point CursorStart;
extern thread_local platform::Point CursorNow;

// Sets Running and runs the loop of this run's mode.
void StartRenderLoop();
// The stand-alone loop: frames back to back until a key, a button, a close or
// a mouse move ends it.
void RenderLoop();

// The loop of a guest (a screensaver host's window, a Wayland surface): a
// frame every periodMicros (0: back to back) and only while the window system
// wants frames (Sys.FrameWanted), the cursor left alone; a close (a signal,
// the window destroyed) ends it, and where input ends vesk (inputEnds: the
// overlay) the stand-alone loop's pointer rule too. SIGUSR1 starts the
// picture afresh.
void HostedRenderLoop(int64_t periodMicros, bool inputEnds);

// A frame that spans a pause (SIGSTOP … SIGCONT) counts at most this long, so
// rings and pan do not jump: 100 ms, or two periods when the period is longer.
constexpr uint32_t HostedFrameTimeFloorMs = 100;
uint32_t HostedFrameTimeBound(int64_t periodMicros);
// Any other frame counts as long as it took, up to a second: a host at nice 10
// on a busy machine may draw a frame in several hundred milliseconds, and its
// rings and pan still keep to the wall clock.
constexpr uint32_t LongestHostedFrameMs = 1000;
// The longest single sleep of the cap, so a signal seen late is still answered
// in time.
constexpr uint64_t MaxWaitSliceMicros = 20000;

// The 63 quad strips of the surface grid, as the loop sends them every frame;
// during a slideshow's fade unit 1 gets unit 0's coordinates.
void DrawSurfaceGrid();

// Derives the next frame's ring growth and pan from a frame's measured span.
void AdvanceFrameClock(uint32_t frameStart, uint32_t frameEnd);

// True when the cursor has left its start position by more than 20 pixels on
// both axes; false while either position is not known.
bool CursorMovedAway(platform::Point start, platform::Point now);
// The pointer part of the ending rule, once a frame: reads CursorNow, starts
// afresh from it while either position is not known, and says whether it
// moved away from CursorStart.
bool PointerMovedAway();
