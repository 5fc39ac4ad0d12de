// SPDX-License-Identifier: MIT
// Transparent pixels laid onto black, as every reader hands its picture on:
// colour times alpha, rounded, then opaque.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace picture {

// In place over pixels RGBA pixels with straight (not premultiplied) alpha.
inline void OntoBlack(uint8_t* p, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, p += 4) {
        const unsigned a = p[3];
        if (a == 255) continue;
        uint8_t rgba[4];
        for (int c = 0; c < 3; ++c)
            rgba[c] = static_cast<uint8_t>((p[c] * a + 127) / 255);
        rgba[3] = 255;
        std::memcpy(p, rgba, 4);
    }
}

} // namespace picture
