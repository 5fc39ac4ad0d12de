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
#include <set>
#include <utility>

#include "picture/deck.h"
#include "picture/decode.h"
#include "picture/file.h"

namespace picture {

namespace {

std::string ErrorText(int code) {
    return std::strerror(code != 0 ? code : EIO);
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// A regular file that opens for reading; otherwise a ChoiceError naming it.
// The open does not block: a FIFO is refused at once, not waited on.
void CheckReadable(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) {
        const int error = errno;
        if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            throw ChoiceError(path + " - not a picture file (" + NotAFileKind(st.st_mode) + ")");
        throw ChoiceError(path + " - cannot be read (" + ErrorText(error) + ")");
    }
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    if (!regular)
        throw ChoiceError(path + " - not a picture file (" + NotAFileKind(st.st_mode) + ")");
}

// A file or folder (links followed): the file itself, or one of the folder's
// pictures drawn with the seed.
std::string Resolve(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) throw ChoiceError(path + " not found");
    if (S_ISDIR(st.st_mode)) {
        const std::vector<std::string> files = SupportedPictures(path);
        if (files.empty()) throw ChoiceError(path + " - no picture in this folder");
        PictureDeck deck(PictureSeed());
        std::string chosen = DrawPicture(deck, files);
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

namespace {

// A folder's identity: the same folder reached by two paths (a link, a bind
// mount) has the same device and inode.
using FolderId = std::pair<dev_t, ino_t>;

// Adds the folder's pictures and, depth first, those of its subfolders that
// are not in `seen` yet (so a link back up the tree, or a second link to the
// same folder, adds nothing). Only the top folder must open: a subfolder that
// cannot be listed is passed over like an unreadable file.
void ListFolder(const std::string& folder, std::set<FolderId>& seen,
                std::vector<std::string>& files, bool top) {
    errno = 0;
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) {
        if (!top) return;
        throw ChoiceError(folder + " - cannot open the folder (" + ErrorText(errno) + ")");
    }
    struct stat self;
    if (fstat(dirfd(dir.get()), &self) != 0 || !seen.insert({self.st_dev, self.st_ino}).second)
        return;
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> folders;
    while (const dirent* entry = readdir(dir.get())) {
        if (entry->d_name[0] == '.') continue; // ".", ".." and hidden names
        const std::string path = prefix + entry->d_name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (seen.count({st.st_dev, st.st_ino}) == 0) folders.push_back(path);
        } else if (S_ISREG(st.st_mode) && IsSupportedPicture(path)) {
            files.push_back(path);
        }
    }
    dir.reset(); // one descriptor open per level at most while descending
    // Directory order differs between file systems; the folders are taken in
    // name order so that which path lists a folder seen twice is always the same.
    std::sort(folders.begin(), folders.end());
    for (const std::string& sub : folders)
        ListFolder(sub, seen, files, false);
}

} // namespace

std::vector<std::string> SupportedPictures(const std::string& folder) {
    std::set<FolderId> seen;
    std::vector<std::string> files;
    ListFolder(folder, seen, files, true);
    // Sorted by path, so that the seed picks the same file on every file system.
    std::sort(files.begin(), files.end());
    return files;
}

namespace {

bool FixedSeed(uint64_t& seed) {
    if (const char* fixed = std::getenv(PictureSeedVariable)) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(fixed, &end, 10);
        if (end != fixed && *end == '\0' && errno == 0) {
            seed = value;
            return true;
        }
    }
    return false;
}

} // namespace

bool PictureSeedFixed() {
    uint64_t ignored = 0;
    return FixedSeed(ignored);
}

uint64_t PictureSeed() {
    uint64_t seed = 0;
    if (FixedSeed(seed)) return seed;
    const uint64_t now =
        static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    return now ^ (static_cast<uint64_t>(getpid()) << 32);
}

std::string ExistingUserPicture() {
    std::string user = UserPicturePath();
    struct stat st;
    if (user.empty() || stat(user.c_str(), &st) != 0) return "";
    return user;
}

std::string ChoosePicture(const std::string& option) {
    const std::string choice = option.empty() ? ExistingUserPicture() : option;
    return choice.empty() ? "" : Resolve(choice);
}

std::string ChosenFolder(const std::string& choice) {
    struct stat st;
    if (choice.empty() || stat(choice.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    return choice;
}

} // namespace picture
