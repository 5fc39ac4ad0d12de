// SPDX-License-Identifier: MIT
// The fixed sizes of the ripple model: the vertex grid, the drop slots, the wave profile
// and the radii at which a ring starts, fades out and is held. Written once, used by
// the tables, the drop slots and the surface grid.
#pragma once
#include <cstdint>

// Vertices per grid axis. The drop-to-grid mapping and the reach scale by this figure too.
constexpr int32_t GridSize = 64;
// Intervals per grid axis: positions, rest texture coordinates and the radial table divide by it.
constexpr int32_t GridIntervals = GridSize - 1;

// Ripples that can run at once.
constexpr int32_t DropSlots = 6;

// Entries of WaveProfile, indexed by how far the ring front has passed a vertex.
constexpr int32_t WaveLength = 2048;
// Last WaveProfile index; also its divisor, so that the profile ends in exactly 0.
constexpr int32_t WaveLast = WaveLength - 1;

// Ring radius from which a ring has faded out completely and moves nothing.
constexpr int32_t FadeRadius = 2048;
// Ring radius of a drop that has just fallen.
constexpr int32_t NewDropRadius = 56;
// Largest ring radius: a ring that grows this far is held here. It is at least every reach
// (an int32), so such a slot stays free, and far beyond FadeRadius, so it stays silent.
constexpr int32_t RadiusLimit = INT32_MAX;
