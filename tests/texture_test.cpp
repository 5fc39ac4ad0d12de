// SPDX-License-Identifier: MIT
// TTexture: the choice of reader by extension, the RGBA layout bottom row
// first, the TGA reader's own rules and messages, and how failures leave it
// (error box and exit code 1, or the reader's error).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ios>
#include <string>
#include <system_error>
#include <vector>

#include "picture/image_size.h"
#include "picture/loader.h"
#include "platform/system.h"
#include "scene/texture.h"
#include "tests/texture_fixtures.h"

namespace {

using fixtures::BmpFields;
using fixtures::Bytes;
using fixtures::TgaFields;

struct Halted {
    int code;
};

std::vector<std::string> boxes;
void RecordBox(const std::string& text) {
    boxes.push_back(text);
}
void ThrowHalt(int code) {
    throw Halted{code};
}

Bytes TwoByTwoBitmap() { // top row red, green; bottom row blue, white
    BmpFields f;
    f.width = 2;
    f.height = 2;
    f.pixels = {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};
    return fixtures::MakeBmp(f);
}

Bytes SmallJpeg() {
    fixtures::JpegFields f;
    f.samples = fixtures::Flat(8, 8, {10, 200, 30});
    return fixtures::MakeJpeg(f);
}

Bytes Tga(uint16_t width, uint16_t height, uint8_t bits, Bytes pixels) {
    TgaFields f;
    f.width = width;
    f.height = height;
    f.bits = bits;
    f.pixels = std::move(pixels);
    return fixtures::MakeTga(f);
}

Bytes Cut(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

class Texture : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = platform::Sys;
        platform::Sys.ErrorBoxAbort = RecordBox;
        platform::Sys.Halt = ThrowHalt;
        boxes.clear();
    }
    void TearDown() override { platform::Sys = saved_; }

    // Loads path expecting the loader's own failure; gives the box's text.
    std::string FailureOf(const std::string& path) {
        try {
            TTexture texture(1, path);
            ADD_FAILURE() << path << " loaded";
        } catch (const Halted& halt) {
            EXPECT_EQ(halt.code, 1);
        }
        EXPECT_EQ(boxes.size(), 1u);
        return boxes.empty() ? std::string() : boxes.back();
    }

    fixtures::ScratchDir dir_;

  private:
    platform::SystemCalls saved_;
};

Bytes PixelsOf(const TTexture& t) {
    if (!t.Pixels) return {};
    return Bytes(t.Pixels.get(), t.Pixels.get() + size_t(t.Width) * size_t(t.Height) * 4);
}

TEST_F(Texture, TheTwoByTwoBitmapComesOutBottomRowFirstAsRgba) {
    const TTexture t(7, dir_.Write("Tolm_Vesk.bmp", TwoByTwoBitmap()));
    EXPECT_EQ(t.TextureID, 7);
    EXPECT_EQ(t.Width, 2);
    EXPECT_EQ(t.Height, 2);
    EXPECT_EQ(PixelsOf(t),
              (Bytes{0, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Texture, AnOddWidthBitmapKeepsItsColumns) {
    BmpFields f; // 3 × 2, blue green red bytes, rows padded to 12
    f.width = 3;
    f.height = 2;
    f.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
    const TTexture t(1, dir_.Write("odd.bmp", fixtures::MakeBmp(f)));
    EXPECT_EQ(PixelsOf(t), (Bytes{3,  2,  1,  255, 6,  5,  4,  255, 9,  8,  7,  255,    // bottom
                                  13, 12, 11, 255, 16, 15, 14, 255, 19, 18, 17, 255})); // top
}

TEST_F(Texture, AJpegComesOutBottomRowFirstWithOpaqueAlpha) {
    fixtures::JpegFields f; // 16 × 32: top half red, bottom half blue
    f.width = 16;
    f.height = 32;
    f.samples = fixtures::Flat(16, 16, {255, 0, 0});
    const Bytes blue = fixtures::Flat(16, 16, {0, 0, 255});
    f.samples.insert(f.samples.end(), blue.begin(), blue.end());
    const TTexture t(1, dir_.Write("pic.jpg", fixtures::MakeJpeg(f)));
    ASSERT_EQ(t.Width, 16);
    ASSERT_EQ(t.Height, 32);
    const uint8_t* bottom = &t.Pixels[0];
    const uint8_t* top = &t.Pixels[size_t(31 * 16) * 4];
    EXPECT_LT(bottom[0], 8);
    EXPECT_GT(bottom[2], 247);
    EXPECT_GT(top[0], 247);
    EXPECT_LT(top[2], 8);
    for (int i = 0; i < 16 * 32; ++i)
        ASSERT_EQ(t.Pixels[size_t(i) * 4 + 3], 255) << i;
}

TEST_F(Texture, TheFileNamesExtensionChoosesTheReader) {
    enum Kind { Bitmap, Jpeg, Targa, Junk };
    const struct {
        const char* name;
        Kind content;
        int32_t width; // 0: an empty picture
    } cases[] = {
        {"a.bmp", Bitmap, 2},
        {"a.Bmp", Bitmap, 2},
        {"a.BMP", Bitmap, 2},
        {"a.bMp", Bitmap, 2},
        {"a.jpg", Jpeg, 8},
        {"a.JPG", Jpeg, 8},
        {"a.Jpg", Jpeg, 8},
        {"a.tga", Targa, 3},
        {"a.TGA", Targa, 3},
        {"x.tga.bmp", Bitmap, 2},
        {".bmp", Bitmap, 2},
        {"a.jpeg", Junk, 0},
        {"a.png", Junk, 0},
        {"a.bmpx", Junk, 0},
        {"a.bmp.txt", Junk, 0},
        {"a", Junk, 0},
        {"a.", Junk, 0},
        {"dotted.bmp/picture", Junk, 0},
        {"dotted.d/picture", Junk, 0},
        {"a.b\xC3\xA9p", Junk, 0},
        {"a.bmp ", Junk, 0},
    };
    const Bytes files[] = {TwoByTwoBitmap(), SmallJpeg(), Tga(3, 1, 24, Bytes(9, 1)),
                           Bytes{'B', 'M', 'J', 'P', 'G', 0xFF, 0xD8, 0xFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TTexture t(5, dir_.Write(c.name, files[c.content]));
        EXPECT_EQ(t.TextureID, 5);
        EXPECT_EQ(t.Width, c.width);
        EXPECT_EQ(t.Height, c.width == 0 ? 0 : c.content == Jpeg ? 8 : c.content == Bitmap ? 2 : 1);
        EXPECT_EQ(t.Pixels == nullptr, c.width == 0);
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Texture, AMissingFileIsReportedBeforeTheExtensionIsLookedAt) {
    const std::string folder = dir_.Path() + "/folder.bmp";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const std::string& path : {dir_.Path() + "/missing.png", dir_.Path() + "/missing.bmp",
                                    dir_.Path() + "/missing", folder}) {
        boxes.clear();
        EXPECT_EQ(FailureOf(path), path + " not found");
    }
}

TEST_F(Texture, ABitmapOrJpegTheReaderRejectsLeavesAsItsErrorWithoutABox) {
    const struct {
        const char* name;
        Bytes content;
        std::string message; // after the path and ": "
    } cases[] = {
        {"junk.bmp", {'B', 'M', 'j', 'u', 'n', 'k'}, "not a BMP file (too short)"},
        {"targa.bmp", Tga(3, 1, 24, Bytes(9, 1)), "not a BMP file (bad signature)"},
        {"bitmap.jpg", TwoByTwoBitmap(), "Not a JPEG file: starts with 0x42 0x4d"},
        {"cut.jpg", Cut(SmallJpeg(), SmallJpeg().size() - 40), "Premature end of JPEG file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.Write(c.name, c.content);
        try {
            TTexture t(1, path);
            ADD_FAILURE() << "loaded";
        } catch (const picture::ImageError& e) {
            EXPECT_EQ(std::string(e.what()), path + ": " + c.message);
        }
    }
    EXPECT_TRUE(boxes.empty());
}

Bytes Plus(Bytes b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
    return b;
}

Bytes WithHeaderByte(Bytes b, size_t at, uint8_t v) {
    b.at(at) = v;
    return b;
}

TEST_F(Texture, TargaPixelsComeOutInStoredOrderAsRgba) {
    const Bytes twoBy1 = Tga(2, 1, 24, {10, 20, 30, 1, 2, 3});
    const Bytes rgba24 = {30, 20, 10, 255, 3, 2, 1, 255};
    TgaFields topLeft; // descriptor says top-left origin: rows are not turned
    topLeft.width = 1;
    topLeft.height = 2;
    topLeft.descriptor = 0x20;
    topLeft.pixels = {1, 2, 3, 4, 5, 6};
    TgaFields withId; // the ID bytes are not skipped: pixel data from offset 18
    withId.width = 2;
    withId.idLength = 5;
    withId.pixels = {10, 20, 30, 1, 2, 3};
    const struct {
        const char* what;
        Bytes file;
        int32_t width, height;
        Bytes rgba;
    } cases[] = {
        {"24-bit, exactly the header and the pixels", twoBy1, 2, 1, rgba24},
        {"24-bit, a footer after the pixels",
         Plus(twoBy1, {'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O', 'N'}), 2, 1, rgba24},
        {"32-bit keeps the stored alpha",
         Tga(2, 1, 32, {10, 20, 30, 40, 50, 60, 70, 0}),
         2,
         1,
         {30, 20, 10, 40, 70, 60, 50, 0}},
        {"rows stay in stored order",
         fixtures::MakeTga(topLeft),
         1,
         2,
         {3, 2, 1, 255, 6, 5, 4, 255}},
        {"image-ID length not consulted", fixtures::MakeTga(withId), 2, 1, rgba24},
        {"width 0: empty", Tga(0, 5, 24, {}), 0, 5, {}},
        {"height 0: empty", Tga(5, 0, 32, {1, 2, 3}), 5, 0, {}},
        {"0 x 0, header only", Tga(0, 0, 24, {}), 0, 0, {}},
        {"3 x 2 at 32 bits",
         Tga(3, 2, 32, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                        12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}),
         3,
         2,
         {2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 18, 17, 16, 19, 22, 21, 20, 23}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TTexture t(3, dir_.Write("pic.tga", c.file));
        EXPECT_EQ(t.TextureID, 3);
        EXPECT_EQ(t.Width, c.width);
        EXPECT_EQ(t.Height, c.height);
        EXPECT_EQ(PixelsOf(t), c.rgba);
        EXPECT_EQ(t.Pixels == nullptr, c.rgba.empty());
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Texture, TargaFailuresShowTheirMessageAndEndWithCode1) {
    const Bytes twoBy1 = Tga(2, 1, 24, {10, 20, 30, 1, 2, 3});
    const struct {
        const char* what;
        Bytes file;
        const char* suffix;
    } cases[] = {
        {"one byte short", Cut(twoBy1, twoBy1.size() - 1), " - read error"},
        {"32-bit, one byte short", Tga(2, 1, 32, {1, 2, 3, 4, 5, 6, 7}), " - read error"},
        {"header only, 1 x 1", Tga(1, 1, 24, {}), " - read error"},
        {"65535 x 65535 with a tiny body", Tga(65535, 65535, 32, {1, 2, 3, 4}), " - read error"},
        {"colour-map type 1", WithHeaderByte(twoBy1, 1, 1), " - unrecognized format"},
        {"image type 10 (run-length encoded)", WithHeaderByte(twoBy1, 2, 10),
         " - unrecognized format"},
        {"image type 3 (grey)", WithHeaderByte(twoBy1, 2, 3), " - unrecognized format"},
        {"image type 1 (colour-mapped)", WithHeaderByte(twoBy1, 2, 1), " - unrecognized format"},
        {"16 bits per pixel", WithHeaderByte(twoBy1, 16, 16), " - unrecognized format"},
        {"8 bits per pixel", WithHeaderByte(twoBy1, 16, 8), " - unrecognized format"},
        {"17 bytes", Cut(twoBy1, 17), " - unrecognized format"},
        {"empty file", {}, " - unrecognized format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        const std::string path = dir_.Write("pic.tga", c.file);
        EXPECT_EQ(FailureOf(path), path + c.suffix);
    }
}

TEST_F(Texture, AnOperatingSystemErrorOnATargaLeavesAsAnInputOutputError) {
    // A pipe cannot be positioned: the read of the pixel data fails.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const Bytes file = Tga(2, 1, 24, {10, 20, 30, 1, 2, 3});
    ASSERT_EQ(write(fds[1], file.data(), file.size()), ssize_t(file.size()));
    const std::string link = dir_.Path() + "/pipe.tga";
    ASSERT_EQ(symlink(("/proc/self/fd/" + std::to_string(fds[0])).c_str(), link.c_str()), 0);
    try {
        TTexture t(1, link);
        ADD_FAILURE() << "loaded";
    } catch (const std::ios_base::failure& e) {
        EXPECT_EQ(e.code(), std::error_code(ESPIPE, std::generic_category()));
        EXPECT_EQ(std::string(e.what()).rfind(link, 0), 0u) << e.what();
    }
    EXPECT_TRUE(boxes.empty());
    close(fds[0]);
    close(fds[1]);
}

// The picture loader's way in: the same picture, and where the constructor
// shows its box and ends the process, a StartFailure with the box's text.
TEST_F(Texture, ReadShowsNothingAndRaisesWhatTheConstructorShows) {
    const std::string bitmap = dir_.Write("Tolm_Vesk.bmp", TwoByTwoBitmap());
    const TTexture shown(3, bitmap);
    const picture::TextureImage read = ReadTexturePicture(bitmap);
    EXPECT_EQ(read.width, shown.Width);
    EXPECT_EQ(read.height, shown.Height);
    ASSERT_TRUE(read.rgba);
    EXPECT_EQ(Bytes(read.rgba.get(), read.rgba.get() + 16), PixelsOf(shown));

    const std::string tga = dir_.Write("pic.tga", Tga(2, 1, 16, {1, 2, 3, 4}));
    for (const std::string& path : {dir_.Path() + "/missing.bmp", tga}) {
        SCOPED_TRACE(path);
        boxes.clear();
        const std::string box = FailureOf(path);
        boxes.clear();
        try {
            TTexture::Read(1, path);
            ADD_FAILURE() << path << " loaded";
        } catch (const picture::StartFailure& e) {
            EXPECT_EQ(std::string(e.what()), box);
        }
        EXPECT_TRUE(boxes.empty()) << "a box from the loader's thread";
    }
}

} // namespace
