// SPDX-License-Identifier: MIT
// Scene set-up against the recording GL table: the exact calls of InitScene and
// ResizeScene, the model they rebuild, and the early exit without multitexture.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/form_picture.h"
#include "app/options.h"
#include "gl/binding.h"
#include "gl/context.h"
#include "picture/image_size.h"
#include "picture/decode.h"
#include "picture/fit.h"
#include "platform/system.h"
#include "ripple/drops.h"
#include "ripple/model.h"
#include "ripple/surface.h"
#include "ripple/tables.h"
#include "scene/scene.h"
#include "tests/support/gl_recorder.h"

namespace {

using Args = std::vector<double>;

// The two parts are joined as they stand, with no separator put between them. The tests write and
// remove the picture at this path, and expect error messages that begin with it, so all of them go
// through this helper.
std::string PicturePath() {
    return platform::ExecutableDirectory() + PictureFileName;
}

// A 2 × 2 24-bit bitmap: top row red, green; bottom row blue, white.
void WriteSmallPicture(const std::string& path) {
    // Each row is 2 × 3 = 6 bytes of pixels and 2 bytes of padding, because bitmap rows are filled
    // up to a multiple of 4. Two rows of 8 after 54 header bytes make the 70 in the file header.
    // Colours are stored blue, green, red, and the positive height means that the bottom row comes
    // first.
    const unsigned char bmp[] = {
        'B', 'M', 70,  0,   0,   0,   0, 0, 0, 0, 54, 0, 0, 0,                    // file header
        40,  0,   0,   0,   2,   0,   0, 0, 2, 0, 0,  0, 1, 0, 24, 0, 0, 0, 0, 0, // info header
        16,  0,   0,   0,   0,   0,   0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0,
        255, 0,   0,   255, 255, 255, 0, 0, // bottom: blue, white
        0,   0,   255, 0,   255, 0,   0, 0, // top: red, green
    };
    // The stream is a temporary, so it is flushed and closed at the end of this statement, and the
    // file is whole when the function returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bmp), sizeof bmp);
}

// A copy of the texels given to the latest RecordMipmaps call. SetUp does not clear it, so a test
// should first check that an upload was recorded before it trusts these bytes.
std::vector<unsigned char> uploaded;

// Stands in for gluBuild2DMipmaps. The data pointer is logged as 1 or 0, since its address means
// nothing to a comparison. The tests read the width from args[2] and the height from args[3], so
// the order of the arguments must stay.
GLint RecordMipmaps(GLenum target, GLint components, GLint width, GLint height, GLenum format,
                    GLenum type, const void* data) {
    glCalls.push_back(GLCall{"gluBuild2DMipmaps",
                             {double(target), double(components), double(width), double(height),
                              double(format), double(type), data ? 1.0 : 0.0}});
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // Four bytes a texel are assumed, which fits the RGBA bytes the scene uploads: 2 × 2 gives 16.
    // With null data the range is empty and nothing is read. The copy is needed because the
    // caller's buffer may be gone when the test looks.
    uploaded.assign(bytes, bytes + (data ? width * height * 4 : 0));
    // Zero is GLU's answer for success; another value would be an error code.
    return 0;
}

// The texture limit that RecordGetIntegerv answers. A test lowers it before InitScene to play a
// smaller GL, and SetUp puts it back to 16384.
GLint maxTextureSize = 16384;

// Logs the query, then answers only the texture limit. For another name *value keeps what the
// caller had in it.
void RecordGetIntegerv(GLenum name, GLint* value) {
    glCalls.push_back(GLCall{"glGetIntegerv", {double(name), value ? 1.0 : 0.0}});
    if (name == GL_MAX_TEXTURE_SIZE) *value = maxTextureSize;
}

// A 24-bit bitmap of width × height whose pixel (x, y from the top) has the
// red red(x, y).
template <typename Red>
void WriteRedPicture(const std::string& path, int width, int height, const Red& red) {
    // Rounds the row up to a multiple of 4 bytes: a width of 30 has 90 bytes of pixels and a
    // stride of 92, while 300 has 900 and needs no padding.
    const int stride = (width * 3 + 3) / 4 * 4;
    const int size = 54 + stride * height;
    std::vector<unsigned char> bmp(size_t(size), 0);
    // Writes v with its low byte first, as bitmap headers want it. The size of a 300 × 200
    // picture, 180054 or 0x2BF56, becomes 56 BF 02 00.
    const auto put32 = [&](size_t at, int v) {
        for (int i = 0; i < 4; ++i)
            bmp[at + size_t(i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    // Planes and bits per pixel are 16-bit fields whose high bytes stay zero from the vector's
    // fill, as do the header fields not set here, such as the compression.
    bmp[26] = 1;
    bmp[28] = 24;
    // Here y counts the file's rows from the bottom, so red() is asked for height - 1 - y: in a
    // picture 200 high, file row 0 is row 199 from the top. The + 2 picks the red byte of a blue,
    // green, red triple; the other two stay zero.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bmp[size_t(54 + y * stride + x * 3 + 2)] =
                static_cast<unsigned char>(red(x, height - 1 - y));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
}

// A 24-bit bitmap of width × height, every pixel the same colour.
void WriteFlatPicture(const std::string& path, int width, int height, unsigned char red) {
    WriteRedPicture(path, width, height, [&](int, int) { return red; });
}

// InitScene must end the process (the stand-in Halt throws) with exit code 1.
void ExpectInitSceneEndsWithExitCode1() {
    // An exception of another type is not caught here and fails the test by itself. FAIL() returns
    // from this helper only, so the calling test still runs its next checks.
    try {
        InitScene(502, 327);
        FAIL() << "InitScene returned";
    } catch (const HaltCalled& halt) {
        EXPECT_EQ(halt.code, 1);
    }
}

// InitScene must leave with the picture reader's own error, this message, and
// end nothing itself.
void ExpectInitSceneThrowsImageError(const std::string& message) {
    // A Halt would throw HaltCalled, which this catch does not match, so it would leave the helper
    // and fail the test. That is how "end nothing itself" is checked.
    try {
        InitScene(502, 327);
        FAIL() << "InitScene returned";
    } catch (const picture::ImageError& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// Scene set-up works on globals: the GL table, the options, the form's picture request and the
// context flags. SetUp therefore gives each test known values, and TearDown clears what could
// reach the next test or stay on disk.
class Scene : public ::testing::Test {
  protected:
    void SetUp() override {
        // The recorder fills the whole GL table, so it has to come before the two replacements
        // below. A test that installs it again, to start from an empty call list, must also put
        // back the replacements it needs.
        InstallGLRecorder();
        InstallFakeSystem();
        gl.gluBuild2DMipmaps = RecordMipmaps;
        gl.glGetIntegerv = RecordGetIntegerv;
        maxTextureSize = 16384;
        GL_TextureEdgeClamp = false;
        // Without a source here InitScene reads the picture beside the executable itself;
        // RequestPicture sets the form's source instead.
        ScenePicture = nullptr;
        ProgramOptions = Options{};
        // No per-user default from the tester's home.
        setenv("XDG_CONFIG_HOME", ScratchDir().c_str(), 1);
        // The cache is kept in the scratch directory too, so TearDown's removal takes it away and
        // one test's cache cannot serve the next.
        setenv("XDG_CACHE_HOME", (ScratchDir() + "/cache").c_str(), 1);
        ForgetFormPicture();
        // The context only has to be non-null, since no real GL is called. The variable is static
        // so that its address stays valid between tests.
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
        // This file lies outside the scratch directory and so needs its own removal. Many tests
        // never write it, and the failure to remove it is then ignored.
        std::remove(PicturePath().c_str());
        ScenePicture = nullptr;
        ProgramOptions = Options{};
        ForgetFormPicture();
        GL_TextureEdgeClamp = false;
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CACHE_HOME");
        // ScratchDir() creates the directory whenever it is called, so this has to be the last use
        // of it in the tear-down; a later call would leave an empty directory behind.
        std::filesystem::remove_all(ScratchDir());
    }

    // The form's way: the picture asked of the loader for a screen of that
    // size (the --picture argument `choice`, empty for none), InitScene's
    // source the form's.
    static void RequestPicture(const std::string& choice, int32_t screenWidth,
                               int32_t screenHeight) {
        // The order matters. The former request is dropped first, and the choice is in
        // ProgramOptions before RequestFormPicture runs, because that call is given nothing but
        // the size. A test that wants another join must likewise set it before calling this.
        ForgetFormPicture();
        ProgramOptions.picture = choice;
        RequestFormPicture(screenWidth, screenHeight);
        ScenePicture = TakeFormPicture;
    }

    // A directory beside the executable for this test's chosen pictures.
    static std::string ScratchDir() {
        // An existing directory makes mkdir fail, which is ignored, so the function can be called
        // as often as a path is needed.
        const std::string dir = platform::ExecutableDirectory() + "scene_test_scratch";
        mkdir(dir.c_str(), 0755);
        return dir;
    }
};

// The five calls of one resize. The projection is 0x1701 and the modelview 0x1700, which is
// selected again at the end. The right edge is one more than the width, so 800 gives 801, while
// the top is the plain height.
std::vector<GLCall> ResizeCalls(double w, double h) {
    return {{"glViewport", {0, 0, w, h}},
            {"glMatrixMode", {0x1701}},
            {"glLoadIdentity", {}},
            {"glOrtho", {0, w + 1, 0, h, -200, 200}},
            {"glMatrixMode", {0x1700}}};
}

// The size is asserted first, so the loop cannot index past the shorter list. That assertion
// leaves only this helper: after a mismatch the calling test goes on. Arguments are compared
// exactly, without a tolerance.
void ExpectCalls(const std::vector<GLCall>& actual, const std::vector<GLCall>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].name, expected[i].name) << "call " << i;
        EXPECT_EQ(actual[i].args, expected[i].args) << "call " << i << " " << expected[i].name;
    }
}

// The expected list has three parts: 4 calls of general state, 5 of the resize and 12 from the
// texture unit to the camera, 21 in all. An extra call fails the test as surely as a missing one.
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
    // The file's blue, green, red triples come out reordered, the two padding bytes of each row
    // are gone, and each texel has got an alpha of 255, which a 24-bit file does not hold.
    EXPECT_EQ(uploaded, rgba);
    EXPECT_EQ(SceneWidth, 502);
    EXPECT_EQ(SceneHeight, 327);
    EXPECT_TRUE(fakeSystem.errorBoxes.empty());
}

// The calls of InitScene from the texture unit on, for a picture of
// width × height uploaded with this wrap mode on T.
std::vector<GLCall> TextureCalls(double width, double height, double wrapT) {
    // Only the size and the wrap mode on T differ between uses. Three calls follow
    // gluBuild2DMipmaps, so after a full InitScene the upload is at glCalls.size() - 4, and
    // several tests look for it there. A call added after the upload would move that place.
    return {
        {"glActiveTextureARB", {0x84C0}},
        {"glBindTexture", {0x0DE1, 1}},
        {"glEnable", {0x0DE1}},
        {"glTexEnvi", {0x2300, 0x2200, 0x1E01}},
        {"glTexParameteri", {0x0DE1, 0x2802, 0x2901}},
        {"glTexParameteri", {0x0DE1, 0x2803, wrapT}},
        {"glTexParameteri", {0x0DE1, 0x2800, 0x2601}},
        {"glTexParameteri", {0x0DE1, 0x2801, 0x2701}},
        {"gluBuild2DMipmaps", {0x0DE1, 4, width, height, 0x1908, 0x1401, 1}},
        {"glDisable", {0x0BE2}},
        {"glBlendFunc", {1, 0x0305}},
        {"gluLookAt", {0, 0, 200, 0, 0, 0, 0, 1, 0}},
    };
}

// These nine calls come before InitScene looks for multitexture. Without it they are all that is
// recorded, which is why two tests below expect a count of 9.
std::vector<GLCall> SetUpCalls(double w, double h) {
    std::vector<GLCall> calls = {
        {"glClearColor", {0, 0, 0, 0}},
        {"glFrontFace", {0x0900}},
        {"glDisable", {0x0B71}},
        {"glEnable", {0x0B44}},
    };
    for (const GLCall& c : ResizeCalls(w, h))
        calls.push_back(c);
    return calls;
}

TEST_F(Scene, TopAndBottomClampToTheEdgeTexelsWhereTheGLCan) {
    // GL_CLAMP_TO_EDGE (0x812F) where the context has it, GL_CLAMP (0x2900)
    // only where it has not: for the picture beside the executable too.
    struct Case {
        bool edgeClamp;
        double wrapT;
    } cases[] = {{true, 0x812F}, {false, 0x2900}};
    // Each round installs the recorder anew: ExpectCalls compares the whole list, so calls left
    // from the first round would make the second fail.
    for (const Case& c : cases) {
        InstallGLRecorder();
        gl.gluBuild2DMipmaps = RecordMipmaps;
        GL_TextureEdgeClamp = c.edgeClamp;
        WriteSmallPicture(PicturePath());
        InitScene(502, 327);
        std::vector<GLCall> expected = SetUpCalls(502, 327);
        for (const GLCall& call : TextureCalls(2, 2, c.wrapT))
            expected.push_back(call);
        ExpectCalls(glCalls, expected);
    }
}

// A plain TEST without the fixture, because EdgeClampSupported gets both strings as arguments and
// no GL or scene state has to be prepared.
TEST(EdgeClamp, FromTheVersionOrEitherExtension) {
    // Version 1.2 or later is enough alone, and the number that counts in "1.1 Mesa 3.0" is the
    // first, not the 3.0. Below 1.2 one of two extension names must stand as a whole word: "_not"
    // behind the name or an X before it does not match. The last case has a minor number too long
    // for an integer, which must still count as later than 1.2.
    struct Case {
        const char* version;
        // Both strings may be null. A null list leaves the decision to the version, a null version
        // leaves it to the list, and two nulls give false.
        const char* extensions;
        bool expected;
    } cases[] = {
        {"1.1 Mesa 3.0", "GL_ARB_multitexture", false},
        {"1.2", "", true},
        {"1.2.1 Vendor", nullptr, true},
        {"4.5 (Compatibility Profile) Mesa 22.3.6", "GL_ARB_multitexture", true},
        {"2.1", nullptr, true},
        {"OpenGL ES 2.0 Mesa", nullptr, true},
        {"1.1", "GL_ARB_multitexture GL_SGIS_texture_edge_clamp", true},
        {"1.1", "GL_EXT_texture_edge_clamp GL_ARB_multitexture", true},
        {"1.1", "GL_EXT_texture_edge_clamp_not GL_XGIS_texture_edge_clamp", false},
        {"1.1", "XGL_EXT_texture_edge_clamp", false},
        {"1.0", nullptr, false},
        {"0.9", nullptr, false},
        {nullptr, nullptr, false},
        {nullptr, "GL_SGIS_texture_edge_clamp", true},
        {"", "", false},
        {"1.99999999999999999999999", nullptr, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EdgeClampSupported(c.version, c.extensions), c.expected)
            << (c.version ? c.version : "(null)") << " / "
            << (c.extensions ? c.extensions : "(null)");
}

TEST_F(Scene, AChosenPictureIsFittedToTheScreenAtPowerOfTwoSides) {
    // A 300 × 200 photo for a 1921 × 1080 window, then for one the GL limits
    // to 2048 texels: GLU gets a power-of-two picture and only builds mipmaps.
    struct Case {
        // The expected sides are the powers of two nearest to three screen widths and to one
        // screen height. 3 × 1921 = 5763 is 1667 above 4096 but 2429 below 8192, and 1080 is close
        // to 1024. A limit of 2048 cuts the width to 2048 and leaves the height of 1024 as it is.
        GLint maxSize;
        double width, height;
    } cases[] = {{16384, 4096, 1024}, {2048, 2048, 1024}};
    const std::string photo = ScratchDir() + "/photo.bmp";
    WriteFlatPicture(photo, 300, 200, 200);
    for (const Case& c : cases) {
        InstallGLRecorder();
        gl.gluBuild2DMipmaps = RecordMipmaps;
        gl.glGetIntegerv = RecordGetIntegerv;
        maxTextureSize = c.maxSize;
        GL_TextureEdgeClamp = true;
        RequestPicture(photo, 1921, 1080);
        InitScene(502, 327);
        std::vector<GLCall> expected = SetUpCalls(502, 327);
        // For a chosen picture the GL's limit is asked once, after the set-up calls and before the
        // first texture call. Hence one call more than for the picture beside the executable.
        expected.push_back({"glGetIntegerv", {0x0D33, 1}});
        for (const GLCall& call : TextureCalls(c.width, c.height, 0x812F))
            expected.push_back(call);
        ExpectCalls(glCalls, expected);
        // The size is asserted before the loop, since a loop over an empty upload would check
        // nothing and pass.
        ASSERT_EQ(uploaded.size(), size_t(c.width * c.height * 4));
        // Scaling a flat picture must give the same colour everywhere. ASSERT stops at the first
        // wrong texel, where EXPECT could print a message for each of the 4096 × 1024.
        for (size_t i = 0; i < uploaded.size(); i += 4)
            ASSERT_TRUE(uploaded[i] == 200 && uploaded[i + 1] == 0 && uploaded[i + 3] == 255)
                << "texel " << i / 4;
        EXPECT_TRUE(fakeSystem.errorBoxes.empty());
    }
}

TEST_F(Scene, WithoutARequestAChosenPictureIsFittedToTheSceneSize) {
    const std::string photo = ScratchDir() + "/photo.bmp";
    WriteFlatPicture(photo, 30, 20, 90);
    ProgramOptions.picture = photo;
    ScenePicture = TakeFormPicture; // nothing asked of the loader before
    InitScene(641, 480);            // three times 641 across: 2048; 480 down: 512
    ASSERT_GE(glCalls.size(), 4u);
    // The upload is the fourth call from the end, before glDisable, glBlendFunc and gluLookAt. The
    // assertion above keeps the index from wrapping round when fewer calls were made.
    const GLCall& upload = glCalls[glCalls.size() - 4];
    ASSERT_EQ(upload.name, "gluBuild2DMipmaps");
    EXPECT_EQ(upload.args[2], 2048);
    EXPECT_EQ(upload.args[3], 512);
}

TEST_F(Scene, ThePerUserDefaultIsShownInsteadOfThePictureBesideTheExecutable) {
    const std::string config = ScratchDir() + "/vesk";
    mkdir(config.c_str(), 0755);
    // The default is a file named "picture" with no extension, so nothing in its name tells that
    // it is a bitmap.
    WriteFlatPicture(config + "/picture", 64, 64, 10);
    std::remove(PicturePath().c_str()); // it would say "not found" if it were looked for
    // Both sides sit at the edge of the rounding. 3 × 1025 = 3075 is 1021 below 4096 and 1027
    // above 2048, so it goes up; 768 is exactly half way between 512 and 1024 and goes up as well.
    RequestPicture("", 1025, 768);
    InitScene(502, 327);
    EXPECT_TRUE(fakeSystem.errorBoxes.empty());
    const GLCall& upload = glCalls[glCalls.size() - 4];
    ASSERT_EQ(upload.name, "gluBuild2DMipmaps");
    EXPECT_EQ(upload.args[2], 4096);
    EXPECT_EQ(upload.args[3], 1024);
    // The red value tells which picture was uploaded: 10 was written to the per-user file alone.
    EXPECT_EQ(uploaded[0], 10);
}

TEST_F(Scene, AChosenPictureThatCannotBeShownIsNamedAndEndsTheProcessBeforeAnyTextureCall) {
    const std::string dir = ScratchDir();
    const std::string empty = dir + "/empty";
    mkdir(empty.c_str(), 0755);
    const std::string text = dir + "/notes.jpg";
    std::ofstream(text) << "not a picture";
    const std::string broken = dir + "/broken.bmp";
    std::ofstream(broken, std::ios::binary) << "BM this is not a bitmap at all";
    struct Case {
        // An empty message means that the exact text is the reader's own and only its beginning is
        // checked.
        std::string choice, message;
    } cases[] = {
        {empty, empty + " - no picture in this folder"},
        {dir + "/missing.png", dir + "/missing.png not found"},
        {text, ""}, // the readers' own messages, which name the file
        {broken, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        InstallGLRecorder();
        gl.glGetIntegerv = RecordGetIntegerv;
        fakeSystem.errorBoxes.clear();
        RequestPicture(c.choice, 1921, 1080);
        ExpectInitSceneEndsWithExitCode1();
        ASSERT_EQ(fakeSystem.errorBoxes.size(), 1u);
        // rfind with position 0 can match only at the very start, so a result of 0 means that the
        // message begins with the path the user chose.
        if (!c.message.empty())
            EXPECT_EQ(fakeSystem.errorBoxes[0], c.message);
        else
            EXPECT_EQ(fakeSystem.errorBoxes[0].rfind(c.choice, 0), 0u) << fakeSystem.errorBoxes[0];
        for (const GLCall& call : glCalls) {
            EXPECT_NE(call.name, "glActiveTextureARB");
            EXPECT_NE(call.name, "gluBuild2DMipmaps");
        }
    }
}

TEST_F(Scene, WithoutMultitextureAChosenPictureIsNeverShownOrNamed) {
    GL_ARB_multitexture = false;
    // The choice is sure to fail, so an empty list of boxes shows that InitScene ended before it
    // reported the result of the request.
    RequestPicture(ScratchDir() + "/missing.png", 1921, 1080);
    ExpectInitSceneEndsWithExitCode1();
    EXPECT_TRUE(fakeSystem.errorBoxes.empty());
    ASSERT_EQ(glCalls.size(), 9u);
    EXPECT_EQ(glCalls.back().name, "glMatrixMode");
}

TEST_F(Scene, ThePictureBesideTheExecutableThroughTheLoaderIsTheSameUploadAndFailsAsBefore) {
    // Read on the loader's thread, the picture beside the executable gives the
    // very calls and pixels of InitScene reading it through TTexture itself; a
    // missing or corrupt one fails as TTexture does there.
    WriteSmallPicture(PicturePath());
    InitScene(502, 327);
    // Both results are copied, because the second run starts a new call list and overwrites the
    // uploaded texels.
    const std::vector<GLCall> direct = glCalls;
    const std::vector<unsigned char> directTexels = uploaded;
    InstallGLRecorder();
    gl.gluBuild2DMipmaps = RecordMipmaps;
    gl.glGetIntegerv = RecordGetIntegerv;
    RequestPicture("", 1921, 1080);
    InitScene(502, 327);
    ExpectCalls(glCalls, direct);
    EXPECT_EQ(uploaded, directTexels);
    // Comparing the two ways with each other would not notice an error they share, so the calls
    // are also held against the fixed list.
    std::vector<GLCall> expected = SetUpCalls(502, 327);
    for (const GLCall& call : TextureCalls(2, 2, 0x2900))
        expected.push_back(call);
    ExpectCalls(glCalls, expected); // the GL's texture limit is not asked for

    std::remove(PicturePath().c_str());
    RequestPicture("", 1921, 1080);
    ExpectInitSceneEndsWithExitCode1();
    ASSERT_EQ(fakeSystem.errorBoxes.size(), 1u);
    EXPECT_EQ(fakeSystem.errorBoxes[0], PicturePath() + " not found");

    // Read with the low byte first, the characters 0x20 0x61 0x20 0x62 make 0x62206120, which is
    // the 1646289184 in the message.
    std::ofstream(PicturePath(), std::ios::binary) << "BM this is not a bitmap at all";
    RequestPicture("", 1921, 1080);
    // Bytes 14 … 17, " a b", are read as the size of the info header.
    ExpectInitSceneThrowsImageError(PicturePath() + ": unsupported header size 1646289184");
    EXPECT_EQ(fakeSystem.errorBoxes.size(), 1u) << "the decoder's error is not the loader's box";
}

TEST_F(Scene, AChosenPictureFittedAheadIsFittedAgainWhereTheGLTakesLessAndFailsInItsPlace) {
    // Fitted on the loader's thread for a 16384-texel GL, the chosen photo is
    // fitted again where the GL takes only 2048 texels: the upload is what a
    // request for 2048 texels gives.
    const std::string photo = ScratchDir() + "/photo.bmp";
    WriteFlatPicture(photo, 300, 200, 200);
    // The reference is served directly by the loader with the limit of 2048 in the request.
    // RequestPicture below passes no limit, so InitScene has to find it out from the GL and reach
    // the same texels.
    picture::PictureRequest request;
    request.source = picture::PictureSource::File;
    request.path = photo;
    request.screenWidth = 1921;
    request.screenHeight = 1080;
    request.maxTextureSize = 2048;
    const picture::PictureResult forTheLimit = FormLoader().Serve(request);
    ASSERT_TRUE(forTheLimit.failure.empty()) << forTheLimit.failure;
    maxTextureSize = 2048;
    RequestPicture(photo, 1921, 1080);
    InitScene(502, 327);
    const GLCall& upload = glCalls[glCalls.size() - 4];
    ASSERT_EQ(upload.name, "gluBuild2DMipmaps");
    EXPECT_EQ(upload.args[2], forTheLimit.texture.width);
    EXPECT_EQ(upload.args[3], forTheLimit.texture.height);
    // The pointer is borrowed from forTheLimit, which owns the texels and lives to the end of the
    // test.
    const uint8_t* texels = forTheLimit.texture.rgba.get();
    EXPECT_EQ(uploaded, std::vector<unsigned char>(
                            texels, texels + size_t(forTheLimit.texture.width) *
                                                 size_t(forTheLimit.texture.height) * 4));

    // A choice that fails is named in InitScene, after the multitexture test.
    const std::string empty = ScratchDir() + "/empty";
    mkdir(empty.c_str(), 0755);
    InstallGLRecorder();
    gl.glGetIntegerv = RecordGetIntegerv;
    RequestPicture(empty, 1921, 1080);
    ExpectInitSceneEndsWithExitCode1();
    ASSERT_EQ(fakeSystem.errorBoxes.size(), 1u);
    EXPECT_EQ(fakeSystem.errorBoxes[0], empty + " - no picture in this folder");

    // The box of the run above would still be in the list and hide whether this run adds one.
    fakeSystem.errorBoxes.clear();
    GL_ARB_multitexture = false;
    RequestPicture(empty, 1921, 1080);
    ExpectInitSceneEndsWithExitCode1();
    EXPECT_TRUE(fakeSystem.errorBoxes.empty()) << "a word about the picture without multitexture";
}

TEST_F(Scene, InAHostsWindowAPictureThatCannotBeShownIsOneLineAndTheFallbackIsUploaded) {
    // Never giving up: the chosen picture is named on stderr, and the picture
    // beside the executable (else a dark frame) is uploaded; no box, no exit.
    ProgramOptions.hosted = true;
    const std::string missing = ScratchDir() + "/photos";
    struct Case {
        bool besideExists;
        double width, height;
        // The lines expected on stderr, in order: the chosen picture first, then the fallback if
        // that is missing too. With both gone the upload is a 64 × 64 frame.
        std::string lines;
    } cases[] = {
        {true, 2, 2, "vesk: " + missing + " not found\n"},
        {false, 64, 64, "vesk: " + missing + " not found\nvesk: " + PicturePath() + " not found\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.besideExists);
        InstallGLRecorder();
        gl.gluBuild2DMipmaps = RecordMipmaps;
        gl.glGetIntegerv = RecordGetIntegerv;
        if (c.besideExists)
            WriteSmallPicture(PicturePath());
        else
            std::remove(PicturePath().c_str());
        // The request is made before the capture begins, so the lines are expected from
        // InitScene's own run. What was printed earlier would be missing from the captured text.
        RequestPicture(missing, 800, 600);
        ::testing::internal::CaptureStderr();
        InitScene(502, 327);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.lines);
        EXPECT_TRUE(fakeSystem.errorBoxes.empty());
        std::vector<GLCall> expected = SetUpCalls(502, 327);
        for (const GLCall& call : TextureCalls(c.width, c.height, 0x2900))
            expected.push_back(call);
        // No glGetIntegerv is in the list although the recorder would log it: neither fallback
        // asks for the texture limit.
        ExpectCalls(glCalls, expected);
        if (!c.besideExists) {
            ASSERT_EQ(uploaded.size(), 64u * 64 * 4);
            EXPECT_EQ(uploaded[0] + uploaded[1] + uploaded[2], 0) << "not a dark frame";
        }
    }
}

// The mipmap uploads recorded from `from` on, as their width and height.
std::vector<std::pair<double, double>> UploadsSince(size_t from) {
    // `from` is a length of glCalls taken earlier. It stays a valid mark while calls are only
    // added, and loses its meaning once the recorder is installed again.
    std::vector<std::pair<double, double>> sizes;
    for (size_t i = from; i < glCalls.size(); ++i)
        if (glCalls[i].name == "gluBuild2DMipmaps")
            sizes.emplace_back(glCalls[i].args[2], glCalls[i].args[3]);
    return sizes;
}

TEST_F(Scene, InAHostsWindowThatChangesSizeTheChosenPictureIsFittedAgainOffThisThread) {
    const std::string photo = ScratchDir() + "/photo.bmp";
    WriteFlatPicture(photo, 300, 200, 120);
    ProgramOptions.hosted = true;
    RequestPicture(photo, 320, 200); // three times 320 across: 1024; 200 down: 256
    InitScene(321, 200);
    ASSERT_EQ(UploadsSince(0), (std::vector<std::pair<double, double>>{{1024, 256}}));
    const size_t start = glCalls.size();
    RefitFormPicture(320, 200); // the size it has: nothing to do
    // Two sizes are asked for in a row, with no ShowRefittedPicture between them. The last must
    // win: 3 × 1366 = 4098 gives 4096 across, and 768 gives 1024 down.
    RefitFormPicture(1000, 600);
    RefitFormPicture(1366, 768); // the latest size is the one served
    // The fit is made on another thread, while the upload happens inside ShowRefittedPicture on
    // this one. Calls made before the fit is ready upload nothing, so the loop polls, for about 5
    // seconds at most (500 × 10 ms), and stops at the first upload.
    for (int i = 0; i < 500 && UploadsSince(start).empty(); ++i) {
        ShowRefittedPicture();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(UploadsSince(start), (std::vector<std::pair<double, double>>{{4096, 1024}}));
    EXPECT_EQ(glCalls[start].name, "glBindTexture");
    EXPECT_EQ(glCalls[start].args, (std::vector<double>{0x0DE1, 1}));
    EXPECT_EQ(glCalls.size(), start + 2) << "only texture 1's image changes";
    EXPECT_EQ(uploaded[0], 120);
    // For another 100 ms at least (20 × 5 ms) a late fit for 1000 × 600 gets the chance to turn
    // up. The call count after the loop shows that none did.
    for (int i = 0; i < 20; ++i) {
        ShowRefittedPicture();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(glCalls.size(), start + 2) << "a fit for a size already left was shown";
}

TEST_F(Scene, APictureGoneBeforeItsRefitKeepsItsOldFitAndALaterResizeIsServed) {
    const std::string photo = ScratchDir() + "/gone.bmp";
    WriteFlatPicture(photo, 300, 200, 120);
    ProgramOptions.hosted = true;
    RequestPicture(photo, 320, 200);
    InitScene(321, 200);
    const size_t start = glCalls.size();
    std::remove(photo.c_str());
    ::testing::internal::CaptureStderr();
    RefitFormPicture(1000, 600);
    // This loop has no early end, since the expected result is that nothing is uploaded. The half
    // second gives the loader time to fail, and the 50 calls show that the failure is printed once
    // and not on each call.
    for (int i = 0; i < 50; ++i) {
        ShowRefittedPicture();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "vesk: " + photo + ": cannot open (No such file or directory)\n");
    EXPECT_EQ(glCalls.size(), start) << "the old fit stays, untouched";
    // Back in place, the file is read again at the next size.
    WriteFlatPicture(photo, 300, 200, 60);
    RefitFormPicture(1366, 768);
    for (int i = 0; i < 500 && UploadsSince(start).empty(); ++i) {
        ShowRefittedPicture();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(UploadsSince(start), (std::vector<std::pair<double, double>>{{4096, 1024}}));
    // The file now holds red 60 where the first one had 120, so this value proves that it was read
    // again and that no earlier copy was used.
    EXPECT_EQ(uploaded[0], 60);
}

TEST_F(Scene, ThePictureBesideTheExecutableIsNotFittedAgainAfterAResize) {
    WriteSmallPicture(PicturePath());
    ProgramOptions.hosted = true;
    RequestPicture("", 320, 200);
    InitScene(321, 200);
    const size_t start = glCalls.size();
    RefitFormPicture(1366, 768);
    // A refit started by mistake would run on another thread, so it gets a moment to finish before
    // the one call that would show it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ShowRefittedPicture();
    EXPECT_EQ(glCalls.size(), start) << "GLU scales it to any size";
}

TEST_F(Scene, TheRequestsJoinReachesTheFit) {
    // A ramp from dark on the left to bright red on the right: its copies fade
    // into each other or are mirrored, as --join asks.
    const std::string photo = ScratchDir() + "/ramp.bmp";
    // The integer division maps column 0 to 0, column 150 to 127 and column 299 to 255. The two
    // ends differ as much as they can, which makes the treatment of the seam visible.
    WriteRedPicture(photo, 300, 200, [](int x, int) { return x * 255 / 299; });
    const picture::Image decoded = picture::DecodePictureFile(photo);
    const picture::Join joins[] = {picture::Join::Fade, picture::Join::Mirror};
    std::vector<unsigned char> fitted[2];
    // The reference fits use the same photo size, screen size and limit as the requests below;
    // 16384 is what SetUp leaves in maxTextureSize. Another value here would change the plan and
    // the comparison.
    for (int j = 0; j < 2; ++j) {
        const picture::TextureImage t =
            picture::FitPhoto(decoded, picture::PlanFit(300, 200, 1921, 1080, 16384, joins[j]));
        fitted[j].assign(t.rgba.get(), t.rgba.get() + size_t(t.width) * t.height * 4);
    }
    ASSERT_NE(fitted[0], fitted[1]) << "the two joins must look different to tell them apart";
    for (int request = 0; request < 2; ++request) {
        SCOPED_TRACE(request);
        InstallGLRecorder();
        gl.gluBuild2DMipmaps = RecordMipmaps;
        gl.glGetIntegerv = RecordGetIntegerv;
        // The join is set before RequestPicture, because the fit may be made as soon as the
        // request is out.
        ProgramOptions.join = joins[request];
        RequestPicture(photo, 1921, 1080);
        InitScene(502, 327);
        EXPECT_TRUE(uploaded == fitted[request]);
    }
}

TEST_F(Scene, ResizeTo800By600FitsViewportAndProjectionAndRebuildsTheModel) {
    // The drop is there to be lost: after the resize all six slots must be silent, which shows as
    // a radius of at least 2048.
    AddDrop(10, 10);
    ResizeScene(800, 600);
    ExpectCalls(glCalls, ResizeCalls(800, 600));
    EXPECT_EQ(SceneWidth, 800);
    EXPECT_EQ(SceneHeight, 600);
    EXPECT_EQ(RadialTable[63][0].Dist, 1600) << "the radial table follows the new width";
    // Index 63 is the last grid point in both directions, so this corner has to lie exactly at the
    // new width and height.
    EXPECT_EQ(SurfaceGrid[63][63].X, 800.0);
    EXPECT_EQ(SurfaceGrid[63][63].Y, 600.0);
    for (int i = 0; i < 6; ++i)
        EXPECT_GE(DropRadius[i], 2048) << "slot " << i << " is silent";
}

TEST_F(Scene, TenResizesLeaveTheModelviewMatrixAlone) {
    for (int i = 1; i <= 10; ++i)
        ResizeScene(100 * i, 50 * i);
    // Starts from the modelview, GL's initial matrix mode, and follows each glMatrixMode in the
    // log. So every glLoadIdentity and glOrtho is checked against the matrix that was current when
    // it was made.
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
    // The last five calls are the tenth resize, to 1000 × 500. Together with the total of 10 × 5 =
    // 50 this shows that later resizes make no more calls than the first.
    std::vector<GLCall> last(glCalls.end() - 5, glCalls.end());
    ExpectCalls(last, ResizeCalls(1000, 500));
    EXPECT_EQ(glCalls.size(), 50u);
}

TEST_F(Scene, ResizeWithoutACurrentContextRebuildsOnlyTheModel) {
    // The model needs no GL. Without a context the size and the grid must still follow the resize,
    // while a GL call would have nothing to act on.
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
    // Four state calls and five of the resize: glOrtho is at index 7, and the return to the
    // modelview at index 8 is the last.
    ASSERT_EQ(glCalls.size(), 9u);
    EXPECT_EQ(glCalls.back().name, "glMatrixMode");
    EXPECT_EQ(glCalls[7].name, "glOrtho");
    EXPECT_TRUE(fakeSystem.errorBoxes.empty()) << "the picture file was looked at";
}

TEST_F(Scene, AMissingPictureIsReportedByTheLoaderWithItsPath) {
    std::remove(PicturePath().c_str());
    // ScenePicture is null in this test, so InitScene looks for the file itself and no request to
    // the form's loader is involved.
    ExpectInitSceneEndsWithExitCode1();
    ASSERT_EQ(fakeSystem.errorBoxes.size(), 1u);
    EXPECT_EQ(fakeSystem.errorBoxes[0], PicturePath() + " not found");
}

TEST_F(Scene, APictureTheDecoderRejectsLeavesAsAnErrorBeforeAnyTextureCall) {
    std::ofstream(PicturePath(), std::ios::binary) << "BM this is not a bitmap at all";
    // Bytes 14 … 17, " a b", are read as the size of the info header.
    ExpectInitSceneThrowsImageError(PicturePath() + ": unsupported header size 1646289184");
    // The set-up calls may be in the log, but nothing from the texture unit on: the picture is
    // decoded before the first texture call, so a failure leaves no half-made texture.
    for (const GLCall& c : glCalls) {
        EXPECT_NE(c.name, "glActiveTextureARB");
        EXPECT_NE(c.name, "gluLookAt");
    }
    EXPECT_TRUE(fakeSystem.errorBoxes.empty()) << "the decoder's error is not the loader's box";
}

} // namespace
