// SPDX-License-Identifier: MIT
// The six drop slots: where each ring started on the grid, how far it has spread and from
// which radius its slot may take a new drop. A slot is free when DropRadius >= DropReach.
#pragma once
#include <cstdint>

#include "ripple/constants.h"

extern thread_local int32_t DropCol[DropSlots];    // grid column of the drop centre, 0 … 63
extern thread_local int32_t DropRow[DropSlots];    // grid row of the drop centre, 0 … 63
extern thread_local int32_t DropRadius[DropSlots]; // ring radius in ring-radius units, 0 … RadiusLimit
extern thread_local int32_t DropReach[DropSlots];  // radius from which the slot is free; 0 when idle

// Scene diagonal in pixels, rounded; set by ResetDropSlots.
extern thread_local int32_t DiagonalLength;

// Makes all six slots idle: free, and silent since every radius is past FadeRadius.
void ResetDropSlots();

// Grows every ring, free or busy, by GrowthStep rounded to an integer. A radius that
// would pass RadiusLimit is held there.
void GrowRings();

// Starts a ring at scene pixel (x, y) in the lowest-numbered free slot; with none free
// the drop is lost. Requires 0 <= x < SceneWidth and 0 <= y < SceneHeight.
void AddDrop(int32_t x, int32_t y);

// Reach of a drop at grid column col and row row (0 … 63): the radius from which its slot
// is free again, growing with the distance to the farthest grid corner.
int32_t ComputeDropReach(int32_t col, int32_t row);
