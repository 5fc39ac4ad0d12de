// SPDX-License-Identifier: MIT
// End-to-end tests of the GNOME Shell extension on a nested gnome-shell 43:
// the build installed into a scratch prefix, the extension found there and
// enabled, vesk started by it on every monitor. The wallpaper (drawn and moving
// below the top bar, paused under a full-screen window, two monitors, one of
// them turned off and on again, a setting changed while it runs, restarted a
// few times when it ends by itself, kept out of the shell's window lists as
// the shell itself reads them), the screen saver after idle-seconds (what ends
// it and what does not, the pointer hidden, keys kept from a window of the
// test's own, an idle inhibitor held), the preferences window, disabling, a
// monitor at scale 2, vesk unable to draw, and the screen shield. Each suite
// shares one shell and runs as one CTest test.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/gnome_shell.h"
#include "tests/e2e/json.h"
#include "tests/e2e/ocr.h"
#include "tests/e2e/session_suite.h"
#include "tests/texture_fixtures.h"

#if !defined(VESK_E2E_BUILD_DIR) || !defined(VESK_E2E_CMAKE)
#error "VESK_E2E_BUILD_DIR and VESK_E2E_CMAKE must name the build to install"
#endif

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto DrawnTimeout = 60s;
// The extension's wait before it starts a vesk that ended by itself again,
// and how often it does so (extension.js).
constexpr auto RestartWait = 2s;
constexpr int RestartLimit = 3;

// One monitor's pixels below the top bar (which only the first monitor has;
// the strip is left out on every monitor alike).
RgbImage Desktop(const RgbImage& shot, int monitor) {
    return Crop(shot, monitor * GnomeShell::MonitorWidth, GnomeShell::TopBarHeight,
                GnomeShell::MonitorWidth, GnomeShell::MonitorHeight - GnomeShell::TopBarHeight);
}
RgbImage TopBar(const RgbImage& shot) {
    return Crop(shot, 0, 0, GnomeShell::MonitorWidth, GnomeShell::TopBarHeight);
}
// The top bar is black with white text: nearly all of it dark.
bool ShowsTopBar(const RgbImage& bar) {
    return CountBlack(bar, 24) > static_cast<long>(bar.width) * bar.height * 8 / 10;
}
// GNOME's own background here is one flat colour: nearly every pixel of the
// lower half of a monitor (clear of the notifications GNOME shows at the top;
// the pointer may lie there) has the colour of its first pixel.
bool ShowsGnomeBackground(const RgbImage& desktop) {
    const RgbImage half = Crop(desktop, 0, desktop.height / 2, desktop.width, desktop.height / 2);
    const uint8_t* first = half.At(0, 0);
    long same = 0;
    for (int y = 0; y < half.height; ++y)
        for (int x = 0; x < half.width; ++x)
            same += std::equal(first, first + 3, half.At(x, y)) ? 1 : 0;
    return same > static_cast<long>(half.width) * half.height * 99 / 100;
}

// Dark text on a light window as black on white, as the text reader wants
// it: GTK's grey labels and anti-aliased edges would drop out of its own
// threshold.
RgbImage Inked(RgbImage image) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            uint8_t* p = image.At(x, y);
            const uint8_t level = Luminance(p) < 170 ? 0 : 255;
            p[0] = p[1] = p[2] = level;
        }
    return image;
}

// The light window on a monitor, cut out so that the photo around it cannot
// confuse the text reader: the columns a quarter of whose pixels, and the rows
// an eighth of whose pixels, are GTK's near-white, as one box. The whole
// monitor where no such window is.
RgbImage LightWindow(const RgbImage& monitor) {
    std::vector<int> columns(static_cast<size_t>(monitor.width), 0);
    std::vector<int> rows(static_cast<size_t>(monitor.height), 0);
    for (int y = 0; y < monitor.height; ++y)
        for (int x = 0; x < monitor.width; ++x) {
            const uint8_t* p = monitor.At(x, y);
            const auto [low, high] = std::minmax({p[0], p[1], p[2]});
            if (low > 232 && high - low < 12) {
                ++columns[static_cast<size_t>(x)];
                ++rows[static_cast<size_t>(y)];
            }
        }
    int left = -1, right = -1, top = -1, bottom = -1;
    for (int x = 0; x < monitor.width; ++x)
        if (columns[static_cast<size_t>(x)] > monitor.height / 4) {
            if (left < 0) left = x;
            right = x;
        }
    for (int y = 0; y < monitor.height; ++y)
        if (rows[static_cast<size_t>(y)] > monitor.width / 8) {
            if (top < 0) top = y;
            bottom = y;
        }
    if (left < 0 || top < 0) return monitor;
    return Crop(monitor, left, top, right - left + 1, bottom - top + 1);
}

// The mean luminance difference of horizontally neighbouring pixels.
double Sharpness(const RgbImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 1; x < image.width; ++x)
            sum += std::abs(Luminance(image.At(x, y)) - Luminance(image.At(x - 1, y)));
    return sum / (static_cast<double>(image.width - 1) * image.height);
}

using Colour = std::array<uint8_t, 3>;

// A picture of one flat colour (a 24-bit BMP): vesk's ripples over it leave
// it flat, so anything else on the screen stands out.
constexpr Colour Flat{70, 140, 200};
void WriteFlatBmp(const std::string& path, int width, int height, Colour colour) {
    const fixtures::Bytes bmp = fixtures::FlatBitmap(width, height, colour[0], colour[1], colour[2]);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
}

bool Near(const uint8_t* pixel, Colour colour, int tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(pixel[c]) - int(colour[c])) > tolerance) return false;
    return true;
}
// Nearly every pixel of the region has the colour.
bool ShowsColour(const RgbImage& region, Colour colour) {
    long same = 0;
    for (int y = 0; y < region.height; ++y)
        for (int x = 0; x < region.width; ++x)
            same += Near(region.At(x, y), colour, 16) ? 1 : 0;
    return same > static_cast<long>(region.width) * region.height * 98 / 100;
}
// The pixels of the box right of and below the pointer's tip that are far
// from the flat colour: the arrow's black body and white rim, none when the
// pointer is hidden.
constexpr int PointerBox = 32;
constexpr long PointerPixels = 30;
long PointerMarks(const RgbImage& shot, Point pointer) {
    const RgbImage box = Crop(shot, pointer.x, pointer.y, PointerBox, PointerBox);
    long marks = 0;
    for (int y = 0; y < box.height; ++y)
        for (int x = 0; x < box.width; ++x)
            marks += Near(box.At(x, y), Flat, 60) ? 0 : 1;
    return marks;
}

// A text entry of the test's own in a GTK 4 window: its text is written to
// the file named first on each change, and `FILE.active` once the window has
// the keyboard.
constexpr const char* EntryScript = R"(
imports.gi.versions.Gtk = '4.0';
const { Gtk, GLib } = imports.gi;
Gtk.init();
const path = ARGV[0];
const loop = new GLib.MainLoop(null, false);
const window = new Gtk.Window({ title: 'Entry of the tests', default_width: 400, default_height: 120 });
const entry = new Gtk.Entry();
entry.connect('changed', () => GLib.file_set_contents(path, entry.get_text()));
window.set_child(entry);
window.connect('close-request', () => loop.quit());
window.connect('notify::is-active', () => {
    if (window.is_active)
        GLib.file_set_contents(`${path}.active`, 'yes');
});
window.present();
loop.run();
)";

std::string Joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

class GnomeSuite : public SessionSuite<GnomeShellSession> {
  protected:
    GnomeSuite() : SessionSuite("gnome-shell") {}

    static void StartSession(GnomeShellSetup setup) {
        // GNOME's own idle handling must not blank the screen while the
        // tests run; its screen saver's lock stays off.
        setup.settings.push_back({"set", "org.gnome.desktop.session", "idle-delay", "0"});
        setup.settings.push_back({"set", "org.gnome.desktop.screensaver", "lock-enabled", "false"});
        OpenSession([&] {
            session_ = new GnomeShellSession(VESK_E2E_CMAKE, VESK_E2E_BUILD_DIR, setup);
            session_->shell->ShowDesktop();
        });
    }
    void CheckRunning() override {
        ASSERT_TRUE(shell().Running()) << "gnome-shell ended: " << shell().Log();
    }
    void TearDown() override {
        if (!HasFailure() || session_ == nullptr) return;
        session_->work.Keep();
        // What the screen showed at the end, for a look.
        if (shell().Running()) WritePpm(shell().Capture(), session_->work.File("failed.ppm"));
        std::cerr << "[ e2e ] session kept: " << session_->work.Path() << "\n";
    }

    static GnomeShell& shell() { return *session_->shell; }
    static XClient& x() { return *session_->x; }

    // The vesk processes of a role ("wallpaper", "screensaver").
    static std::vector<pid_t> Runs(const std::string& role) {
        std::vector<pid_t> runs;
        for (pid_t pid : shell().ProcessesOf(session_->Program())) {
            const auto args = ArgumentsOf(pid);
            const auto at = std::find(args.begin(), args.end(), "--shell-window");
            if (at != args.end() && at + 1 != args.end() && at[1] == role) runs.push_back(pid);
        }
        return runs;
    }
    static bool WaitForRuns(const std::string& role, size_t count,
                            std::chrono::milliseconds timeout = DrawnTimeout) {
        return WaitUntil([&] { return Runs(role).size() == count; }, timeout);
    }
    // Every monitor below the top bar shows the picture.
    static bool WaitForWallpaper(int monitors) {
        return WaitUntil(
            [&] {
                const RgbImage shot = shell().Capture();
                for (int m = 0; m < monitors; ++m)
                    if (!ShowsPicture(Desktop(shot, m))) return false;
                return true;
            },
            DrawnTimeout, 250ms);
    }
    // The test's own text entry, started and given the keyboard by a click on
    // it, "x" typed into it: keys reach it. The file its text is written to.
    static std::string StartEntry(GuardedProcess& entry) {
        const std::string script = session_->work.File("entry.js");
        {
            std::ofstream out(script);
            out << EntryScript;
        }
        std::filesystem::permissions(script, std::filesystem::perms::owner_all |
                                                 std::filesystem::perms::others_read);
        // A file of its own for each entry: one of an earlier entry would
        // answer before this one shows.
        static int entries = 0;
        const std::string text = shell().Home() + "/entry-" + std::to_string(++entries) + ".txt";
        shell().StartClient(entry, {"gjs", script, text}, "", session_->work.File("entry.log"));
        if (!WaitUntil([&] { return std::filesystem::exists(text + ".active"); }, 30s))
            throw std::runtime_error("the entry never had the keyboard: " +
                                     ReadFile(session_->work.File("entry.log")));
        x().TapKey(XK_x);
        if (!WaitUntil([&] { return ReadFile(text) == "x"; }, 10s))
            throw std::runtime_error("a key typed did not reach the entry: '" + ReadFile(text) + "'");
        return text;
    }
    static void Set(const std::string& key, const std::string& value) {
        session_->ExtensionSetting({"set", ExtensionSchema, key, value});
    }
    static void Reset(const std::string& key) {
        session_->ExtensionSetting({"reset", ExtensionSchema, key});
    }
};

// Two monitors side by side, the extension enabled at start.
class GnomeDesktopTest : public GnomeSuite {
  protected:
    static void SetUpTestSuite() {
        GnomeShellSetup setup;
        setup.monitors = 2;
        setup.eval = true;
        StartSession(setup);
    }
};

TEST_F(GnomeDesktopTest, TheWallpaperMovesOnEveryMonitorBelowTheTopBar) {
    ASSERT_TRUE(WaitForRuns("wallpaper", 2)) << shell().Log();
    ASSERT_TRUE(WaitForWallpaper(2)) << "the picture is not on both monitors";
    const RgbImage before = shell().Capture();
    std::this_thread::sleep_for(1s);
    const RgbImage after = shell().Capture();
    for (int m = 0; m < 2; ++m)
        EXPECT_NE(Desktop(before, m).rgb, Desktop(after, m).rgb) << "monitor " << m << " stands still";
    EXPECT_TRUE(ShowsTopBar(TopBar(after))) << "the top bar is not drawn above the wallpaper";
    // Every vesk is a native Wayland client of the shell, never an X11 one.
    for (pid_t pid : Runs("wallpaper")) {
        EXPECT_TRUE(EnvironmentVariableOf(pid, "WAYLAND_SOCKET").has_value()) << pid;
        EXPECT_FALSE(ProcessStopped(pid)) << pid;
    }
}

TEST_F(GnomeDesktopTest, AFullScreenWindowPausesTheWallpaperOfItsMonitorOnly) {
    ASSERT_TRUE(WaitForRuns("wallpaper", 2)) << shell().Log();
    ASSERT_TRUE(WaitForWallpaper(2));
    GuardedProcess window;
    shell().StartClient(window, {"weston-simple-egl", "-f", "-o"}, "",
                        session_->work.File("window.log"));
    // The window draws black about its triangle: its monitor's corner shows
    // no picture, the other monitor still does.
    int covered = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const RgbImage shot = shell().Capture();
            for (int m = 0; m < 2; ++m)
                if (!ShowsPicture(Crop(Desktop(shot, m), 0, 0, 300, 150))) covered = m;
            return covered >= 0;
        },
        20s))
        << "the window is not above the wallpaper";
    EXPECT_TRUE(ShowsPicture(Desktop(shell().Capture(), 1 - covered)))
        << "the other monitor lost its picture";
    // The wallpaper of the covered monitor is paused, the other's draws on.
    auto paused = [] {
        const auto runs = Runs("wallpaper");
        return std::count_if(runs.begin(), runs.end(), [](pid_t pid) { return ProcessStopped(pid); });
    };
    EXPECT_TRUE(WaitUntil([&] { return paused() == 1; }, 20s))
        << "not exactly one wallpaper paused: " << paused();
    const RgbImage before = shell().Capture();
    std::this_thread::sleep_for(1s);
    EXPECT_NE(Desktop(before, 1 - covered).rgb, Desktop(shell().Capture(), 1 - covered).rgb)
        << "the uncovered monitor stands still";
    window.Stop(2s);
    EXPECT_TRUE(WaitUntil([&] { return paused() == 0; }, 20s)) << "the wallpaper stays paused";
    EXPECT_TRUE(WaitForWallpaper(2));
}

TEST_F(GnomeDesktopTest, ASettingChangedWhileRunningApplies) {
    ASSERT_TRUE(WaitForRuns("wallpaper", 2)) << shell().Log();
    const auto before = Runs("wallpaper");
    Set("cycle", "7");
    Set("join", "'mirror'");
    const bool applied = WaitUntil(
        [&] {
            const auto now = Runs("wallpaper");
            if (now.size() != 2) return false;
            for (pid_t pid : now) {
                const std::string args = Joined(ArgumentsOf(pid));
                if (args.find("--cycle 7") == std::string::npos ||
                    args.find("--join mirror") == std::string::npos)
                    return false;
            }
            return true;
        },
        DrawnTimeout);
    EXPECT_TRUE(applied) << "the wallpapers do not run with the new settings";
    for (pid_t pid : before)
        EXPECT_FALSE(ProcessAlive(pid)) << "the old wallpaper " << pid << " still runs";
    EXPECT_TRUE(WaitForWallpaper(2));

    // The wallpaper turned off gives GNOME's background back, and on again
    // the picture.
    Set("wallpaper", "false");
    EXPECT_TRUE(WaitForRuns("wallpaper", 0, 10s));
    EXPECT_TRUE(WaitUntil([] { return ShowsGnomeBackground(Desktop(shell().Capture(), 1)); }, 10s));
    Set("wallpaper", "true");
    EXPECT_TRUE(WaitForRuns("wallpaper", 2));
    EXPECT_TRUE(WaitForWallpaper(2));
    Reset("cycle");
    Reset("join");
}

// What the screen saver does with input: a move and a key that do nothing,
// then what ends it.
struct SaverEnding {
    const char* name;
    void (*end)(XClient& x);
};
const SaverEnding SaverEndings[] = {
    {"a far move", [](XClient& x) { x.MovePointerBy(60, 60); }},
    {"Escape", [](XClient& x) { x.TapKey(XK_Escape); }},
    {"a button", [](XClient& x) { x.ClickButton(1); }},
};

TEST_F(GnomeDesktopTest, TheScreenSaverCoversEverythingAfterTheIdleTimeUntilInputEndsIt) {
    ASSERT_TRUE(WaitForRuns("wallpaper", 2)) << shell().Log();
    ASSERT_TRUE(WaitForWallpaper(2));
    Set("idle-seconds", "5");
    for (const SaverEnding& ending : SaverEndings) {
        SCOPED_TRACE(ending.name);
        x().MovePointer(GnomeShell::MonitorWidth / 2, GnomeShell::MonitorHeight / 2);
        ASSERT_TRUE(WaitForRuns("screensaver", 2, 30s)) << shell().Log();
        // Each monitor's screen saver comes in its own time.
        ASSERT_TRUE(WaitUntil([] { return ShowsPicture(TopBar(shell().Capture())); }, DrawnTimeout))
            << "the screen saver does not cover the top bar";
        EXPECT_TRUE(WaitUntil([] { return ShowsPicture(Desktop(shell().Capture(), 1)); }, DrawnTimeout))
            << "the screen saver does not cover the second monitor";
        // The wallpapers beneath draw nothing meanwhile.
        for (pid_t pid : Runs("wallpaper"))
            EXPECT_TRUE(ProcessStopped(pid)) << "wallpaper " << pid << " runs under the screen saver";
        // A small move and an ordinary key do nothing.
        x().MovePointerBy(5, 5);
        x().TapKey(XK_a);
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(Runs("screensaver").size(), 2u) << "a small move or a key ended it";
        ending.end(x());
        EXPECT_TRUE(WaitForRuns("screensaver", 0, 10s)) << "it did not end";
        EXPECT_TRUE(WaitUntil([] { return ShowsTopBar(TopBar(shell().Capture())); }, 10s))
            << "the desktop is not back";
        EXPECT_TRUE(WaitForWallpaper(2));
    }
    Reset("idle-seconds");
}

TEST_F(GnomeDesktopTest, TheScreenSaverHidesThePointerAndKeepsKeysFromEveryWindow) {
    ASSERT_TRUE(WaitForRuns("wallpaper", 2)) << shell().Log();
    GuardedProcess entry;
    std::string text;
    ASSERT_NO_THROW(text = StartEntry(entry));
    // Over a flat picture the pointer stands out wherever it is.
    const std::string picture = session_->work.File("flat.bmp");
    WriteFlatBmp(picture, 320, 180, Flat);
    std::filesystem::permissions(picture, std::filesystem::perms::owner_all |
                                              std::filesystem::perms::others_read);
    Set("picture", "'" + picture + "'");
    ASSERT_TRUE(WaitUntil([] { return ShowsColour(Desktop(shell().Capture(), 1), Flat); }, DrawnTimeout))
        << "the flat picture is not the second monitor's wallpaper";
    // The pointer over the wallpaper, clear of any window: it shows.
    x().MovePointer(GnomeShell::MonitorWidth * 3 / 2, GnomeShell::MonitorHeight / 2);
    std::this_thread::sleep_for(500ms);
    const Point pointer = x().Pointer();
    long marks = 0;
    EXPECT_TRUE(WaitUntil(
        [&] { return (marks = PointerMarks(shell().Capture(), pointer)) >= PointerPixels; }, 10s))
        << "the pointer does not show over the wallpaper: " << marks << " pixels";
    std::cout << "[ e2e ] pointer pixels over the wallpaper: " << marks << "\n";

    Set("idle-seconds", "5");
    ASSERT_TRUE(WaitForRuns("screensaver", 2, 30s)) << shell().Log();
    ASSERT_TRUE(WaitUntil(
        [] {
            const RgbImage shot = shell().Capture();
            return ShowsColour(TopBar(shot), Flat) && ShowsColour(Desktop(shot, 1), Flat);
        },
        DrawnTimeout))
        << "the screen saver does not cover the top bar and the second monitor";
    EXPECT_TRUE(WaitUntil([&] { return (marks = PointerMarks(shell().Capture(), pointer)) == 0; }, 10s))
        << "the pointer shows over the screen saver: " << marks << " pixels";
    std::cout << "[ e2e ] pointer pixels under the screen saver: " << marks << "\n";
    // Keys typed meanwhile reach no window, neither now nor once it ended.
    x().TapKey(XK_a);
    x().TapKey(XK_b);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(Runs("screensaver").size(), 2u) << "an ordinary key ended it";
    x().TapKey(XK_Escape);
    EXPECT_TRUE(WaitForRuns("screensaver", 0, 10s)) << "Escape did not end it";
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(ReadFile(text), "x") << "keys typed under the screen saver reached the entry";
    Reset("idle-seconds");
    Reset("picture");
    entry.Stop(2s);
    EXPECT_TRUE(WaitForWallpaper(2));
}

// What the shell lists of each window, read in the shell: vesk's windows by
// their app id, others by title. Alt+Tab's window switcher takes mutter's
// list of every normal window and leaves out those kept from the taskbar
// (altTab.js getWindows); its app switcher and the dash list running apps.
constexpr const char* ShellListsQuery = R"((() => {
    const { Meta, Shell } = imports.gi;
    const Main = imports.ui.main;
    const name = w => (w.get_wm_class() === 'vesk' ? 'vesk' : w.get_title());
    const controls = Main.overview._overview.controls;
    const views = controls._workspacesDisplay._workspacesViews;
    const previews = views.flatMap(v => (v._workspaces || v._workspacesView._workspaces)
        .flatMap(w => w._windows.map(p => name(p.metaWindow))));
    const thumbnails = [controls._thumbnailsBox].concat(views.map(v => v._thumbnails))
        .filter(box => box && box._thumbnails)
        .flatMap(box => box._thumbnails.flatMap(t => t._windows.map(c => name(c.metaWindow))));
    const dash = Main.overview.dash._box.get_children()
        .filter(c => c.child && c.child._delegate && c.child._delegate.app)
        .flatMap(c => c.child._delegate.app.get_windows().map(name));
    return {
        overview: Main.overview.visible && !Main.overview.animationInProgress,
        windows: global.get_window_actors().map(a => name(a.meta_window)),
        windowList: global.get_window_actors().map(a => a.meta_window)
            .filter(w => !w.skip_taskbar).map(name),
        tabList: global.display.get_tab_list(Meta.TabList.NORMAL, null).map(name),
        altTab: imports.ui.altTab.getWindows(null).map(name),
        appSwitcher: Shell.AppSystem.get_default().get_running()
            .flatMap(app => app.get_windows().map(name)),
        previews, thumbnails, dash,
    };
})())";

std::vector<std::string> Names(const JsonValue& list) {
    std::vector<std::string> names;
    for (const JsonValue& item : list.Items())
        names.push_back(item.String());
    return names;
}

TEST_F(GnomeDesktopTest, VeskIsKeptOutOfTheWindowListAltTabTheOverviewAndTheDash) {
    ASSERT_TRUE(WaitForRuns("wallpaper", 2)) << shell().Log();
    ASSERT_TRUE(WaitForWallpaper(2));
    // The entry is the window that every list shows. It opens on the
    // monitor under the pointer: the first one here. (With the entry on the
    // second monitor, closing the overview made gnome-shell 43 log a JS ERROR
    // in its own workspacesView.js, _getSpacing: "workspace is undefined",
    // in three runs of five; not understood yet.)
    x().MovePointer(GnomeShell::MonitorWidth / 2, GnomeShell::MonitorHeight / 2);
    GuardedProcess entry;
    ASSERT_NO_THROW(StartEntry(entry));
    shell().Eval("imports.ui.main.overview.show()");
    JsonValue lists;
    std::string reply;
    ASSERT_TRUE(WaitUntil(
        [&] {
            reply = shell().Eval(ShellListsQuery);
            lists = JsonValue::Parse(reply);
            return lists["overview"].Boolean();
        },
        20s, 500ms))
        << "the overview does not open: " << reply;
    SCOPED_TRACE(reply);
    const auto windows = Names(lists["windows"]);
    EXPECT_EQ(std::count(windows.begin(), windows.end(), "vesk"), 2) << Joined(windows);
    for (const char* list :
         {"windowList", "tabList", "altTab", "appSwitcher", "previews", "thumbnails", "dash"}) {
        SCOPED_TRACE(list);
        const auto names = Names(lists[list]);
        EXPECT_NE(std::find(names.begin(), names.end(), "Entry of the tests"), names.end())
            << Joined(names);
        EXPECT_EQ(std::find(names.begin(), names.end(), "vesk"), names.end()) << Joined(names);
    }
    shell().Eval("imports.ui.main.overview.hide()");
    EXPECT_TRUE(WaitUntil(
        [] {
            return shell().Eval("imports.ui.main.overview.visible || "
                                "imports.ui.main.overview.animationInProgress") == "false";
        },
        20s))
        << "the overview does not close";
    entry.Stop(2s);
    EXPECT_TRUE(WaitForWallpaper(2));
}

// Mutter's dummy monitors, as its DisplayConfig names them and their one mode.
constexpr const char* DummyMonitors[] = {"LVDS1", "LVDS2"};
constexpr const char* DummyMode = "1280x720@60.000";

// The monitors' layout applied through org.gnome.Mutter.DisplayConfig (for
// this session only): the first `count` dummy monitors side by side.
void ApplyMonitors(const GnomeShell& shell, int count) {
    const std::string state = shell.Run(
        {"gdbus", "call", "--session", "--dest", "org.gnome.Mutter.DisplayConfig", "--object-path",
         "/org/gnome/Mutter/DisplayConfig", "--method", "org.gnome.Mutter.DisplayConfig.GetCurrentState"});
    // (uint32 SERIAL, …
    const std::string serial = state.substr(8, state.find(',') - 8);
    std::string monitors = "[";
    for (int m = 0; m < count; ++m)
        monitors += std::string(m ? ", " : "") + "(" + std::to_string(m * GnomeShell::MonitorWidth) +
                    ", 0, 1.0, 0, " + (m ? "false" : "true") + ", [('" + DummyMonitors[m] + "', '" +
                    DummyMode + "', @a{sv} {})])";
    monitors += "]";
    shell.Run({"gdbus", "call", "--session", "--dest", "org.gnome.Mutter.DisplayConfig",
               "--object-path", "/org/gnome/Mutter/DisplayConfig", "--method",
               "org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig", serial, "1", monitors,
               "@a{sv} {}"});
}

TEST_F(GnomeDesktopTest, AMonitorTurnedOffAndOnAgainIsFollowed) {
    ASSERT_TRUE(WaitForRuns("wallpaper", 2)) << shell().Log();
    ASSERT_TRUE(WaitForWallpaper(2));
    const auto before = Runs("wallpaper");
    // The pointer on the monitor that stays.
    x().MovePointer(GnomeShell::MonitorWidth / 2, GnomeShell::MonitorHeight / 2);
    ApplyMonitors(shell(), 1);
    // The shell's window shrinks to the one monitor; one wallpaper, anew.
    EXPECT_TRUE(WaitUntil(
        [] {
            const auto info = x().Inspect(shell().Window());
            return info && info->width == GnomeShell::MonitorWidth;
        },
        20s))
        << "the second monitor is still there";
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto now = Runs("wallpaper");
            return now.size() == 1 && std::find(before.begin(), before.end(), now[0]) == before.end();
        },
        DrawnTimeout))
        << "not one new wallpaper for the one monitor left";
    for (pid_t pid : before)
        EXPECT_FALSE(ProcessAlive(pid)) << "the wallpaper " << pid << " of the old layout still runs";
    EXPECT_TRUE(WaitForWallpaper(1));

    ApplyMonitors(shell(), 2);
    EXPECT_TRUE(WaitUntil(
        [] {
            const auto info = x().Inspect(shell().Window());
            return info && info->width == 2 * GnomeShell::MonitorWidth;
        },
        20s))
        << "the second monitor did not come back";
    EXPECT_TRUE(WaitForRuns("wallpaper", 2)) << shell().Log();
    EXPECT_TRUE(WaitForWallpaper(2)) << "the monitor turned on again has no picture";
}

TEST_F(GnomeDesktopTest, ThePreferencesWindowOpensWithoutAnError) {
    shell().Run({"gnome-extensions", "prefs", ExtensionUuid});
    // It opens on either monitor.
    bool shown = false;
    std::string text;
    WaitUntil(
        [&] {
            const RgbImage shot = shell().Capture();
            for (int m = 0; m < 2 && !shown; ++m) {
                text = ReadText(Inked(LightWindow(Crop(shot, m * GnomeShell::MonitorWidth, 0,
                                                       GnomeShell::MonitorWidth,
                                                       GnomeShell::MonitorHeight))),
                                session_->work.Path())
                           .text;
                shown = Lower(text).find("moving wallpaper") != std::string::npos;
            }
            return shown;
        },
        40s, 1s);
    EXPECT_TRUE(shown) << "no preferences window; the screen reads: " << text;
    EXPECT_EQ(shell().Log().find("prefs.js"), std::string::npos) << shell().Log();
    // Closed again: the preferences app ended by its pid.
    std::vector<pid_t> apps;
    for (pid_t pid : shell().SessionProcesses())
        if (Joined(ArgumentsOf(pid)).find("org.gnome.Shell.Extensions") != std::string::npos)
            apps.push_back(pid);
    for (pid_t pid : apps)
        ::kill(pid, SIGTERM);
    EXPECT_TRUE(WaitUntil(
        [&] { return std::none_of(apps.begin(), apps.end(), [](pid_t p) { return ProcessAlive(p); }); },
        10s));
}

TEST_F(GnomeDesktopTest, DisablingEndsEveryVeskAndBringsGnomesBackgroundBack) {
    ASSERT_TRUE(WaitForRuns("wallpaper", 2)) << shell().Log();
    ASSERT_TRUE(WaitForWallpaper(2));
    shell().Run({"gnome-extensions", "disable", ExtensionUuid});
    EXPECT_TRUE(WaitForRuns("wallpaper", 0, 5s)) << "a vesk outlived the extension";
    EXPECT_TRUE(WaitUntil(
        [] {
            const RgbImage shot = shell().Capture();
            return ShowsGnomeBackground(Desktop(shot, 0)) && ShowsGnomeBackground(Desktop(shot, 1));
        },
        10s))
        << "GNOME's background is not back";
    // Enabled again: one wallpaper per monitor, as at the start.
    shell().Run({"gnome-extensions", "enable", ExtensionUuid});
    EXPECT_TRUE(WaitForRuns("wallpaper", 2)) << shell().Log();
    EXPECT_TRUE(WaitForWallpaper(2));
    EXPECT_EQ(shell().Log().find("JS ERROR"), std::string::npos) << shell().Log();
}

// One monitor; vesk as it runs under GNOME when something fails, and GNOME's
// screen shield (a stand-in display manager makes GNOME offer its lock).
class GnomeFailureTest : public GnomeSuite {
  protected:
    static void SetUpTestSuite() {
        GnomeShellSetup setup;
        setup.monitors = 1;
        setup.displayManager = true;
        StartSession(setup);
    }
};

TEST_F(GnomeFailureTest, AWallpaperThatEndsIsStartedAgainAFewTimesThenLeftToGnome) {
    ASSERT_TRUE(WaitForRuns("wallpaper", 1)) << shell().Log();
    for (int kill = 0; kill <= RestartLimit; ++kill) {
        SCOPED_TRACE("end " + std::to_string(kill + 1));
        const auto runs = Runs("wallpaper");
        ASSERT_EQ(runs.size(), 1u);
        ::kill(runs[0], SIGKILL);
        ASSERT_TRUE(WaitUntil([&] { return !ProcessAlive(runs[0]); }, 5s));
        if (kill < RestartLimit) {
            EXPECT_TRUE(WaitForRuns("wallpaper", 1, RestartWait + 10s)) << "not started again";
        } else {
            std::this_thread::sleep_for(RestartWait + 2s);
            EXPECT_TRUE(Runs("wallpaper").empty()) << "started again after its last restart";
        }
    }
    EXPECT_TRUE(WaitUntil([] { return ShowsGnomeBackground(Desktop(shell().Capture(), 0)); }, 10s));
    EXPECT_NE(shell().Log().find("not started again after 3 restarts"), std::string::npos)
        << shell().Log();
    EXPECT_TRUE(shell().Running());
    // A setting changed starts it afresh.
    Set("cycle", "9");
    EXPECT_TRUE(WaitForRuns("wallpaper", 1)) << shell().Log();
    Reset("cycle");
}

// GNOME's session manager as far as an idle inhibitor goes: its
// InhibitedActions property, 8 (idle) until SIGUSR1 releases the inhibitor,
// as gnome-session says it: a change of the property.
constexpr const char* InhibitingSessionManager = R"(
const { Gio, GLib } = imports.gi;
const Interface = `<node><interface name="org.gnome.SessionManager">
  <property name="InhibitedActions" type="u" access="read"/>
</interface></node>`;
let flags = 8;
const manager = Gio.DBusExportedObject.wrapJSObject(Interface, {
    get InhibitedActions() { return flags; },
});
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 10, () => {
    flags = 0;
    manager.emit_property_changed('InhibitedActions', new GLib.Variant('u', flags));
    print('released');
    return GLib.SOURCE_CONTINUE;
});
Gio.bus_own_name(Gio.BusType.SESSION, 'org.gnome.SessionManager', Gio.BusNameOwnerFlags.NONE,
    connection => manager.export(connection, '/org/gnome/SessionManager'),
    () => print('owned'), () => imports.system.exit(1));
new GLib.MainLoop(null, false).run();
)";

TEST_F(GnomeFailureTest, AnIdleInhibitorKeepsTheScreenSaverAway) {
    ASSERT_TRUE(WaitForRuns("wallpaper", 1)) << shell().Log();
    const std::string script = session_->work.File("session-manager.js");
    {
        std::ofstream out(script);
        out << InhibitingSessionManager;
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all |
                                             std::filesystem::perms::others_read);
    GuardedProcess manager;
    const std::string owned = session_->work.File("session-manager.out");
    shell().StartClient(manager, {"gjs", script}, owned, session_->work.File("session-manager.err"));
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(owned).find("owned") != std::string::npos; }, 20s));
    Set("idle-seconds", "5");
    x().MovePointerBy(30, 30);
    std::this_thread::sleep_for(9s);
    EXPECT_TRUE(Runs("screensaver").empty()) << "the screen saver started under an inhibitor";
    // The inhibitor released, the next idle time brings it.
    manager.Signal(SIGUSR1);
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(owned).find("released") != std::string::npos; }, 10s));
    x().MovePointerBy(-30, -30);
    EXPECT_TRUE(WaitForRuns("screensaver", 1, 20s)) << shell().Log();
    EXPECT_TRUE(WaitUntil([] { return ShowsPicture(TopBar(shell().Capture())); }, DrawnTimeout));
    x().TapKey(XK_Escape);
    EXPECT_TRUE(WaitForRuns("screensaver", 0, 10s));
    manager.Stop(2s);
    Reset("idle-seconds");
}

TEST_F(GnomeFailureTest, TheScreenShieldEndsTheScreenSaverAndNothingOfVeskStaysAbove) {
    ASSERT_TRUE(WaitForRuns("wallpaper", 1)) << shell().Log();
    Set("idle-seconds", "5");
    ASSERT_TRUE(WaitForRuns("screensaver", 1, 30s)) << shell().Log();
    ASSERT_TRUE(WaitUntil([] { return ShowsPicture(TopBar(shell().Capture())); }, DrawnTimeout));
    shell().Run({"gdbus", "call", "--session", "--dest", "org.gnome.ScreenSaver", "--object-path",
                 "/org/gnome/ScreenSaver", "--method", "org.gnome.ScreenSaver.Lock"});
    EXPECT_TRUE(WaitForRuns("screensaver", 0, 5s)) << "the screen saver outlived the shield";
    // At the lock GNOME disables the extension: no wallpaper either, and the
    // shield's own pixels.
    EXPECT_TRUE(WaitForRuns("wallpaper", 0, 5s)) << "a wallpaper runs under the lock screen";
    EXPECT_TRUE(shell().Running());
    Reset("idle-seconds");
}

// Two monitors, the second at scale 2 (its 1280 x 720 pixels are 640 x 360 of
// the layout).
class GnomeScaleTest : public GnomeSuite {
  protected:
    static void SetUpTestSuite() {
        GnomeShellSetup setup;
        setup.monitors = 2;
        setup.scales = "1,2";
        StartSession(setup);
    }
};

TEST_F(GnomeScaleTest, AMonitorAtScaleTwoIsCoveredWholeAtItsFullPixels) {
    ASSERT_TRUE(WaitForRuns("wallpaper", 2)) << shell().Log();
    ASSERT_TRUE(WaitForWallpaper(2)) << "the picture is not on both monitors";
    // Every corner of the scaled monitor shows the picture, none GNOME's
    // background: the window covers it whole.
    const RgbImage scaled = Crop(shell().Capture(), GnomeShell::MonitorWidth, 0,
                                 GnomeShell::MonitorWidth, GnomeShell::MonitorHeight);
    const int w = scaled.width / 4, h = scaled.height / 4;
    for (const Point corner : {Point{0, 0}, Point{3 * w, 0}, Point{0, 3 * h}, Point{3 * w, 3 * h}})
        EXPECT_TRUE(ShowsPicture(Crop(scaled, corner.x, corner.y, w, h)))
            << "corner " << corner.x << "," << corner.y;
    // Drawn at its full pixels, as sharp as the monitor at scale 1: a half
    // size enlarged twice would differ about half as much from one pixel to
    // the next.
    const RgbImage shot = shell().Capture();
    const double one = Sharpness(Desktop(shot, 0)), two = Sharpness(Desktop(shot, 1));
    std::cout << "[ e2e ] pixel-to-pixel difference: scale 1 " << one << ", scale 2 " << two << "\n";
    EXPECT_GT(two, 0.75 * one) << "the monitor at scale 2 shows an enlarged half-size picture";
}

// vesk unable to draw: the GL without multitexture.
class GnomeNoGlTest : public GnomeSuite {
  protected:
    static void SetUpTestSuite() {
        GnomeShellSetup setup;
        setup.monitors = 1;
        setup.variables.push_back({"MESA_EXTENSION_OVERRIDE", "-GL_ARB_multitexture"});
        StartSession(setup);
    }
};

TEST_F(GnomeNoGlTest, TheShellKeepsRunningWithItsOwnBackground) {
    // vesk says what it lacks and ends with 1; the extension says it once and
    // leaves GNOME's background.
    ASSERT_TRUE(WaitUntil(
        [] { return shell().Log().find("GNOME's background stays") != std::string::npos; }, 60s))
        << shell().Log();
    const std::string log = shell().Log();
    EXPECT_NE(log.find("GL_ARB_multitexture"), std::string::npos) << log;
    std::this_thread::sleep_for(RestartWait + 2s);
    EXPECT_TRUE(Runs("wallpaper").empty()) << "started again";
    EXPECT_EQ(shell().Log().find("starting it again"), std::string::npos) << shell().Log();
    EXPECT_TRUE(ShowsGnomeBackground(Desktop(shell().Capture(), 0)));
    EXPECT_TRUE(ShowsTopBar(TopBar(shell().Capture())));
    EXPECT_TRUE(shell().Running());
}

} // namespace
} // namespace e2e
