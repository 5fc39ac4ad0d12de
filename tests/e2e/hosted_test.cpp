// SPDX-License-Identifier: MIT
// End-to-end tests of hosted mode with the tests' own stand-in host: the
// program draws the rippling, panning picture into the window it is handed, at
// that window's size and nowhere else, leaves the window and the input to the
// host, ends on SIGTERM, SIGINT or the window's end, never because of its
// picture or a GL without multitexture, and refuses bad ids.
#include <X11/keysym.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tests/e2e/frame_counter.h"
#include "tests/e2e/program_fixture.h"
#include "tests/e2e/stand_in_host.h"

namespace e2e {
namespace {

// The screen the host windows sit on, and the host window most tests use: not
// at 0, 0, so that a drawing at the wrong place or at the screen's size shows.
constexpr ScreenSize HostScreen{1024, 768};
constexpr Rect HostArea{96, 64, 640, 400};

// The picture drifts left by one picture width every 24 s and the window shows
// a third of that width across its own width.
double PanPixelsPerSecond(int windowWidth) {
    return windowWidth * 3.0 / 24.0;
}
constexpr int ShiftBands = 7;
constexpr int ShiftBandRows = 24;

// Lines of X errors as Xlib's and SDL's handlers print them.
bool ShowsXError(const std::string& text) {
    for (const char* marker : {"X Error", "BadWindow", "BadDrawable", "BadAccess", "BadMatch",
                               "BadValue", "XIO", "fatal IO error"})
        if (text.find(marker) != std::string::npos) return true;
    return false;
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

class HostedTest : public ProgramTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(ProgramDirectory() + "/" + PictureName))
            << "no " << PictureName << " beside " << ProgramPath();
        StartScreen(HostScreen);
        host_ = std::make_unique<StandInHost>(X());
    }
    void TearDown() override {
        second_.Kill();
        ProgramTest::TearDown();
    }

    StandInHost& Host() { return *host_; }

    Environment HostedEnvironment(const std::optional<std::string>& variable) const {
        Environment env = ProgramEnvironment();
        if (variable)
            env.Set("XSCREENSAVER_WINDOW", *variable);
        else
            env.Unset("XSCREENSAVER_WINDOW");
        return env;
    }
    // The program with `args`, as the hosts start it.
    void LaunchHosted(const std::optional<std::string>& variable,
                      std::vector<std::string> args = {"--root"}) {
        args.insert(args.begin(), ProgramPath());
        Launch(HostedEnvironment(variable), args);
    }

    // The program with `args` (and the variable, where set) run to its end,
    // which is to be exit 1 with one line on stderr: that line goes to `line`.
    void RunToOneErrorLine(const std::optional<std::string>& variable,
                           std::vector<std::string> args, std::string* line) {
        args.insert(args.begin(), ProgramPath());
        const ProcessEnd end = RunToEnd(args, HostedEnvironment(variable), 15s,
                                        work_.File("program.stdout"), work_.File("program.stderr"));
        EXPECT_EQ(end, (ProcessEnd{true, 1, 0})) << Describe(end);
        const auto lines = SplitLines(ProgramErrors());
        ASSERT_EQ(lines.size(), 1u) << "stderr: [" << ProgramErrors() << "]";
        *line = lines[0];
    }

    RgbImage CaptureArea(const Rect& area) {
        return X().Capture(area.x, area.y, area.width, area.height);
    }

    // Waits until `area` shows the picture, with no black square left in it.
    // Throws if `program` ends first or `timeout` passes.
    void WaitForPictureIn(ChildProcess& program, const Rect& area,
                          std::chrono::milliseconds timeout = 15s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const RgbImage image = CaptureArea(area);
            if (ShowsPicture(image) && LargestBlackSquare(image, 0) <= 3) return;
            if (!program.Running())
                throw std::runtime_error("the program ended (" + Describe(*program.End()) +
                                         ") before filling its window; stderr: " + ProgramErrors());
            if (std::chrono::steady_clock::now() >= deadline) {
                WritePpm(image, work_.File("area-at-timeout.ppm"));
                throw std::runtime_error("the window was not filled with the picture within " +
                                         std::to_string(timeout.count()) + " ms");
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    // Two captures of `area` `gap` apart, and the time between their middles.
    struct Pair {
        RgbImage before, after;
        double seconds = 0;
    };
    Pair CapturePair(const Rect& area, std::chrono::milliseconds gap) {
        Pair pair;
        const auto t0 = std::chrono::steady_clock::now();
        pair.before = CaptureArea(area);
        const auto t1 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(gap);
        const auto t2 = std::chrono::steady_clock::now();
        pair.after = CaptureArea(area);
        const auto t3 = std::chrono::steady_clock::now();
        pair.seconds = std::chrono::duration<double>((t2 - t0) + (t3 - t1)).count() / 2;
        return pair;
    }
    static int Shift(const RgbImage& before, const RgbImage& after, int maxShift) {
        return MedianBandShift(before, after, ShiftBands, ShiftBandRows, -maxShift / 4, maxShift);
    }

    // Sends `signal` and returns how long the program took to end, or nothing
    // if it did not within `timeout`.
    std::optional<double> EndBySignal(ChildProcess& program, int signal,
                                      std::chrono::milliseconds timeout = 5s) {
        const auto start = std::chrono::steady_clock::now();
        program.Signal(signal);
        if (!program.WaitForEnd(timeout)) return std::nullopt;
        return Ms(std::chrono::steady_clock::now() - start);
    }

    void ExpectExitZeroBy(ChildProcess& program, int signal, const char* name) {
        const auto ms = EndBySignal(program, signal);
        ASSERT_TRUE(ms.has_value()) << "still running 5 s after " << name;
        std::cout << "[ e2e ] " << name << " to exit: " << *ms << " ms (goal 100 ms)\n";
        EXPECT_EQ(*program.End(), (ProcessEnd{true, 0, 0}))
            << "after " << name << ": " << Describe(*program.End());
    }

    // The host window is as the host made it: same place and size, still
    // mapped, no name, no size hints, no window-manager state.
    void ExpectHostWindowUntouched(WindowId window, const Rect& area) {
        const Rect now = Host().AreaOf(window);
        EXPECT_EQ(now.x, area.x);
        EXPECT_EQ(now.y, area.y);
        EXPECT_EQ(now.width, area.width);
        EXPECT_EQ(now.height, area.height);
        const auto info = X().Inspect(window);
        ASSERT_TRUE(info.has_value()) << "the host window is gone";
        EXPECT_TRUE(info->viewable);
        for (const char* property : {"WM_NAME", "_NET_WM_NAME", "WM_NORMAL_HINTS", "WM_HINTS",
                                     "_NET_WM_STATE", "_MOTIF_WM_HINTS"})
            EXPECT_FALSE(Host().HasProperty(window, property)) << property << " set on it";
    }

    std::unique_ptr<StandInHost> host_;
    ChildProcess second_; // a second instance, for a second monitor
};

// ------------------------------------------------------------ drawing into it

// xscreensaver 6.06 writes the id with upper-case hex digits (0x60000E).
enum class Variable { UpperHex, LowerHex, Decimal };
struct DrawCase {
    const char* name;
    Variable variable;
    std::vector<std::string> args;
};
void PrintTo(const DrawCase& c, std::ostream* os) {
    *os << c.name;
}

const DrawCase DrawCases[] = {
    {"XscreensaverHexVariable", Variable::UpperHex, {"--root"}},
    {"XsecurelockDecimalVariable", Variable::Decimal, {"-root"}},
    {"DelayBeforeRoot", Variable::LowerHex, {"-delay", "20000", "-root"}},
};

class DrawTest : public HostedTest, public ::testing::WithParamInterface<DrawCase> {};

// The picture fills the host's window from edge to edge and nothing outside
// it; it pans left at the rate of the window's width and the rings bend it; the
// program shows no window of its own and leaves the host's as it was.
TEST_P(DrawTest, FillsTheHostWindowRipplesAndPans) {
    const DrawCase& c = GetParam();
    const WindowId window = Host().Create(HostArea);
    // A window the host keeps above its own (the unlock dialog, say).
    const WindowId above = Host().Create(Rect{HostScreen.width - 64, 0, 64, 64});
    std::string id =
        c.variable == Variable::Decimal ? DecimalWindowId(window) : HexWindowId(window);
    if (c.variable == Variable::UpperHex)
        std::transform(id.begin() + 2, id.end(), id.begin() + 2,
                       [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    LaunchHosted(id, c.args);
    WaitForPictureIn(program_, HostArea);
    ASSERT_TRUE(KeepsRunning(300ms)); // past the first frames, drops falling

    const RgbImage image = CaptureArea(HostArea);
    EXPECT_LE(LargestBlackSquare(image, 0), 3);
    for (const auto& [name, edge] :
         {std::pair{"top row", Crop(image, 0, 0, image.width, 1)},
          std::pair{"bottom row", Crop(image, 0, image.height - 1, image.width, 1)},
          std::pair{"left column", Crop(image, 0, 0, 1, image.height)},
          std::pair{"right column", Crop(image, image.width - 1, 0, 1, image.height)}})
        EXPECT_LT(CountBlack(edge, 0), static_cast<long>(edge.width) * edge.height / 50)
            << name << " of the host window is black";
    EXPECT_GT(DistinctColours(image), 500);
    // Around the window the root's weave is left as it was.
    for (const auto& [name, area] :
         {std::pair{"left of it", Rect{0, 0, HostArea.x, HostScreen.height}},
          std::pair{"below it", Rect{0, HostArea.y + HostArea.height, HostScreen.width,
                                     HostScreen.height - HostArea.y - HostArea.height}}})
        EXPECT_FALSE(ShowsPicture(CaptureArea(area))) << "the picture is drawn " << name;
    if (HasFailure()) WritePpm(image, work_.File("host-window.ppm"));

    // The pan, at the rate of the window's own width.
    const double rate = PanPixelsPerSecond(HostArea.width);
    const Pair pair = CapturePair(HostArea, 1000ms);
    const double expected = rate * pair.seconds;
    const int shift = Shift(pair.before, pair.after, static_cast<int>(expected * 2.5));
    std::cout << "[ e2e ] pan in the host window: " << shift << " px in " << pair.seconds
              << " s, expected about " << expected << " px\n";
    EXPECT_GE(shift, expected * 0.6);
    EXPECT_LE(shift, expected * 1.25);
    if (HasFailure()) {
        WritePpm(pair.before, work_.File("before.ppm"));
        WritePpm(pair.after, work_.File("after.ppm"));
    }
    // The rings: over a short gap, once the pan is taken out, the picture
    // differs from block to block far more than a pure pan leaves. A pure pan
    // by a fraction of a pixel differs by less than the picture from itself
    // one whole pixel along, which is the yardstick.
    const Pair close = CapturePair(HostArea, 300ms);
    const int closeShift =
        Shift(close.before, close.after, static_cast<int>(rate * close.seconds * 2.5) + 8);
    constexpr int Block = 32;
    const auto median = [](std::vector<double> values) {
        values.erase(std::remove(values.begin(), values.end(), -1.0), values.end());
        std::sort(values.begin(), values.end());
        return values.empty() ? -1.0 : values[values.size() / 2];
    };
    const double bent = median(BlockResiduals(close.before, close.after, closeShift, Block));
    const double onePixel = median(BlockResiduals(close.before, close.before, 1, Block));
    std::cout << "[ e2e ] block differences after the pan of " << closeShift << " px: median "
              << bent << "; the picture one pixel along: " << onePixel << "\n";
    EXPECT_GT(bent, 2 * onePixel) << "no ripples";
    if (HasFailure()) {
        WritePpm(close.before, work_.File("before-300ms.ppm"));
        WritePpm(close.after, work_.File("after-300ms.ppm"));
    }

    ExpectHostWindowUntouched(window, HostArea);
    const auto windows = X().TopLevelWindows();
    const auto at = [&](WindowId w) {
        return std::find_if(windows.begin(), windows.end(),
                            [w](const WindowInfo& i) { return i.id == w; }) -
               windows.begin();
    };
    EXPECT_LT(at(window), at(above)) << "the host window was raised";
    EXPECT_EQ(X().WindowsMappedSoFar(), (std::vector<WindowId>{window, above}))
        << "the program mapped a window of its own";
    // Key and button input stays the host's.
    const long input = Host().InputSelectedByOthers(window);
    EXPECT_EQ(input, 0) << "the program selects input events 0x" << std::hex << input;

    ExpectExitZeroBy(program_, SIGTERM, "SIGTERM");
    EXPECT_FALSE(ShowsXError(ProgramErrors())) << ProgramErrors();
}

INSTANTIATE_TEST_SUITE_P(Hosted, DrawTest, ::testing::ValuesIn(DrawCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// --root with no variable: the root window, the whole screen.
TEST_F(HostedTest, RootWithoutTheVariableDrawsOnTheRootWindow) {
    LaunchHosted(std::nullopt);
    WaitForPictureIn(program_, Rect{0, 0, HostScreen.width, HostScreen.height});
    EXPECT_TRUE(X().WindowsMappedSoFar().empty()) << "the program mapped a window of its own";
    ExpectExitZeroBy(program_, SIGTERM, "SIGTERM");
}

// ------------------------------------------------------------ ending

struct SignalCase {
    const char* name;
    int signal;
};
void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}
class SignalTest : public HostedTest, public ::testing::WithParamInterface<SignalCase> {};

// Keys, clicks and pointer moves that end the stand-alone program are the
// host's business here; the signal the host sends ends it with exit 0.
TEST_P(SignalTest, InputDoesNotEndItTheSignalDoes) {
    const WindowId window = Host().Create(HostArea);
    LaunchHosted(HexWindowId(window));
    WaitForPictureIn(program_, HostArea);
    const WindowInfo info = *X().Inspect(window);
    PointAt(X(), info);
    for (unsigned long key : {XK_Escape, XK_space, XK_q, XK_Return})
        X().TapKey(key);
    for (unsigned button : {1u, 2u, 3u})
        X().ClickButton(button);
    for (int step = 0; step < 8; ++step) {
        X().MovePointer(HostArea.x + 40 + step * 60, HostArea.y + 30 + step * 40);
        X().MovePointerBy(step % 2 == 0 ? -50 : 50, -30);
    }
    ASSERT_TRUE(KeepsRunning(1000ms));
    // Still drawing: the picture moves on.
    const Pair pair = CapturePair(HostArea, 300ms);
    EXPECT_GT(Shift(pair.before, pair.after, 120), 0) << "the picture stopped";
    ExpectExitZeroBy(program_, GetParam().signal, GetParam().name);
    EXPECT_FALSE(ShowsXError(ProgramErrors())) << ProgramErrors();
}

INSTANTIATE_TEST_SUITE_P(Hosted, SignalTest,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM},
                                           SignalCase{"SIGINT", SIGINT}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A host may destroy its window while the saver still runs (the host's own
// end, a monitor going away): the program ends cleanly, with exit 0.
TEST_F(HostedTest, EndsWhenTheHostDestroysItsWindow) {
    const WindowId window = Host().Create(HostArea);
    LaunchHosted(HexWindowId(window));
    WaitForPictureIn(program_, HostArea);
    ASSERT_TRUE(KeepsRunning(300ms));
    const auto start = std::chrono::steady_clock::now();
    Host().Destroy(window);
    const auto end = program_.WaitForEnd(10s);
    ASSERT_TRUE(end.has_value()) << "still running 10 s after its window was destroyed";
    std::cout << "[ e2e ] window destroyed to exit: "
              << Ms(std::chrono::steady_clock::now() - start) << " ms\n";
    EXPECT_EQ(*end, (ProcessEnd{true, 0, 0})) << Describe(*end);
    EXPECT_FALSE(ShowsXError(ProgramErrors())) << ProgramErrors();
    EXPECT_TRUE(X().WindowsMappedSoFar() == std::vector<WindowId>{window})
        << "the program mapped a window of its own";
}

// A host window that goes just before the program starts to watch it sends the
// program no DestroyNotify (it never selected one): only the X errors of its
// requests there say the window is gone. It ends then as when the window is
// destroyed, with exit 0 and no X error on stderr. gdb holds the program at
// the start of the watch while the host destroys the window, which makes that
// moment certain.
TEST_F(HostedTest, EndsWhenAnXErrorSaysTheHostWindowIsGone) {
    if (!(RunToEnd({"sh", "-c", "command -v gdb"}, Environment::Inherited(), 10s) ==
          ProcessEnd{true, 0, 0}))
        GTEST_SKIP() << "no gdb to hold the program at the right moment";
    const WindowId window = Host().Create(HostArea);
    const std::string atWatch = work_.File("at-watch");
    const std::string go = work_.File("go");
    const std::string script = work_.File("hold.gdb");
    std::ofstream(script) << "set pagination off\n"
                             "set confirm off\n"
                             "set startup-with-shell off\n"
                             "set disable-randomization off\n"
                             "break platform::X11WatchHostWindow\n"
                             "commands\n"
                             "silent\n"
                             "shell touch '"
                          << atWatch << "'; while [ ! -e '" << go
                          << "' ]; do sleep 0.01; done\n"
                             "continue\n"
                             "end\n"
                             "run\n"
                             "quit $_exitcode\n";
    Launch(HostedEnvironment(HexWindowId(window)),
           {"gdb", "-nx", "-q", "-batch", "-x", script, "--args", ProgramPath(), "--root"});
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!std::filesystem::exists(atWatch)) {
        ASSERT_TRUE(program_.Running()) << "gdb ended: " << ProgramErrors();
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the watch was never reached";
        std::this_thread::sleep_for(10ms);
    }
    Host().Destroy(window);
    std::ofstream(go) << "go\n";
    const auto end = program_.WaitForEnd(20s);
    ASSERT_TRUE(end.has_value()) << "still running 20 s after its window was lost";
    EXPECT_EQ(*end, (ProcessEnd{true, 0, 0}))
        << Describe(*end) << "; " << ProgramErrors()
        << "; gdb: " << ReadFile(work_.File("program.stdout"));
    EXPECT_FALSE(ShowsXError(ProgramErrors())) << ProgramErrors();
    EXPECT_NE(ReadFile(work_.File("program.stdout")).find("exited normally"), std::string::npos)
        << "the program did not end by itself: " << ReadFile(work_.File("program.stdout"));
}

// ------------------------------------------------------------ the host's changes

// The settings dialog resizes its preview window: the drawing follows.
TEST_F(HostedTest, FollowsAResizeOfTheHostWindow) {
    const Rect small{0, 0, 320, 200};
    const Rect large{0, 0, 640, 400};
    const WindowId window = Host().Create(small);
    LaunchHosted(HexWindowId(window));
    WaitForPictureIn(program_, small);
    ASSERT_TRUE(KeepsRunning(300ms));
    // Drawn at the window's size, not the screen's.
    EXPECT_FALSE(ShowsPicture(CaptureArea(Rect{320, 0, 320, 400})));
    EXPECT_FALSE(ShowsPicture(CaptureArea(Rect{0, 200, 320, 200})));

    Host().Resize(window, large.width, large.height);
    const auto start = std::chrono::steady_clock::now();
    WaitForPictureIn(program_, large, 10s);
    std::cout << "[ e2e ] resize to the larger window filled in "
              << Ms(std::chrono::steady_clock::now() - start) << " ms\n";
    ASSERT_TRUE(KeepsRunning(300ms));
    // The whole of it, the far corner too, and still at the window's own size.
    const RgbImage image = CaptureArea(large);
    EXPECT_LE(LargestBlackSquare(image, 0), 3);
    EXPECT_TRUE(ShowsPicture(Crop(image, 480, 300, 160, 100))) << "the far corner is not drawn";
    ExpectHostWindowUntouched(window, large);
    // And back.
    Host().Resize(window, small.width, small.height);
    WaitForPictureIn(program_, small, 10s);
    ExpectHostWindowUntouched(window, small);
    ExpectExitZeroBy(program_, SIGTERM, "SIGTERM");
    EXPECT_FALSE(ShowsXError(ProgramErrors())) << ProgramErrors();
}

// One host window per monitor, one program in each: both are drawn.
TEST_F(HostedTest, TwoHostWindowsSideBySideAreBothDrawn) {
    const Rect left{0, 0, HostScreen.width / 2, HostScreen.height};
    const Rect right{HostScreen.width / 2, 0, HostScreen.width / 2, HostScreen.height};
    const WindowId leftWindow = Host().Create(left);
    const WindowId rightWindow = Host().Create(right);
    LaunchHosted(HexWindowId(leftWindow));
    second_.Start({ProgramPath(), "-root"}, HostedEnvironment(DecimalWindowId(rightWindow)),
                  work_.File("second.stdout"), work_.File("second.stderr"));
    WaitForPictureIn(program_, left);
    WaitForPictureIn(second_, right);
    ASSERT_TRUE(KeepsRunning(500ms));
    ASSERT_TRUE(second_.Running());
    // Both animate.
    for (const Rect& area : {left, right}) {
        const Pair pair = CapturePair(area, 500ms);
        EXPECT_GT(Shift(pair.before, pair.after, 150), 0)
            << "the window at x = " << area.x << " does not pan";
    }
    ExpectHostWindowUntouched(leftWindow, left);
    ExpectHostWindowUntouched(rightWindow, right);
    EXPECT_EQ(X().WindowsMappedSoFar(), (std::vector<WindowId>{leftWindow, rightWindow}));
    ExpectExitZeroBy(program_, SIGTERM, "SIGTERM (left)");
    ExpectExitZeroBy(second_, SIGTERM, "SIGTERM (right)");
    EXPECT_FALSE(ShowsXError(ReadFile(work_.File("second.stderr"))));
}

// MATE's saver stops and continues its hack. The frame that spans the pause
// does not carry the whole pause: the pan goes on from where it stopped.
TEST_F(HostedTest, APauseDoesNotMakeThePanJump) {
    const WindowId window = Host().Create(HostArea);
    LaunchHosted(HexWindowId(window));
    WaitForPictureIn(program_, HostArea);
    ASSERT_TRUE(KeepsRunning(300ms));
    const double rate = PanPixelsPerSecond(HostArea.width);

    constexpr auto Pause = 2000ms;
    constexpr auto After = 300ms; // from SIGCONT to the capture
    StopProgram();
    // A frame on its way when the program stopped reaches the screen: the
    // area is settled once two captures in a row agree.
    RgbImage before = CaptureArea(HostArea);
    for (const auto settle = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < settle;) {
        std::this_thread::sleep_for(20ms);
        RgbImage again = CaptureArea(HostArea);
        if (again.rgb == before.rgb) break;
        before = std::move(again);
    }
    const auto stopped = std::chrono::steady_clock::now();
    // The pause itself, as long as a host may keep its hack stopped.
    std::this_thread::sleep_for(Pause);
    const auto continued = std::chrono::steady_clock::now();
    ContinueProgram();
    std::this_thread::sleep_for(After); // the time it runs again before the capture
    const RgbImage after = CaptureArea(HostArea);
    const double running =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - continued).count() +
        0.05; // the time it ran after the last frame before SIGSTOP
    const double paused = std::chrono::duration<double>(continued - stopped).count();
    const int shift = Shift(before, after, static_cast<int>(rate * (running + paused) * 1.5));
    const double excess = shift / rate - running;
    std::cout << "[ e2e ] pan across a " << paused << " s pause: " << shift << " px; "
              << rate * running << " px for the time it ran; the frame over the pause carried "
              << excess * 1000 << " ms of animation\n";
    EXPECT_GT(shift, 0) << "the pan stopped after SIGCONT";
    EXPECT_LT(excess, paused / 2) << "the pause went into the animation: the pan jumped by "
                                  << shift << " px";
    if (HasFailure()) {
        WritePpm(before, work_.File("before-pause.ppm"));
        WritePpm(after, work_.File("after-pause.ppm"));
    }
    // And it keeps its normal rate afterwards.
    const Pair pair = CapturePair(HostArea, 1000ms);
    const double expected = rate * pair.seconds;
    const int normal = Shift(pair.before, pair.after, static_cast<int>(expected * 2.5));
    EXPECT_GE(normal, expected * 0.6);
    EXPECT_LE(normal, expected * 1.25);
    ExpectExitZeroBy(program_, SIGTERM, "SIGTERM");
}

// xsecurelock's SIGUSR1 ("reset"): the program lives on and the picture starts
// again from the beginning of the pan.
TEST_F(HostedTest, Sigusr1StartsThePictureAfresh) {
    const WindowId window = Host().Create(HostArea);
    LaunchHosted(DecimalWindowId(window), {"-root"});
    WaitForPictureIn(program_, HostArea);
    const RgbImage first = CaptureArea(HostArea);
    const double rate = PanPixelsPerSecond(HostArea.width);
    const int maxShift = static_cast<int>(rate * 4);
    // Until the pan has gone well over a second's travel from the first frame.
    int travelled = 0;
    for (const auto deadline = std::chrono::steady_clock::now() + 15s;
         travelled <= 1.5 * rate && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(100ms);
        travelled = Shift(first, CaptureArea(HostArea), maxShift);
    }
    program_.Signal(SIGUSR1);
    ASSERT_TRUE(KeepsRunning(300ms)) << "SIGUSR1 ended it";
    const int afresh = Shift(first, CaptureArea(HostArea), maxShift);
    std::cout << "[ e2e ] pan since the first frame: " << travelled << " px before SIGUSR1, "
              << afresh << " px just after\n";
    EXPECT_GT(travelled, rate);
    EXPECT_LT(afresh, travelled / 2) << "the pan did not start again";
    WaitForPictureIn(program_, HostArea, 10s);
    ExpectExitZeroBy(program_, SIGTERM, "SIGTERM");
}

// ------------------------------------------------------------ never giving up

// A chosen picture that cannot be shown does not end a screensaver (a host
// would only start it again, in a loop): one line on stderr names it and what
// is wrong, and the picture beside the program rises and pans in its place.
struct UnshowableCase {
    const char* name;
    const char* picture; // made in the scratch directory
    const char* what;    // in the line, after the path
};
void PrintTo(const UnshowableCase& c, std::ostream* os) {
    *os << c.name;
}
class UnshowablePictureTest : public HostedTest,
                              public ::testing::WithParamInterface<UnshowableCase> {};

TEST_P(UnshowablePictureTest, NamesItOnceAndShowsTheDefaultPictureUntilTheSignal) {
    const UnshowableCase& c = GetParam();
    const std::string path = work_.File(c.picture);
    if (std::string(c.name) == "EmptyFolder") std::filesystem::create_directories(path);
    if (std::string(c.name) == "CorruptPng") {
        // A PNG signature and the start of a header, then nothing.
        const char png[] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n', 0,
                            0,      0,   13,  'I', 'H',  'D',  'R',    0,    0};
        std::ofstream(path, std::ios::binary).write(png, sizeof png);
    }
    const WindowId window = Host().Create(HostArea);
    LaunchHosted(HexWindowId(window), {"--root", "--picture", path});
    WaitForPictureIn(program_, HostArea);
    ASSERT_TRUE(KeepsRunning(1000ms));
    // The picture beside the program, moving.
    const Pair pair = CapturePair(HostArea, 500ms);
    EXPECT_GT(DistinctColours(pair.after), 500);
    EXPECT_GT(Shift(pair.before, pair.after, 150), 0) << "the picture does not pan";
    const auto lines = SplitLines(ProgramErrors());
    ASSERT_EQ(lines.size(), 1u) << "stderr: [" << ProgramErrors() << "]";
    EXPECT_EQ(lines[0].rfind("vesk: " + path, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.what), std::string::npos) << lines[0];
    ExpectExitZeroBy(program_, SIGTERM, "SIGTERM");
    EXPECT_EQ(SplitLines(ProgramErrors()).size(), 1u) << ProgramErrors();
}

INSTANTIATE_TEST_SUITE_P(
    Hosted, UnshowablePictureTest,
    ::testing::Values(UnshowableCase{"MissingPath", "photos", " not found"},
                      UnshowableCase{"EmptyFolder", "empty_album", " - no picture in this folder"},
                      UnshowableCase{"CorruptPng", "broken.png", "broken.png:"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// With neither the chosen picture nor the one beside the program there is a
// plain dark frame, and still no end until the signal; each is named once.
TEST_F(HostedTest, WithNoPictureAtAllADarkFrameUntilTheSignal) {
    const WindowId window = Host().Create(HostArea);
    const std::string copy = ProgramCopy(std::nullopt);
    const std::string missing = work_.File("photos");
    Launch(HostedEnvironment(HexWindowId(window)), {copy, "--root", "--picture", missing});
    ASSERT_TRUE(KeepsRunning(2000ms)) << ProgramErrors();
    const RgbImage image = CaptureArea(HostArea);
    EXPECT_FALSE(ShowsPicture(image));
    EXPECT_LE(DistinctColours(image), 2) << "not a plain frame";
    const std::string beside =
        std::filesystem::path(copy).parent_path().string() + "/" + PictureName;
    EXPECT_EQ(ProgramErrors(), "vesk: " + missing + " not found\nvesk: " + beside + " not found\n");
    ExpectExitZeroBy(program_, SIGTERM, "SIGTERM");
}

// Without GL_ARB_multitexture there is nothing to draw: one line says so, and
// the program waits, drawing nothing, for the signal that ends a saver; then
// exit code 1.
TEST_F(HostedTest, WithoutMultitextureOneLineThenItWaitsForTheSignal) {
    const WindowId window = Host().Create(HostArea);
    Environment env = HostedEnvironment(HexWindowId(window));
    env.Set("MESA_EXTENSION_OVERRIDE", "-GL_ARB_multitexture");
    Launch(env, {ProgramPath(), "--root"});
    ASSERT_TRUE(KeepsRunning(2000ms)) << ProgramErrors();
    EXPECT_FALSE(ShowsPicture(CaptureArea(HostArea))) << "it drew";
    const auto lines = SplitLines(ProgramErrors());
    ASSERT_EQ(lines.size(), 1u) << "stderr: [" << ProgramErrors() << "]";
    EXPECT_NE(lines[0].find("GL_ARB_multitexture"), std::string::npos) << lines[0];
    const auto ms = EndBySignal(program_, SIGTERM);
    ASSERT_TRUE(ms.has_value()) << "still running 5 s after SIGTERM";
    EXPECT_EQ(*program_.End(), (ProcessEnd{true, 1, 0})) << Describe(*program_.End());
    ExpectHostWindowUntouched(window, HostArea);
}

// --delay reaches the frame loop: at 200 000 µs a frame it presents clearly
// fewer frames than at the default 33 333 µs (30 a second), counted over the
// same interval; a ratio with wide bounds, not a timing.
TEST_F(HostedTest, ALongerDelayPresentsFewerFrames) {
    const WindowId window = Host().Create(HostArea);
    const auto count = [&](ChildProcess& program) {
        WaitForPictureIn(program, HostArea);
        return CountPresentedFrames(Server().DisplayName(), window, HostArea.width, HostArea.height,
                                    3000ms);
    };
    LaunchHosted(HexWindowId(window));
    const double byDefault = count(program_);
    ExpectExitZeroBy(program_, SIGTERM, "SIGTERM");
    second_.Start({ProgramPath(), "--delay", "200000", "--root"},
                  HostedEnvironment(HexWindowId(window)), work_.File("second.stdout"),
                  work_.File("second.stderr"));
    const double slow = count(second_);
    ExpectExitZeroBy(second_, SIGTERM, "SIGTERM (--delay 200000)");
    std::cout << "[ e2e ] frames presented in 3 s: " << byDefault << " at the default delay, "
              << slow << " at --delay 200000\n";
    EXPECT_GE(slow, 3.0) << "--delay 200000 hardly draws";
    EXPECT_GE(byDefault, 3.0 * slow) << "the delay does not slow the frame loop";
    // Five frames a second at most, whatever the machine does.
    EXPECT_LE(slow, 3.0 * 5 * 1.2);
}

// ------------------------------------------------------------ which window

// --window-id names the preview window of xscreensaver's dialog; it wins over
// --root (and the variable) in either order.
struct OrderCase {
    const char* name;
    bool idFirst;
};
void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}
class WindowIdTest : public HostedTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(WindowIdTest, WinsOverRoot) {
    const Rect rootsArea{0, 0, 400, 300};
    const Rect previewArea{500, 300, 400, 300};
    const WindowId rootsWindow = Host().Create(rootsArea);
    const WindowId preview = Host().Create(previewArea);
    const bool idFirst = GetParam().idFirst;
    std::vector<std::string> args{"--root"};
    const std::vector<std::string> id{"--window-id", HexWindowId(preview)};
    args.insert(idFirst ? args.begin() : args.end(), id.begin(), id.end());
    LaunchHosted(HexWindowId(rootsWindow), args);
    WaitForPictureIn(program_, previewArea);
    ASSERT_TRUE(KeepsRunning(500ms));
    EXPECT_FALSE(ShowsPicture(CaptureArea(rootsArea))) << "the variable's window is drawn too";
    ExpectExitZeroBy(program_, SIGTERM, "SIGTERM");
}

INSTANTIATE_TEST_SUITE_P(Hosted, WindowIdTest,
                         ::testing::Values(OrderCase{"IdFirst", true},
                                           OrderCase{"RootFirst", false}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// No argument, or --window, is the stand-alone program even where a host's
// variable is set: its own full-screen window, ended by Esc.
struct StandAloneCase {
    const char* name;
    std::vector<std::string> args;
};
void PrintTo(const StandAloneCase& c, std::ostream* os) {
    *os << c.name;
}
class StandAloneTest : public HostedTest, public ::testing::WithParamInterface<StandAloneCase> {};

TEST_P(StandAloneTest, IgnoresTheVariable) {
    const WindowId window = Host().Create(HostArea);
    LaunchHosted(HexWindowId(window), GetParam().args);
    const WindowInfo main = WaitForMainWindow();
    EXPECT_EQ(main.width, HostScreen.width + 1);
    EXPECT_EQ(main.height, HostScreen.height);
    WaitForFrameLoop();
    EXPECT_EQ(X().WindowsMappedSoFar(), (std::vector<WindowId>{window, main.id}));
    X().TapKey(XK_Escape);
    EXPECT_TRUE(EndsWith(0));
}

INSTANTIATE_TEST_SUITE_P(Hosted, StandAloneTest,
                         ::testing::Values(StandAloneCase{"NoArgument", {}},
                                           StandAloneCase{"DashDashWindow", {"--window"}},
                                           StandAloneCase{"DashWindow", {"-window"}}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// ------------------------------------------------------------ refusals

// A window id that is not one, or names no window, or options that exclude
// each other: one line on stderr naming it, exit 1, and no window shown.
struct BadIdCase {
    const char* name;
    std::optional<std::string> variable;
    std::vector<std::string> args;
    std::string named; // what the line names
};
void PrintTo(const BadIdCase& c, std::ostream* os) {
    *os << c.name;
}
class BadIdTest : public HostedTest, public ::testing::WithParamInterface<BadIdCase> {};

TEST_P(BadIdTest, ExitsWithOneLine) {
    const BadIdCase& c = GetParam();
    std::string line;
    ASSERT_NO_FATAL_FAILURE(RunToOneErrorLine(c.variable, c.args, &line));
    EXPECT_NE(line.find(c.named), std::string::npos)
        << "the line does not name " << c.named << ": " << line;
    EXPECT_TRUE(X().WindowsMappedSoFar().empty()) << "a window was shown";
}

const BadIdCase BadIdCases[] = {
    {"MalformedWindowId", std::nullopt, {"--window-id", "0xzz"}, "0xzz"},
    {"NonexistentWindowId", std::nullopt, {"--window-id", "0x7fffff0"}, "0x7fffff0"},
    {"NonexistentDecimalWindowId", std::nullopt, {"-window-id", "134217712"}, "0x7fffff0"},
    {"MissingWindowId", std::nullopt, {"--window-id"}, "--window-id"},
    {"MalformedVariable", std::string("window"), {"--root"}, "window"},
    {"NonexistentVariable", std::string("0x7fffff0"), {"--root"}, "0x7fffff0"},
    {"UnknownOption", std::string("0x7fffff0"), {"--root", "--frobnicate"}, "--frobnicate"},
    // The value after '=' goes through the same checks as a spaced one.
    {"MalformedWindowIdAfterEquals", std::nullopt, {"--window-id=0xzz"}, "'0xzz'"},
    {"NonexistentWindowIdAfterEquals", std::nullopt, {"-window-id=0x7fffff0"}, "0x7fffff0"},
    // The stand-alone window and a host's window exclude each other.
    {"WindowWithRoot",
     std::string("0x7fffff0"),
     {"--root", "--window"},
     "--window cannot be used with --root"},
};

INSTANTIATE_TEST_SUITE_P(Hosted, BadIdTest, ::testing::ValuesIn(BadIdCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// An input-only window exists but cannot be drawn into: refused the same way,
// by --window-id and by the variable, with the line naming it and saying why.
TEST_F(HostedTest, AnInputOnlyWindowIsRefusedWithOneLine) {
    const WindowId window = Host().CreateInputOnly(HostArea);
    const struct {
        const char* name;
        std::optional<std::string> variable;
        std::vector<std::string> args;
    } cases[] = {{"--window-id", std::nullopt, {"--window-id", HexWindowId(window)}},
                 {"XSCREENSAVER_WINDOW", DecimalWindowId(window), {"-root"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line;
        ASSERT_NO_FATAL_FAILURE(RunToOneErrorLine(c.variable, c.args, &line));
        EXPECT_EQ(line,
                  "vesk: window " + HexWindowId(window) + " cannot be drawn into (input only)");
    }
    EXPECT_EQ(X().WindowsMappedSoFar(), std::vector<WindowId>{window}) << "a window was shown";
}

} // namespace
} // namespace e2e
