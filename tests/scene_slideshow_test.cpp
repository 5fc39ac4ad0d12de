// SPDX-License-Identifier: MIT
// A folder's slideshow against the recording GL table and a real picture
// loader: no call while a picture only shows, the upload of the next texture
// on unit 1 in bands of at most UploadBandBytes, the fade's combiner and its
// eased constant, the grid's coordinates during a fade, the end that frees the
// old texture, names that take turns, and the cut of a GL without a combiner.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/render_loop.h"
#include "gl/binding.h"
#include "gl/context.h"
#include "picture/choose.h"
#include "picture/decode.h"
#include "picture/fit.h"
#include "picture/loader.h"
#include "ripple/model.h"
#include "ripple/surface.h"
#include "ripple/tables.h"
#include "scene/scene.h"
#include "scene/slideshow.h"
#include "tests/support/gl_recorder.h"
#include "tests/texture_fixtures.h"

namespace {

using Args = std::vector<double>;
using fixtures::Bytes;
using fixtures::FlatBitmap;

picture::TextureImage NoBesidePicture(const std::string&) {
    return {};
}

std::vector<std::string> Names(const std::vector<GLCall>& calls) {
    std::vector<std::string> names;
    for (const GLCall& c : calls)
        names.push_back(c.name);
    return names;
}

class Slideshow : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv(picture::PictureSeedVariable, "3", 1);
        setenv("XDG_CACHE_HOME", (dir_.Path() + "/cache").c_str(), 1);
        InstallGLRecorder("GL_ARB_multitexture GL_ARB_texture_env_combine");
        GL_TextureEdgeClamp = true;
        GL_TextureEnvCombine = true;
        ShownTextureName = PictureTextureName;
        folder_ = dir_.Path() + "/album";
        mkdir(folder_.c_str(), 0755);
    }
    void TearDown() override {
        StopSlideshow();
        unsetenv(picture::PictureSeedVariable);
        unsetenv("XDG_CACHE_HOME");
    }

    // Starts a show of the folder with a change every cycleMs, its first
    // picture drawn as the program draws it; gives that picture.
    std::string Start(uint32_t cycleMs, int32_t screenWidth = 64, int32_t screenHeight = 48,
                      picture::Join join = picture::Join::Fade) {
        picture::PictureRequest first;
        first.source = picture::PictureSource::NextInFolder;
        first.path = folder_;
        first.screenWidth = screenWidth;
        first.screenHeight = screenHeight;
        first.join = join;
        const picture::PictureResult shown = loader_.Serve(first);
        EXPECT_EQ(shown.failure, "");
        SlideshowSetup setup;
        setup.loader = &loader_;
        setup.folder = folder_;
        setup.shown = shown.path;
        setup.cycleMs = cycleMs;
        setup.screenWidth = screenWidth;
        setup.screenHeight = screenHeight;
        setup.join = join;
        StartSlideshow(setup);
        return shown.path;
    }

    // The calls of one AdvanceSlideshow at that tick.
    static std::vector<GLCall> Advance(uint32_t now) {
        glCalls.clear();
        AdvanceSlideshow(now);
        return glCalls;
    }

    // Advances at `now` until the loader's answer is taken (the phase leaves
    // Reading), for at most ten seconds of real time; no GL call meanwhile.
    static void AwaitReading(uint32_t now) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (SlideshowPhase == SlidePhase::Reading && std::chrono::steady_clock::now() < until) {
            EXPECT_TRUE(Advance(now).empty());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_NE(SlideshowPhase, SlidePhase::Reading) << "the loader never answered";
    }

    fixtures::ScratchDir dir_;
    std::string folder_;
    picture::PictureLoader loader_{dir_.Path() + "/none.bmp", NoBesidePicture};
};

TEST_F(Slideshow, WhileAPictureOnlyShowsOrNoShowRunsNothingIsCalled) {
    EXPECT_TRUE(Advance(1000).empty()) << "no show";
    dir_.Write("album/red.bmp", FlatBitmap(64, 64, 200, 0, 0));
    dir_.Write("album/blue.bmp", FlatBitmap(64, 64, 0, 0, 200));
    Start(10000);
    // The first frame sets the deadline at 11000: reading starts 4 s before,
    // the upload 1 s before.
    for (uint32_t t : {1000u, 2000u, 6999u})
        EXPECT_TRUE(Advance(t).empty()) << t;
    EXPECT_EQ(SlideshowPhase, SlidePhase::Showing);
    EXPECT_TRUE(Advance(7000).empty()) << "a request to the loader is no GL call";
    EXPECT_EQ(SlideshowPhase, SlidePhase::Reading);
    AwaitReading(7001);
    EXPECT_EQ(SlideshowPhase, SlidePhase::Read);
    EXPECT_TRUE(Advance(9999).empty());
    EXPECT_FALSE(Advance(10000).empty()) << "the upload begins a second ahead";

    // A frame outside a fade draws the grid with exactly the calls of a frame
    // without any show.
    SceneWidth = 64;
    SceneHeight = 48;
    InitRadialTable();
    InitSurfaceGrid();
    glCalls.clear();
    DrawSurfaceGrid();
    const std::vector<GLCall> during = glCalls;
    StopSlideshow();
    glCalls.clear();
    DrawSurfaceGrid();
    ASSERT_EQ(during.size(), glCalls.size());
    for (size_t i = 0; i < during.size(); ++i) {
        EXPECT_EQ(during[i].name, glCalls[i].name) << i;
        EXPECT_EQ(during[i].args, glCalls[i].args) << i;
    }
}

TEST_F(Slideshow, TheNextTextureGoesUpOnUnitOneThenFadesInAndTheOldOneIsFreed) {
    dir_.Write("album/red.bmp", FlatBitmap(64, 64, 200, 0, 0));
    dir_.Write("album/blue.bmp", FlatBitmap(64, 64, 0, 0, 200));
    Start(5000);
    EXPECT_TRUE(Advance(1000).empty());
    // Deadline 6000; reading from 2000, upload from 5000.
    EXPECT_TRUE(Advance(2000).empty());
    AwaitReading(2001);

    // A 64 × 48 screen: a 256 × 64 texture and its 8 smaller levels, all in
    // one band, each made with its pixels, on unit 1 with texture 2.
    const std::vector<GLCall> upload = Advance(5000);
    ASSERT_GE(upload.size(), 8u);
    EXPECT_EQ(upload[0].name, "glActiveTextureARB");
    EXPECT_EQ(upload[0].args, Args{GL_TEXTURE1_ARB});
    EXPECT_EQ(upload[1].name, "glBindTexture");
    EXPECT_EQ(upload[1].args, (Args{GL_TEXTURE_2D, 2}));
    const std::map<double, double> parameters = {{GL_TEXTURE_WRAP_S, GL_REPEAT},
                                                 {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE},
                                                 {GL_TEXTURE_MAG_FILTER, GL_LINEAR},
                                                 {GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST}};
    size_t at = 2;
    for (size_t i = 0; i < parameters.size(); ++i, ++at) {
        EXPECT_EQ(upload[at].name, "glTexParameteri") << at;
        EXPECT_EQ(parameters.at(upload[at].args.at(1)), upload[at].args.at(2));
    }
    double width = 256, height = 64;
    for (int level = 0; level < 9; ++level, ++at) {
        ASSERT_LT(at, upload.size());
        EXPECT_EQ(upload[at].name, "glTexImage2D");
        EXPECT_EQ(upload[at].args, (Args{GL_TEXTURE_2D, double(level), 4, width, height, 0, GL_RGBA,
                                         GL_UNSIGNED_BYTE, 1}))
            << "level " << level;
        width = std::max(1.0, width / 2);
        height = std::max(1.0, height / 2);
    }
    ASSERT_EQ(at + 1, upload.size());
    EXPECT_EQ(upload[at].name, "glActiveTextureARB");
    EXPECT_EQ(upload[at].args, Args{GL_TEXTURE0_ARB}) << "unit 0 is left active";
    EXPECT_EQ(SlideshowPhase, SlidePhase::Uploaded);
    EXPECT_FALSE(SlideFading);
    EXPECT_TRUE(Advance(5999).empty());

    // The fade: unit 1 interpolates from unit 0's picture to its own by the
    // constant's alpha.
    const std::vector<GLCall> start = Advance(6000);
    EXPECT_EQ(LastFadeLateness, 0u);
    EXPECT_EQ(Names(start), (std::vector<std::string>{
                                "glActiveTextureARB", "glBindTexture", "glEnable", "glTexEnvi",
                                "glTexEnvi", "glTexEnvi", "glTexEnvi", "glTexEnvi", "glTexEnvi",
                                "glTexEnvi", "glTexEnvi", "glTexEnvfv", "glActiveTextureARB"}));
    EXPECT_EQ(start[0].args, Args{GL_TEXTURE1_ARB});
    EXPECT_EQ(start[1].args, (Args{GL_TEXTURE_2D, 2}));
    EXPECT_EQ(start[2].args, Args{GL_TEXTURE_2D});
    const std::map<double, double> combiner = {
        {GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB}, {GL_COMBINE_RGB_ARB, GL_INTERPOLATE_ARB},
        {GL_SOURCE0_RGB_ARB, GL_TEXTURE},      {GL_OPERAND0_RGB_ARB, GL_SRC_COLOR},
        {GL_SOURCE1_RGB_ARB, GL_PREVIOUS_ARB}, {GL_OPERAND1_RGB_ARB, GL_SRC_COLOR},
        {GL_SOURCE2_RGB_ARB, GL_CONSTANT_ARB}, {GL_OPERAND2_RGB_ARB, GL_SRC_ALPHA}};
    for (size_t i = 3; i < 11; ++i) {
        EXPECT_EQ(start[i].args.at(0), GL_TEXTURE_ENV);
        EXPECT_EQ(combiner.at(start[i].args.at(1)), start[i].args.at(2)) << i;
    }
    EXPECT_EQ(start[11].args, (Args{GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, 0, 0, 0, 0}));
    EXPECT_EQ(start[12].args, Args{GL_TEXTURE0_ARB});
    EXPECT_TRUE(SlideFading);

    // Eased: a quarter of the way a little over 0.15, half way 0.5.
    const struct {
        uint32_t at;
        double blend;
    } steps[] = {{6500, 0.15625}, {7000, 0.5}, {7500, 0.84375}};
    for (const auto& step : steps) {
        const std::vector<GLCall> frame = Advance(step.at);
        ASSERT_EQ(Names(frame), (std::vector<std::string>{"glActiveTextureARB", "glTexEnvfv",
                                                          "glActiveTextureARB"}))
            << step.at;
        EXPECT_EQ(frame[0].args, Args{GL_TEXTURE1_ARB});
        EXPECT_EQ(frame[1].args, (Args{GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, 0, 0, 0, step.blend}));
        EXPECT_EQ(frame[2].args, Args{GL_TEXTURE0_ARB});
    }

    // During the fade both units get the same coordinates, the panned ones.
    SceneWidth = 64;
    SceneHeight = 48;
    InitRadialTable();
    InitSurfaceGrid();
    PanOffset = 0.25;
    glCalls.clear();
    DrawSurfaceGrid();
    ASSERT_EQ(glCalls.size(), 63u * (2 + 64 * 2 * 3));
    for (size_t i = 1; i + 2 < glCalls.size(); i += 3) {
        if (glCalls[i].name == "glEnd") i += 2; // past glEnd, glBegin
        ASSERT_EQ(glCalls[i].name, "glMultiTexCoord2fARB") << i;
        ASSERT_EQ(glCalls[i + 1].name, "glMultiTexCoord2fARB") << i;
        EXPECT_EQ(glCalls[i].args.at(0), GL_TEXTURE0_ARB);
        EXPECT_EQ(glCalls[i + 1].args.at(0), GL_TEXTURE1_ARB);
        EXPECT_EQ(glCalls[i].args.at(1), glCalls[i + 1].args.at(1)) << i;
        EXPECT_EQ(glCalls[i].args.at(2), glCalls[i + 1].args.at(2)) << i;
    }
    EXPECT_GE(glCalls[1].args.at(1), 0.25) << "unit 1 is panned as unit 0";

    // The end: unit 1 off, the new picture on unit 0, the old texture freed.
    const std::vector<GLCall> end = Advance(8000);
    EXPECT_EQ(Names(end), (std::vector<std::string>{"glActiveTextureARB", "glDisable",
                                                    "glBindTexture", "glActiveTextureARB",
                                                    "glBindTexture", "glDeleteTextures"}));
    EXPECT_EQ(end[0].args, Args{GL_TEXTURE1_ARB});
    EXPECT_EQ(end[1].args, Args{GL_TEXTURE_2D});
    EXPECT_EQ(end[2].args, (Args{GL_TEXTURE_2D, 0}));
    EXPECT_EQ(end[3].args, Args{GL_TEXTURE0_ARB});
    EXPECT_EQ(end[4].args, (Args{GL_TEXTURE_2D, 2}));
    EXPECT_EQ(end[5].args, (Args{1, 1}));
    EXPECT_FALSE(SlideFading);
    EXPECT_EQ(ShownTextureName, 2);
    EXPECT_EQ(SlideshowPhase, SlidePhase::Showing);

    // The next change (deadline 11000) reads at once and goes up in texture 1,
    // the name just freed, never in the one shown.
    EXPECT_TRUE(Advance(8001).empty());
    AwaitReading(8002);
    const std::vector<GLCall> again = Advance(10000);
    ASSERT_GE(again.size(), 2u);
    EXPECT_EQ(again[1].args, (Args{GL_TEXTURE_2D, 1}));
}

TEST_F(Slideshow, ABigTextureGoesUpInBandsOfAtMostAMegabyteAFrame) {
    dir_.Write("album/red.bmp", FlatBitmap(600, 400, 200, 0, 0));
    dir_.Write("album/blue.bmp", FlatBitmap(600, 400, 0, 0, 200));
    Start(60000, 1921, 1080);
    Advance(0);
    Advance(56000);
    AwaitReading(56001);
    // A 4096 × 1024 texture: every row of every level exactly once.
    std::map<int, std::vector<int>> rowsSent; // level: times each row was sent
    int frames = 0;
    for (uint32_t t = 59000; SlideshowPhase == SlidePhase::Uploading || frames == 0; ++t) {
        ASSERT_LT(frames, 100) << "the upload does not end";
        const std::vector<GLCall> frame = Advance(t);
        ++frames;
        double bytes = 0;
        for (const GLCall& c : frame) {
            if (c.name != "glTexImage2D" && c.name != "glTexSubImage2D") continue;
            const int level = int(c.args.at(1));
            const bool sub = c.name == "glTexSubImage2D";
            const double w = c.args.at(sub ? 4 : 3), h = c.args.at(sub ? 5 : 4);
            const int y = sub ? int(c.args.at(3)) : 0;
            const bool pixels = c.args.back() != 0;
            std::vector<int>& rows = rowsSent[level];
            if (!sub) rows.assign(size_t(h), 0);
            if (!pixels) continue; // made empty, filled in bands
            for (int r = y; r < y + int(h); ++r)
                ++rows.at(size_t(r));
            bytes += w * h * 4;
        }
        EXPECT_LE(bytes, double(UploadBandBytes)) << "frame " << frames;
    }
    EXPECT_EQ(SlideshowPhase, SlidePhase::Uploaded);
    EXPECT_GE(frames, 16) << "16 MiB at 1 MiB a frame";
    ASSERT_EQ(rowsSent.size(), 13u) << "4096 × 1024 down to 1 × 1";
    EXPECT_EQ(rowsSent[0].size(), 1024u);
    for (const auto& [level, rows] : rowsSent)
        for (size_t r = 0; r < rows.size(); ++r)
            ASSERT_EQ(rows[r], 1) << "level " << level << " row " << r;
}

// Level 0 of the next texture as its bands send it (RGBA rows, bottom first).
std::vector<unsigned char> nextLevel0;
int32_t nextLevel0Width = 0;
decltype(gl.glTexSubImage2D) recordSubImage = nullptr;

void CaptureSubImage(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                     GLenum format, GLenum type, const GLvoid* pixels) {
    recordSubImage(target, level, x, y, width, height, format, type, pixels);
    if (level != 0 || !pixels || x != 0 || width != nextLevel0Width) return;
    const size_t row = size_t(width) * 4;
    if (nextLevel0.size() < (size_t(y) + size_t(height)) * row)
        nextLevel0.resize((size_t(y) + size_t(height)) * row);
    const auto* bytes = static_cast<const unsigned char*>(pixels);
    std::copy(bytes, bytes + size_t(height) * row, nextLevel0.begin() + std::ptrdiff_t(y * row));
}

decltype(gl.glTexImage2D) recordImage = nullptr;

void CaptureImage(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
    recordImage(target, level, internalformat, width, height, border, format, type, pixels);
    if (level != 0 || width != nextLevel0Width) return;
    nextLevel0.assign(size_t(width) * size_t(height) * 4, 0);
    if (pixels) {
        const auto* bytes = static_cast<const unsigned char*>(pixels);
        std::copy(bytes, bytes + nextLevel0.size(), nextLevel0.begin());
    }
}

void MaxTextureSize16384(GLenum pname, GLint* value) {
    if (pname == GL_MAX_TEXTURE_SIZE) *value = 16384;
}

TEST_F(Slideshow, EveryNextPictureIsFittedWithTheShowsJoin) {
    // Two ramps from dark to bright, in red and in blue: their copies fade into
    // each other or are mirrored, as the show was started, for the next
    // picture as for the first.
    for (const picture::Join join : {picture::Join::Fade, picture::Join::Mirror}) {
        SCOPED_TRACE(join == picture::Join::Fade ? "fade" : "mirror");
        StopSlideshow();
        InstallGLRecorder("GL_ARB_multitexture GL_ARB_texture_env_combine");
        gl.glGetIntegerv = MaxTextureSize16384;
        recordSubImage = gl.glTexSubImage2D;
        gl.glTexSubImage2D = CaptureSubImage;
        recordImage = gl.glTexImage2D;
        gl.glTexImage2D = CaptureImage;
        ShownTextureName = PictureTextureName;
        const int w = 90, h = 60;
        fixtures::BmpFields f;
        f.width = w;
        f.height = h;
        f.pixels.assign(size_t((w * 3 + 3) / 4 * 4) * size_t(h), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f.pixels[size_t(y * ((w * 3 + 3) / 4 * 4) + x * 3 + 2)] =
                    uint8_t(x * 255 / (w - 1));
        dir_.Write("album/red.bmp", fixtures::MakeBmp(f));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t at = size_t(y * ((w * 3 + 3) / 4 * 4) + x * 3);
                f.pixels[at] = f.pixels[at + 2];
                f.pixels[at + 2] = 0;
            }
        dir_.Write("album/blue.bmp", fixtures::MakeBmp(f));
        const std::string shown = Start(5000, 64, 48, join);
        const std::string next =
            dir_.Path() +
            (shown.find("red") != std::string::npos ? "/album/blue.bmp" : "/album/red.bmp");
        // What each join makes of the next picture.
        const picture::Image photo = picture::DecodePictureFile(next);
        std::vector<unsigned char> fitted[2];
        int32_t width = 0;
        for (int j = 0; j < 2; ++j) {
            const picture::TextureImage t = picture::FitPhoto(
                photo, picture::PlanFit(w, h, 64, 48, 16384,
                                        j == 0 ? picture::Join::Fade : picture::Join::Mirror));
            fitted[j].assign(t.rgba.get(), t.rgba.get() + size_t(t.width) * size_t(t.height) * 4);
            width = t.width;
        }
        ASSERT_NE(fitted[0], fitted[1]) << "the two joins must look different to tell them apart";
        nextLevel0.clear();
        nextLevel0Width = width;
        Advance(1000);
        Advance(2000);
        AwaitReading(2001);
        for (uint32_t t = 5000; SlideshowPhase == SlidePhase::Uploading || t == 5000; ++t) {
            ASSERT_LT(t, 5100u) << "the upload does not end";
            Advance(t);
        }
        ASSERT_EQ(nextLevel0.size(), fitted[0].size()) << "level 0 was not sent whole";
        EXPECT_TRUE(nextLevel0 == fitted[join == picture::Join::Fade ? 0 : 1])
            << "the next picture is not fitted with the show's join";
    }
}

TEST_F(Slideshow, WithoutACombinerTheNextPictureReplacesTheShownOneAtTheDeadline) {
    GL_TextureEnvCombine = false;
    dir_.Write("album/red.bmp", FlatBitmap(64, 64, 200, 0, 0));
    dir_.Write("album/blue.bmp", FlatBitmap(64, 64, 0, 0, 200));
    Start(5000);
    Advance(1000);
    Advance(2000);
    AwaitReading(2001);
    Advance(5000);
    ASSERT_EQ(SlideshowPhase, SlidePhase::Uploaded);
    const std::vector<GLCall> cut = Advance(6000);
    EXPECT_EQ(Names(cut), (std::vector<std::string>{"glBindTexture", "glDeleteTextures"}));
    EXPECT_EQ(cut[0].args, (Args{GL_TEXTURE_2D, 2}));
    EXPECT_EQ(cut[1].args, (Args{1, 1}));
    EXPECT_FALSE(SlideFading);
    EXPECT_EQ(ShownTextureName, 2);
}

TEST_F(Slideshow, ANewWindowSizeFitsTheShownPictureAgainAndCrossFadesToItAtOnce) {
    // Three pictures: the one dropped by the resize still counts as drawn in
    // its round, and the third is the next change's.
    dir_.Write("album/red.bmp", FlatBitmap(64, 64, 200, 0, 0));
    dir_.Write("album/blue.bmp", FlatBitmap(64, 64, 0, 0, 200));
    dir_.Write("album/grey.bmp", FlatBitmap(64, 64, 100, 0, 100));
    Start(5000);
    Advance(1000);
    Advance(2000);
    AwaitReading(2001);
    Advance(5000); // the next picture, fitted for 64 x 48, goes up
    ASSERT_EQ(SlideshowPhase, SlidePhase::Uploaded);
    // The host's window grows: that next picture is dropped, the shown one is
    // asked for again at the new size, and uploaded and faded in without
    // waiting for the deadline.
    ResizeSlideshow(128, 96);
    EXPECT_EQ(SlideshowPhase, SlidePhase::Showing);
    EXPECT_TRUE(Advance(5001).empty());
    EXPECT_EQ(SlideshowPhase, SlidePhase::Reading);
    AwaitReading(5002);
    const std::vector<GLCall> upload = Advance(5003);
    bool found = false;
    for (const GLCall& c : upload)
        if (c.name == "glTexImage2D" && c.args.at(1) == 0) {
            found = true;
            EXPECT_EQ(c.args.at(3), 512) << "three widths of 128, to a power of two";
            EXPECT_EQ(c.args.at(4), 128);
        }
    EXPECT_TRUE(found) << "no level 0 uploaded";
    EXPECT_EQ(SlideshowPhase, SlidePhase::Uploaded);
    Advance(5004);
    EXPECT_TRUE(SlideFading) << "the refit fades in at once";
    Advance(7004);
    EXPECT_FALSE(SlideFading);
    EXPECT_EQ(ShownTextureName, 2);
    // The cycle goes on as before: the next change's reading started at its
    // time (the deadline, 6000, has passed), for the new size.
    EXPECT_TRUE(Advance(7005).empty());
    EXPECT_EQ(SlideshowPhase, SlidePhase::Reading);
    AwaitReading(7006);
    const std::vector<GLCall> next = Advance(7007);
    ASSERT_GE(next.size(), 2u);
    EXPECT_EQ(next[1].args, (Args{GL_TEXTURE_2D, 1}));
    // The same size again changes nothing.
    ResizeSlideshow(128, 96);
    EXPECT_NE(SlideshowPhase, SlidePhase::Showing);
}

TEST_F(Slideshow, AFolderOfOnePictureOrEmptiedKeepsTheShownPictureWithoutACall) {
    const std::string only = dir_.Write("album/only.bmp", FlatBitmap(64, 64, 200, 0, 0));
    Start(5000);
    Advance(1000);
    for (uint32_t cycle = 0; cycle < 3; ++cycle) {
        const uint32_t deadline = 6000 + cycle * 5000;
        EXPECT_TRUE(Advance(deadline - 4000).empty());
        AwaitReading(deadline - 3999);
        EXPECT_EQ(SlideshowPhase, SlidePhase::Showing) << "the same picture again is no change";
        for (uint32_t t = deadline - 3000; t <= deadline + 500; t += 500)
            EXPECT_TRUE(Advance(t).empty()) << t;
        if (cycle == 1) std::remove(only.c_str()); // emptied: nothing to read either
    }
    EXPECT_EQ(ShownTextureName, 1);
}

} // namespace
