// SPDX-License-Identifier: MIT
// Child processes for the end-to-end tests: start with a chosen environment,
// stdout and stderr into files, wait with a timeout, and always reap (a zombie
// still answers kill(pid, 0), so "running" is decided by waitpid alone).
#pragma once
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// An environment as NAME=VALUE entries.
class Environment {
  public:
    // A copy of this process's environment.
    static Environment Inherited();

    void Set(const std::string& name, const std::string& value);
    void Unset(const std::string& name);
    std::optional<std::string> Get(const std::string& name) const;
    const std::vector<std::string>& Entries() const { return entries_; }

  private:
    std::vector<std::string> entries_;
};

// How a child ended.
struct ProcessEnd {
    bool exited = false; // true: ended by exit() with `code`; false: killed by `signal`
    int code = -1;
    int signal = 0;
};
std::string Describe(const ProcessEnd& end);
bool operator==(const ProcessEnd& a, const ProcessEnd& b);

// One child process. The destructor kills its process group and reaps it if it
// is still running.
class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() noexcept;

    // Starts argv[0] (a path, or a name looked up in PATH) in a process group of
    // its own. An empty output path means /dev/null. Throws std::runtime_error if
    // the process cannot be created or the program cannot be executed.
    void Start(const std::vector<std::string>& argv, const Environment& env,
               const std::string& stdoutPath = "", const std::string& stderrPath = "");

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // True while the child has not ended; reaps it when it has.
    bool Running() noexcept;
    // The end of the child, if it has ended (reaped) already.
    const std::optional<ProcessEnd>& End() const { return end_; }
    // Waits up to `timeout` for the child to end.
    std::optional<ProcessEnd> WaitForEnd(std::chrono::milliseconds timeout);
    // Sends `signal` to the child alone.
    void Signal(int signal) noexcept;
    // SIGKILL to the child's process group, then reap.
    void Kill() noexcept;

  private:
    pid_t pid_ = -1;
    std::optional<ProcessEnd> end_;
};

// Runs a command to its end (killed after `timeout`) and returns how it ended.
ProcessEnd RunToEnd(const std::vector<std::string>& argv, const Environment& env,
                    std::chrono::milliseconds timeout, const std::string& stdoutPath = "",
                    const std::string& stderrPath = "");
// What a command printed: `argv` run as RunToEnd runs it, its standard output
// and error written to `outPath` and `outPath`.err, read back and removed.
struct CommandOutput {
    ProcessEnd end;
    std::string out;
    std::string errors;
};
CommandOutput RunForOutput(const std::vector<std::string>& argv, const Environment& env,
                           std::chrono::milliseconds timeout, const std::string& outPath);

// Processes that are not the tests' own children (a screensaver host's
// savers), read from /proc.
// Every live descendant of `ancestor` (children, their children, …), found by
// parent pids; zombies are left out.
std::vector<pid_t> Descendants(pid_t ancestor);
// Whether the process exists and is not a zombie.
bool ProcessAlive(pid_t pid);
// Whether the process is stopped (SIGSTOP and the like).
bool ProcessStopped(pid_t pid);
// The executable's real path, links resolved; empty if it cannot be read.
std::string ExecutableOf(pid_t pid);
// The process's arguments, and one variable of its environment.
std::vector<std::string> ArgumentsOf(pid_t pid);
std::optional<std::string> EnvironmentVariableOf(pid_t pid, const std::string& name);
// Stops `root` and all its descendants (repeatedly, until no new one
// appears), then kills each by its pid and reaps the ones that are this
// process's children, except `root`. Call it only on a child not yet reaped,
// whose pid cannot have been reused.
void KillProcessTree(pid_t root) noexcept;

// Whole file as a string; empty if it cannot be read.
std::string ReadFile(const std::string& path);
// The lines of a text, without their line ends; a final line end adds no line.
std::vector<std::string> SplitLines(const std::string& text);

// The file a library name (libGL.so.1) resolves to in the usual library
// directories; empty when it is not installed.
std::string ResolveLibrary(const std::string& soname);

} // namespace e2e
