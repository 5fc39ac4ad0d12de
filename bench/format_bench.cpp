// SPDX-License-Identifier: MIT
// Format benchmark: milliseconds to decode one 12-megapixel photo (4000 ×
// 3000, drawn by make_picture, the default picture's generator) as HEIC, AVIF,
// WebP and JPEG XL against the same picture as a JPEG, through the entry point
// a chosen picture takes (DecodePicture, full size). The files are written by
// libjpeg (quality 90, 4:2:0) and the Debian tools (heif-enc -q 80, avifenc
// at quantizers 18 … 26, cwebp -q 80, cjxl -d 1), each at about the quality a
// camera or phone saves. Each figure is the median of several runs (min and
// max beside).
//   format_bench [--runs N] [--keep DIR]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h> // after <cstdio>: it needs FILE and size_t
#include <png.h>

#include "picture/bitmap.h"
#include "picture/decode.h"

namespace {

constexpr int Width = 4000, Height = 3000;

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool WritePng(const std::string& path, const picture::Image& image) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&png, path.c_str(), 0, image.rgba.get(), 0, nullptr) != 0;
}

bool WriteJpeg(const std::string& path, const picture::Image& image) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(image.width);
    c.image_height = JDIMENSION(image.height);
    c.input_components = 4;
    c.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < image.height; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(image.Row(y));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(f) == 0;
}

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::string dir;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--keep") == 0) dir = argv[i + 1];
    }
    const bool keep = !dir.empty();
    if (keep) {
        mkdir(dir.c_str(), 0700); // an existing folder is fine
    } else {
        char scratch[] = "/tmp/vesk-format-bench-XXXXXX";
        if (!mkdtemp(scratch)) return 1;
        dir = scratch;
    }
    const std::string bmp = dir + "/photo.bmp", png = dir + "/photo.png";
    if (!Run(std::string(VESK_MAKE_PICTURE) + " '" + bmp + "' " + std::to_string(Width) + " " +
             std::to_string(Height))) {
        std::fprintf(stderr, "format_bench: make_picture failed\n");
        return 1;
    }
    const std::vector<uint8_t> bmpBytes = ReadAll(bmp);
    const picture::Image photo = picture::DecodeBitmap(bmpBytes.data(), bmpBytes.size(), bmp);
    if (!WritePng(png, photo) || !WriteJpeg(dir + "/photo.jpg", photo)) {
        std::fprintf(stderr, "format_bench: cannot write the sources in %s\n", dir.c_str());
        return 1;
    }
    const struct {
        const char* name;
        const char* file;
        std::string make; // from photo.png
    } formats[] = {
        {"JPEG", "photo.jpg", ""},
        {"HEIC", "photo.heic", "heif-enc -q 80 -o '" + dir + "/photo.heic' '" + png + "'"},
        {"AVIF", "photo.avif",
         "avifenc -j 4 --min 18 --max 26 '" + png + "' '" + dir + "/photo.avif'"},
        {"WebP", "photo.webp", "cwebp -q 80 '" + png + "' -o '" + dir + "/photo.webp'"},
        {"JPEG XL", "photo.jxl", "cjxl -d 1 '" + png + "' '" + dir + "/photo.jxl'"},
    };
    std::printf("%d x %d photo (%.1f megapixels), %d runs each\n", Width, Height,
                Width * double(Height) / 1e6, runs);
    std::printf("%-8s %10s %9s %8s %8s %10s\n", "format", "bytes", "ms", "min", "max", "x JPEG");
    double jpegMs = 0;
    for (const auto& f : formats) {
        if (!f.make.empty() && !Run(f.make)) {
            std::fprintf(stderr, "format_bench: failed: %s\n", f.make.c_str());
            return 1;
        }
        const std::string path = dir + "/" + f.file;
        const std::vector<uint8_t> bytes = ReadAll(path);
        std::vector<double> ms;
        for (int r = 0; r < runs; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            const picture::Image image = picture::DecodePicture(bytes.data(), bytes.size(), path);
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count());
            if (image.width != Width || image.height != Height) {
                std::fprintf(stderr, "format_bench: %s decoded to %d x %d\n", f.name, image.width,
                             image.height);
                return 1;
            }
        }
        std::sort(ms.begin(), ms.end());
        const double median = ms[ms.size() / 2];
        if (jpegMs == 0) jpegMs = median;
        std::printf("%-8s %10zu %9.1f %8.1f %8.1f %10.2f\n", f.name, bytes.size(), median,
                    ms.front(), ms.back(), median / jpegMs);
    }
    if (!keep) Run("rm -rf '" + dir + "'");
    return 0;
}
