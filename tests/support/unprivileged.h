// SPDX-License-Identifier: MIT
// Part of a unit test run in a child process that file modes bind: root reads
// every file whatever its mode, so a child of root takes the unprivileged uid
// and gid 65534 with no supplementary groups (which leaves it no capability);
// an ordinary user's child stays that user. What the part returns comes back
// to the test, which checks it.
#pragma once
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>

namespace fixtures {

constexpr uid_t UnprivilegedId = 65534;

// The user the child runs as: files it must own are given to it.
inline uid_t UnprivilegedUser() {
    return geteuid() == 0 ? UnprivilegedId : geteuid();
}
inline gid_t UnprivilegedGroup() {
    return geteuid() == 0 ? gid_t(UnprivilegedId) : getegid();
}

// body's result, as the child returned it. Throws std::runtime_error, with
// what the child said, when it could not give up root, body threw, or the
// child did not end normally.
inline std::string RunUnprivileged(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        close(fds[0]);
        std::string out;
        int code = 0;
        const uid_t id = UnprivilegedId;
        // Groups first: without root, the ids could no longer be changed.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(id, id, id) != 0 ||
                               setresuid(id, id, id) != 0 || geteuid() == 0)) {
            out = "could not give up root";
            code = 2;
        } else {
            try {
                out = body();
            } catch (const std::exception& e) {
                out = std::string("threw: ") + e.what();
                code = 3;
            }
        }
        for (size_t done = 0; done < out.size();) {
            const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        close(fds[1]);
        _exit(code); // no destructors, atexit handlers or leak check of the parent's state
    }
    close(fds[1]);
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the unprivileged part failed (status " + std::to_string(status) +
                                 "): " + out);
    return out;
}

} // namespace fixtures
