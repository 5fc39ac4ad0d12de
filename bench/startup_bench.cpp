// SPDX-License-Identifier: MIT
// Start-up figures of the real program on the X display in DISPLAY: the time from
// exec to its window being mapped, and to the first frame presented (the middle
// band of the screen shows the picture's colours instead of the black window),
// and the peak resident memory (VmHWM) read just before Esc ends it. Measured,
// run for run in turn: a bare SDL GL window (bare_window) beside vesk with the
// default picture, giving the ratio of their times to the mapped window; then
// a large BMP beside a copy of the program in a scratch directory, and chosen
// with --picture a large BMP and a large JPEG that this benchmark writes.
//
//   startup_bench [--runs N] [--program PATH] [--bare PATH] [--big WIDTHxHEIGHT]
//                 [--jpeg WIDTHxHEIGHT] [--settle MS]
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

#include "bench/noisy_jpeg.h"
#include "tests/e2e/image.h"
#include "tests/e2e/process.h"
#include "tests/e2e/temp_dir.h"
#include "tests/e2e/x_client.h"
#include "tests/soak/proc_status.h"

#if !defined(VESK_PROGRAM) || !defined(VESK_BARE_WINDOW)
#error "VESK_PROGRAM and VESK_BARE_WINDOW must name the programs"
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
    int jpegWidth = 6000;
    int jpegHeight = 4000;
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

// One program to start: its command line, and whether it draws a picture (the
// bare window only clears, so its first frame is the mapped window).
struct Subject {
    std::string label;
    std::vector<std::string> command;
    bool drawsPicture = true;
};

Run StartAndEnd(e2e::XClient& x, const Subject& subject, const Options& options,
                const std::string& logDir) {
    const std::string& program = subject.command.front();
    // The pointer in the middle of the screen: the program's window gets the keys
    // there, and the cursor does not move while it runs.
    x.MovePointer(x.ScreenWidth() / 2, x.ScreenHeight() / 2);
    x.Sync();
    const size_t mappedBefore = x.WindowsMappedSoFar().size();

    e2e::Environment env = e2e::Environment::Inherited();
    e2e::ChildProcess child;
    Run run;
    const Clock::time_point start = Clock::now();
    child.Start(subject.command, env, logDir + "/program.stdout", logDir + "/program.stderr");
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
        if (mapped && (!subject.drawsPicture || FrameShown(x))) drawn = Clock::now();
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

struct Figures {
    double mappedMs = 0, firstFrameMs = 0, peakMiB = 0;
};

// Runs every subject options.runs times, one after the other in turn, so that
// a change in the machine's load falls on all of them alike; prints each run
// and each subject's medians. False when some run did not end with exit code 0.
bool Measure(e2e::XClient& x, const std::vector<Subject>& subjects, const Options& options,
             std::vector<Figures>* figures) {
    e2e::TempDir logs("vesk-startup");
    const size_t n = subjects.size();
    std::vector<std::vector<double>> mapped(n), drawn(n), peak(n), resident(n);
    bool clean = true;
    for (const Subject& s : subjects) {
        std::string line;
        for (const std::string& word : s.command)
            line += (line.empty() ? "" : " ") + word;
        std::printf("%s: %s\n", s.label.c_str(), line.c_str());
    }
    for (int i = 0; i < options.runs; ++i)
        for (size_t k = 0; k < n; ++k) {
            const Run run = StartAndEnd(x, subjects[k], options, logs.Path());
            std::printf("  run %d, %s: mapped %7.1f ms, first frame %7.1f ms, VmHWM %7ld KiB, "
                        "VmRSS %7ld KiB, exit %d\n",
                        i + 1, subjects[k].label.c_str(), run.mappedMs, run.firstFrameMs,
                        run.peakKiB, run.residentKiB, run.exitCode);
            std::fflush(stdout);
            mapped[k].push_back(run.mappedMs);
            drawn[k].push_back(run.firstFrameMs);
            peak[k].push_back(static_cast<double>(run.peakKiB));
            resident[k].push_back(static_cast<double>(run.residentKiB));
            if (run.exitCode != 0) clean = false;
        }
    for (size_t k = 0; k < n; ++k) {
        const auto [lo, hi] = std::minmax_element(drawn[k].begin(), drawn[k].end());
        std::printf("  median, %s: exec to window mapped %.1f ms, to first frame %.1f ms (min "
                    "%.1f, max %.1f); peak resident %.1f MiB (VmRSS before Esc %.1f MiB)\n",
                    subjects[k].label.c_str(), Median(mapped[k]), Median(drawn[k]), *lo, *hi,
                    Median(peak[k]) / 1024.0, Median(resident[k]) / 1024.0);
        figures->push_back({Median(mapped[k]), Median(drawn[k]), Median(peak[k]) / 1024.0});
    }
    std::fflush(stdout);
    return clean;
}

bool ParseSize(const std::string& text, int* width, int* height) {
    return std::sscanf(text.c_str(), "%dx%d", width, height) == 2 && *width > 1 && *height > 1;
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
        } else if (arg == "--bare") {
            options->bare = value;
        } else if (arg == "--big") {
            if (!ParseSize(value, &options->bigWidth, &options->bigHeight)) return false;
        } else if (arg == "--jpeg") {
            if (!ParseSize(value, &options->jpegWidth, &options->jpegHeight)) return false;
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && options->runs > 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: startup_bench [--runs N] [--program PATH] [--bare PATH] "
                             "[--big WIDTHxHEIGHT] [--jpeg WIDTHxHEIGHT] [--settle MS]\n");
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
        std::vector<Figures> base;
        bool clean = Measure(x,
                             {{"bare SDL GL window", {options.bare}, false},
                              {"vesk, default picture", {options.program}, true}},
                             options, &base);
        std::printf("ratio vesk / bare window, exec to window mapped: %.2f\n\n",
                    base[1].mappedMs / base[0].mappedMs);

        e2e::TempDir dir("vesk-startup-big");
        const std::string copy = dir.File("vesk");
        fs::copy_file(options.program, copy);
        fs::permissions(copy, fs::perms::owner_all);
        const std::string bmp = dir.File("Tolm_Vesk.bmp");
        const std::string jpeg = dir.File("photo.jpg");
        Clock::time_point t0 = Clock::now();
        WriteTestBitmap(bmp, options.bigWidth, options.bigHeight);
        std::printf("(wrote a %d x %d BMP in %.0f ms)\n", options.bigWidth, options.bigHeight,
                    Ms(Clock::now() - t0));
        t0 = Clock::now();
        if (!bench::WriteNoisyJpeg(jpeg, options.jpegWidth, options.jpegHeight))
            throw std::runtime_error("cannot write " + jpeg);
        std::printf("(wrote a %d x %d JPEG of %.1f MiB in %.0f ms)\n", options.jpegWidth,
                    options.jpegHeight, double(fs::file_size(jpeg)) / (1 << 20),
                    Ms(Clock::now() - t0));
        const std::string bmpSize =
            std::to_string(options.bigWidth) + " x " + std::to_string(options.bigHeight);
        const std::string jpegSize =
            std::to_string(options.jpegWidth) + " x " + std::to_string(options.jpegHeight);
        std::vector<Figures> big;
        clean =
            Measure(
                x,
                {{bmpSize + " BMP beside the program", {copy}, true},
                 {"--picture " + bmpSize + " BMP", {options.program, "--picture", bmp}, true},
                 {"--picture " + jpegSize + " JPEG", {options.program, "--picture", jpeg}, true}},
                options, &big) &&
            clean;
        std::printf("\nsummary (medians): exec to first frame, peak resident\n");
        const std::pair<std::string, Figures> rows[] = {
            {"default picture", base[1]},
            {bmpSize + " BMP beside the program", big[0]},
            {"--picture " + bmpSize + " BMP", big[1]},
            {"--picture " + jpegSize + " JPEG", big[2]},
        };
        for (const auto& [label, f] : rows)
            std::printf("  %-40s %8.1f ms (%.2f x default) %8.1f MiB\n", label.c_str(),
                        f.firstFrameMs, f.firstFrameMs / base[1].firstFrameMs, f.peakMiB);
        if (!clean) std::printf("some run did not end with exit code 0\n");
        return clean ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "startup_bench: %s\n", e.what());
        return 1;
    }
}
