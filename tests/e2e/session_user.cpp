// SPDX-License-Identifier: MIT
// The session user: created with useradd under a lock file shared by every
// test process, and run as through setpriv.
#include "tests/e2e/session_user.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace e2e {

namespace {

constexpr const char* SessionUserName = "vesk-hosts";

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
