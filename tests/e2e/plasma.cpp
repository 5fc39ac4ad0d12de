// SPDX-License-Identifier: MIT
// The Plasma session of the tests: the install, the buses, the session script
// that starts kwin_wayland (a copy without the file capability that exec is
// refused for here) and plasmashell, the wait for both, the screens' X
// windows, the desktop scripting and the clean-up.
#include "tests/e2e/plasma.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/e2e/compositor_start.h"

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// plasmashell loads its desktop, panel and applets on llvmpipe: up to a
// minute on a loaded machine.
constexpr auto StartTimeout = 90s;
constexpr auto ToolTimeout = 30s;
constexpr auto StopGrace = 3s;
constexpr size_t LogTailChars = 3000;

const fs::perms ReadableDir = fs::perms::owner_all | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec;

void GiveTo(const std::string& path, const SessionUser& user) {
    if (chown(path.c_str(), user.uid, user.gid) != 0)
        throw std::runtime_error("cannot give " + path + " to " + user.name);
}

// Every file and folder below `root` (and `root`) to the user.
void GiveTreeTo(const std::string& root, const SessionUser& user) {
    GiveTo(root, user);
    for (const auto& entry : fs::recursive_directory_iterator(root))
        GiveTo(entry.path().string(), user);
}

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

pid_t ReadPid(const std::string& path) {
    std::ifstream in(path);
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
}

} // namespace

PlasmaSession::PlasmaSession(const std::string& cmake, const std::string& buildDir,
                             PlasmaOptions options)
    : options_(options), user_(EnsureSessionUser()), record_(user_.uid) {
    if (options_.screens < 1 || options_.screens > 2)
        throw std::invalid_argument("Plasma: 1 or 2 screens");
    CleanUpAfterEndedRuns();
    ClearLeftRecords();
    RestoreLeftPassword();
    // The session's directory is the user's: its buses, logs and pid files go there.
    fs::permissions(work_.Path(), ReadableDir);
    GiveTo(work_.Path(), user_);
    runtimeDir_ = work_.File("runtime");
    fs::create_directories(runtimeDir_);
    fs::permissions(runtimeDir_, fs::perms::owner_all);
    GiveTo(runtimeDir_, user_);
    Install(cmake, buildDir);

    server_ = std::make_unique<XvfbServer>(ScreenWidth * options_.screens, ScreenHeight + 100);
    x_ = std::make_unique<XClient>(server_->DisplayName());
    StartBuses();
    WaitForShell();
    PlaceWindows();
}

PlasmaSession::~PlasmaSession() {
    Stop();
}

void PlasmaSession::Install(const std::string& cmake, const std::string& buildDir) {
    prefix_ = work_.File("prefix");
    const ProcessEnd installed =
        RunToEnd({cmake, "--install", buildDir, "--prefix", prefix_}, Environment::Inherited(),
                 120s, work_.File("install.log"), work_.File("install.log.err"));
    if (!(installed == ProcessEnd{true, 0, 0}))
        throw std::runtime_error("cmake --install: " + ReadFile(work_.File("install.log.err")));
    veskReal_ = fs::canonical(prefix_ + "/lib/vesk/vesk").string();
    const std::string installedPackage =
        prefix_ + "/share/plasma/wallpapers/" + std::string(WallpaperId);
    if (!fs::exists(installedPackage + "/metadata.json"))
        throw std::runtime_error("no wallpaper package installed at " + installedPackage +
                                 " (was Qt 5 Quick found?)");
    // The user's copy: the package names everything it needs by absolute paths.
    const std::string home = Home();
    fs::create_directories(home + "/.local/share/plasma/wallpapers");
    fs::copy(installedPackage, PackageDir(), fs::copy_options::recursive);
    GiveTreeTo(home, user_);
    // kwin_wayland's file capability makes its exec fail here; a copy has none.
    fs::copy_file("/usr/bin/kwin_wayland", work_.File("kwin_wayland"));
    fs::permissions(work_.File("kwin_wayland"), ReadableDir);
}

std::string PlasmaSession::PackageDir() const {
    return Home() + "/.local/share/plasma/wallpapers/" + std::string(WallpaperId);
}

void PlasmaSession::StartBuses() {
    // A system bus that lets everything through, as the shell's services ask
    // for one (nothing needs to answer on it).
    const std::string systemBus = work_.File("system_bus");
    {
        std::ofstream out(work_.File("system.conf"));
        out << "<busconfig><type>system</type><listen>unix:path=" << systemBus
            << "</listen><policy context=\"default\"><allow send_destination=\"*\" "
               "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
               "<allow user=\"*\"/></policy></busconfig>\n";
    }
    fs::permissions(work_.File("system.conf"), ReadableDir);

    Environment env = SessionEnvironment(user_, Home());
    SetProgramVariables(env);
    env.Set(ProcessRecord::MarkVariable, record_.Mark());
    env.Set("XDG_RUNTIME_DIR", runtimeDir_);
    env.Set("DISPLAY", server_->DisplayName());
    env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + systemBus);
    systemBus_.Start(AsUser(user_, {"dbus-daemon", "--config-file=" + work_.File("system.conf"),
                                    "--nofork"}),
                     env, "", work_.File("system_bus.log"));
    record_.Add(systemBus_.Pid());
    if (!WaitUntil([&] { return AcceptsConnection(systemBus); }, 20s))
        throw std::runtime_error("the system bus did not open: " +
                                 ReadFile(work_.File("system_bus.log")));

    // The session script: the session bus's address for the tests, kwin, and
    // plasmashell once kwin's socket is there. Each writes its pid.
    socket_ = "vesk-kwin";
    const std::string script = work_.File("session.sh");
    {
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "echo \"$DBUS_SESSION_BUS_ADDRESS\" > " << work_.File("bus.tmp") << "\n"
            << "mv " << work_.File("bus.tmp") << " " << work_.File("bus") << "\n"
            << work_.File("kwin_wayland") << " --x11-display " << server_->DisplayName()
            << " --width " << ScreenWidth << " --height " << ScreenHeight << " --output-count "
            << options_.screens << " --socket " << socket_
            << (options_.lockScreen ? "" : " --no-lockscreen") << " > " << work_.File("kwin.log")
            << " 2>&1 &\n"
            << "echo $! > " << work_.File("kwin.pid") << "\n"
            << "while [ ! -S \"$XDG_RUNTIME_DIR/" << socket_ << "\" ]; do sleep 0.1; done\n"
            << (options_.withoutMultitexture ? "MESA_EXTENSION_OVERRIDE=-GL_ARB_multitexture " : "")
            << "WAYLAND_DISPLAY=" << socket_ << " QT_QPA_PLATFORM=wayland plasmashell > "
            << work_.File("plasmashell.log") << " 2>&1 &\n"
            << "echo $! > " << work_.File("plasmashell.pid") << "\n"
            << "wait\n";
    }
    fs::permissions(script, ReadableDir);
    session_.Start(AsUser(user_, {"dbus-run-session", "--", "/bin/sh", script}), env,
                   work_.File("session.stdout"), work_.File("session.stderr"));
    record_.Add(session_.Pid());
}

void PlasmaSession::WaitForShell() {
    const std::string log = work_.File("plasmashell.log");
    WaitForStart(
        session_, StartWait{"the Plasma session", "did not start", StartTimeout, log, LogTailChars},
        [&] {
            if (kwin_ == 0 && fs::exists(work_.File("kwin.pid"))) {
                kwin_ = ReadPid(work_.File("kwin.pid"));
                kwinStart_ = StartTimeOf(kwin_);
                record_.Add(kwin_);
            }
            if (plasmashell_ == 0 && fs::exists(work_.File("plasmashell.pid"))) {
                plasmashell_ = ReadPid(work_.File("plasmashell.pid"));
                plasmashellStart_ = StartTimeOf(plasmashell_);
                record_.Add(plasmashell_);
            }
            if (plasmashell_ == 0 || !fs::exists(work_.File("bus"))) return false;
            if (busAddress_.empty()) {
                busAddress_ = ReadFile(work_.File("bus"));
                while (!busAddress_.empty() && busAddress_.back() == '\n') busAddress_.pop_back();
            }
            // plasmashell has made its desktops once its scripting counts them.
            try {
                return Evaluate("print(desktops().length)") ==
                       std::to_string(options_.screens);
            } catch (const std::exception&) {
                return false;
            }
        },
        [&] { Stop(); });
}

void PlasmaSession::PlaceWindows() {
    // kwin makes one X window per screen, all at the origin, in screen order.
    static const std::string Title = "KDE Wayland Compositor";
    const auto deadline = std::chrono::steady_clock::now() + StartTimeout;
    for (;;) {
        windows_.clear();
        for (const WindowInfo& w : x_->TopLevelWindows())
            if ((w.wmName.rfind(Title, 0) == 0 || w.netWmName.rfind(Title, 0) == 0) && w.viewable)
                windows_.push_back(w.id);
        if (windows_.size() == static_cast<size_t>(options_.screens)) break;
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("kwin showed " + std::to_string(windows_.size()) +
                                     " windows, not " + std::to_string(options_.screens));
        std::this_thread::sleep_for(100ms);
    }
    std::sort(windows_.begin(), windows_.end());
    for (size_t i = 1; i < windows_.size(); ++i) {
        XMoveWindow(x_->Raw(), windows_[i], static_cast<int>(i) * ScreenWidth, 0);
        x_->Sync();
        const bool moved = WaitUntil(
            [&] {
                const auto info = x_->Inspect(windows_[i]);
                return info && info->x == static_cast<int>(i) * ScreenWidth;
            },
            10s, 20ms);
        if (!moved) throw std::runtime_error("kwin's window of screen " + std::to_string(i) +
                                             " did not move");
    }
}

bool PlasmaSession::KwinRunning() const {
    return kwin_ > 0 && ProcessAlive(kwin_) && StartTimeOf(kwin_) == kwinStart_;
}

bool PlasmaSession::PlasmashellRunning() const {
    return plasmashell_ > 0 && ProcessAlive(plasmashell_) &&
           StartTimeOf(plasmashell_) == plasmashellStart_;
}

Environment PlasmaSession::BusEnvironment() const {
    Environment env = SessionEnvironment(user_, Home());
    env.Set("XDG_RUNTIME_DIR", runtimeDir_);
    env.Set("DBUS_SESSION_BUS_ADDRESS", busAddress_);
    env.Set("WAYLAND_DISPLAY", socket_);
    env.Set(ProcessRecord::MarkVariable, record_.Mark());
    SetProgramVariables(env);
    return env;
}

std::string PlasmaSession::RunOnBus(const std::vector<std::string>& argv) const {
    static int counter = 0;
    const std::string out = work_.File("bus-" + std::to_string(counter++) + ".out");
    CommandOutput reply = RunForOutput(AsUser(user_, argv), BusEnvironment(), ToolTimeout, out);
    if (!(reply.end == ProcessEnd{true, 0, 0}))
        throw std::runtime_error(argv.front() + ": " + Describe(reply.end) + ": " + reply.errors);
    return std::move(reply.out);
}

std::string PlasmaSession::Evaluate(const std::string& script) const {
    std::string reply = RunOnBus({"gdbus", "call", "--session", "--dest", "org.kde.plasmashell",
                                  "--object-path", "/PlasmaShell", "--method",
                                  "org.kde.PlasmaShell.evaluateScript", script});
    // gdbus prints ('TEXT',) with the text escaped as a GVariant string.
    const size_t open = reply.find('\'');
    const size_t close = reply.rfind('\'');
    if (open == std::string::npos || close <= open) return "";
    std::string text;
    for (size_t i = open + 1; i < close; ++i) {
        if (reply[i] == '\\' && i + 1 < close) {
            ++i;
            text += reply[i] == 'n' ? '\n' : reply[i];
        } else {
            text += reply[i];
        }
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

void PlasmaSession::SetWallpaper(const std::string& plugin, int screen,
                                 const std::vector<std::pair<std::string, std::string>>& general) {
    std::ostringstream js;
    js << "desktops().forEach(function (d) {"
       << " if (" << screen << " >= 0 && d.screen !== " << screen << ") return;"
       << " d.wallpaperPlugin = " << Quoted(plugin) << ";"
       << " d.currentConfigGroup = ['Wallpaper', " << Quoted(plugin) << ", 'General'];";
    for (const auto& [key, value] : general)
        js << " d.writeConfig(" << Quoted(key) << ", " << value << ");";
    js << " d.reloadConfig(); });";
    Evaluate(js.str());
}

void PlasmaSession::Input(int screen, const std::vector<std::string>& commands) {
    std::vector<std::string> argv{"xdotool", "windowfocus", "--sync",
                                  std::to_string(windows_.at(screen))};
    argv.insert(argv.end(), commands.begin(), commands.end());
    Environment env = SessionEnvironment(user_, Home());
    env.Set("DISPLAY", server_->DisplayName());
    const ProcessEnd end = RunToEnd(argv, env, ToolTimeout);
    if (!(end == ProcessEnd{true, 0, 0})) throw std::runtime_error("xdotool: " + Describe(end));
}

RgbImage PlasmaSession::Capture(int screen) {
    return x_->Capture(screen * ScreenWidth, 0, ScreenWidth, ScreenHeight);
}

std::vector<pid_t> PlasmaSession::Vesks() {
    std::vector<pid_t> found;
    for (pid_t root : {plasmashell_, kwin_}) {
        if (root <= 0) continue;
        for (pid_t pid : Descendants(root)) {
            if (ExecutableOf(pid) != veskReal_) continue;
            record_.Add(pid);
            found.push_back(pid);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool PlasmaSession::WaitForVesks(size_t count, std::chrono::milliseconds timeout) {
    return WaitUntil([&] { return Vesks().size() == count; }, timeout, 20ms);
}

void PlasmaSession::Stop() {
    // plasmashell first, so that its vesks end as they would at a log-out.
    if (PlasmashellRunning()) {
        kill(plasmashell_, SIGTERM);
        WaitUntil([&] { return !ProcessAlive(plasmashell_); }, StopGrace, 20ms);
    }
    session_.Stop(StopGrace);
    systemBus_.Stop(StopGrace);
    // What got away from the session's process group: the services its bus
    // started, a vesk whose plasmashell was killed.
    record_.KillAll();
    x_.reset();
    server_.reset();
}

} // namespace e2e
