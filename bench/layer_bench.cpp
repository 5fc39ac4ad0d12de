// SPDX-License-Identifier: MIT
// The Wayland wallpaper's cost, measured from outside under sway (its X11
// backend in a private Xvfb, two 1280 × 720 outputs, as in the end-to-end
// tests): frames per second on each output, CPU per output-frame against hosted
// X11 mode at the same size in the same run, CPU with every output gone, what a
// full-screen window over one output saves, memory for two outputs against one
// (peak resident, and what all of vesk's processes hold together: their
// private pages added up and the shared ones once, from smaps_rollup), one
// output at scale 2, the time from an output's appearance to its first
// frame, and with a folder the CPU a picture change costs, two outputs
// against one.
//
// Frames are counted the way hosted_bench counts them: sway presents every
// output frame as an image put into that output's X window, and sway repaints an
// output only when something on it changed; a DAMAGE object on each window sums
// the area put there, and the area divided by the output's is its frame count.
// CPU is utime + stime from /proc of vesk and every process it started.
//
//   layer_bench [--seconds S] [--warmup S] [--program PATH]
// Runs as root (sway runs as the ordinary user vesk-hosts). LP_NUM_THREADS is
// passed on to both modes as it is (unset: llvmpipe takes every core).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/noisy_jpeg.h"
#include "bench/program_bench.h"
#include "tests/e2e/frame_counter.h"
#include "tests/e2e/image.h"
#include "tests/e2e/process.h"
#include "tests/e2e/stand_in_host.h"
#include "tests/e2e/sway.h"
#include "tests/e2e/x_client.h"
#include "tests/e2e/xvfb.h"
#include "tests/soak/proc_status.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int Width = e2e::SwayCompositor::OutputWidth;
constexpr int Height = e2e::SwayCompositor::OutputHeight;
// The folder's show: photos of a small camera's size, the shortest cycle, and
// enough cycles that the one cut at either end of the count weighs little.
constexpr int FolderPhotos = 6;
constexpr int PhotoWidth = 3000, PhotoHeight = 2000;
constexpr int CycleSeconds = 5;
constexpr int FolderCycles = 4;

// utime + stime of one process, in seconds; 0 once it is gone.
double CpuSeconds(pid_t pid) {
    return soak::CpuSeconds(pid).value_or(0);
}

// A process and everything it started.
std::vector<pid_t> Tree(pid_t root) {
    std::vector<pid_t> tree{root};
    for (pid_t pid : e2e::Descendants(root))
        tree.push_back(pid);
    return tree;
}

// Peak resident memory (VmHWM) of one process, in KiB; 0 once it is gone.
long PeakKiB(pid_t pid) {
    return soak::PeakResidentKiB(pid).value_or(0);
}

struct Figures {
    double seconds = 0;
    std::vector<double> frames;         // per window
    std::map<pid_t, double> cpuSeconds; // per process
    double TotalCpu() const {
        double sum = 0;
        for (const auto& [pid, cpu] : cpuSeconds)
            sum += cpu;
        return sum;
    }
    double TotalFrames() const {
        double sum = 0;
        for (double f : frames)
            sum += f;
        return sum;
    }
};

// Sums the area put into each window, and the CPU time of each process, over
// `seconds`.
Figures Measure(const std::string& displayName, const std::vector<unsigned long>& windows,
                const std::vector<pid_t>& pids, double seconds) {
    e2e::DamageCounter counter(displayName, windows);
    Figures figures;
    std::map<pid_t, double> cpu0;
    for (pid_t pid : pids)
        cpu0[pid] = CpuSeconds(pid);
    const auto t0 = Clock::now();
    counter.CountUntil(
        t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    figures.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    for (pid_t pid : pids)
        figures.cpuSeconds[pid] = std::max(0.0, CpuSeconds(pid) - cpu0[pid]);
    for (double a : counter.Areas())
        figures.frames.push_back(a / (static_cast<double>(Width) * Height));
    return figures;
}

template <typename Predicate> void WaitFor(Predicate done, const char* what) {
    if (!e2e::WaitUntil(done, 60s)) throw std::runtime_error(std::string("no ") + what);
}

// Hosted X11 mode at the default frame cap in a stand-in host's 1280 × 720
// window: frames per second and CPU seconds per frame.
Figures RunHosted(const bench::Options& options) {
    e2e::XvfbServer server(Width, Height);
    e2e::XClient x(server.DisplayName());
    e2e::StandInHost host(x);
    const e2e::WindowId window = host.Create(e2e::Rect{0, 0, Width, Height});
    e2e::Environment env = bench::ProgramEnvironment(server.DisplayName());
    env.Set("XSCREENSAVER_WINDOW", e2e::HexWindowId(window));
    e2e::ChildProcess program;
    program.Start({options.program, "--root"}, env);
    bench::WaitForPicture(x, program, e2e::Rect{0, 0, Width, Height});
    bench::Sleep(options.warmup);
    const Figures figures =
        Measure(server.DisplayName(), {window}, Tree(program.Pid()), options.seconds);
    bench::Stop(program);
    return figures;
}

void PrintOutputs(const char* name, const Figures& f, const std::vector<std::string>& outputs) {
    std::printf("%-34s", name);
    for (size_t i = 0; i < outputs.size(); ++i)
        std::printf(" %s %5.1f frames/s", outputs[i].c_str(), f.frames[i] / f.seconds);
    std::printf("; vesk CPU %.3f s/s", f.TotalCpu() / f.seconds);
    if (f.TotalFrames() > 0)
        std::printf(", %.2f ms/output-frame", f.TotalCpu() / f.TotalFrames() * 1000);
    std::printf(" (%zu processes, %.2f s)\n", f.cpuSeconds.size(), f.seconds);
}

long TreePeakKiB(pid_t root, std::string* detail) {
    long sum = 0;
    for (pid_t pid : Tree(root)) {
        const long kib = PeakKiB(pid);
        sum += kib;
        *detail += " " + std::to_string(kib / 1024) + " MiB";
    }
    return sum;
}

int Run(const bench::Options& options) {
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("vesk --wallpaper under sway, outputs %dx%d, %.0f s each after %.0f s; "
                "LP_NUM_THREADS=%s; %ld cores\n",
                Width, Height, options.seconds, options.warmup,
                threads != nullptr ? threads : "(unset)", sysconf(_SC_NPROCESSORS_ONLN));

    const Figures hosted = RunHosted(options);
    const double hostedPerFrame = hosted.TotalCpu() / hosted.TotalFrames();
    std::printf("%-34s %5.1f frames/s; CPU %.3f s/s, %.2f ms/frame\n", "hosted X11, default cap",
                hosted.TotalFrames() / hosted.seconds, hosted.TotalCpu() / hosted.seconds,
                hostedPerFrame * 1000);

    e2e::SwaySession session(2);
    e2e::SwayCompositor& sway = *session.sway;
    // The session user runs a copy that it can read wherever the build lies.
    const std::string vesk = session.ProgramCopy(options.program);
    const std::vector<std::string> two{"X11-1", "X11-2"};
    auto windows = [&](const std::vector<std::string>& names) {
        std::vector<unsigned long> ids;
        for (const std::string& n : names)
            ids.push_back(sway.OutputWindow(n));
        return ids;
    };
    const std::string display = session.server->DisplayName();

    // sway with nothing to show: what it presents by itself.
    const Figures idle = Measure(display, windows(two), {sway.Pid()}, 2);
    std::printf("%-34s X11-1 %5.1f frames/s X11-2 %5.1f frames/s\n", "sway alone",
                idle.frames[0] / idle.seconds, idle.frames[1] / idle.seconds);

    e2e::Environment env = sway.ClientEnvironment();
    if (threads != nullptr)
        env.Set("LP_NUM_THREADS", threads);
    else
        env.Unset("LP_NUM_THREADS");
    e2e::GuardedProcess wallpaper;
    sway.StartClient(wallpaper, {vesk, "--wallpaper"}, "", session.work.File("wallpaper.stderr"),
                     env);
    auto covered = [&](const std::string& output) {
        const e2e::RgbImage shot = sway.Capture(output);
        return e2e::ShowsPicture(shot) && e2e::LargestBlackSquare(shot, 0) <= 3;
    };
    WaitFor([&] { return covered("X11-1") && covered("X11-2"); }, "wallpaper on both outputs");
    bench::Sleep(options.warmup);
    const Figures both = Measure(display, windows(two), Tree(wallpaper.Pid()), options.seconds);
    PrintOutputs("wallpaper, two outputs", both, two);
    const double perOutputFrame = both.TotalCpu() / both.TotalFrames();
    std::printf("  per output %.1f %% and %.1f %% of 30 frames/s; CPU per output-frame %.2f x "
                "hosted's\n",
                both.frames[0] / both.seconds / 30 * 100, both.frames[1] / both.seconds / 30 * 100,
                perOutputFrame / hostedPerFrame);
    std::string detail;
    const long peakTwo = TreePeakKiB(wallpaper.Pid(), &detail);
    std::printf("  peak resident, two outputs: %.1f MiB (each process:%s)\n", peakTwo / 1024.0,
                detail.c_str());
    const long togetherTwo = soak::TogetherKiB(Tree(wallpaper.Pid()));
    std::printf("  held together (private added, shared once), two outputs: %.1f MiB\n",
                togetherTwo / 1024.0);

    // An output plugged in while it runs: from its appearance to its first
    // frame (polled through grim, so a few tens of milliseconds late at most).
    {
        const auto t0 = Clock::now();
        const std::string added = sway.CreateOutput();
        WaitFor([&] { return covered(added); }, "wallpaper on the output plugged in");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        std::printf("%-34s %.0f ms from swaymsg create_output to its first frame shown\n",
                    "an output plugged in", ms);
        sway.RemoveOutput(added);
    }

    // A full-screen window over X11-1: its frames (the terminal's only) and
    // what each of vesk's processes spends.
    e2e::GuardedProcess terminal;
    sway.Message({"focus", "output", "X11-1"});
    sway.StartClient(terminal, {"weston-terminal", "--shell=/bin/sh"}, "", "");
    WaitFor(
        [&] {
            for (const e2e::SwayWindow& w : sway.Windows())
                if (w.pid == terminal.Pid()) return true;
            return false;
        },
        "terminal window");
    sway.Message({"[pid=" + std::to_string(terminal.Pid()) + "]", "fullscreen", "enable"});
    WaitFor([&] { return !e2e::ShowsPicture(sway.Capture("X11-1")); }, "covered X11-1");
    bench::Sleep(options.warmup);
    const Figures half = Measure(display, windows(two), Tree(wallpaper.Pid()), options.seconds);
    PrintOutputs("X11-1 under a full-screen window", half, two);
    std::printf("  CPU per process:");
    for (const auto& [pid, cpu] : half.cpuSeconds)
        std::printf(" %d %.3f s/s", pid, cpu / half.seconds);
    std::printf(" (before: ");
    for (const auto& [pid, cpu] : both.cpuSeconds)
        std::printf(" %d %.3f s/s", pid, cpu / both.seconds);
    std::printf(")\n");
    terminal.Kill();

    // Every output gone: vesk waits for one.
    for (const std::string& o : two)
        sway.RemoveOutput(o);
    bench::Sleep(options.warmup);
    const Figures none = Measure(display, {}, Tree(wallpaper.Pid()), options.seconds);
    std::printf("%-34s vesk CPU %.2f %% of a core (%zu processes)\n", "every output gone",
                none.TotalCpu() / none.seconds * 100, none.cpuSeconds.size());
    wallpaper.Stop(5s);

    // One output, a fresh wallpaper: its peak memory.
    const std::string one = sway.CreateOutput();
    e2e::GuardedProcess single;
    sway.StartClient(single, {vesk, "--wallpaper"}, "", session.work.File("single.stderr"), env);
    WaitFor([&] { return covered(one); }, "wallpaper on one output");
    bench::Sleep(options.warmup);
    const Figures alone = Measure(display, windows({one}), Tree(single.Pid()), options.seconds);
    PrintOutputs("wallpaper, one output", alone, {one});
    detail.clear();
    const long peakOne = TreePeakKiB(single.Pid(), &detail);
    std::printf("  peak resident, one output: %.1f MiB (each process:%s); two against one: "
                "%.2f x\n",
                peakOne / 1024.0, detail.c_str(), static_cast<double>(peakTwo) / peakOne);
    const long togetherOne = soak::TogetherKiB(Tree(single.Pid()));
    std::printf("  held together, one output: %.1f MiB; two against one: %.2f x (goal 1.2 x)\n",
                togetherOne / 1024.0, static_cast<double>(togetherTwo) / togetherOne);

    // The same output at scale 2: still its full 1280 x 720 pixels drawn.
    sway.Message({"output", one, "scale", "2"});
    WaitFor([&] { return sway.Output(one)->scale == 2; }, "scale 2");
    WaitFor([&] { return covered(one); }, "wallpaper at scale 2");
    bench::Sleep(options.warmup);
    const Figures scaled = Measure(display, windows({one}), Tree(single.Pid()), options.seconds);
    PrintOutputs("one output at scale 2", scaled, {one});
    if (scaled.TotalFrames() > 0)
        std::printf("  CPU per output-frame %.2f x hosted's\n",
                    scaled.TotalCpu() / scaled.TotalFrames() / hostedPerFrame);
    single.Stop(5s);
    sway.Message({"output", one, "scale", "1"});
    WaitFor([&] { return sway.Output(one)->scale == 1; }, "scale 1");

    // With a folder: what a picture change costs, as the CPU of a show that
    // changes every CycleSeconds less that of the same folder shown without
    // changes, over FolderCycles cycles, on one output and then on two.
    const std::string folder = session.work.File("photos");
    std::filesystem::create_directories(folder);
    for (int i = 0; i < FolderPhotos; ++i)
        if (!bench::WriteNoisyJpeg(folder + "/photo" + std::to_string(i) + ".jpg", PhotoWidth,
                                   PhotoHeight, i % 3))
            throw std::runtime_error("cannot write the folder's photos");
    auto folderCpu = [&](const std::vector<std::string>& outputs, int cycle) {
        e2e::GuardedProcess show;
        sway.StartClient(show,
                         {vesk, "--wallpaper", "--picture", folder, "--cycle",
                          std::to_string(cycle)},
                         "", session.work.File("folder.stderr"), env);
        WaitFor(
            [&] {
                for (const std::string& o : outputs)
                    if (!covered(o)) return false;
                return true;
            },
            "the folder's wallpaper");
        bench::Sleep(options.warmup);
        const Figures f =
            Measure(display, windows(outputs), Tree(show.Pid()), FolderCycles * CycleSeconds);
        show.Stop(5s);
        return f;
    };
    std::vector<std::string> folderOutputs{one};
    double perChangeOne = 0;
    for (int count = 1; count <= 2; ++count) {
        if (count == 2) folderOutputs.push_back(sway.CreateOutput());
        const Figures still = folderCpu(folderOutputs, 0);
        const Figures changing = folderCpu(folderOutputs, CycleSeconds);
        const double extra = changing.TotalCpu() - still.TotalCpu() / still.seconds * changing.seconds;
        const double perChange = extra / (changing.seconds / CycleSeconds);
        if (count == 1) perChangeOne = perChange;
        std::printf("%-34s %d output%s: CPU %.3f s/s still, %.3f s/s changing every %d s; "
                    "%.0f ms a change",
                    "a folder of photos", count, count == 1 ? " " : "s",
                    still.TotalCpu() / still.seconds, changing.TotalCpu() / changing.seconds,
                    CycleSeconds, perChange * 1000);
        if (count == 2 && perChangeOne > 0)
            std::printf("; two against one: %.2f x", perChange / perChangeOne);
        std::printf("\n");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (geteuid() != 0) throw std::runtime_error("needs root: sway runs as another user");
        return Run(bench::ParseOptions(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "layer_bench: %s\n", e.what());
        return 1;
    }
}
