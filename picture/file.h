// SPDX-License-Identifier: MIT
// A picture file read into memory for the time of one decode. Nothing is
// mapped: another program may shorten, grow or replace the file while it is
// read, and a mapping would fault then; a read only gives fewer or other bytes,
// which the readers judge like any damaged file. The open never blocks (a FIFO
// in the file's place must not hang the program) and anything but a regular
// file is refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace picture {

// The largest file read whole: the biggest uncompressed picture the readers
// take (MaxPicturePixels at 4 bytes a pixel) and room for its headers.
constexpr uint64_t MaxPictureFileBytes = (uint64_t(1) << 30) + (uint64_t(1) << 20);

class FileContents {
  public:
    // Throws ImageError naming path when it cannot be opened or read, is not a
    // regular file, or is larger than MaxPictureFileBytes.
    explicit FileContents(const std::string& path);
    FileContents(const FileContents&) = delete;
    FileContents& operator=(const FileContents&) = delete;

    // Never null, also for an empty file.
    const uint8_t* data() const { return bytes_ ? bytes_.get() : &empty_; }
    size_t size() const { return size_; }

  private:
    static const uint8_t empty_;
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_ = 0;
};

// Opens the regular file at path for reading, non-blocking; gives its
// descriptor (the caller closes it) and sets size to its length in bytes.
// Refuses what FileContents refuses, with the same messages.
int OpenRegularFile(const std::string& path, size_t& size);

// The kind of a file's mode other than a regular file ("a folder", "a FIFO",
// "a device", "a socket"), for a message; empty for a regular file.
std::string NotAFileKind(unsigned mode);

// Reads at most size bytes from the start of the file at path into out; gives
// the count read. Refuses what FileContents refuses, with the same messages.
size_t ReadFileStart(const std::string& path, uint8_t* out, size_t size);

} // namespace picture
