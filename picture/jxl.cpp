// SPDX-License-Identifier: MIT
// The JPEG XL reader. libjxl is handed the whole file at once and asked for
// the basic information, then for the first full frame as 8-bit RGBA in the
// picture's own buffer, turned upright by the decoder (the orientation is part
// of the codestream's header, not of EXIF).
#include "picture/jxl.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include <jxl/decode.h>
#include <jxl/resizable_parallel_runner.h>

#include "picture/alpha.h"

namespace picture {

namespace {

[[noreturn]] void Refuse(const std::string& name, const std::string& what) {
    throw ImageError(name + ": " + what);
}

// A 12-megapixel picture took 0.8 s on one core here, 0.33 s on four.
constexpr uint32_t MaxThreads = 4;

struct DecoderDeleter {
    void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
struct RunnerDeleter {
    void operator()(void* r) const { JxlResizableParallelRunnerDestroy(r); }
};

} // namespace

Image DecodeJxl(const uint8_t* data, size_t size, const std::string& name, uint64_t maxPixels) {
    auto fail = [&name](const std::string& what) { Refuse(name, what); };
    const std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(JxlDecoderCreate(nullptr));
    JxlDecoder* const d = decoder.get();
    const std::unique_ptr<void, RunnerDeleter> runner(JxlResizableParallelRunnerCreate(nullptr));
    if (!d || !runner) fail("out of memory");
    if (JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetKeepOrientation(d, JXL_FALSE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(d, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetParallelRunner(d, JxlResizableParallelRunner, runner.get()) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(d, data, size) != JXL_DEC_SUCCESS)
        fail("JPEG XL decoder unavailable");
    JxlDecoderCloseInput(d);

    const JxlPixelFormat format = {4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    Image out;
    size_t bytes = 0;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(d);
        switch (status) {
        case JXL_DEC_BASIC_INFO: {
            JxlBasicInfo info;
            if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS) fail("damaged JPEG XL header");
            uint64_t width = info.xsize, height = info.ysize;
            if (!ImageSize(width, height, 4, bytes) || width * height > maxPixels)
                fail("picture too large (" + std::to_string(width) + " x " +
                     std::to_string(height) + " pixels)");
            // Orientations 5 … 8 swap the sides of the picture as seen.
            if (info.orientation >= JXL_ORIENT_TRANSPOSE) std::swap(width, height);
            out.width = static_cast<int32_t>(width);
            out.height = static_cast<int32_t>(height);
            JxlResizableParallelRunnerSetThreads(
                runner.get(),
                std::min(MaxThreads, JxlResizableParallelRunnerSuggestThreads(width, height)));
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            size_t needed = 0;
            if (out.width == 0 ||
                JxlDecoderImageOutBufferSize(d, &format, &needed) != JXL_DEC_SUCCESS ||
                needed != bytes)
                fail("unexpected decoder output");
            out.rgba.reset(new uint8_t[bytes]);
            if (JxlDecoderSetImageOutBuffer(d, &format, out.rgba.get(), bytes) != JXL_DEC_SUCCESS)
                fail("unexpected decoder output");
            break;
        }
        case JXL_DEC_FULL_IMAGE:
            // The first frame is enough: an animation shows its first.
            if (!out.rgba) fail("unexpected decoder output");
            OntoBlack(out.rgba.get(), bytes / 4);
            return out;
        case JXL_DEC_NEED_MORE_INPUT:
            Refuse(name, "file cut short");
        case JXL_DEC_SUCCESS:
            Refuse(name, "no picture in the file");
        case JXL_DEC_ERROR:
            Refuse(name, "damaged JPEG XL data");
        default:
            Refuse(name, "unexpected decoder event");
        }
    }
}

} // namespace picture
