// SPDX-License-Identifier: MIT
// TTexture, the default picture's reader: chooses the reader by extension, has
// the BMP and JPEG readers decode bottom row first straight into Pixels, and
// reads uncompressed true-colour TGA files itself.
#include "scene/texture.h"

#include <cerrno>
#include <cstdio>
#include <ios>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "picture/bitmap.h"
#include "picture/image_size.h"
#include "picture/jpeg.h"
#include "picture/loader.h"
#include "platform/system.h"

namespace {

constexpr size_t TgaHeaderSize = 18;
constexpr uint8_t TgaTrueColour = 2; // image type: uncompressed true-colour

// TTexture's own failures: the constructor shows the text in an error box,
// then ends the process with exit code 1.
[[noreturn]] void Fail(const std::string& text) {
    throw picture::StartFailure(text);
}

[[noreturn]] void RaiseIoError(const std::string& path) {
    const int code = errno != 0 ? errno : EIO;
    throw std::ios_base::failure(path, std::error_code(code, std::generic_category()));
}

// The file name's extension from its last ".", dot included, with a to z upper-cased;
// empty when the file name (not the directory) holds no dot.
std::string UpperExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < name) return "";
    std::string ext = path.substr(dot);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return ext;
}

// A reader's picture, decoded bottom row first, becomes the texture's.
void Take(TTexture& t, picture::Image&& image) {
    t.Width = image.width;
    t.Height = image.height;
    t.Pixels = std::move(image.rgba);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Uncompressed true-colour TGA: the pixel data always start at offset 18 and
// rows stay in stored order (the image-ID length and the descriptor are not
// looked at).
void LoadTarga(TTexture& t, const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) RaiseIoError(path);
    std::FILE* f = file.get();

    uint8_t header[TgaHeaderSize];
    if (std::fread(header, 1, TgaHeaderSize, f) != TgaHeaderSize)
        Fail(path + " - unrecognized format");
    const uint8_t colourMapType = header[1], imageType = header[2], bits = header[16];
    if (colourMapType != 0 || imageType != TgaTrueColour) Fail(path + " - unrecognized format");
    if (bits != 32 && bits != 24) Fail(path + " - unrecognized format");
    t.Width = header[12] + 256 * header[13];
    t.Height = header[14] + 256 * header[15];

    // At most 65535 × 65535 × 4 bytes: both sizes always fit.
    const size_t b = bits == 32 ? 4 : 3;
    size_t stored = 0, bytes = 0;
    picture::ImageSize(uint64_t(t.Width), uint64_t(t.Height), b, stored);
    picture::ImageSize(uint64_t(t.Width), uint64_t(t.Height), 4, bytes);

    // The file must hold the promised pixel bytes before a buffer is made for them.
    errno = 0;
    if (std::fseek(f, 0, SEEK_END) != 0) RaiseIoError(path);
    const long end = std::ftell(f);
    if (end < 0) RaiseIoError(path);
    if (uint64_t(end) < TgaHeaderSize || uint64_t(end) - TgaHeaderSize < stored)
        Fail(path + " - read error");

    if (stored > 0) {
        if (std::fseek(f, long(TgaHeaderSize), SEEK_SET) != 0) RaiseIoError(path);
        // The stored pixels go to the end of Pixels and are unpacked forwards in
        // place: pixel i's 4 output bytes never reach a later pixel's 3 input bytes.
        t.Pixels.reset(new uint8_t[bytes]);
        uint8_t* out = t.Pixels.get();
        uint8_t* in = out + (bytes - stored);
        if (std::fread(in, 1, stored, f) != stored) {
            if (std::ferror(f)) RaiseIoError(path);
            t.Pixels.reset(); // the file shrank since its length was taken
            Fail(path + " - read error");
        }
        const size_t count = stored / b;
        for (size_t i = 0; i < count; ++i, in += b, out += 4) {
            const uint8_t blue = in[0], green = in[1], red = in[2];
            const uint8_t alpha = b == 4 ? in[3] : 255;
            out[0] = red;
            out[1] = green;
            out[2] = blue;
            out[3] = alpha;
        }
    }
    errno = 0;
    if (std::fclose(file.release()) != 0) RaiseIoError(path);
}

} // namespace

void TTexture::Load(const std::string& path) {
    if (!platform::FileExists(path)) Fail(path + " not found");
    const std::string ext = UpperExtension(path);
    if (ext == ".BMP") {
        Take(*this, picture::LoadBitmapFile(path, picture::RowOrder::BottomFirst));
    } else if (ext == ".JPG") {
        Take(*this, picture::LoadJpegFile(path, picture::TextureJpeg()));
    } else if (ext == ".TGA") {
        LoadTarga(*this, path);
    }
}

TTexture::TTexture(int32_t textureName, const std::string& path) {
    TextureID = textureName;
    try {
        Load(path);
    } catch (const picture::StartFailure& e) {
        Pixels.reset();
        platform::Sys.ErrorBoxAbort(e.what());
        platform::Halt(1);
    }
}

std::unique_ptr<TTexture> TTexture::Read(int32_t textureName, const std::string& path) {
    std::unique_ptr<TTexture> texture(new TTexture());
    texture->TextureID = textureName;
    texture->Load(path);
    return texture;
}

picture::TextureImage TTexture::TakeImage() {
    picture::TextureImage image;
    image.width = Width;
    image.height = Height;
    image.rgba = std::move(Pixels);
    return image;
}

picture::TextureImage ReadTexturePicture(const std::string& path) {
    return TTexture::Read(0, path)->TakeImage();
}

TTexture::~TTexture() = default;
