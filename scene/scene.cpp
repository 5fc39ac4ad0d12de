#include "scene/scene.h"

#include <future>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>

#include "gl/binding.h"
#include "gl/context.h"
#include "picture/choose.h"
#include "picture/decode.h"
#include "picture/fit.h"
#include "platform/system.h"
#include "ripple/model.h"
#include "ripple/surface.h"
#include "ripple/tables.h"
#include "scene/texture.h"

PictureRequest ScenePicture;

namespace {

// The picture read ahead, once ReadPictureAhead started a thread for it. Never
// freed: the process may end (exit code 1 without multitexture) while the
// thread still runs, and the thread must find its state there.
struct ReadAheadState {
    std::string path;
    std::future<std::unique_ptr<TTexture>> texture;
};
ReadAheadState* readAhead = nullptr;

std::string DefaultPicturePath() {
    return platform::ExecutableDirectory() + PictureFileName;
}

// The picture read ahead for path, or null (none started, another path, or
// the reader failed: the caller reads it again itself).
std::unique_ptr<TTexture> TakeReadAhead(const std::string& path) {
    if (!readAhead) return nullptr;
    ReadAheadState* state = readAhead;
    readAhead = nullptr;
    std::unique_ptr<TTexture> texture = state->texture.get();
    if (state->path != path) texture.reset();
    delete state;
    return texture;
}

// A chosen picture that cannot be shown: the message box (stderr in a host's
// window, where the platform sends it), then exit code 1, before any texture
// state is touched.
[[noreturn]] void PictureFailed(const std::string& text) {
    platform::Sys.ErrorBoxAbort(text);
    platform::Halt(1);
}

// Choose, decode at no more than the size the screen needs, lay out for the
// screen. An empty result: nothing chosen, the picture beside the executable.
picture::TextureImage LoadChosenPicture(int32_t screenWidth, int32_t screenHeight) {
    picture::TextureImage texture;
    std::string path;
    try {
        path = picture::ChoosePicture(ScenePicture.choice);
    } catch (const picture::ChoiceError& e) {
        PictureFailed(e.what());
    }
    if (path.empty()) return texture;
    GLint maxSize = 0;
    gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    try {
        const int32_t side = picture::MinimumDecodeSide(screenWidth, screenHeight, maxSize);
        const picture::Image photo = picture::DecodePictureFile(path, side, side);
        if (photo.width <= 0 || photo.height <= 0) PictureFailed(path + " - empty picture");
        const picture::FitPlan plan =
            picture::PlanFit(photo.width, photo.height, screenWidth, screenHeight, maxSize);
        texture = picture::FitPhoto(photo, plan);
    } catch (const picture::ImageError& e) {
        PictureFailed(e.what());
    } catch (const std::bad_alloc&) {
        PictureFailed(path + " - not enough memory for this picture");
    } catch (const std::exception& e) {
        PictureFailed(path + " - " + e.what());
    }
    return texture;
}

} // namespace

void ReadPictureAhead(const std::string& choice) {
    if (readAhead || !choice.empty()) return;
    const std::string user = picture::UserPicturePath();
    struct stat st;
    if (!user.empty() && stat(user.c_str(), &st) == 0) return; // a per-user default is shown
    auto state = std::make_unique<ReadAheadState>();
    state->path = DefaultPicturePath();
    std::promise<std::unique_ptr<TTexture>> promise;
    state->texture = promise.get_future();
    try {
        std::thread(
            [](std::promise<std::unique_ptr<TTexture>> result, const std::string& path) {
                std::unique_ptr<TTexture> texture;
                try {
                    texture = TTexture::ReadAhead(PictureTextureName, path);
                } catch (...) {
                    texture.reset(); // read again, and reported, by InitScene
                }
                result.set_value(std::move(texture));
            },
            std::move(promise), state->path)
            .detach();
    } catch (const std::system_error&) {
        return; // no thread: InitScene reads the picture itself
    }
    readAhead = state.release();
}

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

    // A chosen picture, already power-of-two sized for the screen; else the one
    // beside the executable, as TTexture reads it.
    const int32_t screenWidth = ScenePicture.screenWidth > 0 ? ScenePicture.screenWidth : width;
    const int32_t screenHeight = ScenePicture.screenHeight > 0 ? ScenePicture.screenHeight : height;
    picture::TextureImage chosen = LoadChosenPicture(screenWidth, screenHeight);
    std::unique_ptr<TTexture> texture;
    if (!chosen.rgba) {
        const std::string path = DefaultPicturePath();
        texture = TakeReadAhead(path);
        if (!texture) texture = std::make_unique<TTexture>(PictureTextureName, path);
    }
    const int32_t pictureWidth = texture ? texture->Width : chosen.width;
    const int32_t pictureHeight = texture ? texture->Height : chosen.height;
    const uint8_t* pixels = texture ? texture->Pixels.get() : chosen.rgba.get();

    gl.glActiveTextureARB(GL_TEXTURE0_ARB);
    gl.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(PictureTextureName));
    gl.glEnable(GL_TEXTURE_2D);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // The pan wraps sideways; top and bottom stay at the picture's edge texels
    // where a ring pushes T past 0 or 1 (GL_CLAMP would blend in the black
    // border colour there, and is used only where the GL offers nothing else).
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T,
                       GL_TextureEdgeClamp ? GL_CLAMP_TO_EDGE : GL_CLAMP);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    // GLU rescales sides that are not powers of two (a chosen picture has
    // none: GLU only builds its mipmaps); its result is not examined.
    gl.gluBuild2DMipmaps(GL_TEXTURE_2D, 4, pictureWidth, pictureHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                         pixels);
    gl.glDisable(GL_BLEND);
    texture.reset(); // the pixel buffers live no longer than the upload
    chosen.rgba.reset();
    gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_DST_ALPHA);
    // Modelview is current and still the identity: it becomes the camera.
    gl.gluLookAt(0.0, 0.0, 200.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
}
