// SPDX-License-Identifier: MIT
// The mipmap chain a slideshow uploads level by level: each level half the
// one before (a side of 1 stays 1), each texel the mean of those it covers,
// rounded as GLU rounds it (a 2 × 2 block to nearest, a pair down; the
// comparison with GLU itself is picture_mipmap_glu_test).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "picture/mipmap.h"

namespace {

picture::TextureImage Image(int32_t w, int32_t h, const std::vector<uint8_t>& rgba) {
    picture::TextureImage t;
    t.width = w;
    t.height = h;
    t.rgba.reset(new uint8_t[rgba.size()]);
    std::memcpy(t.rgba.get(), rgba.data(), rgba.size());
    return t;
}

std::vector<uint8_t> Texels(const picture::TextureImage& t) {
    return std::vector<uint8_t>(t.rgba.get(), t.rgba.get() + size_t(t.width) * t.height * 4);
}

TEST(Mipmaps, EachTexelIsTheMeanOfTheTexelsItCoversRoundedAsGLURoundsIt) {
    // 4 × 2: two 2 × 2 blocks, then one 2 × 1 pair, then one texel.
    const std::vector<uint8_t> base = {
        0, 0, 0, 255, 10,  20, 30, 255, 200, 0, 0, 0, 201, 0, 0, 0, // top row
        1, 0, 0, 255, 255, 40, 30, 255, 202, 0, 0, 0, 204, 0, 0, 1, // bottom row
    };
    std::vector<picture::TextureImage> chain = picture::MipmapChain(Image(4, 2, base));
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(Texels(chain[0]), base) << "level 0 is the image itself";
    ASSERT_EQ(chain[1].width, 2);
    ASSERT_EQ(chain[1].height, 1);
    // (0+10+1+255)/4 = 66.5 -> 67; (0+20+0+40)/4 = 15; (30+30)/4 = 15; alpha 255.
    // (200+201+202+204)/4 = 201.75 -> 202; alpha (0+0+0+1)/4 -> 0.
    EXPECT_EQ(Texels(chain[1]), (std::vector<uint8_t>{67, 15, 15, 255, 202, 0, 0, 0}));
    ASSERT_EQ(chain[2].width, 1);
    ASSERT_EQ(chain[2].height, 1);
    // A side of 1 stays 1, and a pair's mean is rounded down, as GLU rounds it:
    // (67+202)/2 = 134.5 -> 134; (15+0)/2 = 7.5 -> 7; (255+0)/2 -> 127.
    EXPECT_EQ(Texels(chain[2]), (std::vector<uint8_t>{134, 7, 7, 127}));

    // One column: rows pair up the same way. (9+10)/2 -> 9, (0+255)/2 -> 127,
    // (4+4)/2 = 4, (1+2)/2 -> 1.
    chain = picture::MipmapChain(Image(1, 2, {9, 0, 4, 1, 10, 255, 4, 2}));
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(Texels(chain[1]), (std::vector<uint8_t>{9, 127, 4, 1}));
}

TEST(Mipmaps, SidesHalveDownToOneTexelWhateverTheProportion) {
    const struct {
        int32_t width, height;
        size_t levels;
    } cases[] = {{1, 1, 1}, {2, 1, 2}, {1, 8, 4}, {16, 4, 5}, {4096, 1024, 13}};
    for (const auto& c : cases) {
        std::vector<uint8_t> flat(size_t(c.width) * c.height * 4, 77);
        const std::vector<picture::TextureImage> chain =
            picture::MipmapChain(Image(c.width, c.height, flat));
        ASSERT_EQ(chain.size(), c.levels) << c.width << " x " << c.height;
        int32_t w = c.width, h = c.height;
        for (const picture::TextureImage& level : chain) {
            EXPECT_EQ(level.width, w);
            EXPECT_EQ(level.height, h);
            EXPECT_EQ(level.rgba[size_t(w) * h * 4 - 1], 77);
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
    }
    EXPECT_TRUE(picture::MipmapChain(picture::TextureImage{}).empty());
}

} // namespace
