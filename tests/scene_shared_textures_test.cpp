// SPDX-License-Identifier: MIT
// The textures that outputs with shared contexts share, against the recording
// GL table: the same picture at the same size uploaded once and bound by the
// next output, another picture or size uploaded under a name of its own, a
// texture deleted only when the last output showing it lets it go, a refit
// that leaves the texture another output shows alone, and an output that
// asks while another uploads waiting for the whole upload. Without sharing,
// the scene's names are the fixed ones.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gl/binding.h"
#include "gl/context.h"
#include "picture/fit.h"
#include "ripple/model.h"
#include "scene/scene.h"
#include "scene/shared_textures.h"
#include "scene/slideshow.h"
#include "tests/support/gl_recorder.h"

namespace {

picture::TextureImage TwoByTwo(int32_t (*)()) {
    picture::TextureImage image;
    image.width = 2;
    image.height = 2;
    image.rgba.reset(new uint8_t[16]());
    return image;
}

int Count(const std::vector<GLCall>& calls, const std::string& name) {
    int n = 0;
    for (const GLCall& c : calls)
        n += c.name == name;
    return n;
}

// The name bound on GL_TEXTURE_2D by the first glBindTexture among calls.
double FirstBound(const std::vector<GLCall>& calls) {
    for (const GLCall& c : calls)
        if (c.name == "glBindTexture") return c.args.at(1);
    return -1;
}

std::vector<double> Deleted(const std::vector<GLCall>& calls) {
    std::vector<double> names;
    for (const GLCall& c : calls)
        if (c.name == "glDeleteTextures")
            names.insert(names.end(), c.args.begin() + 1, c.args.end());
    return names;
}

class SharedTextures : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallGLRecorder();
        InstallFakeSystem();
        static int dummyContext;
        GLCurrentContext = &dummyContext;
        GL_ARB_multitexture = true;
        ScenePicture = TwoByTwo;
        SceneSharesTextures = true;
    }
    void TearDown() override {
        SceneSharesTextures = false;
        ScenePicture = nullptr;
        ScenePictureKey.clear();
        ShownTextureName = PictureTextureName;
        GLCurrentContext = nullptr;
        RestoreSystem();
        EXPECT_EQ(SharedTextureCount(), 0u) << "a test left a texture in the table";
    }

    // One output's scene start with a picture known as key: its calls.
    static std::vector<GLCall> Start(const std::string& key) {
        ScenePictureKey = key;
        glCalls.clear();
        InitScene(64, 48);
        return glCalls;
    }
};

TEST_F(SharedTextures, TheSamePictureAtTheSameSizeIsUploadedOnceAndBoundByTheNextOutput) {
    const std::vector<GLCall> first = Start("a.bmp 64x48");
    const int32_t name = ShownTextureName;
    EXPECT_EQ(Count(first, "gluBuild2DMipmaps"), 1);
    EXPECT_EQ(Count(first, "glFinish"), 1) << "finished before another context binds it";
    EXPECT_EQ(FirstBound(first), name);
    EXPECT_NE(name, PictureTextureName) << "a fixed name would be every output's";

    const std::vector<GLCall> second = Start("a.bmp 64x48");
    EXPECT_EQ(ShownTextureName, name);
    EXPECT_EQ(FirstBound(second), name);
    EXPECT_EQ(Count(second, "gluBuild2DMipmaps"), 0);
    EXPECT_EQ(Count(second, "glTexParameteri"), 0) << "the texture's parameters are set once";
    // The unit's own state is each context's.
    EXPECT_EQ(Count(second, "glEnable"), Count(first, "glEnable"));
    EXPECT_EQ(Count(second, "glTexEnvi"), 1);
    EXPECT_EQ(SharedTextureUsers(name), 2);

    // Deleted only by the last of the two.
    glCalls.clear();
    ForgetSceneTextures();
    EXPECT_TRUE(Deleted(glCalls).empty());
    EXPECT_EQ(SharedTextureUsers(name), 1);
    ShownTextureName = name;
    ForgetSceneTextures();
    EXPECT_EQ(Deleted(glCalls), std::vector<double>{double(name)});
}

TEST_F(SharedTextures, AnotherPictureOrAnotherSizeIsATextureOfItsOwn) {
    const char* keys[] = {"a.bmp 64x48", "b.bmp 64x48", "a.bmp 128x96"};
    std::vector<int32_t> names;
    for (const char* key : keys) {
        EXPECT_EQ(Count(Start(key), "gluBuild2DMipmaps"), 1) << key;
        names.push_back(ShownTextureName);
    }
    EXPECT_NE(names[0], names[1]);
    EXPECT_NE(names[0], names[2]);
    EXPECT_NE(names[1], names[2]);
    EXPECT_EQ(SharedTextureCount(), 3u);
    glCalls.clear();
    for (int32_t name : names)
        DropSceneTexture(name);
    EXPECT_EQ(Deleted(glCalls), (std::vector<double>{double(names[0]), double(names[1]),
                                                     double(names[2])}));
}

TEST_F(SharedTextures, ARefitLeavesTheTextureAnotherOutputShowsAlone) {
    Start("a.bmp 64x48");
    const int32_t shared = ShownTextureName;
    Start("a.bmp 64x48"); // the second output, now refitted
    glCalls.clear();
    ReplaceScenePicture(TwoByTwo(nullptr));
    const int32_t own = ShownTextureName;
    EXPECT_NE(own, shared);
    EXPECT_EQ(FirstBound(glCalls), own) << "the upload goes into the output's own texture";
    EXPECT_EQ(Count(glCalls, "gluBuild2DMipmaps"), 1);
    EXPECT_TRUE(Deleted(glCalls).empty()) << "the first output still shows it";
    EXPECT_EQ(SharedTextureUsers(shared), 1);
    // The output's own texture is deleted at once when it goes.
    glCalls.clear();
    ForgetSceneTextures();
    EXPECT_EQ(Deleted(glCalls), std::vector<double>{double(own)});
    glCalls.clear();
    DropSceneTexture(shared);
    EXPECT_EQ(Deleted(glCalls), std::vector<double>{double(shared)});
}

TEST_F(SharedTextures, AnOutputThatAsksDuringTheUploadWaitsForItsEnd) {
    bool upload = false;
    const int32_t name = FindSharedTexture("c.bmp 64x48", &upload);
    ASSERT_TRUE(upload);
    std::atomic<bool> answered{false};
    int32_t seen = 0;
    bool seenUpload = true;
    std::thread other([&] {
        seen = FindSharedTexture("c.bmp 64x48", &seenUpload);
        answered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(answered.load()) << "bound before the upload was finished";
    SharedTextureUploaded(name);
    other.join();
    EXPECT_EQ(seen, name);
    EXPECT_FALSE(seenUpload);
    EXPECT_EQ(SharedTextureUsers(name), 2);
    DropSceneTexture(name);
    DropSceneTexture(name);
}

TEST_F(SharedTextures, WithoutSharingTheFixedNamesAndAnImmediateDelete) {
    SceneSharesTextures = false;
    EXPECT_EQ(SceneTextureName(PictureTextureName + 1), PictureTextureName + 1);
    const std::vector<GLCall> calls = Start("a.bmp 64x48");
    EXPECT_EQ(ShownTextureName, PictureTextureName);
    EXPECT_EQ(FirstBound(calls), PictureTextureName);
    EXPECT_EQ(Count(calls, "glFinish"), 0);
    EXPECT_EQ(SharedTextureCount(), 0u);
    glCalls.clear();
    ForgetSceneTextures(); // the context's end frees it
    EXPECT_TRUE(glCalls.empty());
    DropSceneTexture(PictureTextureName);
    EXPECT_EQ(Deleted(glCalls), std::vector<double>{double(PictureTextureName)});
}

} // namespace
