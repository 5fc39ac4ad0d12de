// SPDX-License-Identifier: MIT
// The JPEG decoder: colour, greyscale and CMYK files made with libjpeg's own
// compressor come out as RGB rows top row first; damaged and hostile files
// raise ImageError with libjpeg's message or the decoder's own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "picture/jpeg.h"
#include "tests/texture_fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::Flat;
using fixtures::JpegFields;
using fixtures::MakeJpeg;
using picture::DecodeJpeg;
using picture::ImageError;

// Flat pictures at quality 100 come back within this of the colour put in.
constexpr int Tolerance = 3;

JpegFields FlatPicture(J_COLOR_SPACE input, const Bytes& colour, int width = 16, int height = 16) {
    JpegFields f;
    f.width = width;
    f.height = height;
    f.input = input;
    f.components = int(colour.size());
    f.samples = Flat(width, height, colour);
    return f;
}

template <typename Change> JpegFields With(JpegFields f, Change change) {
    change(f);
    return f;
}

std::string Describe(const uint8_t* p) {
    return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
}

bool Near(const uint8_t* p, const Bytes& rgb, int tolerance = Tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(p[c]) - int(rgb[c])) > tolerance) return false;
    return true;
}

struct ColourCase {
    const char* what;
    JpegFields fields;
    Bytes rgb;
};

TEST(JpegDecoder, EveryColourLayoutComesOutAsRgb) {
    const Bytes orange = {200, 100, 50};
    const std::vector<ColourCase> cases = {
        {"RGB, baseline", FlatPicture(JCS_RGB, orange), orange},
        {"RGB, progressive",
         With(FlatPicture(JCS_RGB, orange), [](JpegFields& f) { f.progressive = true; }), orange},
        {"RGB, arithmetic coding",
         With(FlatPicture(JCS_RGB, orange), [](JpegFields& f) { f.arithmetic = true; }), orange},
        {"RGB, restart markers",
         With(FlatPicture(JCS_RGB, orange, 16, 48), [](JpegFields& f) { f.restartRows = 1; }),
         orange},
        {"RGB stored as RGB",
         With(FlatPicture(JCS_RGB, orange), [](JpegFields& f) { f.stored = JCS_RGB; }), orange},
        {"RGB, colour at full resolution, tables made for the picture",
         With(FlatPicture(JCS_RGB, orange),
              [](JpegFields& f) {
                  f.fullChroma = true;
                  f.optimize = true;
              }),
         orange},
        {"greyscale", FlatPicture(JCS_GRAYSCALE, {77}), {77, 77, 77}},
        {"greyscale, progressive",
         With(FlatPicture(JCS_GRAYSCALE, {200}), [](JpegFields& f) { f.progressive = true; }),
         {200, 200, 200}},
        // Adobe files store the inks inverted: 255 is no ink.
        {"CMYK (Adobe), cyan 0 magenta 1 yellow 1 black 0",
         FlatPicture(JCS_CMYK, {255, 0, 0, 255}),
         {255, 0, 0}},
        {"CMYK (Adobe), black ink at one half",
         FlatPicture(JCS_CMYK, {255, 255, 255, 127}),
         {127, 127, 127}},
        {"CMYK (Adobe), cyan at one half",
         FlatPicture(JCS_CMYK, {127, 255, 255, 255}),
         {127, 255, 255}},
        {"YCCK (Adobe)",
         With(FlatPicture(JCS_CMYK, {255, 0, 0, 255}), [](JpegFields& f) { f.stored = JCS_YCCK; }),
         {255, 0, 0}},
        {"CMYK without an Adobe marker, inks not inverted",
         With(FlatPicture(JCS_CMYK, {0, 255, 255, 0}),
              [](JpegFields& f) { f.adobeMarker = false; }),
         {255, 0, 0}},
        {"CMYK without an Adobe marker, black at one half",
         With(FlatPicture(JCS_CMYK, {0, 0, 0, 128}), [](JpegFields& f) { f.adobeMarker = false; }),
         {127, 127, 127}},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = MakeJpeg(c.fields);
        const picture::Image image = DecodeJpeg(file.data(), file.size(), "pic.jpg");
        ASSERT_EQ(image.width, c.fields.width);
        ASSERT_EQ(image.height, c.fields.height);
        const uint8_t* p = image.rgba.get();
        for (size_t i = 0; i < size_t(image.width) * size_t(image.height); ++i, p += 4) {
            ASSERT_TRUE(Near(p, c.rgb)) << "pixel " << i << " is " << Describe(p);
            ASSERT_EQ(p[3], 255) << "alpha of pixel " << i;
        }
    }
}

TEST(JpegDecoder, RowsComeTopRowFirstAndPixelsLeftToRight) {
    // 32 × 32 quadrants: red, green over blue, white.
    const Bytes red = {255, 0, 0}, green = {0, 255, 0}, blue = {0, 0, 255}, white = {255, 255, 255};
    JpegFields f;
    f.width = 32;
    f.height = 32;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const Bytes& c = y < 16 ? (x < 16 ? red : green) : (x < 16 ? blue : white);
            f.samples.insert(f.samples.end(), c.begin(), c.end());
        }
    const Bytes file = MakeJpeg(f);
    const picture::Image image = DecodeJpeg(file.data(), file.size(), "pic.jpg");
    ASSERT_EQ(image.width, 32);
    ASSERT_EQ(image.height, 32);
    const struct {
        int x, y;
        Bytes rgb;
    } probes[] = {{4, 4, red}, {27, 4, green}, {4, 27, blue}, {27, 27, white}};
    for (const auto& p : probes) {
        const uint8_t* px = image.Row(p.y) + p.x * 4;
        EXPECT_TRUE(Near(px, p.rgb, 8)) << p.x << "," << p.y << " is " << Describe(px);
    }
}

TEST(JpegDecoder, SidesThatAreNoMultipleOfTheBlockSizeAreKept) {
    for (const auto& size : {std::pair<int, int>{1, 1}, {17, 9}, {9, 33}}) {
        const Bytes file = MakeJpeg(FlatPicture(JCS_RGB, {1, 2, 3}, size.first, size.second));
        const picture::Image image = DecodeJpeg(file.data(), file.size(), "pic.jpg");
        EXPECT_EQ(image.width, size.first);
        EXPECT_EQ(image.height, size.second);
    }
}

Bytes Sized(Bytes jpeg, uint16_t width, uint16_t height) {
    fixtures::SetJpegSize(jpeg, fixtures::FindFrameHeader(jpeg), width, height);
    return jpeg;
}

Bytes Cut(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

TEST(JpegDecoder, DamagedAndHostileFilesRaiseTheirMessage) {
    const Bytes good = MakeJpeg(FlatPicture(JCS_RGB, {9, 99, 199}));
    const Bytes unknown = MakeJpeg(
        With(FlatPicture(JCS_UNKNOWN, {1, 2}), [](JpegFields& f) { f.stored = JCS_UNKNOWN; }));
    const std::string bytes = std::to_string(good.size());
    const struct {
        const char* what;
        Bytes file;
        std::string message; // after "pic.jpg: "
    } cases[] = {
        {"empty", {}, "Empty input file"},
        {"a bitmap", {'B', 'M', 0, 0, 0, 0}, "Not a JPEG file: starts with 0x42 0x4d"},
        {"cut after the headers", Cut(good, good.size() / 2), "Premature end of JPEG file"},
        {"cut before the end marker", Cut(good, good.size() - 2), "Premature end of JPEG file"},
        {"65500 x 65500 pixels in a small file", Sized(good, 65500, 65500),
         "picture too large (65500 x 65500 pixels)"},
        {"16384 x 16384 pixels in a small file", Sized(good, 16384, 16384),
         "picture too large for its data (16384 x 16384 pixels in " + bytes + " bytes)"},
        {"65535 pixels wide", Sized(good, 65535, 16),
         "Maximum supported image dimension is 65500 pixels"},
        {"width 0", Sized(good, 0, 16), "Empty JPEG image (DNL not supported)"},
        {"two colour components", unknown, "unsupported colour space (2 components)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            DecodeJpeg(c.file.data(), c.file.size(), "pic.jpg");
            ADD_FAILURE() << "decoded";
        } catch (const ImageError& e) {
            EXPECT_EQ(std::string(e.what()), "pic.jpg: " + c.message);
        }
    }
}

// Under the sanitizers a read or write outside a buffer fails the test.
void ExpectCleanOutcome(const Bytes& file, const std::string& what) {
    try {
        const picture::Image image = DecodeJpeg(file.data(), file.size(), "pic.jpg");
        ASSERT_GT(image.width, 0) << what;
        ASSERT_GT(image.height, 0) << what;
        // Every promised byte is there (the sanitizers check the reads).
        unsigned sum = 0;
        for (size_t i = 0; i < size_t(image.width) * size_t(image.height) * 4; ++i)
            sum += image.rgba[i];
        volatile unsigned sink = sum;
        (void)sink;
    } catch (const ImageError& e) {
        ASSERT_EQ(std::string(e.what()).rfind("pic.jpg: ", 0), 0u) << what;
    }
}

std::vector<JpegFields> DamageSubjects() {
    JpegFields texture;
    texture.width = 16;
    texture.height = 16;
    texture.quality = 75;
    for (int i = 0; i < 16 * 16 * 3; ++i)
        texture.samples.push_back(uint8_t(i * 37 % 251));
    return {
        texture,
        With(texture, [](JpegFields& f) { f.progressive = true; }),
        With(texture, [](JpegFields& f) { f.arithmetic = true; }),
        With(texture, [](JpegFields& f) { f.restartRows = 1; }),
        With(texture, [](JpegFields& f) { f.fullChroma = true; }),
        FlatPicture(JCS_GRAYSCALE, {90}),
        FlatPicture(JCS_CMYK, {10, 20, 30, 40}, 8, 8),
    };
}

TEST(JpegDecoder, EveryCutIsAnErrorAndNoByteChangeCrashes) {
    for (const JpegFields& made : DamageSubjects()) {
        const Bytes file = MakeJpeg(made);
        for (size_t n = 0; n + 1 < file.size(); ++n) {
            SCOPED_TRACE("cut to " + std::to_string(n) + " of " + std::to_string(file.size()));
            EXPECT_THROW(DecodeJpeg(file.data(), n, "pic.jpg"), ImageError);
        }
        for (size_t at = 0; at < file.size(); ++at)
            for (uint8_t v : {0x00, 0x01, 0x80, 0xFF}) {
                Bytes damaged = file;
                damaged[at] = v;
                ExpectCleanOutcome(damaged,
                                   "byte " + std::to_string(at) + " = " + std::to_string(v));
            }
    }
}

// libjpeg's own RGB output at its default parameters, rows top first.
Bytes PlainRgb(const Bytes& file, int* width, int* height) {
    jpeg_decompress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    *width = int(info.output_width);
    *height = int(info.output_height);
    Bytes rgb(size_t(*width) * size_t(*height) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &rgb[size_t(info.output_scanline) * size_t(*width) * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return rgb;
}

// TTexture's pictures are libjpeg's RGB at its defaults, bit for bit, bottom
// row first, whatever the EXIF tag says.
TEST(JpegDecoder, TextureOptionsGiveLibjpegsOwnRgbBottomRowFirst) {
    for (const JpegFields& made : DamageSubjects()) {
        if (made.input == JCS_CMYK) continue; // converted here, not by libjpeg
        const Bytes file = fixtures::WithExifOrientation(MakeJpeg(made), 6);
        int width = 0, height = 0;
        const Bytes rgb = PlainRgb(file, &width, &height);
        const picture::Image image =
            DecodeJpeg(file.data(), file.size(), "pic.jpg", picture::TextureJpeg());
        ASSERT_EQ(image.width, width);
        ASSERT_EQ(image.height, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = image.Row(height - 1 - y) + x * 4;
                const uint8_t* q = &rgb[(size_t(y) * width + x) * 3];
                ASSERT_TRUE(p[0] == q[0] && p[1] == q[1] && p[2] == q[2] && p[3] == 255)
                    << x << "," << y;
            }
    }
}

TEST(JpegDecoder, ReadsAFileAsItDecodesMemory) {
    fixtures::ScratchDir dir;
    const Bytes file = MakeJpeg(FlatPicture(JCS_GRAYSCALE, {50}, 24, 8));
    const picture::Image fromFile = picture::LoadJpegFile(dir.Write("pic.jpg", file));
    const picture::Image fromMemory = DecodeJpeg(file.data(), file.size(), "pic.jpg");
    EXPECT_EQ(fromFile.width, 24);
    EXPECT_EQ(fromFile.height, 8);
    EXPECT_EQ(fromMemory.width, 24);
    EXPECT_EQ(fromMemory.height, 8);
    EXPECT_EQ(std::memcmp(fromFile.rgba.get(), fromMemory.rgba.get(), 24 * 8 * 4), 0);

    const std::string big = dir.Write("big.jpg", Sized(file, 16384, 16384));
    try {
        picture::LoadJpegFile(big);
        ADD_FAILURE() << "decoded";
    } catch (const ImageError& e) {
        EXPECT_EQ(std::string(e.what()),
                  big + ": picture too large for its data (16384 x 16384 pixels in " +
                      std::to_string(file.size()) + " bytes)");
    }
}

TEST(JpegDecoder, FileErrorsNameTheFile) {
    fixtures::ScratchDir dir;
    const std::string missing = dir.Path() + "/missing.jpg";
    const std::string empty = dir.Write("empty.jpg", {});
    const std::string cut =
        dir.Write("cut.jpg", Cut(MakeJpeg(FlatPicture(JCS_RGB, {1, 2, 3})), 300));
    const std::string folder = dir.Path() + "/folder.jpg";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string fifo = dir.Path() + "/fifo.jpg"; // opening it must not wait for a writer
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    alarm(10);
    const struct {
        std::string path, message;
    } cases[] = {
        {missing, missing + ": cannot open (No such file or directory)"},
        {empty, empty + ": Empty input file"},
        {cut, cut + ": Premature end of JPEG file"},
        {folder, folder + ": not a regular file (a folder)"},
        {fifo, fifo + ": not a regular file (a FIFO)"},
    };
    for (const auto& c : cases) {
        try {
            picture::LoadJpegFile(c.path);
            ADD_FAILURE() << c.path << " decoded";
        } catch (const ImageError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    alarm(0);
}

} // namespace
