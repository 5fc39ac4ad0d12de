// SPDX-License-Identifier: MIT
// The minimised corpus of the long fuzz campaigns, kept in tests/fuzz/corpus,
// replayed through the readers as their fuzz targets feed them: each input
// decodes to a whole opaque picture or is refused with an ImageError naming it.
// Inputs that once found faults are among them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "picture/decode.h"
#include "picture/heif.h"
#include "picture/jpeg.h"
#include "picture/jxl.h"
#include "picture/png.h"
#include "picture/tga.h"
#include "picture/webp.h"
#include "tests/texture_fixtures.h"

namespace {

using fixtures::Bytes;

Bytes Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// "" when the outcome is clean, otherwise what is wrong.
template <typename Decode> std::string Outcome(const Decode& decode) {
    try {
        const picture::Image image = decode();
        if (image.width <= 0 || image.height <= 0) return "empty picture";
        for (size_t i = 0; i < size_t(image.width) * size_t(image.height); ++i)
            if (image.rgba[i * 4 + 3] != 255) return "alpha not 255";
    } catch (const picture::ImageError& e) {
        if (std::string(e.what()).rfind("input: ", 0) != 0)
            return std::string("message without the name: ") + e.what();
    }
    return "";
}

// The cap the fuzz targets run the library readers under (see picture_fuzz.cpp).
constexpr uint64_t FuzzMaxPixels = uint64_t(1) << 22;

std::string Replay(const std::string& format, Bytes file) {
    if (format == "heif" || format == "webp" || format == "jxl") {
        // As the fuzz target: the reader under its cap, then the entry point by
        // content on what the reader decoded, when it sniffs as the reader's kind.
        auto decode = [&] {
            if (format == "heif")
                return picture::DecodeHeif(file.data(), file.size(), "input", FuzzMaxPixels);
            if (format == "webp")
                return picture::DecodeWebp(file.data(), file.size(), "input", FuzzMaxPixels);
            return picture::DecodeJxl(file.data(), file.size(), "input", FuzzMaxPixels);
        };
        bool decoded = false;
        const std::string own = Outcome([&] {
            picture::Image image = decode();
            decoded = true;
            return image;
        });
        const picture::Format kind = format == "heif"   ? picture::Format::Heif
                                     : format == "webp" ? picture::Format::Webp
                                                        : picture::Format::Jxl;
        if (!own.empty() || !decoded || picture::SniffFormat(file.data(), file.size()) != kind)
            return own;
    } else if (format == "jpeg") {
        if (file.size() < 2) return "";
        picture::JpegOptions options;
        options.minWidth = file[0] * 8;
        options.minHeight = file[1] * 8;
        file.erase(file.begin(), file.begin() + 2);
        const std::string scaled = Outcome(
            [&] { return picture::DecodeJpeg(file.data(), file.size(), "input", options); });
        if (!scaled.empty()) return scaled;
    } else if (format == "png") {
        fixtures::MendPngCrcs(file);
        const std::string png =
            Outcome([&] { return picture::DecodePng(file.data(), file.size(), "input"); });
        if (!png.empty()) return png;
    } else if (format == "bmp") {
        const std::string bmp =
            Outcome([&] { return picture::DecodeBitmap(file.data(), file.size(), "input"); });
        if (!bmp.empty()) return bmp;
    } else {
        const std::string tga =
            Outcome([&] { return picture::DecodeTga(file.data(), file.size(), "input"); });
        if (!tga.empty()) return tga;
    }
    return Outcome([&] { return picture::DecodePicture(file.data(), file.size(), "input"); });
}

TEST(FuzzCorpus, EveryKeptInputDecodesOrIsRefusedCleanly) {
    for (const std::string format : {"bmp", "jpeg", "png", "tga", "heif", "webp", "jxl"}) {
        const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_CORPUS) / format;
        ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
        size_t count = 0, decoded = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const Bytes file = Read(entry.path());
            EXPECT_EQ(Replay(format, file), "") << entry.path();
            ++count;
            const size_t skip = format == "jpeg" && file.size() >= 2 ? 2 : 0; // the least size
            decoded += picture::SniffFormat(file.data() + skip, file.size() - skip) !=
                       picture::Format::Unknown;
        }
        // A corpus of a few inputs would replay nothing worth the name.
        EXPECT_GE(count, 20u) << format;
        EXPECT_GT(decoded, 0u) << format;
    }
}

} // namespace
