// The surface grid: layout on every resize, and the displacement of every frame.
#include "ripple/surface.h"

#include <cstdlib>

#include "ripple/drops.h"
#include "ripple/model.h"
#include "ripple/tables.h"

SurfaceVertex SurfaceGrid[GridSize][GridSize];

void InitSurfaceGrid() {
    ResetDropSlots();
    for (int32_t c = 0; c < GridSize; ++c) {
        const long double u = static_cast<long double>(c) / GridIntervals;
        for (int32_t r = 0; r < GridSize; ++r) {
            const long double v = static_cast<long double>(r) / GridIntervals;
            SurfaceVertex& p = SurfaceGrid[c][r];
            p.X = static_cast<double>(u * SceneWidth);
            p.Y = static_cast<double>(v * SceneHeight);
            p.S0 = static_cast<double>(u);
            p.T0 = static_cast<double>(v);
        }
    }
}

double RingFade(int32_t radius) {
    if (radius >= FadeRadius) return 0;
    long double base = 1 - static_cast<long double>(radius) / FadeRadius;
    if (base < 0) base = 0;
    return static_cast<double>(base * base);
}

namespace {

// Adds the terms of one slot of radius 0 < radius < FadeRadius, with weight fade != 0.
//
// Every vertex this leaves out has Dist >= radius: the front has not reached it, k is
// clamped to 0 and its term e.DirX × sx × WaveProfile[0] × fade is +0 or -0. S and T start from S0,
// T0 >= 0 and are never -0 (a sum is -0 only when both addends are), and adding +0 or -0 to a
// double that is not -0 returns it bit for bit; so leaving such terms out gives exactly the sums of
// the full loop. Dist grows with both offsets, so the passed vertices of a column form one run of
// rows about the centre, and the passed columns one run about the centre column.
void AddRing(int32_t col, int32_t row, int32_t radius, double fade) {
    // Row offsets with Dist < radius shrink as the column offset grows: find them walking
    // outwards in columns, narrowing the span as we go.
    int32_t span = GridSize - 1;
    for (int32_t i = 0; i < GridSize && span >= 0; ++i) {
        const RadialEntry* line = RadialTable[i];
        while (span >= 0 && line[span].Dist >= radius)
            --span;
        if (span < 0) break;
        const int32_t rowFirst = row - span < 0 ? 0 : row - span;
        const int32_t rowLast = row + span > GridSize - 1 ? GridSize - 1 : row + span;
        // The column offset i on both sides of the centre (once for i = 0).
        for (int32_t side = 0; side < (i == 0 ? 1 : 2); ++side) {
            const int32_t c = side == 0 ? col + i : col - i;
            if (c < 0 || c >= GridSize) continue;
            const double sx = c - col < 0 ? -1.0 : 1.0;
            SurfaceVertex* column = SurfaceGrid[c];
            for (int32_t r = rowFirst; r <= rowLast; ++r) {
                const int32_t dr = r - row;
                const double sy = dr < 0 ? -1.0 : 1.0;
                const RadialEntry& e = line[dr < 0 ? -dr : dr];
                // k is 1 … 2047 here (Dist < radius <= 2047, Dist >= 0); the upper clamp
                // only guards the table against a negative width.
                int32_t k = radius - e.Dist;
                if (k > WaveLast) k = WaveLast;
                const double w = WaveProfile[k];
                SurfaceVertex& p = column[r];
                p.S = p.S + e.DirX * sx * w * fade;
                p.T = p.T + e.DirY * sy * w * fade;
            }
        }
    }
}

} // namespace

void UpdateSurface() {
    GrowRings();
    for (auto& column : SurfaceGrid) {
        for (SurfaceVertex& p : column) {
            p.S = p.S0;
            p.T = p.T0;
        }
    }
    // Slot by slot in slot order, so that every vertex still receives its terms in that
    // order. A slot of radius >= 2048 has fade 0, and one of radius <= 0 has not passed any
    // vertex (k = 0): all their terms are +0 or -0 and are left out (see AddRing).
    for (int32_t l = 0; l < DropSlots; ++l) {
        const int32_t radius = DropRadius[l];
        if (radius <= 0 || radius >= FadeRadius) continue;
        AddRing(DropCol[l], DropRow[l], radius, RingFade(radius));
    }
}
