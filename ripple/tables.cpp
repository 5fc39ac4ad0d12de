// SPDX-License-Identifier: MIT
// RadialTable and WaveProfile and the procedures that fill them. Intermediates are x87
// extended precision (long double) and a value becomes a double only where it is stored.
#include "ripple/tables.h"

#include <cmath>

#include "ripple/model.h"
#include "ripple/rounding.h"

thread_local RadialEntry RadialTable[GridSize][GridSize];
thread_local double WaveProfile[WaveLength];

void InitRadialTable() {
    for (int32_t i = 0; i < GridSize; ++i) {
        for (int32_t j = 0; j < GridSize; ++j) {
            // Offsets as fractions of the grid; the grid has 63 intervals.
            const double a = static_cast<double>(static_cast<long double>(i) / GridIntervals);
            const double b = static_cast<double>(static_cast<long double>(j) / GridIntervals);
            const long double aa = static_cast<long double>(a) * a;
            const long double bb = static_cast<long double>(b) * b;
            const double c = static_cast<double>(std::sqrt(aa + bb));
            RadialEntry& e = RadialTable[i][j];
            if (c == 0) {
                e.DirX = 0;
                e.DirY = 0;
            } else {
                e.DirX = static_cast<double>(static_cast<long double>(a) / c);
                e.DirY = static_cast<double>(static_cast<long double>(b) / c);
            }
            // Width first, then the factor 2: the width alone scales both axes.
            e.Dist = RoundToInt32(static_cast<long double>(SceneWidth) * c * 2);
        }
    }
}

// The wave behind a ring front, as on water after a stone: a train of about twenty
// crests, each about 102 ring-radius units long, the first just behind the front and
// every later one lower (the b^8 damping), until the water at the drop's old centre,
// 2047 units behind the front, is flat again. A value is how far, in texture units, the
// picture under a vertex is pushed away from the drop centre; 0 where the front has not
// arrived yet (k = 0) and 0 again where the wave has died out (k = 2047).
constexpr long double WaveCycleFactor = 3.1428571L; // a decimal close to pi, not pi itself
constexpr long double WaveCycles = 20;
constexpr long double WaveHeight = 0.22L;
constexpr int WaveDamping = 8; // power of b that lowers the later crests

void InitWaveProfile() {
    WaveProfile[0] = 0;
    for (int32_t k = 1; k < WaveLength; ++k) {
        // b: 1 at the front, falling to exactly 0 at the last entry.
        const double b = static_cast<double>(1 - static_cast<long double>(k) / WaveLast);
        const long double x = static_cast<long double>(b) * 2 * WaveCycleFactor * WaveCycles;
        const long double h = -std::cos(x) * 0.5L + 0.5L;
        long double v = WaveHeight * h;
        for (int n = 0; n < WaveDamping; ++n)
            v = v * b;
        WaveProfile[k] = static_cast<double>(v);
    }
}
