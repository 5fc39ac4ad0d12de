// SPDX-License-Identifier: MIT
// The README's pictures, taken from the real program: on a private Xvfb screen
// of 1920 × 1080 it lets vesk run until several rings are spreading, writes one
// full-screen shot as screenshot.png (at half size), then records a few seconds
// of frames as preview.gif (at a quarter size, 256 colours, looping); then Esc
// must end the program with exit code 0. ImageMagick's `convert` does the
// scaling and the encoding.
//
//   make_screenshots PROGRAM OUTPUT_DIR [--frames N] [--fps F] [--settle MS] [--keep]
//
// --keep leaves the scratch directory (the full-size frames) in place.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/image.h"
#include "tests/e2e/process.h"
#include "tests/e2e/temp_dir.h"
#include "tests/e2e/x_client.h"
#include "tests/e2e/xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int ScreenWidth = 1920;
constexpr int ScreenHeight = 1080;
constexpr unsigned long EscapeKeysym = 0xff1b; // XK_Escape

constexpr const char* ShotSize = "960x540";
constexpr const char* PreviewSize = "480x270";
constexpr auto ConvertTimeout = 300s;

struct Options {
    std::string program;
    std::string outputDir;
    // 3.6 s at 10 frames a second: the pan crosses about a quarter of the
    // screen and a dozen drops fall, in a GIF of under 3 MB.
    int frames = 36;
    double fps = 10;
    // From the first drawn frame to the screenshot: a drop falls every 250 ms,
    // so by then six rings of different ages are spreading.
    int settleMs = 1500;
    bool keep = false;
};

bool ParseOptions(int argc, char** argv, Options* o) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.compare(0, 2, "--") != 0) {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--keep") {
            o->keep = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (arg == "--frames")
            o->frames = std::atoi(value.c_str());
        else if (arg == "--fps")
            o->fps = std::atof(value.c_str());
        else if (arg == "--settle")
            o->settleMs = std::atoi(value.c_str());
        else
            return false;
    }
    if (positional.size() != 2) return false;
    o->program = positional[0];
    o->outputDir = positional[1];
    return o->frames >= 2 && o->fps > 0 && o->fps <= 50 && o->settleMs >= 0;
}

void Convert(const std::vector<std::string>& arguments, const e2e::TempDir& work) {
    std::vector<std::string> argv{"convert"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const e2e::ProcessEnd end = e2e::RunToEnd(argv, e2e::Environment::Inherited(), ConvertTimeout,
                                              "", work.File("convert.stderr"));
    if (!(end == e2e::ProcessEnd{true, 0, 0}))
        throw std::runtime_error("convert ended with " + Describe(end) + ": " +
                                 e2e::ReadFile(work.File("convert.stderr")));
}

long FileBytes(const std::string& path) {
    return static_cast<long>(std::filesystem::file_size(path));
}

std::string FrameName(const e2e::TempDir& work, int index) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%03d.ppm", index);
    return work.File(name);
}

int MakeScreenshots(const Options& o) {
    std::filesystem::create_directories(o.outputDir);
    const std::string shotPath = (std::filesystem::path(o.outputDir) / "screenshot.png").string();
    const std::string previewPath = (std::filesystem::path(o.outputDir) / "preview.gif").string();

    e2e::XvfbServer server(ScreenWidth, ScreenHeight);
    auto client = std::make_unique<e2e::XClient>(server.DisplayName());
    e2e::XClient& x = *client;
    e2e::TempDir work("vesk-shots");
    if (o.keep) {
        work.Keep();
        std::printf("scratch directory: %s\n", work.Path().c_str());
    }
    // The pointer rests in the middle, where keys reach the full-screen window;
    // it does not move again until Esc.
    x.MovePointer(ScreenWidth / 2, ScreenHeight / 2);
    x.Sync();
    std::printf("make_screenshots: %s on %s (Xvfb pid %d)\n", o.program.c_str(),
                server.DisplayName().c_str(), static_cast<int>(server.Pid()));

    e2e::Environment env = e2e::Environment::Inherited();
    env.Set("DISPLAY", server.DisplayName());
    env.Unset("WAYLAND_DISPLAY");
    env.Unset("SDL_VIDEODRIVER");
    env.Set("LIBGL_ALWAYS_SOFTWARE", "1");

    e2e::ChildProcess program;
    program.Start({o.program}, env, work.File("program.stdout"), work.File("program.stderr"));
    const auto failed = [&](const std::string& what) {
        std::printf("FAIL: %s (%s)\n%s", what.c_str(),
                    program.Running() ? "still running" : Describe(*program.End()).c_str(),
                    e2e::ReadFile(work.File("program.stderr")).c_str());
        return 1;
    };

    const Clock::time_point start = Clock::now();
    while (!e2e::ShowsPicture(x.CaptureMiddleBand())) {
        if (!program.Running() || Clock::now() - start > 30s) return failed("no frame within 30 s");
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(o.settleMs));
    if (!program.Running()) return failed("the program ended before the screenshot");

    e2e::WritePpm(x.CaptureScreen(), work.File("screenshot.ppm"));
    Convert({work.File("screenshot.ppm"), "-filter", "Lanczos", "-resize", ShotSize, "-strip",
             "-define", "png:compression-level=9", shotPath},
            work);
    std::printf("screenshot: %s, %s, %ld bytes\n", shotPath.c_str(), ShotSize, FileBytes(shotPath));

    // The frames are taken on a fixed schedule; each one's delay in the GIF is
    // what really passed until the next, in the format's centiseconds, rounded
    // from the start so that the rounding does not add up.
    const auto period = std::chrono::duration<double>(1.0 / o.fps);
    std::vector<long> takenCs;
    const Clock::time_point first = Clock::now();
    for (int i = 0; i < o.frames; ++i) {
        std::this_thread::sleep_until(first +
                                      std::chrono::duration_cast<Clock::duration>(period * i));
        const Clock::time_point taken = Clock::now();
        e2e::WritePpm(x.CaptureScreen(), FrameName(work, i));
        takenCs.push_back(std::lround(std::chrono::duration<double>(taken - first).count() * 100));
    }
    if (!program.Running()) return failed("the program ended while the frames were taken");
    const long spanCs = takenCs.back() - takenCs.front();
    takenCs.push_back(takenCs.back() + std::lround(100 / o.fps)); // the last frame's own turn

    std::vector<std::string> gif{"-loop", "0"};
    for (int i = 0; i < o.frames; ++i) {
        gif.insert(gif.end(), {"-delay", std::to_string(takenCs[i + 1] - takenCs[i])});
        gif.push_back(FrameName(work, i));
    }
    // One palette for the whole sequence (the picture stays the same one), so
    // that the colours do not flicker from frame to frame; dithered, or the sky
    // falls into bands. No inter-frame optimisation: the pan changes every
    // pixel, and its transparency only adds noise (the file grew by 5 %).
    gif.insert(gif.end(), {"-filter", "Lanczos", "-resize", PreviewSize, "-dither",
                           "FloydSteinberg", "-colors", "256", "+remap", previewPath});
    Convert(gif, work);
    std::printf("preview: %s, %s, %d frames over %.2f s, %ld bytes\n", previewPath.c_str(),
                PreviewSize, o.frames, spanCs / 100.0, FileBytes(previewPath));

    x.MovePointer(ScreenWidth / 2, ScreenHeight / 2);
    x.TapKey(EscapeKeysym);
    x.Sync();
    const std::optional<e2e::ProcessEnd> end = program.WaitForEnd(10s);
    if (!end) {
        program.Kill();
        return failed("the program did not end on Esc");
    }
    if (!(*end == e2e::ProcessEnd{true, 0, 0}))
        return failed("Esc did not end it with exit code 0");
    std::printf("end: %s\n", Describe(*end).c_str());
    // Our own connection goes first: Xlib ends the process when its server vanishes.
    client.reset();
    server.Stop();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: make_screenshots PROGRAM OUTPUT_DIR [--frames N] [--fps F] "
                             "[--settle MS] [--keep]\n");
        return 2;
    }
    try {
        return MakeScreenshots(options);
    } catch (const std::exception& e) {
        std::printf("FAIL: %s\n", e.what());
        return 1;
    }
}
