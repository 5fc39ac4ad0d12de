// SPDX-License-Identifier: MIT
// The two precomputed tables of the ripple model: the distance and direction of every
// grid offset, and the height of a ring wave behind its front. They carry all the square
// roots and cosines, so that UpdateSurface needs only lookups and a few multiplications.
#pragma once
#include <cstdint>

#include "ripple/constants.h"

// Ring-radius units: one grid column or row of offset is 2 × SceneWidth / 63 units, on
// both axes, so rings are circles on the grid whatever the window's shape.
struct RadialEntry {
    double DirX;  // column component of the unit direction from drop to vertex, >= 0
    double DirY;  // row component of that direction, >= 0
    int32_t Dist; // distance from drop to vertex in ring-radius units
};

// Indexed [|column offset|][|row offset|]: one quadrant, the signs are restored by the reader.
extern thread_local RadialEntry RadialTable[GridSize][GridSize];

// Indexed by k, the ring-radius units by which the ring front has passed a vertex.
extern thread_local double WaveProfile[WaveLength];

// Rebuilds RadialTable from SceneWidth. Only Dist depends on the width.
void InitRadialTable();

// Builds WaveProfile. It depends on nothing; once at start-up is enough.
void InitWaveProfile();
