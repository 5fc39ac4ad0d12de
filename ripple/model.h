// SPDX-License-Identifier: MIT
// Values shared across the program: the scene size the model is laid out for
// and the ring growth of the next frame. Plain globals, written by one owner each.
#pragma once
#include <cstdint>

// Client size in pixels as last given to ResizeScene; 500 × 500 before that.
extern thread_local int32_t SceneWidth;
extern thread_local int32_t SceneHeight;

// Ring growth of the next frame in radius units: the last frame's milliseconds / 1.3.
// Written by the frame loop, read by GrowRings.
extern thread_local double GrowthStep;
