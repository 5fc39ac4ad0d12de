// SPDX-License-Identifier: MIT
// sway for the tests: the guard over process groups that a parent-death
// signal does not reach, and the compositor itself (config, sockets, outputs
// and their X windows, swaymsg and grim), run as the session user.
#include "tests/e2e/sway.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/e2e/compositor_start.h"
#include "tests/e2e/json.h"

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Holds one record file for each test process that guards groups, plus a lock file. The records
// let a later run find and kill groups whose test process has gone.
constexpr const char* RecordDirectory = "/tmp/vesk-e2e-groups";
// Besides the start itself, this bounds the later waits for windows to be placed and for outputs
// to be created, removed, enabled or disabled.
constexpr auto StartTimeout = 30s;
constexpr auto StopTimeout = 5s;
constexpr auto ToolTimeout = 20s;

// How much of sway's log an error shows.
constexpr size_t LogTailChars = 2000;

std::string Tail(const std::string& log) {
    return LogTail(log, LogTailChars);
}

// Fields of /proc/PID/stat after the command name: its process group and its
// start time (clock ticks after boot), which tell a process from a later one
// that got the same number.
struct StatFields {
    pid_t group = 0;
    unsigned long long start = 0;
    char state = 0;
};
std::optional<StatFields> ReadStatFields(pid_t pid) {
    const std::string text = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name may itself hold spaces and parentheses, so parsing starts after the last
    // ')': in "12 (a) b) S 1 12 …" the text read begins at " S 1 12".
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream in(text.substr(close + 1));
    StatFields fields;
    std::string skip;
    pid_t parent = 0;
    in >> fields.state >> parent >> fields.group;
    // Fields 6 … 21 lie between the group (5) and the start time (22).
    for (int field = 6; field <= 21; ++field)
        in >> skip;
    in >> fields.start;
    // A failed extraction leaves the stream failed for those after it, so this one check covers
    // the state, the group and the start time alike.
    if (!in) return std::nullopt;
    return fields;
}

// SIGKILL to every process of `group` that started no earlier than the
// group's leader (a later process that reuses the number is spared).
void KillGroupMembers(pid_t group, unsigned long long leaderStart) {
    // Kernel threads report group 0 and 1 is init's number, so neither may be taken for a test's
    // group, even when a damaged record names it.
    if (group <= 1) return;
    DIR* dir = opendir("/proc");
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Entries such as "self" convert to 0 and ones such as "12ab" leave `end` on a letter;
        // only a wholly numeric name is a process.
        if (pid <= 0 || *end != '\0') continue;
        const auto fields = ReadStatFields(static_cast<pid_t>(pid));
        // A leaderStart of 0, which callers pass when the leader's start time could not be read,
        // lets every member of the group through. A zombie has already ended and merely waits for
        // its parent, so it is left out.
        if (fields && fields->group == group && fields->start >= leaderStart &&
            fields->state != 'Z')
            kill(static_cast<pid_t>(pid), SIGKILL);
    }
    closedir(dir);
}

// The watcher: forked (not executed) from the test process, it reads group
// numbers from a pipe (positive: watch, negative: forget) and kills every
// watched group once the pipe's last writer, the test process, is gone, then
// removes the test process's record file. Only
// async-signal-safe calls here: the test process may have threads.
[[noreturn]] void Watch(int readFd, const char* record) {
    // Ctrl-C in a terminal reaches the whole foreground group, in which this fork still is. It has
    // to outlive the test process, and so ends on the pipe's end and not on these signals.
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    // Keep no other descriptor of the test's open (a pipe someone waits on to
    // close, an X connection).
    if (readFd != 3) {
        // With the pipe at 3, a single range from 4 upwards covers the rest, including the
        // descriptor's old number if that was higher.
        dup2(readFd, 3);
        readFd = 3;
    }
    // Called by number, not through a libc wrapper. A kernel without the call returns an error,
    // and the loop then closes 4 to 4095 one by one.
    if (syscall(SYS_close_range, 4u, ~0u, 0u) != 0)
        for (int fd = 4; fd < 4096; ++fd)
            close(fd);
    // Whoever reads the test's output to its end would otherwise have to wait for the watcher to
    // exit too.
    for (int fd = 0; fd < 3; ++fd)
        close(fd);
    constexpr int MaxGroups = 256;
    // A fixed array on the stack, because allocating after a fork could block on a heap lock that
    // another thread held at that moment.
    pid_t groups[MaxGroups];
    int count = 0;
    for (;;) {
        int32_t message = 0;
        // Blocks until a message comes. Writes this small are atomic on a pipe, so a number
        // arrives whole; a result of 0 means that every write end is closed, which is the sign to
        // start killing.
        const ssize_t got = read(readFd, &message, sizeof message);
        if (got < 0 && errno == EINTR) continue;
        if (got != static_cast<ssize_t>(sizeof message)) break;
        if (message > 0 && count < MaxGroups) {
            groups[count++] = message;
        } else if (message < 0) {
            for (int i = 0; i < count; ++i)
                if (groups[i] == -message) {
                    // The last entry fills the gap, as order does not matter: forgetting 10 in
                    // {10, 20, 30} leaves {30, 20}.
                    groups[i] = groups[--count];
                    break;
                }
        }
    }
    // A negative pid addresses the whole process group, so children that the leader started within
    // it are killed too.
    for (int i = 0; i < count; ++i)
        kill(-groups[i], SIGKILL);
    // Its groups are dealt with: the next run has nothing to clean up.
    unlink(record);
    // Not exit(), which would run the exit handlers and flush the stdio buffers copied from the
    // test process a second time.
    _exit(0);
}

// One per process, with the mutex covering all the other fields. pipeWrite and watcher keep their
// initial values until StartWatcher succeeds. The write end then stays open as long as the process
// lives, since its closing is what sets the watcher off.
struct Guard {
    std::mutex mutex;
    int pipeWrite = -1;
    pid_t watcher = 0;
    std::map<pid_t, unsigned long long> groups; // group → its leader's start time
    std::string record;                         // this process's record file
};
Guard& TheGuard() {
    static Guard guard;
    return guard;
}

// CleanUpAfterEndedRuns parses this form back, so both must change together. Pid 1234 started at
// tick 567 gives "run-1234-567"; the start time tells the run from a later process with the same
// pid.
std::string RecordName(pid_t pid, unsigned long long start) {
    return "run-" + std::to_string(pid) + "-" + std::to_string(start);
}

// Rewrites the record file whole (a new file renamed over the old one), so a
// reader never sees half of it. Called with the guard's mutex held.
void WriteRecord(Guard& guard) {
    // With no group left there is nothing for a later run to kill, so the file goes away instead
    // of staying empty.
    if (guard.groups.empty()) {
        std::remove(guard.record.c_str());
        return;
    }
    // The cleanup skips names that contain ".new", so it does not mistake this unfinished file for
    // a record.
    const std::string next = guard.record + ".new";
    {
        // The enclosing block closes the stream, and so flushes it, before the rename puts the
        // file in place.
        std::ofstream out(next, std::ios::trunc);
        for (const auto& [group, start] : guard.groups)
            out << group << " " << start << "\n";
    }
    std::rename(next.c_str(), guard.record.c_str());
}

// Starts the watcher and names the record file, on first use. Called with the
// guard's mutex held.
void StartWatcher(Guard& guard) {
    if (guard.watcher > 0) return;
    mkdir(RecordDirectory, 0700);
    const auto self = ReadStatFields(getpid());
    // Set before the fork, because the child unlinks the file through its own copy of this string.
    guard.record =
        std::string(RecordDirectory) + "/" + RecordName(getpid(), self ? self->start : 0);
    int fds[2];
    // Close-on-exec keeps the write end out of the programs the test starts. One that inherited it
    // would hold the pipe open after the test process ended, and the watcher would go on waiting.
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("guard pipe: ") + strerror(errno));
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        throw std::runtime_error(std::string("guard fork: ") + strerror(errno));
    }
    if (pid == 0) {
        // The child must give up its own copy of the write end, or its read would never report the
        // end of the pipe.
        close(fds[1]);
        Watch(fds[0], guard.record.c_str());
    }
    close(fds[0]);
    guard.pipeWrite = fds[1];
    guard.watcher = pid;
}

void SendToWatcher(const Guard& guard, int32_t message) {
    if (guard.pipeWrite < 0) return;
    ssize_t put;
    do {
        put = write(guard.pipeWrite, &message, sizeof message);
    } while (put < 0 && errno == EINTR);
}

constexpr int OutputPlaces = 3;

// Where each of the X screen's places for an output window lies.
Point PlaceOrigin(int place) {
    // The places form an L: the first at the corner, the second to its right, the third below it.
    // These are positions on the X screen and are separate from the layout positions in sway's
    // configuration.
    switch (place) {
    case 0:
        return {0, 0};
    case 1:
        return {SwayCompositor::OutputWidth, 0};
    default:
        return {0, SwayCompositor::OutputHeight};
    }
}

// sway's X11 backend names the atoms it uses without creating them: on a
// fresh server that has none of them, its windows get no title and close
// requests never reach it. Creating them first gives it what a desktop's X
// server would have.
void CreateBackendAtoms(XClient& x) {
    // False is the only_if_exists argument; it is what makes the call create an atom that the
    // server does not have yet.
    for (const char* name :
         {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_NAME", "UTF8_STRING", "WM_CLASS",
          "_NET_WM_PID", "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN"})
        XInternAtom(x.Raw(), name, False);
    x.Sync();
}

// Walks sway's tree depth first and passes the name of the enclosing output down, since window
// nodes do not carry it. For root → output "X11-1" → workspace → con with a pid, the window is
// recorded with output "X11-1".
void CollectWindows(const JsonValue& node, const std::string& output,
                    std::vector<SwayWindow>& windows) {
    const std::string type = node["type"].String();
    const std::string here = type == "output" ? node["name"].String() : output;
    // Containers that merely arrange others have no pid: they are not recorded, but their children
    // are still visited below.
    if ((type == "con" || type == "floating_con") && node.Has("pid")) {
        SwayWindow w;
        w.id = static_cast<long>(node["id"].Number());
        w.name = node["name"].String();
        w.appId = node["app_id"].String();
        w.pid = static_cast<pid_t>(node["pid"].Number());
        w.output = here;
        w.x = static_cast<int>(node["rect"]["x"].Number());
        w.y = static_cast<int>(node["rect"]["y"].Number());
        w.width = static_cast<int>(node["rect"]["width"].Number());
        w.height = static_cast<int>(node["rect"]["height"].Number());
        w.fullscreen = node["fullscreen_mode"].Number() != 0;
        windows.push_back(w);
    }
    for (const char* children : {"nodes", "floating_nodes"})
        for (const JsonValue& child : node[children].Items())
            CollectWindows(child, here, windows);
}

} // namespace

// Call it while the leader still exists, so that its start time can be read; otherwise 0 is
// stored, which matches members of any age. StartWatcher comes first because it opens the pipe and
// names the record file that the last two steps use.
void GuardProcessGroup(pid_t group) {
    Guard& guard = TheGuard();
    std::lock_guard<std::mutex> lock(guard.mutex);
    StartWatcher(guard);
    const auto fields = ReadStatFields(group);
    guard.groups[group] = fields ? fields->start : 0;
    SendToWatcher(guard, group);
    WriteRecord(guard);
}

void ReleaseProcessGroup(pid_t group) {
    Guard& guard = TheGuard();
    std::lock_guard<std::mutex> lock(guard.mutex);
    // Releasing a group that is not registered, or releasing one twice, does nothing.
    if (guard.groups.erase(group) == 0) return;
    // The watcher has to forget the number, because the system may give it to an unrelated group
    // later.
    SendToWatcher(guard, -group);
    WriteRecord(guard);
}

void CleanUpAfterEndedRuns() {
    mkdir(RecordDirectory, 0700);
    const int lock =
        open((std::string(RecordDirectory) + "/.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    // Runs that start at the same time take turns here, so two of them do not work through the
    // same records at once.
    if (lock >= 0) flock(lock, LOCK_EX);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(RecordDirectory, error)) {
        const std::string name = entry.path().filename().string();
        pid_t pid = 0;
        unsigned long long start = 0;
        // "run-12-345.new" also yields two numbers, as scanning stops at the dot, hence the
        // separate test for the suffix. The ".lock" file fails the scan itself.
        if (std::sscanf(name.c_str(), "run-%d-%llu", &pid, &start) != 2 ||
            name.find(".new") != std::string::npos)
            continue;
        // A run whose process lives (the same process: same start time) is
        // running still, perhaps beside this one.
        const auto owner = ReadStatFields(pid);
        // A zombie owner counts as ended: it can no longer stop its groups itself.
        if (owner && owner->start == start && owner->state != 'Z') continue;
        std::ifstream in(entry.path());
        pid_t group = 0;
        unsigned long long groupStart = 0;
        // Reads the "group start" pairs as WriteRecord writes them, and stops at the end of the
        // file or at the first malformed pair.
        while (in >> group >> groupStart)
            KillGroupMembers(group, groupStart);
        fs::remove(entry.path(), error);
    }
    // Closing the descriptor releases the flock.
    if (lock >= 0) close(lock);
}

// Gives 0 as long as no group has been guarded, since the watcher is started on first use.
pid_t GuardWatcherPid() {
    Guard& guard = TheGuard();
    std::lock_guard<std::mutex> lock(guard.mutex);
    return guard.watcher;
}

std::string GuardRecordDirectory() {
    return RecordDirectory;
}

void GuardedProcess::Start(const std::vector<std::string>& argv, const Environment& env,
                           const std::string& stdoutPath, const std::string& stderrPath) {
    child_.Start(argv, env, stdoutPath, stderrPath);
    // The child's pid serves as the group number, so this relies on the child leading a process
    // group of its own.
    GuardProcessGroup(child_.Pid());
    guarded_ = true;
}

// Asks with SIGTERM first and waits up to `grace`. Kill follows even when the child ended in time,
// because it also ends the rest of the group and releases the guard.
void GuardedProcess::Stop(std::chrono::milliseconds grace) {
    if (!Started()) return;
    child_.Signal(SIGTERM);
    child_.WaitForEnd(grace);
    Kill();
}

void GuardedProcess::Kill() noexcept {
    if (!guarded_) return;
    const pid_t pid = child_.Pid();
    // Read before the child is killed and reaped, after which its /proc entry is gone. If it is
    // gone already, 0 makes KillGroupMembers take members of any age.
    const auto fields = ReadStatFields(pid);
    const unsigned long long start = fields ? fields->start : 0;
    // Only while the child is unreaped is its pid surely its own.
    if (child_.Running()) KillProcessTree(pid);
    child_.Kill();
    // What is left of its group (children of a parent that already ended).
    try {
        // Both calls may allocate and so throw, and an exception leaving this noexcept function
        // would end the test process.
        KillGroupMembers(pid, start);
        ReleaseProcessGroup(pid);
    } catch (...) {
    }
    // Makes a further Kill a no-op, so an explicit stop may be followed by another one.
    guarded_ = false;
}

// Counts the cursor pixels whose alpha is not 0: 0xff000000 (opaque black) counts, 0x00000000 does
// not. A result of 0 means that the cursor is fully transparent.
int VisibleCursorPixels(XClient& x) {
    XFixesCursorImage* image = XFixesGetCursorImage(x.Raw());
    if (image == nullptr) throw std::runtime_error("XFixesGetCursorImage failed");
    int visible = 0;
    for (int i = 0; i < image->width * image->height; ++i)
        if ((image->pixels[i] >> 24 & 0xff) != 0) ++visible; // ARGB, in an unsigned long each
    XFree(image);
    return visible;
}

// Returns once sway accepts connections, the requested outputs are active and their X windows
// stand in their places; otherwise it throws. The X client is kept by reference and must outlive
// this object.
SwayCompositor::SwayCompositor(XClient& x, const SessionUser& user, const std::string& dir,
                               int outputs, const std::string& extraConfig)
    : x_(x), user_(user), dir_(dir), runtimeDir_(dir + "/runtime"), logPath_(dir + "/sway.log") {
    if (outputs < 1 || outputs > OutputPlaces)
        throw std::invalid_argument("sway: 1 to 3 outputs, not " + std::to_string(outputs));
    // Both steps precede sway's start: leftovers of ended runs are killed first, and the atoms
    // must exist by the time sway's backend looks them up.
    CleanUpAfterEndedRuns();
    CreateBackendAtoms(x_);

    // The user reaches the directory, owns its runtime directory (mode 0700, or
    // Wayland refuses it) and its home.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    const std::string home = dir_ + "/home";
    for (const std::string& d : {runtimeDir_, home}) {
        fs::create_directories(d);
        fs::permissions(d, fs::perms::owner_all);
        // Giving a directory to another user takes root's rights; without them the start fails
        // here, not later inside sway.
        if (chown(d.c_str(), user_.uid, user_.gid) != 0)
            throw std::runtime_error("cannot give " + d + " to " + user_.name);
    }
    const std::string config = dir_ + "/sway.conf";
    {
        std::ofstream out(config);
        // Keeps sway from starting an X server of its own for its clients.
        out << "xwayland disable\n";
        // Outputs created later (X11-3, X11-4, …) come at the same size, to
        // the right of the others.
        for (int i = 0; i < 8; ++i)
            out << "output X11-" << i + 1 << " resolution " << OutputWidth << "x" << OutputHeight
                << " position " << i * OutputWidth << " 0\n";
        // Comes last, so a test's own output settings override the defaults written above.
        out << extraConfig << "\n";
    }
    // sway runs as the session user, who does not own this file and needs the read permission for
    // others.
    fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);

    Environment env = SessionEnvironment(user_, home);
    env.Set("DISPLAY", DisplayString(x_.Raw()));
    env.Set("XDG_RUNTIME_DIR", runtimeDir_);
    // sway runs nested, each output being a window on the X server named by DISPLAY. Pixman
    // renders in software, so no GPU is needed.
    env.Set("WLR_BACKENDS", "x11");
    env.Set("WLR_RENDERER", "pixman");
    env.Set("WLR_X11_OUTPUTS", std::to_string(outputs));
    process_.Start(AsUser(user_, {"sway", "-c", config}), env, dir_ + "/sway.stdout", logPath_);
    // sway builds this name from its uid and pid, for instance "sway-ipc.1000.4321.sock". It holds
    // only if the started pid is sway's own, so whatever AsUser puts in front must replace itself
    // with sway and not fork it.
    ipcSocket_ = runtimeDir_ + "/sway-ipc." + std::to_string(user_.uid) + "." +
                 std::to_string(process_.Pid()) + ".sock";

    WaitForStart(
        process_, StartWait{"sway", "opened no sockets", StartTimeout, logPath_, LogTailChars},
        [&] {
            // Once found, the Wayland socket is kept and later rounds test just the IPC socket.
            // Both are required: clients use the first, Message the second.
            if (socket_.empty()) socket_ = FindWaylandSocket(runtimeDir_);
            return !socket_.empty() && AcceptsConnection(ipcSocket_);
        },
        [&] { Stop(); });
    // Placement considers active outputs only, so it has to come after this wait.
    WaitForActiveOutputs(outputs, StartTimeout);
    PlaceOutputWindows();
}

SwayCompositor::~SwayCompositor() {
    Stop();
}

void SwayCompositor::Stop() {
    process_.Stop(StopTimeout);
}

// Useful only after the constructor has found the Wayland socket. SWAYSOCK lets a client talk to
// this sway through swaymsg as well.
Environment SwayCompositor::ClientEnvironment() const {
    Environment env = SessionEnvironment(user_, dir_ + "/home");
    env.Set("XDG_RUNTIME_DIR", runtimeDir_);
    env.Set("WAYLAND_DISPLAY", socket_);
    env.Set("SWAYSOCK", ipcSocket_);
    SetProgramVariables(env);
    return env;
}

void SwayCompositor::StartClient(GuardedProcess& child, const std::vector<std::string>& argv,
                                 const std::string& stdoutPath, const std::string& stderrPath,
                                 const std::optional<Environment>& env) const {
    // A given environment replaces the default one entirely; the two are not merged.
    child.Start(AsUser(user_, argv), env ? *env : ClientEnvironment(), stdoutPath, stderrPath);
}

// Runs swaymsg as the test's own user with the inherited environment, which is why the socket is
// named with -s. Anything but a normal exit with status 0 throws, with the command and both
// outputs in the text.
std::string SwayCompositor::Message(const std::vector<std::string>& args) const {
    // A file of its own for each reply: tests may ask from two threads.
    static std::atomic<int> counter{0};
    const std::string out = dir_ + "/swaymsg-" + std::to_string(counter++) + ".out";
    std::vector<std::string> argv{"swaymsg", "-s", ipcSocket_};
    argv.insert(argv.end(), args.begin(), args.end());
    CommandOutput reply = RunForOutput(argv, Environment::Inherited(), ToolTimeout, out);
    if (!(reply.end == ProcessEnd{true, 0, 0})) {
        std::string command;
        for (const std::string& a : args)
            command += " " + a;
        throw std::runtime_error("swaymsg" + command + ": " + Describe(reply.end) + ": " +
                                 reply.errors + reply.out);
    }
    // A member of a local object is not moved implicitly on return, so without std::move the reply
    // would be copied.
    return std::move(reply.out);
}

// Runs swaymsg on every call, so the result is a snapshot. Disabled outputs are listed too, and
// callers have to look at `active`.
std::vector<SwayOutput> SwayCompositor::Outputs() const {
    std::vector<SwayOutput> outputs;
    // The parsed reply outlives the loop over its items.
    const JsonValue reply = JsonValue::Parse(Message({"-r", "-t", "get_outputs"}));
    for (const JsonValue& o : reply.Items()) {
        SwayOutput out;
        out.name = o["name"].String();
        out.active = o["active"].Boolean();
        out.x = static_cast<int>(o["rect"]["x"].Number());
        out.y = static_cast<int>(o["rect"]["y"].Number());
        out.width = static_cast<int>(o["rect"]["width"].Number());
        out.height = static_cast<int>(o["rect"]["height"].Number());
        out.scale = o["scale"].Number(1);
        outputs.push_back(out);
    }
    return outputs;
}

std::optional<SwayOutput> SwayCompositor::Output(const std::string& name) const {
    for (const SwayOutput& o : Outputs())
        if (o.name == name) return o;
    return std::nullopt;
}

std::vector<SwayWindow> SwayCompositor::Windows() const {
    std::vector<SwayWindow> windows;
    // The parsed tree is a temporary that lives until the whole call has returned, so the
    // references passed down the recursion stay valid.
    CollectWindows(JsonValue::Parse(Message({"-r", "-t", "get_tree"})), "", windows);
    return windows;
}

// Waits for at least `count` outputs, not exactly that many. The deadline is checked after the
// query, so the state is looked at once even with a timeout of zero.
void SwayCompositor::WaitForActiveOutputs(int count, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int active = 0;
        for (const SwayOutput& o : Outputs())
            if (o.active) ++active;
        if (active >= count) return;
        if (!process_.Running()) throw std::runtime_error("sway ended: " + Tail(Log()));
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("sway has " + std::to_string(active) +
                                     " active outputs, not " + std::to_string(count) + ": " +
                                     Tail(Log()));
        std::this_thread::sleep_for(20ms);
    }
}

// Brings placed_ in line with the outputs that are active now: entries of others are dropped,
// known ones keep their place, new ones get a free one. A single deadline covers all the outputs
// together.
void SwayCompositor::PlaceOutputWindows() {
    const auto deadline = std::chrono::steady_clock::now() + StartTimeout;
    std::vector<std::string> active;
    for (const SwayOutput& o : Outputs())
        if (o.active) active.push_back(o.name);
    // Outputs that went away free their places.
    std::vector<PlacedWindow> kept;
    for (const PlacedWindow& p : placed_)
        if (std::find(active.begin(), active.end(), p.output) != active.end()) kept.push_back(p);
    placed_.swap(kept);

    for (const std::string& name : active) {
        const bool known = std::any_of(placed_.begin(), placed_.end(),
                                       [&](const PlacedWindow& p) { return p.output == name; });
        if (known) continue;
        PlacedWindow entry;
        entry.output = name;
        // The title wlroots gives an output's window is the only link from the output's name to
        // its X window.
        const std::string title = "wlroots - " + name;
        // sway may report an output as active before its window is viewable, hence the repeated
        // search.
        while (entry.window == 0) {
            for (const WindowInfo& w : x_.TopLevelWindows())
                if (w.viewable && (w.wmName == title || w.netWmName == title)) entry.window = w.id;
            if (entry.window != 0) break;
            if (std::chrono::steady_clock::now() >= deadline)
                throw std::runtime_error("no X window \"" + title + "\"");
            std::this_thread::sleep_for(10ms);
        }
        // Takes the lowest free place, as the loop ends at the first hit: with 0 and 2 taken, the
        // new window gets 1.
        entry.place = -1;
        for (int place = 0; place < OutputPlaces && entry.place < 0; ++place)
            if (std::none_of(placed_.begin(), placed_.end(),
                             [&](const PlacedWindow& p) { return p.place == place; }))
                entry.place = place;
        if (entry.place < 0)
            throw std::runtime_error("the test screen has room for " +
                                     std::to_string(OutputPlaces) + " outputs only");
        const Point origin = PlaceOrigin(entry.place);
        XMoveWindow(x_.Raw(), entry.window, origin.x, origin.y);
        x_.Sync();
        // The server has moved it once its geometry reads back so.
        for (;;) {
            const auto info = x_.Inspect(entry.window);
            if (info && info->x == origin.x && info->y == origin.y) break;
            if (std::chrono::steady_clock::now() >= deadline)
                throw std::runtime_error("the X window of " + name + " did not move into place");
            std::this_thread::sleep_for(10ms);
        }
        // Added only after the move has been confirmed, so OnScreen does not answer for a window
        // still on its way.
        placed_.push_back(entry);
    }
}

// The reference points into placed_, which PlaceOutputWindows replaces, so it must not be kept
// across that call.
const SwayCompositor::PlacedWindow& SwayCompositor::Placed(const std::string& output) const {
    for (const PlacedWindow& p : placed_)
        if (p.output == output) return p;
    throw std::runtime_error("no X window for output " + output);
}

std::string SwayCompositor::CreateOutput() {
    std::vector<std::string> before;
    // sway picks the new output's name itself; it is recognised as the active one missing from
    // this list, which therefore has to be taken before the request.
    for (const SwayOutput& o : Outputs())
        before.push_back(o.name);
    Message({"create_output"});
    const auto deadline = std::chrono::steady_clock::now() + StartTimeout;
    for (;;) {
        for (const SwayOutput& o : Outputs())
            if (o.active && std::find(before.begin(), before.end(), o.name) == before.end()) {
                // Placed before the name is returned, so the caller can use OutputWindow and
                // OnScreen with it at once.
                PlaceOutputWindows();
                return o.name;
            }
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("swaymsg create_output made no active output");
        std::this_thread::sleep_for(20ms);
    }
}

// Removes an output by asking its X window to close, as a user would. The backend handles that on
// its own time, so sway is polled until it no longer lists the name; the final placement call
// frees the place for a later output.
void SwayCompositor::RemoveOutput(const std::string& name) {
    x_.RequestClose(Placed(name).window);
    const auto deadline = std::chrono::steady_clock::now() + StartTimeout;
    while (Output(name)) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("output " + name + " still there after its window's close");
        std::this_thread::sleep_for(20ms);
    }
    PlaceOutputWindows();
}

// Polls until sway reports the wanted state. It leaves placed_ alone, so a disabled output keeps
// its window and place until PlaceOutputWindows runs again.
void SwayCompositor::SetOutputEnabled(const std::string& name, bool enabled) {
    Message({"output", name, enabled ? "enable" : "disable"});
    const auto deadline = std::chrono::steady_clock::now() + StartTimeout;
    for (;;) {
        const auto out = Output(name);
        if (out && out->active == enabled) return;
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("output " + name + " not " +
                                     (enabled ? "enabled" : "disabled") + " within " +
                                     std::to_string(StartTimeout.count()) + " s");
        std::this_thread::sleep_for(20ms);
    }
}

RgbImage SwayCompositor::Capture(const std::string& output) const {
    static std::atomic<int> counter{0};
    const std::string path = dir_ + "/grim-" + std::to_string(counter++) + ".ppm";
    Environment env = ClientEnvironment();
    // The "-" sends the picture to standard output, which goes into the file at `path`. On failure
    // both files stay in the directory, since they are removed only after a successful read.
    const ProcessEnd end =
        RunToEnd({"grim", "-t", "ppm", "-o", output, "-"}, env, ToolTimeout, path, path + ".err");
    if (!(end == ProcessEnd{true, 0, 0}))
        throw std::runtime_error("grim -o " + output + ": " + Describe(end) + ": " +
                                 ReadFile(path + ".err"));
    RgbImage image = ReadPpm(path);
    std::error_code ignored;
    fs::remove(path, ignored);
    fs::remove(path + ".err", ignored);
    return image;
}

WindowId SwayCompositor::OutputWindow(const std::string& name) const {
    return Placed(name).window;
}

// Turns a point within an output into one on the X screen: (10, 20) on the output in place 1
// becomes (OutputWidth + 10, 20). The output's scale is not applied.
Point SwayCompositor::OnScreen(const std::string& output, int x, int y) const {
    const Point origin = PlaceOrigin(Placed(output).place);
    return Point{origin.x + x, origin.y + y};
}

SwaySession::SwaySession(int outputs, const std::string& extraConfig) : user(EnsureSessionUser()) {
    // The order is fixed by need: the client connects to the server's display, and sway uses both.
    server =
        std::make_unique<XvfbServer>(SwayCompositor::ScreenWidth, SwayCompositor::ScreenHeight);
    x = std::make_unique<XClient>(server->DisplayName());
    // The pointer waits where no output is until a test moves it.
    const Point outside = SwayCompositor::Outside();
    x->MovePointer(outside.x, outside.y);
    sway = std::make_unique<SwayCompositor>(*x, user, work.Path(), outputs, extraConfig);
}

std::string SwaySession::ProgramCopy(const std::string& program) {
    // The first copy serves the whole session: a later call returns it whatever program it names.
    if (!programCopy_.empty()) return programCopy_;
    // Resolves symbolic links, so that the picture below is looked for beside the real file and
    // not beside a link to it.
    const fs::path real = fs::canonical(program);
    const fs::path dir = fs::path(work.Path()) / "program";
    fs::create_directories(dir);
    const fs::perms readable = fs::perms::owner_read | fs::perms::owner_write |
                               fs::perms::group_read | fs::perms::others_read;
    // Mode 0755 lets the session user enter the directory and run the copy, wherever the original
    // lies.
    fs::permissions(dir, readable | fs::perms::owner_exec | fs::perms::group_exec |
                             fs::perms::others_exec);
    const fs::path copy = dir / real.filename();
    fs::copy_file(real, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, readable | fs::perms::owner_exec | fs::perms::group_exec |
                              fs::perms::others_exec);
    const fs::path picture = real.parent_path() / "Tolm_Vesk.bmp";
    if (fs::exists(picture)) {
        fs::copy_file(picture, dir / picture.filename(), fs::copy_options::overwrite_existing);
        fs::permissions(dir / picture.filename(), readable);
    }
    programCopy_ = copy.string();
    return programCopy_;
}

SwaySession::~SwaySession() {
    // Taken down in reverse order: sway holds a reference to the X client and stops while its X
    // server is still up.
    sway.reset();
    x.reset();
    server.reset();
}

} // namespace e2e
