// SPDX-License-Identifier: MIT
// The frame loop against a recording GL table and a scripted clock, cursor and
// message pump: the exact calls of a frame against vertices worked out apart
// from the code (by hand at rest, from the ripple model's reference with
// rings), the frame clock against known frame times, the cursor test, and a
// loop body that never touches the heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/main_form.h"
#include "app/render_loop.h"
#include "ripple/drops.h"
#include "ripple/model.h"
#include "ripple/surface.h"
#include "ripple/tables.h"
#include "tests/ripple_reference.h"
#include "tests/support/gl_recorder.h"

// ---- heap counting: every operator new and malloc of the process while armed ----
// (Sanitizer builds own malloc themselves; the count runs in the plain build.)

#if defined(__SANITIZE_ADDRESS__)
#define VESK_COUNT_HEAP 0
#else
#define VESK_COUNT_HEAP 1
#endif

namespace {
bool countingArmed = false;
long heapAllocations = 0;
// A place to break on in a debugger when the count goes up.
[[maybe_unused]] __attribute__((noinline)) void CountAllocation() {
    ++heapAllocations;
    asm volatile("");
}
} // namespace

#if VESK_COUNT_HEAP
extern "C" void* __libc_malloc(size_t size);
extern "C" void __libc_free(void* p);
extern "C" void* malloc(size_t size) {
    if (countingArmed) CountAllocation();
    return __libc_malloc(size);
}
void* operator new(size_t size) {
    if (countingArmed) CountAllocation();
    void* p = __libc_malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void operator delete(void* p) noexcept {
    __libc_free(p);
}
void operator delete(void* p, size_t) noexcept {
    __libc_free(p);
}
#endif

namespace {

class FrameLoop : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallGLRecorder();
        InstallFakeSystem();
        mForm = nullptr;
        SceneWidth = 1024;
        SceneHeight = 768;
        GrowthStep = 0;
        PanOffset = 0;
        InitRadialTable();
        InitWaveProfile();
        InitSurfaceGrid();
    }
    void TearDown() override { RestoreSystem(); }

    // The scripted clock: it reads `firstTick` at the top of the next frame, and
    // every frame lasts `frameMs`.
    static void ScriptClock(uint32_t firstTick, uint32_t frameMs) {
        static uint32_t now;
        static uint32_t step;
        static int reads;
        now = firstTick;
        step = frameMs;
        reads = 0;
        // Two clock reads per frame: at its start and after the swap.
        fakeSystem.tick = [] {
            uint32_t t = now;
            if (++reads % 2 == 1) now += step;
            return t;
        };
    }

    // Runs the loop for at most `frames` frames; each frame lasts `frameMs` on the
    // scripted clock, which starts at `firstTick`.
    int RunFrames(int frames, uint32_t frameMs, uint32_t firstTick = 1000) {
        ScriptClock(firstTick, frameMs);
        static int pumped;
        static int limit;
        pumped = 0;
        limit = frames;
        fakeSystem.pump = [] {
            if (++pumped >= limit) Running = false;
        };
        StartRenderLoop();
        return pumped;
    }
};

// What one vertex of a frame carries: unit 0's S and T, unit 1's, the position.
struct Expected {
    float s0, t0, s1, t1, x, y;
};

// A vertex of the grid at rest, worked out from its column c and row r alone,
// on a width × height scene after panMs of frames: it lies at c/63 of the
// width and r/63 of the height; unit 1 takes c/63 and r/63; unit 0 shows a
// third of the picture across the screen, panned by a picture width every
// 24 s: c/189 + panMs/24000, written as one fraction.
Expected AtRest(int c, int r, int32_t width, int32_t height, uint32_t panMs) {
    const long double s0 = (24000.0L * c + 189.0L * panMs) / (189.0L * 24000.0L);
    return {static_cast<float>(s0),
            static_cast<float>(r / 63.0L),
            static_cast<float>(c / 63.0L),
            static_cast<float>(r / 63.0L),
            static_cast<float>(c * static_cast<long double>(width) / 63.0L),
            static_cast<float>(r * static_cast<long double>(height) / 63.0L)};
}

// The rippled grid of the slots as they stand, from the ripple model's plain
// reference (not from SurfaceGrid, which the frame filled): unit 1 takes its S
// and T; unit 0 the third of S across the screen plus the pan, and its T. The
// positions do not move.
class Rippled {
  public:
    Rippled(int32_t width, int32_t height, double pan) : width_(width), height_(height), pan_(pan) {
        ReferenceDisplacement(grid_);
    }
    Expected operator()(int c, int r) const {
        const ReferenceTexCoord& v = grid_[c][r];
        const Expected still = AtRest(c, r, width_, height_, 0);
        return {static_cast<float>(v.S / 3.0L + pan_),
                static_cast<float>(v.T),
                static_cast<float>(v.S),
                static_cast<float>(v.T),
                still.x,
                still.y};
    }
    // How many vertices the rings move at all (so that a frame drawing the grid
    // at rest would be caught).
    int Moved() const {
        int moved = 0;
        for (int c = 0; c < GridSize; ++c)
            for (int r = 0; r < GridSize; ++r)
                moved += grid_[c][r].S != static_cast<double>(c / 63.0L) ||
                         grid_[c][r].T != static_cast<double>(r / 63.0L);
        return moved;
    }

  private:
    int32_t width_, height_;
    double pan_;
    ReferenceTexCoord grid_[GridSize][GridSize];
};

// Checks one frame's calls from calls[at] against want(column, row); *end is
// the index after the swap. Row j before row j + 1 in each strip (the winding
// the culling keeps), the texture coordinates before their vertex (GL takes
// the current ones), and the finish before the swap, as the frame is measured.
template <class Want>
void ExpectFrame(const std::vector<GLCall>& calls, size_t at, const Want& want, size_t* end) {
    *end = 0;
    for (int j = 0; j < 63; ++j) {
        EXPECT_EQ(calls.at(at).name, "glBegin");
        EXPECT_EQ(calls.at(at).args, std::vector<double>{8});
        ++at;
        for (int c = 0; c < 64; ++c) {
            for (int row : {j, j + 1}) {
                const Expected e = want(c, row);
                const GLCall& unit0 = calls.at(at);
                const GLCall& unit1 = calls.at(at + 1);
                const GLCall& vertex = calls.at(at + 2);
                at += 3;
                ASSERT_EQ(unit0.name, "glMultiTexCoord2fARB") << "band " << j << " column " << c;
                ASSERT_EQ(unit1.name, "glMultiTexCoord2fARB");
                ASSERT_EQ(vertex.name, "glVertex2f");
                ASSERT_EQ(unit0.args, (std::vector<double>{0x84C0, e.s0, e.t0}))
                    << "band " << j << " column " << c << " row " << row;
                ASSERT_EQ(unit1.args, (std::vector<double>{0x84C1, e.s1, e.t1}))
                    << "band " << j << " column " << c << " row " << row;
                ASSERT_EQ(vertex.args, (std::vector<double>{e.x, e.y}))
                    << "band " << j << " column " << c << " row " << row;
            }
        }
        EXPECT_EQ(calls.at(at).name, "glEnd");
        ++at;
    }
    EXPECT_EQ(calls.at(at).name, "glFinish");
    EXPECT_EQ(calls.at(at + 1).name, "SwapBuffers");
    *end = at + 2;
}

// The worked-out values themselves, on a few vertices, as plain figures.
TEST(FrameVertex, TheGridAtRestWorkedOutByHand) {
    // Column 63 shows a third of the picture: 1/3, and after 13 ms 1/3 + 13/24000.
    EXPECT_EQ(AtRest(63, 0, 1024, 768, 0).s0, 0.333333343f);
    EXPECT_EQ(AtRest(63, 0, 1024, 768, 13).s0, 0.333875f);
    EXPECT_EQ(AtRest(0, 0, 1024, 768, 13).s0, 0.000541666666f);
    EXPECT_EQ(AtRest(21, 0, 1024, 768, 0).s0, 0.111111112f); // 21/189 = 1/9
    const Expected corner = AtRest(63, 63, 1024, 768, 0);
    EXPECT_EQ(corner.s1, 1.0f);
    EXPECT_EQ(corner.t1, 1.0f);
    EXPECT_EQ(corner.x, 1024.0f);
    EXPECT_EQ(corner.y, 768.0f);
    const Expected middle = AtRest(9, 7, 1024, 768, 0);
    EXPECT_EQ(middle.x, 146.285714f); // 9 × 1024 / 63
    EXPECT_EQ(middle.y, 85.3333333f); // 7 × 768 / 63
}

TEST_F(FrameLoop, OneFrameSendsTheGridAsSixtyThreeStripsThenFinishesAndSwaps) {
    // 63 × (begin + 64 × 2 × 3 + end) + finish + swap
    const size_t perFrame = 63u * (2 + 64 * 2 * 3) + 2;
    RunFrames(1, 13);
    ASSERT_EQ(glCalls.size(), perFrame);
    size_t end = 0;
    ExpectFrame(
        glCalls, 0, [](int c, int r) { return AtRest(c, r, 1024, 768, 0); }, &end);
    EXPECT_EQ(end, glCalls.size());

    // With two rings the rippled coordinates go out; the first frame grows
    // none, so the rings stand where they fell.
    SetUp();
    AddDrop(500, 300);
    AddDrop(100, 700);
    RunFrames(1, 13);
    ASSERT_EQ(glCalls.size(), perFrame);
    const Rippled rippled(1024, 768, 0.0);
    ASSERT_GT(rippled.Moved(), 0) << "the rings move the grid";
    ExpectFrame(glCalls, 0, rippled, &end);
    EXPECT_EQ(end, glCalls.size());
}

TEST_F(FrameLoop, UnitZeroIsPannedByTheOffsetOfThePreviousFrames) {
    const size_t perFrame = 63u * (2 + 64 * 2 * 3) + 2;
    // The second frame draws with the pan of the first frame's 13 ms.
    RunFrames(2, 13);
    ASSERT_EQ(glCalls.size(), 2 * perFrame);
    std::vector<GLCall> second(glCalls.begin() + perFrame, glCalls.end());
    size_t end = 0;
    ExpectFrame(
        second, 0, [](int c, int r) { return AtRest(c, r, 1024, 768, 13); }, &end);
    EXPECT_EQ(end, second.size());
    EXPECT_EQ(second[1].args[1], 13.0f / 24000) << "column 0 carries the pan alone";

    // With a ring, which the second frame grew by the first one's 13 ms.
    SetUp();
    AddDrop(512, 384);
    RunFrames(2, 13);
    ASSERT_EQ(glCalls.size(), 2 * perFrame);
    ASSERT_EQ(DropRadius[0], NewDropRadius + 10) << "13 ms grow a ring 10 units";
    second.assign(glCalls.begin() + perFrame, glCalls.end());
    const Rippled rippled(1024, 768, 13.0 / 24000);
    ASSERT_GT(rippled.Moved(), 0) << "the ring moves the grid";
    ExpectFrame(second, 0, rippled, &end);
    EXPECT_EQ(end, second.size());
}

TEST_F(FrameLoop, FirstFrameGrowsNoRingAndHidesTheCursorUntilTheLoopEnds) {
    AddDrop(512, 384);
    const int32_t before = DropRadius[0];
    fakeSystem.recordSwaps = false;
    static int32_t radiusInFirstPump;
    fakeSystem.pump = [] {
        radiusInFirstPump = DropRadius[0];
        Running = false;
    };
    fakeSystem.tick = [] {
        static uint32_t t = 0;
        return t += 50;
    };
    StartRenderLoop();
    EXPECT_EQ(radiusInFirstPump, before) << "GrowthStep is 0 in the very first frame";
    EXPECT_EQ(fakeSystem.cursorShown, (std::vector<bool>{false, true}));
    EXPECT_FALSE(Running);
}

// ---- the frame clock ----

// A ring grows 10 units every 13 ms, and the pan moves a picture width every
// 24 s: the growth and the pan of a known frame time, as fractions.
struct ClockCase {
    const char* what;
    uint32_t start, end;
    uint32_t frameTime;
    long roundedGrowth;
    double growth;
    double panAdded;
};

TEST(FrameClock, DurationGrowthAndPanFromOneFrame) {
    const ClockCase cases[] = {
        {"a frame of 0 ms grows nothing and leaves the pan", 5000, 5000, 0, 0, 0.0, 0.0},
        {"13 ms grows 10 units", 5000, 5013, 13, 10, 10.0, 13.0 / 24000},
        {"16 ms grows 12 units", 70, 86, 16, 12, 160.0 / 13, 1.0 / 1500},
        {"a tick count that wraps inside the frame", 0xFFFFFFF0u, 0x00000003u, 19, 15, 190.0 / 13,
         19.0 / 24000},
        {"a second grows 769 units", 0, 1000, 1000, 769, 10000.0 / 13, 1.0 / 24},
    };
    for (const ClockCase& c : cases) {
        PanOffset = 0;
        AdvanceFrameClock(c.start, c.end);
        EXPECT_EQ(FrameTime, c.frameTime) << c.what;
        EXPECT_EQ(std::lrint(GrowthStep), c.roundedGrowth) << c.what;
        EXPECT_EQ(GrowthStep, c.growth) << c.what;
        EXPECT_EQ(PanOffset, c.panAdded) << c.what;
    }
}

TEST(FrameClock, PanReachesOneWidthIn24SecondsAnd150InAnHour) {
    struct {
        uint32_t frameMs;
        long frames;
        double expected;
    } const cases[] = {{1, 24000, 1.0}, {16, 1500, 1.0}, {24, 1000, 1.0}, {20, 180000, 150.0}};
    for (const auto& c : cases) {
        PanOffset = 0;
        uint32_t t = 0x7FFFFFF0u;
        for (long i = 0; i < c.frames; ++i, t += c.frameMs)
            AdvanceFrameClock(t, t + c.frameMs);
        EXPECT_NEAR(PanOffset, c.expected, 1e-9) << c.frameMs << " ms frames";
    }
}

// ---- the cursor test, through the loop ----

struct CursorCase {
    const char* what;
    int32_t dx, dy;
    bool ends;
};

TEST_F(FrameLoop, CursorMovedFarOnBothAxesEndsTheLoopAfterThatFrame) {
    const CursorCase cases[] = {
        {"500 right and 5 down goes on", 500, 5, false},
        {"21 right and 21 up ends", 21, -21, true},
        {"exactly 20 and 20 goes on", 20, 20, false},
        {"21 left and 21 down ends", -21, 21, true},
        {"far along one axis only goes on", -3000, 0, false},
        {"21 right and 20 up goes on", 21, -20, false},
    };
    fakeSystem.recordSwaps = false;
    InstallGLNoOps();
    for (const CursorCase& c : cases) {
        static CursorCase current;
        static int frames;
        current = c;
        frames = 0;
        fakeSystem.cursorX = 400;
        fakeSystem.cursorY = 300;
        // Frame 1 leaves the cursor where it was; it moves during frame 2's pump;
        // a loop still running at frame 5 is stopped by the test.
        fakeSystem.pump = [] {
            ++frames;
            if (frames == 2) {
                fakeSystem.cursorX = 400 + current.dx;
                fakeSystem.cursorY = 300 + current.dy;
            }
            if (frames == 5) Running = false;
        };
        StartRenderLoop();
        EXPECT_EQ(frames, c.ends ? 2 : 5) << c.what;
    }
}

// Where the window system reports a position only over the window (Wayland), the
// query says "not known" before the pointer first enters and again after it
// leaves; the position then read is 0, 0. The start is the first real position
// after each such gap.
struct CursorReading {
    bool known;
    int32_t x, y;
};
constexpr CursorReading Unknown{false, 0, 0};

struct CursorScriptCase {
    const char* what;
    // [0] is read as the loop starts, [i] after frame i's pump; the last reading stays.
    std::vector<CursorReading> readings;
    int endsAfterFrame; // 0: still running when the test stops it
};

const CursorScriptCase* scriptedCursor = nullptr;

// Makes the stand-in cursor show reading i of the script.
void ShowReading(size_t i) {
    const auto& readings = scriptedCursor->readings;
    const CursorReading& r = readings[std::min(i, readings.size() - 1)];
    fakeSystem.cursorKnown = r.known;
    fakeSystem.cursorX = r.x;
    fakeSystem.cursorY = r.y;
}

TEST_F(FrameLoop, CursorTestStartsAtTheFirstPositionTheWindowSystemReports) {
    const CursorScriptCase cases[] = {
        {"no position yet, then the pointer enters far from 0, 0: goes on",
         {Unknown, Unknown, {true, 512, 384}, {true, 512, 384}},
         0},
        {"then a move of 21 on both axes from where it entered ends",
         {Unknown, Unknown, {true, 512, 384}, {true, 520, 390}, {true, 533, 405}},
         4},
        {"a move of 20 on both axes from where it entered goes on",
         {Unknown, {true, 512, 384}, {true, 532, 404}},
         0},
        {"left and back elsewhere: the start is taken afresh, goes on",
         {{true, 100, 100}, {true, 100, 100}, Unknown, {true, 600, 500}, {true, 610, 490}},
         0},
        {"back elsewhere, then 21 on both axes from the new start ends",
         {{true, 100, 100}, Unknown, {true, 600, 500}, {true, 621, 479}},
         3},
        {"no position on every frame goes on", {Unknown}, 0},
        {"known from the start (X11): 21 on both axes ends at once",
         {{true, 400, 300}, {true, 421, 321}},
         1},
    };
    fakeSystem.recordSwaps = false;
    InstallGLNoOps();
    for (const CursorScriptCase& c : cases) {
        static int frames;
        static int limit;
        scriptedCursor = &c;
        frames = 0;
        limit = static_cast<int>(c.readings.size()) + 3;
        ShowReading(0);
        fakeSystem.pump = [] {
            ShowReading(static_cast<size_t>(++frames));
            if (frames == limit) Running = false;
        };
        StartRenderLoop();
        EXPECT_EQ(frames, c.endsAfterFrame ? c.endsAfterFrame : limit) << c.what;
    }
}

TEST(CursorTest, BothDistancesMustExceedTwentyPixels) {
    const struct {
        platform::Point start, now;
        bool away;
    } cases[] = {
        {{0, 0}, {21, 21}, true},           {{0, 0}, {20, 21}, false},
        {{0, 0}, {21, 20}, false},          {{100, 100}, {79, 79}, true},
        {{100, 100}, {80, 80}, false},      {{-2147483647 - 1, 0}, {2147483647, 30}, true},
        {{0, 0, false}, {512, 384}, false}, {{512, 384}, {0, 0, false}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CursorMovedAway(c.start, c.now), c.away)
            << c.start.x << "," << c.start.y << " -> " << c.now.x << "," << c.now.y;
}

// ---- long runs: a wrap of the tick count and forty days of growth ----

bool GridAtRest() {
    for (int c = 0; c < GridSize; ++c)
        for (int r = 0; r < GridSize; ++r)
            if (SurfaceGrid[c][r].S != SurfaceGrid[c][r].S0 ||
                SurfaceGrid[c][r].T != SurfaceGrid[c][r].T0)
                return false;
    return true;
}

TEST_F(FrameLoop, RingsStillStartGrowFadeAndFreeAfterFortyDaysAndATickWrap) {
    InstallGLNoOps();
    fakeSystem.recordSwaps = false;
    SceneWidth = 1921;
    SceneHeight = 1080;
    InitRadialTable();
    InitSurfaceGrid();

    // Phase 1: forty days in frames of a minute, the 32-bit tick count wrapping
    // on the way; drops keep falling in slot 0 now and then, the other slots are
    // never reused and grow the whole time.
    ScriptClock(0xFFFFFFFFu - 90000u, 60000); // wraps in the second frame
    static long frame;
    static long frames;
    frame = 0;
    frames = 40L * 24 * 60;
    fakeSystem.pump = [] {
        ++frame;
        if (frame % 1000 == 0) AddDrop(960, 540);
        if (frame >= frames) Running = false;
    };
    StartRenderLoop();
    ASSERT_EQ(frame, frames);
    EXPECT_EQ(FrameTime, 60000u) << "every frame measured right, across the wrap too";
    EXPECT_NEAR(PanOffset, 40.0 * 24 * 3600 / 24, 1e-6);
    for (int i = 1; i < DropSlots; ++i) {
        EXPECT_GE(DropRadius[i], DropReach[i]) << "slot " << i << " stays free";
        EXPECT_GE(DropRadius[i], FadeRadius) << "slot " << i << " stays silent";
    }
    EXPECT_TRUE(GridAtRest());

    // Phase 2: 16 ms frames again, with the tick count about to wrap once more.
    // A drop starts in the lowest free slot, grows 12 units a frame, bends the
    // picture while its fade falls, frees its slot at its reach and is silent
    // from radius 2048 on.
    ScriptClock(0xFFFFFFFFu - 40u, 16);
    GrowthStep = 0;
    AddDrop(960, 540);
    const int slot = 0;
    ASSERT_EQ(DropRadius[slot], NewDropRadius);
    const int32_t reach = DropReach[slot];
    static std::vector<int32_t> radii;
    static std::vector<bool> moved;
    radii.clear();
    moved.clear();
    radii.reserve(400);
    moved.reserve(400);
    fakeSystem.pump = [] {
        radii.push_back(DropRadius[0]);
        moved.push_back(!GridAtRest());
        if (DropRadius[0] >= FadeRadius + 100) Running = false;
    };
    StartRenderLoop();
    ASSERT_GT(radii.size(), 3u);
    EXPECT_EQ(radii[0], NewDropRadius) << "the first frame after a restart grows nothing";
    for (size_t i = 1; i < radii.size(); ++i)
        EXPECT_EQ(radii[i] - radii[i - 1], 12) << i;
    bool sawBusy = false, sawFree = false;
    for (size_t i = 0; i < radii.size(); ++i) {
        if (radii[i] < reach) sawBusy = true;
        if (radii[i] >= reach) sawFree = true;
        if (radii[i] > 200 && radii[i] < FadeRadius) {
            EXPECT_TRUE(moved[i]) << "radius " << radii[i];
        }
        if (radii[i] >= FadeRadius) {
            EXPECT_FALSE(moved[i]) << "radius " << radii[i];
        }
    }
    EXPECT_TRUE(sawBusy);
    EXPECT_TRUE(sawFree);
    EXPECT_GT(RingFade(300), RingFade(1500));
    AddDrop(100, 100);
    EXPECT_EQ(DropRadius[0], NewDropRadius) << "the spent slot is taken again";
}

// ---- drops from Timer1 ----

TEST(Timer1, PlacesADropInsideTheSceneAndNoneWhileTheSceneIsEmpty) {
    TmForm form; // never shown: no window is made
    const struct {
        int32_t width, height;
        bool drops;
    } cases[] = {{1921, 1080, true}, {1, 1, true}, {0, 1080, false}, {1921, 0, false}};
    for (const auto& c : cases) {
        SceneWidth = c.width;
        SceneHeight = c.height;
        InitRadialTable();
        InitSurfaceGrid();
        form.Timer1Timer();
        EXPECT_EQ(DropRadius[0] == NewDropRadius, c.drops) << c.width << " x " << c.height;
        for (int i = 0; i < DropSlots; ++i) {
            EXPECT_GE(DropCol[i], 0);
            EXPECT_LE(DropCol[i], 63);
            EXPECT_GE(DropRow[i], 0);
            EXPECT_LE(DropRow[i], 63);
        }
    }
}

// ---- no heap in the loop ----

TEST_F(FrameLoop, ThousandFramesAllocateNothing) {
    if (!VESK_COUNT_HEAP) GTEST_SKIP() << "heap counting needs the allocator of the plain build";
    InstallGLNoOps();
    fakeSystem.recordSwaps = false;
    for (int i = 0; i < 6; ++i)
        AddDrop(100 + 150 * i, 50 + 100 * i);
    static int frames;
    frames = 0;
    fakeSystem.pump = [] {
        if (++frames >= 1000) Running = false;
    };
    fakeSystem.tick = [] {
        static uint32_t t = 0;
        return t += 8;
    };
    fakeSystem.cursorShown.reserve(4); // the stand-in's own record must not count
    heapAllocations = 0;
    countingArmed = true;
    StartRenderLoop();
    countingArmed = false;
    EXPECT_EQ(frames, 1000);
    EXPECT_EQ(heapAllocations, 0);
}

} // namespace
