// The frame loop: update the rippled surface, draw it, present, measure the
// frame, dispatch messages, and stop when the mouse has moved far enough.
#pragma once
#include <cstdint>

#include "platform/system.h"

extern uint32_t FrameStart; // tick count at the top of the current frame
extern uint32_t FrameTime;  // milliseconds of the last finished frame
extern double PanOffset;    // horizontal texture offset of unit 0
extern platform::Point CursorStart;
extern platform::Point CursorNow;

void StartRenderLoop();
void RenderLoop();

// The 63 quad strips of the surface grid, as the loop sends them every frame.
void DrawSurfaceGrid();

// Derives the next frame's ring growth and pan from a frame's measured span.
void AdvanceFrameClock(uint32_t frameStart, uint32_t frameEnd);

// True when the cursor has left its start position by more than 20 pixels on
// both axes; false while either position is not known.
bool CursorMovedAway(platform::Point start, platform::Point now);
