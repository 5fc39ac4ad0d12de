// SPDX-License-Identifier: MIT
// The loop inside a screensaver host's window, on a scripted microsecond clock:
// the frame cap, rings and pan on the wall clock, a pause held to one bounded
// frame, SIGUSR1's fresh start, a prompt end, the cursor left alone, and no
// frame while the window system wants none (a covered Wayland output).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/main_form.h"
#include "app/options.h"
#include "app/render_loop.h"
#include "platform/system.h"
#include "ripple/drops.h"
#include "ripple/model.h"
#include "ripple/surface.h"
#include "ripple/tables.h"
#include "tests/support/gl_recorder.h"

namespace {

// The scripted world: drawing a frame takes drawMicros of clock (charged at the
// swap), a wait sleeps exactly what it was asked, the tick count is the clock
// in milliseconds.
struct World {
    uint64_t now = 5000000;
    uint64_t drawMicros = 5000;
    int frames = 0;
    int stopAfter = 1;
    int waits = 0;
    int waitsAfterStop = 0;
    long longestWait = 0;
    int pauseAtFrame = -1; // the clock jumps by pauseMicros in that frame's swap
    uint64_t pauseMicros = 0;
    bool continuedAfterPause = false; // SIGCONT ends the pause (else it is a slow frame)
    int resetAtFrame = -1;            // SIGUSR1 seen at the top of that frame
    int stopInWaitOfFrame = -1;
};
World world;

class HostedLoop : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallGLNoOps();
        InstallFakeSystem();
        world = World{};
        mForm = nullptr;
        SceneWidth = 1281;
        SceneHeight = 720;
        GrowthStep = 0;
        PanOffset = 0;
        FrameTime = 0;
        InitRadialTable();
        InitWaveProfile();
        InitSurfaceGrid();
        fakeSystem.micros = [] { return world.now; };
        fakeSystem.tick = [] { return static_cast<uint32_t>(world.now / 1000); };
        fakeSystem.wait = [](long micros) {
            ++world.waits;
            if (!Running) ++world.waitsAfterStop;
            world.longestWait = std::max(world.longestWait, micros);
            world.now += static_cast<uint64_t>(micros);
            if (world.frames == world.stopInWaitOfFrame) Running = false; // SIGTERM
        };
        fakeSystem.reset = [] { return world.frames == world.resetAtFrame; };
        fakeSystem.continued = [] {
            return world.continuedAfterPause && world.pauseAtFrame >= 0 &&
                   world.frames == world.pauseAtFrame + 1;
        };
        platform::Sys.SwapBuffers = [](platform::DeviceContext) {
            world.now += world.drawMicros;
            if (world.frames == world.pauseAtFrame) world.now += world.pauseMicros;
            if (++world.frames >= world.stopAfter) Running = false;
        };
    }
    void TearDown() override {
        RestoreSystem();
        platform::Sys.FrameWanted = realFrameWanted;
    }
    bool (*const realFrameWanted)() = platform::Sys.FrameWanted;

    void Run(int64_t periodMicros, bool inputEnds = false) {
        Running = true;
        HostedRenderLoop(periodMicros, inputEnds);
    }
};

TEST(HostedFrameTime, BoundIsAHundredMillisecondsOrTwoPeriods) {
    const struct {
        int64_t period;
        uint32_t bound;
    } cases[] = {{0, 100}, {33333, 100}, {50000, 100}, {80000, 160}, {1000000, 2000}};
    for (const auto& c : cases)
        EXPECT_EQ(HostedFrameTimeBound(c.period), c.bound) << c.period << " us";
}

TEST_F(HostedLoop, ThirtyFramesASecondWhateverTheDrawingTakesBelowAPeriod) {
    for (uint64_t draw : {1000u, 5000u, 30000u}) {
        SetUp();
        world.drawMicros = draw;
        world.stopAfter = 300;
        const uint64_t start = world.now;
        Run(33333);
        const double seconds = static_cast<double>(world.now - start) / 1e6;
        EXPECT_NEAR(world.frames / seconds, 30.0, 0.2) << draw << " us a frame";
        EXPECT_LE(world.longestWait, static_cast<long>(MaxWaitSliceMicros))
            << "a wait longer than a slice would answer a signal late";
    }
}

TEST_F(HostedLoop, RingsAndPanFollowTheWallClockWaitingIncluded) {
    world.drawMicros = 4000;
    world.stopAfter = 720; // 24 s at 30 frames a second
    static uint32_t frameTimeMidway;
    platform::Sys.ProcessMessages = [] {
        if (world.frames == 360) frameTimeMidway = FrameTime;
    };
    const uint64_t start = world.now;
    Run(33333);
    const double elapsedMs = static_cast<double>(world.now - start) / 1000.0;
    // The pan is one texture width per 24 000 ms of frame time; the frame time
    // summed over the run is the wall-clock time (to the last frame's tick).
    EXPECT_NEAR(PanOffset, elapsedMs / 24000.0, 40.0 / 24000.0);
    EXPECT_NEAR(PanOffset, 1.0, 0.01);
    // A frame's time is its whole period, not the 4 ms of drawing.
    EXPECT_GE(frameTimeMidway, 33u);
    EXPECT_LE(frameTimeMidway, 34u);
}

TEST_F(HostedLoop, AFrameSlowerThanThePeriodIsNotWaitedFor) {
    world.drawMicros = 50000;
    world.stopAfter = 20;
    Run(33333);
    EXPECT_EQ(world.waits, 0);
    EXPECT_EQ(FrameTime, 50u);
}

TEST_F(HostedLoop, DelayZeroDrawsBackToBack) {
    world.drawMicros = 7000;
    world.stopAfter = 50;
    Run(0);
    EXPECT_EQ(world.waits, 0);
    EXPECT_EQ(FrameTime, 7u);
}

TEST_F(HostedLoop, APauseCountsAsOneBoundedFrameOnlyWhenASigcontEndsIt) {
    // The clock jumps by 5 s in frame 20: a SIGSTOP … SIGCONT counts as the
    // bound; the same jump with no SIGCONT is a frame that took that long and
    // counts up to a second.
    const struct {
        bool continued;
        uint32_t counted;
    } cases[] = {{true, HostedFrameTimeFloorMs}, {false, LongestHostedFrameMs}};
    for (const auto& c : cases) {
        SetUp();
        world.stopAfter = 40;
        world.pauseAtFrame = 20;
        world.pauseMicros = 5000000;
        world.continuedAfterPause = c.continued;
        static double panBefore, panAfter;
        static uint32_t longest;
        panBefore = panAfter = 0;
        longest = 0;
        platform::Sys.ProcessMessages = [] {
            longest = std::max(longest, FrameTime);
            if (world.frames == 20) panBefore = PanOffset;
            if (world.frames == 22) panAfter = PanOffset;
        };
        Run(33333);
        SCOPED_TRACE(c.continued ? "SIGCONT" : "no SIGCONT");
        EXPECT_EQ(longest, c.counted) << "the frame that spans the jump";
        EXPECT_GE(panAfter - panBefore, c.counted / 24000.0);
        EXPECT_LE(panAfter - panBefore, (c.counted + 34.0) / 24000.0);
    }
}

TEST_F(HostedLoop, AFrameLateByMoreThanAPeriodStartsANewDeadlineCount) {
    // Frame 10 draws for `late` µs and ends past its deadline. Up to a period
    // past it, the next deadlines keep their places and the next frame catches
    // up; later than that, the count starts again at the late frame's end, and
    // no run of frames is drawn back to back to make up for it.
    const struct {
        uint64_t late;
        bool restarts;
    } cases[] = {{50000, false}, {60000, false}, {70000, true}, {300000, true}};
    for (const auto& c : cases) {
        SetUp();
        world.stopAfter = 30;
        static std::vector<uint64_t> swaps;
        static uint64_t lateDraw;
        swaps.clear();
        lateDraw = c.late;
        platform::Sys.SwapBuffers = [](platform::DeviceContext) {
            world.now += world.frames == 10 ? lateDraw : world.drawMicros;
            swaps.push_back(world.now);
            if (++world.frames >= world.stopAfter) Running = false;
        };
        const uint64_t start = world.now;
        Run(33333);
        SCOPED_TRACE(::testing::Message() << c.late << " us late frame");
        ASSERT_EQ(swaps.size(), 30u);
        // The frame right after the late one is past its deadline either way
        // and drawn at once.
        EXPECT_EQ(swaps[11], swaps[10] + world.drawMicros);
        // From then on every frame starts on its deadline: on the old grid
        // (start + n periods), or on a new one from the late frame's end.
        for (size_t n = 12; n < swaps.size(); ++n) {
            const uint64_t expected = c.restarts ? swaps[10] + (n - 11) * 33333 + world.drawMicros
                                                 : start + n * 33333 + world.drawMicros;
            EXPECT_EQ(swaps[n], expected) << "frame " << n;
        }
    }
}

TEST_F(HostedLoop, ASlowFrameWithoutAStopCountsAsLongAsItTookUpToASecond) {
    // A host at nice 10 on a busy machine: frames of 400 ms and one of 3 s, and
    // no SIGCONT among them.
    const struct {
        uint64_t drawMicros;
        uint32_t counted;
    } cases[] = {{400000, 400}, {3000000, 1000}};
    for (const auto& c : cases) {
        SetUp();
        world.drawMicros = c.drawMicros;
        world.stopAfter = 5;
        static uint32_t longest;
        longest = 0;
        platform::Sys.ProcessMessages = [] { longest = std::max(longest, FrameTime); };
        Run(33333);
        EXPECT_EQ(longest, c.counted) << c.drawMicros << " us frames";
    }
}

TEST_F(HostedLoop, SigUsr1StartsThePictureAfresh) {
    world.stopAfter = 60;
    world.resetAtFrame = 50;
    static double panBeforeReset, panAfterReset;
    static int32_t radiusBeforeReset, radiusAfterReset;
    platform::Sys.ProcessMessages = [] {
        static int addedAt = -1;
        if (world.frames == 30 && addedAt != 30) {
            AddDrop(640, 360);
            addedAt = 30;
        }
        // After frame 49's swap, and after frame 50's (the first after the reset).
        if (world.frames == 50) {
            panBeforeReset = PanOffset;
            radiusBeforeReset = DropRadius[0];
        }
        if (world.frames == 51) {
            panAfterReset = PanOffset;
            radiusAfterReset = DropRadius[0];
        }
    };
    Run(33333);
    EXPECT_GT(panBeforeReset, 40 * 33.0 / 24000.0);
    EXPECT_EQ(panAfterReset, 0.0) << "frame 50 drew with the pan from its start";
    // From radius 2048 on a ring moves nothing: an idle slot.
    EXPECT_LT(radiusBeforeReset, 2048) << "the ring of frame 30 should still run";
    EXPECT_GE(radiusAfterReset, 2048) << "the ring still runs after the reset";
    // Frames 50 … 59: nine whole periods, and the last frame's 5 ms of drawing
    // (the loop ends before its wait).
    EXPECT_NEAR(PanOffset, (9 * 33.333 + 5) / 24000.0, 2.0 / 24000.0) << "the pan goes on from 0";
}

TEST_F(HostedLoop, ACloseDuringTheWaitEndsTheLoopAtOnce) {
    world.stopAfter = 1000;
    world.stopInWaitOfFrame = 10;
    Run(33333);
    EXPECT_EQ(world.frames, 10) << "no frame after the close";
    EXPECT_EQ(world.waitsAfterStop, 0) << "the rest of the period was still waited out";
}

TEST_F(HostedLoop, NoFrameIsDrawnWhileTheWindowSystemWantsNone) {
    // Frames 0 … 9 presented at once; from frame 10 on the compositor holds the
    // next frame back for 3 s of clock (an output covered by a full-screen
    // window), then asks again.
    static uint64_t heldFrom, heldUntil;
    static int framesWhileHeld, waitsWhileHeld;
    heldFrom = heldUntil = 0;
    framesWhileHeld = waitsWhileHeld = 0;
    world.stopAfter = 40;
    platform::Sys.SwapBuffers = [](platform::DeviceContext) {
        if (heldFrom != 0 && world.now >= heldFrom && world.now < heldUntil) ++framesWhileHeld;
        world.now += world.drawMicros;
        if (++world.frames == 10) {
            heldFrom = world.now;
            heldUntil = world.now + 3000000;
        }
        if (world.frames >= world.stopAfter) Running = false;
    };
    platform::Sys.FrameWanted = [] { return world.now < heldFrom || world.now >= heldUntil; };
    fakeSystem.wait = [](long micros) {
        if (world.now >= heldFrom && world.now < heldUntil) ++waitsWhileHeld;
        world.longestWait = std::max(world.longestWait, micros);
        world.now += static_cast<uint64_t>(micros);
    };
    Run(33333);
    EXPECT_EQ(world.frames, 40);
    EXPECT_EQ(framesWhileHeld, 0) << "a frame was drawn while none was wanted";
    // The held time is slept through in slices, never spun: 3 s at most 20 ms a wait.
    EXPECT_GE(waitsWhileHeld, 3000000 / static_cast<int>(MaxWaitSliceMicros) - 2);
    EXPECT_LE(waitsWhileHeld, 3000000 / static_cast<int>(MaxWaitSliceMicros) + 2);
    EXPECT_LE(world.longestWait, static_cast<long>(MaxWaitSliceMicros));
    // The held frame counts no more than a slow frame does: a second at most.
    EXPECT_NEAR(PanOffset, (38 * 33.333 + 1000 + 5) / 24000.0, 4.0 / 24000.0);
}

TEST_F(HostedLoop, ACloseWhileNoFrameIsWantedEndsTheLoop) {
    world.stopAfter = 1000;
    platform::Sys.FrameWanted = [] { return world.frames < 5; };
    fakeSystem.wait = [](long micros) {
        world.now += static_cast<uint64_t>(micros);
        if (++world.waits == 200) Running = false; // SIGTERM to a covered output's child
    };
    Run(33333);
    EXPECT_EQ(world.frames, 5);
    EXPECT_EQ(world.waits, 200) << "the loop went on waiting after the close";
}

TEST_F(HostedLoop, LeavesTheCursorAloneAndIgnoresItsMoves) {
    world.stopAfter = 30;
    static int32_t x;
    x = 0;
    platform::Sys.ProcessMessages = [] {
        x += 500;
        fakeSystem.cursorX = x;
        fakeSystem.cursorY = x;
    };
    Run(33333);
    EXPECT_EQ(world.frames, 30) << "a mouse move ended the hosted loop";
    EXPECT_TRUE(fakeSystem.cursorShown.empty()) << "the cursor was hidden or shown";
}

// Where input ends vesk (the overlay), the pointer rule is the stand-alone
// loop's: more than 20 pixels on both axes from where it was first known.
// Positions in the compositor's layout, one a frame, the first the start.
TEST_F(HostedLoop, WhereInputEndsItAFarMoveOnBothAxesEndsIt) {
    const struct {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> moves;
        int frames; // drawn before the end (40: it did not end)
    } cases[] = {
        {"21 across and 21 down", {{100, 100}, {121, 121}}, 1},
        {"21 back and 21 up", {{100, 100}, {79, 79}}, 1},
        {"exactly 20 on both axes", {{100, 100}, {120, 80}}, 40},
        {"far across only", {{100, 100}, {600, 110}}, 40},
        {"far down only", {{100, 100}, {95, 700}}, 40},
        {"small steps adding up", {{100, 100}, {110, 110}, {115, 115}, {125, 125}}, 3},
        {"far, then back near the start", {{100, 100}, {300, 100}, {100, 300}, {105, 105}}, 40},
        {"over to the next output and 40 down", {{1250, 300}, {1290, 340}}, 1},
        {"left of the layout's origin", {{-30, -40}, {10, 0}}, 1},
        {"the first position is only the start", {{900, 900}}, 40},
    };
    for (const auto& c : cases) {
        SetUp();
        world.stopAfter = 40;
        static const std::vector<std::pair<int32_t, int32_t>>* moves;
        moves = &c.moves;
        // The position before the first frame is the start; each frame's pump
        // brings the next one (the last one stays).
        auto place = [] {
            const size_t i = std::min(static_cast<size_t>(world.frames), moves->size() - 1);
            fakeSystem.cursorX = (*moves)[i].first;
            fakeSystem.cursorY = (*moves)[i].second;
        };
        place();
        static void (*placeNext)();
        placeNext = place;
        platform::Sys.ProcessMessages = [] { placeNext(); };
        Run(33333, true);
        EXPECT_EQ(world.frames, c.frames) << c.what;
        EXPECT_TRUE(fakeSystem.cursorShown.empty()) << "the cursor is the surface's own";
    }
    // No position yet (the pointer not over any surface): no start, no end,
    // until one is known; that one is the start.
    SetUp();
    world.stopAfter = 40;
    fakeSystem.cursorKnown = false;
    platform::Sys.ProcessMessages = [] {
        fakeSystem.cursorKnown = world.frames >= 10;
        fakeSystem.cursorX = world.frames >= 10 ? 500 : 0;
        fakeSystem.cursorY = world.frames >= 10 ? 500 : 0;
        if (world.frames >= 20) fakeSystem.cursorX = fakeSystem.cursorY = 530;
    };
    Run(33333, true);
    EXPECT_EQ(world.frames, 20);
}

} // namespace
