// SPDX-License-Identifier: MIT
// RadialTable and WaveProfile against the figures the model is built to give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ripple/model.h"
#include "ripple/tables.h"

namespace {

uint64_t Bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

void BuildRadialTable(int32_t width) {
    SceneWidth = width;
    InitRadialTable();
}

const int32_t InvariantWidths[] = {0, 1, 7, 500, 1024, 1025, 1921, 4096};

class RadialTableAtWidth : public ::testing::TestWithParam<int32_t> {
  protected:
    void SetUp() override { BuildRadialTable(GetParam()); }
};

TEST_P(RadialTableAtWidth, OriginIsZero) {
    const RadialEntry& e = RadialTable[0][0];
    EXPECT_EQ(Bits(e.DirX), Bits(0.0));
    EXPECT_EQ(Bits(e.DirY), Bits(0.0));
    EXPECT_EQ(e.Dist, 0);
}

TEST_P(RadialTableAtWidth, ThreeFourFiveDirections) {
    EXPECT_EQ(RadialTable[3][4].DirX, 0.6);
    EXPECT_EQ(RadialTable[3][4].DirY, 0.8);
    EXPECT_EQ(RadialTable[4][3].DirX, 0.8);
    EXPECT_EQ(RadialTable[4][3].DirY, 0.6);
}

TEST_P(RadialTableAtWidth, DiagonalIsOneUlpBelowNearestHalfRootTwo) {
    // sqrt(2) rounded to double is just above sqrt(2), so 1 / it falls one ulp
    // below the double nearest to sqrt(1/2) (which sqrt, correctly rounded, gives).
    const double nearest = std::sqrt(0.5);
    for (double dir : {RadialTable[63][63].DirX, RadialTable[63][63].DirY}) {
        EXPECT_EQ(Bits(dir), Bits(0.70710678118654746));
        EXPECT_EQ(Bits(dir), Bits(std::nextafter(nearest, 0.0)));
        EXPECT_NE(Bits(dir), Bits(nearest));
    }
}

TEST_P(RadialTableAtWidth, AxesAreExact) {
    for (int i = 1; i < GridSize; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(RadialTable[i][0].DirX, 1.0);
        EXPECT_EQ(Bits(RadialTable[i][0].DirY), Bits(0.0));
        EXPECT_EQ(Bits(RadialTable[0][i].DirX), Bits(0.0));
        EXPECT_EQ(RadialTable[0][i].DirY, 1.0);
    }
}

TEST_P(RadialTableAtWidth, SymmetricBitForBit) {
    for (int i = 0; i < GridSize; ++i) {
        for (int j = 0; j < GridSize; ++j) {
            SCOPED_TRACE(::testing::Message() << "[" << i << "][" << j << "]");
            EXPECT_EQ(Bits(RadialTable[i][j].DirX), Bits(RadialTable[j][i].DirY));
            EXPECT_EQ(RadialTable[i][j].Dist, RadialTable[j][i].Dist);
        }
    }
}

TEST_P(RadialTableAtWidth, UnitNonNegativeDirections) {
    for (int i = 0; i < GridSize; ++i) {
        for (int j = 0; j < GridSize; ++j) {
            if (i == 0 && j == 0) continue;
            SCOPED_TRACE(::testing::Message() << "[" << i << "][" << j << "]");
            const RadialEntry& e = RadialTable[i][j];
            EXPECT_GE(e.DirX, 0.0);
            EXPECT_GE(e.DirY, 0.0);
            EXPECT_NEAR(e.DirX * e.DirX + e.DirY * e.DirY, 1.0, 1e-15);
        }
    }
}

TEST_P(RadialTableAtWidth, DistanceNeverDecreasesOutwards) {
    for (int i = 0; i < GridSize; ++i) {
        for (int j = 0; j < GridSize; ++j) {
            SCOPED_TRACE(::testing::Message() << "[" << i << "][" << j << "]");
            EXPECT_GE(RadialTable[i][j].Dist, 0);
            if (i > 0) {
                EXPECT_GE(RadialTable[i][j].Dist, RadialTable[i - 1][j].Dist);
            }
            if (j > 0) {
                EXPECT_GE(RadialTable[i][j].Dist, RadialTable[i][j - 1].Dist);
            }
        }
    }
}

TEST_P(RadialTableAtWidth, DistanceFollowsWidth) {
    // 2 × width / 63 units per grid unit, to within the rounding to an integer.
    const int32_t width = GetParam();
    for (int i = 0; i < GridSize; ++i) {
        for (int j = 0; j < GridSize; ++j) {
            SCOPED_TRACE(::testing::Message() << "[" << i << "][" << j << "]");
            const double exact = 2.0 * width * std::hypot(i, j) / 63;
            EXPECT_NEAR(RadialTable[i][j].Dist, exact, 0.5 + 1e-9);
        }
    }
    EXPECT_EQ(RadialTable[63][63].Dist, std::lround(2 * std::sqrt(2.0) * width));
}

INSTANTIATE_TEST_SUITE_P(Widths, RadialTableAtWidth, ::testing::ValuesIn(InvariantWidths));

struct DistCase {
    int32_t width;
    int i;
    int j;
    int32_t dist;
};

const DistCase DistCases[] = {
    {500, 1, 0, 16},   {500, 3, 4, 79},   {500, 63, 0, 1000},  {500, 63, 63, 1414},
    {1024, 1, 0, 33},  {1024, 3, 4, 163}, {1024, 63, 0, 2048}, {1024, 63, 63, 2896},
    {1024, 4, 3, 163}, {0, 63, 63, 0},    {1, 63, 63, 3},      {1921, 63, 0, 3842},
};

TEST(RadialTable, DistanceFigures) {
    for (const DistCase& t : DistCases) {
        SCOPED_TRACE(::testing::Message()
                     << "width " << t.width << " [" << t.i << "][" << t.j << "]");
        BuildRadialTable(t.width);
        EXPECT_EQ(RadialTable[t.i][t.j].Dist, t.dist);
    }
}

TEST(RadialTable, RebuildChangesOnlyDistances) {
    static RadialEntry before[GridSize][GridSize];
    BuildRadialTable(500);
    std::memcpy(before, RadialTable, sizeof before);

    BuildRadialTable(500);
    EXPECT_EQ(std::memcmp(before, RadialTable, sizeof before), 0) << "same width, same table";

    BuildRadialTable(1024);
    int changed = 0;
    for (int i = 0; i < GridSize; ++i) {
        for (int j = 0; j < GridSize; ++j) {
            SCOPED_TRACE(::testing::Message() << "[" << i << "][" << j << "]");
            EXPECT_EQ(Bits(RadialTable[i][j].DirX), Bits(before[i][j].DirX));
            EXPECT_EQ(Bits(RadialTable[i][j].DirY), Bits(before[i][j].DirY));
            if (RadialTable[i][j].Dist != before[i][j].Dist) ++changed;
        }
    }
    EXPECT_EQ(changed, GridSize * GridSize - 1) << "every Dist but the origin's";
}

class WaveProfileTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { InitWaveProfile(); }
};

TEST_F(WaveProfileTest, EndsAreExactlyZero) {
    EXPECT_EQ(Bits(WaveProfile[0]), Bits(0.0));
    EXPECT_EQ(Bits(WaveProfile[WaveLast]), Bits(0.0));
}

struct WaveCase {
    int k;
    double approx;
};

TEST_F(WaveProfileTest, Figures) {
    const WaveCase cases[] = {
        {1, 6.43e-6}, {10, 0.0164}, {50, 0.180}, {100, 0.00136}, {1024, 6.28e-9},
    };
    for (const WaveCase& t : cases) {
        SCOPED_TRACE(t.k);
        EXPECT_NEAR(WaveProfile[t.k], t.approx, t.approx * 0.005);
    }
}

TEST_F(WaveProfileTest, LargestEntryIsTheFirstCrest) {
    const double* top = std::max_element(WaveProfile, WaveProfile + WaveLength);
    EXPECT_EQ(top - WaveProfile, 50);
}

TEST_F(WaveProfileTest, CrestsFallOneAfterAnother) {
    // Local maxima near these entries, each lower than the one before.
    const WaveCase crests[] = {
        {50, 0.180}, {152, 0.118}, {254, 0.0757}, {356, 0.0473}, {459, 0.0287}, {561, 0.0169},
    };
    for (const WaveCase& t : crests) {
        SCOPED_TRACE(t.k);
        const double* top = std::max_element(WaveProfile + t.k - 5, WaveProfile + t.k + 6);
        EXPECT_LE(std::abs((top - WaveProfile) - t.k), 1);
        EXPECT_NEAR(*top, t.approx, t.approx * 0.01);
    }
}

TEST_F(WaveProfileTest, TroughsComeCloseToZero) {
    for (int k : {103, 205, 308, 410, 512}) {
        SCOPED_TRACE(k);
        const double low = *std::min_element(WaveProfile + k - 3, WaveProfile + k + 4);
        EXPECT_LT(low, 1e-3 * WaveProfile[50]);
    }
}

TEST_F(WaveProfileTest, EveryEntryWithinZeroAndHeight) {
    for (int k = 0; k < WaveLength; ++k) {
        SCOPED_TRACE(k);
        EXPECT_GE(WaveProfile[k], 0.0);
        EXPECT_LE(WaveProfile[k], 0.22);
        EXPECT_FALSE(std::signbit(WaveProfile[k]));
    }
}

TEST_F(WaveProfileTest, RebuildIsIdentical) {
    static double before[WaveLength];
    std::memcpy(before, WaveProfile, sizeof before);
    InitWaveProfile();
    EXPECT_EQ(std::memcmp(before, WaveProfile, sizeof before), 0);
}

} // namespace
