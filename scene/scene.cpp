// SPDX-License-Identifier: MIT
// The scene's GL set-up: the fixed state and the picture upload of InitScene,
// the projection and the model rebuilt by ResizeScene.
#include "scene/scene.h"

#include <string>

#include "gl/binding.h"
#include "gl/context.h"
#include "platform/system.h"
#include "ripple/model.h"
#include "ripple/surface.h"
#include "ripple/tables.h"
#include "scene/shared_textures.h"
#include "scene/slideshow.h"
#include "scene/texture.h"

thread_local ScenePictureSource ScenePicture = nullptr;

int32_t GLMaxTextureSize() {
    GLint maxSize = 0;
    gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    return static_cast<int32_t>(maxSize);
}

namespace {

// Texture 1's image and its mipmaps. GLU rescales sides that are not powers
// of two (a fitted picture has none: GLU only builds its mipmaps); its result
// is not examined.
void BuildPictureMipmaps(int32_t width, int32_t height, const uint8_t* pixels) {
    gl.gluBuild2DMipmaps(GL_TEXTURE_2D, 4, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

} // namespace

void ResizeScene(int32_t width, int32_t height) {
    // Before the context exists (a size reported while the window is being
    // made) only the model follows; InitScene sets the projection later.
    const bool current = GLContextIsCurrent();
    if (current) {
        gl.glViewport(0, 0, width, height);
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadIdentity();
        // One pixel more on the right than the client is wide, as the window is
        // one pixel wider than the screen.
        gl.glOrtho(0.0, static_cast<double>(width) + 1.0, 0.0, static_cast<double>(height), -200.0,
                   200.0);
    }
    SceneWidth = width;
    SceneHeight = height;
    if (current) gl.glMatrixMode(GL_MODELVIEW); // the modelview matrix itself stays as it is
    InitRadialTable();
    InitSurfaceGrid();
}

void InitScene(int32_t width, int32_t height) {
    gl.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl.glFrontFace(GL_CW);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glEnable(GL_CULL_FACE); // back faces culled: only clockwise quads are drawn
    ResizeScene(width, height);
    if (!GL_ARB_multitexture) platform::Halt(1);

    // The program's picture (see ScenePicture), else the one beside the
    // executable as TTexture reads it.
    picture::TextureImage image =
        ScenePicture
            ? ScenePicture(GLMaxTextureSize)
            : TTexture(PictureTextureName, platform::ExecutableDirectory() + PictureFileName)
                  .TakeImage();

    gl.glActiveTextureARB(GL_TEXTURE0_ARB);
    // Where outputs share their textures, the same picture at the same size
    // is uploaded once, by the first output that shows it.
    bool upload = true;
    const bool shared = SceneSharesTextures && !ScenePictureKey.empty();
    ShownTextureName = shared ? FindSharedTexture(ScenePictureKey, &upload)
                              : SceneTextureName(PictureTextureName);
    gl.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(ShownTextureName));
    gl.glEnable(GL_TEXTURE_2D);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    if (upload) {
        SetPictureTextureParameters();
        BuildPictureMipmaps(image.width, image.height, image.rgba.get());
        if (shared) {
            gl.glFinish(); // complete before another context binds it
            SharedTextureUploaded(ShownTextureName);
        }
    }
    gl.glDisable(GL_BLEND);
    image.rgba.reset(); // the pixel buffer lives no longer than the upload
    gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_DST_ALPHA);
    // Modelview is current and still the identity: it becomes the camera.
    gl.gluLookAt(0.0, 0.0, 200.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
}

void SetPictureTextureParameters() {
    // The pan wraps sideways; top and bottom stay at the picture's edge texels
    // where a ring pushes T past 0 or 1 (GL_CLAMP would blend in the black
    // border colour there, and is used only where the GL offers nothing else).
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T,
                       GL_TextureEdgeClamp ? GL_CLAMP_TO_EDGE : GL_CLAMP);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
}

void ReplaceScenePicture(const picture::TextureImage& image) {
    if (SceneSharesTextures) {
        // Other outputs may show the texture: this one's new fit takes a
        // texture of its own, and lets the old one go.
        const int32_t old = ShownTextureName;
        ShownTextureName = SceneTextureName(old);
        gl.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(ShownTextureName));
        SetPictureTextureParameters();
        BuildPictureMipmaps(image.width, image.height, image.rgba.get());
        DropSceneTexture(old);
        return;
    }
    // The shown texture (1, or a slideshow's other one) keeps its wrap and
    // filter parameters; the unit its environment.
    gl.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(ShownTextureName));
    BuildPictureMipmaps(image.width, image.height, image.rgba.get());
}

void ForgetSceneTextures() {
    // One context's end frees its own objects only where none are shared.
    if (!SceneSharesTextures || !GLContextIsCurrent()) return;
    DropSceneTexture(ShownTextureName);
    ShownTextureName = PictureTextureName;
}
