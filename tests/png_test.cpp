// SPDX-License-Identifier: MIT
// The PNG reader: every colour type at every bit depth it allows, plain and
// interlaced, against pixels computed here from the samples written; alpha and
// tRNS transparency laid onto black; damaged, cut and hostile files refused.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "picture/png.h"
#include "tests/texture_fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::MakePng;
using fixtures::PngFields;
using picture::DecodePng;
using picture::ImageError;

constexpr uint32_t Width = 9, Height = 7; // odd sides: Adam7's passes leave partial rows

int Channels(int colourType) {
    switch (colourType) {
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    default:
        return 1;
    }
}

// The palette used by every palette picture: distinct colours for all 256 indices.
Bytes Palette(int entries) {
    Bytes p;
    for (int k = 0; k < entries; ++k)
        p.insert(p.end(), {uint8_t(k * 37), uint8_t(k * 91 + 7), uint8_t(255 - k)});
    return p;
}

// A picture of Width × Height pixels with varied samples, and the RGBA (before
// alpha is laid onto black) that a correct reader must give for it.
struct Subject {
    PngFields fields;
    std::vector<std::array<int, 4>> expected;
};

Subject Make(int colourType, int depth, bool interlaced) {
    Subject s;
    PngFields& f = s.fields;
    f.width = Width;
    f.height = Height;
    f.colourType = colourType;
    f.depth = depth;
    f.interlaced = interlaced;
    const int channels = Channels(colourType);
    const unsigned most = (1u << (depth == 16 ? 8 : depth)) - 1;
    if (colourType == PNG_COLOR_TYPE_PALETTE) f.palette = Palette(int(most) + 1);
    const size_t stride = (size_t(Width) * channels * depth + 7) / 8;
    f.rows.assign(stride * Height, 0);
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t x = 0; x < Width; ++x) {
            const unsigned i = y * Width + x;
            std::array<int, 4> want = {0, 0, 0, 255};
            for (int c = 0; c < channels; ++c) {
                // An 8-bit (or narrower) value; at 16 bits it is written as v × 257
                // plus a little, which must round back to v.
                const unsigned v = (i * 7 + unsigned(c) * 3 + (depth == 16 ? 40 : 1)) % (most + 1);
                const size_t bit = (size_t(x) * channels + c) * depth;
                uint8_t* at = &f.rows[y * stride + bit / 8];
                if (depth == 16) {
                    const unsigned wide = v * 257 + (v < 255 ? 100 : 0);
                    at[0] = uint8_t(wide >> 8);
                    at[1] = uint8_t(wide);
                } else {
                    *at = uint8_t(*at | v << (8 - depth - bit % 8));
                }
                const int full = int(v * 255 / most); // 1, 2, 4 bits widen by 255, 85, 17
                if (colourType == PNG_COLOR_TYPE_PALETTE) {
                    for (int k = 0; k < 3; ++k)
                        want[k] = f.palette[v * 3 + k];
                } else if (channels <= 2 && c == 0) {
                    want[0] = want[1] = want[2] = full;
                } else if (c == channels - 1 && (channels == 2 || channels == 4)) {
                    want[3] = full;
                } else {
                    want[c] = full;
                }
            }
            s.expected.push_back(want);
        }
    return s;
}

// The pixel a reader must give: colour times alpha, rounded; opaque.
std::array<int, 4> OntoBlack(const std::array<int, 4>& p) {
    std::array<int, 4> out;
    for (int c = 0; c < 3; ++c)
        out[c] = int(std::lround(p[c] * p[3] / 255.0));
    out[3] = 255;
    return out;
}

void ExpectPixels(const Subject& s, const std::string& what) {
    const Bytes file = MakePng(s.fields);
    const picture::Image image = DecodePng(file.data(), file.size(), "pic.png");
    ASSERT_EQ(image.width, int32_t(Width)) << what;
    ASSERT_EQ(image.height, int32_t(Height)) << what;
    for (size_t i = 0; i < s.expected.size(); ++i) {
        const uint8_t* p = image.rgba.get() + i * 4;
        const std::array<int, 4> want = OntoBlack(s.expected[i]);
        ASSERT_TRUE(p[0] == want[0] && p[1] == want[1] && p[2] == want[2] && p[3] == want[3])
            << what << ": pixel " << i % Width << "," << i / Width << " is " << int(p[0]) << " "
            << int(p[1]) << " " << int(p[2]) << " " << int(p[3]) << ", expected " << want[0] << " "
            << want[1] << " " << want[2] << " " << want[3];
    }
}

struct Form {
    int colourType;
    const char* name;
    std::vector<int> depths;
};

const std::vector<Form>& Forms() {
    static const std::vector<Form> forms = {
        {PNG_COLOR_TYPE_GRAY, "grey", {1, 2, 4, 8, 16}},
        {PNG_COLOR_TYPE_RGB, "RGB", {8, 16}},
        {PNG_COLOR_TYPE_PALETTE, "palette", {1, 2, 4, 8}},
        {PNG_COLOR_TYPE_GRAY_ALPHA, "grey + alpha", {8, 16}},
        {PNG_COLOR_TYPE_RGB_ALPHA, "RGBA", {8, 16}},
    };
    return forms;
}

TEST(PngReader, EveryColourTypeAndBitDepthPlainAndInterlaced) {
    for (const Form& form : Forms())
        for (int depth : form.depths)
            for (bool interlaced : {false, true})
                ExpectPixels(Make(form.colourType, depth, interlaced),
                             std::string(form.name) + " " + std::to_string(depth) + " bits" +
                                 (interlaced ? ", Adam7" : ""));
}

TEST(PngReader, TransparencyChunksBecomeAlphaLaidOntoBlack) {
    // Palette: the first entries get alphas 0, 128, 255, 64; the rest stay opaque.
    Subject palette = Make(PNG_COLOR_TYPE_PALETTE, 8, false);
    palette.fields.transparency = {0, 128, 255, 64};
    for (size_t i = 0; i < palette.expected.size(); ++i) {
        const unsigned index = (unsigned(i) * 7 + 1) % 256;
        if (index < 4) palette.expected[i][3] = palette.fields.transparency[index];
    }
    ExpectPixels(palette, "palette with tRNS");

    // Grey and RGB: the one colour named in tRNS is fully transparent, so black.
    Subject grey = Make(PNG_COLOR_TYPE_GRAY, 8, true);
    const int key = grey.expected[10][0];
    grey.fields.transparency = {0, uint8_t(key)};
    int hits = 0;
    for (auto& p : grey.expected)
        if (p[0] == key) p[3] = 0, ++hits;
    ASSERT_GT(hits, 0);
    ExpectPixels(grey, "grey with tRNS");

    Subject rgb = Make(PNG_COLOR_TYPE_RGB, 8, false);
    const std::array<int, 4> chosen = rgb.expected[20];
    rgb.fields.transparency = {0, uint8_t(chosen[0]), 0, uint8_t(chosen[1]), 0, uint8_t(chosen[2])};
    for (auto& p : rgb.expected)
        if (p[0] == chosen[0] && p[1] == chosen[1] && p[2] == chosen[2]) p[3] = 0;
    ExpectPixels(rgb, "RGB with tRNS");
}

std::string Message(const Bytes& file) {
    try {
        DecodePng(file.data(), file.size(), "pic.png");
    } catch (const ImageError& e) {
        return e.what();
    }
    return "(decoded)";
}

TEST(PngReader, HostileAndDamagedHeadersRaiseTheirMessage) {
    const Bytes good = MakePng(Make(PNG_COLOR_TYPE_RGB, 8, false).fields);
    auto sized = [&good](uint32_t w, uint32_t h) {
        Bytes b = good;
        fixtures::SetPngSize(b, w, h);
        return b;
    };
    Bytes badCrc = good;
    badCrc[20] ^= 1; // inside IHDR, CRC left as it was
    const std::string bytes = std::to_string(good.size());
    const struct {
        const char* what;
        Bytes file;
        std::string message; // after "pic.png: "
    } cases[] = {
        {"empty", {}, "not a PNG file (bad signature)"},
        {"a bitmap", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}, "not a PNG file (bad signature)"},
        {"cut inside the header", Bytes(good.begin(), good.begin() + 20), "file cut short"},
        {"cut before the end", Bytes(good.begin(), good.end() - 4), "file cut short"},
        {"16384 x 16384 pixels in a small file", sized(16384, 16384),
         "picture too large for its data (16384 x 16384 pixels in " + bytes + " bytes)"},
        {"16385 x 16384 pixels", sized(16385, 16384), "picture too large (16385 x 16384 pixels)"},
        {"2^31 - 1 square (beyond libpng's own limit)", sized(0x7FFFFFFF, 0x7FFFFFFF),
         "Invalid IHDR data"},
        {"width 0", sized(0, 7), "Invalid IHDR data"},
        {"IHDR CRC wrong", badCrc, "IHDR: CRC error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Message(c.file), "pic.png: " + c.message) << c.what;
}

// Every cut is an error; every byte change (with its chunk's CRC mended, so
// that the change reaches the decoder) decodes a whole picture or raises
// ImageError. Under the sanitizers a stray read or write fails the test.
TEST(PngReader, EveryCutIsAnErrorAndNoByteChangeCrashes) {
    for (bool interlaced : {false, true})
        for (int type : {PNG_COLOR_TYPE_PALETTE, PNG_COLOR_TYPE_RGB_ALPHA}) {
            const Bytes file = MakePng(Make(type, 8, interlaced).fields);
            for (size_t n = 0; n < file.size(); ++n)
                EXPECT_THROW(DecodePng(file.data(), n, "pic.png"), ImageError) << "cut to " << n;
            for (size_t at = 8; at < file.size(); ++at)
                for (uint8_t v : {0x00, 0x01, 0x7F, 0xFF}) {
                    Bytes damaged = file;
                    damaged[at] = v;
                    fixtures::MendPngCrcs(damaged);
                    try {
                        const picture::Image image =
                            DecodePng(damaged.data(), damaged.size(), "pic.png");
                        ASSERT_GT(image.width, 0);
                        ASSERT_GT(image.height, 0);
                        unsigned sum = 0;
                        for (size_t i = 0; i < size_t(image.width) * image.height * 4; ++i)
                            sum += image.rgba[i];
                        volatile unsigned sink = sum;
                        (void)sink;
                    } catch (const ImageError& e) {
                        ASSERT_EQ(std::string(e.what()).rfind("pic.png: ", 0), 0u);
                    }
                }
        }
}

} // namespace
