// SPDX-License-Identifier: MIT
// Child processes: fork/exec with a CLOEXEC pipe that reports a failed exec,
// waitpid-based liveness, and a kill of the whole process group on teardown;
// process trees, arguments and environments read from /proc.
#include "tests/e2e/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {

Environment Environment::Inherited() {
    Environment env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        env.entries_.emplace_back(*e);
    return env;
}

void Environment::Set(const std::string& name, const std::string& value) {
    Unset(name);
    entries_.push_back(name + "=" + value);
}

void Environment::Unset(const std::string& name) {
    const std::string prefix = name + "=";
    std::vector<std::string> kept;
    for (const std::string& entry : entries_)
        if (entry.compare(0, prefix.size(), prefix) != 0) kept.push_back(entry);
    entries_.swap(kept);
}

std::optional<std::string> Environment::Get(const std::string& name) const {
    const std::string prefix = name + "=";
    for (const std::string& entry : entries_)
        if (entry.compare(0, prefix.size(), prefix) == 0) return entry.substr(prefix.size());
    return std::nullopt;
}

std::string Describe(const ProcessEnd& end) {
    if (end.exited) return "exit code " + std::to_string(end.code);
    return std::string("killed by signal ") + std::to_string(end.signal) + " (" +
           strsignal(end.signal) + ")";
}

bool operator==(const ProcessEnd& a, const ProcessEnd& b) {
    return a.exited == b.exited && (a.exited ? a.code == b.code : a.signal == b.signal);
}

namespace {

ProcessEnd FromStatus(int status) {
    ProcessEnd end;
    if (WIFEXITED(status)) {
        end.exited = true;
        end.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    }
    return end;
}

int OpenOutput(const std::string& path) {
    const char* target = path.empty() ? "/dev/null" : path.c_str();
    return open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

} // namespace

ChildProcess::~ChildProcess() noexcept {
    if (Started() && !end_) Kill();
}

void ChildProcess::Start(const std::vector<std::string>& argv, const Environment& env,
                         const std::string& stdoutPath, const std::string& stderrPath) {
    if (Started()) throw std::logic_error("ChildProcess started twice");
    if (argv.empty()) throw std::invalid_argument("ChildProcess: empty argv");

    // Everything the child touches is prepared before fork.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(env.Entries().size() + 1);
    for (const std::string& e : env.Entries())
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const int outFd = OpenOutput(stdoutPath);
    const int errFd = OpenOutput(stderrPath);
    const int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int report[2];
    if (outFd < 0 || errFd < 0 || nullFd < 0 || pipe2(report, O_CLOEXEC) != 0) {
        const std::string why = strerror(errno);
        for (int fd : {outFd, errFd, nullFd})
            if (fd >= 0) close(fd);
        throw std::runtime_error("cannot prepare child for " + argv[0] + ": " + why);
    }

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        const std::string why = strerror(errno);
        for (int fd : {outFd, errFd, nullFd, report[0], report[1]})
            close(fd);
        throw std::runtime_error("fork failed: " + why);
    }
    if (pid == 0) {
        setpgid(0, 0);
        // A test killed by its runner's timeout takes its Xvfb and program along.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        dup2(nullFd, STDIN_FILENO);
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        signal(SIGPIPE, SIG_DFL);
        execvpe(args[0], args.data(), envp.data());
        const int err = errno;
        (void)!write(report[1], &err, sizeof err);
        _exit(127);
    }
    // Also from the parent, so that the group exists before anyone signals it.
    setpgid(pid, pid);
    for (int fd : {outFd, errFd, nullFd, report[1]})
        close(fd);
    int err = 0;
    ssize_t got;
    do {
        got = read(report[0], &err, sizeof err);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    pid_ = pid;
    if (got == static_cast<ssize_t>(sizeof err)) {
        WaitForEnd(std::chrono::seconds(5));
        throw std::runtime_error("cannot execute " + argv[0] + ": " + strerror(err));
    }
}

bool ChildProcess::Running() noexcept {
    if (!Started() || end_) return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        end_ = FromStatus(status);
        return false;
    }
    return true;
}

std::optional<ProcessEnd> ChildProcess::WaitForEnd(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return end_;
}

void ChildProcess::Signal(int signal) noexcept {
    if (Running()) kill(pid_, signal);
}

void ChildProcess::Kill() noexcept {
    if (!Running()) return;
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    end_ = r == pid_ ? FromStatus(status) : ProcessEnd{};
}

ProcessEnd RunToEnd(const std::vector<std::string>& argv, const Environment& env,
                    std::chrono::milliseconds timeout, const std::string& stdoutPath,
                    const std::string& stderrPath) {
    ChildProcess child;
    child.Start(argv, env, stdoutPath, stderrPath);
    if (const auto end = child.WaitForEnd(timeout)) return *end;
    child.Kill();
    throw std::runtime_error(argv[0] + " did not end within " + std::to_string(timeout.count()) +
                             " ms");
}

CommandOutput RunForOutput(const std::vector<std::string>& argv, const Environment& env,
                           std::chrono::milliseconds timeout, const std::string& outPath) {
    const std::string errPath = outPath + ".err";
    CommandOutput output;
    output.end = RunToEnd(argv, env, timeout, outPath, errPath);
    output.out = ReadFile(outPath);
    output.errors = ReadFile(errPath);
    std::error_code ignored;
    std::filesystem::remove(outPath, ignored);
    std::filesystem::remove(errPath, ignored);
    return output;
}

namespace {

// The state letter and parent pid from /proc/PID/stat; the command name in
// parentheses may hold spaces and parentheses, so parsing starts after the
// last ')'.
bool ReadStat(pid_t pid, char* state, pid_t* parent) {
    const std::string text = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 4 > text.size()) return false;
    *state = text[close + 2];
    *parent = static_cast<pid_t>(std::strtol(text.c_str() + close + 4, nullptr, 10));
    return true;
}

std::vector<std::string> NulSeparated(const std::string& text) {
    std::vector<std::string> items;
    std::string::size_type start = 0;
    while (start < text.size()) {
        auto end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

} // namespace

std::vector<pid_t> Descendants(pid_t ancestor) {
    std::multimap<pid_t, pid_t> children; // parent → child
    if (DIR* dir = opendir("/proc")) {
        while (const dirent* entry = readdir(dir)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (pid <= 0 || *end != '\0') continue;
            char state = 0;
            pid_t parent = 0;
            if (ReadStat(static_cast<pid_t>(pid), &state, &parent) && state != 'Z')
                children.emplace(parent, static_cast<pid_t>(pid));
        }
        closedir(dir);
    }
    std::vector<pid_t> found;
    std::vector<pid_t> pending{ancestor};
    while (!pending.empty()) {
        const pid_t parent = pending.back();
        pending.pop_back();
        const auto range = children.equal_range(parent);
        for (auto it = range.first; it != range.second; ++it) {
            found.push_back(it->second);
            pending.push_back(it->second);
        }
    }
    return found;
}

bool ProcessAlive(pid_t pid) {
    char state = 0;
    pid_t parent = 0;
    return ReadStat(pid, &state, &parent) && state != 'Z' && state != 'X';
}

bool ProcessStopped(pid_t pid) {
    char state = 0;
    pid_t parent = 0;
    return ReadStat(pid, &state, &parent) && state == 'T';
}

std::string ExecutableOf(pid_t pid) {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return error ? std::string() : path.string();
}

std::vector<std::string> ArgumentsOf(pid_t pid) {
    return NulSeparated(ReadFile("/proc/" + std::to_string(pid) + "/cmdline"));
}

std::optional<std::string> EnvironmentVariableOf(pid_t pid, const std::string& name) {
    const std::string prefix = name + "=";
    for (const std::string& entry :
         NulSeparated(ReadFile("/proc/" + std::to_string(pid) + "/environ")))
        if (entry.compare(0, prefix.size(), prefix) == 0) return entry.substr(prefix.size());
    return std::nullopt;
}

void KillProcessTree(pid_t root) noexcept {
    if (root <= 0) return;
    try {
        // Stopped processes fork no more; a few rounds catch those forked
        // while the first round went on.
        std::set<pid_t> all{root};
        kill(root, SIGSTOP);
        for (int round = 0; round < 5; ++round) {
            bool grew = false;
            for (pid_t pid : Descendants(root))
                if (all.insert(pid).second) {
                    kill(pid, SIGSTOP);
                    grew = true;
                }
            if (!grew) break;
        }
        for (pid_t pid : all)
            kill(pid, SIGKILL);
        // Those that were orphaned to this process (a child subreaper) are
        // reaped here; the root is its ChildProcess's to reap.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        for (pid_t pid : all) {
            if (pid == root) continue;
            while (waitpid(pid, nullptr, WNOHANG) == 0 &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    } catch (...) {
        kill(root, SIGKILL);
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string ResolveLibrary(const std::string& soname) {
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib64",
                            "/lib64", "/usr/lib", "/lib"}) {
        const std::string path = std::string(dir) + "/" + soname;
        if (char* real = realpath(path.c_str(), nullptr)) {
            std::string resolved = real;
            free(real);
            return resolved;
        }
    }
    return "";
}

} // namespace e2e
