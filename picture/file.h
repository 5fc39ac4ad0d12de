// SPDX-License-Identifier: MIT
// A picture file mapped read-only for the time of one decode. The open never
// blocks (a FIFO in the file's place must not hang the program) and anything
// but a regular file is refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace picture {

class MappedFile {
  public:
    // Throws ImageError naming path when it cannot be opened or read, or is
    // not a regular file.
    explicit MappedFile(const std::string& path);
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    // Never null, also for an empty file.
    const uint8_t* data() const { return data_ ? data_ : &empty_; }
    size_t size() const { return size_; }

  private:
    [[noreturn]] void Fail(const std::string& path, const std::string& what);
    void Release();

    static const uint8_t empty_;
    int fd_ = -1;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Opens the regular file at path for reading, non-blocking; gives its
// descriptor (the caller closes it) and sets size to its length in bytes.
// Refuses what MappedFile refuses, with the same messages.
int OpenRegularFile(const std::string& path, size_t& size);

// Reads at most size bytes from the start of the file at path into out; gives
// the count read. Refuses what MappedFile refuses, with the same messages.
size_t ReadFileStart(const std::string& path, uint8_t* out, size_t size);

} // namespace picture
