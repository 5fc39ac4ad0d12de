// Start-up figures of the real program on the X display in DISPLAY: the time from
// exec to its window being mapped, and to the first frame presented (the middle
// band of the screen shows the picture's colours instead of the black window),
// and the peak resident memory (VmHWM) read just before Esc ends it. Run with the
// default picture beside the build's program, and with a large picture beside a
// copy of the program in a scratch directory.
//
//   startup_bench [--runs N] [--program PATH] [--big WIDTHxHEIGHT] [--settle MS]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/image.h"
#include "tests/e2e/process.h"
#include "tests/e2e/temp_dir.h"
#include "tests/e2e/x_client.h"
#include "tests/soak/proc_status.h"

#ifndef VESK_PROGRAM
#error "VESK_PROGRAM must name the program"
#endif
#ifndef VESK_BARE_WINDOW
#error "VESK_BARE_WINDOW must name the bare-window program"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned long EscapeKeysym = 0xff1b; // XK_Escape
constexpr auto PollInterval = 1ms;
constexpr auto StartTimeout = 30s;

struct Options {
    int runs = 5;
    std::string program = VESK_PROGRAM;
    std::string bare = VESK_BARE_WINDOW;
    int bigWidth = 4000;
    int bigHeight = 3000;
    std::chrono::milliseconds settle{1000}; // running time after the first frame, before Esc
};

struct Run {
    double mappedMs = 0;
    double firstFrameMs = 0;
    long peakKiB = 0;
    long residentKiB = 0;
    int exitCode = -1;
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void PutLE(std::ofstream& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A 24-bit uncompressed bottom-up Windows bitmap with smooth gradients and a
// fine pattern, so that it holds many colours at every scale.
void WriteTestBitmap(const std::string& path, int width, int height) {
    std::ofstream out(path, std::ios::binary);
    if (!out) throw std::runtime_error("cannot write " + path);
    const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(height);
    out.put('B');
    out.put('M');
    PutLE(out, 54 + imageBytes, 4);
    PutLE(out, 0, 4);
    PutLE(out, 54, 4);
    PutLE(out, 40, 4); // BITMAPINFOHEADER
    PutLE(out, static_cast<uint32_t>(width), 4);
    PutLE(out, static_cast<uint32_t>(height), 4);
    PutLE(out, 1, 2);
    PutLE(out, 24, 2);
    PutLE(out, 0, 4); // BI_RGB
    PutLE(out, imageBytes, 4);
    PutLE(out, 2835, 4);
    PutLE(out, 2835, 4);
    PutLE(out, 0, 4);
    PutLE(out, 0, 4);
    std::vector<char> row(rowBytes, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            row[3 * x + 0] = static_cast<char>(((x ^ y) & 0x3f) + 96);  // blue
            row[3 * x + 1] = static_cast<char>(y * 255 / (height - 1)); // green
            row[3 * x + 2] = static_cast<char>(x * 255 / (width - 1));  // red
        }
        out.write(row.data(), rowBytes);
    }
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool FrameShown(e2e::XClient& x) {
    return e2e::ShowsPicture(x.CaptureMiddleBand());
}

// argv[0] is the program; a bare window (mappedOnly) is timed to its mapping,
// as it draws nothing but black.
Run StartAndEnd(e2e::XClient& x, const std::vector<std::string>& argv, const Options& options,
                const std::string& logDir, bool mappedOnly) {
    const std::string& program = argv[0];
    // The pointer in the middle of the screen: the program's window gets the keys
    // there, and the cursor does not move while it runs.
    x.MovePointer(x.ScreenWidth() / 2, x.ScreenHeight() / 2);
    x.Sync();
    const size_t mappedBefore = x.WindowsMappedSoFar().size();

    e2e::Environment env = e2e::Environment::Inherited();
    e2e::ChildProcess child;
    Run run;
    const Clock::time_point start = Clock::now();
    child.Start(argv, env, logDir + "/program.stdout", logDir + "/program.stderr");
    std::optional<Clock::time_point> mapped;
    std::optional<Clock::time_point> drawn;
    while (!drawn) {
        if (!child.Running()) throw std::runtime_error(program + " ended during start-up");
        if (Clock::now() - start > StartTimeout)
            throw std::runtime_error(program + " showed no frame in time");
        if (!mapped) {
            const std::vector<e2e::WindowId> windows = x.WindowsMappedSoFar();
            for (size_t i = mappedBefore; i < windows.size() && !mapped; ++i) {
                const std::optional<pid_t> owner = x.WindowPid(windows[i]);
                if (!owner || *owner == child.Pid()) mapped = Clock::now();
            }
        }
        if (mapped && (mappedOnly || FrameShown(x))) drawn = Clock::now();
        if (!drawn) std::this_thread::sleep_for(PollInterval);
    }
    run.mappedMs = Ms(*mapped - start);
    run.firstFrameMs = Ms(*drawn - start);

    std::this_thread::sleep_for(options.settle);
    run.peakKiB = soak::PeakResidentKiB(child.Pid()).value_or(-1);
    run.residentKiB = soak::ResidentKiB(child.Pid()).value_or(-1);
    x.TapKey(EscapeKeysym);
    x.Sync();
    const std::optional<e2e::ProcessEnd> end = child.WaitForEnd(10s);
    if (!end) {
        child.Kill();
        throw std::runtime_error(program + " did not end on Esc");
    }
    run.exitCode = end->exited ? end->code : 128 + end->signal;
    return run;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median time from exec to the window mapped, through *mappedMedian.
bool Measure(e2e::XClient& x, const std::string& label, const std::vector<std::string>& argv,
             const Options& options, double* mappedMedian = nullptr, bool mappedOnly = false) {
    const std::string& program = argv[0];
    e2e::TempDir logs("vesk-startup");
    std::vector<double> mapped, drawn, peak, resident;
    bool clean = true;
    std::printf("%s: %s\n", label.c_str(), program.c_str());
    for (int i = 0; i < options.runs; ++i) {
        const Run run = StartAndEnd(x, argv, options, logs.Path(), mappedOnly);
        std::printf("  run %d: mapped %7.1f ms, first frame %7.1f ms, VmHWM %7ld KiB, VmRSS "
                    "%7ld KiB, exit %d\n",
                    i + 1, run.mappedMs, run.firstFrameMs, run.peakKiB, run.residentKiB,
                    run.exitCode);
        std::fflush(stdout);
        mapped.push_back(run.mappedMs);
        drawn.push_back(run.firstFrameMs);
        peak.push_back(static_cast<double>(run.peakKiB));
        resident.push_back(static_cast<double>(run.residentKiB));
        if (run.exitCode != 0) clean = false;
    }
    const auto [lo, hi] = std::minmax_element(drawn.begin(), drawn.end());
    std::printf("  median: exec to window mapped %.1f ms, to first frame %.1f ms (min %.1f, max "
                "%.1f); peak resident %.1f MiB (VmRSS before Esc %.1f MiB)\n",
                Median(mapped), Median(drawn), *lo, *hi, Median(peak) / 1024.0,
                Median(resident) / 1024.0);
    std::fflush(stdout);
    if (mappedMedian) *mappedMedian = Median(mapped);
    return clean;
}

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        const std::string value = argv[i + 1];
        if (arg == "--runs") {
            options->runs = std::atoi(value.c_str());
        } else if (arg == "--program") {
            options->program = value;
        } else if (arg == "--settle") {
            options->settle = std::chrono::milliseconds(std::atol(value.c_str()));
        } else if (arg == "--big") {
            if (std::sscanf(value.c_str(), "%dx%d", &options->bigWidth, &options->bigHeight) != 2)
                return false;
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && options->runs > 0 && options->bigWidth > 1 && options->bigHeight > 1;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: startup_bench [--runs N] [--program PATH] "
                             "[--big WIDTHxHEIGHT] [--settle MS]\n");
        return 2;
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "startup_bench: DISPLAY is not set\n");
        return 2;
    }
    try {
        namespace fs = std::filesystem;
        e2e::XClient x(display);
        std::printf("display %s, screen %d x %d, %d runs each, Esc %lld ms after the first "
                    "frame\n",
                    display, x.ScreenWidth(), x.ScreenHeight(), options.runs,
                    static_cast<long long>(options.settle.count()));
        double bare = 0, picture = 0;
        bool clean = Measure(x, "bare SDL window with a GL context (mapped only)", {options.bare},
                             options, &bare, true);
        clean = Measure(x, "default picture", {options.program}, options, &picture) && clean;
        std::printf("  exec to window mapped: default picture / bare GL window = %.2f\n",
                    picture / bare);

        e2e::TempDir dir("vesk-startup-big");
        const std::string copy = dir.File("vesk");
        fs::copy_file(options.program, copy);
        fs::permissions(copy, fs::perms::owner_all);
        const Clock::time_point t0 = Clock::now();
        WriteTestBitmap(dir.File("Tolm_Vesk.bmp"), options.bigWidth, options.bigHeight);
        std::printf("(wrote a %d x %d picture in %.0f ms)\n", options.bigWidth, options.bigHeight,
                    Ms(Clock::now() - t0));
        clean = Measure(x,
                        std::to_string(options.bigWidth) + " x " +
                            std::to_string(options.bigHeight) + " picture",
                        {copy}, options) &&
                clean;
        // The same file chosen with --picture: fitted to the screen by the
        // program itself, so GLU only builds the mipmaps.
        clean = Measure(x, "the same picture with --picture (fitted to the screen)",
                        {options.program, "--picture", dir.File("Tolm_Vesk.bmp")}, options) &&
                clean;
        if (!clean) std::printf("some run did not end with exit code 0\n");
        return clean ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "startup_bench: %s\n", e.what());
        return 1;
    }
}
