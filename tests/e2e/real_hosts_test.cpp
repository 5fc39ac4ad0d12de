// SPDX-License-Identifier: MIT
// End-to-end tests with the real screensaver hosts, xscreensaver and
// xsecurelock, running the installed program on both monitors of a private
// screen. The hosts refuse to run as root, so they run as an ordinary user
// with a home of their own; every process they start is found in /proc as a
// descendant of the host and killed by its pid at the end. Run as that user
// they lose the parent-death signal and would outlive a test that is killed:
// each one is also written to the test's process record, which the next run
// and CTest's clean-up test (LeftBehind, e2e_clean_up) read to kill what was
// left.
#include <X11/keysym.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <utility>

#include "tests/e2e/process_record.h"
#include "tests/e2e/program_fixture.h"
#include "tests/e2e/session_user.h"
#include "tests/e2e/stand_in_host.h"

#ifndef VESK_E2E_BUILD_DIR
#error "VESK_E2E_BUILD_DIR must name the build to install"
#endif
#ifndef VESK_E2E_CMAKE
#error "VESK_E2E_CMAKE must name cmake"
#endif

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr ScreenSize TwoMonitors{1280, 720};
// The hosts start slowly on a loaded machine (Mesa, a GL visual probe, nice 10).
constexpr auto DrawnTimeout = 90s;
constexpr auto EndTimeout = 30s;

class RealHostTest : public ProgramTest {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the hosts run as another user: needs root";
        ClearLeftRecords();
        // Savers orphaned by a host's helper come to this process, where the
        // clean-up still finds them.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        // The user the hosts run as.
        try {
            user_ = EnsureSessionUser();
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        record_ = std::make_unique<ProcessRecord>(user_.uid);

        // The user reaches the scratch directory, owns its home there, and
        // runs the program installed there.
        fs::permissions(work_.Path(), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
        home_ = work_.File("home");
        fs::create_directories(home_);
        ASSERT_EQ(chown(home_.c_str(), user_.uid, user_.gid), 0);
        const std::string prefix = work_.File("prefix");
        const ProcessEnd installed =
            RunToEnd({VESK_E2E_CMAKE, "--install", VESK_E2E_BUILD_DIR, "--prefix", prefix},
                     Environment::Inherited(), 120s, work_.File("install.log"),
                     work_.File("install.log.err"));
        ASSERT_EQ(installed, (ProcessEnd{true, 0, 0}))
            << "cmake --install: " << ReadFile(work_.File("install.log.err"));
        // Where the hosts look for their hacks: a link to the program beside
        // its picture.
        vesk_ = prefix + "/libexec/xscreensaver/vesk";
        ASSERT_TRUE(fs::exists(vesk_)) << "no " << vesk_ << " installed";
        veskReal_ = fs::canonical(vesk_).string();

        StartScreen(TwoMonitors);
        Server().SplitIntoTwoMonitors();
    }

    void TearDown() override {
        // Only while the host is unreaped is its pid surely still its own.
        if (host_.Running()) KillProcessTree(host_.Pid());
        host_.Kill();
        for (pid_t pid : savers_)
            if (ProcessAlive(pid) && ExecutableOf(pid) == veskReal_) kill(pid, SIGKILL);
        // Whatever got away from the tree (a saver in a process group of its own
        // whose parent ended).
        record_.reset();
        if (HasFailure())
            std::cerr << "[ e2e ] host log:\n" << ReadFile(work_.File("host.stderr")) << "\n";
        ProgramTest::TearDown();
    }

    // The host user's environment on the private screen: nothing of root's.
    Environment UserEnvironment() {
        Environment env = SessionEnvironment(user_, home_);
        env.Set("DISPLAY", Server().DisplayName());
        // As in the other end-to-end tests: Mesa's software renderer with two
        // threads for each saver.
        SetProgramVariables(env);
        return env;
    }
    std::vector<std::string> AsUser(std::vector<std::string> argv) const {
        return e2e::AsUser(user_, std::move(argv));
    }
    void WriteUserFile(const std::string& path, const std::string& text, fs::perms mode) {
        std::ofstream(path) << text;
        fs::permissions(path, mode);
        ASSERT_EQ(chown(path.c_str(), user_.uid, user_.gid), 0);
    }
    // setpriv execs the host: the child's pid is the host's.
    void StartHost(const std::vector<std::string>& argv, Environment env) {
        // Inherited by all it starts, which marks them as this test's.
        env.Set(ProcessRecord::MarkVariable, record_->Mark());
        host_.Start(AsUser(argv), env, work_.File("host.stdout"), work_.File("host.stderr"));
        record_->Add(host_.Pid());
    }

    // The installed program's processes among the host's descendants.
    std::vector<pid_t> Savers() {
        std::vector<pid_t> found;
        for (pid_t pid : Descendants(host_.Pid())) {
            record_->Add(pid);
            if (ExecutableOf(pid) == veskReal_) found.push_back(pid);
        }
        savers_.insert(found.begin(), found.end());
        std::sort(found.begin(), found.end());
        return found;
    }

    Rect Monitor(int index) const {
        return Rect{index * TwoMonitors.width / 2, 0, TwoMonitors.width / 2, TwoMonitors.height};
    }
    bool Drawn(const Rect& area) {
        const RgbImage image = X().Capture(area.x, area.y, area.width, area.height);
        return ShowsPicture(image) && LargestBlackSquare(image, 0) <= 3;
    }

    // Waits until both monitors show the picture, drawn by two savers.
    std::vector<pid_t> WaitForBothMonitors() {
        const auto deadline = std::chrono::steady_clock::now() + DrawnTimeout;
        for (;;) {
            const std::vector<pid_t> savers = Savers();
            if (savers.size() == 2 && Drawn(Monitor(0)) && Drawn(Monitor(1))) return savers;
            if (!host_.Running())
                throw std::runtime_error("the host ended (" + Describe(*host_.End()) +
                                         ") before both monitors were drawn");
            if (std::chrono::steady_clock::now() >= deadline)
                throw std::runtime_error("both monitors not drawn within " +
                                         std::to_string(DrawnTimeout.count()) +
                                         " s; savers: " + std::to_string(savers.size()));
            std::this_thread::sleep_for(100ms);
        }
    }

    // Each saver's command line and the window its host gave it, for the log.
    static void PrintSavers(const std::vector<pid_t>& savers) {
        for (pid_t pid : savers) {
            const auto args = ArgumentsOf(pid);
            std::cout << "[ e2e ] saver " << pid << ":";
            for (const auto& a : args)
                std::cout << " " << a;
            std::cout << ", XSCREENSAVER_WINDOW="
                      << EnvironmentVariableOf(pid, "XSCREENSAVER_WINDOW").value_or("(unset)")
                      << "\n";
        }
    }

    // Each monitor's picture pans to the left at the rate of its width. The
    // savers run at nice 10 and, on a busy machine, may show a frame several
    // hundred milliseconds old in either capture; two seconds apart keeps that
    // within the bounds.
    void ExpectBothMonitorsPan() {
        for (int index : {0, 1}) {
            const Rect area = Monitor(index);
            const auto t0 = std::chrono::steady_clock::now();
            const RgbImage before = X().Capture(area.x, area.y, area.width, area.height);
            std::this_thread::sleep_for(2000ms);
            const RgbImage after = X().Capture(area.x, area.y, area.width, area.height);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const double expected = area.width * 3.0 / 24.0 * seconds;
            const int shift =
                MedianBandShift(before, after, 7, 24, -20, static_cast<int>(expected * 2.5));
            std::cout << "[ e2e ] monitor " << index << ": pan " << shift << " px in " << seconds
                      << " s, expected about " << expected << " px\n";
            EXPECT_GE(shift, expected * 0.5) << "monitor " << index;
            EXPECT_LE(shift, expected * 1.5) << "monitor " << index;
        }
    }

    // Waits until none of `savers` is left.
    ::testing::AssertionResult AllEnd(const std::vector<pid_t>& savers) {
        const auto deadline = std::chrono::steady_clock::now() + EndTimeout;
        while (std::any_of(savers.begin(), savers.end(), ProcessAlive)) {
            if (std::chrono::steady_clock::now() >= deadline)
                return ::testing::AssertionFailure()
                       << "savers still running " << EndTimeout.count() << " s later";
            std::this_thread::sleep_for(20ms);
        }
        return ::testing::AssertionSuccess();
    }

    std::string HostLog() const { return ReadFile(work_.File("host.stderr")); }

    // The runs of each host, in the test bodies below; pictureOption is what
    // the savers are given besides the host's own options.
    void RunXscreensaver(const std::string& pictureOption);
    void RunXsecurelock(const std::string& pictureOption);

    SessionUser user_;
    std::string home_;
    std::string vesk_;     // the installed program, as the hosts are told it
    std::string veskReal_; // its executable, links resolved
    ChildProcess host_;
    std::set<pid_t> savers_; // every saver seen, for the clean-up
    std::unique_ptr<ProcessRecord> record_;
};

// Lines of the host's log that report a saver's failure.
std::vector<std::string> CrashReports(const std::string& log) {
    std::vector<std::string> found;
    for (const std::string& line : SplitLines(log)) {
        if (line.find("vesk") == std::string::npos) continue;
        for (const char* word : {"crash", "abnormal", "unexpected", "signal", "core dumped"})
            if (line.find(word) != std::string::npos) {
                found.push_back(line);
                break;
            }
    }
    return found;
}

// xscreensaver as its users set it up: one hack, GL, on every monitor; blanked
// on request, unblanked by a mouse move, which ends both savers without a
// crash in its log.
void RealHostTest::RunXscreensaver(const std::string& pictureOption) {
    WriteUserFile(home_ + "/.xscreensaver",
                  "mode: one\n"
                  "selected: 0\n"
                  "timeout: 0:30:00\n"
                  "cycle: 0:00:00\n"
                  "lock: False\n"
                  "fade: False\n"
                  "unfade: False\n"
                  "splash: False\n"
                  "dpmsEnabled: False\n"
                  "grabDesktopImages: False\n"
                  "programs: GL: " +
                      vesk_ + " --root" + pictureOption + " \\n\n",
                  fs::perms::owner_read | fs::perms::owner_write);
    const Environment env = UserEnvironment();
    StartHost({"xscreensaver", "-no-splash", "-verbose"}, env);

    // The daemon answers once it has started.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        const ProcessEnd end = RunToEnd(AsUser({"xscreensaver-command", "-activate"}), env, 30s);
        if (end == ProcessEnd{true, 0, 0}) break;
        ASSERT_TRUE(host_.Running()) << "xscreensaver ended: " << Describe(*host_.End());
        Savers(); // records what the daemon has started so far
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "xscreensaver never answered";
        std::this_thread::sleep_for(500ms);
    }

    const std::vector<pid_t> savers = WaitForBothMonitors();
    PrintSavers(savers);
    ExpectBothMonitorsPan();
    // Neither ended and was started again on the way.
    EXPECT_EQ(Savers(), savers) << "a saver was restarted";

    // A mouse moves: xscreensaver unblanks and ends the savers.
    X().MovePointer(TwoMonitors.width / 2, TwoMonitors.height / 2);
    const auto moved = std::chrono::steady_clock::now();
    for (int step = 0; step < 50 && std::any_of(savers.begin(), savers.end(), ProcessAlive);
         ++step) {
        X().MovePointerBy(step % 2 == 0 ? 60 : -60, 40);
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(AllEnd(savers));
    std::cout << "[ e2e ] savers gone "
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - moved)
                     .count()
              << " ms after the first move\n";
    const std::string log = HostLog();
    EXPECT_NE(log.find("unblanking"), std::string::npos) << "xscreensaver did not unblank";
    EXPECT_EQ(CrashReports(log), std::vector<std::string>{});
    EXPECT_TRUE(host_.Running()) << "xscreensaver ended: " << Describe(*host_.End());
    EXPECT_TRUE(Savers().empty()) << "a saver was started again";
}

// xsecurelock with the program as its saver module: both monitors drawn while
// locked; an unlock (a key starts the authentication module, which here
// accepts at once) ends both savers and xsecurelock itself with exit 0.
void RealHostTest::RunXsecurelock(const std::string& pictureOption) {
    const std::string auth = work_.File("auth_accept");
    WriteUserFile(auth, "#!/bin/sh\n# Accepts whoever asks.\nexit 0\n",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec);
    Environment env = UserEnvironment();
    // The saver is a program, not a command line: options need a wrapper.
    std::string saver = vesk_;
    if (!pictureOption.empty()) {
        saver = work_.File("saver");
        WriteUserFile(saver, "#!/bin/sh\nexec " + vesk_ + pictureOption + " \"$@\"\n",
                      fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec);
    }
    env.Set("XSECURELOCK_SAVER", saver);
    env.Set("XSECURELOCK_AUTH", auth);
    StartHost({"xsecurelock"}, env);

    const std::vector<pid_t> savers = WaitForBothMonitors();
    PrintSavers(savers);
    ExpectBothMonitorsPan();
    EXPECT_EQ(Savers(), savers) << "a saver was restarted";

    // xsecurelock holds the keyboard; a key starts the authentication.
    const auto pressed = std::chrono::steady_clock::now();
    for (int attempt = 0; attempt < 20 && host_.Running(); ++attempt) {
        X().TapKey(XK_space);
        if (host_.WaitForEnd(1000ms)) break;
    }
    const auto end = host_.WaitForEnd(EndTimeout);
    ASSERT_TRUE(end.has_value()) << "still locked " << EndTimeout.count() << " s after the key";
    EXPECT_EQ(*end, (ProcessEnd{true, 0, 0})) << "xsecurelock: " << Describe(*end);
    EXPECT_TRUE(AllEnd(savers));
    std::cout << "[ e2e ] unlocked, savers gone "
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                           pressed)
                     .count()
              << " ms after the key\n";
    EXPECT_EQ(CrashReports(HostLog()), std::vector<std::string>{});
}

TEST_F(RealHostTest, Xscreensaver) {
    RunXscreensaver("");
}

TEST_F(RealHostTest, Xsecurelock) {
    RunXsecurelock("");
}

// A picture that is not there does not end the savers (the hosts would start
// them again, over and over): each says so on one line, shows the picture
// beside it, and the same two savers run until the host ends them.
constexpr const char* MissingPictureOption = " --picture /nonexistent/photos";
constexpr const char* MissingPictureLine = "vesk: /nonexistent/photos not found";

// The hosts pass their savers' stderr on to their own.
void ExpectOneLineFromEachSaver(const std::string& log) {
    size_t lines = 0;
    for (const std::string& line : SplitLines(log))
        if (line.find(MissingPictureLine) != std::string::npos) ++lines;
    EXPECT_EQ(lines, 2u) << "one line from each saver: " << log;
}

TEST_F(RealHostTest, XscreensaverWithAMissingPicture) {
    RunXscreensaver(MissingPictureOption);
    ExpectOneLineFromEachSaver(HostLog());
}

TEST_F(RealHostTest, XsecurelockWithAMissingPicture) {
    RunXsecurelock(MissingPictureOption);
    ExpectOneLineFromEachSaver(HostLog());
}

// CTest's clean-up after the end-to-end tests (also after one that timed out
// and was killed): what the records of tests that are gone list (as root, who
// alone may end the hosts' user's processes), and the displays their servers
// left, and the session user's test password if one is left set.
TEST(LeftBehind, ProcessesAndDisplaysOfKilledTestsAreCleared) {
    std::vector<pid_t> killed;
    if (geteuid() == 0) {
        killed = ClearLeftRecords();
        RestoreLeftPassword();
    }
    int displays = 0;
    for (int n = XvfbServer::FirstDisplay; n <= XvfbServer::LastDisplay; ++n)
        if (ClearLeftDisplay(n)) ++displays;
    std::cout << "[ e2e ] left by killed tests: " << killed.size() << " processes, " << displays
              << " displays\n";
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::any_of(killed.begin(), killed.end(), ProcessAlive) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    for (pid_t pid : killed)
        EXPECT_FALSE(ProcessAlive(pid)) << pid << " survived SIGKILL";
}

} // namespace
} // namespace e2e
