// SPDX-License-Identifier: MIT
// The JPEG decoder on libjpeg. libjpeg reports errors through error_exit, which
// must not return: ours longjmps back into Guarded, and the error is raised as
// an ImageError only after jpeg_destroy_decompress, from ordinary C++ code.
// Every frame the longjmp crosses (libjpeg's, Guarded's and the step's) holds
// trivially destructible objects only. Rows are decoded as RGBA into the
// picture's own buffer, or through one row of scratch when the orientation
// turns rows into columns or reverses them.
#include "picture/jpeg.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include <jerror.h>
#include <jpeglib.h> // after <cstdio>: it needs FILE and size_t

#include "picture/file.h"

namespace picture {

namespace {

constexpr uint64_t MaxSide = 65500; // libjpeg's own limit on either side

struct ErrorTrap {
    jpeg_error_mgr manager; // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

struct Decoder {
    jpeg_decompress_struct info;
    ErrorTrap trap;
};
static_assert(std::is_trivially_destructible<Decoder>::value, "a longjmp may cross it");

void TrapError(j_common_ptr common) {
    ErrorTrap* trap = reinterpret_cast<ErrorTrap*>(common->err);
    common->err->format_message(common, trap->message);
    std::longjmp(trap->jump, 1);
}

// Warnings (level −1) that mean picture data were lost and replaced by grey: a
// file cut short, a scan that ends early, a lost restart marker. The others
// (extraneous bytes between markers and the like) leave the picture whole.
void TrapWarning(j_common_ptr common, int level) {
    if (level >= 0) return; // trace messages
    const int code = common->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC)
        TrapError(common);
    ++common->err->num_warnings;
}

// Runs one step of libjpeg calls; false when libjpeg raised an error (its text
// is in d.trap.message). Never inlined (it calls setjmp).
template <typename Step> bool Guarded(Decoder& d, const Step& step) {
    static_assert(std::is_trivially_destructible<Step>::value, "a longjmp may cross it");
    if (setjmp(d.trap.jump) != 0) return false;
    step();
    return true;
}

constexpr unsigned ExifApp1 = JPEG_APP0 + 1;
constexpr int ScaleDenominator = 8; // libjpeg-turbo scales by n/8, n = 1 … 16
// The eighths worth decoding at: 5/8 … 7/8 take longer than 8/8 here (a 6000 ×
// 4000 picture: 1/8 120 ms, 2/8 190, 3/8 230, 4/8 220, 5/8 350, 6/8 430, 7/8 530, 8/8 290).
constexpr int Scales[] = {1, 2, 3, 4, 8};
// Decoded rows turned into columns per pass: 16 pixels of 4 bytes fill one
// 64-byte cache line of an output row.
constexpr int TurnedRows = 16;

// The orientation in the first APP1 segment that is an EXIF one; 1 when none is.
int FindOrientation(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
        if (m->marker != ExifApp1) continue;
        const int o = ExifOrientation(m->data, m->data_length);
        if (o != 0) return o;
    }
    return Upright;
}

class Session {
  public:
    Session(const std::string& name) : name_(name) {
        d_.info.err = jpeg_std_error(&d_.trap.manager);
        d_.trap.manager.error_exit = TrapError;
        d_.trap.manager.emit_message = TrapWarning;
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // Harmless on a zeroed or already destroyed decoder.
    ~Session() { jpeg_destroy_decompress(&d_.info); }

    // data/size is the whole file when file is null; otherwise libjpeg reads
    // file, which holds fileBytes bytes.
    Image Decode(const uint8_t* data, size_t size, std::FILE* file, uint64_t fileBytes,
                 const JpegOptions& options) {
        jpeg_decompress_struct& info = d_.info;
        Check(Guarded(d_, [&] { jpeg_create_decompress(&info); }));
        info.mem->max_memory_to_use = JpegMaxDecoderMemory;
        Check(Guarded(d_, [&] {
            if (file)
                jpeg_stdio_src(&info, file);
            else
                jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
        }));
        // Up to one whole segment: EXIF lives in the first 64 KiB of a file.
        if (options.orient) Check(Guarded(d_, [&] { jpeg_save_markers(&info, ExifApp1, 0xFFFF); }));
        Check(Guarded(d_, [&] { jpeg_read_header(&info, TRUE); }));

        const uint64_t width = info.image_width, height = info.image_height;
        const std::string dims = std::to_string(width) + " x " + std::to_string(height);
        size_t pixels = 0;
        if (width > MaxSide || height > MaxSide || !ImageSize(width, height, 1, pixels) ||
            pixels > MaxPicturePixels)
            Refuse("picture too large (" + dims + " pixels)");
        const uint64_t leastBytes = (pixels + JpegMaxPixelsPerByte - 1) / JpegMaxPixelsPerByte;
        if (leastBytes > fileBytes)
            Refuse("picture too large for its data (" + dims + " pixels in " +
                   std::to_string(fileBytes) + " bytes)");

        switch (info.jpeg_color_space) {
        case JCS_GRAYSCALE:
        case JCS_YCbCr:
        case JCS_RGB:
            info.out_color_space = JCS_EXT_RGBA; // the fourth byte comes out as 255
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            info.out_color_space = JCS_CMYK; // libjpeg turns YCCK into CMYK
            break;
        default:
            Refuse("unsupported colour space (" + std::to_string(info.num_components) +
                   " components)");
        }

        int orientation = options.orient ? FindOrientation(info) : Upright;
        if (options.order == RowOrder::BottomFirst) orientation = UpsideDownOf(orientation);
        if (options.minWidth > 0 || options.minHeight > 0)
            ChooseScale(orientation, options.minWidth, options.minHeight);

        Check(Guarded(d_, [&] { jpeg_start_decompress(&info); }));
        const bool cmyk = info.out_color_space == JCS_CMYK;
        if (info.output_components != 4) Refuse("unexpected decoder output");

        const int32_t decodedWidth = static_cast<int32_t>(info.output_width);
        const int32_t decodedHeight = static_cast<int32_t>(info.output_height);
        const bool swap = SwapsSides(orientation);
        Image out;
        out.width = swap ? decodedHeight : decodedWidth;
        out.height = swap ? decodedWidth : decodedHeight;
        size_t bytes = 0;
        ImageSize(info.output_width, info.output_height, 4, bytes); // within the cap, checked above
        out.rgba.reset(new uint8_t[bytes]);
        uint8_t* const pixelsOut = out.rgba.get();

        const Placement place(orientation, decodedWidth, decodedHeight);
        // Rows that stay rows, left to right, are decoded in place. Rows that
        // become columns are taken TurnedRows at a time, so that each output
        // row receives that many neighbouring pixels at once.
        const bool inPlace = place.across == 1;
        const int block = inPlace ? 1 : swap ? TurnedRows : 1;
        const size_t stride = size_t(decodedWidth) * 4;
        std::vector<uint8_t> scratch(inPlace ? 0 : stride * size_t(block));
        // Adobe's files (the usual CMYK ones) store the inks inverted.
        const bool inverted = info.saw_Adobe_marker;

        JSAMPROW rows[TurnedRows];
        while (info.output_scanline < info.output_height) {
            const ptrdiff_t y0 = info.output_scanline;
            const int count = int(std::min<ptrdiff_t>(block, ptrdiff_t(info.output_height) - y0));
            for (int k = 0; k < count; ++k)
                rows[k] = inPlace ? pixelsOut + (place.origin + (y0 + k) * place.down) * 4
                                  : scratch.data() + stride * size_t(k);
            for (int got = 0; got < count;) {
                JDIMENSION n = 0;
                Check(Guarded(d_, [&] {
                    n = jpeg_read_scanlines(&info, rows + got, JDIMENSION(count - got));
                }));
                if (n == 0) Refuse("decoder delivered no row");
                got += int(n);
            }
            if (cmyk)
                for (int k = 0; k < count; ++k)
                    InksToRgba(rows[k], decodedWidth, inverted);
            if (inPlace) continue;
            for (int32_t x = 0; x < decodedWidth; ++x) {
                const ptrdiff_t at = place.origin + x * place.across + y0 * place.down;
                for (int k = 0; k < count; ++k)
                    std::memcpy(pixelsOut + (at + k * place.down) * 4, rows[k] + ptrdiff_t(x) * 4,
                                4);
            }
        }
        Check(Guarded(d_, [&] { jpeg_finish_decompress(&info); }));
        return out;
    }

  private:
    void Check(bool ok) {
        if (!ok) Refuse(d_.trap.message);
    }

    [[noreturn]] void Refuse(const std::string& what) {
        const std::string text = name_ + ": " + what;
        jpeg_destroy_decompress(&d_.info);
        throw ImageError(text);
    }

    // The smallest of Scales whose output, turned by orientation, is at least
    // minWidth × minHeight; full size when even that is smaller.
    void ChooseScale(int orientation, int32_t minWidth, int32_t minHeight) {
        jpeg_decompress_struct& info = d_.info;
        for (int n : Scales) {
            info.scale_num = static_cast<unsigned>(n);
            info.scale_denom = ScaleDenominator;
            Check(Guarded(d_, [&] { jpeg_calc_output_dimensions(&info); }));
            int64_t w = info.output_width, h = info.output_height;
            if (SwapsSides(orientation)) std::swap(w, h);
            if (w >= minWidth && h >= minHeight) return;
        }
    }

    // Red = (1 − cyan)(1 − black) and so on, each ink 0 … 255; in place, one
    // whole pixel at a time.
    static void InksToRgba(uint8_t* p, int32_t width, bool inverted) {
        const unsigned flip = inverted ? 0 : 255;
        for (int32_t x = 0; x < width; ++x, p += 4) {
            const unsigned k = p[3] ^ flip;
            uint8_t rgba[4];
            for (int c = 0; c < 3; ++c)
                rgba[c] = static_cast<uint8_t>(((p[c] ^ flip) * k + 127) / 255);
            rgba[3] = 255;
            std::memcpy(p, rgba, 4);
        }
    }

    const std::string& name_;
    Decoder d_{}; // zeroed: jpeg_destroy_decompress does nothing until it is created
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

int ExifOrientation(const uint8_t* app1, size_t size) {
    // "Exif\0\0", then the TIFF structure.
    static const uint8_t signature[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (size < 6 + 8 || std::memcmp(app1, signature, 6) != 0) return 0;
    return TiffOrientation(app1 + 6, size - 6);
}

Image DecodeJpeg(const uint8_t* data, size_t size, const std::string& name,
                 const JpegOptions& options) {
    return Session(name).Decode(data, size, nullptr, size, options);
}

Image LoadJpegFile(const std::string& path, const JpegOptions& options) {
    size_t size = 0;
    const int fd = OpenRegularFile(path, size);
    std::unique_ptr<std::FILE, FileCloser> file(fdopen(fd, "rb"));
    if (!file) {
        const int error = errno;
        close(fd);
        throw ImageError(path + ": cannot open (" + std::strerror(error) + ")");
    }
    return Session(path).Decode(nullptr, 0, file.get(), static_cast<uint64_t>(size), options);
}

} // namespace picture
