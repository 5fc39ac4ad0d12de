// Scene set-up against the recording GL table: the exact calls of InitScene and
// ResizeScene, the model they rebuild, and the early exit without multitexture.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "gl/binding.h"
#include "gl/context.h"
#include "platform/system.h"
#include "ripple/drops.h"
#include "ripple/model.h"
#include "ripple/surface.h"
#include "ripple/tables.h"
#include "scene/scene.h"
#include "tests/support/gl_recorder.h"

namespace {

using Args = std::vector<double>;

std::string PicturePath() {
    return platform::ExecutableDirectory() + PictureFileName;
}

// A 2 × 2 24-bit bitmap: top row red, green; bottom row blue, white.
void WriteSmallPicture(const std::string& path) {
    const unsigned char bmp[] = {
        'B', 'M', 70,  0,   0,   0,   0, 0, 0, 0, 54, 0, 0, 0,                    // file header
        40,  0,   0,   0,   2,   0,   0, 0, 2, 0, 0,  0, 1, 0, 24, 0, 0, 0, 0, 0, // info header
        16,  0,   0,   0,   0,   0,   0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0,
        255, 0,   0,   255, 255, 255, 0, 0, // bottom: blue, white
        0,   0,   255, 0,   255, 0,   0, 0, // top: red, green
    };
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bmp), sizeof bmp);
}

std::vector<unsigned char> uploaded;

GLint RecordMipmaps(GLenum target, GLint components, GLint width, GLint height, GLenum format,
                    GLenum type, const void* data) {
    glCalls.push_back(GLCall{"gluBuild2DMipmaps",
                             {double(target), double(components), double(width), double(height),
                              double(format), double(type), data ? 1.0 : 0.0}});
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    uploaded.assign(bytes, bytes + (data ? width * height * 4 : 0));
    return 0;
}

// InitScene must end the process (the stand-in Halt throws) with exit code 1.
void ExpectInitSceneEndsWithExitCode1() {
    try {
        InitScene(502, 327);
        FAIL() << "InitScene returned";
    } catch (const HaltCalled& halt) {
        EXPECT_EQ(halt.code, 1);
    }
}

class Scene : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallGLRecorder();
        InstallFakeSystem();
        gl.gluBuild2DMipmaps = RecordMipmaps;
        static int dummyContext;
        GLCurrentContext = &dummyContext;
        GL_ARB_multitexture = true;
        SceneWidth = 500;
        SceneHeight = 500;
        InitWaveProfile();
    }
    void TearDown() override {
        GLCurrentContext = nullptr;
        RestoreSystem();
        std::remove(PicturePath().c_str());
    }
};

std::vector<GLCall> ResizeCalls(double w, double h) {
    return {{"glViewport", {0, 0, w, h}},
            {"glMatrixMode", {0x1701}},
            {"glLoadIdentity", {}},
            {"glOrtho", {0, w + 1, 0, h, -200, 200}},
            {"glMatrixMode", {0x1700}}};
}

void ExpectCalls(const std::vector<GLCall>& actual, const std::vector<GLCall>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].name, expected[i].name) << "call " << i;
        EXPECT_EQ(actual[i].args, expected[i].args) << "call " << i << " " << expected[i].name;
    }
}

TEST_F(Scene, InitSceneMakesExactlyTheseCallsInThisOrder) {
    WriteSmallPicture(PicturePath());
    InitScene(502, 327);
    std::vector<GLCall> expected = {
        {"glClearColor", {0, 0, 0, 0}},
        {"glFrontFace", {0x0900}},
        {"glDisable", {0x0B71}},
        {"glEnable", {0x0B44}},
    };
    for (const GLCall& c : ResizeCalls(502, 327))
        expected.push_back(c);
    const std::vector<GLCall> rest = {
        {"glActiveTextureARB", {0x84C0}},
        {"glBindTexture", {0x0DE1, 1}},
        {"glEnable", {0x0DE1}},
        {"glTexEnvi", {0x2300, 0x2200, 0x1E01}},
        {"glTexParameteri", {0x0DE1, 0x2802, 0x2901}},
        {"glTexParameteri", {0x0DE1, 0x2803, 0x2900}},
        {"glTexParameteri", {0x0DE1, 0x2800, 0x2601}},
        {"glTexParameteri", {0x0DE1, 0x2801, 0x2701}},
        {"gluBuild2DMipmaps", {0x0DE1, 4, 2, 2, 0x1908, 0x1401, 1}},
        {"glDisable", {0x0BE2}},
        {"glBlendFunc", {1, 0x0305}},
        {"gluLookAt", {0, 0, 200, 0, 0, 0, 0, 1, 0}},
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    ExpectCalls(glCalls, expected);
    // The upload is the picture, bottom row first, as RGBA.
    const std::vector<unsigned char> rgba = {0,   0, 255, 255, 255, 255, 255, 255,
                                             255, 0, 0,   255, 0,   255, 0,   255};
    EXPECT_EQ(uploaded, rgba);
    EXPECT_EQ(SceneWidth, 502);
    EXPECT_EQ(SceneHeight, 327);
    EXPECT_TRUE(fakeSystem.errorBoxes.empty());
}

TEST_F(Scene, ResizeTo800By600FitsViewportAndProjectionAndRebuildsTheModel) {
    AddDrop(10, 10);
    ResizeScene(800, 600);
    ExpectCalls(glCalls, ResizeCalls(800, 600));
    EXPECT_EQ(SceneWidth, 800);
    EXPECT_EQ(SceneHeight, 600);
    EXPECT_EQ(RadialTable[63][0].Dist, 1600) << "the radial table follows the new width";
    EXPECT_EQ(SurfaceGrid[63][63].X, 800.0);
    EXPECT_EQ(SurfaceGrid[63][63].Y, 600.0);
    for (int i = 0; i < 6; ++i)
        EXPECT_GE(DropRadius[i], 2048) << "slot " << i << " is silent";
}

TEST_F(Scene, TenResizesLeaveTheModelviewMatrixAlone) {
    for (int i = 1; i <= 10; ++i)
        ResizeScene(100 * i, 50 * i);
    GLenum mode = 0x1700;
    for (const GLCall& c : glCalls) {
        if (c.name == "glMatrixMode") mode = static_cast<GLenum>(c.args[0]);
        if (c.name == "glLoadIdentity" || c.name == "glOrtho") {
            EXPECT_EQ(mode, 0x1701u) << c.name << " must only touch the projection";
        }
        EXPECT_NE(c.name, "gluLookAt");
        EXPECT_NE(c.name, "glLoadMatrixd");
    }
    EXPECT_EQ(mode, 0x1700u) << "modelview is left current";
    std::vector<GLCall> last(glCalls.end() - 5, glCalls.end());
    ExpectCalls(last, ResizeCalls(1000, 500));
    EXPECT_EQ(glCalls.size(), 50u);
}

TEST_F(Scene, ResizeWithoutACurrentContextRebuildsOnlyTheModel) {
    GLCurrentContext = nullptr;
    ResizeScene(640, 480);
    EXPECT_TRUE(glCalls.empty());
    EXPECT_EQ(SceneWidth, 640);
    EXPECT_EQ(SceneHeight, 480);
    EXPECT_EQ(SurfaceGrid[63][0].X, 640.0);
}

TEST_F(Scene, WithoutMultitextureTheProcessEndsAfterTheProjectionAndBeforeThePicture) {
    GL_ARB_multitexture = false;
    // No picture beside the executable: had the loader run, it would have shown
    // "… not found".
    std::remove(PicturePath().c_str());
    ExpectInitSceneEndsWithExitCode1();
    ASSERT_EQ(glCalls.size(), 9u);
    EXPECT_EQ(glCalls.back().name, "glMatrixMode");
    EXPECT_EQ(glCalls[7].name, "glOrtho");
    EXPECT_TRUE(fakeSystem.errorBoxes.empty()) << "the picture file was looked at";
}

TEST_F(Scene, AMissingPictureIsReportedByTheLoaderWithItsPath) {
    std::remove(PicturePath().c_str());
    ExpectInitSceneEndsWithExitCode1();
    ASSERT_EQ(fakeSystem.errorBoxes.size(), 1u);
    EXPECT_EQ(fakeSystem.errorBoxes[0], PicturePath() + " not found");
}

TEST_F(Scene, APictureTheDecoderRejectsLeavesAsAnErrorBeforeAnyTextureCall) {
    std::ofstream(PicturePath(), std::ios::binary) << "BM this is not a bitmap at all";
    EXPECT_THROW(InitScene(502, 327), std::exception);
    for (const GLCall& c : glCalls) {
        EXPECT_NE(c.name, "glActiveTextureARB");
        EXPECT_NE(c.name, "gluLookAt");
    }
    EXPECT_TRUE(fakeSystem.errorBoxes.empty()) << "the decoder's error is not the loader's box";
}

} // namespace
