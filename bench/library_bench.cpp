// SPDX-License-Identifier: MIT
// A photo library's figures, on the X display in DISPLAY: exec to the first
// frame with --picture a tree of many small photos (250 folders in three
// levels) against a folder of one photo, run for run in turn, with the listing
// kept from the run before and on a first run (the kept listings removed
// before it); the photo files the program opens (inotify over the tree) in two
// cycles of a slideshow at --cycle 5 over the unchanged tree; and the memory of
// the tree's listing (the heap it takes in this process, and its kept file).
//
//   library_bench [--runs N] [--photos N] [--program PATH]
#include <malloc.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/noisy_jpeg.h"
#include "picture/library.h"
#include "tests/e2e/image.h"
#include "tests/e2e/process.h"
#include "tests/e2e/temp_dir.h"
#include "tests/e2e/x_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr unsigned long EscapeKeysym = 0xff1b; // XK_Escape

struct Options {
    int runs = 7;
    int photos = 50000;
    std::string program = VESK_PROGRAM;
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// TREE/aa/bb/cc/ (5 x 5 x 10 = 250 folders) holding photos photos in all,
// each a copy of one small JPEG.
void WriteTree(const std::string& tree, const std::string& photo, int photos) {
    const std::string bytes = ReadAll(photo);
    int written = 0;
    char part[32];
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 5; ++b)
            for (int c = 0; c < 10; ++c) {
                std::snprintf(part, sizeof part, "/%02d/%02d/%02d", a, b, c);
                const std::string folder = tree + part;
                fs::create_directories(folder);
                const int folderIndex = (a * 5 + b) * 10 + c;
                const int here = photos / 250 + (folderIndex < photos % 250 ? 1 : 0);
                for (int i = 0; i < here; ++i, ++written) {
                    std::snprintf(part, sizeof part, "/IMG_%05d.jpg", written);
                    std::ofstream(folder + part, std::ios::binary) << bytes;
                }
            }
}

// exec to the first frame the screen shows, then Esc.
double FirstFrame(e2e::XClient& x, const std::vector<std::string>& command,
                  const e2e::Environment& env, const std::string& logDir) {
    x.MovePointer(x.ScreenWidth() / 2, x.ScreenHeight() / 2);
    x.Sync();
    e2e::ChildProcess child;
    const Clock::time_point start = Clock::now();
    child.Start(command, env, logDir + "/program.stdout", logDir + "/program.stderr");
    while (!e2e::ShowsPicture(x.CaptureMiddleBand())) {
        if (!child.Running()) throw std::runtime_error("the program ended during start-up");
        if (Clock::now() - start > 30s) throw std::runtime_error("no frame in time");
        std::this_thread::sleep_for(1ms);
    }
    const double ms = Ms(Clock::now() - start);
    // Long enough for the listing to be checked and kept.
    std::this_thread::sleep_for(1500ms);
    x.TapKey(EscapeKeysym);
    x.Sync();
    if (!child.WaitForEnd(10s)) {
        child.Kill();
        throw std::runtime_error("the program did not end on Esc");
    }
    return ms;
}

// Photo files opened (not folders) while a slideshow at --cycle 5 goes
// through two cycles, counted by inotifywait over the tree once the program's
// start (and its listing's check) is over.
int OpensInTwoCycles(e2e::XClient& x, const std::string& program, const std::string& tree,
                     const e2e::Environment& env, const std::string& logDir) {
    e2e::ChildProcess child;
    child.Start({program, "--picture", tree, "--cycle", "5"}, env, logDir + "/show.stdout",
                logDir + "/show.stderr");
    const Clock::time_point start = Clock::now();
    while (!e2e::ShowsPicture(x.CaptureMiddleBand())) {
        if (!child.Running() || Clock::now() - start > 30s)
            throw std::runtime_error("the slideshow showed nothing");
        std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(2s);
    e2e::ChildProcess watch;
    watch.Start({"inotifywait", "-m", "-r", "-e", "open", "--format", "%e %w%f", tree},
                e2e::Environment::Inherited(), logDir + "/opens.txt", logDir + "/inotify.txt");
    while (ReadAll(logDir + "/inotify.txt").find("Watches established") == std::string::npos) {
        if (!watch.Running()) throw std::runtime_error("inotifywait did not start");
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(10500ms);
    watch.Signal(SIGTERM);
    if (!watch.WaitForEnd(5s)) watch.Kill();
    child.Signal(SIGTERM);
    if (!child.WaitForEnd(10s)) child.Kill();
    std::istringstream lines(ReadAll(logDir + "/opens.txt"));
    int files = 0;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.find("ISDIR") == std::string::npos) ++files;
    return files;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--photos" && i + 1 < argc) {
            options.photos = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--program" && i + 1 < argc) {
            options.program = argv[++i];
        } else {
            std::fprintf(stderr, "usage: library_bench [--runs N] [--photos N] [--program PATH]\n");
            return 2;
        }
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "library_bench: DISPLAY is not set\n");
        return 1;
    }
    try {
        e2e::XClient x(display);
        e2e::TempDir work("vesk-library");
        const std::string photo = work.File("photo.jpg");
        if (!bench::WriteNoisyJpeg(photo, 160, 120))
            throw std::runtime_error("cannot write " + photo);
        const std::string one = work.File("one");
        fs::create_directories(one);
        fs::copy_file(photo, one + "/IMG_00000.jpg");
        const std::string tree = work.File("tree");
        Clock::time_point t0 = Clock::now();
        WriteTree(tree, photo, options.photos);
        std::printf(
            "library_bench: %d photos in 250 folders (%s), written in %.0f ms; screen %d x %d\n",
            options.photos, tree.c_str(), Ms(Clock::now() - t0), x.ScreenWidth(), x.ScreenHeight());

        e2e::Environment env = e2e::Environment::Inherited();
        const std::string cache = work.File("cache");
        env.Set("XDG_CACHE_HOME", cache);
        env.Set("XDG_CONFIG_HOME", work.File("config"));
        env.Unset("VESK_PICTURE_SEED");

        // Exec to first frame, in turn: one photo, the tree with its kept
        // listing, the tree on a first run (no kept listing).
        std::vector<double> oneMs, keptMs, firstMs;
        FirstFrame(x, {options.program, "--picture", tree}, env, work.Path()); // keeps a listing
        for (int run = 0; run < options.runs; ++run) {
            oneMs.push_back(FirstFrame(x, {options.program, "--picture", one}, env, work.Path()));
            keptMs.push_back(FirstFrame(x, {options.program, "--picture", tree}, env, work.Path()));
            // A first run: no kept listing (put aside, and back for the next run).
            const std::string kept = cache + "/vesk";
            const std::string moved = work.File("kept-aside");
            fs::remove_all(moved);
            const bool any = fs::exists(kept); // a program that keeps none (an older build)
            if (any) fs::rename(kept, moved);
            firstMs.push_back(
                FirstFrame(x, {options.program, "--picture", tree}, env, work.Path()));
            fs::remove_all(kept);
            if (any) fs::rename(moved, kept);
            std::printf(
                "  run %d: one photo %7.1f ms, tree kept %7.1f ms, tree first run %7.1f ms\n",
                run + 1, oneMs.back(), keptMs.back(), firstMs.back());
            std::fflush(stdout);
        }
        const double oneMedian = Median(oneMs);
        std::printf(
            "\nexec to first frame (medians of %d): one photo %.1f ms; %d photos with a kept "
            "listing %.1f ms (%.2f x); on a first run %.1f ms (%.2f x)\n",
            options.runs, oneMedian, options.photos, Median(keptMs), Median(keptMs) / oneMedian,
            Median(firstMs), Median(firstMs) / oneMedian);

        const int opens = OpensInTwoCycles(x, options.program, tree, env, work.Path());
        std::printf("photo files opened in two cycles at --cycle 5 over the unchanged tree: %d\n",
                    opens);

        // The listing's memory in this process: heap in use before and after
        // one whole pass over the tree, every file sniffed.
        const size_t before = mallinfo2().uordblks;
        size_t estimate = 0, pictures = 0;
        {
            picture::PictureLibrary library(tree, true, "");
            t0 = Clock::now();
            library.CompletePass([] { return false; });
            const double passMs = Ms(Clock::now() - t0);
            const size_t after = mallinfo2().uordblks;
            estimate = library.Bytes();
            pictures = library.Count(picture::FileKind::Picture);
            t0 = Clock::now();
            library.CompletePass([] { return false; });
            std::printf("listing of %zu photos: %.1f MiB of heap (%.1f MiB counted by the "
                        "listing), %.0f bytes a photo; first pass (every file sniffed) %.0f ms, "
                        "a pass over the unchanged tree %.1f ms\n",
                        pictures, double(after - before) / (1 << 20), double(estimate) / (1 << 20),
                        double(after - before) / double(pictures), passMs, Ms(Clock::now() - t0));
        }
        std::error_code none;
        for (const auto& e : fs::directory_iterator(cache + "/vesk", none))
            std::printf("kept listing %s: %.2f MiB\n", e.path().filename().c_str(),
                        double(fs::file_size(e.path())) / (1 << 20));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "library_bench: %s\n", e.what());
        return 1;
    }
}
