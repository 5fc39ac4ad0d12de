// SPDX-License-Identifier: MIT
// End-to-end tests of the ways start-up fails: no display, GL libraries that
// cannot be loaded, no GL_ARB_multitexture, and a missing or corrupt picture;
// and of --help and --version, which need no display at all.
#include <X11/keysym.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "tests/e2e/ocr.h"
#include "tests/e2e/program_fixture.h"

namespace e2e {
namespace {

bool Contains(const std::string& text, const std::string& fragment) {
    return Lower(text).find(Lower(fragment)) != std::string::npos;
}

// Polls until the program ends (or `timeout` passes) while recording every
// window that is mapped; returns the mapped windows.
std::vector<WindowId> WatchUntilEnd(ChildProcess& program, XClient& x,
                                    std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (program.Running() && std::chrono::steady_clock::now() < deadline) {
        x.TopLevelWindows();
        std::this_thread::sleep_for(5ms);
    }
    return x.WindowsMappedSoFar();
}

// ---------------------------------------------------------------- no display

struct NoDisplayCase {
    const char* name;
    const char* display; // nullptr: DISPLAY unset
};
void PrintTo(const NoDisplayCase& c, std::ostream* os) {
    *os << c.name;
}

const NoDisplayCase NoDisplayCases[] = {
    {"DisplayUnset", nullptr},
    {"DisplayEmpty", ""},
    {"NoServerAtTheDisplay", ":99999"},
};

class NoDisplayTest : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplayTest, EndsWithExitCodeOneAndOneLineNamingTheDisplay) {
    TempDir work;
    TempDir runtime("vesk-e2e-runtime"); // no Wayland socket can be found in it
    Environment env = Environment::Inherited();
    env.Unset("DISPLAY");
    if (GetParam().display != nullptr) env.Set("DISPLAY", GetParam().display);
    env.Unset("WAYLAND_DISPLAY");
    env.Unset("SDL_VIDEODRIVER");
    env.Set("XDG_RUNTIME_DIR", runtime.Path());
    if (!env.Get("ASAN_OPTIONS")) env.Set("ASAN_OPTIONS", "detect_leaks=0");

    ChildProcess program;
    program.Start({ProgramPath()}, env, work.File("stdout"), work.File("stderr"));
    const auto end = program.WaitForEnd(10s);
    ASSERT_TRUE(end.has_value()) << "still running without a display after 10 s";
    EXPECT_EQ(*end, (ProcessEnd{true, 1, 0})) << Describe(*end);
    const std::string errors = ReadFile(work.File("stderr"));
    const std::vector<std::string> lines = SplitLines(errors);
    ASSERT_EQ(lines.size(), 1u) << "stderr: [" << errors << "]";
    EXPECT_TRUE(Contains(lines[0], "display")) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Environments, NoDisplayTest, ::testing::ValuesIn(NoDisplayCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// --help and --version answer on stdout with exit 0 and need no display.
struct AnswerCase {
    const char* name;
    std::vector<std::string> args;
    bool help; // else the version
};
void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

const AnswerCase AnswerCases[] = {
    {"Help", {"--help"}, true},
    {"DashHelp", {"-help"}, true},
    {"DashH", {"-h"}, true},
    {"HelpAfterRoot", {"--root", "--help"}, true},
    {"Version", {"--version"}, false},
    {"DashVersion", {"-version"}, false},
    {"VersionWithAWindowId", {"--window-id", "0x7fffff0", "--version"}, false},
};

class AnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTest, AnswersOnStdoutWithExitZeroWithoutADisplay) {
    TempDir work;
    TempDir runtime("vesk-e2e-runtime"); // no Wayland socket can be found in it
    Environment env = Environment::Inherited();
    env.Unset("DISPLAY");
    env.Unset("WAYLAND_DISPLAY");
    env.Unset("SDL_VIDEODRIVER");
    env.Unset("XSCREENSAVER_WINDOW");
    env.Set("XDG_RUNTIME_DIR", runtime.Path());
    if (!env.Get("ASAN_OPTIONS")) env.Set("ASAN_OPTIONS", "detect_leaks=0");
    std::vector<std::string> argv = GetParam().args;
    argv.insert(argv.begin(), ProgramPath());
    const ProcessEnd end = RunToEnd(argv, env, 10s, work.File("stdout"), work.File("stderr"));
    EXPECT_EQ(end, (ProcessEnd{true, 0, 0})) << Describe(end);
    EXPECT_EQ(ReadFile(work.File("stderr")), "");
    const std::string out = ReadFile(work.File("stdout"));
    if (!GetParam().help) {
        EXPECT_EQ(out, std::string("vesk ") + VESK_E2E_VERSION + "\n");
        return;
    }
    EXPECT_EQ(out.rfind("Usage: vesk [OPTION]...\n", 0), 0u) << out;
    for (const char* option : {"--picture PATH", "--root", "--window-id ID", "--delay MICROSECONDS",
                               "--window", "--help", "--version", "(default 33333"})
        EXPECT_TRUE(Contains(out, option)) << "no " << option << " in:\n" << out;
    EXPECT_EQ(out.back(), '\n');
}

INSTANTIATE_TEST_SUITE_P(Options, AnswerTest, ::testing::ValuesIn(AnswerCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// ---------------------------------------------------------------- GL libraries

// unshare arguments that give a private mount namespace here, or nothing if
// neither root's nor a user namespace's is allowed. Checked with the same bind
// mount the test then makes.
std::optional<std::vector<std::string>> PrivateMountNamespace(const std::string& masked) {
    for (std::vector<std::string> flags : {std::vector<std::string>{"unshare", "-m"},
                                           std::vector<std::string>{"unshare", "-r", "-m"}}) {
        std::vector<std::string> probe = flags;
        probe.insert(probe.end(), {"sh", "-c", "mount --bind /dev/null \"$1\" && test ! -s \"$1\"",
                                   "sh", masked});
        try {
            if (RunToEnd(probe, Environment::Inherited(), 10s) == ProcessEnd{true, 0, 0})
                return flags;
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

class MissingLibraryTest
    : public ProgramTest,
      public ::testing::WithParamInterface<std::tuple<ScreenSize, const char*>> {};

TEST_P(MissingLibraryTest, EndsWithExitCodeOneSilentlyAndShowsNoWindow) {
    const std::string library = ResolveLibrary(std::get<1>(GetParam()));
    ASSERT_FALSE(library.empty()) << std::get<1>(GetParam()) << " is not installed";
    const auto unshare = PrivateMountNamespace(library);
    if (!unshare) GTEST_SKIP() << "no private mount namespace here (unshare/mount refused)";

    StartScreen(std::get<0>(GetParam()));
    std::vector<std::string> argv = *unshare;
    argv.insert(argv.end(), {"sh", "-c", "mount --bind /dev/null \"$1\" && exec \"$2\"", "sh",
                             library, ProgramPath()});
    Launch(ProgramEnvironment(), argv);
    const std::vector<WindowId> mapped = WatchUntilEnd(program_, X(), 10s);
    EXPECT_TRUE(EndsWith(1, 0ms));
    EXPECT_TRUE(mapped.empty()) << mapped.size() << " window(s) were shown";
    EXPECT_EQ(ProgramErrors(), "");
}

INSTANTIATE_TEST_SUITE_P(Libraries, MissingLibraryTest,
                         ::testing::Combine(::testing::ValuesIn(TestScreens()),
                                            ::testing::Values("libGL.so.1", "libGLU.so.1")),
                         [](const auto& instance) {
                             std::string name = std::get<1>(instance.param);
                             name = name.substr(0, name.find('.'));
                             return ScreenName(std::get<0>(instance.param)) + "_" + name;
                         });

// In a host's window (the root here) a missing library is one line, and the
// program waits, drawing nothing, for the signal that ends a saver: a host
// would only start it again. Then exit code 1.
class MissingLibraryHostedTest : public ProgramTest,
                                 public ::testing::WithParamInterface<const char*> {};

TEST_P(MissingLibraryHostedTest, SaysSoOnceAndWaitsForTheSignal) {
    const std::string library = ResolveLibrary(GetParam());
    ASSERT_FALSE(library.empty()) << GetParam() << " is not installed";
    const auto unshare = PrivateMountNamespace(library);
    if (!unshare) GTEST_SKIP() << "no private mount namespace here (unshare/mount refused)";

    StartScreen({1024, 768});
    std::vector<std::string> argv = *unshare;
    argv.insert(argv.end(), {"sh", "-c", "mount --bind /dev/null \"$1\" && exec \"$2\" --root",
                             "sh", library, ProgramPath()});
    Launch(ProgramEnvironment(), argv);
    ASSERT_TRUE(KeepsRunning(2000ms)) << ProgramErrors();
    EXPECT_FALSE(PictureShown()) << "it drew";
    const auto lines = SplitLines(ProgramErrors());
    ASSERT_EQ(lines.size(), 1u) << "stderr: [" << ProgramErrors() << "]";
    EXPECT_NE(lines[0].find("cannot load the OpenGL libraries"), std::string::npos) << lines[0];
    program_.Signal(SIGTERM);
    EXPECT_TRUE(EndsWith(1));
}

INSTANTIATE_TEST_SUITE_P(Libraries, MissingLibraryHostedTest,
                         ::testing::Values("libGL.so.1", "libGLU.so.1"), [](const auto& instance) {
                             const std::string name = instance.param;
                             return name.substr(0, name.find('.'));
                         });

// The same wrapper with an unrelated file masked: the program starts as usual,
// so the exits above come from the masked library, not from the namespace.
class MountNamespaceControlTest : public ProgramTest {};

TEST_F(MountNamespaceControlTest, TheWrapperAloneLetsTheProgramStart) {
    const std::string decoy = work_.File("decoy");
    std::ofstream(decoy) << "not a library\n";
    const auto unshare = PrivateMountNamespace(decoy);
    if (!unshare) GTEST_SKIP() << "no private mount namespace here (unshare/mount refused)";

    StartScreen(TestScreens().back());
    std::vector<std::string> argv = *unshare;
    argv.insert(argv.end(), {"sh", "-c", "mount --bind /dev/null \"$1\" && exec \"$2\"", "sh",
                             decoy, ProgramPath()});
    Launch(ProgramEnvironment(), argv);
    const WindowInfo window = WaitForMainWindow();
    PointAt(X(), window);
    X().TapKey(XK_Escape);
    EXPECT_TRUE(EndsWith(0));
}

// ---------------------------------------------------------------- session bus

// The D-Bus processes (dbus-daemon, dbus-launch) started for this test's
// display: libdbus autolaunches a session bus for a program on an X display
// where none is named, and the daemon it starts outlives the program.
std::vector<pid_t> BusProcessesOf(const std::string& display) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string comm = ReadFile(entry.path() / "comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm != "dbus-daemon" && comm != "dbus-launch") continue;
        const std::string environ = ReadFile(entry.path() / "environ");
        const std::string wanted = "DISPLAY=" + display;
        for (size_t at = 0; at < environ.size();) {
            const size_t end = environ.find('\0', at);
            if (environ.compare(at, end - at, wanted) == 0) found.push_back(std::stoi(name));
            if (end == std::string::npos) break;
            at = end + 1;
        }
    }
    return found;
}

// vesk needs no session bus: on an X display without one, neither its own
// window nor a host's starts one, and none is left behind.
class SessionBusTest : public ProgramTest, public ::testing::WithParamInterface<const char*> {
  protected:
    void TearDown() override {
        for (pid_t pid : BusProcessesOf(Server().DisplayName()))
            kill(pid, SIGKILL); // what a failing run left
        ProgramTest::TearDown();
    }
};

TEST_P(SessionBusTest, NoDaemonIsStartedOrLeft) {
    StartScreen({1024, 768});
    Environment env = ProgramEnvironment();
    env.Unset("DBUS_SESSION_BUS_ADDRESS");
    std::vector<std::string> argv{ProgramPath()};
    if (*GetParam()) argv.push_back(GetParam());
    Launch(env, argv);
    if (*GetParam()) {
        WaitForFrameLoop();
        EXPECT_TRUE(BusProcessesOf(Server().DisplayName()).empty()) << "a bus while it runs";
        program_.Signal(SIGTERM);
    } else {
        const WindowInfo window = WaitForMainWindow();
        WaitForFrameLoop();
        EXPECT_TRUE(BusProcessesOf(Server().DisplayName()).empty()) << "a bus while it runs";
        PointAt(X(), window);
        X().TapKey(XK_Escape);
    }
    EXPECT_TRUE(EndsWith(0));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(BusProcessesOf(Server().DisplayName()).empty()) << "a bus left behind";
}

INSTANTIATE_TEST_SUITE_P(Modes, SessionBusTest, ::testing::Values("", "--root"),
                         [](const auto& instance) {
                             return *instance.param ? std::string("Root") : std::string("OwnWindow");
                         });

// ---------------------------------------------------------------- extension

class NoMultitextureTest : public ProgramTest,
                           public ::testing::WithParamInterface<std::tuple<ScreenSize, bool>> {};

// Run once with the picture beside the program and once without: a program
// that opened the picture before testing the extension would show the
// missing-picture box instead of ending.
TEST_P(NoMultitextureTest, EndsWithExitCodeOneShowingNothing) {
    StartScreen(std::get<0>(GetParam()));
    const bool withPicture = std::get<1>(GetParam());
    Environment env = ProgramEnvironment();
    env.Set("MESA_EXTENSION_OVERRIDE", "-GL_ARB_multitexture");
    Launch(env, {withPicture ? ProgramPath() : ProgramCopy(std::nullopt)});
    const std::vector<WindowId> mapped = WatchUntilEnd(program_, X(), 10s);
    EXPECT_TRUE(EndsWith(1, 0ms));
    EXPECT_TRUE(mapped.empty()) << mapped.size() << " window(s) were shown";
}

INSTANTIATE_TEST_SUITE_P(Pictures, NoMultitextureTest,
                         ::testing::Combine(::testing::ValuesIn(TestScreens()), ::testing::Bool()),
                         [](const auto& instance) {
                             return ScreenName(std::get<0>(instance.param)) +
                                    (std::get<1>(instance.param) ? "_WithPicture" : "_NoPicture");
                         });

// ---------------------------------------------------------------- picture file

// The message box: a mapped window that is not the main window.
bool IsMessageBox(const WindowInfo& w) {
    return w.wmName != MainWindowTitle &&
           !(w.width == InitialClientWidth && w.height == InitialClientHeight);
}

enum class Dismissal { Return, Escape, ClickButton };

struct MissingPictureCase {
    const char* name;
    Dismissal dismissal;
};
void PrintTo(const MissingPictureCase& c, std::ostream* os) {
    *os << c.name;
}

const MissingPictureCase MissingPictureCases[] = {
    {"DismissedWithReturn", Dismissal::Return},
    {"DismissedWithEscape", Dismissal::Escape},
    {"DismissedWithItsButton", Dismissal::ClickButton},
};

class MissingPictureTest
    : public ProgramTest,
      public ::testing::WithParamInterface<std::tuple<ScreenSize, MissingPictureCase>> {};

TEST_P(MissingPictureTest, ShowsNotFoundWithAnAbortButtonThenEndsWithExitCodeOne) {
    StartScreen(std::get<0>(GetParam()));
    const std::string program = ProgramCopy(std::nullopt);
    Launch(ProgramEnvironment(), {program});
    const WindowInfo box = WaitForWindow(IsMessageBox, "a message box");
    EXPECT_TRUE(KeepsRunning(300ms)) << "the box does not wait for the user";

    const OcrResult text = ReadText(X().Capture(box.x, box.y, box.width, box.height), work_.Path());
    std::cout << "[ e2e ] box \"" << box.wmName << "\" text: " << text.text << "\n";
    const std::string picture =
        std::filesystem::path(program).parent_path().string() + "/" + PictureName;
    // OCR may lose an underscore or a dot of the path, but reads the end of the
    // file name and the suffix.
    EXPECT_TRUE(Contains(text.text, "bmp not found"))
        << text.text << "\nexpected: " << picture << " not found";
    const OcrWord* abort = FindWord(text, "Abort");
    ASSERT_NE(abort, nullptr) << "no Abort button in: " << text.text;
    EXPECT_EQ(FindWord(text, "OK"), nullptr) << "more than the one button: " << text.text;

    PointAt(X(), box);
    switch (std::get<1>(GetParam()).dismissal) {
    case Dismissal::Return:
        X().TapKey(XK_Return);
        break;
    case Dismissal::Escape:
        X().TapKey(XK_Escape);
        break;
    case Dismissal::ClickButton:
        X().MovePointer(box.x + abort->left + abort->width / 2,
                        box.y + abort->top + abort->height / 2);
        X().ClickButton(1);
        break;
    }
    const std::vector<WindowId> mapped = WatchUntilEnd(program_, X(), 5s);
    EXPECT_TRUE(EndsWith(1, 0ms));
    for (const auto& [id, w] : WindowsSeen())
        EXPECT_TRUE(IsMessageBox(w))
            << "the main window was shown: \"" << w.wmName << "\" " << w.width << "x" << w.height;
    EXPECT_EQ(mapped, std::vector<WindowId>{box.id}) << "windows other than the box were mapped";
}

INSTANTIATE_TEST_SUITE_P(Dismissals, MissingPictureTest,
                         ::testing::Combine(::testing::ValuesIn(TestScreens()),
                                            ::testing::ValuesIn(MissingPictureCases)),
                         [](const auto& instance) {
                             return ScreenName(std::get<0>(instance.param)) + "_" +
                                    std::get<1>(instance.param).name;
                         });

struct CorruptPicture {
    const char* name;
    std::string bytes;
};
void PrintTo(const CorruptPicture& c, std::ostream* os) {
    *os << c.name;
}

// The first 30 bytes of a 24-bit 4 × 4 bitmap: the headers stop halfway.
std::string TruncatedBitmap() {
    const unsigned char header[30] = {'B', 'M', 0x66, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0,  0x28,
                                      0,   0,   0,    4, 0, 0, 0, 4, 0, 0, 0,    1, 0, 24, 0};
    return std::string(reinterpret_cast<const char*>(header), sizeof header);
}

const CorruptPicture CorruptPictures[] = {
    {"NotABitmap", "This is a text file, not a Windows bitmap.\n"},
    {"TruncatedBitmap", TruncatedBitmap()},
    {"Empty", ""},
};

class CorruptPictureTest
    : public ProgramTest,
      public ::testing::WithParamInterface<std::tuple<ScreenSize, CorruptPicture>> {};

TEST_P(CorruptPictureTest, ShowsOneErrorBoxThenABlackCentredWindowWithoutFrameLoop) {
    StartScreen(std::get<0>(GetParam()));
    Launch(ProgramEnvironment(), {ProgramCopy(std::get<1>(GetParam()).bytes)});

    const WindowInfo box = WaitForWindow(IsMessageBox, "an error box");
    EXPECT_EQ(box.wmName, "Vesk");
    // Mapped is not yet painted: give the box time to draw its text and button.
    EXPECT_TRUE(KeepsRunning(300ms)) << "the box does not wait for the user";
    const OcrResult text = ReadText(X().Capture(box.x, box.y, box.width, box.height), work_.Path());
    std::cout << "[ e2e ] box \"" << box.wmName << "\" text: " << text.text << "\n";
    ASSERT_NE(FindWord(text, "OK"), nullptr) << "no OK button in: " << text.text;
    EXPECT_GE(text.words.size(), 2u) << "no message besides the button: " << text.text;
    EXPECT_EQ(FindWord(text, "Abort"), nullptr) << text.text;
    PointAt(X(), box);
    X().TapKey(XK_Return);

    const int x = std::max(0, (ScreenWidth() - InitialClientWidth) / 2);
    const int y = std::max(0, (ScreenHeight() - InitialClientHeight) / 2);
    const WindowInfo window = WaitForWindow([&](const WindowInfo& w) { return w.id != box.id; },
                                            "the main window after the box");
    EXPECT_EQ(window.width, InitialClientWidth);
    EXPECT_EQ(window.height, InitialClientHeight);
    EXPECT_EQ(window.x, x);
    EXPECT_EQ(window.y, y);
    const auto boxNow = X().Inspect(box.id);
    EXPECT_FALSE(boxNow && boxNow->viewable) << "the error box is still shown";

    // No frame loop: a second later the window is still black and still small.
    ASSERT_TRUE(KeepsRunning(1s));
    const RgbImage inside = X().Capture(window.x, window.y, window.width, window.height);
    EXPECT_EQ(CountBlack(inside, 8), static_cast<long>(inside.width) * inside.height)
        << "the window is not black";
    const auto later = X().Inspect(window.id);
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(later->width, InitialClientWidth);
    EXPECT_EQ(later->height, InitialClientHeight);
    std::vector<WindowId> mapped = X().WindowsMappedSoFar();
    EXPECT_EQ(mapped, (std::vector<WindowId>{box.id, window.id})) << "more than one error box";

    PointAt(X(), window);
    X().TapKey(XK_Escape);
    EXPECT_TRUE(EndsWith(0));
}

INSTANTIATE_TEST_SUITE_P(Pictures, CorruptPictureTest,
                         ::testing::Combine(::testing::ValuesIn(TestScreens()),
                                            ::testing::ValuesIn(CorruptPictures)),
                         [](const auto& instance) {
                             return ScreenName(std::get<0>(instance.param)) + "_" +
                                    std::get<1>(instance.param).name;
                         });

} // namespace
} // namespace e2e
