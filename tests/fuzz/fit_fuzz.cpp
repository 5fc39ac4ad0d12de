// SPDX-License-Identifier: MIT
// libFuzzer target over fitting a photo to the screen: the input gives the
// photo's size and pixels, the screen's size, the GL's texture limit (kept
// small so that a run takes microseconds) and how copies join; PlanFit and
// FitPhoto must give a texture of the planned size, copies as the join allows
// (even when mirrored, at least one when they fade) and a crop inside the
// photo, without any fault on the way.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "picture/fit.h"

namespace {

// Reads a value in 1 … limit from the input, little-endian, as far as it goes.
int32_t Take(const uint8_t*& data, size_t& size, int32_t limit) {
    uint32_t v = 0;
    for (int i = 0; i < 2 && size > 0; ++i, ++data, --size)
        v |= uint32_t(*data) << (8 * i);
    return int32_t(v % uint32_t(limit)) + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int32_t pw = Take(data, size, 96), ph = Take(data, size, 96);
    const int32_t sw = Take(data, size, 400), sh = Take(data, size, 300);
    const int32_t maxTexture = Take(data, size, 128);
    const picture::Join join =
        Take(data, size, 2) == 1 ? picture::Join::Fade : picture::Join::Mirror;
    picture::Image photo;
    photo.width = pw;
    photo.height = ph;
    const size_t bytes = size_t(pw) * size_t(ph) * 4;
    photo.rgba.reset(new uint8_t[bytes]);
    for (size_t i = 0; i < bytes; ++i)
        photo.rgba[i] = size > 0 ? data[i % size] : uint8_t(i);

    const picture::FitPlan plan = picture::PlanFit(pw, ph, sw, sh, maxTexture, join);
    if (plan.join != join) std::abort();
    if (join == picture::Join::Mirror &&
        (plan.copies < 2 || plan.copies % 2 != 0 || plan.band != 0))
        std::abort();
    if (join == picture::Join::Fade && (plan.copies < 1 || plan.band != picture::FadeBand))
        std::abort();
    if (plan.cropX < 0 || plan.cropY < 0 || plan.cropX + plan.cropWidth > pw + 1e-6 ||
        plan.cropY + plan.cropHeight > ph + 1e-6)
        std::abort();
    const picture::TextureImage texture = picture::FitPhoto(photo, plan);
    if (texture.width != plan.textureWidth || texture.height != plan.textureHeight ||
        texture.width > std::max(maxTexture, picture::MinTextureSide) ||
        (texture.width & (texture.width - 1)) != 0 || (texture.height & (texture.height - 1)) != 0)
        std::abort();
    // A photo of one colour stays that colour: the weights sum to one.
    if (bytes >= 4 && std::all_of(photo.rgba.get(), photo.rgba.get() + bytes,
                                  [&](uint8_t b) { return b == photo.rgba[0]; }))
        for (size_t i = 0; i < size_t(texture.width) * texture.height * 4; ++i)
            if (texture.rgba[i] != photo.rgba[0]) std::abort();
    return 0;
}
