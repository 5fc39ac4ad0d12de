// SPDX-License-Identifier: MIT
// The surface grid: layout on every resize, and the displacement of every frame.
#include "ripple/surface.h"

#include <cstdint>

#include "ripple/drops.h"
#include "ripple/model.h"
#include "ripple/tables.h"

thread_local SurfaceVertex SurfaceGrid[GridSize][GridSize];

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

// Adds one slot's terms to the rows first … last of one column, all on one side of the
// drop's row: Sign is sy there (-1 below the drop's row, +1 from it on) and j = |dr| of row
// first, which moves by Sign from row to row. Every row here has Dist < radius.
template <int Sign>
void AddRun(SurfaceVertex* column, const RadialEntry* line, int32_t first, int32_t last, int32_t j,
            int32_t radius, double sx, double fade) {
    constexpr double sy = Sign;
    for (int32_t r = first; r <= last; ++r, j += Sign) {
        const RadialEntry& e = line[j];
        // k is 1 … 2047 here (0 <= Dist < radius <= 2047); the clamp only guards the table
        // against a negative width.
        int32_t k = radius - e.Dist;
        if (k > WaveLast) k = WaveLast;
        const double w = WaveProfile[k];
        SurfaceVertex& p = column[r];
        p.S = p.S + e.DirX * sx * w * fade;
        p.T = p.T + e.DirY * sy * w * fade;
    }
}

// A slot that passes at least one vertex, as UpdateSurface uses it for one frame.
struct LiveRing {
    int32_t col;
    int32_t row;
    int32_t radius; // 1 … 2047
    double fade;    // RingFade(radius), never 0
    // Largest row offset the front has passed at each column offset; -1 where none.
    int32_t span[GridSize];
};

// Every vertex a live ring leaves out has Dist >= radius: the front has not reached it, k
// is clamped to 0 and its term e.DirX × sx × WaveProfile[0] × fade is +0 or -0. S and T
// start from S0, T0 >= 0 and are never -0 (a sum is -0 only when both addends are), and
// adding +0 or -0 to a double that is not -0 gives it back bit for bit: leaving those terms
// out gives exactly the sums of the full loop. Dist never decreases with either offset, so
// the passed vertices of a column are one run of rows about the drop's row, and that run
// only shrinks as the column offset grows.
void FindSpans(LiveRing& ring) {
    int32_t span = GridSize - 1;
    for (int32_t i = 0; i < GridSize; ++i) {
        while (span >= 0 && RadialTable[i][span].Dist >= ring.radius)
            --span;
        ring.span[i] = span;
    }
}

} // namespace

void UpdateSurface() {
    GrowRings();
    // A slot of radius >= 2048 has fade 0, and one of radius <= 0 has passed no vertex
    // (Dist >= 0, so k = 0): all their terms are +0 or -0 and are left out (see FindSpans).
    LiveRing rings[DropSlots];
    int32_t live = 0;
    for (int32_t l = 0; l < DropSlots; ++l) {
        const int32_t radius = DropRadius[l];
        if (radius <= 0 || radius >= FadeRadius) continue;
        LiveRing& ring = rings[live++];
        ring.col = DropCol[l];
        ring.row = DropRow[l];
        ring.radius = radius;
        ring.fade = RingFade(radius);
        FindSpans(ring);
    }
    // Column by column, so that each column is rebuilt and displaced while it is at hand;
    // within a column the live rings come in slot order, as each vertex's sum requires.
    for (int32_t c = 0; c < GridSize; ++c) {
        SurfaceVertex* column = SurfaceGrid[c];
        for (int32_t r = 0; r < GridSize; ++r) {
            column[r].S = column[r].S0;
            column[r].T = column[r].T0;
        }
        for (int32_t n = 0; n < live; ++n) {
            const LiveRing& ring = rings[n];
            const int32_t dc = c - ring.col;
            const int32_t i = dc < 0 ? -dc : dc;
            const int32_t span = ring.span[i];
            if (span < 0) continue;
            const int32_t row = ring.row;
            const int32_t rowFirst = row - span < 0 ? 0 : row - span;
            const int32_t rowLast = row + span > GridSize - 1 ? GridSize - 1 : row + span;
            const double sx = dc < 0 ? -1.0 : 1.0;
            const RadialEntry* line = RadialTable[i];
            AddRun<-1>(column, line, rowFirst, row - 1, row - rowFirst, ring.radius, sx, ring.fade);
            AddRun<+1>(column, line, row, rowLast, 0, ring.radius, sx, ring.fade);
        }
    }
}
