// SPDX-License-Identifier: MIT
// The session user: created with useradd under a lock file shared by every
// test process, and run as through setpriv.
#include "tests/e2e/session_user.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace e2e {

namespace {

constexpr const char* SessionUserName = "vesk-hosts";
// Written while a test password is set: the pid of the process that set it.
constexpr const char* PasswordMark = "/tmp/vesk-e2e-password.pid";

// The user's password field back to "!": no password unlocks it.
bool ClearPassword(const std::string& name) {
    return RunToEnd({"usermod", "--password", "!", name}, Environment::Inherited(),
                    std::chrono::seconds(30)) == ProcessEnd{true, 0, 0};
}

} // namespace

SessionUser EnsureSessionUser() {
    SessionUser user;
    user.name = SessionUserName;
    std::string why;
    if (getpwnam(SessionUserName) == nullptr) {
        const int lock = open("/tmp/vesk-e2e-user.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (lock >= 0) flock(lock, LOCK_EX);
        if (getpwnam(SessionUserName) == nullptr) {
            const ProcessEnd end =
                RunToEnd({"useradd", "--system", "--user-group", "--no-create-home", "--home-dir",
                          "/nonexistent", "--shell", "/usr/sbin/nologin", SessionUserName},
                         Environment::Inherited(), std::chrono::seconds(60));
            if (!(end == ProcessEnd{true, 0, 0}))
                why = "useradd " + user.name + ": " + Describe(end);
        }
        if (lock >= 0) close(lock);
    }
    const passwd* pw = getpwnam(SessionUserName);
    if (pw == nullptr)
        throw std::runtime_error(
            why.empty() ? "no user " + user.name + " and useradd could not create it" : why);
    user.uid = pw->pw_uid;
    user.gid = pw->pw_gid;
    return user;
}

TestPassword::TestPassword(const SessionUser& user, std::string password)
    : user_(user), password_(std::move(password)) {
    std::ofstream(PasswordMark, std::ios::trunc) << getpid() << "\n";
    const std::string input = "/tmp/vesk-e2e-password." + std::to_string(getpid());
    {
        std::ofstream out(input, std::ios::trunc);
        chmod(input.c_str(), 0600);
        out << user_.name << ":" << password_ << "\n";
    }
    // The password goes through a file of root's, never on a command line.
    const ProcessEnd end = RunToEnd({"sh", "-c", "chpasswd < \"$0\"", input},
                                    Environment::Inherited(), std::chrono::seconds(30));
    std::remove(input.c_str());
    if (!(end == ProcessEnd{true, 0, 0})) {
        ClearPassword(user_.name);
        std::remove(PasswordMark);
        throw std::runtime_error("chpasswd for " + user_.name + ": " + Describe(end));
    }
}

TestPassword::~TestPassword() {
    if (ClearPassword(user_.name)) std::remove(PasswordMark);
}

void RestoreLeftPassword() noexcept {
    std::ifstream in(PasswordMark);
    long pid = 0;
    if (!(in >> pid) || pid <= 0) return;
    // The process that set it still runs: its password is still in use.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) return;
    if (ClearPassword(SessionUserName)) std::remove(PasswordMark);
}

std::vector<std::string> AsUser(const SessionUser& user, std::vector<std::string> argv) {
    const std::vector<std::string> setpriv{"setpriv", "--reuid=" + std::to_string(user.uid),
                                           "--regid=" + std::to_string(user.gid), "--init-groups"};
    argv.insert(argv.begin(), setpriv.begin(), setpriv.end());
    return argv;
}

Environment SessionEnvironment(const SessionUser& user, const std::string& home) {
    Environment env;
    env.Set("PATH", "/usr/local/bin:/usr/bin:/bin");
    env.Set("HOME", home);
    env.Set("USER", user.name);
    env.Set("LOGNAME", user.name);
    env.Set("LANG", "C.UTF-8");
    return env;
}

void SetProgramVariables(Environment& env) {
    env.Set("LIBGL_ALWAYS_SOFTWARE", "1");
    env.Set("LP_NUM_THREADS", "2");
    if (const auto asan = Environment::Inherited().Get("ASAN_OPTIONS"))
        env.Set("ASAN_OPTIONS", *asan);
    else
        env.Set("ASAN_OPTIONS", "detect_leaks=0");
    // A ThreadSanitizer build's settings reach the program as they are.
    if (const auto tsan = Environment::Inherited().Get("TSAN_OPTIONS")) env.Set("TSAN_OPTIONS", *tsan);
}

} // namespace e2e
