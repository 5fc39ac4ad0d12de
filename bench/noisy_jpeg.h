// SPDX-License-Identifier: MIT
// The photograph the benches that load JPEGs write: gradients under fine
// noise, as a baseline JPEG at quality 90, 4:2:0.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h> // after <cstdio>: it needs FILE and size_t

namespace bench {

// Writes a width x height JPEG to `path`; the noise gives it about the bytes
// per pixel of a camera's photograph, and tint (0, 1, 2) turns the colours.
// False where the file cannot be opened or written.
inline bool WriteNoisyJpeg(const std::string& path, int width, int height, int tint = 0) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 2246822519u;
            h ^= h >> 15;
            h *= 2246822519u;
            const int noise = int(h >> 27); // 0 … 31
            const int a = x * 223 / (width - 1) + noise, b = y * 223 / (height - 1) + noise;
            const int c3 = ((x ^ y) & 0x3f) + 96 + noise;
            row[3 * x + size_t(tint % 3)] = static_cast<JSAMPLE>(a);
            row[3 * x + size_t((tint + 1) % 3)] = static_cast<JSAMPLE>(b);
            row[3 * x + size_t((tint + 2) % 3)] = static_cast<JSAMPLE>(c3);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(f) == 0;
}

} // namespace bench
