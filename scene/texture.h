// SPDX-License-Identifier: MIT
// TTexture: one picture file read into a plain buffer of red, green, blue and
// alpha bytes, bottom row first, as GL takes it for a GL_RGBA / GL_UNSIGNED_BYTE
// texture image.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

class TTexture {
  public:
    // Loads the picture at path; its kind comes from the file name's extension
    // in any case: ".BMP", ".JPG" or ".TGA". Any other extension gives an empty
    // picture (Width and Height 0, no Pixels) without opening the file.
    // A missing file, or a TGA file that is not uncompressed 24- or 32-bit
    // true-colour or holds too few pixel bytes, shows an error box with the path
    // and ends the process with exit code 1. A BMP or JPEG file its reader
    // rejects leaves as picture::ImageError; an operating-system error while a
    // TGA file is read leaves as std::ios_base::failure.
    TTexture(int32_t textureName, const std::string& path);
    virtual ~TTexture();

    // The constructor's work for the common case, a BMP file that exists, with
    // none of its messages: reads the picture ahead on another thread. Null for
    // any other file; a reader's error leaves as its exception. Whatever fails
    // here, the constructor does again where its messages belong.
    static std::unique_ptr<TTexture> ReadAhead(int32_t textureName, const std::string& path);
    TTexture(const TTexture&) = delete;
    TTexture& operator=(const TTexture&) = delete;

    int32_t TextureID = 0; // the caller's GL texture name, kept for the caller
    int32_t Width = 0;
    int32_t Height = 0;
    // Width × Height pixels of red, green, blue, alpha, with nothing between
    // pixels or rows; row 0 is the bottom row of the picture. Null when empty.
    std::unique_ptr<uint8_t[]> Pixels;

  private:
    TTexture() = default;
};
