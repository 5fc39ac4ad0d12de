// SPDX-License-Identifier: MIT
// The 64 × 64 vertex grid the picture is drawn on, and its per-frame displacement: rings
// bend the picture by shifting texture coordinates only, never the vertex positions.
#pragma once
#include <cstdint>

#include "ripple/constants.h"

struct SurfaceVertex {
    double X; // position in scene units, 0 … SceneWidth
    double Y; // position in scene units, 0 … SceneHeight
    double S; // current texture coordinates: rest coordinates plus the pushes of all rings
    double T;
    double S0; // rest texture coordinates: column / 63 and row / 63
    double T0;
};

// Indexed [column][row]; the 64 vertices of one column lie next to each other.
extern thread_local SurfaceVertex SurfaceGrid[GridSize][GridSize];

// Resets the drop slots and lays the grid out over SceneWidth × SceneHeight.
// Leaves S and T as they were until the next UpdateSurface.
void InitSurfaceGrid();

// Grows the rings, then rebuilds S and T of every vertex from its rest coordinates and
// the six slots, adding the slot terms in slot order.
void UpdateSurface();

// Weight of a ring of the given radius: (1 - radius / 2048)^2, falling from 1 at radius 0
// to 0.25 at 1024 and 0 from 2048 on. Exact in double for radii 0 … 2048.
double RingFade(int32_t radius);
