// SPDX-License-Identifier: MIT
// The HEIF reader. libheif reads the boxes from the caller's buffer without a
// copy, refuses items larger than HeifMaxSide on either side, and decodes the
// primary image with its transforms to interleaved RGB(A), more than 8 bits
// scaled to 8 by libheif; any other output is refused.
#include "picture/heif.h"

#include <cstring>
#include <memory>

#include <libheif/heif.h>

#include "picture/alpha.h"

namespace picture {

namespace {

struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

// libheif registers its built-in decoders once, for every thread.
void InitialiseOnce() {
    static const bool done = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)done;
}

} // namespace

Image DecodeHeif(const uint8_t* data, size_t size, const std::string& name, uint64_t maxPixels) {
    auto fail = [&name](const std::string& what) { throw ImageError(name + ": " + what); };
    auto check = [&fail](const heif_error& e) {
        if (e.code != heif_error_Ok) fail(e.message && *e.message ? e.message : "HEIF error");
    };
    InitialiseOnce();
    const std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context) fail("out of memory");
    heif_context_set_maximum_image_size_limit(context.get(), HeifMaxSide);
    check(heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr));
    heif_image_handle* primary = nullptr;
    check(heif_context_get_primary_image_handle(context.get(), &primary));
    const std::unique_ptr<heif_image_handle, HandleDeleter> handle(primary);

    // The size as seen, after the transforms (a quarter turn swaps the sides).
    const int w = heif_image_handle_get_width(handle.get());
    const int h = heif_image_handle_get_height(handle.get());
    const uint64_t width = w > 0 ? uint64_t(w) : 0, height = h > 0 ? uint64_t(h) : 0;
    size_t bytes = 0;
    if (width == 0 || height == 0) fail("no picture size in the file");
    if (!ImageSize(width, height, 4, bytes) || width * height > maxPixels)
        fail("picture too large (" + std::to_string(width) + " x " + std::to_string(height) +
             " pixels)");

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const bool premultiplied = heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
    const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(
        heif_decoding_options_alloc());
    if (!options) fail("out of memory");
    options->convert_hdr_to_8bit = 1;
    heif_image* decodedImage = nullptr;
    check(heif_decode_image(handle.get(), &decodedImage, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                            options.get()));
    const std::unique_ptr<heif_image, ImageDeleter> decoded(decodedImage);

    const int channels = alpha ? 4 : 3;
    const int bits = heif_image_get_bits_per_pixel_range(decoded.get(), heif_channel_interleaved);
    if (heif_image_get_width(decoded.get(), heif_channel_interleaved) != w ||
        heif_image_get_height(decoded.get(), heif_channel_interleaved) != h ||
        heif_image_get_bits_per_pixel(decoded.get(), heif_channel_interleaved) != channels * 8 ||
        bits != 8)
        fail("unexpected decoder output");
    int stride = 0;
    const uint8_t* plane =
        heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    if (!plane || stride < w * channels) fail("unexpected decoder output");

    Image out;
    out.width = w;
    out.height = h;
    out.rgba.reset(new uint8_t[bytes]);
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = plane + size_t(y) * size_t(stride);
        uint8_t* row = out.Row(y);
        for (int x = 0; x < w; ++x, in += channels, row += 4) {
            row[0] = in[0];
            row[1] = in[1];
            row[2] = in[2];
            // Premultiplied colours are already laid onto black.
            row[3] = alpha && !premultiplied ? in[3] : 255;
        }
    }
    OntoBlack(out.rgba.get(), size_t(width) * size_t(height));
    return out;
}

} // namespace picture
