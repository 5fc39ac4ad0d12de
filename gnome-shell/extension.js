// SPDX-License-Identifier: MIT
// vesk on GNOME Shell 43 and 44: one vesk per monitor as a moving wallpaper
// below every window and the top bar, and one per monitor as a screen saver
// above everything after a while without input. Each vesk is a Wayland client
// the extension starts itself (Meta.WaylandClient), so its windows are known by
// their client; the extension places them, restarts a wallpaper that ends by
// itself a few times, and undoes all of it when disabled.
'use strict';

const { Clutter, Gio, GLib, Meta } = imports.gi;
const Main = imports.ui.main;
const ExtensionUtils = imports.misc.extensionUtils;

const Me = ExtensionUtils.getCurrentExtension();
const { VeskProgram } = Me.imports.config;

// A vesk that ends by itself is started again this many times, after this
// wait; then its monitor keeps GNOME's own background until the settings
// change or the extension is enabled again.
var RestartLimit = 3;
var RestartWaitSeconds = 2;
// A vesk asked to end (SIGTERM) is killed if it still runs after this long,
// so that disabling ends every vesk within a second.
var KillAfterMilliseconds = 500;
// How often a window is asked for its monitor's size on one monitor before it
// is left as it is.
const ResizeAttempts = 4;
// GNOME's session inhibit flag for idle (org.gnome.SessionManager's
// InhibitedActions): a playing video holds it.
const InhibitIdle = 8;
// The shortest slideshow cycle vesk takes, other than 0.
const ShortestCycle = 5;

function journal(message) {
    log(`vesk: ${message}`);
}

// Mutter 43 makes a Wayland client from a launcher alone; mutter 44 wants its
// context first.
function newWaylandClient(launcher) {
    try {
        return Meta.WaylandClient.new(launcher);
    } catch (e) {
        return Meta.WaylandClient.new(global.context, launcher);
    }
}

// Every actor of a window's tree: vesk's wallpaper takes no pointer input.
function setReactive(actor, reactive) {
    actor.reactive = reactive;
    for (const child of actor.get_children())
        setReactive(child, reactive);
}

// The extension's groups hold the holders of vesk's window actors, which
// mutter destroys once vesk has ended (within KillAfterMilliseconds): hidden
// at once, a group is destroyed when its last holder has gone.
function destroyWhenEmpty(group) {
    group.hide();
    if (group.get_n_children() === 0) {
        group.destroy();
        return;
    }
    GLib.timeout_add(GLib.PRIORITY_DEFAULT, 100, () => {
        if (group.get_n_children() > 0)
            return GLib.SOURCE_CONTINUE;
        group.destroy();
        return GLib.SOURCE_REMOVE;
    });
}

// One vesk on one monitor in one role ('wallpaper' or 'screensaver').
class VeskRun {
    constructor(owner, role, monitor, group) {
        this._owner = owner;
        this.role = role;
        this.monitor = monitor;
        this._group = group;
        this._restarts = 0;
        this._restartId = 0;
        this._stopping = false;
        this._paused = false;
        this._process = null;
        this._client = null;
        this.window = null;
        this._holder = null;
        this._windowSignals = [];
    }

    start() {
        this._stopping = false;
        this._paused = false;
        const settings = this._owner.settings;
        const argv = [VeskProgram, '--shell-window', this.role];
        const picture = settings.get_string('picture');
        if (picture !== '')
            argv.push('--picture', picture);
        let cycle = settings.get_uint('cycle');
        if (cycle > 0 && cycle < ShortestCycle)
            cycle = ShortestCycle;
        argv.push('--cycle', `${cycle}`, '--join', settings.get_string('join'));
        try {
            const launcher = new Gio.SubprocessLauncher({ flags: Gio.SubprocessFlags.NONE });
            this._client = newWaylandClient(launcher);
            this._process = this._client.spawnv(global.display, argv);
        } catch (e) {
            this._client = null;
            this._process = null;
            journal(`cannot start ${VeskProgram}: ${e.message}`);
            return;
        }
        const process = this._process;
        process.wait_async(null, () => this._ended(process));
    }

    owns(window) {
        return this._client !== null && this._client.owns_window(window);
    }

    // A window of this run's client appeared: keep it out of the window
    // list, alt-tab and the overview, and place it on the monitor.
    adopt(window) {
        if (this.window !== null)
            return;
        this.window = window;
        this._resizes = 0;
        this._askedOn = -1;
        this._client.hide_from_window_list(window);
        window.stick();
        const actor = window.get_compositor_private();
        const parent = actor.get_parent();
        if (parent)
            parent.remove_child(actor);
        // Mutter keeps a window's top edge out of the top bar and places the
        // actor where the window is: the holder shifts it onto its monitor.
        this._holder = new Clutter.Actor({ reactive: false });
        this._holder.add_child(actor);
        this._group.add_child(this._holder);
        if (this.role === 'wallpaper')
            setReactive(actor, false);
        // The actor is mutter's: it destroys it, in the holder, once the
        // window is gone, and the holder goes after it. Nothing else here
        // touches the actor again.
        const holder = this._holder;
        actor.connect('destroy', () => {
            if (this._holder === holder)
                this._holder = null;
            GLib.idle_add(GLib.PRIORITY_DEFAULT, () => {
                holder.destroy();
                return GLib.SOURCE_REMOVE;
            });
        });
        this._windowSignals.push(window.connect('unmanaged', () => this._forgetWindow()));
        this._windowSignals.push(window.connect('position-changed', () => this._shift()));
        this._windowSignals.push(window.connect('size-changed', () => this._shift()));
        // A window is sized only once it is shown: mutter 43 crashes on a
        // move of a Wayland window that has no buffer yet.
        this._windowSignals.push(window.connect('shown', () => this.place()));
    }

    place() {
        if (this.window === null)
            return;
        this._resize();
        this._shift();
        if (this.role === 'screensaver') {
            this.window.make_above();
            this.window.activate(global.display.get_current_time_roundtrip());
        } else {
            this._owner.syncPause();
        }
    }

    // The window takes its monitor's size. Mutter sizes a window in the scale
    // of the monitor it is on when asked, and may answer only a later request:
    // asked again while the size is wrong, a few times on each monitor it
    // passes (on its own at last, at its scale).
    _resize() {
        const m = this.monitor;
        const rect = this.window.get_frame_rect();
        if (rect.width === m.width && rect.height === m.height)
            return;
        const on = this.window.get_monitor();
        if (on !== this._askedOn) {
            this._askedOn = on;
            this._resizes = 0;
        }
        if (this._resizes >= ResizeAttempts)
            return;
        this._resizes++;
        this.window.move_resize_frame(true, m.x, m.y, m.width, m.height);
    }

    _shift() {
        if (this.window === null || this._holder === null)
            return;
        this._resize();
        const rect = this.window.get_buffer_rect();
        this._holder.set_position(this.monitor.x - rect.x, this.monitor.y - rect.y);
    }

    _forgetWindow() {
        if (this.window === null)
            return;
        for (const id of this._windowSignals)
            this.window.disconnect(id);
        this._windowSignals = [];
        this.window = null;
    }

    // The run lets its window go: nothing of it shows from now on, and its
    // holder waits for mutter to destroy the actor.
    _releaseActor() {
        this._forgetWindow();
        if (this._holder !== null)
            this._holder.hide();
        this._holder = null;
    }

    // SIGTERM; SIGKILL if it lingers.
    stop() {
        this._stopping = true;
        if (this._restartId) {
            GLib.source_remove(this._restartId);
            this._restartId = 0;
        }
        this._releaseActor();
        const process = this._process;
        this._process = null;
        this._client = null;
        if (process === null)
            return;
        process.send_signal(15);
        // A paused process takes its SIGTERM once it runs again.
        if (this._paused)
            process.send_signal(18);
        this._paused = false;
        GLib.timeout_add(GLib.PRIORITY_DEFAULT, KillAfterMilliseconds, () => {
            if (process.get_identifier() !== null)
                process.force_exit();
            return GLib.SOURCE_REMOVE;
        });
    }

    // Pauses or resumes the process: a wallpaper that nothing shows draws
    // nothing meanwhile.
    pause(paused) {
        if (paused === this._paused || this._process === null ||
            this._process.get_identifier() === null)
            return;
        this._paused = paused;
        this._process.send_signal(paused ? 19 : 18);
    }

    _ended(process) {
        if (process !== this._process)
            return;
        this._releaseActor();
        this._process = null;
        this._client = null;
        if (this._stopping)
            return;
        const how = process.get_if_exited()
            ? `exit code ${process.get_exit_status()}`
            : `signal ${process.get_term_sig()}`;
        if (this.role === 'screensaver') {
            // Input ends it (exit code 0); any other end is a failure.
            if (!process.get_if_exited() || process.get_exit_status() !== 0)
                journal(`the screen saver on monitor ${this.monitor.index} ended (${how})`);
            this._owner.endScreensaver();
            return;
        }
        // Exit code 1 is vesk's own refusal (no GL, no multitexture, no
        // Wayland): starting it again would change nothing.
        if (process.get_if_exited() && process.get_exit_status() === 1) {
            journal(`the wallpaper on monitor ${this.monitor.index} cannot run (${how}); ` +
                    'GNOME\'s background stays');
            return;
        }
        if (this._restarts >= RestartLimit) {
            journal(`the wallpaper on monitor ${this.monitor.index} ended (${how}); ` +
                    `not started again after ${RestartLimit} restarts`);
            return;
        }
        this._restarts++;
        journal(`the wallpaper on monitor ${this.monitor.index} ended (${how}); ` +
                `starting it again in ${RestartWaitSeconds} s`);
        this._restartId = GLib.timeout_add_seconds(GLib.PRIORITY_DEFAULT, RestartWaitSeconds, () => {
            this._restartId = 0;
            this.start();
            return GLib.SOURCE_REMOVE;
        });
    }
}

class VeskExtension {
    enable() {
        this.settings = ExtensionUtils.getSettings();
        this._wallpapers = [];
        this._savers = [];
        this._signals = [];
        this._idleWatch = 0;

        // The wallpaper: above GNOME's backgrounds (which stay below, in
        // case vesk cannot draw), below every window. The screen saver: above
        // the top bar and every window (GNOME's fade to black is put above it
        // when it comes).
        this._wallpaperGroup = new Clutter.Actor({ name: 'vesk-wallpaper', reactive: false });
        Main.layoutManager._backgroundGroup.add_child(this._wallpaperGroup);
        this._saverGroup = new Clutter.Actor({ name: 'vesk-screensaver', reactive: false });
        Main.layoutManager.uiGroup.add_child(this._saverGroup);
        Main.layoutManager.uiGroup.set_child_above_sibling(this._saverGroup, null);

        this._connect(global.display, 'window-created', (display, window) => this._windowCreated(window));
        this._connect(global.display, 'notify::focus-window', () => this._keepWallpaperUnfocused());
        this._connect(Main.layoutManager, 'monitors-changed', () => this._restartAll());
        for (const key of ['picture', 'cycle', 'join'])
            this._connect(this.settings, `changed::${key}`, () => this._restartAll());
        this._connect(this.settings, 'changed::wallpaper', () => this._syncWallpaper());
        this._connect(this.settings, 'changed::screensaver', () => this._syncIdleWatch());
        this._connect(this.settings, 'changed::idle-seconds', () => this._syncIdleWatch());
        // The screen shield's group lies below the top bar, and so below the
        // screen saver: the saver ends as soon as the shield starts to show,
        // before it is active.
        this._connect(Main.layoutManager.screenShieldGroup, 'notify::visible', () => {
            if (Main.layoutManager.screenShieldGroup.visible)
                this.endScreensaver();
        });
        if (Main.screenShield)
            this._connect(Main.screenShield, 'active-changed', () => {
                this.endScreensaver();
                this.syncPause();
            });
        // Mutter 43 keeps sending frame callbacks to a wallpaper that
        // something covers (the overview, a full-screen or maximised window,
        // the screen shield): each run is paused while its monitor is covered.
        this._connect(Main.overview, 'showing', () => this.syncPause());
        this._connect(Main.overview, 'hidden', () => this.syncPause());
        this._connect(global.display, 'restacked', () => this.syncPause());
        this._connect(global.display, 'in-fullscreen-changed', () => this.syncPause());
        this._connect(global.window_manager, 'size-changed', () => this.syncPause());
        this._connect(global.window_manager, 'minimize', () => this.syncPause());
        this._connect(global.window_manager, 'unminimize', () => this.syncPause());
        this._connect(global.workspace_manager, 'active-workspace-changed', () => this.syncPause());

        this._idleMonitor = global.backend.get_core_idle_monitor();
        this._cancellable = new Gio.Cancellable();

        this._syncWallpaper();
        this._syncIdleWatch();
    }

    disable() {
        for (const [object, id] of this._signals)
            object.disconnect(id);
        this._signals = [];
        if (this._idleWatch)
            this._idleMonitor.remove_watch(this._idleWatch);
        this._idleWatch = 0;
        this._idleMonitor = null;
        for (const run of this._wallpapers.concat(this._savers))
            run.stop();
        this._wallpapers = null;
        this._savers = null;
        this._cancellable.cancel();
        this._cancellable = null;
        destroyWhenEmpty(this._wallpaperGroup);
        this._wallpaperGroup = null;
        destroyWhenEmpty(this._saverGroup);
        this._saverGroup = null;
        this.settings = null;
    }

    _connect(object, signal, callback) {
        this._signals.push([object, object.connect(signal, callback)]);
    }

    _windowCreated(window) {
        for (const run of this._wallpapers.concat(this._savers)) {
            if (run.owns(window)) {
                run.adopt(window);
                return;
            }
        }
    }

    // A click on the wallpaper must not take the keyboard from the windows.
    _keepWallpaperUnfocused() {
        const focus = global.display.focus_window;
        if (focus !== null && this._wallpapers.some(run => run.window === focus))
            global.display.unset_input_focus(global.display.get_current_time_roundtrip());
    }

    _startRuns(role, group) {
        return Main.layoutManager.monitors.map(monitor => {
            const run = new VeskRun(this, role, monitor, group);
            run.start();
            return run;
        });
    }

    _syncWallpaper() {
        const on = this.settings.get_boolean('wallpaper');
        if (on && this._wallpapers.length === 0) {
            this._wallpapers = this._startRuns('wallpaper', this._wallpaperGroup);
        } else if (!on) {
            for (const run of this._wallpapers)
                run.stop();
            this._wallpapers = [];
        }
    }

    _restartAll() {
        for (const run of this._wallpapers)
            run.stop();
        this._wallpapers = [];
        this.endScreensaver();
        this._syncWallpaper();
    }

    // Whether nothing of the desktop shows on a monitor.
    _covered(index) {
        if (Main.overview.visible || this._savers.length > 0)
            return true;
        if (Main.screenShield && Main.screenShield.active)
            return true;
        const workspace = global.workspace_manager.get_active_workspace();
        return global.display.list_all_windows().some(window =>
            window.get_monitor() === index && !window.minimized &&
            window.located_on_workspace(workspace) && window.showing_on_its_workspace() &&
            !this._wallpapers.some(run => run.window === window) &&
            (window.is_fullscreen() || window.get_maximized() === Meta.MaximizeFlags.BOTH));
    }

    syncPause() {
        for (const run of this._wallpapers)
            run.pause(this._covered(run.monitor.index));
    }

    _syncIdleWatch() {
        if (this._idleWatch)
            this._idleMonitor.remove_watch(this._idleWatch);
        this._idleWatch = 0;
        if (!this.settings.get_boolean('screensaver')) {
            this.endScreensaver();
            return;
        }
        const seconds = Math.max(5, this.settings.get_uint('idle-seconds'));
        this._idleWatch = this._idleMonitor.add_idle_watch(seconds * 1000, () => this._idle());
    }

    // GNOME's session manager says whether something inhibits idling; asked
    // each time (without one, nothing does).
    _idle() {
        if (this._savers.length > 0 || Main.layoutManager.screenShieldGroup.visible)
            return;
        const cancellable = this._cancellable;
        Gio.DBus.session.call('org.gnome.SessionManager', '/org/gnome/SessionManager',
            'org.freedesktop.DBus.Properties', 'Get',
            new GLib.Variant('(ss)', ['org.gnome.SessionManager', 'InhibitedActions']),
            new GLib.VariantType('(v)'), Gio.DBusCallFlags.NO_AUTO_START, 1000, cancellable,
            (connection, result) => {
                let inhibited = false;
                try {
                    const [flags] = connection.call_finish(result).deepUnpack();
                    inhibited = (flags.unpack() & InhibitIdle) !== 0;
                } catch (e) {
                    if (cancellable.is_cancelled())
                        return;
                }
                if (inhibited || this._savers.length > 0 ||
                    Main.layoutManager.screenShieldGroup.visible)
                    return;
                this._savers = this._startRuns('screensaver', this._saverGroup);
                this.syncPause();
            });
    }

    endScreensaver() {
        const savers = this._savers;
        this._savers = [];
        for (const run of savers)
            run.stop();
        if (savers.length > 0)
            this.syncPause();
    }
}

function init() {
    return new VeskExtension();
}
