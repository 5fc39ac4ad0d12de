// SPDX-License-Identifier: MIT
// A decoded picture: 8-bit red, green, blue, alpha, rows top to bottom as the
// picture is seen upright, nothing between pixels or rows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace picture {

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::unique_ptr<uint8_t[]> rgba; // width × height × 4 bytes

    uint8_t* Row(int32_t y) { return rgba.get() + static_cast<size_t>(y) * width * 4; }
    const uint8_t* Row(int32_t y) const { return rgba.get() + static_cast<size_t>(y) * width * 4; }
};

} // namespace picture
