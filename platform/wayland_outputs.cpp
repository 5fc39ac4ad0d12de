// SPDX-License-Identifier: MIT
// The Wayland modes' main thread: watches the compositor's outputs and the
// signals, and runs the program once per output on a thread of its own, each
// with its own layer-surface kind on this thread's connection (an event queue
// each, one EGL display for all). An output's thread that ends is joined
// here and its end weighed by the book (output_book.h).
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/layer_surface.h"
#include "platform/output_book.h"
#include "platform/system.h"
#include "platform/wayland.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace platform {

namespace {

// How long the outputs' threads get to end once asked; one that is still
// drawing after it (stuck in the compositor or the GL) no longer holds the end.
constexpr uint64_t StopGraceMs = 2000;

struct Drawer {
    DrawerId id = 0;
    std::unique_ptr<LayerSurface> kind;
    std::thread thread;
    std::atomic<bool> done{false};
    int code = 0;
};

struct Watcher {
    OutputBook book{LayerKind::None};
    bool layerShell = false;
    std::vector<DrawerId> toStop; // threads of outputs that went away
};
Watcher watcher;

// The globals are watched, not bound: an output's thread binds its own output
// by the global's name, on its own queue.
void RegistryGlobal(void*, wl_registry*, uint32_t name, const char* interface, uint32_t) {
    if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0)
        watcher.layerShell = true;
    else if (std::strcmp(interface, wl_output_interface.name) == 0)
        watcher.book.OutputAdded(name, MonotonicMillis());
}

void RegistryGlobalRemove(void*, wl_registry*, uint32_t name) {
    const DrawerId id = watcher.book.OutputRemoved(name);
    if (id > 0) watcher.toStop.push_back(id);
}

const wl_registry_listener registryListener = {RegistryGlobal, RegistryGlobalRemove};

// An output's thread: the program on its own kind. A Halt there ends only the
// thread; its code (or the kind's own end) is what the book weighs.
void Draw(Drawer* drawer, OutputProgram program, int ended) {
    HaltEndsThisThread();
    UseKind(drawer->kind.get());
    int code = 0;
    try {
        program();
        code = drawer->kind->EndCode();
    } catch (const ThreadHalt& halt) {
        code = halt.code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vesk: %s\n", e.what());
        code = 1;
    }
    drawer->kind->Disconnect();
    UseKind(nullptr);
    drawer->code = code;
    drawer->done.store(true);
    const uint64_t one = 1;
    (void)!write(ended, &one, sizeof one);
}

// The compositor is gone: every output's connection with it. Nothing is torn
// down over dead connections, and no output's thread is waited for (one may
// be inside the GL, waiting on its buffers): the process ends at once.
[[noreturn]] void CompositorLost(const char* name) {
    std::fprintf(stderr, "vesk: lost the Wayland display %s\n", name);
    std::fflush(nullptr);
    std::_Exit(1);
}

const char* ModeName(LayerKind kind) {
    return kind == LayerKind::Wallpaper ? "wallpaper" : "overlay";
}

} // namespace

int RunLayerOutputs(LayerKind kind, OutputProgram program) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name) {
        std::fprintf(stderr,
                     "vesk: no Wayland display: WAYLAND_DISPLAY is not set (--%s needs a "
                     "Wayland compositor)\n",
                     ModeName(kind));
        return 1;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "vesk: cannot connect to the Wayland display %s\n", name);
        return 1;
    }
    // Each output's thread gets an allocator arena of its own, which would
    // keep the pixels its picture was decoded and fitted into after they are
    // freed: big blocks go back to the system instead, as a slideshow's do.
    ReturnLargeBlocksToTheSystem();
    watcher.book = OutputBook(kind);
    OutputBook& book = watcher.book;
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
                     ModeName(kind));
        return 1;
    }

    // Signals arrive as reads on one descriptor, beside the compositor's; the
    // outputs' threads, started after this, have them blocked too.
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGTERM);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGHUP);
    sigaddset(&handled, SIGUSR1);
    sigaddset(&handled, SIGCONT);
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);
    const int signals = signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
    const int ended = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (signals < 0 || ended < 0) {
        std::fprintf(stderr, "vesk: signalfd: %s\n", std::strerror(errno));
        return 1;
    }

    SharedPointer pointer; // the overlay's, for every output
    std::vector<std::unique_ptr<Drawer>> drawers;
    DrawerId nextId = 1;
    auto find = [&drawers](DrawerId id) -> Drawer* {
        for (auto& d : drawers)
            if (d->id == id) return d.get();
        return nullptr;
    };

    int exitCode = -1;
    while (exitCode < 0) {
        for (DrawerId id : watcher.toStop)
            if (Drawer* d = find(id)) d->kind->RequestClose(); // joined below, as any
        watcher.toStop.clear();
        for (uint32_t output : book.DueStarts(MonotonicMillis())) {
            auto drawer = std::make_unique<Drawer>();
            drawer->id = nextId++;
            drawer->kind = std::make_unique<LayerSurface>(kind, output, &pointer, display);
            drawer->thread = std::thread(Draw, drawer.get(), program, ended);
            book.Started(output, drawer->id);
            drawers.push_back(std::move(drawer));
        }

        while (wl_display_prepare_read(display) != 0)
            wl_display_dispatch_pending(display);
        wl_display_flush(display);
        pollfd fds[3] = {
            {wl_display_get_fd(display), POLLIN, 0}, {signals, POLLIN, 0}, {ended, POLLIN, 0}};
        const int64_t wait = book.MillisToNextStart(MonotonicMillis());
        const int ready = poll(fds, 3, wait < 0 ? -1 : static_cast<int>(wait));
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (wl_display_read_events(display) < 0) CompositorLost(name);
        } else {
            wl_display_cancel_read(display);
        }
        if (wl_display_dispatch_pending(display) < 0) CompositorLost(name);

        signalfd_siginfo info;
        while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (info.ssi_signo == SIGUSR1) {
                // "Start afresh", as a host asks its savers: every output.
                for (auto& d : drawers)
                    d->kind->RequestReset();
                continue;
            }
            if (info.ssi_signo == SIGCONT) {
                // The end of a stop: the frame it spans counts only so long.
                for (auto& d : drawers)
                    d->kind->Continued();
                continue;
            }
            exitCode = 0; // SIGTERM, SIGINT, SIGHUP: the ordinary end
        }
        if (exitCode >= 0) break;
        uint64_t count = 0;
        (void)!read(ended, &count, sizeof count);
        for (auto it = drawers.begin(); it != drawers.end() && exitCode < 0;) {
            Drawer& d = **it;
            if (!d.done.load()) {
                ++it;
                continue;
            }
            d.thread.join();
            const DrawerEndAnswer answer = book.Ended(d.id, d.code, MonotonicMillis());
            if (answer.endAll) exitCode = answer.exitCode;
            it = drawers.erase(it);
        }
    }

    // Every output's thread asked to end, joined while they do so in time.
    for (auto& d : drawers)
        d->kind->RequestClose();
    const uint64_t deadline = MonotonicMillis() + StopGraceMs;
    for (auto& d : drawers) {
        while (!d->done.load() && MonotonicMillis() < deadline) {
            const timespec pause{0, 5000000}; // 5 ms
            nanosleep(&pause, nullptr);
        }
        if (!d->done.load()) {
            std::fflush(nullptr);
            std::_Exit(exitCode); // a thread that does not end holds nothing more
        }
        d->thread.join();
    }
    drawers.clear();
    close(signals);
    close(ended);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return exitCode;
}

} // namespace platform
