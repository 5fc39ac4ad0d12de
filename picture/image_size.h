// SPDX-License-Identifier: MIT
// What the picture readers share: the largest picture they accept, the one
// overflow-checked size helper every buffer size goes through, and the error
// they raise.
#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace picture {

// 2^28 pixels (16384 × 16384, the largest texture the GL here takes): at most
// 1 GiB of RGBA pixels, 768 MiB of decoded rows.
constexpr uint64_t MaxPicturePixels = uint64_t(1) << 28;

// A picture file that a reader cannot decode. The message names the file and
// what is wrong with it.
class ImageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Sets bytes = width × height × unit and returns true, or returns false (bytes
// untouched) when the product does not fit in a ptrdiff_t.
inline bool ImageSize(uint64_t width, uint64_t height, uint64_t unit, size_t& bytes) {
    uint64_t area = 0, total = 0;
    if (__builtin_mul_overflow(width, height, &area) ||
        __builtin_mul_overflow(area, unit, &total) || total > uint64_t(PTRDIFF_MAX))
        return false;
    bytes = static_cast<size_t>(total);
    return true;
}

} // namespace picture
