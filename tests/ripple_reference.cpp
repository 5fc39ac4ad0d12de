// SPDX-License-Identifier: MIT
// The plain displacement: per vertex, per slot in slot order, clamp k, fade, add.
#include "tests/ripple_reference.h"

#include <cstdint>

#include "ripple/drops.h"
#include "ripple/surface.h"
#include "ripple/tables.h"

void ReferenceDisplacement(ReferenceTexCoord (&out)[GridSize][GridSize]) {
    for (int32_t c = 0; c < GridSize; ++c) {
        for (int32_t r = 0; r < GridSize; ++r) {
            double s = SurfaceGrid[c][r].S0;
            double t = SurfaceGrid[c][r].T0;
            for (int32_t l = 0; l < DropSlots; ++l) {
                const int32_t dc = c - DropCol[l];
                const int32_t dr = r - DropRow[l];
                const double sx = dc < 0 ? -1.0 : 1.0;
                const double sy = dr < 0 ? -1.0 : 1.0;
                const RadialEntry& e = RadialTable[dc < 0 ? -dc : dc][dr < 0 ? -dr : dr];
                int64_t k = static_cast<int64_t>(DropRadius[l]) - e.Dist;
                if (k < 0) k = 0;
                if (k > 2047) k = 2047;
                double fade = 0;
                if (DropRadius[l] < 2048) {
                    double base = 1 - DropRadius[l] / 2048.0;
                    if (base < 0) base = 0;
                    fade = base * base;
                }
                s = s + e.DirX * sx * WaveProfile[k] * fade;
                t = t + e.DirY * sy * WaveProfile[k] * fade;
            }
            out[c][r] = {s, t};
        }
    }
}
