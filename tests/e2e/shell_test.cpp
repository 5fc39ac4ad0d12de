// SPDX-License-Identifier: MIT
// End-to-end tests of the program's shell: the main window as the X server
// sees it, the keys and buttons that end the program and those that do not,
// the close request, and the pointer test of the frame loop.
#include <X11/keysym.h>

#include <algorithm>

#include "tests/e2e/program_fixture.h"

namespace e2e {
namespace {

// ---------------------------------------------------------------- main window

class MainWindowTest : public ProgramTest, public ::testing::WithParamInterface<ScreenSize> {};

TEST_P(MainWindowTest, IsMappedBorderlessOverTheWholeScreenWithItsTitle) {
    StartScreen(GetParam());
    Launch();
    const WindowInfo window = WaitForMainWindow();

    // Already at its final size when first shown: one column wider than the screen.
    EXPECT_EQ(window.x, 0);
    EXPECT_EQ(window.y, 0);
    EXPECT_EQ(window.width, ScreenWidth() + 1);
    EXPECT_EQ(window.height, ScreenHeight());
    EXPECT_EQ(window.borderWidth, 0);
    EXPECT_EQ(window.wmName, MainWindowTitle);
    EXPECT_EQ(window.netWmName, MainWindowTitle);
    EXPECT_TRUE(window.overrideRedirect || X().AsksForNoDecorations(window.id))
        << "the window asks a window manager for a frame";
    const auto protocols = X().Protocols(window.id);
    EXPECT_NE(std::find(protocols.begin(), protocols.end(), "WM_DELETE_WINDOW"), protocols.end())
        << "a close request would not reach the program";
    // The only window the program ever showed.
    EXPECT_EQ(X().WindowsMappedSoFar(), std::vector<WindowId>{window.id});

    // The frame loop changes neither the size nor the title.
    WaitForFrameLoop();
    const auto later = X().Inspect(window.id);
    ASSERT_TRUE(later.has_value());
    EXPECT_TRUE(later->viewable);
    EXPECT_EQ(later->x, 0);
    EXPECT_EQ(later->y, 0);
    EXPECT_EQ(later->width, ScreenWidth() + 1);
    EXPECT_EQ(later->height, ScreenHeight());
    EXPECT_EQ(later->wmName, MainWindowTitle);
    EXPECT_EQ(later->netWmName, MainWindowTitle);

    X().TapKey(XK_Escape);
    EXPECT_TRUE(EndsWith(0));
}

INSTANTIATE_TEST_SUITE_P(Screens, MainWindowTest, ::testing::ValuesIn(TestScreens()),
                         [](const auto& instance) { return ScreenName(instance.param); });

// ---------------------------------------------------------------- ways to end

// Before the frame loop: the program is stopped as soon as its window shows
// and continued once its start timer is due, so that the input and the tick
// that starts the frame loop wait in its queue together, and the input must
// win. During the frame loop: once it draws.
enum class Moment { BeforeFrameLoop, DuringFrameLoop };

struct EndCase {
    const char* name;
    Moment when;
    void (*act)(XClient& x, const WindowInfo& window);
};
void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

void Escape(XClient& x, const WindowInfo&) {
    x.TapKey(XK_Escape);
}
void LeftButton(XClient& x, const WindowInfo&) {
    x.ClickButton(1);
}
void MiddleButton(XClient& x, const WindowInfo&) {
    x.ClickButton(2);
}
void RightButton(XClient& x, const WindowInfo&) {
    x.ClickButton(3);
}
void CloseRequest(XClient& x, const WindowInfo& window) {
    x.RequestClose(window.id);
}

const EndCase EndCases[] = {
    {"EscBeforeFrameLoop", Moment::BeforeFrameLoop, Escape},
    {"LeftButtonBeforeFrameLoop", Moment::BeforeFrameLoop, LeftButton},
    {"CloseRequestBeforeFrameLoop", Moment::BeforeFrameLoop, CloseRequest},
    {"EscDuringFrameLoop", Moment::DuringFrameLoop, Escape},
    {"LeftButtonDuringFrameLoop", Moment::DuringFrameLoop, LeftButton},
    {"MiddleButtonDuringFrameLoop", Moment::DuringFrameLoop, MiddleButton},
    {"RightButtonDuringFrameLoop", Moment::DuringFrameLoop, RightButton},
    {"CloseRequestDuringFrameLoop", Moment::DuringFrameLoop, CloseRequest},
};

class EndTest : public ProgramTest,
                public ::testing::WithParamInterface<std::tuple<ScreenSize, EndCase>> {};

TEST_P(EndTest, EndsWithExitCodeZero) {
    const EndCase& c = std::get<1>(GetParam());
    StartScreen(std::get<0>(GetParam()));
    Launch();
    const WindowInfo window = WaitForMainWindow();
    if (c.when == Moment::DuringFrameLoop) {
        WaitForFrameLoop();
        ASSERT_TRUE(KeepsRunning(300ms));
        c.act(X(), window);
        EXPECT_TRUE(EndsWith(0));
    } else {
        StopUntilTheFrameLoopIsDue();
        c.act(X(), window);
        ContinueProgram();
        EXPECT_TRUE(EndsWithoutAFrame(0));
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, EndTest,
                         ::testing::Combine(::testing::ValuesIn(TestScreens()),
                                            ::testing::ValuesIn(EndCases)),
                         [](const auto& instance) {
                             return ScreenName(std::get<0>(instance.param)) + "_" +
                                    std::get<1>(instance.param).name;
                         });

// ---------------------------------------------------------------- ignored keys

struct IgnoredKey {
    const char* name;
    unsigned long keysym; // a KeySym
};
void PrintTo(const IgnoredKey& c, std::ostream* os) {
    *os << c.name;
}

const IgnoredKey IgnoredKeys[] = {
    {"Letter", XK_a}, {"Space", XK_space}, {"Enter", XK_Return}, {"RightArrow", XK_Right}};

class IgnoredKeyTest : public ProgramTest,
                       public ::testing::WithParamInterface<std::tuple<ScreenSize, IgnoredKey>> {};

TEST_P(IgnoredKeyTest, DoesNothingBeforeOrDuringTheFrameLoop) {
    const unsigned long key = std::get<1>(GetParam()).keysym;
    StartScreen(std::get<0>(GetParam()));
    Launch();
    WaitForMainWindow();
    X().TapKey(key);
    WaitForFrameLoop();
    X().TapKey(key);
    EXPECT_TRUE(KeepsRunning(1s));
    EXPECT_TRUE(PictureShown());
    // Still listening: Esc ends it.
    X().TapKey(XK_Escape);
    EXPECT_TRUE(EndsWith(0));
}

INSTANTIATE_TEST_SUITE_P(Keys, IgnoredKeyTest,
                         ::testing::Combine(::testing::ValuesIn(TestScreens()),
                                            ::testing::ValuesIn(IgnoredKeys)),
                         [](const auto& instance) {
                             return ScreenName(std::get<0>(instance.param)) + "_" +
                                    std::get<1>(instance.param).name;
                         });

// ---------------------------------------------------------------- pointer

// One pointer position relative to where the pointer was when the frame loop
// started, and whether the program must end there.
struct PointerStep {
    int dx;
    int dy;
    bool ends;
};

struct PointerCase {
    const char* name;
    std::vector<PointerStep> steps;
};
void PrintTo(const PointerCase& c, std::ostream* os) {
    *os << c.name;
}

const PointerCase PointerCases[] = {
    {"FarRightSlightlyDownThenDiagonally", {{500, 5, false}, {21, -21, true}}},
    {"ExactlyTwentyEachWay",
     {{20, 20, false}, {-20, -20, false}, {20, -20, false}, {-20, 20, false}, {-21, -21, true}}},
    {"OneAxisOnly", {{0, 300, false}, {-400, 0, false}, {-21, 21, true}}},
    {"OneAxisJustOver", {{21, 20, false}, {-20, -21, false}, {21, 21, true}}},
};

class PointerTest : public ProgramTest,
                    public ::testing::WithParamInterface<std::tuple<ScreenSize, PointerCase>> {};

TEST_P(PointerTest, EndsOnlyWhenMovedMoreThanTwentyPixelsOnBothAxes) {
    StartScreen(std::get<0>(GetParam()));
    Launch();
    WaitForMainWindow();
    // Xvfb starts the pointer in the middle; put it there explicitly before
    // the frame loop reads its start position.
    const Point start{ScreenWidth() / 2, ScreenHeight() / 2};
    X().MovePointer(start.x, start.y);
    WaitForFrameLoop();
    ASSERT_TRUE(KeepsRunning(300ms));

    for (const PointerStep& step : std::get<1>(GetParam()).steps) {
        SCOPED_TRACE("moved by (" + std::to_string(step.dx) + ", " + std::to_string(step.dy) +
                     ") from the start position");
        X().MovePointer(start.x + step.dx, start.y + step.dy);
        const Point now = X().Pointer();
        ASSERT_EQ(now.x, start.x + step.dx);
        ASSERT_EQ(now.y, start.y + step.dy);
        if (step.ends) {
            EXPECT_TRUE(EndsWith(0));
            return;
        }
        ASSERT_TRUE(KeepsRunning(600ms));
    }
    ADD_FAILURE() << "the case has no ending step";
}

INSTANTIATE_TEST_SUITE_P(Moves, PointerTest,
                         ::testing::Combine(::testing::ValuesIn(TestScreens()),
                                            ::testing::ValuesIn(PointerCases)),
                         [](const auto& instance) {
                             return ScreenName(std::get<0>(instance.param)) + "_" +
                                    std::get<1>(instance.param).name;
                         });

class PointerStartTest : public ProgramTest, public ::testing::WithParamInterface<ScreenSize> {};

TEST_P(PointerStartTest, IsWhereThePointerIsWhenTheFrameLoopStarts) {
    StartScreen(GetParam());
    Launch();
    WaitForMainWindow();
    // Far away from where the program found the pointer at start-up: moving
    // before the frame loop does nothing, and the loop measures from here.
    const Point start{ScreenWidth() / 4, ScreenHeight() / 4};
    StopUntilTheFrameLoopIsDue();
    X().MovePointer(start.x, start.y);
    ContinueProgram();
    WaitForFrameLoop();
    ASSERT_TRUE(KeepsRunning(600ms));
    X().MovePointer(start.x + 5, start.y + 5);
    ASSERT_TRUE(KeepsRunning(600ms));
    X().MovePointer(start.x + 21, start.y - 21);
    EXPECT_TRUE(EndsWith(0));
}

INSTANTIATE_TEST_SUITE_P(Screens, PointerStartTest, ::testing::ValuesIn(TestScreens()),
                         [](const auto& instance) { return ScreenName(instance.param); });

} // namespace
} // namespace e2e
