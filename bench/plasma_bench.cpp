// SPDX-License-Identifier: MIT
// The Plasma wallpaper on one and on two 1280 x 720 screens of a nested Plasma
// 5.27 against `vesk --wallpaper` under sway at the same size, in one run:
// frames a second (DAMAGE on the compositors' X windows, in screens' worth of
// area), vesk's CPU per frame, the extra CPU of plasmashell and kwin over the
// same session with Plasma's plain-colour wallpaper, and the memory of vesk's
// processes. It starts its own Xvfb, sway and Plasma through the end-to-end
// harness; run it as root (the compositors run as the session user).
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/program_bench.h"
#include "bench/sway_wallpaper.h"
#include "tests/e2e/frame_counter.h"
#include "tests/e2e/plasma.h"
#include "tests/e2e/process.h"
#include "tests/e2e/sway.h"
#include "tests/soak/proc_status.h"

#ifndef VESK_E2E_BUILD_DIR
#error "VESK_E2E_BUILD_DIR must name the build to install"
#endif
#ifndef VESK_E2E_CMAKE
#error "VESK_E2E_CMAKE must name cmake"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int Width = 1280;
constexpr int Height = 720;

double CpuSeconds(pid_t pid) {
    return soak::CpuSeconds(pid).value_or(0);
}

struct Figures {
    double seconds = 0;
    double frames = 0;                  // all windows, in screens' worth of damaged area
    std::map<pid_t, double> cpuSeconds; // per process
    double Cpu(const std::vector<pid_t>& pids) const {
        double sum = 0;
        for (pid_t pid : pids) {
            const auto it = cpuSeconds.find(pid);
            if (it != cpuSeconds.end()) sum += it->second;
        }
        return sum;
    }
};

Figures Measure(const std::string& display, const std::vector<unsigned long>& windows,
                const std::vector<pid_t>& pids, double seconds) {
    e2e::DamageCounter counter(display, windows);
    std::map<pid_t, double> cpu0;
    for (pid_t pid : pids) cpu0[pid] = CpuSeconds(pid);
    const auto t0 = Clock::now();
    counter.CountUntil(
        t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    Figures f;
    f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    for (pid_t pid : pids) f.cpuSeconds[pid] = std::max(0.0, CpuSeconds(pid) - cpu0[pid]);
    for (double a : counter.Areas()) f.frames += a / (static_cast<double>(Width) * Height);
    return f;
}

void Require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error("no " + what);
}

// `vesk --wallpaper` under sway on `outputs` outputs: frames a second and CPU
// seconds per frame of its process.
double SwayPerFrame(const bench::Options& options, int outputs) {
    bench::SwayWallpaper run(options.program, outputs);
    e2e::GuardedProcess& wallpaper = run.process;
    bench::Sleep(options.warmup);
    const Figures f =
        Measure(run.session.server->DisplayName(), run.windows, {wallpaper.Pid()}, options.seconds);
    const double perFrame = f.Cpu({wallpaper.Pid()}) / f.frames;
    std::printf("%-38s %5.1f frames/s (%d outputs); vesk CPU %.2f ms/frame\n",
                ("sway, --wallpaper, " + std::to_string(outputs) + " output(s)").c_str(),
                f.frames / f.seconds, outputs, perFrame * 1000);
    std::printf("  vesk resident together: %.1f MiB\n", soak::TogetherKiB({wallpaper.Pid()}) / 1024.0);
    wallpaper.Stop(3s);
    return perFrame;
}

// The wallpaper plugin on `screens` screens of a nested Plasma.
void Plasma(const bench::Options& options, int screens, double swayPerFrame) {
    e2e::PlasmaOptions po;
    po.screens = screens;
    e2e::PlasmaSession session(VESK_E2E_CMAKE, VESK_E2E_BUILD_DIR, po);
    std::vector<unsigned long> windows;
    for (int i = 0; i < screens; ++i) windows.push_back(session.ScreenWindow(i));
    const std::string display = DisplayString(session.X().Raw());
    const std::vector<pid_t> shell{session.PlasmashellPid(), session.KwinPid()};

    session.SetWallpaper("org.kde.color");
    bench::Sleep(options.warmup);
    const Figures plain = Measure(display, windows, shell, options.seconds);

    session.SetWallpaper(e2e::PlasmaSession::WallpaperId);
    Require(session.WaitForVesks(static_cast<size_t>(screens), 60s), "vesk per screen");
    Require(e2e::WaitUntil(
                [&] {
                    for (int i = 0; i < screens; ++i)
                        if (!e2e::ShowsPicture(session.Capture(i))) return false;
                    return true;
                },
                60s),
            "picture on every screen");
    bench::Sleep(options.warmup);
    const std::vector<pid_t> vesks = session.Vesks();
    std::vector<pid_t> all = shell;
    all.insert(all.end(), vesks.begin(), vesks.end());
    const Figures f = Measure(display, windows, all, options.seconds);
    const double veskPerFrame = f.Cpu(vesks) / f.frames;
    const double extraShell = (f.Cpu({session.PlasmashellPid()}) / f.seconds) -
                              (plain.Cpu({session.PlasmashellPid()}) / plain.seconds);
    const double extraKwin =
        (f.Cpu({session.KwinPid()}) / f.seconds) - (plain.Cpu({session.KwinPid()}) / plain.seconds);
    std::printf("%-38s %5.1f frames/s (%d screens; plain colour: %.1f); vesk CPU %.2f ms/frame, "
                "%.2f x sway's\n",
                ("Plasma wallpaper, " + std::to_string(screens) + " screen(s)").c_str(),
                f.frames / f.seconds, screens, plain.frames / plain.seconds, veskPerFrame * 1000,
                veskPerFrame / swayPerFrame);
    std::printf("  extra CPU over the plain colour: plasmashell %.3f s/s (%.2f ms/frame), kwin "
                "%.3f s/s (%.2f ms/frame)\n",
                extraShell, extraShell / (f.frames / f.seconds) * 1000, extraKwin,
                extraKwin / (f.frames / f.seconds) * 1000);
    std::string each;
    for (pid_t pid : vesks)
        each += " " + std::to_string(soak::PeakResidentKiB(pid).value_or(0) / 1024) + " MiB";
    std::printf("  vesk processes: %zu, resident together %.1f MiB (peak each:%s)\n", vesks.size(),
                soak::TogetherKiB(vesks) / 1024.0, each.c_str());
}

} // namespace

int main(int argc, char** argv) {
    try {
        const bench::Options options = bench::ParseOptions(argc, argv);
        if (geteuid() != 0) throw std::runtime_error("run as root: sway and Plasma run as the session user");
        // Both sessions give every program they start llvmpipe with two threads.
        std::printf("Plasma wallpaper against sway's --wallpaper, %dx%d screens, %.0f s each after "
                    "%.0f s; llvmpipe with 2 threads a process; %ld cores\n",
                    Width, Height, options.seconds, options.warmup, sysconf(_SC_NPROCESSORS_ONLN));
        const double sway1 = SwayPerFrame(options, 1);
        Plasma(options, 1, sway1);
        const double sway2 = SwayPerFrame(options, 2);
        Plasma(options, 2, sway2);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plasma_bench: %s\n", e.what());
        return 1;
    }
}
