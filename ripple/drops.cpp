// SPDX-License-Identifier: MIT
// Drop slots: start-up and resize reset, per-frame growth, new drops and their reach.
// Intermediates are x87 extended precision (long double); roundings go to nearest, ties to even.
#include "ripple/drops.h"

#include <algorithm>
#include <cmath>

#include "ripple/model.h"
#include "ripple/rounding.h"

thread_local int32_t DropCol[DropSlots];
thread_local int32_t DropRow[DropSlots];
thread_local int32_t DropRadius[DropSlots];
thread_local int32_t DropReach[DropSlots];
thread_local int32_t DiagonalLength;

// Added to the reach of every drop: about a sixth of a ring's audible life.
constexpr long double ReachOffset = 1024.0L / 3;

namespace {

// A radius plus a growth, held at RadiusLimit instead of leaving the int32 range.
int32_t GrownRadius(int32_t radius, int32_t growth) {
    const int64_t sum = static_cast<int64_t>(radius) + growth;
    return static_cast<int32_t>(std::min<int64_t>(sum, RadiusLimit));
}

// Pixel coordinate to grid line: position / size × 64, rounded; the last half column
// rounds to 64 and is folded into line 63.
int32_t PixelToGrid(int32_t pixel, int32_t size) {
    const int32_t line =
        RoundToInt32(static_cast<long double>(pixel) / size * static_cast<long double>(GridSize));
    return line >= GridSize ? GridSize - 1 : line;
}

} // namespace

void ResetDropSlots() {
    // The squares in 64 bits: the same figures as in 32 bits for every scene whose squared
    // diagonal fits there (any size up to 32767 × 32767), and no overflow beyond.
    const int64_t w = SceneWidth;
    const int64_t h = SceneHeight;
    DiagonalLength = RoundToInt32(std::sqrt(static_cast<long double>(w * w + h * h)));
    for (int32_t i = 0; i < DropSlots; ++i) {
        DropRadius[i] = GrownRadius(DiagonalLength, FadeRadius);
        DropCol[i] = 0;
        DropRow[i] = 0;
        DropReach[i] = 0;
    }
}

void GrowRings() {
    // The frame clock gives 0 … 2^32 / 1.3; an increment is bounded to 0 … RadiusLimit
    // before it is added, so rings never shrink and no sum leaves the int32 range.
    const int32_t growth = std::max<int32_t>(0, RoundToInt32(GrowthStep));
    for (int32_t i = 0; i < DropSlots; ++i)
        DropRadius[i] = GrownRadius(DropRadius[i], growth);
}

void AddDrop(int32_t x, int32_t y) {
    int32_t i = 0;
    while (i < DropSlots && DropRadius[i] < DropReach[i])
        ++i;
    if (i == DropSlots) return; // all six busy: the drop is lost
    DropCol[i] = PixelToGrid(x, SceneWidth);
    DropRow[i] = PixelToGrid(y, SceneHeight);
    DropRadius[i] = NewDropRadius;
    DropReach[i] = ComputeDropReach(DropCol[i], DropRow[i]);
}

int32_t ComputeDropReach(int32_t col, int32_t row) {
    // The corners lie one grid unit beyond the last column and row.
    static constexpr int32_t Corners[4][2] = {
        {0, 0}, {GridSize, 0}, {GridSize, GridSize}, {0, GridSize}};
    double best = 0;
    for (const auto& corner : Corners) {
        const int32_t dx = col - corner[0];
        const int32_t dy = row - corner[1];
        const double d =
            static_cast<double>(std::sqrt(static_cast<long double>(dx * dx + dy * dy)));
        best = std::max(best, d);
    }
    // SceneWidth / 64 per grid unit: about half the ring-radius scale of the radial table.
    return RoundToInt32(static_cast<long double>(best) / GridSize * SceneWidth + ReachOffset);
}
