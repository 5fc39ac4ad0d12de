// SPDX-License-Identifier: MIT
// The parent of the Wayland path: watches the compositor's outputs and runs
// this program once per output (`… --layer-output N`), as the X11 screensaver
// hosts run one saver per monitor; the scene and the ripple model stay one per
// process. Children die with the parent (PR_SET_PDEATHSIG).
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/output_children.h"
#include "platform/overlay_input.h"
#include "platform/wayland.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace platform {

namespace {

uint64_t NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// How long stopped children get to end by themselves before they are killed.
constexpr uint64_t StopGraceMs = 600;

struct Watcher {
    OutputChildren children{LayerKind::None};
    bool layerShell = false;
    std::vector<pid_t> toStop; // children of outputs that went away
};
Watcher watcher;

// The globals are watched, not bound: a child binds its own output by the
// global's name, which is the same for every client of the compositor.
void RegistryGlobal(void*, wl_registry*, uint32_t name, const char* interface, uint32_t) {
    if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0)
        watcher.layerShell = true;
    else if (std::strcmp(interface, wl_output_interface.name) == 0)
        watcher.children.OutputAdded(name, NowMs());
}

void RegistryGlobalRemove(void*, wl_registry*, uint32_t name) {
    const pid_t pid = watcher.children.OutputRemoved(name);
    if (pid > 0) watcher.toStop.push_back(pid);
}

const wl_registry_listener registryListener = {RegistryGlobal, RegistryGlobalRemove};

// fork + exec of `argv… --layer-output N`, the child's signal mask as the
// parent's was before it blocked its own signals.
pid_t StartChild(const std::string& exe, int argc, char** argv, uint32_t output,
                 const sigset_t& originalMask, int overlayStart) {
    const std::string number = std::to_string(output);
    std::vector<char*> args(argv, argv + argc);
    args.push_back(const_cast<char*>("--layer-output"));
    args.push_back(const_cast<char*>(number.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(0); // the parent is gone already
    sigprocmask(SIG_SETMASK, &originalMask, nullptr);
    if (overlayStart >= 0) dup2(overlayStart, OverlayStartDescriptor); // the copy stays open
    execv(exe.c_str(), args.data());
    std::fprintf(stderr, "vesk: cannot run %s: %s\n", exe.c_str(), std::strerror(errno));
    _exit(127);
}

// SIGTERM to every child, SIGKILL to those still there after the grace time;
// all reaped.
void StopChildren(std::vector<pid_t> pids) {
    for (pid_t pid : pids)
        kill(pid, SIGTERM);
    const uint64_t deadline = NowMs() + StopGraceMs;
    while (!pids.empty()) {
        for (auto it = pids.begin(); it != pids.end();) {
            int status = 0;
            if (waitpid(*it, &status, WNOHANG) != 0)
                it = pids.erase(it);
            else
                ++it;
        }
        if (pids.empty()) break;
        if (NowMs() >= deadline) {
            for (pid_t pid : pids) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            break;
        }
        const timespec pause{0, 10000000}; // 10 ms
        nanosleep(&pause, nullptr);
    }
}

} // namespace

int RunLayerOutputs(LayerKind kind, int argc, char** argv) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name) {
        std::fprintf(stderr,
                     "vesk: no Wayland display: WAYLAND_DISPLAY is not set (--%s needs a "
                     "Wayland compositor)\n",
                     kind == LayerKind::Wallpaper ? "wallpaper" : "overlay");
        return 1;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "vesk: cannot connect to the Wayland display %s\n", name);
        return 1;
    }
    watcher.children = OutputChildren(kind);
    OutputChildren& children = watcher.children;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    if (wl_display_roundtrip(display) < 0) {
        std::fprintf(stderr, "vesk: lost the Wayland display %s\n", name);
        return 1;
    }
    if (!watcher.layerShell) {
        std::fprintf(stderr,
                     "vesk: the Wayland compositor offers no layer-shell (zwlr_layer_shell_v1): "
                     "--%s cannot be shown there\n",
                     kind == LayerKind::Wallpaper ? "wallpaper" : "overlay");
        return 1;
    }
    const std::string exe = ExecutablePath();
    if (exe.empty()) {
        std::fprintf(stderr, "vesk: cannot find the program's own path\n");
        return 1;
    }

    // Signals arrive as reads on one descriptor, beside the compositor's.
    sigset_t handled, original;
    sigemptyset(&handled);
    sigaddset(&handled, SIGCHLD);
    sigaddset(&handled, SIGTERM);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGHUP);
    sigaddset(&handled, SIGUSR1);
    sigprocmask(SIG_BLOCK, &handled, &original);
    const int signals = signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals < 0) {
        std::fprintf(stderr, "vesk: signalfd: %s\n", std::strerror(errno));
        return 1;
    }

    // The overlay's pointer start, shared by its children (see SharedPointerStart).
    int overlayStart = -1;
    if (kind == LayerKind::Overlay) {
        overlayStart = memfd_create(OverlayStartName, MFD_CLOEXEC);
        if (overlayStart >= 0 && ftruncate(overlayStart, sizeof(SharedPointerStart)) != 0) {
            close(overlayStart);
            overlayStart = -1; // each child then measures from its own start
        }
    }

    int exitCode = -1;
    while (exitCode < 0) {
        for (pid_t pid : watcher.toStop)
            kill(pid, SIGTERM); // reaped below, as any child
        watcher.toStop.clear();
        const uint64_t now = NowMs();
        for (uint32_t output : children.DueStarts(now)) {
            const pid_t pid = StartChild(exe, argc, argv, output, original, overlayStart);
            if (pid < 0) {
                std::fprintf(stderr, "vesk: fork: %s\n", std::strerror(errno));
                exitCode = 1;
                break;
            }
            children.Started(output, pid);
        }
        if (exitCode >= 0) break;

        while (wl_display_prepare_read(display) != 0)
            wl_display_dispatch_pending(display);
        wl_display_flush(display);
        pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {signals, POLLIN, 0}};
        const int64_t wait = children.MillisToNextStart(NowMs());
        const int ready = poll(fds, 2, wait < 0 ? -1 : static_cast<int>(wait));
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (wl_display_read_events(display) < 0) {
                std::fprintf(stderr, "vesk: lost the Wayland display %s\n", name);
                exitCode = 1;
                break;
            }
        } else {
            wl_display_cancel_read(display);
        }
        if (wl_display_dispatch_pending(display) < 0) {
            std::fprintf(stderr, "vesk: lost the Wayland display %s\n", name);
            exitCode = 1;
            break;
        }

        signalfd_siginfo info;
        while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (info.ssi_signo == SIGUSR1) {
                // "Start afresh", as a host asks its savers: every output's child.
                for (pid_t pid : children.Running())
                    kill(pid, SIGUSR1);
                continue;
            }
            if (info.ssi_signo != SIGCHLD) {
                exitCode = 0; // SIGTERM, SIGINT, SIGHUP: the ordinary end
                break;
            }
        }
        if (exitCode >= 0) break;
        int status = 0;
        for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;) {
            const ChildEndAnswer answer = children.ChildEnded(pid, status, NowMs());
            if (answer.endAll) {
                exitCode = answer.exitCode;
                break;
            }
        }
    }
    StopChildren(children.Running());
    close(signals);
    if (overlayStart >= 0) close(overlayStart);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return exitCode;
}

} // namespace platform
