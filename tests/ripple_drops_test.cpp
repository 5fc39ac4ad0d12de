// SPDX-License-Identifier: MIT
// Drop slots: reset, the pixel-to-grid mapping, reach, slot choice, growth and its bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ripple/drops.h"
#include "ripple/model.h"
#include "ripple/surface.h"
#include "ripple/tables.h"

namespace {

// The drop slots of a scene of the given size, all idle.
class DropSlotsTest : public ::testing::Test {
  protected:
    void SetUp() override { Resize(500, 500); }

    static void Resize(int32_t width, int32_t height) {
        SceneWidth = width;
        SceneHeight = height;
        GrowthStep = 0;
        ResetDropSlots();
    }

    // Grows every ring by exactly n units.
    static void Grow(int32_t n) {
        GrowthStep = n;
        GrowRings();
        GrowthStep = 0;
    }

    static bool IsFree(int slot) { return DropRadius[slot] >= DropReach[slot]; }
};

struct ResetCase {
    int32_t width;
    int32_t height;
    int32_t diagonal;
};

TEST_F(DropSlotsTest, ResetMakesEverySlotIdle) {
    const ResetCase cases[] = {
        {500, 500, 707}, {1024, 768, 1280}, {1921, 1080, 2204}, {1, 1, 1}, {0, 0, 0},
    };
    for (const ResetCase& t : cases) {
        SCOPED_TRACE(::testing::Message() << t.width << " x " << t.height);
        // Dirty every slot first.
        for (int i = 0; i < DropSlots; ++i) {
            DropCol[i] = 5;
            DropRow[i] = 6;
            DropRadius[i] = 100;
            DropReach[i] = 700;
        }
        Resize(t.width, t.height);
        EXPECT_EQ(DiagonalLength, t.diagonal);
        for (int i = 0; i < DropSlots; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(DropRadius[i], t.diagonal + 2048);
            EXPECT_EQ(DropCol[i], 0);
            EXPECT_EQ(DropRow[i], 0);
            EXPECT_EQ(DropReach[i], 0);
            EXPECT_TRUE(IsFree(i));
        }
    }
}

struct MappingCase {
    int32_t size;
    int32_t pixel;
    int32_t line;
};

const MappingCase MappingCases[] = {
    {500, 0, 0},      {500, 250, 32},   {500, 488, 62},   {500, 489, 63},   {500, 494, 63},
    {500, 499, 63},   {1024, 8, 0},     {1024, 24, 2},    {1024, 40, 2},    {1024, 56, 4},
    {1024, 1000, 62}, {1024, 1015, 63}, {1024, 1016, 63}, {1024, 1023, 63}, {1, 0, 0},
    {768, 6, 0},      {768, 18, 2},     {768, 384, 32},
};

TEST_F(DropSlotsTest, ColumnIsPixelOverWidthTimes64TiesToEven) {
    for (const MappingCase& t : MappingCases) {
        SCOPED_TRACE(::testing::Message() << "width " << t.size << " x " << t.pixel);
        Resize(t.size, 777);
        AddDrop(t.pixel, 0);
        EXPECT_EQ(DropCol[0], t.line);
        EXPECT_EQ(DropRow[0], 0);
    }
}

TEST_F(DropSlotsTest, RowIsPixelOverHeightTimes64TiesToEven) {
    for (const MappingCase& t : MappingCases) {
        SCOPED_TRACE(::testing::Message() << "height " << t.size << " y " << t.pixel);
        Resize(777, t.size);
        AddDrop(0, t.pixel);
        EXPECT_EQ(DropRow[0], t.line);
        EXPECT_EQ(DropCol[0], 0);
    }
}

TEST_F(DropSlotsTest, EveryPixelOfTheLastHalfColumnGoesToColumn63) {
    Resize(500, 500);
    for (int32_t x = 489; x < 500; ++x) {
        SCOPED_TRACE(x);
        ResetDropSlots();
        AddDrop(x, 0);
        EXPECT_EQ(DropCol[0], 63);
    }
}

struct ReachCase {
    int32_t width;
    int32_t col;
    int32_t row;
    int32_t reach;
};

TEST_F(DropSlotsTest, ReachFromTheFarthestCorner) {
    const ReachCase cases[] = {
        {500, 0, 0, 1048},    {500, 32, 32, 695},   {500, 63, 63, 1037},  {500, 0, 63, 1043},
        {500, 63, 0, 1043},   {1025, 32, 32, 1066}, {1025, 63, 63, 1768}, {1025, 0, 0, 1791},
        {1921, 32, 32, 1700}, {1921, 63, 63, 3016}, {1921, 0, 0, 3058},   {0, 17, 40, 341},
    };
    for (const ReachCase& t : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "width " << t.width << " (" << t.col << ", " << t.row << ")");
        Resize(t.width, 123); // the height never enters the reach
        EXPECT_EQ(ComputeDropReach(t.col, t.row), t.reach);
    }
}

TEST_F(DropSlotsTest, NewDropTakesRadius56AndItsReach) {
    Resize(1024, 768);
    AddDrop(512, 384);
    EXPECT_EQ(DropCol[0], 32);
    EXPECT_EQ(DropRow[0], 32);
    EXPECT_EQ(DropRadius[0], 56);
    EXPECT_EQ(DropReach[0], ComputeDropReach(32, 32));
    EXPECT_GE(DropReach[0], 341);
    EXPECT_FALSE(IsFree(0));
    GrowthStep = 12.3; // a 16 ms frame
    GrowRings();
    EXPECT_EQ(DropRadius[0], 68);
}

TEST_F(DropSlotsTest, DropsTakeTheLowestFreeSlotsInOrder) {
    // Pixels of columns/rows (32,32), (0,0), (0,0) at 500 × 500: reaches 695, 1048, 1048.
    AddDrop(250, 250);
    AddDrop(0, 0);
    AddDrop(0, 0);
    const int32_t reaches[] = {695, 1048, 1048};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(DropRadius[i], 56);
        EXPECT_EQ(DropReach[i], reaches[i]);
    }
    for (int i = 3; i < DropSlots; ++i)
        EXPECT_EQ(DropRadius[i], 2755) << "slot " << i;

    // Slot 0 is spent from radius 695; the others are still growing.
    Grow(695 - 56);
    EXPECT_TRUE(IsFree(0));
    EXPECT_FALSE(IsFree(1));
    AddDrop(499, 499);
    EXPECT_EQ(DropCol[0], 63) << "spent slot 0 is taken before idle slots 3 … 5";
    EXPECT_EQ(DropRow[0], 63);
    EXPECT_EQ(DropRadius[0], 56);
    EXPECT_EQ(DropReach[0], 1037);
    for (int i = 3; i < DropSlots; ++i)
        EXPECT_EQ(DropReach[i], 0) << "slot " << i;

    // The next one goes to slot 3, the lowest still free.
    AddDrop(100, 400);
    EXPECT_EQ(DropRadius[3], 56);
    EXPECT_NE(DropReach[3], 0);
}

TEST_F(DropSlotsTest, SlotIsFreeFromRadiusEqualToReach) {
    struct Case {
        int32_t behindReach; // reach - radius after growing
        int takenSlot;
    };
    const Case cases[] = {{2, 1}, {1, 1}, {0, 0}, {-1, 0}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.behindReach);
        ResetDropSlots();
        AddDrop(250, 250); // reach 695
        Grow(695 - 56 - t.behindReach);
        AddDrop(0, 0);
        EXPECT_EQ(DropReach[t.takenSlot], 1048);
        EXPECT_EQ(DropRadius[t.takenSlot], 56);
    }
}

TEST_F(DropSlotsTest, SeventhDropIsLostWithoutTrace) {
    for (int i = 0; i < DropSlots; ++i)
        AddDrop(50 + 70 * i, 400 - 60 * i);
    for (int i = 0; i < DropSlots; ++i)
        EXPECT_FALSE(IsFree(i)) << "slot " << i;
    Grow(300);

    int32_t before[4][DropSlots];
    std::memcpy(before[0], DropCol, sizeof DropCol);
    std::memcpy(before[1], DropRow, sizeof DropRow);
    std::memcpy(before[2], DropRadius, sizeof DropRadius);
    std::memcpy(before[3], DropReach, sizeof DropReach);
    const int32_t diagonal = DiagonalLength;

    AddDrop(499, 0);

    EXPECT_EQ(std::memcmp(before[0], DropCol, sizeof DropCol), 0);
    EXPECT_EQ(std::memcmp(before[1], DropRow, sizeof DropRow), 0);
    EXPECT_EQ(std::memcmp(before[2], DropRadius, sizeof DropRadius), 0);
    EXPECT_EQ(std::memcmp(before[3], DropReach, sizeof DropReach), 0);
    EXPECT_EQ(DiagonalLength, diagonal);
}

TEST_F(DropSlotsTest, ResizeDuringBusyPeriodFreesEverySlot) {
    for (int i = 0; i < DropSlots; ++i)
        AddDrop(10 * i, 10 * i);
    Resize(1024, 768);
    for (int i = 0; i < DropSlots; ++i)
        EXPECT_EQ(DropRadius[i], 3328) << "slot " << i;
    AddDrop(512, 0);
    EXPECT_EQ(DropRadius[0], 56);
    EXPECT_EQ(DropCol[0], 32);
    EXPECT_EQ(DropRadius[1], 3328);
}

struct GrowthCase {
    double step;
    int32_t added;
};

TEST_F(DropSlotsTest, GrowthIsTheStepRoundedTiesToEven) {
    const GrowthCase cases[] = {
        {0, 0}, {0.4, 0}, {0.5, 0}, {0.6, 1}, {1.5, 2}, {2.5, 2}, {12.3, 12}, {13 / 1.3, 10},
    };
    for (const GrowthCase& t : cases) {
        SCOPED_TRACE(t.step);
        ResetDropSlots();
        AddDrop(0, 0);
        AddDrop(250, 250);
        int32_t before[DropSlots];
        std::memcpy(before, DropRadius, sizeof before);
        GrowthStep = t.step;
        GrowRings();
        for (int i = 0; i < DropSlots; ++i)
            EXPECT_EQ(DropRadius[i], before[i] + t.added) << "slot " << i;
    }
}

// A slot nobody reuses goes on growing for as long as the program runs.
TEST_F(DropSlotsTest, UnusedSlotStaysFreeAndSilentForAMonthOfFrames) {
    struct Case {
        int32_t frameMs;
        int32_t days;
    };
    // Each run grows the rings past the int32 range (about 770 units per second, which
    // takes some 32 days); long frames keep the runs short.
    const Case cases[] = {{1000, 40}, {250, 40}};
    for (const Case& t : cases) {
        SCOPED_TRACE(::testing::Message() << t.frameMs << " ms frames for " << t.days << " days");
        SceneWidth = 1921;
        SceneHeight = 1080;
        InitRadialTable();
        InitWaveProfile();
        InitSurfaceGrid();
        AddDrop(0, 0); // slot 0: spent after a few seconds and never reused
        GrowthStep = static_cast<double>(t.frameMs / 1.3L);
        const int64_t step = std::llrint(GrowthStep);
        const int64_t frames = int64_t{t.days} * 86400 * 1000 / t.frameMs;

        int64_t exact[DropSlots]; // the radii without a bound
        for (int i = 0; i < DropSlots; ++i)
            exact[i] = DropRadius[i];
        for (int64_t f = 0; f < frames; ++f) {
            GrowRings();
            for (int i = 0; i < DropSlots; ++i)
                exact[i] += step;
            if (f % 4096 != 0 && f + 1 != frames) continue;
            for (int i = 0; i < DropSlots; ++i) {
                ASSERT_EQ(DropRadius[i], std::min<int64_t>(exact[i], INT32_MAX))
                    << "slot " << i << " frame " << f;
                if (f >= 1000) {
                    ASSERT_TRUE(IsFree(i)) << "slot " << i << " frame " << f;
                }
            }
        }
        for (int i = 0; i < DropSlots; ++i) {
            SCOPED_TRACE(i);
            EXPECT_GT(exact[i], INT32_MAX) << "the run must outgrow the int32 range";
            EXPECT_EQ(DropRadius[i], INT32_MAX);
            EXPECT_TRUE(IsFree(i));
        }
        // Silent: nothing moves.
        GrowthStep = 0;
        UpdateSurface();
        for (const auto& column : SurfaceGrid) {
            for (const SurfaceVertex& p : column) {
                ASSERT_EQ(p.S, p.S0);
                ASSERT_EQ(p.T, p.T0);
            }
        }
        // And free: the next drop takes slot 0.
        AddDrop(960, 540);
        EXPECT_EQ(DropRadius[0], 56);
        EXPECT_EQ(DropRadius[1], INT32_MAX);
    }
}

TEST_F(DropSlotsTest, HugeOrInvalidStepsStayInRange) {
    const GrowthCase cases[] = {
        {4294967295.0 / 1.3, INT32_MAX}, // the longest frame the clock can measure
        {2147483647.0, INT32_MAX},
        {2147483648.0, INT32_MAX},
        {1e18, INT32_MAX},
        {1e300, INT32_MAX},
        {std::numeric_limits<double>::infinity(), INT32_MAX},
        {-5.0, 2755}, // rings never shrink
        {-1e300, 2755},
        {std::numeric_limits<double>::quiet_NaN(), 2755},
    };
    for (const GrowthCase& t : cases) {
        SCOPED_TRACE(t.step);
        ResetDropSlots();
        AddDrop(250, 250);
        GrowthStep = t.step;
        for (int n = 0; n < 3; ++n)
            GrowRings();
        for (int i = 1; i < DropSlots; ++i) {
            EXPECT_EQ(DropRadius[i], t.added) << "slot " << i;
            EXPECT_TRUE(IsFree(i));
        }
        EXPECT_GE(DropRadius[0], 56);
    }
}

} // namespace
