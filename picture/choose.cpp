// SPDX-License-Identifier: MIT
// Choosing the picture: the option, the per-user default, the folder draw.
#include "picture/choose.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

#include "picture/decode.h"

namespace picture {

namespace {

std::string ErrorText(int code) {
    return std::strerror(code != 0 ? code : EIO);
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// A regular file that opens for reading; otherwise a ChoiceError naming it.
void CheckReadable(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ChoiceError(path + " - cannot be read (" + ErrorText(errno) + ")");
    close(fd);
}

// A file or folder (links followed): the file itself, or one of the folder's
// pictures drawn with the seed.
std::string Resolve(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) throw ChoiceError(path + " not found");
    if (S_ISDIR(st.st_mode)) {
        const std::vector<std::string> files = SupportedPictures(path);
        if (files.empty()) throw ChoiceError(path + " - no picture in this folder");
        std::mt19937_64 generator(PictureSeed());
        std::uniform_int_distribution<size_t> pick(0, files.size() - 1);
        const std::string& chosen = files[pick(generator)];
        CheckReadable(chosen);
        return chosen;
    }
    CheckReadable(path);
    return path;
}

} // namespace

std::string UserPicturePath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // XDG base directories must be absolute: a relative XDG_CONFIG_HOME is ignored.
    if (config && config[0] == '/') return std::string(config) + "/vesk/picture";
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') return std::string(home) + "/.config/vesk/picture";
    return "";
}

std::vector<std::string> SupportedPictures(const std::string& folder) {
    errno = 0;
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) throw ChoiceError(folder + " - cannot open the folder (" + ErrorText(errno) + ")");
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> files;
    while (const dirent* entry = readdir(dir.get())) {
        if (entry->d_name[0] == '.') continue; // ".", ".." and hidden files
        const std::string path = prefix + entry->d_name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (IsSupportedPicture(path)) files.push_back(path);
    }
    // Directory order differs between file systems; the seed must pick the same file.
    std::sort(files.begin(), files.end());
    return files;
}

uint64_t PictureSeed() {
    if (const char* fixed = std::getenv(PictureSeedVariable)) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(fixed, &end, 10);
        if (end != fixed && *end == '\0' && errno == 0) return value;
    }
    const uint64_t now =
        static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    return now ^ (static_cast<uint64_t>(getpid()) << 32);
}

std::string ChoosePicture(const std::string& option) {
    if (!option.empty()) return Resolve(option);
    const std::string user = UserPicturePath();
    struct stat st;
    // A per-user default counts only where it exists (a dangling link does not).
    if (user.empty() || stat(user.c_str(), &st) != 0) return "";
    return Resolve(user);
}

} // namespace picture
