// SPDX-License-Identifier: MIT
// End-to-end tests of the Wayland layer modes under sway: --wallpaper behind
// the windows of every output (outputs added and removed while it runs, one
// covered by a window, one at scale 2, the picture given, SIGTERM, the
// compositor going away) and --overlay above them (what ends it and what does
// not, the keyboard and the pointer it takes; started by swayidle after the
// idle time). Then what must fail with one line and exit 1: a compositor
// without layer-shell (weston), no Wayland display, bad combinations of
// options.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <thread>

#include "tests/e2e/sway.h"
#include "tests/e2e/sway_suite.h"
#include "tests/e2e/weston.h"

#ifndef VESK_E2E_PROGRAM
#error "VESK_E2E_PROGRAM must name the program under test"
#endif

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto DrawnTimeout = 30s;

// The whole output shows the picture: many colours, no uncovered black.
bool Covered(const RgbImage& shot) {
    return ShowsPicture(shot) && LargestBlackSquare(shot, 0) <= 3;
}

bool Differ(const RgbImage& a, const RgbImage& b) {
    return a.width != b.width || a.height != b.height || a.rgb != b.rgb;
}

// A 24-bit BMP of 256 × 128: the left half shades of pure red, the right half
// shades of pure blue, so that an output showing it is told from one showing
// the default photo.
void WriteRedBluePicture(const std::string& path) {
    constexpr int W = 256, H = 128;
    constexpr int RowBytes = W * 3; // a multiple of 4
    std::vector<uint8_t> file(54 + RowBytes * H, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, W);
    put32(22, H);
    file[26] = 1;
    file[28] = 24;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &file[54 + static_cast<size_t>(y) * RowBytes + x * 3]; // blue, green, red
            const auto shade = static_cast<uint8_t>(128 + (x % (W / 2) + y) / 2);
            p[x < W / 2 ? 2 : 0] = shade;
        }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read | std::filesystem::perms::others_read);
}

// Shares of the output's pixels that are pure reds and pure blues.
struct RedBlue {
    double red = 0;
    double blue = 0;
};
RedBlue RedBlueShares(const RgbImage& shot) {
    long red = 0, blue = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const uint8_t* p = shot.At(x, y);
            if (p[0] > 100 && p[1] < 40 && p[2] < 40) ++red;
            if (p[2] > 100 && p[0] < 40 && p[1] < 40) ++blue;
        }
    const double all = static_cast<double>(shot.width) * shot.height;
    return RedBlue{red / all, blue / all};
}

// Types text into whatever has the keyboard: lower-case letters, digits,
// spaces and line ends only (no shift).
void Type(XClient& x, const std::string& text) {
    for (char c : text) {
        const unsigned long keysym = c == '\n'  ? XK_Return
                                     : c == ' ' ? XK_space
                                                : static_cast<unsigned long>(c);
        x.TapKey(keysym);
    }
}

// The program with these arguments: the build's own, or `program`.
std::vector<std::string> Program(std::vector<std::string> args,
                                 const std::string& program = VESK_E2E_PROGRAM) {
    args.insert(args.begin(), program);
    return args;
}

// The tests of one suite share a session: CTest runs each suite as one test.
class LayerTest : public SwaySuiteTest {
  protected:
    void SetUp() override {
        SwaySuiteTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const Point outside = SwayCompositor::Outside();
        x().MovePointer(outside.x, outside.y);
    }
    void TearDown() override {
        if (HasFailure() && session_ != nullptr) {
            KeepSessionIfFailed();
            std::cerr << "[ e2e ] program " << Describe() << "; stderr: [" << Errors() << "]\n";
            try {
                for (const SwayOutput& o : sway().Outputs())
                    WritePpm(sway().Capture(o.name), File("failure-" + o.name + ".ppm"));
            } catch (const std::exception& e) {
                std::cerr << "[ e2e ] no capture: " << e.what() << "\n";
            }
        }
        program_.Kill();
        window_.Kill();
    }

    // The program as the session user runs it: a copy in the session's
    // directory, which that user can read wherever the build lies.
    static std::string Vesk() { return session_->ProgramCopy(VESK_E2E_PROGRAM); }

    std::string Describe() {
        if (!program_.Started()) return "not started";
        if (program_.Running()) return "running (pid " + std::to_string(program_.Pid()) + ")";
        return program_.End() ? e2e::Describe(*program_.End()) : "ended";
    }
    std::string Errors() const { return ReadFile(File(name_ + ".stderr")); }

    // Starts vesk with `args` inside the session, as the session user.
    void Start(const std::vector<std::string>& args,
               const std::optional<Environment>& env = std::nullopt) {
        name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name_.begin(), name_.end(), '/', '_');
        sway().StartClient(program_, Program(args, Vesk()), File(name_ + ".stdout"),
                           File(name_ + ".stderr"), env);
    }

    // Waits until every output named shows the picture all over.
    ::testing::AssertionResult DrawnOn(const std::vector<std::string>& outputs,
                                       std::chrono::milliseconds timeout = DrawnTimeout) {
        std::string missing;
        const bool drawn = WaitUntil(
            [&] {
                missing.clear();
                for (const std::string& o : outputs)
                    if (!Covered(sway().Capture(o))) missing += " " + o;
                return missing.empty() || !program_.Running();
            },
            timeout, 200ms);
        if (drawn && missing.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not drawn on" << missing << "; program "
                                             << Describe() << "; stderr: [" << Errors() << "]";
    }

    // The picture on the output changes within a second.
    ::testing::AssertionResult Moves(const std::string& output) {
        const RgbImage before = sway().Capture(output);
        std::this_thread::sleep_for(1s);
        const RgbImage after = sway().Capture(output);
        if (!Covered(after))
            return ::testing::AssertionFailure() << output << " no longer shows the picture";
        if (!Differ(before, after))
            return ::testing::AssertionFailure() << output << " shows the same pixels 1 s later";
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult EndsWith(int code, std::chrono::milliseconds timeout) {
        const auto end = program_.WaitForEnd(timeout);
        if (!end)
            return ::testing::AssertionFailure()
                   << "still running " << timeout.count() << " ms later";
        if (!(*end == ProcessEnd{true, code, 0}))
            return ::testing::AssertionFailure() << "ended with " << e2e::Describe(*end) << ", not "
                                                 << code << "; stderr: [" << Errors() << "]";
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult KeepsRunning(std::chrono::milliseconds duration) {
        if (const auto end = program_.WaitForEnd(duration))
            return ::testing::AssertionFailure()
                   << "ended (" << e2e::Describe(*end) << ") within " << duration.count()
                   << " ms; stderr: [" << Errors() << "]";
        return ::testing::AssertionSuccess();
    }

    // The pids of vesk and every process it started.
    std::set<pid_t> ProgramTree() {
        std::set<pid_t> tree{program_.Pid()};
        for (pid_t pid : Descendants(program_.Pid()))
            tree.insert(pid);
        return tree;
    }

    // A window of `pid` in sway's tree.
    std::optional<SwayWindow> WindowOf(pid_t pid) {
        for (const SwayWindow& w : sway().Windows())
            if (w.pid == pid) return w;
        return std::nullopt;
    }

    // An ordinary window, full-screen on `output`: weston's terminal, which
    // shows a few flat colours and no picture.
    void StartWindowOn(const std::string& output) {
        sway().Message({"focus", "output", output});
        sway().StartClient(window_, {"weston-terminal", "--shell=/bin/sh"}, File("window.stdout"),
                           File("window.stderr"));
        ASSERT_TRUE(WaitUntil([&] { return WindowOf(window_.Pid()).has_value(); }, 20s))
            << "no terminal window: " << ReadFile(File("window.stderr"));
        sway().Message({"[pid=" + std::to_string(window_.Pid()) + "]", "fullscreen", "enable"});
        ASSERT_TRUE(WaitUntil(
            [&] {
                const auto w = WindowOf(window_.Pid());
                return w && w->fullscreen && w->output == output;
            },
            10s));
    }

    GuardedProcess program_;
    GuardedProcess window_;
    std::string name_ = "program";
};

// --- the wallpaper ----------------------------------------------------------

class WallpaperTest : public LayerTest {
  protected:
    static void SetUpTestSuite() { StartSession(2); }
};

TEST_F(WallpaperTest, DrawsOnEveryOutputMovingAndIsNoWindow) {
    Start({"--wallpaper"});
    ASSERT_TRUE(DrawnOn({"X11-1", "X11-2"}));
    EXPECT_TRUE(Moves("X11-1"));
    EXPECT_TRUE(Moves("X11-2"));
    // Layer surfaces are not windows: sway's tree lists none of its processes.
    const std::set<pid_t> tree = ProgramTree();
    for (const SwayWindow& w : sway().Windows())
        EXPECT_EQ(tree.count(w.pid), 0u) << "a window \"" << w.name << "\" of pid " << w.pid;
    // It takes no input: keys, clicks and moves over it go to the desktop.
    const Point over = sway().OnScreen("X11-1", 640, 360);
    x().MovePointer(over.x, over.y);
    x().TapKey(XK_Escape);
    x().ClickButton(1);
    EXPECT_GT(VisibleCursorPixels(x()), 0) << "the pointer is hidden over the wallpaper";
    const Point far = sway().OnScreen("X11-2", 900, 600);
    x().MovePointer(far.x, far.y);
    EXPECT_TRUE(KeepsRunning(1500ms)) << "input over the wallpaper ended it";
}

TEST_F(WallpaperTest, AWindowOnOneOutputCoversItThereOnly) {
    StartWindowOn("X11-1");
    Start({"--wallpaper"});
    ASSERT_TRUE(DrawnOn({"X11-2"}));
    EXPECT_TRUE(Moves("X11-2"));
    EXPECT_FALSE(ShowsPicture(sway().Capture("X11-1"))) << "the wallpaper is above the window";
    // The wallpaper takes no keyboard: the terminal's shell gets a line typed.
    const Point over = sway().OnScreen("X11-1", 640, 360);
    x().MovePointer(over.x, over.y);
    Type(x(), "cd\ntouch typed\n");
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(File("home/typed")); }, 10s))
        << "keys did not reach the window above the wallpaper";
    // The window gone, the output that it covered shows the wallpaper again.
    window_.Kill();
    ASSERT_TRUE(WaitUntil([&] { return !WindowOf(window_.Pid()); }, 10s));
    EXPECT_TRUE(DrawnOn({"X11-1"}, 10s));
    EXPECT_TRUE(Moves("X11-1"));
}

TEST_F(WallpaperTest, AnOutputPluggedInLaterIsDrawn) {
    Start({"--wallpaper"});
    ASSERT_TRUE(DrawnOn({"X11-1", "X11-2"}));
    const std::string added = sway().CreateOutput();
    EXPECT_TRUE(DrawnOn({added}, 10s));
    EXPECT_TRUE(Moves(added));
    sway().RemoveOutput(added);
    EXPECT_TRUE(KeepsRunning(1s)) << "losing an output ended it";
    EXPECT_TRUE(Moves("X11-1"));
}

TEST_F(WallpaperTest, WithEveryOutputGoneItWaitsThenDrawsTheNextOne) {
    Start({"--wallpaper"});
    ASSERT_TRUE(DrawnOn({"X11-1", "X11-2"}));
    for (const SwayOutput& o : sway().Outputs())
        sway().RemoveOutput(o.name);
    ASSERT_TRUE(sway().Outputs().empty());
    EXPECT_TRUE(KeepsRunning(3s)) << "no output at all ended it";
    const std::string back = sway().CreateOutput();
    EXPECT_TRUE(DrawnOn({back}, 10s));
    EXPECT_TRUE(Moves(back));
    // Two again for the cases that follow.
    sway().CreateOutput();
}

TEST_F(WallpaperTest, SigtermEndsItWithZeroWithinASecondLeavingNothing) {
    std::vector<std::string> outputs;
    for (const SwayOutput& o : sway().Outputs())
        outputs.push_back(o.name);
    Start({"--wallpaper"});
    ASSERT_TRUE(DrawnOn(outputs));
    // One process draws every output: it starts none.
    const std::set<pid_t> tree = ProgramTree();
    EXPECT_EQ(tree.size(), 1u) << "a process per output";
    program_.Signal(SIGTERM);
    EXPECT_TRUE(EndsWith(0, 1s));
    for (pid_t pid : tree)
        EXPECT_FALSE(ProcessAlive(pid)) << "pid " << pid << " is left";
}

TEST_F(WallpaperTest, SigintEndsItWithZero) {
    Start({"--wallpaper"});
    ASSERT_TRUE(DrawnOn({sway().Outputs().front().name}));
    const std::set<pid_t> tree = ProgramTree();
    program_.Signal(SIGINT);
    EXPECT_TRUE(EndsWith(0, 1s));
    for (pid_t pid : tree)
        EXPECT_FALSE(ProcessAlive(pid)) << "pid " << pid << " is left";
}

TEST_F(WallpaperTest, ThePictureGivenIsShownOnEveryOutput) {
    const std::string picture = File("red-blue.bmp");
    WriteRedBluePicture(picture);
    std::vector<std::string> outputs;
    for (const SwayOutput& o : sway().Outputs())
        outputs.push_back(o.name);
    Start({"--wallpaper", "--picture", picture});
    ASSERT_TRUE(DrawnOn(outputs));
    for (const std::string& o : outputs) {
        const RedBlue shares = RedBlueShares(sway().Capture(o));
        EXPECT_GT(shares.red + shares.blue, 0.8) << o << " does not show the picture given";
        EXPECT_GT(shares.red, 0.1) << o;
        EXPECT_GT(shares.blue, 0.1) << o;
    }
}

// The buffers are what the program draws: with the client side of the
// protocol logged (WAYLAND_DEBUG), each wl_shm buffer Mesa makes names its
// size. At scale 2 a 1280 × 720 output is 640 × 360 in the layout; drawn at its
// own pixel size, the program says so (set_buffer_scale) and makes 1280 × 720
// buffers, not 640 × 360 ones.
TEST_F(WallpaperTest, AnOutputAtScaleTwoIsDrawnAtItsFullPixelSize) {
    // The outputs there are now (earlier cases unplug and add some).
    const auto outputs = sway().Outputs();
    ASSERT_GE(outputs.size(), 2u);
    const std::string one = outputs[0].name, two = outputs[1].name;
    sway().Message({"output", two, "scale", "2"});
    ASSERT_TRUE(WaitUntil([&] { return sway().Output(two)->scale == 2; }, 10s));
    Environment env = sway().ClientEnvironment();
    env.Set("WAYLAND_DEBUG", "client");
    Start({"--wallpaper"}, env);
    const bool drawn = DrawnOn({one, two});
    program_.Signal(SIGTERM);
    const bool ended = EndsWith(0, 2s);
    sway().Message({"output", two, "scale", "1"});
    ASSERT_TRUE(drawn);
    ASSERT_TRUE(ended);
    int scaleTwo = 0, fullSize = 0, halfSize = 0;
    for (const std::string& line : SplitLines(Errors())) {
        if (line.find("set_buffer_scale(2)") != std::string::npos) ++scaleTwo;
        if (line.find("create_buffer(") == std::string::npos) continue;
        if (line.find(", 1280, 720, ") != std::string::npos) ++fullSize;
        if (line.find(", 640, 360, ") != std::string::npos) ++halfSize;
    }
    std::cout << "[ e2e ] set_buffer_scale(2): " << scaleTwo << ", 1280x720 buffers: " << fullSize
              << ", 640x360 buffers: " << halfSize << "\n";
    EXPECT_GT(scaleTwo, 0) << "no surface at buffer scale 2";
    EXPECT_GT(fullSize, 0) << "no 1280 x 720 buffer";
    EXPECT_EQ(halfSize, 0) << "640 x 360 buffers: drawn at the layout's size, enlarged";
}

// An output's scale changed back and forth many times, as fast as sway takes
// the commands: each change is followed, whatever order its events come in.
// The last buffer scale the program set is the output's, and the whole
// output shows the picture at its pixel size (a buffer scale behind the
// output's shows a corner of the picture, or the picture in a corner).
TEST_F(WallpaperTest, AScaleChangedBackAndForthQuicklyIsFollowedEveryTime) {
    const auto outputs = sway().Outputs();
    ASSERT_GE(outputs.size(), 2u);
    const std::string one = outputs[0].name, two = outputs[1].name;
    Environment env = sway().ClientEnvironment();
    env.Set("WAYLAND_DEBUG", "client");
    Start({"--wallpaper"}, env);
    ASSERT_TRUE(DrawnOn({one, two}));
    // The buffer scales the program set: only the surface of `two` sets any.
    auto lastScale = [&]() -> int {
        int last = 1;
        for (const std::string& line : SplitLines(Errors())) {
            const auto at = line.find("set_buffer_scale(");
            if (at != std::string::npos) last = std::atoi(line.c_str() + at + 17);
        }
        return last;
    };
    for (int scale : {2, 1}) {
        for (int i = 0; i < 12; ++i)
            sway().Message({"output", two, "scale", i % 2 == 0 ? "2" : "1"});
        sway().Message({"output", two, "scale", std::to_string(scale)});
        ASSERT_TRUE(WaitUntil([&] { return sway().Output(two)->scale == scale; }, 10s));
        EXPECT_TRUE(WaitUntil([&] { return lastScale() == scale; }, 3s))
            << "the last buffer scale set is " << lastScale() << ", the output's " << scale;
        EXPECT_TRUE(DrawnOn({two}, 5s)) << "at scale " << scale;
        const RgbImage shot = sway().Capture(two);
        EXPECT_EQ(shot.width, 1280) << "at scale " << scale;
        EXPECT_EQ(shot.height, 720) << "at scale " << scale;
        EXPECT_TRUE(Moves(two)) << "at scale " << scale;
    }
    program_.Signal(SIGTERM);
    EXPECT_TRUE(EndsWith(0, 2s));
}

// SIGUSR1, a screensaver host's "start afresh", reaches every output: each
// one's pan starts again from where it began.
TEST_F(WallpaperTest, Sigusr1StartsEveryOutputAfresh) {
    const auto outputs = sway().Outputs();
    ASSERT_GE(outputs.size(), 2u);
    Start({"--wallpaper"});
    std::vector<std::string> names{outputs[0].name, outputs[1].name};
    ASSERT_TRUE(DrawnOn(names));
    std::vector<RgbImage> first;
    for (const std::string& o : names)
        first.push_back(sway().Capture(o));
    // A picture width every 24 s; a third of it across the output.
    const double rate = 1280 * 3.0 / 24.0;
    const int maxShift = static_cast<int>(rate * 4);
    auto shift = [&](size_t i) {
        return MedianBandShift(first[i], sway().Capture(names[i]), 7, 24, -maxShift / 4, maxShift);
    };
    std::vector<int> travelled(names.size(), 0);
    for (const auto deadline = std::chrono::steady_clock::now() + 15s;
         std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(100ms);
        for (size_t i = 0; i < names.size(); ++i)
            travelled[i] = shift(i);
        if (std::all_of(travelled.begin(), travelled.end(),
                        [&](int t) { return t > 1.5 * rate; }))
            break;
    }
    program_.Signal(SIGUSR1);
    ASSERT_TRUE(KeepsRunning(300ms)) << "SIGUSR1 ended it";
    for (size_t i = 0; i < names.size(); ++i) {
        const int afresh = shift(i);
        std::cout << "[ e2e ] " << names[i] << ": pan " << travelled[i] << " px before SIGUSR1, "
                  << afresh << " px just after\n";
        EXPECT_GT(travelled[i], rate) << names[i];
        EXPECT_LT(afresh, travelled[i] / 2) << names[i] << ": the pan did not start again";
    }
    program_.Signal(SIGTERM);
    EXPECT_TRUE(EndsWith(0, 2s));
}

// Last: the session ends with it.
TEST_F(WallpaperTest, TheCompositorGoingAwayEndsItWithOne) {
    Start({"--wallpaper"});
    ASSERT_TRUE(DrawnOn({sway().Outputs().front().name}));
    const std::set<pid_t> tree = ProgramTree();
    sway().Stop();
    EXPECT_TRUE(EndsWith(1, 1s));
    for (pid_t pid : tree)
        EXPECT_FALSE(ProcessAlive(pid)) << "pid " << pid << " is left";
}

// --- the overlay ------------------------------------------------------------

// How an overlay is ended, by input on the X screen that sway's outputs show.
struct OverlayEnd {
    const char* name;
    void (*act)(XClient& x, const SwayCompositor& sway);
};
void PrintTo(const OverlayEnd& e, std::ostream* os) {
    *os << e.name;
}

// Where the pointer first is over the overlay.
Point Rest(const SwayCompositor& sway) {
    return sway.OnScreen("X11-1", 500, 300);
}

class OverlayTest : public LayerTest, public ::testing::WithParamInterface<OverlayEnd> {
  protected:
    static void SetUpTestSuite() { StartSession(2); }
};

TEST_P(OverlayTest, AboveAWindowOnEveryOutputUntilItsEnd) {
    StartWindowOn("X11-1");
    const Point rest = Rest(sway());
    x().MovePointer(rest.x, rest.y);
    ASSERT_TRUE(WaitUntil([&] { return VisibleCursorPixels(x()) > 0; }, 5s))
        << "no pointer over the window";
    Start({"--overlay"});
    ASSERT_TRUE(DrawnOn({"X11-1", "X11-2"})) << "not above the window on both outputs";
    EXPECT_TRUE(Moves("X11-1"));
    EXPECT_TRUE(Moves("X11-2"));
    // A small move, a move along one axis only and an ordinary key go on.
    x().MovePointer(rest.x + 12, rest.y + 12);
    ASSERT_TRUE(KeepsRunning(700ms)) << "a move of 12 px ended it";
    EXPECT_EQ(VisibleCursorPixels(x()), 0) << "the pointer shows over the overlay";
    x().MovePointer(rest.x + 200, rest.y + 5);
    ASSERT_TRUE(KeepsRunning(700ms)) << "a move across only ended it";
    x().MovePointer(rest.x, rest.y);
    x().TapKey(XK_a);
    x().TapKey(XK_space);
    ASSERT_TRUE(KeepsRunning(700ms)) << "an ordinary key ended it";

    const std::set<pid_t> tree = ProgramTree();
    GetParam().act(x(), sway());
    EXPECT_TRUE(EndsWith(0, 3s));
    for (pid_t pid : tree)
        EXPECT_FALSE(ProcessAlive(pid)) << "pid " << pid << " is left";
    // The window is visible again.
    EXPECT_TRUE(WaitUntil([&] { return !ShowsPicture(sway().Capture("X11-1")); }, 5s));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, OverlayTest,
    ::testing::Values(
        OverlayEnd{"Escape", [](XClient& x, const SwayCompositor&) { x.TapKey(XK_Escape); }},
        OverlayEnd{"Click", [](XClient& x, const SwayCompositor&) { x.ClickButton(1); }},
        OverlayEnd{"FarMove",
                   [](XClient& x, const SwayCompositor& sway) {
                       const Point rest = Rest(sway);
                       x.MovePointer(rest.x + 30, rest.y + 30);
                   }},
        OverlayEnd{"FarMoveOntoTheOtherOutput",
                   [](XClient& x, const SwayCompositor& sway) {
                       const Point there = sway.OnScreen("X11-2", 300, 400);
                       x.MovePointer(there.x, there.y);
                   }}),
    [](const auto& instance) { return std::string(instance.param.name); });

// The overlay has the keyboard: what is typed while it shows reaches no
// window under it, before and after it the window gets every key. And it ends
// with the compositor.
class OverlaySessionTest : public LayerTest {
  protected:
    static void SetUpTestSuite() { StartSession(2); }
};

TEST_F(OverlaySessionTest, KeysTypedUnderItReachNoWindow) {
    StartWindowOn("X11-1");
    const Point rest = Rest(sway());
    x().MovePointer(rest.x, rest.y);
    const std::string home = File("home");
    // The terminal runs a shell: a line typed there makes a file in its home.
    Type(x(), "cd\ntouch before\n");
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(home + "/before"); }, 10s))
        << "keys do not reach the terminal";

    Start({"--overlay"});
    ASSERT_TRUE(DrawnOn({"X11-1", "X11-2"}));
    Type(x(), "touch during\n");
    EXPECT_TRUE(KeepsRunning(1s)) << "ordinary keys ended it";
    x().TapKey(XK_Escape);
    ASSERT_TRUE(EndsWith(0, 3s));

    Type(x(), "touch after\n");
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(home + "/after"); }, 10s))
        << "the terminal lost the keyboard for good";
    EXPECT_FALSE(std::filesystem::exists(home + "/during"))
        << "keys typed over the overlay reached the window under it";
}

// Last: the session ends with it.
TEST_F(OverlaySessionTest, TheCompositorGoingAwayEndsItWithOne) {
    Start({"--overlay"});
    ASSERT_TRUE(DrawnOn({"X11-1", "X11-2"}));
    const std::set<pid_t> tree = ProgramTree();
    sway().Stop();
    EXPECT_TRUE(EndsWith(1, 1s));
    for (pid_t pid : tree)
        EXPECT_FALSE(ProcessAlive(pid)) << "pid " << pid << " is left";
}

// --- started by the idle daemon ---------------------------------------------

class IdleTest : public LayerTest {
  protected:
    static void SetUpTestSuite() { StartSession(2); }

    // The overlays that swayidle runs now: one process for every output.
    std::vector<pid_t> Overlays() {
        std::vector<pid_t> found;
        for (pid_t pid : Descendants(idle_.Pid())) {
            const auto args = ArgumentsOf(pid);
            if (std::find(args.begin(), args.end(), "--overlay") != args.end() &&
                ExecutableOf(pid) == Vesk())
                found.push_back(pid);
        }
        return found;
    }

    GuardedProcess idle_;
};

TEST_F(IdleTest, SwayidleStartsItWhenIdleAMoveEndsItAndTheNextIdleStartsItAgain) {
    const Point rest = Rest(sway());
    x().MovePointer(rest.x, rest.y);
    constexpr int IdleSeconds = 3;
    sway().StartClient(
        idle_, {"swayidle", "-w", "timeout", std::to_string(IdleSeconds), Vesk() + " --overlay"},
        File("swayidle.stdout"), File("swayidle.stderr"));
    // Not before the idle time.
    std::this_thread::sleep_for(std::chrono::seconds(IdleSeconds) - 1500ms);
    EXPECT_TRUE(Overlays().empty()) << "started before the idle time";
    std::vector<pid_t> first;
    ASSERT_TRUE(WaitUntil(
        [&] {
            first = Overlays();
            return !first.empty();
        },
        20s))
        << "swayidle did not start the overlay: " << ReadFile(File("swayidle.stderr"));
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(WaitUntil(
        [&] { return Covered(sway().Capture("X11-1")) && Covered(sway().Capture("X11-2")); },
        DrawnTimeout, 200ms))
        << "the overlay is not drawn on both outputs";

    // A move ends it.
    x().MovePointer(rest.x + 60, rest.y + 60);
    ASSERT_TRUE(WaitUntil([&] { return !ProcessAlive(first.front()); }, 3s))
        << "a far move did not end the overlay";
    EXPECT_TRUE(WaitUntil([&] { return !ShowsPicture(sway().Capture("X11-1")); }, 5s));

    // The next idle period starts it again.
    std::vector<pid_t> second;
    ASSERT_TRUE(WaitUntil(
        [&] {
            second = Overlays();
            return !second.empty();
        },
        20s))
        << "not started on the next idle period";
    EXPECT_NE(second.front(), first.front());
    EXPECT_TRUE(WaitUntil([&] { return Covered(sway().Capture("X11-2")); }, DrawnTimeout, 200ms));
    x().TapKey(XK_Escape);
    EXPECT_TRUE(WaitUntil([&] { return !ProcessAlive(second.front()); }, 3s))
        << "Escape did not end the second overlay";
}

// --- without GL ----------------------------------------------------------------

// What the Wayland modes lack, on two outputs: a library (bound over
// /dev/null in a mount namespace of the test's own), or the extension.
struct NoGLCase {
    const char* name;
    const char* library; // null: the extension is taken away instead
    const char* named;   // in the one line
};
void PrintTo(const NoGLCase& c, std::ostream* os) {
    *os << c.name;
}

class NoGLTest : public LayerTest,
                 public ::testing::WithParamInterface<std::tuple<const char*, NoGLCase>> {
  protected:
    static void SetUpTestSuite() { StartSession(2); }
};

// Nothing restarts a wallpaper, and swayidle -w waits for its command: one
// line naming what is missing (one, not one per output), no crash, and exit
// code 1 at once, not a hosted saver's wait.
TEST_P(NoGLTest, OneLineNoCrashAndExitOneAtOnce) {
    const std::string mode = std::get<0>(GetParam());
    const NoGLCase& c = std::get<1>(GetParam());
    Environment env = sway().ClientEnvironment();
    std::vector<std::string> argv = AsUser(sway().User(), {Vesk(), mode});
    if (c.library) {
        const std::string library = ResolveLibrary(c.library);
        ASSERT_FALSE(library.empty()) << c.library << " is not installed";
        // As root (the tests run so): the namespace, then the session user.
        argv.insert(argv.begin(), {"unshare", "-m", "sh", "-c",
                                   "mount --bind /dev/null \"$1\" && shift && exec \"$@\"", "sh",
                                   library});
    } else {
        env.Set("MESA_EXTENSION_OVERRIDE", "-GL_ARB_multitexture");
    }
    name_ = std::string("nogl-") + c.name + mode;
    const auto start = std::chrono::steady_clock::now();
    program_.Start(argv, env, File(name_ + ".stdout"), File(name_ + ".stderr"));
    const auto end = program_.WaitForEnd(10s);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                start)
                          .count();
    ASSERT_TRUE(end.has_value()) << "still running 10 s later; stderr: [" << Errors() << "]";
    std::cout << "[ e2e ] " << mode << " without " << c.named << ": ended in " << ms << " ms\n";
    EXPECT_EQ(*end, (ProcessEnd{true, 1, 0})) << e2e::Describe(*end) << "; stderr: [" << Errors()
                                              << "]";
    EXPECT_LT(ms, 1000) << "not at once";
    const auto lines = SplitLines(Errors());
    ASSERT_EQ(lines.size(), 1u) << "stderr: [" << Errors() << "]";
    EXPECT_NE(lines[0].find(c.named), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].rfind("vesk: ", 0), 0u) << lines[0];
}

const NoGLCase NoGLCases[] = {
    {"libGL", "libGL.so.1", "libGL.so.1"},
    {"libGLU", "libGLU.so.1", "libGLU.so.1"},
    {"libEGL", "libEGL.so.1", "libEGL.so.1"},
    {"NoMultitexture", nullptr, "GL_ARB_multitexture"},
};

INSTANTIATE_TEST_SUITE_P(Cases, NoGLTest,
                         ::testing::Combine(::testing::Values("--wallpaper", "--overlay"),
                                            ::testing::ValuesIn(NoGLCases)),
                         [](const auto& instance) {
                             return std::string(std::get<0>(instance.param) + 2) + "_" +
                                    std::get<1>(instance.param).name;
                         });

// --- vesk's own window under sway ---------------------------------------------

class StandAloneTest : public LayerTest {
  protected:
    static void SetUpTestSuite() { StartSession(2); }
};

// With no DISPLAY, SDL draws on Wayland, where sway tiles a plain window
// beside the others: vesk asks to be full-screen and covers its output.
TEST_F(StandAloneTest, IsFullScreenOnItsOutputBesideAnotherWindow) {
    sway().Message({"focus", "output", "X11-1"});
    sway().StartClient(window_, {"weston-terminal", "--shell=/bin/sh"}, File("window.stdout"),
                       File("window.stderr"));
    ASSERT_TRUE(WaitUntil([&] { return WindowOf(window_.Pid()).has_value(); }, 20s))
        << "no terminal window: " << ReadFile(File("window.stderr"));
    Environment env = sway().ClientEnvironment();
    env.Unset("DISPLAY");
    env.Set("SDL_VIDEODRIVER", "wayland");
    Start({}, env);
    std::optional<SwayWindow> own;
    ASSERT_TRUE(WaitUntil(
        [&] {
            own = WindowOf(program_.Pid());
            return own && own->fullscreen && own->width == 1280 && own->height == 720;
        },
        20s))
        << "not full-screen: "
        << (own ? std::to_string(own->width) + " x " + std::to_string(own->height) +
                      (own->fullscreen ? ", full-screen" : ", tiled")
                : std::string("no window"))
        << "; stderr: [" << Errors() << "]";
    EXPECT_EQ(own->output, "X11-1");
    EXPECT_TRUE(DrawnOn({"X11-1"}));
    EXPECT_TRUE(Moves("X11-1"));
    // The keyboard follows the pointer into the output's X window; where the
    // pointer first is over the window is only the start of the move rule.
    const Point over = sway().OnScreen("X11-1", 640, 360);
    x().MovePointer(over.x, over.y);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(KeepsRunning(500ms)) << "the pointer's first position ended it";
    x().TapKey(XK_Escape);
    EXPECT_TRUE(EndsWith(0, 3s));
}

// --- the shell window --------------------------------------------------------

// A plain Wayland window for a desktop's plug-in to place: a Wayland client
// even with DISPLAY set, at whatever size sway tiles it (beside a terminal
// here: never full-screen of itself), the picture over all of it.
struct ShellCase {
    const char* name;
    const char* mode;
    bool escEnds;
};
void PrintTo(const ShellCase& c, std::ostream* os) {
    *os << c.name;
}
class ShellWindowTest : public LayerTest, public ::testing::WithParamInterface<ShellCase> {
  protected:
    static void SetUpTestSuite() { StartSession(2); }
};

TEST_P(ShellWindowTest, IsAWindowOfTheGivenSizeEndedAsItsModeSays) {
    const ShellCase& c = GetParam();
    sway().Message({"focus", "output", "X11-2"});
    sway().StartClient(window_, {"weston-terminal", "--shell=/bin/sh"}, File("window.stdout"),
                       File("window.stderr"));
    ASSERT_TRUE(WaitUntil([&] { return WindowOf(window_.Pid()).has_value(); }, 20s))
        << "no terminal window: " << ReadFile(File("window.stderr"));
    Environment env = sway().ClientEnvironment();
    env.Set("DISPLAY", session_->server->DisplayName()); // an X display it must not use
    Start({"--shell-window", c.mode}, env);
    std::optional<SwayWindow> own;
    ASSERT_TRUE(WaitUntil(
        [&] {
            own = WindowOf(program_.Pid());
            return own.has_value() && own->width > 0;
        },
        20s))
        << "no window in sway's tree; stderr: [" << Errors() << "]";
    EXPECT_EQ(own->output, "X11-2");
    EXPECT_FALSE(own->fullscreen);
    EXPECT_LT(own->width, 1280) << "tiled beside the terminal";
    EXPECT_EQ(own->name, "Vesk");
    // The picture over the whole window, at the size given (its place on the
    // output: sway's layout place less the output's).
    const int left = own->x - sway().Output("X11-2")->x, top = own->y;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const RgbImage inside = Crop(sway().Capture("X11-2"), left + 4, top + 4,
                                         own->width - 8, own->height - 8);
            return ShowsPicture(inside) && LargestBlackSquare(inside, 0) <= 3;
        },
        DrawnTimeout, 200ms))
        << "the window does not show the picture all over; stderr: [" << Errors() << "]";
    const Point over = sway().OnScreen("X11-2", left + 50, top + 50);
    x().MovePointer(over.x, over.y);
    std::this_thread::sleep_for(300ms);
    x().TapKey(XK_Escape);
    if (c.escEnds) {
        EXPECT_TRUE(EndsWith(0, 3s));
    } else {
        EXPECT_TRUE(KeepsRunning(1s)) << "its input is not its own";
        program_.Signal(SIGTERM);
        EXPECT_TRUE(EndsWith(0, 2s));
    }
    window_.Kill();
}

INSTANTIATE_TEST_SUITE_P(Modes, ShellWindowTest,
                         ::testing::Values(ShellCase{"Screensaver", "screensaver", true},
                                           ShellCase{"Wallpaper", "wallpaper", false}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// --- what fails --------------------------------------------------------------

// Exit code and stderr of the program run to its end; at most `timeout`.
struct Run {
    ProcessEnd end;
    std::string errors;
};
Run RunProgram(const std::vector<std::string>& args, const Environment& env, const std::string& dir,
               std::chrono::milliseconds timeout = 15s) {
    const std::string err = dir + "/run.stderr";
    Run run;
    run.end = RunToEnd(Program(args), env, timeout, dir + "/run.stdout", err);
    run.errors = ReadFile(err);
    return run;
}

::testing::AssertionResult FailsWithOneLine(const Run& run, const std::string& words) {
    if (!(run.end == ProcessEnd{true, 1, 0}))
        return ::testing::AssertionFailure()
               << "ended with " << Describe(run.end) << ", not 1; stderr: [" << run.errors << "]";
    const auto lines = SplitLines(run.errors);
    if (lines.size() != 1)
        return ::testing::AssertionFailure()
               << lines.size() << " lines on stderr, not one: [" << run.errors << "]";
    if (lines.front().find(words) == std::string::npos)
        return ::testing::AssertionFailure()
               << "\"" << lines.front() << "\" does not name \"" << words << "\"";
    return ::testing::AssertionSuccess();
}

// An X screen (so that a window of another kind would be seen), and weston,
// a Wayland compositor with no layer-shell, on it.
class LayerRefusalTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        try {
            work_ = new TempDir("vesk-layer-refusal");
            server_ = new XvfbServer(1024, 768);
            x_ = new XClient(server_->DisplayName());
            weston_ = new WestonCompositor(server_->DisplayName(), 1024, 768,
                                           work_->File("runtime"), work_->File("weston.log"));
        } catch (const std::exception& e) {
            startError_ = new std::string(e.what());
        }
    }
    static void TearDownTestSuite() {
        delete weston_;
        delete x_;
        delete server_;
        delete work_;
        delete startError_;
        weston_ = nullptr;
        x_ = nullptr;
        server_ = nullptr;
        work_ = nullptr;
        startError_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(startError_, nullptr) << *startError_; }
    void TearDown() override {
        // Nothing but weston's own output window was ever mapped.
        EXPECT_LE(x_->WindowsMappedSoFar().size(), 1u) << "the program showed an X window";
        if (HasFailure()) work_->Keep();
    }

    static Environment BaseEnvironment() {
        Environment env = Environment::Inherited();
        env.Set("DISPLAY", server_->DisplayName());
        env.Unset("WAYLAND_DISPLAY");
        env.Unset("WAYLAND_SOCKET");
        env.Unset("SDL_VIDEODRIVER");
        env.Set("XDG_RUNTIME_DIR", weston_->RuntimeDir());
        env.Set("LIBGL_ALWAYS_SOFTWARE", "1");
        env.Set("LP_NUM_THREADS", "2");
        if (!env.Get("ASAN_OPTIONS")) env.Set("ASAN_OPTIONS", "detect_leaks=0");
        return env;
    }

    static TempDir* work_;
    static XvfbServer* server_;
    static XClient* x_;
    static WestonCompositor* weston_;
    static std::string* startError_;
};
TempDir* LayerRefusalTest::work_ = nullptr;
XvfbServer* LayerRefusalTest::server_ = nullptr;
XClient* LayerRefusalTest::x_ = nullptr;
WestonCompositor* LayerRefusalTest::weston_ = nullptr;
std::string* LayerRefusalTest::startError_ = nullptr;

TEST_F(LayerRefusalTest, ACompositorWithoutLayerShellIsRefused) {
    for (const char* mode : {"--wallpaper", "--overlay"}) {
        Environment env = BaseEnvironment();
        env.Set("WAYLAND_DISPLAY", weston_->SocketName());
        EXPECT_TRUE(FailsWithOneLine(RunProgram({mode}, env, work_->Path()), "layer-shell"))
            << mode;
    }
    EXPECT_TRUE(weston_->Running());
}

TEST_F(LayerRefusalTest, NoWaylandDisplayIsRefused) {
    for (const char* mode : {"--wallpaper", "--overlay"})
        EXPECT_TRUE(FailsWithOneLine(RunProgram({mode}, BaseEnvironment(), work_->Path()),
                                     "WAYLAND_DISPLAY"))
            << mode;
    // A name that no compositor listens on.
    Environment env = BaseEnvironment();
    env.Set("WAYLAND_DISPLAY", "wayland-nobody-here");
    EXPECT_TRUE(
        FailsWithOneLine(RunProgram({"--wallpaper"}, env, work_->Path()), "wayland-nobody-here"));
}

struct BadOptions {
    std::vector<std::string> args;
    const char* named; // what the one line must name
};

TEST_F(LayerRefusalTest, BadCombinationsOfOptionsAreRefused) {
    const BadOptions cases[] = {
        {{"--wallpaper", "--overlay"}, "--overlay"},
        {{"--overlay", "--wallpaper"}, "--wallpaper"},
        {{"--wallpaper", "--root"}, "--root"},
        {{"--root", "--overlay"}, "--root"},
        {{"--wallpaper", "--window-id", "0x400001"}, "--window-id"},
        {{"--overlay", "--window-id", "12"}, "--window-id"},
        {{"--wallpaper", "--delay", "soon"}, "soon"},
        {{"--overlay", "--delay"}, "--delay"},
        {{"--wallpaper", "--frobnicate"}, "--frobnicate"},
    };
    for (const BadOptions& c : cases) {
        Environment env = BaseEnvironment();
        env.Set("WAYLAND_DISPLAY", weston_->SocketName());
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        EXPECT_TRUE(FailsWithOneLine(RunProgram(c.args, env, work_->Path()), c.named)) << line;
    }
}

} // namespace
} // namespace e2e
