// SPDX-License-Identifier: MIT
// Fixture of the program tests: screen, launch, waiting and diagnosis.
#include "tests/e2e/program_fixture.h"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#ifndef VESK_E2E_PROGRAM
#error "VESK_E2E_PROGRAM must name the program under test"
#endif

namespace e2e {

namespace {

constexpr auto PollInterval = 5ms;
// Longer than the start timer's 200 ms, with room for a late tick.
constexpr auto StartTimerDue = 300ms;
// Where the screen is looked at to tell a drawn frame: a grid of patches. A
// picture shows far more colours there than black, or the root window's weave.
constexpr int ProbeGrid = 3;
constexpr int ProbeSize = 64;

} // namespace

std::string ScreenName(const ScreenSize& screen) {
    return std::to_string(screen.width) + "x" + std::to_string(screen.height);
}

std::vector<ScreenSize> TestScreens() {
    return {{1920, 1080}, {1024, 768}};
}

std::string ProgramPath() {
    if (const char* path = std::getenv("VESK_E2E_PROGRAM"); path != nullptr && *path != '\0')
        return path;
    return VESK_E2E_PROGRAM;
}

// Where the program looks for its picture: beside its real path, links resolved.
std::string ProgramDirectory() {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(ProgramPath(), error);
    return (error ? std::filesystem::path(ProgramPath()) : real).parent_path().string();
}

void PointAt(XClient& x, const WindowInfo& window) {
    const int right = std::min(window.x + window.width, x.ScreenWidth());
    const int bottom = std::min(window.y + window.height, x.ScreenHeight());
    x.MovePointer((std::max(window.x, 0) + right) / 2, (std::max(window.y, 0) + bottom) / 2);
}

void ProgramTest::StartScreen(const ScreenSize& screen) {
    server_ = std::make_unique<XvfbServer>(screen.width, screen.height);
    x_ = std::make_unique<XClient>(server_->DisplayName());
}

Environment ProgramTest::ProgramEnvironment() const {
    Environment env = Environment::Inherited();
    env.Set("DISPLAY", server_->DisplayName());
    env.Unset("WAYLAND_DISPLAY");
    env.Unset("SDL_VIDEODRIVER");
    env.Set("LIBGL_ALWAYS_SOFTWARE", "1");
    env.Set("LP_NUM_THREADS", "2");
    // A per-user default picture in the tester's own home must not change what
    // the program shows; the tests that set one put it here.
    env.Set("XDG_CONFIG_HOME", work_.File("config"));
    // A folder's kept listing goes to the scratch directory too.
    env.Set("XDG_CACHE_HOME", work_.File("cache"));
    // In a sanitizer build, leaks are the unit tests' business; Mesa and Xlib
    // keep allocations to the end of a process (and the GL libraries are
    // unloaded before it), which would turn every normal end into a failure.
    if (!env.Get("ASAN_OPTIONS")) env.Set("ASAN_OPTIONS", "detect_leaks=0");
    return env;
}

void ProgramTest::Launch(const Environment& env, const std::vector<std::string>& argv) {
    program_.Start(argv.empty() ? std::vector<std::string>{ProgramPath()} : argv, env,
                   work_.File("program.stdout"), work_.File("program.stderr"));
}

std::string ProgramTest::ProgramCopy(const std::optional<std::string>& picture) {
    namespace fs = std::filesystem;
    const std::string dir = work_.File("program");
    fs::create_directories(dir);
    std::string copy = dir + "/vesk";
    fs::copy_file(ProgramPath(), copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    if (picture) {
        std::ofstream out(dir + "/" + PictureName, std::ios::binary);
        out.write(picture->data(), static_cast<std::streamsize>(picture->size()));
    }
    return copy;
}

std::string ProgramTest::ProgramErrors() const {
    return ReadFile(work_.File("program.stderr"));
}

std::string ProgramTest::Diagnosis() {
    std::ostringstream out;
    if (program_.Running())
        out << "program running (pid " << program_.Pid() << ")";
    else if (program_.End())
        out << "program ended: " << Describe(*program_.End());
    out << "; stderr: [" << ProgramErrors() << "]; windows:";
    if (x_)
        for (const WindowInfo& w : x_->TopLevelWindows())
            out << " {0x" << std::hex << w.id << std::dec << " \"" << w.wmName << "\" "
                << (w.viewable ? "viewable" : "unmapped") << " " << w.width << "x" << w.height
                << "+" << w.x << "+" << w.y << "}";
    return out.str();
}

WindowInfo ProgramTest::WaitForWindow(const std::function<bool(const WindowInfo&)>& match,
                                      const std::string& what, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (const WindowInfo& w : x_->TopLevelWindows()) {
            if (!w.viewable) continue;
            seen_.emplace(w.id, w);
            if (match(w)) {
                found_ = std::chrono::steady_clock::now();
                return w;
            }
        }
        if (!program_.Running())
            throw std::runtime_error("the program ended before showing " + what + ": " +
                                     Diagnosis());
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("no " + what + " within " + std::to_string(timeout.count()) +
                                     " ms: " + Diagnosis());
        std::this_thread::sleep_for(PollInterval);
    }
}

long ProgramTest::MillisecondsSinceFound() const {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - found_)
                                 .count());
}

bool ProgramTest::PictureShown() {
    // Patches spread over the whole screen, so that a first frame that covers
    // only part of it is seen as well.
    std::unordered_set<int> colours;
    for (int row = 0; row < ProbeGrid; ++row)
        for (int column = 0; column < ProbeGrid; ++column) {
            const int cx = ScreenWidth() * (2 * column + 1) / (2 * ProbeGrid);
            const int cy = ScreenHeight() * (2 * row + 1) / (2 * ProbeGrid);
            const RgbImage patch =
                x_->Capture(cx - ProbeSize / 2, cy - ProbeSize / 2, ProbeSize, ProbeSize);
            for (int y = 0; y < patch.height; ++y)
                for (int x = 0; x < patch.width; ++x) {
                    const uint8_t* p = patch.At(x, y);
                    colours.insert((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3));
                }
        }
    return static_cast<int>(colours.size()) >= DrawnColours;
}

void ProgramTest::WaitForFrameLoop(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!PictureShown()) {
        if (!program_.Running())
            throw std::runtime_error("the program ended before drawing a frame: " + Diagnosis());
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("no frame drawn within " + std::to_string(timeout.count()) +
                                     " ms: " + Diagnosis());
        std::this_thread::sleep_for(20ms);
    }
}

void ProgramTest::StopProgram() {
    program_.Signal(SIGSTOP);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!ProcessStopped(program_.Pid())) {
        if (!program_.Running())
            throw std::runtime_error("the program ended instead of stopping: " + Diagnosis());
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("the program did not stop within 5 s");
        std::this_thread::sleep_for(1ms);
    }
}

void ProgramTest::ContinueProgram() {
    program_.Signal(SIGCONT);
}

void ProgramTest::StopUntilTheFrameLoopIsDue() {
    StopProgram();
    if (PictureShown())
        throw std::runtime_error("the frame loop drew before the program was stopped, " +
                                 std::to_string(MillisecondsSinceFound()) +
                                 " ms after its window showed");
    // Nothing to watch for: the timer is due once its 200 ms have passed.
    std::this_thread::sleep_for(StartTimerDue);
}

::testing::AssertionResult ProgramTest::EndsWith(int code, std::chrono::milliseconds timeout) {
    const auto end = program_.WaitForEnd(timeout);
    if (!end)
        return ::testing::AssertionFailure()
               << "still running " << timeout.count() << " ms later; " << Diagnosis();
    if (!(*end == ProcessEnd{true, code, 0}))
        return ::testing::AssertionFailure() << "ended with " << Describe(*end)
                                             << ", not exit code " << code << "; " << Diagnosis();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ProgramTest::EndsWithoutAFrame(int code,
                                                          std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (program_.Running()) {
        if (PictureShown())
            return ::testing::AssertionFailure() << "a frame was drawn; " << Diagnosis();
        if (std::chrono::steady_clock::now() >= deadline)
            return ::testing::AssertionFailure()
                   << "still running " << timeout.count() << " ms later; " << Diagnosis();
        std::this_thread::sleep_for(PollInterval);
    }
    return EndsWith(code, 0ms);
}

::testing::AssertionResult ProgramTest::KeepsRunning(std::chrono::milliseconds duration) {
    if (const auto end = program_.WaitForEnd(duration))
        return ::testing::AssertionFailure() << "ended (" << Describe(*end) << ") within "
                                             << duration.count() << " ms; " << Diagnosis();
    return ::testing::AssertionSuccess();
}

void ProgramTest::TearDown() {
    if (HasFailure()) {
        work_.Keep();
        std::cerr << "[ e2e ] scratch directory kept: " << work_.Path() << "\n";
        if (x_) {
            try {
                WritePpm(x_->CaptureScreen(), work_.File("failure-screen.ppm"));
                std::cerr << "[ e2e ] screen at failure: " << work_.File("failure-screen.ppm")
                          << "\n";
            } catch (const std::exception& e) {
                std::cerr << "[ e2e ] no screenshot: " << e.what() << "\n";
            }
        }
        if (program_.Started()) std::cerr << "[ e2e ] " << Diagnosis() << "\n";
    }
    program_.Kill();
    x_.reset();
    server_.reset();
}

} // namespace e2e
