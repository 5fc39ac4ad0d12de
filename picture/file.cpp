// SPDX-License-Identifier: MIT
// Opening picture files: non-blocking, regular files only, mapped whole or
// read from the start.
#include "picture/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "picture/image_size.h"

namespace picture {

namespace {

std::string Reason(const char* what, int error) {
    return std::string(what) + " (" + std::strerror(error) + ")";
}

} // namespace

int OpenRegularFile(const std::string& path, size_t& size) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw ImageError(path + ": " + Reason("cannot open", errno));
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        throw ImageError(path + ": " + Reason("cannot read", error));
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        throw ImageError(path + ": not a regular file");
    }
    size = static_cast<size_t>(st.st_size);
    return fd;
}

const uint8_t MappedFile::empty_ = 0;

MappedFile::MappedFile(const std::string& path) {
    fd_ = OpenRegularFile(path, size_);
    if (size_ == 0) return;
    void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (p == MAP_FAILED) Fail(path, Reason("cannot read", errno));
    data_ = static_cast<const uint8_t*>(p);
}

MappedFile::~MappedFile() {
    Release();
}

void MappedFile::Fail(const std::string& path, const std::string& what) {
    Release();
    throw ImageError(path + ": " + what);
}

void MappedFile::Release() {
    if (data_) munmap(const_cast<uint8_t*>(data_), size_);
    if (fd_ >= 0) close(fd_);
    data_ = nullptr;
    fd_ = -1;
}

size_t ReadFileStart(const std::string& path, uint8_t* out, size_t size) {
    size_t ignored = 0;
    const int fd = OpenRegularFile(path, ignored);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            throw ImageError(path + ": " + Reason("cannot read", error));
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    return got;
}

} // namespace picture
