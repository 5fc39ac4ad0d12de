// SPDX-License-Identifier: MIT
// Loaded into the program by end-to-end tests (LD_PRELOAD): every open of a
// path that begins with $VESK_OPEN_LOG_UNDER, whether it succeeds or not, is
// one line in the file $VESK_OPEN_LOG. inotify sees only files that exist: a
// test that must show a deleted file is never tried reads this log instead.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*OpenFunction)(const char*, int, ...);
typedef int (*OpenAtFunction)(int, const char*, int, ...);

static void* Next(const char* name) {
    return dlsym(RTLD_NEXT, name);
}

// Appends "path\n" with one write (O_APPEND: whole lines from every thread).
static void Note(const char* path) {
    const char* under = getenv("VESK_OPEN_LOG_UNDER");
    const char* log = getenv("VESK_OPEN_LOG");
    if (!under || !log || under[0] == '\0' || strncmp(path, under, strlen(under)) != 0) return;
    static OpenFunction real = NULL;
    if (!real) {
        void* found = Next("open");
        memcpy(&real, &found, sizeof real); // a data pointer to a function pointer, as POSIX allows
    }
    const int saved = errno;
    const int fd = real(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        char line[4096];
        const size_t length = strnlen(path, sizeof line - 1);
        memcpy(line, path, length);
        line[length] = '\n';
        if (write(fd, line, length + 1) < 0) {
            // Nothing to do: the test sees the line missing.
        }
        close(fd);
    }
    errno = saved;
}

static mode_t ModeOf(int flags, va_list arguments) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

#define OPEN_LIKE(name)                                                                            \
    int name(const char* path, int flags, ...) {                                                   \
        static OpenFunction real = NULL;                                                           \
        if (!real) {                                                                               \
            void* found = Next(#name);                                                             \
            memcpy(&real, &found, sizeof real);                                                    \
        }                                                                                          \
        va_list arguments;                                                                         \
        va_start(arguments, flags);                                                                \
        const mode_t mode = ModeOf(flags, arguments);                                              \
        va_end(arguments);                                                                         \
        Note(path);                                                                                \
        return real(path, flags, mode);                                                            \
    }
#define OPENAT_LIKE(name)                                                                          \
    int name(int folder, const char* path, int flags, ...) {                                       \
        static OpenAtFunction real = NULL;                                                         \
        if (!real) {                                                                               \
            void* found = Next(#name);                                                             \
            memcpy(&real, &found, sizeof real);                                                    \
        }                                                                                          \
        va_list arguments;                                                                         \
        va_start(arguments, flags);                                                                \
        const mode_t mode = ModeOf(flags, arguments);                                              \
        va_end(arguments);                                                                         \
        Note(path);                                                                                \
        return real(folder, path, flags, mode);                                                    \
    }

OPEN_LIKE(open)
OPEN_LIKE(open64)
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)
