// The JPEG decoder on libjpeg. libjpeg reports errors through error_exit, which
// must not return: ours longjmps back into Guarded, and the error is raised as
// an ImageError only after jpeg_destroy_decompress, from ordinary C++ code.
// Every frame the longjmp crosses (libjpeg's, Guarded's and the step's) holds
// trivially destructible objects only.
#include "platform/jpeg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

#include <jerror.h>
#include <jpeglib.h> // after <cstdio>: it needs FILE and size_t

namespace platform {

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
    JpegImage Decode(const uint8_t* data, size_t size, std::FILE* file, uint64_t fileBytes) {
        jpeg_decompress_struct& info = d_.info;
        Check(Guarded(d_, [&] { jpeg_create_decompress(&info); }));
        info.mem->max_memory_to_use = JpegMaxDecoderMemory;
        Check(Guarded(d_, [&] {
            if (file)
                jpeg_stdio_src(&info, file);
            else
                jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
        }));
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
            info.out_color_space = JCS_RGB;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            info.out_color_space = JCS_CMYK; // libjpeg turns YCCK into CMYK
            break;
        default:
            Refuse("unsupported colour space (" + std::to_string(info.num_components) +
                   " components)");
        }

        Check(Guarded(d_, [&] { jpeg_start_decompress(&info); }));
        const bool cmyk = info.out_color_space == JCS_CMYK;
        if (info.output_components != (cmyk ? 4 : 3)) Refuse("unexpected decoder output");

        JpegImage out;
        out.Width = static_cast<int32_t>(info.output_width);
        out.Height = static_cast<int32_t>(info.output_height);
        size_t bytes = 0;
        ImageSize(info.output_width, info.output_height, 3, bytes); // checked above
        out.Pixels.resize(bytes);
        std::vector<uint8_t> inks(cmyk ? size_t(info.output_width) * 4 : 0);
        // Adobe's files (the usual CMYK ones) store the inks inverted.
        const bool inverted = info.saw_Adobe_marker;

        while (info.output_scanline < info.output_height) {
            const size_t y = info.output_scanline;
            uint8_t* rgb = &out.Pixels[y * size_t(out.Width) * 3];
            JSAMPROW row = cmyk ? inks.data() : rgb;
            JDIMENSION got = 0;
            Check(Guarded(d_, [&] { got = jpeg_read_scanlines(&info, &row, 1); }));
            if (got != 1) Refuse("decoder delivered no row");
            if (cmyk) InksToRgb(inks.data(), rgb, out.Width, inverted);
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

    // Red = (1 − cyan)(1 − black) and so on, each ink 0 … 255.
    static void InksToRgb(const uint8_t* inks, uint8_t* rgb, int32_t width, bool inverted) {
        for (int32_t x = 0; x < width; ++x, inks += 4, rgb += 3) {
            const unsigned flip = inverted ? 0 : 255;
            const unsigned k = inks[3] ^ flip;
            for (int c = 0; c < 3; ++c)
                rgb[c] = static_cast<uint8_t>(((inks[c] ^ flip) * k + 127) / 255);
        }
    }

    const std::string& name_;
    Decoder d_{}; // zeroed: jpeg_destroy_decompress does nothing until it is created
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

JpegImage DecodeJpeg(const uint8_t* data, size_t size, const std::string& name) {
    return Session(name).Decode(data, size, nullptr, size);
}

JpegImage LoadJpegFile(const std::string& path) {
    // Non-blocking: a FIFO in the file's place must not hang the open.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw ImageError(path + ": cannot open (" + std::strerror(errno) + ")");
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        throw ImageError(path + ": cannot read (" + std::strerror(error) + ")");
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        throw ImageError(path + ": not a regular file");
    }
    std::unique_ptr<std::FILE, FileCloser> file(fdopen(fd, "rb"));
    if (!file) {
        const int error = errno;
        close(fd);
        throw ImageError(path + ": cannot open (" + std::strerror(error) + ")");
    }
    return Session(path).Decode(nullptr, 0, file.get(), static_cast<uint64_t>(st.st_size));
}

} // namespace platform
