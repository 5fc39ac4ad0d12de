// SPDX-License-Identifier: MIT
// The GNOME extension's wallpaper, measured from outside: a nested gnome-shell
// 43 in a private Xvfb (as in the end-to-end tests) with one and then two
// 1280 × 720 monitors, against `vesk --wallpaper` under sway at the same size
// in the same run. Frames per second, CPU per monitor-frame, resident memory
// of vesk's processes, the shell's own growth (over the run and over cycles of
// disabling and enabling the extension), how long disabling takes to end every
// vesk, and what a full-screen window over a monitor leaves of vesk's CPU.
//
// Frames are counted with DAMAGE on the shell's (or sway's output's) X window:
// the nested shell puts each frame it composites into its window, and it
// composites a monitor when something on it changed, here vesk's new frame; the
// area put there divided by a monitor's area is the count of monitor-frames
// (the clock in the top bar adds a few pixels a minute). CPU is utime + stime
// from /proc.
//
//   gnome_bench [--seconds S] [--warmup S] [--program PATH]
// Runs as root (the shell and sway run as the ordinary user vesk-hosts).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/program_bench.h"
#include "bench/sway_wallpaper.h"
#include "tests/e2e/frame_counter.h"
#include "tests/e2e/gnome_shell.h"
#include "tests/e2e/image.h"
#include "tests/e2e/process.h"
#include "tests/e2e/sway.h"
#include "tests/soak/proc_status.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int Width = e2e::GnomeShell::MonitorWidth;
constexpr int Height = e2e::GnomeShell::MonitorHeight;
// Disable and enable cycles whose growth of the shell is measured: the first
// half and the second apart, so that a growth that stops shows as such.
constexpr int Cycles = 10;

double Cpu(const std::vector<pid_t>& pids) {
    double sum = 0;
    for (pid_t pid : pids)
        sum += soak::CpuSeconds(pid).value_or(0);
    return sum;
}

long ResidentKiB(const std::vector<pid_t>& pids) {
    long sum = 0;
    for (pid_t pid : pids)
        sum += soak::ResidentKiB(pid).value_or(0);
    return sum;
}

struct Figures {
    double seconds = 0;
    double monitorFrames = 0; // over every window counted
    double veskCpu = 0;
    double shellCpu = 0;
};

// DAMAGE on `windows` and CPU of `vesk` and `shell` over `seconds`.
Figures Measure(const std::string& display, const std::vector<unsigned long>& windows,
                const std::vector<pid_t>& vesk, const std::vector<pid_t>& shell, double seconds) {
    e2e::DamageCounter counter(display, windows);
    const double vesk0 = Cpu(vesk), shell0 = Cpu(shell);
    const auto t0 = Clock::now();
    counter.CountUntil(
        t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    Figures f;
    f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    f.veskCpu = Cpu(vesk) - vesk0;
    f.shellCpu = Cpu(shell) - shell0;
    for (double area : counter.Areas())
        f.monitorFrames += area / (static_cast<double>(Width) * Height);
    return f;
}

void Print(const char* name, const Figures& f, int monitors) {
    std::printf("%-36s %5.1f frames/s a monitor; vesk CPU %.3f s/s, %.2f ms/monitor-frame; "
                "compositor CPU %.3f s/s\n",
                name, f.monitorFrames / monitors / f.seconds, f.veskCpu / f.seconds,
                f.monitorFrames > 0 ? f.veskCpu / f.monitorFrames * 1000 : 0.0,
                f.shellCpu / f.seconds);
}

// The shell's resident memory before the first cycle and after each: the
// growth over the first half of the cycles, over the second, and each figure.
void PrintGrowth(const char* what, const std::vector<long>& resident) {
    const size_t half = resident.size() / 2;
    std::printf("  gnome-shell %+.1f MiB over the first %zu %s, %+.1f MiB over the next %zu (MiB:",
                (resident[half] - resident[0]) / 1024.0, half, what,
                (resident.back() - resident[half]) / 1024.0, resident.size() - 1 - half);
    for (long kib : resident)
        std::printf(" %.0f", kib / 1024.0);
    std::printf(")\n");
}

template <typename Predicate> void WaitFor(Predicate done, const char* what) {
    if (!e2e::WaitUntil(done, 60s, 100ms)) throw std::runtime_error(std::string("no ") + what);
}

// vesk --wallpaper under sway on `outputs` outputs: its ms per output-frame.
double RunSway(const bench::Options& options, int outputs) {
    bench::SwayWallpaper run(options.program, outputs);
    e2e::GuardedProcess& wallpaper = run.process;
    bench::Sleep(options.warmup);
    std::vector<pid_t> tree{wallpaper.Pid()};
    for (pid_t pid : e2e::Descendants(wallpaper.Pid()))
        tree.push_back(pid);
    const Figures f =
        Measure(run.session.server->DisplayName(), run.windows, tree, {run.session.sway->Pid()},
                options.seconds);
    const std::string name = "sway --wallpaper, " + std::to_string(outputs) + " output(s)";
    Print(name.c_str(), f, outputs);
    std::printf("  vesk resident %.1f MiB\n", ResidentKiB(tree) / 1024.0);
    wallpaper.Stop(5s);
    return f.veskCpu / f.monitorFrames;
}

// The extension's wallpaper on a nested shell of `monitors` monitors: its ms
// per monitor-frame.
double RunGnome(const bench::Options& options, int monitors) {
    e2e::GnomeShellSetup setup;
    setup.monitors = monitors;
    setup.settings.push_back({"set", "org.gnome.desktop.session", "idle-delay", "0"});
    setup.eval = true;
    e2e::GnomeShellSession session(VESK_E2E_CMAKE, VESK_E2E_BUILD_DIR, setup);
    e2e::GnomeShell& shell = *session.shell;
    shell.ShowDesktop();
    const std::vector<pid_t> shellPids = shell.ProcessesOf("/usr/bin/gnome-shell");
    auto vesk = [&] { return shell.ProcessesOf(session.Program()); };
    WaitFor(
        [&] {
            if (static_cast<int>(vesk().size()) != monitors) return false;
            const e2e::RgbImage shot = shell.Capture();
            for (int m = 0; m < monitors; ++m)
                if (!e2e::ShowsPicture(e2e::Crop(shot, m * Width, e2e::GnomeShell::TopBarHeight,
                                                 Width, Height - e2e::GnomeShell::TopBarHeight)))
                    return false;
            return true;
        },
        "wallpaper on the nested shell");
    bench::Sleep(options.warmup);
    const long shellBefore = ResidentKiB(shellPids);
    const Figures f = Measure(session.server->DisplayName(), {shell.Window()}, vesk(), shellPids,
                              options.seconds);
    const std::string name = "GNOME extension, " + std::to_string(monitors) + " monitor(s)";
    Print(name.c_str(), f, monitors);
    std::printf("  vesk resident %.1f MiB (%zu processes); gnome-shell %.1f MiB, +%.1f MiB over "
                "the run\n",
                ResidentKiB(vesk()) / 1024.0, vesk().size(), ResidentKiB(shellPids) / 1024.0,
                (ResidentKiB(shellPids) - shellBefore) / 1024.0);

    // A full-screen window over the first monitor: what vesk still spends.
    e2e::GuardedProcess window;
    shell.StartClient(window, {"weston-simple-egl", "-f", "-o", "-d", "100000"}, "",
                      session.work.File("window.log"));
    bench::Sleep(3);
    const Figures covered = Measure(session.server->DisplayName(), {shell.Window()}, vesk(),
                                    shellPids, options.seconds / 2);
    std::printf("  a full-screen window over one monitor: vesk CPU %.3f s/s (%.0f %% of "
                "uncovered)\n",
                covered.veskCpu / covered.seconds,
                covered.veskCpu / covered.seconds / (f.veskCpu / f.seconds) * 100);
    window.Stop(2s);

    // Disabling: the time until no vesk is left; then the shell's growth over
    // disable and enable cycles, each measured once the wallpaper shows again.
    double slowest = 0;
    std::vector<long> resident{ResidentKiB(shellPids)};
    for (int cycle = 0; cycle < Cycles; ++cycle) {
        WaitFor([&] { return static_cast<int>(vesk().size()) == monitors; }, "wallpaper again");
        bench::Sleep(1);
        const auto t0 = Clock::now();
        shell.Run({"gnome-extensions", "disable", e2e::ExtensionUuid});
        WaitFor([&] { return vesk().empty(); }, "end of every vesk");
        slowest = std::max(slowest, std::chrono::duration<double>(Clock::now() - t0).count());
        shell.Run({"gnome-extensions", "enable", e2e::ExtensionUuid});
        WaitFor([&] { return static_cast<int>(vesk().size()) == monitors; }, "wallpaper again");
        bench::Sleep(2);
        resident.push_back(ResidentKiB(shellPids));
    }
    std::printf("  disable to no vesk left: at most %.2f s (including the gnome-extensions call)\n",
                slowest);
    PrintGrowth("disable/enable cycles of the extension", resident);

    // The same cycles without the extension: as many full-screen
    // weston-simple-egl windows, each a Meta.WaylandClient of the shell's as
    // vesk is, started, shown for as long, and ended.
    shell.Run({"gnome-extensions", "disable", e2e::ExtensionUuid});
    WaitFor([&] { return vesk().empty(); }, "end of every vesk");
    auto clients = [&] { return shell.ProcessesOf("/usr/bin/weston-simple-egl"); };
    const std::string start =
        "(() => { const { Gio, Meta } = imports.gi; global.veskBenchClients = [];"
        " for (let i = 0; i < " + std::to_string(monitors) + "; i++) {"
        " const client = Meta.WaylandClient.new(new Gio.SubprocessLauncher({ flags: 0 }));"
        " global.veskBenchClients.push(client.spawnv(global.display, ['weston-simple-egl', '-f'])); }"
        " return global.veskBenchClients.length; })()";
    const std::string end = "(() => { for (const p of global.veskBenchClients) p.force_exit();"
                            " global.veskBenchClients = []; return 0; })()";
    bench::Sleep(2);
    std::vector<long> plain{ResidentKiB(shellPids)};
    for (int cycle = 0; cycle < Cycles; ++cycle) {
        shell.Eval(start);
        WaitFor([&] { return static_cast<int>(clients().size()) == monitors; }, "weston-simple-egl");
        bench::Sleep(1);
        shell.Eval(end);
        WaitFor([&] { return clients().empty(); }, "end of weston-simple-egl");
        bench::Sleep(2);
        plain.push_back(ResidentKiB(shellPids));
    }
    PrintGrowth("the same cycles of weston-simple-egl", plain);
    shell.Eval("imports.system.gc()");
    bench::Sleep(2);
    std::printf("  gnome-shell %.1f MiB after a garbage collection of its JavaScript\n",
                ResidentKiB(shellPids) / 1024.0);
    return f.veskCpu / f.monitorFrames;
}

int Run(const bench::Options& options) {
    std::printf("vesk's GNOME wallpaper against sway's --wallpaper, %dx%d a monitor, %.0f s each "
                "after %.0f s; %ld cores\n",
                Width, Height, options.seconds, options.warmup, sysconf(_SC_NPROCESSORS_ONLN));
    for (int monitors : {1, 2}) {
        const double sway = RunSway(options, monitors);
        const double gnome = RunGnome(options, monitors);
        std::printf("  %d monitor(s): CPU per monitor-frame on GNOME %.2f x sway's\n", monitors,
                    gnome / sway);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (geteuid() != 0) throw std::runtime_error("needs root: the shell runs as another user");
        return Run(bench::ParseOptions(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gnome_bench: %s\n", e.what());
        return 1;
    }
}
