// SPDX-License-Identifier: MIT
// The surface grid: its rest layout, and the displacement that the rings give it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "ripple/drops.h"
#include "ripple/model.h"
#include "ripple/surface.h"
#include "ripple/tables.h"
#include "tests/ripple_reference.h"

namespace {

uint64_t Bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The scene's part of a resize: size, radial table, grid (which resets the slots).
void Resize(int32_t width, int32_t height) {
    SceneWidth = width;
    SceneHeight = height;
    InitRadialTable();
    InitSurfaceGrid();
}

void PlaceRing(int slot, int32_t col, int32_t row, int32_t radius) {
    DropCol[slot] = col;
    DropRow[slot] = row;
    DropRadius[slot] = radius;
}

// Displaces the grid without growing the rings.
void Displace() {
    GrowthStep = 0;
    UpdateSurface();
}

class SurfaceTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { InitWaveProfile(); }
    void SetUp() override { Resize(500, 500); }
};

struct SizeCase {
    int32_t width;
    int32_t height;
};

const SizeCase Sizes[] = {{500, 500}, {1024, 768}, {1921, 1080}, {1, 1}, {0, 0}};

TEST_F(SurfaceTest, RestLayoutCoversTheScene) {
    for (const SizeCase& t : Sizes) {
        SCOPED_TRACE(::testing::Message() << t.width << " x " << t.height);
        Resize(t.width, t.height);
        for (int c = 0; c < GridSize; ++c) {
            for (int r = 0; r < GridSize; ++r) {
                SCOPED_TRACE(::testing::Message() << "[" << c << "][" << r << "]");
                const SurfaceVertex& p = SurfaceGrid[c][r];
                EXPECT_EQ(p.X, static_cast<double>(c / 63.0L * t.width));
                EXPECT_EQ(p.Y, static_cast<double>(r / 63.0L * t.height));
                EXPECT_EQ(p.S0, c / 63.0);
                EXPECT_EQ(p.T0, r / 63.0);
            }
        }
        EXPECT_EQ(SurfaceGrid[63][10].X, t.width);
        EXPECT_EQ(SurfaceGrid[10][63].Y, t.height);
        EXPECT_EQ(SurfaceGrid[63][10].S0, 1.0);
        EXPECT_EQ(SurfaceGrid[10][63].T0, 1.0);
        EXPECT_EQ(Bits(SurfaceGrid[0][10].X), Bits(0.0));
        EXPECT_EQ(Bits(SurfaceGrid[10][0].Y), Bits(0.0));
        EXPECT_EQ(Bits(SurfaceGrid[0][10].S0), Bits(0.0));
        EXPECT_EQ(Bits(SurfaceGrid[10][0].T0), Bits(0.0));
    }
}

TEST_F(SurfaceTest, WithoutDropsTexturesRestExactly) {
    for (double step : {0.0, 12.3, 1000.0}) {
        SCOPED_TRACE(step);
        Resize(1024, 768);
        for (auto& column : SurfaceGrid) {
            for (SurfaceVertex& p : column) {
                p.S = 7; // whatever the last frame left
                p.T = -7;
            }
        }
        GrowthStep = step;
        UpdateSurface();
        for (const auto& column : SurfaceGrid) {
            for (const SurfaceVertex& p : column) {
                ASSERT_EQ(Bits(p.S), Bits(p.S0));
                ASSERT_EQ(Bits(p.T), Bits(p.T0));
            }
        }
    }
}

TEST_F(SurfaceTest, WorkedExample) {
    Resize(1024, 768);
    AddDrop(512, 384); // column 32, row 32, radius 56
    GrowthStep = 944;
    UpdateSurface();
    ASSERT_EQ(DropRadius[0], 1000);

    const double fade = (1048.0 / 2048) * (1048.0 / 2048);
    EXPECT_NEAR(fade, 0.262, 0.0005);
    const SurfaceVertex& p = SurfaceGrid[28][35];
    EXPECT_NEAR(p.X, 455.1, 0.05);
    EXPECT_NEAR(p.Y, 426.7, 0.05);
    EXPECT_EQ(p.S0, 4.0 / 9);
    EXPECT_EQ(p.T0, 5.0 / 9);
    EXPECT_EQ(RadialTable[4][3].Dist, 163);
    const double w = WaveProfile[837];
    EXPECT_GT(w, 0.0);
    EXPECT_EQ(Bits(p.S), Bits(4.0 / 9 + 0.8 * -1.0 * w * fade));
    EXPECT_EQ(Bits(p.T), Bits(5.0 / 9 + 0.6 * 1.0 * w * fade));
    EXPECT_LT(p.S, p.S0);
    EXPECT_GT(p.T, p.T0);
}

TEST_F(SurfaceTest, CentreNeverMovesItsColumnOnlyInTItsRowOnlyInS) {
    struct Case {
        int32_t col;
        int32_t row;
        int32_t radius;
    };
    const Case cases[] = {{32, 32, 56},   {32, 32, 700},  {0, 0, 1000},
                          {63, 63, 1500}, {10, 50, 2047}, {63, 0, 300}};
    for (const Case& t : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "(" << t.col << ", " << t.row << ") radius " << t.radius);
        Resize(500, 500);
        PlaceRing(0, t.col, t.row, t.radius);
        Displace();
        const SurfaceVertex& centre = SurfaceGrid[t.col][t.row];
        EXPECT_EQ(Bits(centre.S), Bits(centre.S0));
        EXPECT_EQ(Bits(centre.T), Bits(centre.T0));
        int movedT = 0;
        int movedS = 0;
        for (int i = 0; i < GridSize; ++i) {
            const SurfaceVertex& inColumn = SurfaceGrid[t.col][i];
            EXPECT_EQ(Bits(inColumn.S), Bits(inColumn.S0)) << "row " << i;
            movedT += inColumn.T != inColumn.T0;
            const SurfaceVertex& inRow = SurfaceGrid[i][t.row];
            EXPECT_EQ(Bits(inRow.T), Bits(inRow.T0)) << "column " << i;
            movedS += inRow.S != inRow.S0;
        }
        EXPECT_GT(movedT, 0);
        EXPECT_GT(movedS, 0);
    }
}

TEST_F(SurfaceTest, CornerDropsPushEveryVertexAwayFromThem) {
    struct Case {
        int32_t corner; // column and row of the drop
        double sign;    // +1: towards larger S and T
    };
    for (const Case t : {Case{0, 1.0}, Case{63, -1.0}}) {
        SCOPED_TRACE(t.corner);
        Resize(500, 500);
        PlaceRing(0, t.corner, t.corner, 1500); // passed every vertex: Dist <= 1414
        Displace();
        int moved = 0;
        for (int c = 0; c < GridSize; ++c) {
            for (int r = 0; r < GridSize; ++r) {
                SCOPED_TRACE(::testing::Message() << "[" << c << "][" << r << "]");
                const SurfaceVertex& p = SurfaceGrid[c][r];
                EXPECT_GE((p.S - p.S0) * t.sign, 0.0);
                EXPECT_GE((p.T - p.T0) * t.sign, 0.0);
                moved += p.S != p.S0 && p.T != p.T0;
            }
        }
        EXPECT_GT(moved, 62 * 62 / 2);
    }
}

TEST_F(SurfaceTest, OnlyVerticesThePassedFrontHasReachedMove) {
    Resize(500, 500);
    const int32_t radius = 400;
    PlaceRing(0, 20, 40, radius);
    Displace();
    int moved = 0;
    for (int c = 0; c < GridSize; ++c) {
        for (int r = 0; r < GridSize; ++r) {
            const SurfaceVertex& p = SurfaceGrid[c][r];
            if (RadialTable[std::abs(c - 20)][std::abs(r - 40)].Dist >= radius) {
                EXPECT_EQ(Bits(p.S), Bits(p.S0)) << "[" << c << "][" << r << "]";
                EXPECT_EQ(Bits(p.T), Bits(p.T0)) << "[" << c << "][" << r << "]";
            } else {
                moved += p.S != p.S0 || p.T != p.T0;
            }
        }
    }
    EXPECT_GT(moved, 100);
}

struct FadeCase {
    int32_t radius;
    double fade;
};

TEST(RingFade, FallsFromOneToZeroAt2048) {
    const FadeCase cases[] = {
        {0, 1.0},
        {1, (2047.0 / 2048) * (2047.0 / 2048)},
        {1024, 0.25},
        {1536, 0.0625},
        {2047, 1.0 / (2048.0 * 2048.0)},
        {2048, 0.0},
        {2049, 0.0},
        {2755, 0.0},
        {INT32_MAX, 0.0},
    };
    for (const FadeCase& t : cases) {
        SCOPED_TRACE(t.radius);
        EXPECT_EQ(Bits(RingFade(t.radius)), Bits(t.fade));
    }
    for (int32_t radius = 0; radius <= 2048; ++radius) {
        const double exact = double(2048 - radius) * (2048 - radius) / (2048.0 * 2048.0);
        ASSERT_EQ(Bits(RingFade(radius)), Bits(exact)) << radius;
    }
}

TEST_F(SurfaceTest, FadeWeighsTheRing) {
    // The same ring front position relative to the vertices is not possible at two radii,
    // so compare one vertex term with the fade written out.
    for (const FadeCase t : {FadeCase{1024, 0.25}, FadeCase{2048, 0.0}, FadeCase{3000, 0.0}}) {
        SCOPED_TRACE(t.radius);
        Resize(500, 500);
        PlaceRing(0, 32, 32, t.radius);
        Displace();
        const RadialEntry& e = RadialTable[5][2];
        const int32_t k = std::min(t.radius - e.Dist, 2047);
        const SurfaceVertex& p = SurfaceGrid[37][30];
        EXPECT_EQ(Bits(p.S), Bits(p.S0 + e.DirX * 1.0 * WaveProfile[k] * t.fade));
        EXPECT_EQ(Bits(p.T), Bits(p.T0 + e.DirY * -1.0 * WaveProfile[k] * t.fade));
        if (t.fade == 0) {
            for (const auto& column : SurfaceGrid) {
                for (const SurfaceVertex& q : column) {
                    ASSERT_EQ(Bits(q.S), Bits(q.S0));
                    ASSERT_EQ(Bits(q.T), Bits(q.T0));
                }
            }
        }
    }
}

TEST_F(SurfaceTest, SpentRingBendsUntilItsSlotIsReused) {
    Resize(500, 500);
    AddDrop(250, 250); // column 32, row 32, reach 695
    GrowthStep = 800 - 56;
    UpdateSurface();
    ASSERT_GE(DropRadius[0], DropReach[0]) << "spent: free for the next drop";
    const SurfaceVertex& near = SurfaceGrid[36][32];
    EXPECT_GT(near.S, near.S0) << "a spent ring below radius 2048 still bends the picture";

    AddDrop(0, 0); // takes slot 0: the ring at (32, 32) is gone at once
    EXPECT_EQ(DropCol[0], 0);
    GrowthStep = 0;
    UpdateSurface();
    EXPECT_EQ(Bits(near.S), Bits(near.S0)) << "the new ring of radius 56 has not reached it";
    EXPECT_EQ(Bits(near.T), Bits(near.T0));
}

TEST_F(SurfaceTest, TwoEqualSlotsPushTwiceAsFar) {
    static SurfaceVertex single[GridSize][GridSize];
    Resize(1024, 768);
    PlaceRing(2, 25, 40, 900);
    Displace();
    std::memcpy(single, SurfaceGrid, sizeof single);
    PlaceRing(4, 25, 40, 900);
    Displace();
    int moved = 0;
    for (int c = 0; c < GridSize; ++c) {
        for (int r = 0; r < GridSize; ++r) {
            SCOPED_TRACE(::testing::Message() << "[" << c << "][" << r << "]");
            const SurfaceVertex& one = single[c][r];
            const SurfaceVertex& two = SurfaceGrid[c][r];
            EXPECT_NEAR(two.S - two.S0, 2 * (one.S - one.S0), 1e-15);
            EXPECT_NEAR(two.T - two.T0, 2 * (one.T - one.T0), 1e-15);
            moved += std::abs(one.S - one.S0) > 1e-6;
        }
    }
    EXPECT_GT(moved, 100);
}

TEST_F(SurfaceTest, UpdatesDoNotAccumulate) {
    static SurfaceVertex first[GridSize][GridSize];
    Resize(1024, 768);
    PlaceRing(0, 10, 10, 700);
    PlaceRing(1, 50, 20, 1200);
    PlaceRing(3, 30, 60, 300);
    Displace();
    std::memcpy(first, SurfaceGrid, sizeof first);
    Displace();
    EXPECT_EQ(std::memcmp(first, SurfaceGrid, sizeof first), 0);
    EXPECT_NE(first[12][12].S, first[12][12].S0);
}

TEST_F(SurfaceTest, ResizeSilencesRingsMovesVerticesKeepsRestCoordinates) {
    static SurfaceVertex before[GridSize][GridSize];
    Resize(1024, 768);
    AddDrop(300, 300);
    AddDrop(800, 100);
    GrowthStep = 500;
    UpdateSurface();
    std::memcpy(before, SurfaceGrid, sizeof before);

    Resize(1921, 1080);
    for (int i = 0; i < DropSlots; ++i)
        EXPECT_GE(DropRadius[i], 2048) << "slot " << i;
    int moved = 0;
    for (int c = 0; c < GridSize; ++c) {
        for (int r = 0; r < GridSize; ++r) {
            SCOPED_TRACE(::testing::Message() << "[" << c << "][" << r << "]");
            const SurfaceVertex& was = before[c][r];
            const SurfaceVertex& now = SurfaceGrid[c][r];
            EXPECT_EQ(Bits(now.S0), Bits(was.S0));
            EXPECT_EQ(Bits(now.T0), Bits(was.T0));
            EXPECT_EQ(now.X, static_cast<double>(c / 63.0L * 1921));
            EXPECT_EQ(now.Y, static_cast<double>(r / 63.0L * 1080));
            moved += was.S != was.S0;
        }
    }
    EXPECT_GT(moved, 0) << "the rings moved something before the resize";
    GrowthStep = 12.3;
    UpdateSurface();
    for (const auto& column : SurfaceGrid) {
        for (const SurfaceVertex& p : column) {
            ASSERT_EQ(Bits(p.S), Bits(p.S0));
            ASSERT_EQ(Bits(p.T), Bits(p.T0));
        }
    }
}

// The fast UpdateSurface leaves out every term that adds exactly zero; the plain loop
// evaluates them all. Over many slot states the two must agree bit for bit.
TEST_F(SurfaceTest, MatchesThePlainDisplacementBitForBit) {
    static ReferenceTexCoord expected[GridSize][GridSize];
    const int32_t radiusEdges[] = {0,    1,    2,    55,   56,   1023, 1024,     1025,
                                   2045, 2046, 2047, 2048, 2049, 2755, INT32_MAX};
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int32_t> line(0, GridSize - 1);
    std::uniform_int_distribution<int32_t> radius(0, 2100);
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_int_distribution<size_t> edge(0, std::size(radiusEdges) - 1);
    int64_t moved = 0;
    for (const int32_t width : {0, 1, 7, 15, 16, 333, 500, 1024, 1921, 4096}) {
        Resize(width, 700);
        for (int trial = 0; trial < 300; ++trial) {
            SCOPED_TRACE(::testing::Message() << "width " << width << " trial " << trial);
            for (int l = 0; l < DropSlots; ++l) {
                // Mostly live rings; now and then a corner or an edge radius.
                const int32_t col = pick(random) == 0 ? 63 * (pick(random) % 2) : line(random);
                const int32_t row = pick(random) == 0 ? 63 * (pick(random) % 2) : line(random);
                const int32_t r = pick(random) < 2 ? radiusEdges[edge(random)] : radius(random);
                PlaceRing(l, col, row, r);
            }
            Displace();
            ReferenceDisplacement(expected);
            for (int c = 0; c < GridSize; ++c) {
                for (int r = 0; r < GridSize; ++r) {
                    const SurfaceVertex& p = SurfaceGrid[c][r];
                    ASSERT_EQ(std::memcmp(&p.S, &expected[c][r].S, sizeof p.S), 0)
                        << "S at [" << c << "][" << r << "]: " << p.S << " vs " << expected[c][r].S;
                    ASSERT_EQ(std::memcmp(&p.T, &expected[c][r].T, sizeof p.T), 0)
                        << "T at [" << c << "][" << r << "]: " << p.T << " vs " << expected[c][r].T;
                    moved += p.S != p.S0;
                }
            }
        }
    }
    EXPECT_GT(moved, 1000000) << "the states must move the picture";
}

TEST_F(SurfaceTest, GrowsBeforeDisplacing) {
    Resize(1024, 768);
    static ReferenceTexCoord expected[GridSize][GridSize];
    AddDrop(100, 700);
    GrowthStep = 12.3;
    UpdateSurface();
    EXPECT_EQ(DropRadius[0], 68);
    ReferenceDisplacement(expected);
    for (int c = 0; c < GridSize; ++c) {
        for (int r = 0; r < GridSize; ++r) {
            ASSERT_EQ(Bits(SurfaceGrid[c][r].S), Bits(expected[c][r].S));
            ASSERT_EQ(Bits(SurfaceGrid[c][r].T), Bits(expected[c][r].T));
        }
    }
}

} // namespace
