#include "scene/scene.h"

#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <vector>

#include "gl/binding.h"
#include "gl/context.h"
#include "picture/choose.h"
#include "picture/deck.h"
#include "picture/decode.h"
#include "picture/fit.h"
#include "platform/system.h"
#include "ripple/model.h"
#include "ripple/surface.h"
#include "ripple/tables.h"
#include "scene/slideshow.h"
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

// A chosen picture made ready for the texture, or what went wrong with it.
struct ChosenPicture {
    bool chosen = false; // false: nothing chosen, the picture beside the executable
    std::string path;
    std::string failure; // the message naming what cannot be shown; empty: none
    int32_t photoWidth = 0, photoHeight = 0;
    picture::FitPlan plan;
    picture::TextureImage texture;
    // A folder that plays as a slideshow: the folder, the deck that drew the
    // picture, and a line for each file drawn before it that could not be read.
    std::string folder;
    picture::PictureDeck deck;
    std::vector<std::string> skipped;
};

// Decodes the file at no more than the size the screen needs and lays it out
// for the screen. Touches no GL and shows nothing: it may run on a second thread.
void PrepareChosenFile(ChosenPicture& c, int32_t screenWidth, int32_t screenHeight,
                       int32_t maxSize) {
    try {
        const int32_t side = picture::MinimumDecodeSide(screenWidth, screenHeight, maxSize);
        const picture::Image photo = picture::DecodePictureFile(c.path, side, side);
        if (photo.width <= 0 || photo.height <= 0) {
            c.failure = c.path + " - empty picture";
            return;
        }
        c.photoWidth = photo.width;
        c.photoHeight = photo.height;
        c.plan = picture::PlanFit(photo.width, photo.height, screenWidth, screenHeight, maxSize);
        c.texture = picture::FitPhoto(photo, c.plan);
    } catch (const picture::ImageError& e) {
        c.failure = e.what();
    } catch (const std::bad_alloc&) {
        c.failure = c.path + " - not enough memory for this picture";
    } catch (const std::exception& e) {
        c.failure = c.path + " - " + e.what();
    }
}

// Chooses (the option, or the per-user default), then prepares the file;
// maxSize is asked for only once a picture is chosen.
// A slideshow's first picture: the deck's first draw that can be read; when
// none can, the first failure, as a single chosen file's would be.
template <typename MaxSize>
void PrepareFirstSlide(ChosenPicture& c, int32_t screenWidth, int32_t screenHeight,
                       MaxSize maxSize) {
    c.chosen = true;
    c.deck = picture::PictureDeck(picture::PictureSeed());
    std::vector<std::string> files;
    try {
        files = picture::SupportedPictures(c.folder);
    } catch (const picture::ChoiceError& e) {
        c.failure = e.what();
        return;
    }
    if (files.empty()) {
        c.failure = c.folder + " - no picture in this folder";
        return;
    }
    const int32_t size = maxSize();
    std::string first;
    for (size_t attempt = 0; attempt < files.size(); ++attempt) {
        c.path = picture::DrawPicture(c.deck, files);
        c.failure.clear();
        PrepareChosenFile(c, screenWidth, screenHeight, size);
        if (c.failure.empty()) return;
        if (first.empty()) first = c.failure;
        c.skipped.push_back(c.failure);
    }
    c.failure = first;
    c.skipped.clear();
}

template <typename MaxSize>
ChosenPicture PrepareChosenPicture(const std::string& choice, int32_t screenWidth,
                                   int32_t screenHeight, int32_t cycleSeconds, MaxSize maxSize) {
    ChosenPicture c;
    if (cycleSeconds > 0) c.folder = picture::ChosenFolder(choice);
    if (!c.folder.empty()) {
        PrepareFirstSlide(c, screenWidth, screenHeight, maxSize);
        return c;
    }
    try {
        c.path = picture::ChoosePicture(choice);
    } catch (const picture::ChoiceError& e) {
        c.chosen = true;
        c.failure = e.what();
        return c;
    }
    if (c.path.empty()) return c;
    c.chosen = true;
    PrepareChosenFile(c, screenWidth, screenHeight, maxSize());
    return c;
}

// The texture limit a chosen picture is prepared for ahead of the context;
// InitScene prepares it again should the GL's own limit give another plan.
constexpr int32_t AssumedMaxTextureSize = 16384;

// A chosen picture prepared ahead, once ReadChosenPictureAhead started it; never
// freed, as the picture read ahead.
struct ChosenAheadState {
    std::string choice;
    int32_t screenWidth = 0, screenHeight = 0, cycleSeconds = 0;
    std::future<ChosenPicture> picture;
};
ChosenAheadState* chosenAhead = nullptr;

bool SamePlan(const picture::FitPlan& a, const picture::FitPlan& b) {
    return a.copies == b.copies && a.cropX == b.cropX && a.cropY == b.cropY &&
           a.cropWidth == b.cropWidth && a.cropHeight == b.cropHeight &&
           a.textureWidth == b.textureWidth && a.textureHeight == b.textureHeight;
}

// The chosen picture for the screen: taken from the thread ahead when it was
// prepared for this choice and size, otherwise prepared here.
ChosenPicture LoadChosenPicture(int32_t screenWidth, int32_t screenHeight) {
    auto glMaxSize = [] {
        GLint maxSize = 0;
        gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        return static_cast<int32_t>(maxSize);
    };
    ChosenAheadState* state = chosenAhead;
    chosenAhead = nullptr;
    if (state && state->choice == ScenePicture.choice && state->screenWidth == screenWidth &&
        state->screenHeight == screenHeight && state->cycleSeconds == ScenePicture.cycleSeconds) {
        ChosenPicture c = state->picture.get();
        delete state;
        if (!c.chosen || !c.failure.empty()) return c;
        const int32_t maxSize = glMaxSize();
        if (SamePlan(c.plan, picture::PlanFit(c.photoWidth, c.photoHeight, screenWidth,
                                              screenHeight, maxSize)))
            return c;
        // The GL takes smaller textures than the picture was prepared for.
        c.texture = picture::TextureImage{};
        PrepareChosenFile(c, screenWidth, screenHeight, maxSize);
        return c;
    }
    if (state) {
        state->picture.wait();
        delete state;
    }
    return PrepareChosenPicture(ScenePicture.choice, screenWidth, screenHeight,
                                ScenePicture.cycleSeconds, glMaxSize);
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

void ReadChosenPictureAhead(const std::string& choice, int32_t screenWidth, int32_t screenHeight) {
    if (chosenAhead || screenWidth <= 0 || screenHeight <= 0) return;
    if (choice.empty()) {
        const std::string user = picture::UserPicturePath();
        struct stat st;
        if (user.empty() || stat(user.c_str(), &st) != 0) return; // the picture beside the program
    }
    auto state = std::make_unique<ChosenAheadState>();
    state->choice = choice;
    state->screenWidth = screenWidth;
    state->screenHeight = screenHeight;
    state->cycleSeconds = ScenePicture.cycleSeconds;
    std::promise<ChosenPicture> promise;
    state->picture = promise.get_future();
    try {
        std::thread(
            [](std::promise<ChosenPicture> result, const std::string& chosen, int32_t w, int32_t h,
               int32_t cycle) {
                result.set_value(PrepareChosenPicture(chosen, w, h, cycle,
                                                      [] { return AssumedMaxTextureSize; }));
            },
            std::move(promise), choice, screenWidth, screenHeight, state->cycleSeconds)
            .detach();
    } catch (const std::system_error&) {
        return; // no thread: InitScene prepares the picture itself
    }
    chosenAhead = state.release();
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
    ChosenPicture picked = LoadChosenPicture(screenWidth, screenHeight);
    if (!picked.failure.empty()) PictureFailed(picked.failure);
    for (const std::string& line : picked.skipped)
        std::fprintf(stderr, "vesk: %s\n", line.c_str());
    picture::TextureImage chosen = std::move(picked.texture);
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
    ShownTextureName = PictureTextureName;
    if (!picked.folder.empty()) {
        SlideshowSetup show;
        show.folder = picked.folder;
        show.shown = picked.path;
        show.deck = std::move(picked.deck);
        show.cycleMs = static_cast<uint32_t>(ScenePicture.cycleSeconds) * 1000u;
        show.screenWidth = screenWidth;
        show.screenHeight = screenHeight;
        GLint maxSize = 0;
        gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        show.maxTextureSize = static_cast<int32_t>(maxSize);
        StartSlideshow(std::move(show));
    }
}
