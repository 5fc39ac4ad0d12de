// SPDX-License-Identifier: MIT
// Opening picture files: non-blocking, regular files only, read whole with
// read(2) or from the start.
#include "picture/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "picture/image_size.h"

namespace picture {

namespace {

std::string Reason(const char* what, int error) {
    return std::string(what) + " (" + std::strerror(error) + ")";
}

// Reads until size bytes are in or the file ends; -1 with errno on an error.
ssize_t ReadFully(int fd, uint8_t* out, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

struct Descriptor {
    int fd;
    ~Descriptor() { close(fd); }
};

} // namespace

std::string NotAFileKind(unsigned mode) {
    if (S_ISREG(mode)) return "";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

int OpenRegularFile(const std::string& path, size_t& size) {
    // O_NONBLOCK: a FIFO opens at once (and is refused below) instead of
    // waiting for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat st;
        // A socket does not open at all (ENXIO): named for what it is.
        if (error == ENXIO && stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            throw ImageError(path + ": not a regular file (" + NotAFileKind(st.st_mode) + ")");
        throw ImageError(path + ": " + Reason("cannot open", error));
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        throw ImageError(path + ": " + Reason("cannot read", error));
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        throw ImageError(path + ": not a regular file (" + NotAFileKind(st.st_mode) + ")");
    }
    size = static_cast<size_t>(st.st_size);
    return fd;
}

const uint8_t FileContents::empty_ = 0;

FileContents::FileContents(const std::string& path) {
    size_t expected = 0;
    const Descriptor file{OpenRegularFile(path, expected)};
    if (expected > MaxPictureFileBytes)
        throw ImageError(path + ": too large for a picture (" + std::to_string(expected) +
                         " bytes)");
    // The size the file had when opened, and one byte more to see whether it
    // grew since; a file that grows is read on in steps up to the cap.
    size_t capacity = expected + 1;
    bytes_.reset(new uint8_t[capacity]);
    for (;;) {
        const ssize_t n = ReadFully(file.fd, bytes_.get() + size_, capacity - size_);
        if (n < 0) throw ImageError(path + ": " + Reason("cannot read", errno));
        size_ += static_cast<size_t>(n);
        if (size_ < capacity) break; // the end of the file
        if (capacity > MaxPictureFileBytes)
            throw ImageError(path + ": too large for a picture (more than " +
                             std::to_string(MaxPictureFileBytes) + " bytes)");
        const size_t grown = static_cast<size_t>(
            std::min<uint64_t>(uint64_t(capacity) * 2, MaxPictureFileBytes + 1));
        std::unique_ptr<uint8_t[]> more(new uint8_t[grown]);
        std::memcpy(more.get(), bytes_.get(), size_);
        bytes_ = std::move(more);
        capacity = grown;
    }
}

size_t ReadFileStart(const std::string& path, uint8_t* out, size_t size) {
    size_t ignored = 0;
    const Descriptor file{OpenRegularFile(path, ignored)};
    const ssize_t got = ReadFully(file.fd, out, size);
    if (got < 0) throw ImageError(path + ": " + Reason("cannot read", errno));
    return static_cast<size_t>(got);
}

} // namespace picture
