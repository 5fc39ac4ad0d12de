// SPDX-License-Identifier: MIT
// The ordinary user the tests run compositors, screensaver hosts and their
// clients as (they refuse root): created on first use, the commands and the
// environment that run a program as that user.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/e2e/process.h"

namespace e2e {

// A system user with no home and no login.
struct SessionUser {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
};
// Creates the user if it does not exist; tests running side by side serialise
// the creation. Throws std::runtime_error, saying why, if it cannot be created.
SessionUser EnsureSessionUser();
// argv run through setpriv as `user`: setpriv execs it, so the pid stays the
// program's own.
std::vector<std::string> AsUser(const SessionUser& user, std::vector<std::string> argv);
// Nothing of this process's environment: a plain PATH, the user's names,
// `home` and a C UTF-8 locale.
Environment SessionEnvironment(const SessionUser& user, const std::string& home);
// What the session gives each program it runs, beside that: Mesa's software
// renderer with two threads (as in every end-to-end test), and this process's
// ASAN_OPTIONS. A sanitizer build leaves leaks to the unit tests (Mesa keeps
// its allocations to the end of a process).
void SetProgramVariables(Environment& env);

// A password for the session user while this lives (a lock screen unlocked by
// typing it). Gone, it leaves the user's password field "!" (no password) as
// useradd made it; a file names the process that set it, so that a run killed
// meanwhile is put right by RestoreLeftPassword. Throws std::runtime_error if
// chpasswd fails.
class TestPassword {
  public:
    TestPassword(const SessionUser& user, std::string password);
    TestPassword(const TestPassword&) = delete;
    TestPassword& operator=(const TestPassword&) = delete;
    ~TestPassword();
    const std::string& Text() const { return password_; }

  private:
    SessionUser user_;
    std::string password_;
};
// The password of a run that ended without taking it back, taken back.
void RestoreLeftPassword() noexcept;

} // namespace e2e
