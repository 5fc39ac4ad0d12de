// SPDX-License-Identifier: MIT
// Loaded into the program by end-to-end tests (LD_PRELOAD): opendir of a folder
// whose path begins with $VESK_HOLD_FOLDER waits until the file named by
// $VESK_HOLD_RELEASE exists, so that a test can keep part of a tree from being
// listed until it has seen what the program does without it.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

DIR* opendir(const char* name) {
    static DIR* (*real)(const char*) = NULL;
    if (!real) {
        void* found = dlsym(RTLD_NEXT, "opendir");
        memcpy(&real, &found, sizeof real); // a data pointer to a function pointer, as POSIX allows
    }
    const char* held = getenv("VESK_HOLD_FOLDER");
    const char* release = getenv("VESK_HOLD_RELEASE");
    if (held && release && held[0] != '\0' && strncmp(name, held, strlen(held)) == 0) {
        const struct timespec step = {0, 10 * 1000 * 1000};
        while (access(release, F_OK) != 0)
            nanosleep(&step, NULL);
    }
    return real(name);
}
