// SPDX-License-Identifier: MIT
// Writes the fuzz seed corpus: small valid pictures of every form the loader
// reads. For TTexture's target each file is prefixed with the byte that picks
// its kind (DIR/bmp, DIR/jpg, DIR/tga); for the readers' own targets the files
// are as they are (DIR/picture/bmp, …/png, …/tga), JPEG ones after the two
// bytes that ask for a least size (DIR/picture/jpeg). DIR/sources holds the
// PNG pictures that run_fuzz.sh encodes with the Debian tools into the HEIF,
// WebP and JPEG XL seeds. Usage: loader_fuzz_corpus DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/texture_fixtures.h"

namespace {

using fixtures::BmpFields;
using fixtures::Bytes;
using fixtures::JpegFields;
using fixtures::MakeBmp;
using fixtures::MakeJpeg;
using fixtures::TgaFields;

Bytes Pattern(size_t n, unsigned seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t((i * 37 + seed * 11) % 251);
    return b;
}

// Rows of `width` pixels at `bits` each, padded to 4 bytes.
Bytes Rows(int width, int height, int bits, unsigned seed) {
    const size_t stride = (size_t(width) * size_t(bits) + 31) / 32 * 4;
    return Pattern(stride * size_t(height), seed);
}

BmpFields Bmp(int width, int height, uint16_t bits, uint32_t compression = 0) {
    BmpFields f;
    f.width = width;
    f.height = height;
    f.bits = bits;
    f.compression = compression;
    if (bits <= 8) f.palette = Pattern(3u << (bits < 4 ? bits : 4), bits);
    if (compression != 1 && compression != 2)
        f.pixels = Rows(width, height < 0 ? -height : height, bits, bits);
    return f;
}

std::vector<std::pair<std::string, Bytes>> Bitmaps() {
    std::vector<std::pair<std::string, Bytes>> out;
    // Uncompressed forms at widths with and without row padding.
    for (uint16_t bits : {1, 2, 4, 8, 16, 24, 32})
        for (int width : {1, 4, 5})
            out.push_back({"bits" + std::to_string(bits) + "-width" + std::to_string(width),
                           MakeBmp(Bmp(width, 2, bits))});
    out.push_back({"rgb24-top-down", MakeBmp(Bmp(3, -2, 24))});
    BmpFields rle8 = Bmp(4, 3, 8, 1);
    rle8.pixels = {5, 1, 0, 0, 0, 3, 2, 0, 1, 0, 1, 2, 0, 0, 0, 2, 1, 0, 2, 1, 0, 1};
    out.push_back({"rle8", MakeBmp(rle8)});
    BmpFields rle4 = Bmp(5, 2, 4, 2);
    rle4.pixels = {5, 0x12, 0, 0, 0, 5, 0x12, 0x01, 0x20, 0, 0, 1};
    out.push_back({"rle4", MakeBmp(rle4)});
    BmpFields rgb565 = Bmp(3, 2, 16, 3);
    rgb565.masks = {0xF800, 0x07E0, 0x001F};
    out.push_back({"rgb565", MakeBmp(rgb565)});
    BmpFields v4 = rgb565;
    v4.headerSize = 108;
    out.push_back({"rgb565-v4", MakeBmp(v4)});
    BmpFields v5 = Bmp(2, 2, 32, 3);
    v5.headerSize = 124;
    v5.masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
    out.push_back({"rgb101010-v5", MakeBmp(v5)});
    BmpFields alpha = Bmp(2, 2, 32, 6);
    alpha.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    out.push_back({"alpha-bitfields", MakeBmp(alpha)});
    BmpFields core8 = Bmp(3, 2, 8);
    core8.headerSize = 12;
    out.push_back({"core8", MakeBmp(core8)});
    BmpFields core24 = Bmp(3, 2, 24);
    core24.headerSize = 12;
    out.push_back({"core24", MakeBmp(core24)});
    return out;
}

std::vector<std::pair<std::string, Bytes>> Jpegs() {
    JpegFields rgb;
    rgb.width = 16;
    rgb.height = 16;
    rgb.quality = 75;
    rgb.samples = Pattern(16 * 16 * 3, 1);
    JpegFields progressive = rgb, arithmetic = rgb, restarts = rgb, full = rgb, optimized = rgb;
    progressive.progressive = true;
    full.fullChroma = true;
    optimized.optimize = true;
    optimized.progressive = true;
    optimized.fullChroma = true;
    arithmetic.arithmetic = true;
    restarts.restartRows = 1;
    JpegFields grey = rgb;
    grey.input = JCS_GRAYSCALE;
    grey.components = 1;
    grey.samples = Pattern(16 * 16, 2);
    JpegFields cmyk = rgb;
    cmyk.width = cmyk.height = 8;
    cmyk.input = JCS_CMYK;
    cmyk.components = 4;
    cmyk.samples = Pattern(8 * 8 * 4, 3);
    JpegFields ycck = cmyk, plainCmyk = cmyk;
    ycck.stored = JCS_YCCK;
    plainCmyk.adobeMarker = false;
    JpegFields odd = rgb;
    odd.width = 9;
    odd.height = 5;
    odd.samples = Pattern(9 * 5 * 3, 4);
    return {{"rgb", MakeJpeg(rgb)},
            {"progressive", MakeJpeg(progressive)},
            {"arithmetic", MakeJpeg(arithmetic)},
            {"restarts", MakeJpeg(restarts)},
            {"grey", MakeJpeg(grey)},
            {"cmyk-adobe", MakeJpeg(cmyk)},
            {"ycck", MakeJpeg(ycck)},
            {"cmyk-plain", MakeJpeg(plainCmyk)},
            {"odd-size", MakeJpeg(odd)},
            {"full-chroma", MakeJpeg(full)},
            {"optimized-progressive", MakeJpeg(optimized)}};
}

std::vector<std::pair<std::string, Bytes>> Targas() {
    auto tga = [](uint16_t w, uint16_t h, uint8_t bits, uint8_t id, size_t extra) {
        TgaFields f;
        f.width = w;
        f.height = h;
        f.bits = bits;
        f.idLength = id;
        f.pixels = Pattern(size_t(w) * h * (bits / 8) + extra, bits);
        return fixtures::MakeTga(f);
    };
    // The other kinds: type, bits, descriptor, then the colour map's fields
    // (first index, entries, entry bits) and the data after the header.
    auto kind = [](uint8_t type, uint8_t bits, uint8_t descriptor, uint16_t first, uint16_t entries,
                   uint8_t entryBits, const Bytes& rest) {
        TgaFields f;
        f.width = 3;
        f.height = 2;
        f.bits = bits;
        f.imageType = type;
        f.colourMapType = entries > 0;
        f.descriptor = descriptor;
        f.pixels = rest;
        Bytes file = fixtures::MakeTga(f);
        fixtures::PutU16(file, 3, first);
        fixtures::PutU16(file, 5, entries);
        file[7] = entryBits;
        return file;
    };
    const Bytes map24 = Pattern(4 * 3, 5), indices = {0, 1, 2, 3, 1, 0};
    Bytes mapped = map24;
    mapped.insert(mapped.end(), indices.begin(), indices.end());
    Bytes mappedRle = map24;
    mappedRle.insert(mappedRle.end(), {0x82, 1, 0x02, 2, 3, 0});
    return {{"rgb24", tga(3, 2, 24, 0, 0)},
            {"rgb24-wide", tga(4, 1, 24, 0, 0)},
            {"rgba32-tall", tga(1, 3, 32, 0, 0)},
            {"rgba32", tga(2, 2, 32, 0, 0)},
            {"with-id", tga(2, 1, 24, 4, 0)},
            {"footer", tga(2, 2, 32, 0, 26)},
            {"empty", tga(0, 3, 24, 0, 0)},
            {"rgb15", kind(2, 15, 0, 0, 0, 0, Pattern(12, 6))},
            {"argb16", kind(2, 16, 0x21, 0, 0, 0, Pattern(12, 7))},
            {"grey8", kind(3, 8, 0, 0, 0, 0, Pattern(6, 8))},
            {"grey-alpha16", kind(3, 16, 0x08, 0, 0, 0, Pattern(12, 9))},
            {"mapped8", kind(1, 8, 0, 0, 4, 24, mapped)},
            {"mapped-first2", kind(1, 8, 0x20, 2, 4, 24, mapped)},
            {"mapped16-entries32", kind(1, 8, 0x08, 0, 4, 32, Pattern(16 + 6, 10))},
            {"rle-rgb24",
             kind(10, 24, 0, 0, 0, 0, {0x81, 1, 2, 3, 0x03, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6})},
            {"rle-rgba32", kind(10, 32, 0x28, 0, 0, 0, {0x85, 1, 2, 3, 128})},
            {"rle-grey", kind(11, 8, 0, 0, 0, 0, {0x02, 1, 2, 3, 0x82, 9})},
            {"rle-mapped", kind(9, 8, 0, 0, 4, 24, mappedRle)},
            {"true-colour-with-map", kind(2, 24, 0, 0, 2, 16, Pattern(4 + 18, 11))}};
}

// Every colour type at each depth, plain and interlaced; with tRNS; odd sizes.
std::vector<std::pair<std::string, Bytes>> Pngs() {
    std::vector<std::pair<std::string, Bytes>> out;
    const struct {
        int type;
        const char* name;
        int channels;
        std::vector<int> depths;
    } forms[] = {{0, "grey", 1, {1, 2, 4, 8, 16}},
                 {2, "rgb", 3, {8, 16}},
                 {3, "palette", 1, {1, 2, 4, 8}},
                 {4, "grey-alpha", 2, {8, 16}},
                 {6, "rgba", 4, {8, 16}}};
    for (const auto& form : forms)
        for (int depth : form.depths)
            for (bool interlaced : {false, true}) {
                fixtures::PngFields f;
                f.width = 5;
                f.height = 3;
                f.colourType = form.type;
                f.depth = depth;
                f.interlaced = interlaced;
                if (form.type == 3) {
                    f.palette = Pattern(3u << depth, unsigned(depth));
                    if (depth == 8) f.transparency = {0, 100, 200};
                }
                if (form.type == 0 && depth == 8) f.transparency = {0, 42};
                if (form.type == 2 && depth == 8) f.transparency = {0, 1, 0, 2, 0, 3};
                const size_t stride = (size_t(f.width) * form.channels * depth + 7) / 8;
                f.rows = Pattern(stride * f.height, unsigned(depth + form.type));
                out.push_back(
                    {std::string(form.name) + std::to_string(depth) + (interlaced ? "-adam7" : ""),
                     fixtures::MakePng(f)});
            }
    return out;
}

// 64 × 64 quadrants under a fine pattern, at 8 and 16 bits, with alpha, and
// 128 × 128 for a 2 × 2 grid (libavif's tiles are at least 64 on a side).
std::vector<std::pair<std::string, Bytes>> Sources() {
    auto picture = [](uint32_t side, int colourType, int depth) {
        fixtures::PngFields f;
        f.width = f.height = side;
        f.colourType = colourType;
        f.depth = depth;
        const int channels = colourType == 6 ? 4 : 3, bytes = depth / 8;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                for (int c = 0; c < channels; ++c) {
                    const bool lit =
                        c == 3 ? x < side / 2 : ((x < side / 2) + 2 * (y < side / 2)) % 3 == c;
                    const uint8_t v =
                        uint8_t((lit ? 200 : 40) + (x * 7 + y * 3 + unsigned(c)) % 23);
                    for (int k = 0; k < bytes; ++k)
                        f.rows.push_back(v);
                }
        return fixtures::MakePng(f);
    };
    return {{"rgb.png", picture(64, 2, 8)},
            {"rgb16.png", picture(64, 2, 16)},
            {"rgba.png", picture(64, 6, 8)},
            {"grid.png", picture(128, 2, 8)}};
}

void WriteAll(const std::filesystem::path& dir, const Bytes& prefix,
              const std::vector<std::pair<std::string, Bytes>>& files) {
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : files) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(prefix.data()), std::streamsize(prefix.size()));
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    WriteAll(root / "bmp", {0}, Bitmaps());
    WriteAll(root / "jpg", {1}, Jpegs());
    WriteAll(root / "tga", {2}, Targas());

    WriteAll(root / "sources", {}, Sources());

    const std::filesystem::path own = root / "picture";
    WriteAll(own / "bmp", {}, Bitmaps());
    WriteAll(own / "png", {}, Pngs());
    WriteAll(own / "tga", {}, Targas());
    // JPEG: full size, and a least size of 8 x 8 that scales the 16 x 16 ones down.
    WriteAll(own / "jpeg", {0, 0}, Jpegs());
    std::vector<std::pair<std::string, Bytes>> oriented;
    for (const auto& [name, bytes] : Jpegs())
        for (uint16_t o = 1; o <= 8; ++o)
            if (name == "rgb" || name == "odd-size")
                oriented.push_back({name + "-exif" + std::to_string(o) + "-scaled",
                                    fixtures::WithExifOrientation(bytes, o, o % 2 == 0)});
    WriteAll(own / "jpeg", {1, 1}, oriented);
    return 0;
}
