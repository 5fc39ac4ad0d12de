// SPDX-License-Identifier: MIT
// Frames per second and CPU time of the real program drawing 1280 × 720 pixels:
// hosted in a stand-in host's window at the default frame cap, hosted with no
// cap (--delay 0), and stand-alone, one after the other in one run on a
// private Xvfb screen of 1279 × 720 (the stand-alone window is one column
// wider than the screen, so both draw 1280 × 720).
//
// Frames are counted exactly from the X server's side: every frame Mesa's
// software renderer presents is one image put into the window, and a DAMAGE
// object on the window reports each of those as rectangles; the damaged area
// summed over the interval, divided by the window's area, is the number of
// frames presented. CPU time is utime + stime of /proc/PID/stat, which counts
// every thread of the process (llvmpipe's among them), over the same interval.
//
//   hosted_bench [--seconds S] [--warmup S] [--program PATH]
// LP_NUM_THREADS is passed on as it is (unset: llvmpipe takes every core).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/program_bench.h"
#include "tests/e2e/frame_counter.h"
#include "tests/e2e/process.h"
#include "tests/e2e/stand_in_host.h"
#include "tests/e2e/x_client.h"
#include "tests/e2e/xvfb.h"
#include "tests/soak/proc_status.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int Width = 1280;
constexpr int Height = 720;
constexpr const char* MainWindowTitle = "GL Vesk ** 502/327 fps: ";

struct Figures {
    double seconds = 0;
    double frames = 0;
    double cpuSeconds = 0;
    long events = 0;
};

// utime + stime of the whole process, in seconds.
double CpuSeconds(pid_t pid) {
    const std::optional<double> cpu = soak::CpuSeconds(pid);
    if (!cpu) throw std::runtime_error("cannot read CPU times from /proc/PID/stat");
    return *cpu;
}

// Counts the area the program puts into `window` over `seconds`.
Figures Measure(const std::string& displayName, unsigned long window, pid_t pid, double seconds) {
    e2e::DamageCounter counter(displayName, {window});
    Figures figures;
    const double cpu0 = CpuSeconds(pid);
    const auto t0 = Clock::now();
    counter.CountUntil(
        t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    figures.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    figures.cpuSeconds = CpuSeconds(pid) - cpu0;
    figures.frames = counter.Areas()[0] / (static_cast<double>(Width) * Height);
    figures.events = counter.Reports();
    return figures;
}

Figures RunHosted(e2e::XvfbServer& server, e2e::XClient& x, const bench::Options& options,
                  const std::vector<std::string>& extra) {
    e2e::StandInHost host(x);
    const e2e::Rect area{0, 0, Width, Height};
    const e2e::WindowId window = host.Create(area);
    e2e::Environment env = bench::ProgramEnvironment(server.DisplayName());
    env.Set("XSCREENSAVER_WINDOW", e2e::HexWindowId(window));
    std::vector<std::string> argv{options.program, "--root"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    e2e::ChildProcess program;
    program.Start(argv, env);
    bench::WaitForPicture(x, program, area);
    bench::Sleep(options.warmup);
    const Figures figures = Measure(server.DisplayName(), window, program.Pid(), options.seconds);
    bench::Stop(program);
    host.Destroy(window);
    return figures;
}

Figures RunStandAlone(e2e::XvfbServer& server, e2e::XClient& x, const bench::Options& options) {
    e2e::ChildProcess program;
    program.Start({options.program}, bench::ProgramEnvironment(server.DisplayName()));
    std::optional<e2e::WindowInfo> window;
    const auto deadline = Clock::now() + 60s;
    while (!window) {
        for (const e2e::WindowInfo& w : x.TopLevelWindows())
            if (w.viewable && w.wmName == MainWindowTitle) window = w;
        if (!program.Running()) throw std::runtime_error("the program ended before its window");
        if (Clock::now() >= deadline) throw std::runtime_error("no main window within 60 s");
        std::this_thread::sleep_for(10ms);
    }
    if (window->width != Width || window->height != Height)
        throw std::runtime_error("the main window is " + std::to_string(window->width) + "x" +
                                 std::to_string(window->height) + ", not 1280x720");
    bench::WaitForPicture(x, program, e2e::Rect{0, 0, Width - 1, Height});
    bench::Sleep(options.warmup);
    const Figures figures =
        Measure(server.DisplayName(), window->id, program.Pid(), options.seconds);
    bench::Stop(program);
    return figures;
}

void Print(const char* name, const Figures& f) {
    std::printf("%-26s %7.1f frames/s  CPU %6.3f s/s  %7.2f ms/frame  (%.0f frames, %ld damage "
                "rectangles in %.2f s)\n",
                name, f.frames / f.seconds, f.cpuSeconds / f.seconds,
                f.frames > 0 ? f.cpuSeconds / f.frames * 1000 : 0.0, f.frames, f.events, f.seconds);
}

} // namespace

int main(int argc, char** argv) {
    try {
        const bench::Options options = bench::ParseOptions(argc, argv);
        // One column narrower than the window: the stand-alone window is one
        // column wider than its screen.
        e2e::XvfbServer server(Width - 1, Height);
        e2e::XClient x(server.DisplayName());
        const char* threads = std::getenv("LP_NUM_THREADS");
        std::printf("vesk at 1280x720, %.0f s each after %.0f s; LP_NUM_THREADS=%s; %ld cores\n",
                    options.seconds, options.warmup, threads != nullptr ? threads : "(unset)",
                    sysconf(_SC_NPROCESSORS_ONLN));
        const Figures capped = RunHosted(server, x, options, {});
        Print("hosted, default cap", capped);
        const Figures uncapped = RunHosted(server, x, options, {"--delay", "0"});
        Print("hosted, --delay 0", uncapped);
        const Figures alone = RunStandAlone(server, x, options);
        Print("stand-alone", alone);
        const auto perFrame = [](const Figures& f) { return f.cpuSeconds / f.frames; };
        std::printf("hosted at the cap: %.1f %% of 30 frames/s; CPU per frame %.2f x "
                    "stand-alone's; CPU per second %.2f x stand-alone's\n",
                    capped.frames / capped.seconds / 30 * 100, perFrame(capped) / perFrame(alone),
                    (capped.cpuSeconds / capped.seconds) / (alone.cpuSeconds / alone.seconds));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hosted_bench: %s\n", e.what());
        return 1;
    }
}
