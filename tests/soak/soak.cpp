// SPDX-License-Identifier: MIT
// Soak run of the real program: on a private Xvfb screen it runs for a given
// time with its drops falling, its resident memory (VmRSS) sampled at a fixed
// interval; then Esc ends it. The run passes when the program kept drawing, the
// resident memory from the baseline sample on never rose more than the bound
// above that sample, and the exit code was 0. Prints the whole curve.
//
//   vesk_soak [--duration S] [--interval S] [--from S] [--bound KiB]
//             [--screen WIDTHxHEIGHT] [--program PATH]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "tests/soak/proc_status.h"

#ifndef VESK_PROGRAM
#error "VESK_PROGRAM must name the program"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned long EscapeKeysym = 0xff1b; // XK_Escape
// The middle band of the screen (XClient::CaptureMiddleBand) is compared from
// sample to sample: the pan moves the picture every frame, so a band that stays
// the same means the loop stalled.

struct Options {
    int durationS = 600;
    int intervalS = 10;
    int fromS = 60;
    // Sixteen pages. After its first seconds a healthy run does not move VmRSS at
    // all (not one page in ten minutes); what could move it is a page touched late
    // for the first time (a deeper stack, an X or SDL event buffer). A leak shows
    // once it has used up the free memory the heap already holds, and then in
    // steps of pages or more: the run's length, not this bound, limits how small
    // a leak it finds (48 bytes a frame showed within 45 s).
    long boundKiB = 64;
    int width = 1920;
    int height = 1080;
    std::string program = VESK_PROGRAM;
};

struct Sample {
    int seconds;
    long residentKiB;
};

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        const std::string value = argv[i + 1];
        if (arg == "--duration")
            o->durationS = std::atoi(value.c_str());
        else if (arg == "--interval")
            o->intervalS = std::atoi(value.c_str());
        else if (arg == "--from")
            o->fromS = std::atoi(value.c_str());
        else if (arg == "--bound")
            o->boundKiB = std::atol(value.c_str());
        else if (arg == "--program")
            o->program = value;
        else if (arg == "--screen") {
            if (std::sscanf(value.c_str(), "%dx%d", &o->width, &o->height) != 2) return false;
        } else
            return false;
    }
    return argc % 2 == 1 && o->intervalS > 0 && o->durationS >= o->intervalS && o->fromS >= 0 &&
           o->fromS < o->durationS && o->boundKiB >= 0 && o->width > 0 && o->height > 0;
}

int Soak(const Options& o) {
    e2e::XvfbServer server(o.width, o.height);
    e2e::XClient x(server.DisplayName());
    e2e::TempDir work("vesk-soak");
    x.MovePointer(x.ScreenWidth() / 2, x.ScreenHeight() / 2);
    x.Sync();

    e2e::Environment env = e2e::Environment::Inherited();
    env.Set("DISPLAY", server.DisplayName());
    env.Unset("WAYLAND_DISPLAY");
    env.Unset("SDL_VIDEODRIVER");
    // Two llvmpipe threads unless told otherwise: memory does not depend on how
    // many draw, and the soak shares the machine with other work.
    if (!env.Get("LP_NUM_THREADS")) env.Set("LP_NUM_THREADS", "2");
    if (!env.Get("ASAN_OPTIONS")) env.Set("ASAN_OPTIONS", "detect_leaks=0");

    std::printf("soak: %s on %s (%d x %d), %d s, VmRSS every %d s, growth from %d s on at most "
                "%ld KiB, LP_NUM_THREADS %s\n",
                o.program.c_str(), server.DisplayName().c_str(), o.width, o.height, o.durationS,
                o.intervalS, o.fromS, o.boundKiB, env.Get("LP_NUM_THREADS")->c_str());
    std::fflush(stdout);

    e2e::ChildProcess program;
    const Clock::time_point start = Clock::now();
    program.Start({o.program}, env, work.File("program.stdout"), work.File("program.stderr"));

    // The frame loop first: the samples count from the program's start.
    while (!e2e::ShowsPicture(x.CaptureMiddleBand())) {
        if (!program.Running() || Clock::now() - start > 30s) {
            std::printf("FAIL: no frame within 30 s (%s)\n%s",
                        program.Running() ? "still running" : Describe(*program.End()).c_str(),
                        e2e::ReadFile(work.File("program.stderr")).c_str());
            return 1;
        }
        std::this_thread::sleep_for(20ms);
    }

    std::vector<Sample> samples;
    e2e::RgbImage lastBand;
    int stalls = 0;
    for (int t = 0; t <= o.durationS; t += o.intervalS) {
        std::this_thread::sleep_until(start + std::chrono::seconds(t));
        if (!program.Running()) {
            std::printf("FAIL: the program ended after %d s (%s)\n%s", t,
                        Describe(*program.End()).c_str(),
                        e2e::ReadFile(work.File("program.stderr")).c_str());
            return 1;
        }
        const std::optional<long> rss = soak::ResidentKiB(program.Pid());
        if (!rss) {
            std::printf("FAIL: no VmRSS for pid %d at %d s\n", static_cast<int>(program.Pid()), t);
            return 1;
        }
        e2e::RgbImage band = x.CaptureMiddleBand();
        const bool moved = lastBand.Empty() || band.rgb != lastBand.rgb;
        if (!moved) ++stalls;
        lastBand = std::move(band);
        samples.push_back({t, *rss});
        const long delta = *rss - samples.front().residentKiB;
        std::printf("  %5d s  VmRSS %8ld KiB  %+7ld KiB%s\n", t, *rss, delta,
                    moved ? "" : "  (screen unchanged)");
        std::fflush(stdout);
    }
    const long peak = soak::PeakResidentKiB(program.Pid()).value_or(-1);

    x.MovePointer(x.ScreenWidth() / 2, x.ScreenHeight() / 2); // keys go to the window under it
    x.TapKey(EscapeKeysym);
    x.Sync();
    const std::optional<e2e::ProcessEnd> end = program.WaitForEnd(10s);
    if (!end) program.Kill();

    const auto base = std::find_if(samples.begin(), samples.end(),
                                   [&](const Sample& s) { return s.seconds >= o.fromS; });
    const auto top = std::max_element(base, samples.end(), [](const Sample& a, const Sample& b) {
        return a.residentKiB < b.residentKiB;
    });
    const long growth = top->residentKiB - base->residentKiB;
    std::printf("first sample %d s: %ld KiB; last sample %d s: %ld KiB; VmHWM %ld KiB\n",
                samples.front().seconds, samples.front().residentKiB, samples.back().seconds,
                samples.back().residentKiB, peak);
    std::printf("growth after %d s: highest %ld KiB at %d s, %+ld KiB over %ld KiB at %d s "
                "(bound %ld KiB); last %+ld KiB\n",
                base->seconds, top->residentKiB, top->seconds, growth, base->residentKiB,
                base->seconds, o.boundKiB, samples.back().residentKiB - base->residentKiB);
    std::printf("end: %s\n", end ? Describe(*end).c_str() : "did not end on Esc; killed");

    bool ok = true;
    if (growth > o.boundKiB) {
        std::printf("FAIL: resident memory grew by %ld KiB after %d s\n", growth, base->seconds);
        ok = false;
    }
    if (!end || !end->exited || end->code != 0) {
        std::printf("FAIL: the program did not end with exit code 0 on Esc\n%s",
                    e2e::ReadFile(work.File("program.stderr")).c_str());
        ok = false;
    }
    if (stalls > 0) {
        std::printf("FAIL: the screen did not change between %d pairs of samples\n", stalls);
        ok = false;
    }
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: vesk_soak [--duration S] [--interval S] [--from S] "
                             "[--bound KiB] [--screen WIDTHxHEIGHT] [--program PATH]\n");
        return 2;
    }
    try {
        return Soak(options);
    } catch (const std::exception& e) {
        std::printf("FAIL: %s\n", e.what());
        return 1;
    }
}
