// SPDX-License-Identifier: MIT
// Tests of the end-to-end harness itself: child processes, Xvfb servers, the X
// client's window list, input, capture and close requests (checked against
// windows the test makes on a second connection), OCR, the picture
// measurements, and the session user's test password.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "tests/e2e/compositor_start.h"
#include "tests/e2e/frame_counter.h"
#include "tests/e2e/image.h"
#include "tests/e2e/ocr.h"
#include "tests/e2e/process.h"
#include "tests/e2e/process_record.h"
#include "tests/e2e/session_user.h"
#include "tests/e2e/temp_dir.h"
#include "tests/e2e/x_client.h"
#include "tests/e2e/xvfb.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Signal 0 delivers nothing and just checks the pid. A refusal such as EPERM still means that the
// process is there, so ESRCH alone counts as gone. A zombie still exists by this test, which is
// what lets the tests below tell a reaped child from one that has merely ended.
bool ProcessExists(pid_t pid) {
    return kill(pid, 0) == 0 || errno != ESRCH;
}
// stat succeeds for every kind of file, sockets included, so this also serves for the X servers'
// sockets. A path that cannot be examined for another reason reads as absent.
bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// ---------------------------------------------------------------- holders

// Two tests below start this binary again as a child that holds something and
// waits to be killed; VESK_E2E_HOLD says which, before any test runs, and the
// child writes what it holds to VESK_E2E_HOLD_FILE.

// Writes `text` to `file` in one step (through a rename), then waits for SIGKILL.
[[noreturn]] void AnnounceAndWait(const std::string& file, const std::string& text) {
    // The partial file sits beside the final one, so the rename stays on one file system and is
    // atomic: a test polling `file` sees either nothing or the whole text. The temporary stream is
    // closed at the end of its statement, which puts the text in the file before the rename.
    const std::string partial = file + ".part";
    std::ofstream(partial) << text;
    std::rename(partial.c_str(), file.c_str());
    // pause returns after a handled signal, hence the loop. Since this function does not return,
    // the caller's locals are never destroyed, and what they hold is left behind when SIGKILL
    // comes.
    for (;;)
        pause();
}

// "server": an Xvfb server; writes "DISPLAY SERVER_PID".
[[noreturn]] void HoldServer(const std::string& file) {
    XvfbServer server(320, 240);
    AnnounceAndWait(file,
                    std::to_string(server.Number()) + " " + std::to_string(server.Pid()) + "\n");
}

// "processes": a shell run as the user nobody, with a child in a session of
// its own, both recorded, and one more started later and not recorded, which
// only the record's mark in its environment names; writes the record's path
// and the unrecorded pid.
[[noreturn]] void HoldProcesses(const std::string& file) {
    // The uid matches the one given to setpriv below, so the record and the processes belong to
    // the same user.
    ProcessRecord record(65534);
    Environment env = Environment::Inherited();
    // Set before either child starts, so that both carry the mark in their environment, the
    // recorded one and the one that is not.
    env.Set(ProcessRecord::MarkVariable, record.Mark());
    const std::vector<std::string> asNobody{"setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups"};
    std::vector<std::string> argv = asNobody;
    // The background sleep leads a session of its own, outside the shell's process group. exec
    // then turns the shell into the second sleep under the same pid, so shell.Pid() stays valid
    // and the first sleep stays its child.
    argv.insert(argv.end(), {"sh", "-c", "setsid sleep 300 & exec sleep 301"});
    ChildProcess shell;
    shell.Start(argv, env);
    record.Add(shell.Pid());
    // Waits up to 500 × 10 ms = 5 s for the background child to appear. If it does not, the record
    // ends up with one pid, and the test that reads it fails on its count of two.
    for (int i = 0; i < 500 && Descendants(shell.Pid()).empty(); ++i)
        std::this_thread::sleep_for(10ms);
    for (pid_t pid : Descendants(shell.Pid()))
        record.Add(pid);
    // Started with the same marked environment but not passed to record.Add, so its pid reaches
    // the test through the announcement alone.
    argv = asNobody;
    argv.insert(argv.end(), {"sleep", "302"});
    ChildProcess late;
    late.Start(argv, env);
    AnnounceAndWait(file, record.Path() + "\n" + std::to_string(late.Pid()) + "\n");
}

// Runs during static initialisation, before main and so before GoogleTest. In a holder child the
// initialiser does not return. The holders therefore must not depend on globals of other source
// files that are themselves initialised at run time, as the order between files is not fixed.
[[maybe_unused]] const bool holding = [] {
    const char* role = std::getenv("VESK_E2E_HOLD");
    const char* file = std::getenv("VESK_E2E_HOLD_FILE");
    // An ordinary test run lacks the variables and goes on to main from here.
    if (role == nullptr || file == nullptr) return false;
    if (std::string(role) == "server") HoldServer(file);
    // HoldServer does not return, so this line is reached for any role other than "server", not
    // just for "processes".
    HoldProcesses(file);
}();

// ---------------------------------------------------------------- processes

struct EndCase {
    // Becomes part of the test's name, so it may hold letters, digits and underscores, but no
    // spaces or dashes.
    const char* name;
    const char* script;
    // In the order exited, exit code, signal: {true, 3, 0} for a normal exit with 3, {false, -1,
    // SIGTERM} for an end by a signal.
    ProcessEnd expected;
};

// GoogleTest finds this overload through the argument's namespace and shows the script in failure
// messages instead of the struct's raw bytes.
void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.script;
}

class ProcessEndTest : public ::testing::TestWithParam<EndCase> {};

// Each script ends at once, so the 5 s limit matters only when something hangs. The ASSERT guards
// the dereferences after it.
TEST_P(ProcessEndTest, ReportsHowTheChildEnded) {
    ChildProcess child;
    child.Start({"sh", "-c", GetParam().script}, Environment::Inherited());
    const auto end = child.WaitForEnd(5s);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, GetParam().expected) << Describe(*end);
    EXPECT_FALSE(child.Running());
}

// In the scripts $$ is the shell's own pid, so the shell itself dies of the signal and the harness
// sees a signalled child, not an exit code that a shell made from one.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ProcessEndTest,
    ::testing::Values(EndCase{"ExitZero", "exit 0", {true, 0, 0}},
                      EndCase{"ExitThree", "exit 3", {true, 3, 0}},
                      EndCase{"Terminated", "kill -TERM $$", {false, -1, SIGTERM}},
                      EndCase{"Killed", "kill -KILL $$", {false, -1, SIGKILL}}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(ProcessTest, PassesItsEnvironmentAndCapturesBothStreams) {
    TempDir dir;
    Environment env = Environment::Inherited();
    env.Set("E2E_VALUE", "first");
    env.Set("E2E_VALUE", "second"); // a second Set replaces the first
    env.Set("E2E_GONE", "x");
    env.Unset("E2E_GONE");
    ChildProcess child;
    // ${E2E_GONE-unset}, without a colon, gives its default only when the variable is missing, not
    // when it is empty. The word "unset" in the output thus proves that Unset removed the variable
    // rather than blanking it.
    child.Start({"sh", "-c", "echo \"$E2E_VALUE ${E2E_GONE-unset}\"; echo oops >&2; exit 4"}, env,
                dir.File("out"), dir.File("err"));
    const auto end = child.WaitForEnd(5s);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, (ProcessEnd{true, 4, 0}));
    EXPECT_EQ(ReadFile(dir.File("out")), "second unset\n");
    EXPECT_EQ(ReadFile(dir.File("err")), "oops\n");
    // Get reads the Environment object itself, so the object and what the child saw are checked
    // separately.
    EXPECT_EQ(env.Get("E2E_VALUE"), std::optional<std::string>("second"));
    EXPECT_FALSE(env.Get("E2E_GONE").has_value());
}

TEST(ProcessTest, TimeoutLeavesTheChildRunningAndKillReapsIt) {
    ChildProcess child;
    child.Start({"sleep", "30"}, Environment::Inherited());
    // 100 ms against a sleep of 30 s: an empty result means the time passed, and it must leave the
    // child untouched.
    EXPECT_FALSE(child.WaitForEnd(100ms).has_value());
    EXPECT_TRUE(child.Running());
    const pid_t pid = child.Pid();
    child.Kill();
    // No wait stands between Kill and End, so Kill has to collect the child's status before it
    // returns.
    ASSERT_TRUE(child.End().has_value());
    EXPECT_EQ(*child.End(), (ProcessEnd{false, -1, SIGKILL}));
    EXPECT_FALSE(ProcessExists(pid)) << "the killed child was left as a zombie";
}

TEST(ProcessTest, AZombieAnswersKillZeroButIsNotRunning) {
    ChildProcess child;
    child.Start({"true"}, Environment::Inherited());
    std::this_thread::sleep_for(200ms); // it has exited by now, but nobody reaped it
    // This check has to come before Running(), which reaps the child as a side effect. Once that
    // has happened, signal 0 no longer finds the pid.
    EXPECT_EQ(kill(child.Pid(), 0), 0) << "expected an unreaped zombie";
    EXPECT_FALSE(child.Running());
    EXPECT_FALSE(ProcessExists(child.Pid()));
}

// The exec fails in the new process, yet the error has to surface in Start as an exception with
// the program and the system's reason, not as a child that exits early. FAIL() leaves the test
// without throwing, so the handler does not catch it.
TEST(ProcessTest, AProgramThatCannotBeExecutedThrows) {
    ChildProcess child;
    try {
        child.Start({"/nonexistent/vesk-e2e-program"}, Environment::Inherited());
        FAIL() << "started";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot execute /nonexistent/vesk-e2e-program: No such file or directory");
    }
}

TEST(ProcessTest, DestructionKillsARunningChild) {
    // Declared outside the block because the pid is needed after the child object is gone.
    // ProcessExists would still find a zombie, so the destructor has to reap as well as kill.
    pid_t pid;
    {
        ChildProcess child;
        child.Start({"sleep", "30"}, Environment::Inherited());
        pid = child.Pid();
    }
    EXPECT_FALSE(ProcessExists(pid));
}

// A newline ends a line and does not open another: "one\n" is one line, while "one\n\n" has a real
// empty second one. Text without a final newline still counts as a line.
TEST(ProcessTest, SplitLinesCountsOnlyRealLines) {
    EXPECT_EQ(SplitLines(""), std::vector<std::string>{});
    EXPECT_EQ(SplitLines("one\n"), std::vector<std::string>{"one"});
    EXPECT_EQ(SplitLines("one\ntwo"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(SplitLines("one\n\n"), (std::vector<std::string>{"one", ""}));
}

// A user change drops the parent-death signal: what a test started as another
// user outlives the test killed with SIGKILL. The record it left names them,
// by pid or by the mark in their environment; clearing left records kills
// those and removes the record, and leaves the records of running tests alone.
TEST(CompositorStartTest, OnlyAListeningSocketAcceptsAConnection) {
    TempDir dir;
    const std::string path = dir.File("socket");
    EXPECT_FALSE(AcceptsConnection(path)) << "nothing there yet";
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf cuts at the size of sun_path and always terminates the string. A path cut this way
    // would bind a different name, so the temporary directory's path has to be short.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // bind already creates the socket file, so from here on the file's existence says nothing
    // about whether anyone accepts connections.
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_FALSE(AcceptsConnection(path)) << "bound but not listening";
    ASSERT_EQ(listen(listener, 4), 0);
    EXPECT_TRUE(AcceptsConnection(path));
    // Closing the listener does not remove the socket file. The next check therefore meets a path
    // that exists but refuses connections, as a dead compositor would leave it.
    close(listener);
    EXPECT_FALSE(AcceptsConnection(path)) << "its listener closed";
    // sun_path holds 108 bytes on Linux, so 200 characters cannot fit. The answer must be false
    // rather than a try at a shortened path.
    EXPECT_FALSE(AcceptsConnection(std::string(200, 'x'))) << "longer than a socket address holds";
}

// The mark comes on top of the limit: six characters cut to four give "…cdef". Text exactly as
// long as the limit is not cut and gets no mark.
TEST(CompositorStartTest, LogTailKeepsTheEndAndMarksTheCut) {
    EXPECT_EQ(LogTail("", 4), "");
    EXPECT_EQ(LogTail("abcd", 4), "abcd");
    EXPECT_EQ(LogTail("abcdef", 4), "…cdef");
}

TEST(CompositorStartTest, AWaitFailsWithTheLogWhenTheCompositorEnds) {
    TempDir dir;
    ChildProcess compositor;
    compositor.Start({"sh", "-c", "echo first >&2; echo 'no backend' >&2; exit 3"},
                     Environment::Inherited(), "", dir.File("log"));
    bool stopped = false;
    try {
        // The log is "first\nno backend\n" and the limit of 11 is the length of "no backend\n", so
        // the cut falls right after the first line and the message shows the tail with its mark.
        // The ready check always says no, so it is the child's exit that ends this wait, long
        // before the 10 s.
        WaitForStart(
            compositor, StartWait{"comp", "took no connection", 10s, dir.File("log"), 11},
            [] { return false; }, [&] { stopped = true; });
        FAIL() << "waited through";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "comp ended at start (" + Describe(ProcessEnd{true, 3, 0}) + "): …no backend\n");
    }
    // The stop callback is for a compositor that still runs. One that ended by itself must not
    // trigger it.
    EXPECT_FALSE(stopped) << "nothing left to stop";
}

TEST(CompositorStartTest, AWaitStopsTheCompositorWhenTheTimePasses) {
    TempDir dir;
    ChildProcess compositor;
    compositor.Start({"sh", "-c", "echo starting >&2; exec sleep 30"}, Environment::Inherited(), "",
                     dir.File("log"));
    int polls = 0;
    try {
        // ++polls < 0 is never true here: it counts the call and reports "not ready", so the wait
        // runs into its 1 s limit. The log's 9 bytes stay below the limit of 100 and appear whole,
        // without the mark.
        WaitForStart(
            compositor, StartWait{"comp", "took no connection", 1s, dir.File("log"), 100},
            [&] { return ++polls < 0; }, [&] { compositor.Kill(); });
        FAIL() << "waited through";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "comp took no connection within 1 s: starting\n");
    }
    // The kill happens in the stop callback, so this also shows that the callback ran before the
    // exception reached the test.
    EXPECT_FALSE(compositor.Running()) << "not stopped";
    // More than ten polls within 1 s keeps the pause between two polls below about 100 ms.
    EXPECT_GT(polls, 10) << "gave up without polling";
}

TEST(CompositorStartTest, AWaitEndsAsSoonAsTheCompositorIsReady) {
    ChildProcess compositor;
    compositor.Start({"sleep", "30"}, Environment::Inherited());
    int polls = 0;
    // The check turns true on its third call. A count of exactly 3 afterwards shows that the wait
    // returned at once and did not ask again.
    EXPECT_NO_THROW(WaitForStart(
        compositor, StartWait{"comp", "took no connection", 10s, "", 100},
        [&] { return ++polls == 3; }, [] {}));
    EXPECT_EQ(polls, 3);
    EXPECT_TRUE(compositor.Running());
}

// The session user's password field in /etc/shadow.
std::string ShadowField(const SessionUser& user) {
    // Reading this file needs root, so the tests that use this function skip themselves otherwise.
    // If it cannot be opened, the loop does not run and the result is "(no entry)", which equals
    // neither a hash nor "!".
    std::ifstream in("/etc/shadow");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(user.name + ":", 0) == 0) {
            // The prefix matched above includes the colon, so a user "ab" does not match the entry
            // of "abc". For user "ab" and the line "ab:!:1:", from is 3 and the next colon is at
            // 4, which gives the one character "!".
            const size_t from = user.name.size() + 1;
            return line.substr(from, line.find(':', from) - from);
        }
    return "(no entry)";
}

// Whether `password` is the user's, as PAM's helper checks it when run as the
// user (as a lock screen's greeter runs it).
bool Accepted(const SessionUser& user, const std::string& password) {
    // With sh -c the arguments after the script become $0 and $1, here the password and the user's
    // name. Passed this way, the password is not parsed as shell code. The helper reads it from
    // standard input with a closing NUL, which printf's \0 supplies, and the pipeline's status is
    // the helper's.
    const std::string check = "printf '%s\\0' \"$0\" | /sbin/unix_chkpwd \"$1\" nullok";
    // Success is exit code 0 and nothing else: a wrong password, a helper that cannot run and an
    // end by a signal all give false.
    return RunToEnd(AsUser(user, {"sh", "-c", check, password, user.name}),
                    Environment::Inherited(), 30s) == ProcessEnd{true, 0, 0};
}

TEST(TestPasswordTest, UnlocksWhileItLivesAndLeavesNoPasswordAfter) {
    if (geteuid() != 0) GTEST_SKIP() << "sets a user's password: needs root";
    const SessionUser user = EnsureSessionUser();
    {
        const TestPassword password(user, "harness-password");
        // "!" is what the field holds when no password is set, since no hash can equal it. Any
        // other content here means that the password was written.
        EXPECT_NE(ShadowField(user), "!");
        EXPECT_TRUE(Accepted(user, "harness-password"));
        // Without this refusal, a helper that accepts everything would pass the check above.
        EXPECT_FALSE(Accepted(user, "another"));
    }
    // The block's end destroyed the TestPassword, so the field and the helper's answer now have to
    // agree that the password is gone.
    EXPECT_EQ(ShadowField(user), "!");
    EXPECT_FALSE(Accepted(user, "harness-password"));
}

// A run killed with its password set: the next clean-up takes it back, but
// not while the process that set it still runs.
TEST(TestPasswordTest, ThePasswordOfAKilledRunIsTakenBack) {
    if (geteuid() != 0) GTEST_SKIP() << "sets a user's password: needs root";
    const SessionUser user = EnsureSessionUser();
    // The file that names the process which set the password. It has to be the path that
    // RestoreLeftPassword reads, because the test rewrites it to pose as a killed run.
    const std::string mark = "/tmp/vesk-e2e-password.pid";
    {
        const TestPassword password(user, "harness-password");
        RestoreLeftPassword(); // this process still runs
        EXPECT_TRUE(Accepted(user, "harness-password"));
        // As if it had been set by a process that is gone.
        ChildProcess gone;
        gone.Start({"true"}, Environment::Inherited());
        // The wait also reaps the child, so its pid belongs to no process. An unreaped zombie
        // would still answer as existing.
        ASSERT_TRUE(gone.WaitForEnd(10s).has_value());
        // The stream is a temporary, closed at the end of the statement, so the new pid is in the
        // file before the next call reads it.
        std::ofstream(mark, std::ios::trunc) << gone.Pid() << "\n";
        RestoreLeftPassword();
        EXPECT_EQ(ShadowField(user), "!");
        // The mark has to go together with the password, or a later clean-up would act on it
        // again.
        EXPECT_FALSE(std::ifstream(mark).good());
    }
    // The destructor has run by now although the password was already taken back. It must accept
    // that and leave the field as it is.
    EXPECT_EQ(ShadowField(user), "!");
}

TEST(ProcessRecordTest, WhatAKilledTestStartedAsAnotherUserIsKilledByItsRecord) {
    if (geteuid() != 0) GTEST_SKIP() << "starts processes as another user: needs root";
    TempDir dir;
    const std::string file = dir.File("held");
    Environment env = Environment::Inherited();
    env.Set("VESK_E2E_HOLD", "processes");
    env.Set("VESK_E2E_HOLD_FILE", file);
    ChildProcess holder;
    // /proc/self/exe is this test binary, so the child runs the same program, and the two
    // variables turn it into a holder before its tests start. Both streams share one log, which is
    // shown if the holder dies early.
    holder.Start({"/proc/self/exe"}, env, dir.File("holder.log"), dir.File("holder.log"));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Polls until the announcement appears; a file that does not exist yet has to read as empty.
    // Because it arrives by rename, the first non-empty read is complete. A dead holder fails the
    // test at once instead of using up the 30 s.
    while (ReadFile(file).empty()) {
        ASSERT_TRUE(holder.Running()) << ReadFile(dir.File("holder.log"));
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "nothing recorded";
        std::this_thread::sleep_for(20ms);
    }
    const std::vector<std::string> held = SplitLines(ReadFile(file));
    ASSERT_EQ(held.size(), 2u);
    const std::string recordPath = held[0];
    std::vector<pid_t> recorded;
    // Lines that do not start with a digit are not pids and are passed over. stol stops at the
    // first character that is no digit, so anything after the number is ignored.
    for (const std::string& line : SplitLines(ReadFile(recordPath)))
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
            recorded.push_back(static_cast<pid_t>(std::stol(line)));
    // Two pids: the shell, which by now is a sleep, and its child in a session of its own.
    ASSERT_EQ(recorded.size(), 2u) << ReadFile(recordPath);
    // The one started after the record was written, marked only.
    recorded.push_back(static_cast<pid_t>(std::stol(held[1])));

    // Its test still runs: not left yet, nothing killed.
    ProcessRecord own(65534); // a running test's record, which must stay
    // The holder still lives, so its record does not count as left, and an empty result means that
    // this pass killed nothing.
    EXPECT_TRUE(ClearLeftRecords().empty());
    EXPECT_TRUE(FileExists(recordPath));

    // From here on no other test's pass may clear the record before this one.
    RecordClearLock clearing;
    // Killed after the lock is taken. In the other order, another test process could clear the
    // record first, and the pids would be missing from this pass's result.
    holder.Kill();
    std::this_thread::sleep_for(200ms); // time for a parent-death signal, which must not come
    // A check that something does not happen: they outlive the test.
    for (pid_t pid : recorded)
        EXPECT_TRUE(ProcessAlive(pid)) << pid << " ended with its test";
    // (Another killed test's record may be cleared in the same pass.)
    std::vector<pid_t> killed = clearing.ClearLeft();
    // std::includes needs both ranges sorted. It is used instead of equality because the pass may
    // also have killed processes of other dead tests.
    std::sort(killed.begin(), killed.end());
    std::sort(recorded.begin(), recorded.end());
    EXPECT_TRUE(std::includes(killed.begin(), killed.end(), recorded.begin(), recorded.end()))
        << ::testing::PrintToString(killed);
    EXPECT_FALSE(FileExists(recordPath));
    EXPECT_TRUE(FileExists(own.Path())) << "a running test's record was cleared";
    // SIGKILL takes effect a moment after it is sent, and these processes are not children this
    // test could wait for, so it polls for up to 10 s before judging.
    const auto gone = std::chrono::steady_clock::now() + 10s;
    while (std::any_of(recorded.begin(), recorded.end(), ProcessAlive) &&
           std::chrono::steady_clock::now() < gone)
        std::this_thread::sleep_for(10ms);
    for (pid_t pid : recorded)
        EXPECT_FALSE(ProcessAlive(pid)) << pid << " is still running";
}

// ---------------------------------------------------------------- Xvfb

struct Size {
    int width;
    int height;
};

// Failure messages then show "640x480" rather than the bytes of the struct.
void PrintTo(const Size& s, std::ostream* os) {
    *os << s.width << "x" << s.height;
}

class XvfbSizeTest : public ::testing::TestWithParam<Size> {};

TEST_P(XvfbSizeTest, ServesTheRequestedScreen) {
    XvfbServer server(GetParam().width, GetParam().height);
    // Both ends of the range belong to the harness, so a server numbered FirstDisplay or
    // LastDisplay is fine.
    EXPECT_GE(server.Number(), XvfbServer::FirstDisplay);
    EXPECT_LE(server.Number(), XvfbServer::LastDisplay);
    // The size is read over a real client connection, which also shows that the server already
    // accepts clients when its constructor returns.
    XClient x(server.DisplayName());
    EXPECT_EQ(x.ScreenWidth(), GetParam().width);
    EXPECT_EQ(x.ScreenHeight(), GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(Sizes, XvfbSizeTest,
                         ::testing::Values(Size{1920, 1080}, Size{1024, 768}, Size{640, 480}),
                         [](const auto& instance) {
                             // A size such as "1920x1080" is a valid name here although it starts
                             // with a digit, because GoogleTest puts it after the test's own name.
                             return std::to_string(instance.param.width) + "x" +
                                    std::to_string(instance.param.height);
                         });

TEST(XvfbTest, ServersSideBySideGetTheirOwnDisplaysAndStopCleanly) {
    auto first = std::make_unique<XvfbServer>(320, 240);
    auto second = std::make_unique<XvfbServer>(320, 240);
    EXPECT_NE(first->Number(), second->Number());
    // The number and the pid are copied before Stop, so the checks afterwards do not depend on
    // what a stopped server object reports.
    const int number = first->Number();
    const pid_t pid = first->Pid();
    EXPECT_TRUE(FileExists(DisplayClaimPath(number)));
    EXPECT_TRUE(FileExists("/tmp/.X11-unix/X" + std::to_string(number)));
    first->Stop();
    // ProcessExists is true for a zombie, so this asks for a server that was waited for, not just
    // ended.
    EXPECT_FALSE(ProcessExists(pid)) << "Xvfb was not reaped";
    EXPECT_FALSE(FileExists(DisplayClaimPath(number)));
    EXPECT_FALSE(FileExists("/tmp/.X" + std::to_string(number) + "-lock"));
    // Opened after the first server has stopped: stopping one must not touch the other's process,
    // socket or claim.
    XClient stillThere(second->DisplayName());
    EXPECT_EQ(stillThere.ScreenWidth(), 320);
}

// A test killed with SIGKILL takes its server along (the parent-death signal)
// but leaves the server's lock file and socket and its own claim; the next
// claim clears them by the pids recorded there, which frees the display.
TEST(XvfbTest, AKilledTestsServerLockAndSocketAreClearedForTheNextClaim) {
    TempDir dir;
    const std::string file = dir.File("held");
    Environment env = Environment::Inherited();
    env.Set("VESK_E2E_HOLD", "server");
    env.Set("VESK_E2E_HOLD_FILE", file);
    ChildProcess holder;
    holder.Start({"/proc/self/exe"}, env, dir.File("holder.log"), dir.File("holder.log"));
    int number = -1;
    pid_t server = -1;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // sscanf gives 2 only when both numbers are there; an empty text gives EOF, so the loop goes
    // on until the holder has announced its server.
    while (std::sscanf(ReadFile(file).c_str(), "%d %d", &number, &server) != 2) {
        ASSERT_TRUE(holder.Running()) << ReadFile(dir.File("holder.log"));
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no server started";
        std::this_thread::sleep_for(20ms);
    }
    // While its test runs, the display is not cleared.
    EXPECT_FALSE(ClearLeftDisplay(number));
    // A refused clearing must leave everything in place, the claim as well as the running server.
    EXPECT_TRUE(FileExists(DisplayClaimPath(number)));
    EXPECT_TRUE(ProcessExists(server));

    // From here on no other test's claim may clear the display (and take it)
    // before this test has looked.
    DisplayScanLock scan;
    // The scan lock is held from before the kill until the test ends, so the left files checked
    // below cannot be taken by another test's claim in between.
    holder.Kill();
    const auto gone = std::chrono::steady_clock::now() + 10s;
    while (ProcessAlive(server) && std::chrono::steady_clock::now() < gone)
        std::this_thread::sleep_for(10ms);
    // An ASSERT, as the rest of the test makes sense only with a dead server.
    ASSERT_FALSE(ProcessAlive(server)) << "the server outlived its test";
    // These three checks show that the files really outlived the server. Without them, ClearLeft
    // could seem to work on a display that had already been tidied.
    EXPECT_TRUE(FileExists(DisplayClaimPath(number)));
    EXPECT_TRUE(FileExists(DisplayLockPath(number)));
    EXPECT_TRUE(FileExists(DisplaySocketPath(number)));

    // Goes through the lock object this test already holds. True means that something was cleared,
    // while false stands both for a display in use, as above, and for one with nothing left.
    EXPECT_TRUE(scan.ClearLeft(number));
    EXPECT_FALSE(FileExists(DisplayClaimPath(number)));
    EXPECT_FALSE(FileExists(DisplayLockPath(number)));
    EXPECT_FALSE(FileExists(DisplaySocketPath(number)));
    EXPECT_FALSE(scan.ClearLeft(number)) << "nothing left to clear";
    // Free again by the claimer's rules: no claim, no lock, no socket.
}

// ---------------------------------------------------------------- X client

// A second connection that plays the part of an application.
class XClientTest : public ::testing::Test {
  protected:
    // Tests use these for positions relative to the screen, such as its middle and its right and
    // bottom edges, so the expected values follow when the size changes.
    static constexpr int Width = 640;
    static constexpr int Height = 480;

    // x_ connects before a test makes its first window, which lets it report windows that were
    // mapped and destroyed before it was asked. If the last connection fails, GoogleTest skips the
    // test's body but still runs TearDown.
    void SetUp() override {
        server_ = std::make_unique<XvfbServer>(Width, Height);
        x_ = std::make_unique<XClient>(server_->DisplayName());
        app_ = XOpenDisplay(server_->DisplayName().c_str());
        ASSERT_NE(app_, nullptr);
    }
    void TearDown() override {
        // Both clients go before the server. Xlib ends the whole process when a connection breaks
        // under it, so stopping the server first could take the test binary down. app_ is null
        // when SetUp failed.
        if (app_ != nullptr) XCloseDisplay(app_);
        x_.reset();
        server_.reset();
    }

    // Makes a top-level window on the application's connection. By the time it returns, the server
    // has handled every request, so x_ on its own connection sees the result. `background` is a
    // raw pixel value, 0xRRGGBB on these screens, and `events` adds to the mask that the fixture
    // needs itself.
    Window MakeWindow(int x, int y, int w, int h, unsigned long background, bool map,
                      long events = 0) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = background;
        // StructureNotifyMask is always included, because MapNotify arrives only with it and the
        // wait below would otherwise time out.
        attributes.event_mask = events | StructureNotifyMask;
        const Window window = XCreateWindow(
            app_, DefaultRootWindow(app_), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
            0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
        if (map) {
            XMapWindow(app_, window);
            // Drawing into a window that is not yet mapped is lost, so callers may draw or send
            // input as soon as this has returned.
            WaitFor(window, MapNotify);
        }
        // Xlib buffers requests. XSync sends them and waits until the server has processed them,
        // which is what orders this connection's work before a question asked on the other one.
        XSync(app_, False);
        return window;
    }

    // The next event of `type` for `window` on the application's connection.
    XEvent WaitFor(Window window, int type) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        XEvent event{};
        while (std::chrono::steady_clock::now() < deadline) {
            // Takes the first matching event out of the queue and leaves all others there, so a
            // test can wait for events in a different order than they came. It also flushes
            // pending requests, without which the awaited event might never be caused.
            if (XCheckTypedWindowEvent(app_, window, type, &event)) return event;
            std::this_thread::sleep_for(2ms);
        }
        // A timeout marks the test as failed but does not stop it. The caller goes on with an
        // event of type 0, so its own comparisons may fail as well.
        ADD_FAILURE() << "no event of type " << type;
        return XEvent{};
    }

    // Declared before x_, so that even without TearDown the client would be destroyed before its
    // server.
    std::unique_ptr<XvfbServer> server_;
    std::unique_ptr<XClient> x_;
    Display* app_ = nullptr;
};

TEST_F(XClientTest, ListsTopLevelWindowsWithNamesMapStateAndGeometry) {
    // Made unmapped so that both names are in place before the window appears.
    const Window shown = MakeWindow(30, 40, 200, 100, 0, false);
    XStoreName(app_, shown, "GL Vesk ** 502/327 fps: ");
    // The last character takes two bytes in UTF-8, so the property is 7 bytes long. It is sent
    // with format 8 and without a terminator, which the reader has to cope with.
    const std::string utf8 = "Vesk \xc3\xa9";
    XChangeProperty(app_, shown, XInternAtom(app_, "_NET_WM_NAME", False),
                    XInternAtom(app_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()),
                    static_cast<int>(utf8.size()));
    XMapWindow(app_, shown);
    WaitFor(shown, MapNotify);
    const Window hidden = MakeWindow(5, 5, 10, 10, 0, false);

    // The flags guard against an empty list, for which the loop would pass without checking
    // anything. Other windows in the list do not matter.
    bool foundShown = false, foundHidden = false;
    for (const WindowInfo& w : x_->TopLevelWindows()) {
        if (w.id == shown) {
            foundShown = true;
            EXPECT_TRUE(w.viewable);
            EXPECT_EQ(w.wmName, "GL Vesk ** 502/327 fps: ");
            EXPECT_EQ(w.netWmName, utf8);
            // Position and size are the ones given to MakeWindow: the border is 0 and the root is
            // the parent, so nothing shifts them.
            EXPECT_EQ(w.x, 30);
            EXPECT_EQ(w.y, 40);
            EXPECT_EQ(w.width, 200);
            EXPECT_EQ(w.height, 100);
            EXPECT_FALSE(w.overrideRedirect);
        }
        if (w.id == hidden) {
            foundHidden = true;
            EXPECT_FALSE(w.viewable);
        }
    }
    EXPECT_TRUE(foundShown);
    EXPECT_TRUE(foundHidden);
    // The unmapped window is in the window tree but not here, as this list follows map events and
    // not existence.
    EXPECT_EQ(x_->WindowsMappedSoFar(), std::vector<Window>{shown});
}

TEST_F(XClientTest, RemembersAWindowThatWasMappedAndDestroyedAgain) {
    const Window brief = MakeWindow(0, 0, 50, 50, 0, true);
    // The window is gone before x_ is asked for the first time, so its id can come only from
    // events that were kept, not from a look at the present windows.
    XDestroyWindow(app_, brief);
    XSync(app_, False);
    EXPECT_EQ(x_->WindowsMappedSoFar(), std::vector<Window>{brief});
    for (const WindowInfo& w : x_->TopLevelWindows())
        EXPECT_NE(w.id, brief);
    // The server answers a request on a destroyed window with an error, and Xlib's default handler
    // ends the process on one. Inspect has to turn that into an empty result.
    EXPECT_FALSE(x_->Inspect(brief).has_value());
}

TEST_F(XClientTest, ThePointerStartsInTheMiddleAndFollowsMoves) {
    const Point start = x_->Pointer();
    // Read before anything moves the pointer; an X server starts with it at the centre, here 320,
    // 240.
    EXPECT_EQ(start.x, Width / 2);
    EXPECT_EQ(start.y, Height / 2);
    // Covers the whole screen, so the move is reported to this window wherever it ends.
    const Window window = MakeWindow(0, 0, Width, Height, 0, true, PointerMotionMask);
    x_->MovePointer(123, 45);
    const Point moved = x_->Pointer();
    EXPECT_EQ(moved.x, 123);
    EXPECT_EQ(moved.y, 45);
    // The application's own connection has to receive the motion, which shows that the move acts
    // as input and is not just a position that x_ remembers.
    const XEvent motion = WaitFor(window, MotionNotify);
    EXPECT_EQ(motion.xmotion.x_root, 123);
    EXPECT_EQ(motion.xmotion.y_root, 45);
}

class XClientKeyTest : public XClientTest, public ::testing::WithParamInterface<KeySym> {};

TEST_P(XClientKeyTest, SendsARealKeyToTheWindowUnderThePointer) {
    // The window spans 100 to 299 on both axes, so the pointer at 200, 200 is well inside. Nothing
    // sets the focus, so keys go to the window under the pointer.
    const Window window = MakeWindow(100, 100, 200, 200, 0, true, KeyPressMask | KeyReleaseMask);
    x_->MovePointer(200, 200);
    x_->TapKey(GetParam());
    XEvent press = WaitFor(window, KeyPress);
    // Index 0 is the key's symbol without Shift, so the values listed below have to be unshifted
    // ones: XK_a works, XK_A would not compare equal.
    EXPECT_EQ(XLookupKeysym(&press.xkey, 0), GetParam());
    // A tap has to include the release, or the key would stay held down for whatever comes next.
    WaitFor(window, KeyRelease);
}

INSTANTIATE_TEST_SUITE_P(Keys, XClientKeyTest,
                         ::testing::Values(XK_Escape, XK_a, XK_space, XK_Return, XK_Right),
                         [](const auto& instance) {
                             return std::string(XKeysymToString(instance.param));
                         });

class XClientButtonTest : public XClientTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(XClientButtonTest, SendsARealButtonPressAtThePointer) {
    const Window window = MakeWindow(100, 100, 200, 200, 0, true, ButtonPressMask);
    x_->MovePointer(150, 160);
    x_->ClickButton(GetParam());
    const XEvent press = WaitFor(window, ButtonPress);
    EXPECT_EQ(press.xbutton.button, GetParam());
    // Event coordinates are relative to the window: 150 - 100 = 50 and 160 - 100 = 60.
    EXPECT_EQ(press.xbutton.x, 50);
    EXPECT_EQ(press.xbutton.y, 60);
}

INSTANTIATE_TEST_SUITE_P(Buttons, XClientButtonTest, ::testing::Values(1u, 2u, 3u));

TEST_F(XClientTest, SendsAWindowManagerCloseRequest) {
    const Window window = MakeWindow(0, 0, 100, 100, 0, true);
    Atom deleteWindow = XInternAtom(app_, "WM_DELETE_WINDOW", False);
    // Lists the protocol as one the window takes part in, which is how an application says that it
    // wants to be asked before it is closed.
    XSetWMProtocols(app_, window, &deleteWindow, 1);
    XSync(app_, False);
    EXPECT_EQ(x_->Protocols(window), std::vector<std::string>{"WM_DELETE_WINDOW"});
    x_->RequestClose(window);
    const XEvent message = WaitFor(window, ClientMessage);
    // The form that ICCCM lays down: a client message of type WM_PROTOCOLS with 32-bit items, the
    // first naming the protocol. The window is merely asked, so it still exists afterwards.
    EXPECT_EQ(message.xclient.message_type, XInternAtom(app_, "WM_PROTOCOLS", False));
    EXPECT_EQ(message.xclient.format, 32);
    EXPECT_EQ(static_cast<Atom>(message.xclient.data.l[0]), deleteWindow);
}

TEST_F(XClientTest, TheDamageCounterAddsEachWindowsAreaToItsOwn) {
    // The three windows lie apart, at x 0 to 99, 200 to 299 and 400 to 499, so no drawing in one
    // can damage another.
    const Window a = MakeWindow(0, 0, 100, 100, 0x000000, true);
    const Window b = MakeWindow(200, 0, 100, 100, 0x000000, true);
    const Window c = MakeWindow(400, 0, 100, 100, 0x000000, true);
    // Created after the windows are mapped, so painting their backgrounds is not counted. The
    // third window is left out of the list on purpose.
    DamageCounter counter(server_->DisplayName(), {a, b});
    GC gc = XCreateGC(app_, a, 0, nullptr);
    XSetForeground(app_, gc, 0xffffff);
    // The two counted fills cover 20 × 10 = 200 and 4 × 5 = 20 pixels, which are the areas
    // expected below, in the order in which the windows were given.
    XFillRectangle(app_, a, gc, 0, 0, 20, 10);
    XFillRectangle(app_, b, gc, 5, 5, 4, 5);
    XFillRectangle(app_, c, gc, 0, 0, 100, 100); // not counted
    XFreeGC(app_, gc);
    XSync(app_, False);
    counter.CountUntil(std::chrono::steady_clock::now() + 300ms);
    EXPECT_EQ(counter.Areas(), (std::vector<double>{200, 20}));
    // One report for each counted fill; the fill in the third window adds none.
    EXPECT_EQ(counter.Reports(), 2);
    // What was drawn before the counting began is not counted again.
    counter.CountUntil(std::chrono::steady_clock::now() + 100ms);
    EXPECT_EQ(counter.Areas(), (std::vector<double>{200, 20}));
}

TEST_F(XClientTest, CapturesTheColoursOnTheScreen) {
    // The two windows touch: the first covers x 10 to 59, the second x 60 to 109, both y 20 to 49.
    MakeWindow(10, 20, 50, 30, 0xff0000, true);
    MakeWindow(60, 20, 50, 30, 0x00ff80, true);
    const RgbImage shot = x_->Capture(0, 0, 120, 60);
    ASSERT_EQ(shot.width, 120);
    ASSERT_EQ(shot.height, 60);
    // The first window's top left pixel, so an offset of one pixel in the capture would show the
    // background instead.
    const uint8_t* red = shot.At(10, 20);
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(red[2], 0);
    // The second window's last pixel, 60 + 50 - 1 = 109 and 20 + 30 - 1 = 49. Its colour 0x00ff80
    // splits into 0, 255 and 128, which also proves the order of the channels.
    const uint8_t* green = shot.At(109, 49);
    EXPECT_EQ(green[0], 0);
    EXPECT_EQ(green[1], 255);
    EXPECT_EQ(green[2], 128);
    const uint8_t* outside = shot.At(5, 5);
    // The root's own colour is not fixed here, so the check asks just for something other than the
    // window's red.
    EXPECT_FALSE(outside[0] == 255 && outside[1] == 0 && outside[2] == 0);
    // Clipped to the screen.
    EXPECT_EQ(x_->Capture(Width - 10, Height - 10, 50, 50).width, 10);
    EXPECT_EQ(x_->CaptureScreen().width, Width);
}

struct MotifCase {
    const char* name;
    // When false, the property is not set at all, and the two numbers after it are unused.
    bool present;
    long flags;
    long decorations;
    bool expectNone;
};

void PrintTo(const MotifCase& c, std::ostream* os) {
    *os << c.name;
}

class XClientMotifTest : public XClientTest, public ::testing::WithParamInterface<MotifCase> {};

TEST_P(XClientMotifTest, ReadsTheDecorationHint) {
    const Window window = MakeWindow(0, 0, 10, 10, 0, false);
    if (GetParam().present) {
        // The hint is five items: flags, functions, decorations, input mode and status. Xlib takes
        // format 32 data as an array of long even where long has 64 bits, so the element type must
        // not become int32_t.
        const long hints[5] = {GetParam().flags, 0, GetParam().decorations, 0, 0};
        const Atom atom = XInternAtom(app_, "_MOTIF_WM_HINTS", False);
        XChangeProperty(app_, window, atom, atom, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(hints), 5);
        XSync(app_, False);
    }
    EXPECT_EQ(x_->AsksForNoDecorations(window), GetParam().expectNone);
}

// The flag value 2 says that the decorations item counts. The last case has decorations 0 but
// lacks that flag, so the 0 must be ignored and the answer is false.
INSTANTIATE_TEST_SUITE_P(Hints, XClientMotifTest,
                         ::testing::Values(MotifCase{"Absent", false, 0, 0, false},
                                           MotifCase{"NoDecorations", true, 2, 0, true},
                                           MotifCase{"AllDecorations", true, 2, 1, false},
                                           MotifCase{"DecorationsNotGiven", true, 1, 0, false}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(XClientTest, ReadsTheProcessIdOfAWindow) {
    const Window window = MakeWindow(0, 0, 10, 10, 0, false);
    // Asked before the property exists: a missing pid has to be an empty result, not 0.
    EXPECT_FALSE(x_->WindowPid(window).has_value());
    // A long and not a pid_t, because Xlib reads format 32 items as longs. A smaller variable
    // would be read past its end.
    const long pid = 4242;
    XChangeProperty(app_, window, XInternAtom(app_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XSync(app_, False);
    EXPECT_EQ(x_->WindowPid(window), std::optional<pid_t>(4242));
}

TEST_F(XClientTest, OcrReadsTextDrawnInAWindow) {
    const Window window = MakeWindow(20, 20, 420, 90, 0xd6d6d6, true, ExposureMask);
    // A core font drawn by the server itself. The result is null if the server does not have it,
    // and the ASSERT keeps the lines below from using it.
    XFontStruct* font = XLoadQueryFont(app_, "fixed");
    ASSERT_NE(font, nullptr);
    GC gc = XCreateGC(app_, window, 0, nullptr);
    XSetFont(app_, gc, font->fid);
    XSetForeground(app_, gc, 0x000000);
    const std::string message = "/tmp/vesk/Tolm_Vesk.bmp not found";
    XDrawString(app_, window, gc, 10, 25, message.c_str(), static_cast<int>(message.size()));
    // The drawn button spans 170 to 230 and 50 to 74, so its centre is 200, 62, the point that the
    // recognised word is compared with below.
    XDrawRectangle(app_, window, gc, 170, 50, 60, 24);
    XDrawString(app_, window, gc, 185, 66, "Abort", 5);
    XSync(app_, False);

    TempDir dir;
    // The captured area is exactly the window's, so a position in the picture equals one in the
    // window.
    const OcrResult result = ReadText(x_->Capture(20, 20, 420, 90), dir.Path());
    EXPECT_NE(Lower(result.text).find("not found"), std::string::npos) << result.text;
    // Small bitmap fonts lose an underscore or a dot now and then; the file's
    // extension right before the suffix is read reliably.
    EXPECT_NE(Lower(result.text).find("bmp not found"), std::string::npos) << result.text;
    const OcrWord* abort = FindWord(result, "abort");
    EXPECT_NE(abort, nullptr) << result.text;
    if (abort != nullptr) {
        // The word's box, in capture coordinates, lies on the drawn button.
        EXPECT_NEAR(abort->left + abort->width / 2.0, 200, 12);
        EXPECT_NEAR(abort->top + abort->height / 2.0, 62, 8);
    }
    // HasFailure covers every check so far in this test. Keep preserves the directory, and the
    // added failure puts its path into the log.
    if (HasFailure()) {
        dir.Keep();
        ADD_FAILURE() << "OCR input kept in " << dir.Path();
    }
    XFreeGC(app_, gc);
    XFreeFont(app_, font);
}

TEST(OcrTest, FindWordMatchesWholeWordsOnly) {
    OcrResult result;
    // The first word contains "ok" right before a slash, which must not count as the word "OK".
    // The last one has a quotation mark and a full stop around it, as OCR tends to deliver words.
    for (const char* text : {"/tmp/vesk-e2e-IBWCok/Tolm_Vesk.bmp", "not", "found", "\u201cAbort."})
        result.words.push_back(OcrWord{text, 0, 0, 0, 0, 90});
    EXPECT_EQ(FindWord(result, "OK"), nullptr);
    ASSERT_NE(FindWord(result, "abort"), nullptr);
    // Case and surrounding punctuation are ignored for the comparison, but the word found keeps
    // its text as it was read.
    EXPECT_EQ(FindWord(result, "abort")->text, "\u201cAbort.");
    ASSERT_NE(FindWord(result, "Found"), nullptr);
    EXPECT_EQ(FindWord(result, "Found")->text, "found");
    EXPECT_EQ(FindWord(result, "fou"), nullptr);
}

// ---------------------------------------------------------------- pictures

RgbImage Noise(int w, int h, unsigned seed) {
    // The standard fixes this generator's sequence, so a seed gives the same picture on every run
    // and machine, and two seeds give unrelated ones.
    std::mt19937 random(seed);
    RgbImage image(w, h);
    // Smooth-ish texture: random values blurred along x, so a shift by one
    // pixel is not as good as the true shift but the search has a clear dip.
    for (int y = 0; y < h; ++y) {
        int value = 128;
        for (int x = 0; x < w; ++x) {
            // The remainder is 0 to 60, so each step changes the value by -30 to 30 from its left
            // neighbour, and clamp keeps it within a byte. Each row starts again from 128, which
            // makes the rows independent of each other.
            value = std::clamp(value + static_cast<int>(random() % 61) - 30, 0, 255);
            uint8_t* p = image.At(x, y);
            p[0] = p[1] = p[2] = static_cast<uint8_t>(value);
        }
    }
    return image;
}

// Pixel x of the result comes from x + shift. With width 400 and shift 37, columns 0 to 362 are
// copied and 363 to 399 keep the new noise; a shift of -23 moves the picture right and leaves
// columns 0 to 22 as noise. The seed must differ from the image's, or the fresh edge would repeat
// its content.
RgbImage ShiftedLeft(const RgbImage& image, int shift, unsigned seed) {
    RgbImage out = Noise(image.width, image.height, seed); // fresh content comes in
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (x + shift >= 0 && x + shift < image.width)
                std::copy_n(image.At(x + shift, y), 3, out.At(x, y));
    return out;
}

class ShiftEstimateTest : public ::testing::TestWithParam<int> {};

TEST_P(ShiftEstimateTest, RecoversAKnownHorizontalShift) {
    const RgbImage before = Noise(400, 40, 1);
    const RgbImage after = ShiftedLeft(before, GetParam(), 2);
    // Compares rows 0 to 40, the full height, over shifts from -100 to 150. The case 150 below
    // shows that the upper end is part of the search.
    const HorizontalShift found = EstimateHorizontalShift(before, after, 0, 40, -100, 150);
    EXPECT_EQ(found.shift, GetParam());
    // Exactly zero, although the edge holds fresh noise: only columns that have a source in the
    // other picture may enter the difference.
    EXPECT_DOUBLE_EQ(found.difference, 0.0);
    // With a shift of 0 both differences are the same zero, so a lower bound would make no sense
    // there.
    if (GetParam() != 0) {
        EXPECT_GT(found.unshiftedDifference, 5.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Shifts, ShiftEstimateTest, ::testing::Values(0, 1, 37, 150, -23),
                         [](const auto& instance) {
                             // Test names cannot hold a minus sign, so the direction becomes a
                             // word: -23 gives "Right23".
                             return (instance.param < 0 ? "Right" : "Left") +
                                    std::to_string(std::abs(instance.param));
                         });

TEST(ImageTest, BlockResidualsSeeOnlyTheChangedBlock) {
    const RgbImage before = Noise(128, 64, 3);
    RgbImage after = ShiftedLeft(before, 16, 4);
    // Blackens the block at column 1, row 1 of the 32-pixel grid, which is index 1 × 4 + 1 = 5 in
    // row-major order.
    for (int y = 32; y < 64; ++y)
        for (int x = 32; x < 64; ++x)
            after.At(x, y)[0] = after.At(x, y)[1] = after.At(x, y)[2] = 0;
    const std::vector<double> residuals = BlockResiduals(before, after, 16, 32);
    ASSERT_EQ(residuals.size(), 8u); // 4 columns × 2 bands
    // Row-major: the last column's source lies beyond the right edge.
    const std::vector<bool> changed = {false, false, false, false, false, true, false, false};
    for (size_t i = 0; i < residuals.size(); ++i) {
        // Indices 3 and 7 are the last column, x 96 to 127. With the shift of 16 its source would
        // reach x 143 in a picture 128 wide, so it cannot be compared, and -1 marks that apart
        // from a real residual of 0.
        if (i % 4 == 3) {
            EXPECT_EQ(residuals[i], -1.0) << i;
        } else if (changed[i]) {
            EXPECT_GT(residuals[i], 20.0) << i;
        } else {
            EXPECT_EQ(residuals[i], 0.0) << i;
        }
    }
}

struct SquareCase {
    const char* name;
    int x, y, side; // black square drawn on white
    // The highest channel value that still counts as black, itself included.
    int level;
    int expected;
};

void PrintTo(const SquareCase& c, std::ostream* os) {
    *os << c.name;
}

class BlackSquareTest : public ::testing::TestWithParam<SquareCase> {};

TEST_P(BlackSquareTest, FindsTheLargestBlackSquare) {
    RgbImage image(40, 30);
    std::fill(image.rgb.begin(), image.rgb.end(), 255);
    const SquareCase c = GetParam();
    for (int y = c.y; y < c.y + c.side; ++y)
        for (int x = c.x; x < c.x + c.side; ++x) {
            uint8_t* p = image.At(x, y);
            // The brightest channel is 3, so the square counts as black at levels 3 and 5 but not
            // at 0, where a single channel above the level is enough to rule a pixel out.
            p[0] = 3;
            p[1] = 0;
            p[2] = 1;
        }
    EXPECT_EQ(LargestBlackSquare(image, c.level), c.expected);
}

// "None" has side 0 and draws nothing. "InTheCorner" ends exactly at the right and bottom edges,
// 30 + 10 = 40 and 20 + 10 = 30, and "FullHeight" is as large as a square can be in a picture 40 ×
// 30.
INSTANTIATE_TEST_SUITE_P(Squares, BlackSquareTest,
                         ::testing::Values(SquareCase{"None", 0, 0, 0, 5, 0},
                                           SquareCase{"Inside", 3, 4, 7, 5, 7},
                                           SquareCase{"AboveTheLevel", 3, 4, 7, 0, 0},
                                           SquareCase{"InTheCorner", 30, 20, 10, 3, 10},
                                           SquareCase{"FullHeight", 0, 0, 30, 3, 30}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(ImageTest, CountsBlackAndMeasuresVariation) {
    RgbImage image(10, 10);
    // A new image is all zeros, so all 100 pixels are black and there is a single colour.
    EXPECT_EQ(CountBlack(image), 100);
    EXPECT_EQ(LuminanceSpread(image), 0.0);
    EXPECT_EQ(DistinctColours(image), 1);
    for (int x = 0; x < 10; ++x)
        image.At(x, 0)[1] = 200;
    // The top row's ten pixels turned green, which leaves 100 - 10 = 90 black ones and makes two
    // colours.
    EXPECT_EQ(CountBlack(image), 90);
    EXPECT_GT(LuminanceSpread(image), 30.0);
    EXPECT_EQ(DistinctColours(image), 2);
}

TEST(ImageTest, CropUpscaleAndPpmRoundTrip) {
    RgbImage image(4, 3);
    // The red value encodes the position, so the 11 checked below can come only from x 1, y 1.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            image.At(x, y)[0] = static_cast<uint8_t>(10 * x + y);
    // The request reaches past the picture and is cut to what is there: 4 - 1 = 3 columns and 3 -
    // 1 = 2 rows.
    const RgbImage crop = Crop(image, 1, 1, 10, 10);
    ASSERT_EQ(crop.width, 3);
    ASSERT_EQ(crop.height, 2);
    EXPECT_EQ(crop.At(0, 0)[0], 11);
    const RgbImage big = Upscale(crop, 3);
    EXPECT_EQ(big.width, 9);
    EXPECT_EQ(big.height, 6);
    EXPECT_EQ(big.At(1, 1)[0], 11); // the centre of a source pixel keeps its value
    TempDir dir;
    WritePpm(big, dir.File("p.ppm"));
    const RgbImage back = ReadPpm(dir.File("p.ppm"));
    EXPECT_EQ(back.width, big.width);
    // Compares every byte, so the file format must neither lose nor reorder anything.
    EXPECT_EQ(back.rgb, big.rgb);
}

} // namespace
} // namespace e2e
