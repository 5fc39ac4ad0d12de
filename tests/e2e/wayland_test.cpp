// SPDX-License-Identifier: MIT
// End-to-end tests of the stand-alone program under a Wayland compositor: weston
// in the test's own Xvfb, the program on weston's socket with no X display.
// There the pointer has no position until it is over the program's window, and
// the compositor re-places the window under a pointer that stands still.
#include <X11/keysym.h>

#include <iostream>
#include <memory>

#include "tests/e2e/program_fixture.h"
#include "tests/e2e/weston.h"

namespace e2e {
namespace {

// weston's output is a window at the top left of a larger X screen, so that the
// pointer can wait outside it.
constexpr ScreenSize Screen{1280, 1024};
constexpr ScreenSize Output{1024, 768};
// Where the pointer rests in the output: over the small window the kiosk shell
// first centres, and over the full-screen one that follows.
constexpr Point Rest{300, 250};
constexpr Point OutsideTheOutput{1200, 900};

struct WaylandCase {
    const char* name;
    // True: the pointer rests over the output from the start; the compositor
    // re-places the window under it. False: it waits outside until the frame
    // loop runs, then enters: the first position the program is ever given.
    bool pointerInside;
    void (*act)(XClient& x);
};
void PrintTo(const WaylandCase& c, std::ostream* os) {
    *os << c.name;
}

class WaylandTest : public ProgramTest, public ::testing::WithParamInterface<WaylandCase> {
  protected:
    void SetUp() override {
        StartScreen(Screen);
        weston_ =
            std::make_unique<WestonCompositor>(Server().DisplayName(), Output.width, Output.height,
                                               work_.File("runtime"), work_.File("weston.log"));
        westonWindow_ = WaitForWestonWindow();
        const Point start = GetParam().pointerInside ? Rest : OutsideTheOutput;
        X().MovePointer(start.x, start.y);
    }

    // The program is stopped first, then weston, then Xvfb, each by its pid.
    void TearDown() override {
        if (HasFailure()) {
            std::cerr << "[ e2e ] weston's log: " << work_.File("weston.log") << "\n";
            std::cerr << "[ e2e ] program "
                      << (program_.Running() ? "still running"
                          : program_.End()   ? Describe(*program_.End())
                                             : "not started")
                      << "; stderr: [" << ProgramErrors() << "]\n";
            WritePpm(X().CaptureScreen(), work_.File("failure-output.ppm"));
        }
        program_.Kill();
        if (weston_) weston_->Stop();
        weston_.reset();
        ProgramTest::TearDown();
    }

    // The program's environment: weston's socket, no X display, SDL told to
    // take Wayland.
    Environment WaylandEnvironment() const {
        Environment env = ProgramEnvironment();
        env.Unset("DISPLAY");
        env.Set("WAYLAND_DISPLAY", weston_->SocketName());
        env.Set("XDG_RUNTIME_DIR", weston_->RuntimeDir());
        env.Set("SDL_VIDEODRIVER", "wayland");
        return env;
    }

    // weston's output: a window on the X screen.
    WindowInfo WaitForWestonWindow() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            for (const WindowInfo& w : X().TopLevelWindows())
                if (w.viewable && w.netWmName.rfind("Weston Compositor", 0) == 0) return w;
            if (!weston_->Running())
                throw std::runtime_error("weston ended before showing its output: " +
                                         weston_->Log());
            if (std::chrono::steady_clock::now() >= deadline)
                throw std::runtime_error("no weston output window within 10 s");
            std::this_thread::sleep_for(10ms);
        }
    }

    std::unique_ptr<WestonCompositor> weston_;
    WindowInfo westonWindow_;
};

void MoveFar(XClient& x) {
    x.MovePointer(Rest.x + 150, Rest.y + 120);
}
void Escape(XClient& x) {
    x.TapKey(XK_Escape);
}

TEST_P(WaylandTest, RunsUntilThePointerMovesFarOrEscThenEndsWithZero) {
    ASSERT_EQ(westonWindow_.x, 0);
    ASSERT_EQ(westonWindow_.y, 0);
    ASSERT_EQ(westonWindow_.width, Output.width);
    ASSERT_EQ(westonWindow_.height, Output.height);
    Launch(WaylandEnvironment());
    WaitForFrameLoop(20s);
    ASSERT_TRUE(KeepsRunning(3s)) << "ended with the pointer at rest";
    if (!GetParam().pointerInside) {
        X().MovePointer(Rest.x, Rest.y);
        ASSERT_TRUE(KeepsRunning(2s)) << "the pointer's first position over the window ended it";
    }

    // Drawn through the compositor: the picture covers weston's whole output
    // and pans to the left.
    const RgbImage before = X().Capture(0, 0, Output.width, Output.height);
    std::this_thread::sleep_for(1s);
    const RgbImage after = X().Capture(0, 0, Output.width, Output.height);
    EXPECT_LE(LargestBlackSquare(after, 0), 3) << "a black area is left uncovered";
    EXPECT_GT(DistinctColours(after), 500);
    const HorizontalShift pan =
        EstimateHorizontalShift(before, after, Output.height / 8, Output.height * 3 / 4, -40, 400);
    std::cout << "[ e2e ] pan under weston: " << pan.shift << " px in about 1 s\n";
    EXPECT_GT(pan.shift, 20) << "the picture does not move left";
    EXPECT_LT(pan.difference, pan.unshiftedDifference);
    if (HasFailure()) {
        WritePpm(before, work_.File("before.ppm"));
        WritePpm(after, work_.File("after.ppm"));
    }
    // A Wayland client: the only window ever mapped on the X screen is weston's.
    EXPECT_EQ(X().WindowsMappedSoFar(), std::vector<WindowId>{westonWindow_.id});

    // Over the window now: small moves, and a far one along one axis only, go on.
    X().MovePointer(Rest.x + 15, Rest.y + 15);
    ASSERT_TRUE(KeepsRunning(500ms)) << "a move of 15 px ended it";
    X().MovePointer(Rest.x + 300, Rest.y + 10);
    ASSERT_TRUE(KeepsRunning(1000ms)) << "a move along one axis only ended it";
    X().MovePointer(Rest.x, Rest.y);
    ASSERT_TRUE(KeepsRunning(500ms)) << "a move back to the start ended it";

    GetParam().act(X());
    EXPECT_TRUE(EndsWith(0, 5s));
}

INSTANTIATE_TEST_SUITE_P(
    Wayland, WaylandTest,
    ::testing::Values(WaylandCase{"PointerAtRestThenMovedFar", true, MoveFar},
                      WaylandCase{"PointerAtRestThenEscape", true, Escape},
                      WaylandCase{"PointerEntersLateThenMovedFar", false, MoveFar},
                      WaylandCase{"PointerEntersLateThenEscape", false, Escape}),
    [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
} // namespace e2e
