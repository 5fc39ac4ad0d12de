// SPDX-License-Identifier: MIT
// The WebP reader. A still picture is decoded straight into the picture's own
// buffer; an animation through libwebp's animation decoder, which composes its
// first frame on the canvas. The EXIF chunk, when there is one, says how the
// stored picture is turned (its payload is a TIFF structure, which some
// writers put after JPEG's "Exif\0\0").
#include "picture/webp.h"

#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

#include "picture/alpha.h"
#include "picture/orientation.h"

namespace picture {

namespace {

struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimDeleter {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

const char* StatusText(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
        return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
        return "damaged WebP data";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "unsupported WebP feature";
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "file cut short";
    default:
        return "WebP decoding failed";
    }
}

// The orientation in the file's EXIF chunk; Upright without one.
int FindOrientation(const WebPDemuxer* demux) {
    if (!(WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & EXIF_FLAG)) return Upright;
    WebPChunkIterator chunk;
    if (!WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) return Upright;
    const uint8_t* p = chunk.chunk.bytes;
    size_t n = chunk.chunk.size;
    static const uint8_t jpegPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (n >= 6 && std::memcmp(p, jpegPrefix, 6) == 0) {
        p += 6;
        n -= 6;
    }
    const int o = TiffOrientation(p, n);
    WebPDemuxReleaseChunkIterator(&chunk);
    return o != 0 ? o : Upright;
}

} // namespace

Image DecodeWebp(const uint8_t* data, size_t size, const std::string& name, uint64_t maxPixels) {
    auto fail = [&name](const std::string& what) { throw ImageError(name + ": " + what); };
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data, size, &features);
    if (status != VP8_STATUS_OK) fail(StatusText(status));
    const uint64_t width = uint64_t(features.width), height = uint64_t(features.height);
    size_t bytes = 0;
    if (width == 0 || height == 0 || !ImageSize(width, height, 4, bytes) ||
        width * height > maxPixels)
        fail("picture too large (" + std::to_string(width) + " x " + std::to_string(height) +
             " pixels)");

    const WebPData whole = {data, size};
    const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&whole));
    if (!demux) fail("damaged WebP file (its chunks cannot be read)");
    const int orientation = FindOrientation(demux.get());

    Image stored;
    stored.width = static_cast<int32_t>(width);
    stored.height = static_cast<int32_t>(height);
    stored.rgba.reset(new uint8_t[bytes]);
    if (features.has_animation) {
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options)) fail("WebP decoder unavailable");
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        const std::unique_ptr<WebPAnimDecoder, AnimDeleter> anim(
            WebPAnimDecoderNew(&whole, &options));
        if (!anim) fail("damaged WebP animation");
        WebPAnimInfo info;
        if (!WebPAnimDecoderGetInfo(anim.get(), &info) || info.canvas_width != width ||
            info.canvas_height != height)
            fail("damaged WebP animation (canvas size)");
        uint8_t* frame = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(anim.get(), &frame, &timestamp) || !frame)
            fail("damaged WebP animation (first frame)");
        std::memcpy(stored.rgba.get(), frame, bytes);
    } else if (!WebPDecodeRGBAInto(data, size, stored.rgba.get(), bytes,
                                   static_cast<int>(width * 4))) {
        fail("damaged WebP data");
    }
    OntoBlack(stored.rgba.get(), size_t(width) * size_t(height));
    return Oriented(std::move(stored), orientation);
}

} // namespace picture
