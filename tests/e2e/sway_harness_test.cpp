// SPDX-License-Identifier: MIT
// The sway harness on its own: two outputs side by side with their X windows in
// place, outputs added, disabled and enabled again, a client started as the
// session user drawing on one output (the stand-alone program through SDL's
// Wayland driver) and reached by XTest input; and nothing of a session left
// behind when the test process is killed, by the watcher or by the next run.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "tests/e2e/json.h"
#include "tests/e2e/sway.h"
#include "tests/e2e/sway_suite.h"

#ifndef VESK_E2E_PROGRAM
#error "VESK_E2E_PROGRAM must name the program under test"
#endif

namespace e2e {
namespace {

using namespace std::chrono_literals;

bool Differ(const RgbImage& a, const RgbImage& b) {
    return a.width != b.width || a.height != b.height || a.rgb != b.rgb;
}

// The reader of swaymsg's replies.
TEST(JsonValueTest, ReadsWhatSwaymsgPrints) {
    const JsonValue v = JsonValue::Parse(R"( [ { "id": 3, "name": "X11-1", "active": true,
        "focused": false, "scale": 2.0, "rect": { "x": -1280, "y": 0, "width": 1280 },
        "current_workspace": null, "modes": [ ], "title": "caf\u00e9 \ud83d\ude00 \"q\" \\ \/" } ] )");
    ASSERT_TRUE(v.IsArray());
    ASSERT_EQ(v.Items().size(), 1u);
    const JsonValue& o = v.Items()[0];
    EXPECT_TRUE(o.IsObject());
    EXPECT_EQ(o["id"].Number(), 3);
    EXPECT_EQ(o["name"].String(), "X11-1");
    EXPECT_TRUE(o["active"].Boolean());
    EXPECT_FALSE(o["focused"].Boolean(true));
    EXPECT_EQ(o["scale"].Number(), 2.0);
    EXPECT_EQ(o["rect"]["x"].Number(), -1280);
    EXPECT_EQ(o["rect"]["width"].Number(), 1280);
    EXPECT_TRUE(o.Has("current_workspace"));
    EXPECT_EQ(o["current_workspace"].Type(), JsonValue::Kind::Null);
    EXPECT_TRUE(o["modes"].IsArray());
    EXPECT_TRUE(o["modes"].Items().empty());
    EXPECT_EQ(o["title"].String(), "caf\xc3\xa9 \xf0\x9f\x98\x80 \"q\" \\ /");
    // What is missing or of another kind reads as the fallback.
    EXPECT_FALSE(o.Has("pid"));
    EXPECT_EQ(o["pid"].Number(-1), -1);
    EXPECT_EQ(o["name"].Number(7), 7);
    EXPECT_EQ(o["rect"]["x"]["deeper"].String("none"), "none");
}

TEST(JsonValueTest, RefusesMalformedText) {
    for (const char* text : {"", "[", "{\"a\" 1}", "{\"a\": 1,}", "[1 2]", "tru", "\"open",
                             "\"bad \\x escape\"", "\"\\u12\"", "{} {}", "[-]"})
        EXPECT_THROW(JsonValue::Parse(text), std::runtime_error) << "[" << text << "]";
    EXPECT_THROW(JsonValue::Parse(std::string(1000, '[') + std::string(1000, ']')),
                 std::runtime_error)
        << "nesting without a bound";
}

// One session for the whole suite (CTest runs the suite as one test).
class SwayHarnessTest : public SwaySuiteTest {
  protected:
    static void SetUpTestSuite() { StartSession(2); }
    void TearDown() override {
        client_.Kill();
        KeepSessionIfFailed();
    }

    GuardedProcess client_;
};

TEST_F(SwayHarnessTest, TwoOutputsSideBySideEachAnXWindowInPlace) {
    const auto outputs = sway().Outputs();
    ASSERT_GE(outputs.size(), 2u);
    struct Expected {
        const char* name;
        int x;
        Point window;
    };
    for (const Expected& e : {Expected{"X11-1", 0, {0, 0}}, Expected{"X11-2", 1280, {1280, 0}}}) {
        const auto out = sway().Output(e.name);
        ASSERT_TRUE(out.has_value()) << e.name;
        EXPECT_TRUE(out->active) << e.name;
        EXPECT_EQ(out->x, e.x) << e.name;
        EXPECT_EQ(out->y, 0) << e.name;
        EXPECT_EQ(out->width, SwayCompositor::OutputWidth) << e.name;
        EXPECT_EQ(out->height, SwayCompositor::OutputHeight) << e.name;
        const auto window = x().Inspect(sway().OutputWindow(e.name));
        ASSERT_TRUE(window.has_value()) << e.name;
        EXPECT_TRUE(window->viewable) << e.name;
        EXPECT_EQ(window->x, e.window.x) << e.name;
        EXPECT_EQ(window->y, e.window.y) << e.name;
        EXPECT_EQ(window->width, SwayCompositor::OutputWidth) << e.name;
        EXPECT_EQ(window->height, SwayCompositor::OutputHeight) << e.name;
        // An output with nothing on it: sway's plain background, read back
        // at the output's size.
        const RgbImage shot = sway().Capture(e.name);
        EXPECT_EQ(shot.width, SwayCompositor::OutputWidth) << e.name;
        EXPECT_EQ(shot.height, SwayCompositor::OutputHeight) << e.name;
        EXPECT_FALSE(ShowsPicture(shot)) << e.name;
    }
    EXPECT_TRUE(sway().Windows().empty());
}

TEST_F(SwayHarnessTest, StandAloneProgramDrawsOnTheFocusedOutputAndTakesKeys) {
    sway().Message({"focus", "output", "X11-1"});
    Environment env = sway().ClientEnvironment();
    env.Set("SDL_VIDEODRIVER", "wayland");
    sway().StartClient(client_, {session_->ProgramCopy(VESK_E2E_PROGRAM)},
                       File("standalone.stdout"), File("standalone.stderr"), env);

    // A window of the session user's program, with the program's own pid.
    std::optional<SwayWindow> window;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const SwayWindow& w : sway().Windows())
                if (w.pid == client_.Pid()) window = w;
            return window.has_value() || !client_.Running();
        },
        30s))
        << "no window of pid " << client_.Pid() << " in sway's tree";
    ASSERT_TRUE(window.has_value()) << "the program ended: " << ReadFile(File("standalone.stderr"));
    EXPECT_EQ(window->output, "X11-1");
    EXPECT_EQ(window->appId, "vesk");

    RgbImage first;
    ASSERT_TRUE(WaitUntil(
        [&] {
            first = sway().Capture("X11-1");
            return ShowsPicture(first);
        },
        30s, 200ms))
        << "X11-1 shows no picture";
    std::this_thread::sleep_for(1s);
    const RgbImage second = sway().Capture("X11-1");
    EXPECT_TRUE(ShowsPicture(second));
    EXPECT_TRUE(Differ(first, second)) << "the picture does not move";
    EXPECT_FALSE(ShowsPicture(sway().Capture("X11-2"))) << "drawn on the other output too";

    // XTest input into the output's X window reaches the program through sway.
    const Point middle = sway().OnScreen("X11-1", 640, 400);
    x().MovePointer(middle.x, middle.y);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(client_.Running()) << "the pointer's first position over the window ended it";
    x().TapKey(XK_Escape);
    const auto end = client_.WaitForEnd(10s);
    ASSERT_TRUE(end.has_value()) << "Escape did not end the program";
    EXPECT_EQ(*end, (ProcessEnd{true, 0, 0})) << Describe(*end);
    const Point outside = SwayCompositor::Outside();
    x().MovePointer(outside.x, outside.y);
}

TEST_F(SwayHarnessTest, OutputsComeAndGoWithTheirWindows) {
    const std::string added = sway().CreateOutput();
    EXPECT_EQ(added, "X11-3");
    const auto out = sway().Output(added);
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->active);
    EXPECT_EQ(out->width, SwayCompositor::OutputWidth);
    EXPECT_EQ(out->height, SwayCompositor::OutputHeight);
    const auto window = x().Inspect(sway().OutputWindow(added));
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->x, 0);
    EXPECT_EQ(window->y, SwayCompositor::OutputHeight);
    EXPECT_EQ(sway().Capture(added).width, SwayCompositor::OutputWidth);

    // Every output unplugged: sway goes on with none, and grim finds none.
    for (const std::string& name : {std::string("X11-1"), std::string("X11-2"), added})
        sway().RemoveOutput(name);
    EXPECT_TRUE(sway().Outputs().empty());
    EXPECT_THROW(sway().Capture("X11-1"), std::runtime_error);
    ASSERT_TRUE(sway().Running()) << sway().Log();

    // One plugged in again takes the first place.
    const std::string again = sway().CreateOutput();
    EXPECT_EQ(again, "X11-4");
    const auto first = x().Inspect(sway().OutputWindow(again));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->x, 0);
    EXPECT_EQ(first->y, 0);
    EXPECT_EQ(sway().Capture(again).height, SwayCompositor::OutputHeight);
}

// Nothing of a session outlives a test process killed with SIGKILL. The
// session is held by a second run of this binary (the disabled case below);
// this one kills it and looks for what it had started.
struct HeldSession {
    pid_t sway = 0;
    pid_t client = 0;  // the stand-alone program, as the session user
    pid_t sleeper = 0; // `sleep`, as the session user: it needs no compositor
    pid_t watcher = 0;
    pid_t xvfb = 0;
};

constexpr const char* HoldFileVariable = "VESK_E2E_SWAY_HOLD_FILE";

TEST(SwayGuardTest, DISABLED_HoldSession) {
    const char* holdFile = std::getenv(HoldFileVariable);
    ASSERT_NE(holdFile, nullptr);
    SwaySession session(1);
    GuardedProcess client;
    GuardedProcess sleeper;
    Environment env = session.sway->ClientEnvironment();
    env.Set("SDL_VIDEODRIVER", "wayland");
    session.sway->StartClient(client, {session.ProgramCopy(VESK_E2E_PROGRAM)}, "", "", env);
    session.sway->StartClient(sleeper, {"sleep", "300"}, "", "");
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const SwayWindow& w : session.sway->Windows())
                if (w.pid == client.Pid()) return true;
            return false;
        },
        30s));
    {
        std::ofstream out(std::string(holdFile) + ".new");
        out << session.sway->Pid() << " " << client.Pid() << " " << sleeper.Pid() << " "
            << GuardWatcherPid() << " " << session.server->Pid() << "\n";
    }
    std::filesystem::rename(std::string(holdFile) + ".new", holdFile);
    std::this_thread::sleep_for(300s);
}

class SwayGuardKillTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "sway runs as another user: needs root";
    }

    // Starts the holding run and reads what it started.
    HeldSession Hold() {
        const std::string holdFile = work_.File("held");
        Environment env = Environment::Inherited();
        env.Set(HoldFileVariable, holdFile);
        // The killed run cannot remove its session's scratch directory: it
        // makes it in this one, which goes with this test (and which the
        // session user must be able to cross).
        env.Set("TMPDIR", work_.Path());
        namespace fs = std::filesystem;
        fs::permissions(work_.Path(), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
        holder_.Start({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                       "--gtest_filter=SwayGuardTest.DISABLED_HoldSession"},
                      env, work_.File("holder.stdout"), work_.File("holder.stdout"));
        HeldSession held;
        const bool ready =
            WaitUntil([&] { return std::filesystem::exists(holdFile) || !holder_.Running(); }, 60s);
        if (!ready || !holder_.Running())
            throw std::runtime_error("the holding run did not start its session: " +
                                     ReadFile(work_.File("holder.stdout")));
        std::istringstream(ReadFile(holdFile)) >> held.sway >> held.client >> held.sleeper >>
            held.watcher >> held.xvfb;
        return held;
    }

    static ::testing::AssertionResult AllGone(const std::vector<pid_t>& pids,
                                              std::chrono::milliseconds timeout) {
        std::vector<pid_t> alive;
        WaitUntil(
            [&] {
                alive.clear();
                for (pid_t pid : pids)
                    if (ProcessAlive(pid)) alive.push_back(pid);
                return alive.empty();
            },
            timeout);
        if (alive.empty()) return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "still alive:";
        for (pid_t pid : alive)
            failure << " " << pid << " (" << ExecutableOf(pid) << ")";
        return failure;
    }

    // Whether a record file of the holding run is left.
    bool RecordLeft() const {
        const std::string prefix = "run-" + std::to_string(holder_.Pid()) + "-";
        for (const auto& entry : std::filesystem::directory_iterator(GuardRecordDirectory()))
            if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
        return false;
    }

    TempDir work_{"vesk-sway-guard"};
    ChildProcess holder_;
};

TEST_F(SwayGuardKillTest, WatcherKillsTheSessionOfAKilledTest) {
    const HeldSession held = Hold();
    ASSERT_GT(held.watcher, 0);
    for (pid_t pid : {held.sway, held.client, held.sleeper, held.watcher})
        ASSERT_TRUE(ProcessAlive(pid)) << pid;
    // SIGKILL to the test process alone: no destructor runs; its watcher and
    // Xvfb's parent-death signal are all that is left to act.
    holder_.Signal(SIGKILL);
    ASSERT_TRUE(holder_.WaitForEnd(5s).has_value());
    EXPECT_TRUE(AllGone({held.sway, held.client, held.sleeper, held.watcher, held.xvfb}, 5s));
    EXPECT_FALSE(RecordLeft()) << "the watcher left the run's record behind";
}

TEST_F(SwayGuardKillTest, NextRunCleansUpAfterATestKilledWithItsWatcher) {
    const HeldSession held = Hold();
    // The test process and its watcher (one process group) killed at once,
    // as a runner that kills a whole group does.
    holder_.Kill();
    ASSERT_TRUE(holder_.End().has_value());
    ASSERT_TRUE(AllGone({held.watcher}, 2s));
    // Nothing else stops `sleep`: it needs no compositor.
    ASSERT_TRUE(ProcessAlive(held.sleeper)) << "the sleeper ended before the clean-up";
    ASSERT_TRUE(RecordLeft()) << "no record for the next run to clean up after";
    CleanUpAfterEndedRuns();
    EXPECT_TRUE(AllGone({held.sway, held.client, held.sleeper, held.xvfb}, 5s));
    // The record of the killed run is gone with it.
    EXPECT_FALSE(RecordLeft());
}

} // namespace
} // namespace e2e
