// SPDX-License-Identifier: MIT
// A slideshow's next picture takes its mipmaps from the loader's own filter,
// the first picture from GLU's gluBuild2DMipmaps: the two must give the same
// levels. Here GLU builds them through the real Mesa libGLU into an llvmpipe
// texture (a hidden window on the test's own Xvfb), every level is read back
// with glGetTexImage, and each is compared byte for byte with the loader's
// level for the same image, over a table of sizes and contents.
#include <gtest/gtest.h>
// After GoogleTest, as the harness's headers bring in Xlib.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gl/gl_api.h"
#include "picture/mipmap.h"
#include "tests/e2e/xvfb.h"

namespace {

constexpr GLenum TextureWidth = 0x1000;  // GL_TEXTURE_WIDTH
constexpr GLenum TextureHeight = 0x1001; // GL_TEXTURE_HEIGHT

// The few GL calls the comparison needs, from the context's own library, and
// GLU's mipmap builder from libGLU.so.1, as the program loads it.
struct GLCalls {
    void (*genTextures)(GLsizei, GLuint*) = nullptr;
    void (*deleteTextures)(GLsizei, const GLuint*) = nullptr;
    void (*bindTexture)(GLenum, GLuint) = nullptr;
    void (*getTexImage)(GLenum, GLint, GLenum, GLenum, GLvoid*) = nullptr;
    void (*getTexLevelParameteriv)(GLenum, GLint, GLenum, GLint*) = nullptr;
    GLenum (*getError)() = nullptr;
    const GLubyte* (*getString)(GLenum) = nullptr;
    GLint (*build2DMipmaps)(GLenum, GLint, GLint, GLint, GLenum, GLenum, const void*) = nullptr;
};

template <typename Fn> bool Fetch(Fn*& fn, const char* name) {
    fn = reinterpret_cast<Fn*>(SDL_GL_GetProcAddress(name));
    return fn != nullptr;
}

class GLUMipmaps : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        try {
            server_ = new e2e::XvfbServer(320, 240);
        } catch (const std::exception& e) {
            startError_ = std::string("Xvfb: ") + e.what();
            return;
        }
        setenv("DISPLAY", server_->DisplayName().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        startError_ = StartGL();
    }
    static void TearDownTestSuite() {
        if (context_) SDL_GL_DeleteContext(context_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
        if (glu_) dlclose(glu_);
        context_ = nullptr;
        window_ = nullptr;
        glu_ = nullptr;
        delete server_; // stops the server
        server_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(startError_.empty()) << startError_; }

    // A hidden window with a legacy context on the test's display; empty, or
    // what failed.
    static std::string StartGL() {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::string("SDL_Init: ") + SDL_GetError();
        if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0)
            return std::string("video driver ") + SDL_GetCurrentVideoDriver();
        window_ = SDL_CreateWindow("mipmaps", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window_) return std::string("window: ") + SDL_GetError();
        context_ = SDL_GL_CreateContext(window_);
        if (!context_) return std::string("GL context: ") + SDL_GetError();
        glu_ = dlopen("libGLU.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!glu_) return std::string("libGLU.so.1: ") + dlerror();
        gl_.build2DMipmaps =
            reinterpret_cast<decltype(gl_.build2DMipmaps)>(dlsym(glu_, "gluBuild2DMipmaps"));
        if (!gl_.build2DMipmaps || !Fetch(gl_.genTextures, "glGenTextures") ||
            !Fetch(gl_.deleteTextures, "glDeleteTextures") ||
            !Fetch(gl_.bindTexture, "glBindTexture") || !Fetch(gl_.getTexImage, "glGetTexImage") ||
            !Fetch(gl_.getTexLevelParameteriv, "glGetTexLevelParameteriv") ||
            !Fetch(gl_.getError, "glGetError") || !Fetch(gl_.getString, "glGetString"))
            return "a GL or GLU entry point is missing";
        const char* renderer = reinterpret_cast<const char*>(gl_.getString(GL_RENDERER));
        renderer_ = renderer ? renderer : "";
        return "";
    }

    // GLU's levels for the image, as the first picture gets them (4
    // components, RGBA bytes), read back from the texture level by level.
    static std::vector<picture::TextureImage> GLULevels(const picture::TextureImage& image) {
        std::vector<picture::TextureImage> levels;
        GLuint name = 0;
        gl_.genTextures(1, &name);
        gl_.bindTexture(GL_TEXTURE_2D, name);
        const GLint result = gl_.build2DMipmaps(GL_TEXTURE_2D, 4, image.width, image.height,
                                                GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.get());
        EXPECT_EQ(result, 0) << "gluBuild2DMipmaps";
        for (GLint level = 0;; ++level) {
            GLint width = 0, height = 0;
            gl_.getTexLevelParameteriv(GL_TEXTURE_2D, level, TextureWidth, &width);
            gl_.getTexLevelParameteriv(GL_TEXTURE_2D, level, TextureHeight, &height);
            if (width <= 0 || height <= 0) break;
            picture::TextureImage texels;
            texels.width = width;
            texels.height = height;
            texels.rgba.reset(new uint8_t[size_t(width) * size_t(height) * 4]);
            gl_.getTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, texels.rgba.get());
            levels.push_back(std::move(texels));
            if (width == 1 && height == 1) break;
        }
        gl_.deleteTextures(1, &name);
        EXPECT_EQ(gl_.getError(), 0u) << "a GL error";
        return levels;
    }

    static e2e::XvfbServer* server_;
    static SDL_Window* window_;
    static SDL_GLContext context_;
    static void* glu_;
    static GLCalls gl_;
    static std::string renderer_;
    static std::string startError_;
};
e2e::XvfbServer* GLUMipmaps::server_ = nullptr;
SDL_Window* GLUMipmaps::window_ = nullptr;
SDL_GLContext GLUMipmaps::context_ = nullptr;
void* GLUMipmaps::glu_ = nullptr;
GLCalls GLUMipmaps::gl_;
std::string GLUMipmaps::renderer_;
std::string GLUMipmaps::startError_;

// Contents that reach every case of the filter: every remainder of a sum of
// four, the largest sums, halves to round, alpha apart from colour.
enum class Content { Noise, Ramp, White, Checker, LowBits };

const char* ContentName(Content c) {
    switch (c) {
    case Content::Noise:
        return "noise";
    case Content::Ramp:
        return "ramp";
    case Content::White:
        return "white";
    case Content::Checker:
        return "0/255 checker";
    case Content::LowBits:
        return "0/1 pattern";
    }
    return "?";
}

picture::TextureImage MakeImage(int32_t width, int32_t height, Content content) {
    picture::TextureImage image;
    image.width = width;
    image.height = height;
    const size_t bytes = size_t(width) * size_t(height) * 4;
    image.rgba.reset(new uint8_t[bytes]);
    std::mt19937 random(uint32_t(width) * 7919u + uint32_t(height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                uint8_t& b = image.rgba[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)];
                switch (content) {
                case Content::Noise:
                    b = static_cast<uint8_t>(random() & 0xFF);
                    break;
                case Content::Ramp:
                    b = static_cast<uint8_t>(x * 7 + y * 13 + c * 50);
                    break;
                case Content::White:
                    b = 255;
                    break;
                case Content::Checker:
                    b = ((x + y + c) & 1) ? 255 : 0;
                    break;
                case Content::LowBits:
                    b = static_cast<uint8_t>((x ^ (y >> 1) ^ c) & 1);
                    break;
                }
            }
    return image;
}

picture::TextureImage Copy(const picture::TextureImage& image) {
    picture::TextureImage copy;
    copy.width = image.width;
    copy.height = image.height;
    const size_t bytes = size_t(image.width) * size_t(image.height) * 4;
    copy.rgba.reset(new uint8_t[bytes]);
    std::memcpy(copy.rgba.get(), image.rgba.get(), bytes);
    return copy;
}

// Where two levels of the same size differ: how many bytes, and the first
// one with the texels of the level above that it comes from.
std::string Difference(const picture::TextureImage& glu, const picture::TextureImage& ours,
                       const picture::TextureImage* above) {
    const size_t bytes = size_t(glu.width) * size_t(glu.height) * 4;
    size_t count = 0, first = bytes;
    for (size_t i = 0; i < bytes; ++i)
        if (glu.rgba[i] != ours.rgba[i]) {
            ++count;
            if (first == bytes) first = i;
        }
    if (count == 0) return "";
    std::ostringstream out;
    const size_t texel = first / 4, channel = first % 4;
    const size_t x = texel % size_t(glu.width), y = texel / size_t(glu.width);
    out << count << " of " << bytes << " bytes differ; first at " << x << "," << y << " channel "
        << channel << ": GLU " << int(glu.rgba[first]) << ", loader " << int(ours.rgba[first]);
    if (above) {
        out << ", from";
        const size_t sx = above->width > 1 ? 2 : 1, sy = above->height > 1 ? 2 : 1;
        for (size_t dy = 0; dy < sy; ++dy)
            for (size_t dx = 0; dx < sx; ++dx)
                out << " "
                    << int(above->rgba[((y * sy + dy) * size_t(above->width) + x * sx + dx) * 4 +
                                       channel]);
    }
    return out.str();
}

TEST_F(GLUMipmaps, EveryLevelOfTheLoadersChainIsGLUsOwn) {
    RecordProperty("renderer", renderer_);
    const struct {
        int32_t width, height;
    } sizes[] = {
        {1, 1},       {2, 2},    {8, 8},     {64, 64},  // square
        {16, 4},      {256, 2},  {512, 128},            // wide
        {4, 16},      {2, 256},  {128, 512},            // tall
        {32, 1},      {2048, 1}, {1, 32},    {1, 1024}, // sides of one texel
        {4096, 1024},                                   // a 1920 × 1080 screen's texture
    };
    const Content contents[] = {Content::Noise, Content::Ramp, Content::White, Content::Checker,
                                Content::LowBits};
    for (const auto& size : sizes) {
        for (Content content : contents) {
            // The largest size once, with the content that differs most.
            if (size.width * size.height > 65536 && content != Content::Noise) continue;
            SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + ", " +
                         ContentName(content));
            const picture::TextureImage image = MakeImage(size.width, size.height, content);
            const std::vector<picture::TextureImage> glu = GLULevels(image);
            const std::vector<picture::TextureImage> ours = picture::MipmapChain(Copy(image));
            EXPECT_EQ(glu.size(), ours.size()) << "levels";
            // Up to the first level that differs: the levels below it are made
            // from different texels.
            for (size_t level = 0; level < glu.size() && level < ours.size(); ++level) {
                if (glu[level].width != ours[level].width ||
                    glu[level].height != ours[level].height) {
                    ADD_FAILURE() << "level " << level << " is " << ours[level].width << " x "
                                  << ours[level].height << ", GLU's " << glu[level].width << " x "
                                  << glu[level].height;
                    break;
                }
                const std::string difference =
                    Difference(glu[level], ours[level], level > 0 ? &glu[level - 1] : nullptr);
                if (!difference.empty()) {
                    ADD_FAILURE() << "level " << level << " (" << glu[level].width << " x "
                                  << glu[level].height << "): " << difference;
                    break;
                }
            }
        }
    }
}

} // namespace
