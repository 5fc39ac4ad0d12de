// SPDX-License-Identifier: MIT
// The PNG reader. libpng reports errors through its error function, which must
// not return: ours longjmps back into Guarded, and the error is raised as an
// ImageError only after png_destroy_read_struct, from ordinary C++ code. Every
// frame the longjmp crosses holds trivially destructible objects only.
#include "picture/png.h"

#include <csetjmp>
#include <cstring>
#include <type_traits>

#include <png.h>

#include "picture/alpha.h"

namespace picture {

namespace {

constexpr size_t SignatureSize = 8;
constexpr size_t MessageSize = 200;
// Ancillary chunks (text, profiles) may take this many bytes at most, and
// this many chunks: enough for any camera's file, little for a hostile one.
constexpr png_alloc_size_t MaxChunkBytes = 8u << 20;
constexpr png_uint_32 MaxChunks = 1000;

struct Source {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

struct Trap {
    std::jmp_buf jump;
    char message[MessageSize];
};
static_assert(std::is_trivially_destructible<Trap>::value, "a longjmp may cross it");

void TrapError(png_structp png, png_const_charp message) {
    Trap* trap = static_cast<Trap*>(png_get_error_ptr(png));
    std::strncpy(trap->message, message ? message : "libpng error", MessageSize - 1);
    trap->message[MessageSize - 1] = 0;
    std::longjmp(trap->jump, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep out, size_t count) {
    Source* s = static_cast<Source*>(png_get_io_ptr(png));
    if (count > s->size - s->pos) png_error(png, "file cut short");
    std::memcpy(out, s->data + s->pos, count);
    s->pos += count;
}

// Runs one step of libpng calls; false when libpng raised an error (its text
// is in trap.message).
template <typename Step> bool Guarded(Trap& trap, const Step& step) {
    static_assert(std::is_trivially_destructible<Step>::value, "a longjmp may cross it");
    if (setjmp(trap.jump) != 0) return false;
    step();
    return true;
}

class Session {
  public:
    Session(const std::string& name) : name_(name) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() { Destroy(); }

    Image Decode(const uint8_t* data, size_t size) {
        if (size < SignatureSize || png_sig_cmp(data, 0, SignatureSize) != 0)
            Refuse("not a PNG file (bad signature)");
        source_ = Source{data, size, 0};
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &trap_, TrapError, IgnoreWarning);
        if (!png_) Refuse("out of memory");
        Check(Guarded(trap_, [&] {
            info_ = png_create_info_struct(png_);
            if (!info_) png_error(png_, "out of memory");
            png_set_read_fn(png_, &source_, ReadFromMemory);
            png_set_chunk_malloc_max(png_, MaxChunkBytes);
            png_set_chunk_cache_max(png_, MaxChunks);
            png_read_info(png_, info_);
        }));

        png_uint_32 width = 0, height = 0;
        int depth = 0, colour = 0, interlace = 0;
        Check(Guarded(trap_, [&] {
            png_get_IHDR(png_, info_, &width, &height, &depth, &colour, &interlace, nullptr,
                         nullptr);
        }));
        CheckSize(width, height, depth, colour, size);

        int passes = 1;
        bool ok = Guarded(trap_, [&] {
            if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
            if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
            const bool transparency = png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
            if (transparency) png_set_tRNS_to_alpha(png_);
            if (depth == 16) png_set_scale_16(png_);
            if (!(colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png_);
            if (!(colour & PNG_COLOR_MASK_ALPHA) && !transparency)
                png_set_filler(png_, 0xFF, PNG_FILLER_AFTER);
            passes = png_set_interlace_handling(png_);
            png_read_update_info(png_, info_);
        });
        Check(ok);
        if (png_get_rowbytes(png_, info_) != size_t(width) * 4 ||
            png_get_bit_depth(png_, info_) != 8)
            Refuse("unexpected decoder output");

        Image out;
        out.width = static_cast<int32_t>(width);
        out.height = static_cast<int32_t>(height);
        size_t bytes = 0;
        ImageSize(width, height, 4, bytes); // within the cap, checked above
        out.rgba.reset(new uint8_t[bytes]);
        // Every pass of an interlaced picture fills in more of the same rows.
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y) {
                png_bytep row = out.Row(static_cast<int32_t>(y));
                Check(Guarded(trap_, [&] { png_read_row(png_, row, nullptr); }));
            }
        Check(Guarded(trap_, [&] { png_read_end(png_, nullptr); }));
        OntoBlack(out.rgba.get(), size_t(width) * height);
        return out;
    }

  private:
    void CheckSize(uint64_t width, uint64_t height, int depth, int colour, size_t fileBytes) {
        const std::string dims = std::to_string(width) + " x " + std::to_string(height);
        size_t pixels = 0;
        if (!ImageSize(width, height, 1, pixels) || pixels > MaxPicturePixels)
            Refuse("picture too large (" + dims + " pixels)");
        // Filtered rows: a filter byte, then the samples packed at depth bits.
        const unsigned channels = colour == PNG_COLOR_TYPE_RGB          ? 3
                                  : colour == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                  : colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                        : 1;
        const uint64_t rowBytes = 1 + (width * channels * unsigned(depth) + 7) / 8;
        const uint64_t least = rowBytes * height / PngMaxBytesPerByte;
        if (least > fileBytes)
            Refuse("picture too large for its data (" + dims + " pixels in " +
                   std::to_string(fileBytes) + " bytes)");
    }

    void Check(bool ok) {
        if (!ok) Refuse(trap_.message);
    }

    [[noreturn]] void Refuse(const std::string& what) {
        const std::string text = name_ + ": " + what;
        Destroy();
        throw ImageError(text);
    }

    void Destroy() {
        if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
        png_ = nullptr;
        info_ = nullptr;
    }

    const std::string& name_;
    Trap trap_{};
    Source source_{};
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

} // namespace

Image DecodePng(const uint8_t* data, size_t size, const std::string& name) {
    return Session(name).Decode(data, size);
}

} // namespace picture
