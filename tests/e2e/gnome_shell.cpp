// SPDX-License-Identifier: MIT
// The nested gnome-shell for the tests: its system bus and stand-in display
// manager, the session script that sets GNOME's settings and execs the shell
// inside dbus-run-session, the wait for its window, the desktop shown with
// real input, and the end of everything its session started.
#include "tests/e2e/gnome_shell.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/e2e/compositor_start.h"

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The shell takes 5–15 s to start on a loaded machine; llvmpipe draws it.
constexpr auto StartTimeout = 90s;
constexpr auto StopGrace = 3s;
constexpr auto ToolTimeout = 30s;
constexpr size_t LogTailChars = 3000;

// The line gnome-shell logs once its start-up has run.
constexpr const char* StartedLine = "GNOME Shell started at";

const fs::perms ReadableFile =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
const fs::perms ReadableDir = ReadableFile | fs::perms::owner_exec | fs::perms::group_exec |
                              fs::perms::others_exec;

void WriteText(const std::string& path, const std::string& text, fs::perms perms) {
    {
        std::ofstream out(path, std::ios::trunc);
        out << text;
        if (!out) throw std::runtime_error("cannot write " + path);
    }
    fs::permissions(path, perms);
}

// A single-quoted word for the session script.
std::string Quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// GNOME offers its lock only when a display manager of version 3.5.91 or
// later answers on the system bus.
constexpr const char* DisplayManagerScript = R"(
const { Gio, GLib } = imports.gi;
const Interface = `<node><interface name="org.gnome.DisplayManager.Manager">
  <method name="RegisterSession"><arg type="a{sv}" direction="in"/></method>
  <property name="Version" type="s" access="read"/>
</interface></node>`;
const manager = Gio.DBusExportedObject.wrapJSObject(Interface, {
    RegisterSession() {},
    get Version() { return '43.0'; },
});
const ready = ARGV[0];
Gio.bus_own_name(Gio.BusType.SYSTEM, 'org.gnome.DisplayManager', Gio.BusNameOwnerFlags.NONE,
    connection => manager.export(connection, '/org/gnome/DisplayManager/Manager'),
    () => GLib.file_set_contents(ready, 'ready'), () => imports.system.exit(1));
new GLib.MainLoop(null, false).run();
)";

// Test-only: the shell's unsafe mode, in which org.gnome.Shell.Eval runs the
// tests' JavaScript.
constexpr const char* EvalExtensionScript = R"('use strict';
class Extension {
    enable() { global.context.unsafe_mode = true; }
    disable() { global.context.unsafe_mode = false; }
}
function init() { return new Extension(); }
)";

// A string as GVariant's text form prints it: in single quotes, or in double
// quotes when it holds a single quote, with backslash escapes.
std::string UnquotedVariantString(const std::string& text, size_t& at) {
    const char quote = text.at(at++);
    std::string out;
    while (at < text.size() && text[at] != quote) {
        char c = text[at++];
        if (c != '\\' || at >= text.size()) {
            out += c;
            continue;
        }
        c = text[at++];
        if (c == 'n') {
            out += '\n';
        } else if (c == 't') {
            out += '\t';
        } else if (c == 'u' && at + 4 <= text.size()) {
            const unsigned long code = std::stoul(text.substr(at, 4), nullptr, 16);
            at += 4;
            if (code < 0x80) {
                out += static_cast<char>(code);
            } else if (code < 0x800) {
                out += static_cast<char>(0xc0 | code >> 6);
                out += static_cast<char>(0x80 | (code & 0x3f));
            } else {
                out += static_cast<char>(0xe0 | code >> 12);
                out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
                out += static_cast<char>(0x80 | (code & 0x3f));
            }
        } else {
            out += c;
        }
    }
    if (at >= text.size()) throw std::runtime_error("unterminated string in " + text);
    ++at;
    return out;
}

} // namespace

GnomeShell::GnomeShell(XClient& x, const SessionUser& user, const std::string& dir,
                       const GnomeShellSetup& setup)
    : x_(x), user_(user), dir_(dir), home_(dir + "/home"), runtimeDir_(dir + "/runtime"),
      logPath_(dir + "/gnome-shell.log"), busAddressPath_(dir + "/runtime/session-bus") {
    CleanUpAfterEndedRuns();
    {
        RecordClearLock lock;
        lock.ClearLeft();
    }
    record_ = std::make_unique<ProcessRecord>(user_.uid);
    fs::permissions(dir_, ReadableDir);
    for (const std::string& d : {runtimeDir_, home_, dir_ + "/bus"}) {
        fs::create_directories(d);
        fs::permissions(d, fs::perms::owner_all);
        if (chown(d.c_str(), user_.uid, user_.gid) != 0)
            throw std::runtime_error("cannot give " + d + " to " + user_.name);
    }
    StartSystemBus(setup);
    if (setup.eval) WriteEvalExtension();
    WriteSessionScript(setup);

    Environment env = SessionEnvironment(user_, home_);
    env.Set("DISPLAY", DisplayString(x_.Raw()));
    env.Set("XDG_RUNTIME_DIR", runtimeDir_);
    env.Set("DBUS_SYSTEM_BUS_ADDRESS", systemBus_);
    env.Set("XDG_DATA_DIRS",
            (setup.dataDir.empty() ? "" : setup.dataDir + ":") + "/usr/local/share:/usr/share");
    env.Set("MUTTER_DEBUG_DUMMY_MODE_SPECS",
            std::to_string(MonitorWidth) + "x" + std::to_string(MonitorHeight));
    env.Set("MUTTER_DEBUG_NUM_DUMMY_MONITORS", std::to_string(setup.monitors));
    if (!setup.scales.empty()) env.Set("MUTTER_DEBUG_DUMMY_MONITOR_SCALES", setup.scales);
    // No screen reader, no input method: nothing of the session waits for them.
    env.Set("NO_AT_BRIDGE", "1");
    env.Set("GTK_A11Y", "none");
    SetProgramVariables(env);
    for (const auto& [name, value] : setup.variables)
        env.Set(name, value);
    env.Set(ProcessRecord::MarkVariable, record_->Mark());
    shell_.Start(AsUser(user_, {"dbus-run-session", "--", dir_ + "/session.sh"}), env,
                 dir_ + "/gnome-shell.stdout", logPath_);
    record_->Add(shell_.Pid());

    WaitForStart(
        shell_, StartWait{"gnome-shell", "did not start", StartTimeout, logPath_, LogTailChars},
        [&] {
            if (ReadFile(logPath_).find(StartedLine) == std::string::npos) return false;
            if (sessionBus_.empty()) {
                const std::string address = ReadFile(busAddressPath_);
                if (address.empty()) return false;
                sessionBus_ = address.substr(0, address.find('\n'));
            }
            if (waylandDisplay_.empty()) waylandDisplay_ = FindWaylandSocket(runtimeDir_);
            if (waylandDisplay_.empty()) return false;
            for (const WindowInfo& w : x_.TopLevelWindows())
                if (w.viewable && (w.wmName == "gnome-shell" || w.netWmName == "gnome-shell"))
                    window_ = w.id;
            return window_ != 0;
        },
        [&] { Stop(); });
}

GnomeShell::~GnomeShell() {
    Stop();
}

void GnomeShell::StartSystemBus(const GnomeShellSetup& setup) {
    const std::string socket = dir_ + "/bus/system";
    systemBus_ = "unix:path=" + socket;
    WriteText(dir_ + "/system-bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n  <type>system</type>\n  <listen>" +
                  systemBus_ +
                  "</listen>\n"
                  "  <policy context=\"default\">\n    <allow user=\"*\"/>\n"
                  "    <allow own=\"*\"/>\n    <allow send_destination=\"*\"/>\n"
                  "    <allow receive_sender=\"*\"/>\n  </policy>\n</busconfig>\n",
              ReadableFile);
    Environment env = SessionEnvironment(user_, home_);
    env.Set(ProcessRecord::MarkVariable, record_->Mark());
    systemBusProcess_.Start(AsUser(user_, {"dbus-daemon", "--nofork", "--config-file",
                                           dir_ + "/system-bus.conf"}),
                            env, "", dir_ + "/system-bus.log");
    record_->Add(systemBusProcess_.Pid());
    WaitForStart(systemBusProcess_,
                 StartWait{"the system bus", "opened no socket", 20s, dir_ + "/system-bus.log",
                           LogTailChars},
                 [&] { return AcceptsConnection(socket); }, [&] { systemBusProcess_.Kill(); });
    if (!setup.displayManager) return;

    WriteText(dir_ + "/display-manager.js", DisplayManagerScript, ReadableFile);
    const std::string ready = home_ + "/display-manager.ready";
    env.Set("DBUS_SYSTEM_BUS_ADDRESS", systemBus_);
    displayManager_.Start(AsUser(user_, {"gjs", dir_ + "/display-manager.js", ready}), env, "",
                          dir_ + "/display-manager.log");
    record_->Add(displayManager_.Pid());
    WaitForStart(displayManager_,
                 StartWait{"the display manager", "took no name", 30s,
                           dir_ + "/display-manager.log", LogTailChars},
                 [&] { return fs::exists(ready); }, [&] { displayManager_.Kill(); });
}

void GnomeShell::WriteSessionScript(const GnomeShellSetup& setup) {
    std::string script = "#!/bin/sh\n"
                         "# The session: its bus's address for the tests, GNOME's settings, the shell.\n"
                         "set -e\n"
                         "echo \"$DBUS_SESSION_BUS_ADDRESS\" > " +
                         Quoted(busAddressPath_) +
                         "\n"
                         "gsettings set org.gnome.shell disable-user-extensions false\n";
    std::vector<std::string> extensions = setup.extensions;
    if (setup.eval) extensions.push_back(EvalExtensionUuid);
    std::string list = "[";
    for (const std::string& uuid : extensions)
        list += (list.size() > 1 ? ", '" : "'") + uuid + "'";
    list += "]";
    script += "gsettings set org.gnome.shell enabled-extensions " + Quoted(list) + "\n";
    for (const auto& args : setup.settings) {
        script += "gsettings";
        for (const std::string& a : args)
            script += " " + Quoted(a);
        script += "\n";
    }
    script += "exec gnome-shell --nested --wayland\n";
    WriteText(dir_ + "/session.sh", script, ReadableDir);
}

void GnomeShell::WriteEvalExtension() {
    std::string dir = home_;
    for (const char* part : {".local", "share", "gnome-shell", "extensions", EvalExtensionUuid}) {
        dir += std::string("/") + part;
        fs::create_directories(dir);
        fs::permissions(dir, ReadableDir);
        if (chown(dir.c_str(), user_.uid, user_.gid) != 0)
            throw std::runtime_error("cannot give " + dir + " to " + user_.name);
    }
    WriteText(dir + "/metadata.json",
              std::string("{\"uuid\": \"") + EvalExtensionUuid +
                  "\", \"name\": \"Shell Eval for tests\", \"description\": \"Unsafe mode.\", "
                  "\"shell-version\": [\"43\", \"44\"]}\n",
              ReadableFile);
    WriteText(dir + "/extension.js", EvalExtensionScript, ReadableFile);
}

std::string GnomeShell::Eval(const std::string& code) const {
    const std::string reply =
        Run({"gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
             "/org/gnome/Shell", "--method", "org.gnome.Shell.Eval", code});
    // (true, 'JSON') or (false, 'the exception')
    const bool ok = reply.rfind("(true, ", 0) == 0;
    if (!ok && reply.rfind("(false, ", 0) != 0)
        throw std::runtime_error("org.gnome.Shell.Eval: " + reply);
    size_t at = reply.find(", ") + 2;
    const std::string value = UnquotedVariantString(reply, at);
    if (!ok) throw std::runtime_error("org.gnome.Shell.Eval: " + value);
    return value;
}

bool GnomeShell::Running() {
    return shell_.Running();
}

Environment GnomeShell::ClientEnvironment() const {
    Environment env = SessionEnvironment(user_, home_);
    env.Set("XDG_RUNTIME_DIR", runtimeDir_);
    env.Set("WAYLAND_DISPLAY", waylandDisplay_);
    env.Set("DBUS_SESSION_BUS_ADDRESS", sessionBus_);
    env.Set("DBUS_SYSTEM_BUS_ADDRESS", systemBus_);
    SetProgramVariables(env);
    env.Set(ProcessRecord::MarkVariable, record_->Mark());
    return env;
}

std::string GnomeShell::Run(const std::vector<std::string>& argv) const {
    static std::atomic<int> counter{0};
    const std::string out = dir_ + "/run-" + std::to_string(counter++) + ".out";
    CommandOutput reply = RunForOutput(AsUser(user_, argv), ClientEnvironment(), ToolTimeout, out);
    if (!(reply.end == ProcessEnd{true, 0, 0})) {
        std::string command;
        for (const std::string& a : argv)
            command += (command.empty() ? "" : " ") + a;
        throw std::runtime_error(command + ": " + Describe(reply.end) + ": " + reply.errors +
                                 reply.out);
    }
    return std::move(reply.out);
}

void GnomeShell::StartClient(GuardedProcess& child, const std::vector<std::string>& argv,
                             const std::string& stdoutPath, const std::string& stderrPath) const {
    child.Start(AsUser(user_, argv), ClientEnvironment(), stdoutPath, stderrPath);
    record_->Add(child.Pid());
}

RgbImage GnomeShell::Capture() {
    return x_.CaptureScreen();
}

void GnomeShell::ShowDesktop() {
    XSetInputFocus(x_.Raw(), window_, RevertToParent, CurrentTime);
    x_.Sync();
    const auto info = x_.Inspect(window_);
    const int width = info ? info->width : MonitorWidth;
    // The pointer in the middle of the first monitor, then Escape: the
    // overview closes.
    x_.MovePointer(width / 4, MonitorHeight / 2);
    std::this_thread::sleep_for(300ms);
    x_.TapKey(XK_Escape);
    // The overview's animation takes a quarter of a second, llvmpipe more.
    std::this_thread::sleep_for(1500ms);
}

std::vector<pid_t> GnomeShell::SessionProcesses() const {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        if (ProcessAlive(static_cast<pid_t>(pid)) &&
            EnvironmentVariableOf(static_cast<pid_t>(pid), ProcessRecord::MarkVariable) ==
                record_->Mark())
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return found;
}

std::vector<pid_t> GnomeShell::ProcessesOf(const std::string& executable) const {
    std::vector<pid_t> found;
    for (pid_t pid : SessionProcesses())
        if (ExecutableOf(pid) == executable) found.push_back(pid);
    return found;
}

void GnomeShell::Stop() {
    shell_.Stop(StopGrace);
    displayManager_.Kill();
    systemBusProcess_.Kill();
    // What the session bus started (dconf, the extensions app, at-spi) has
    // left the shell's process tree.
    if (record_) record_->KillAll();
}

GnomeShellSession::GnomeShellSession(const std::string& cmake, const std::string& build,
                                     GnomeShellSetup setup)
    : user(EnsureSessionUser()) {
    fs::permissions(work.Path(), ReadableDir);
    prefix = work.File("prefix");
    const ProcessEnd installed =
        RunToEnd({cmake, "--install", build, "--prefix", prefix}, Environment::Inherited(), 120s,
                 work.File("install.log"), work.File("install.log.err"));
    if (!(installed == ProcessEnd{true, 0, 0}))
        throw std::runtime_error("cmake --install: " + Describe(installed) + ": " +
                                 ReadFile(work.File("install.log.err")));
    // The user reads the prefix wherever the scratch directory lies.
    for (const auto& entry : fs::recursive_directory_iterator(prefix))
        if (entry.is_directory() && !entry.is_symlink()) fs::permissions(entry.path(), ReadableDir);
    extensionDir = prefix + "/share/gnome-shell/extensions/" + ExtensionUuid;
    program = fs::canonical(prefix + "/bin/vesk").string();

    if (setup.dataDir.empty()) setup.dataDir = prefix + "/share";
    if (setup.extensions.empty()) setup.extensions.push_back(ExtensionUuid);
    server = std::make_unique<XvfbServer>(setup.monitors * GnomeShell::MonitorWidth,
                                          GnomeShell::MonitorHeight);
    x = std::make_unique<XClient>(server->DisplayName());
    shell = std::make_unique<GnomeShell>(*x, user, work.Path(), setup);
}

GnomeShellSession::~GnomeShellSession() {
    shell.reset();
    x.reset();
    server.reset();
}

std::string GnomeShellSession::ExtensionSetting(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"gsettings", "--schemadir", extensionDir + "/schemas"};
    argv.insert(argv.end(), args.begin(), args.end());
    return shell->Run(argv);
}

} // namespace e2e
