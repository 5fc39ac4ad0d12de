// SPDX-License-Identifier: MIT
// The slideshow's clock and its GL: when the next picture is read, when its
// texture goes up and in which bands, and the texture units of the fade. It
// also owns the one refit of the shown picture after the window changes size,
// for a show and for a single picture alike (a show of no cycle, whose new fit
// takes the shown texture's place with GLU's mipmaps, as the first fit did).
#include "scene/slideshow.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "gl/binding.h"
#include "gl/context.h"
#include "scene/scene.h"
#include "scene/shared_textures.h"

thread_local SlidePhase SlideshowPhase = SlidePhase::Off;
thread_local bool SlideFading = false;
thread_local int32_t ShownTextureName = PictureTextureName;
thread_local uint32_t LastFadeLateness = 0;

namespace {

struct Show {
    SlideshowSetup setup;
    int32_t maxTextureSize = 0;
    bool deadlineSet = false;
    uint32_t deadline = 0; // the tick count of the next change
    uint64_t ticket = 0;   // the loader's request for the next picture; 0: none out
    std::string nextPath;
    std::vector<picture::TextureImage> levels; // level 0 first
    int32_t nextName = 0;
    bool nextMade = false; // the GL knows nextName
    size_t level = 0;      // the upload's place: level and row
    int32_t row = 0;
    uint32_t fadeStart = 0;
    // The window changed size: the shown picture is to be fitted again (wanted),
    // or is being fitted, uploaded or faded in (refitting).
    bool refitWanted = false;
    bool refitting = false;
};
thread_local Show show;

// A single picture (FollowStillPicture): no folder, no cycle, only refits.
// A show of a folder always has one: StartSlideshow starts none without.
bool Still() {
    return show.setup.folder.empty();
}

// Whether tick count a is at or after b (right across a wrap).
bool Reached(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) >= 0;
}

// Asks the loader for the folder's next picture, or (refitting) for the shown
// one fitted to the window's new size.
void StartReading() {
    picture::PictureRequest request;
    request.source =
        show.refitting ? picture::PictureSource::File : picture::PictureSource::NextInFolder;
    request.path = show.refitting ? show.setup.shown : show.setup.folder;
    request.screenWidth = show.setup.screenWidth;
    request.screenHeight = show.setup.screenHeight;
    request.maxTextureSize = show.maxTextureSize;
    request.join = show.setup.join;
    // A single picture's mipmaps are GLU's, as its first fit's.
    request.mipmaps = !Still();
    show.ticket = show.setup.loader->Submit(request);
    SlideshowPhase = SlidePhase::Reading;
}

void TakeReading(uint32_t now) {
    picture::PictureResult r;
    if (!show.setup.loader->Poll(show.ticket, &r)) return;
    show.ticket = 0;
    // Each file passed over is named; the show goes on without it.
    for (const std::string& line : r.passedOver)
        std::fprintf(stderr, "vesk: %s\n", line.c_str());
    // The folder's last readable picture became unreadable: said like the others.
    if (!show.refitting && r.failureNamesAFile)
        std::fprintf(stderr, "vesk: %s\n", r.failure.c_str());
    if (show.refitting && (!r.failure.empty() || !r.texture.rgba)) {
        // The shown picture cannot be read again: its old fit stays.
        std::fprintf(stderr, "vesk: %s\n", r.failure.c_str());
        show.refitting = false;
        SlideshowPhase = SlidePhase::Showing;
        return;
    }
    if (Still()) {
        // Only the shown texture's image changes: no upload in bands, no fade.
        ReplaceScenePicture(r.texture);
        show.refitting = false;
        SlideshowPhase = SlidePhase::Showing;
        return;
    }
    if (!show.refitting && (!r.failure.empty() || r.path == show.setup.shown || !r.texture.rgba)) {
        // Nothing else to show (the folder emptied, gone, or of one picture):
        // the shown picture stays for another cycle.
        show.deadline = (Reached(now, show.deadline) ? now : show.deadline) + show.setup.cycleMs;
        SlideshowPhase = SlidePhase::Showing;
        return;
    }
    show.nextPath = std::move(r.path);
    show.levels.clear();
    show.levels.push_back(std::move(r.texture));
    for (picture::TextureImage& level : r.mipmaps)
        show.levels.push_back(std::move(level));
    SlideshowPhase = SlidePhase::Read;
}

// One frame's share of the upload, at most UploadBandBytes, on unit 1 (where
// the texture is bound and not enabled, so unit 0's picture draws on): each
// level made with its pixels when they fit the band, else made empty and
// filled in row bands with glTexSubImage2D. A level is freed once it is up.
void UploadBand() {
    gl.glActiveTextureARB(GL_TEXTURE1_ARB);
    gl.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(show.nextName));
    if (!show.nextMade) {
        show.nextMade = true;
        SetPictureTextureParameters(); // as the first picture's
    }
    size_t budget = UploadBandBytes;
    bool sent = false;
    while (show.level < show.levels.size()) {
        picture::TextureImage& image = show.levels[show.level];
        const GLint level = static_cast<GLint>(show.level);
        const size_t rowBytes = size_t(image.width) * 4;
        const size_t bytes = rowBytes * size_t(image.height);
        if (show.row == 0) {
            const bool whole = bytes <= budget;
            gl.glTexImage2D(GL_TEXTURE_2D, level, 4, image.width, image.height, 0, GL_RGBA,
                            GL_UNSIGNED_BYTE, whole ? image.rgba.get() : nullptr);
            if (whole) {
                show.row = image.height;
                budget -= bytes;
                sent = true;
            }
        }
        if (show.row < image.height) {
            size_t rows = std::min(size_t(image.height - show.row), budget / rowBytes);
            if (rows == 0 && !sent) rows = 1; // a row wider than a band still goes up
            if (rows == 0) break;
            gl.glTexSubImage2D(GL_TEXTURE_2D, level, 0, show.row, image.width,
                               static_cast<GLsizei>(rows), GL_RGBA, GL_UNSIGNED_BYTE,
                               image.rgba.get() + size_t(show.row) * rowBytes);
            show.row += static_cast<int32_t>(rows);
            budget -= std::min(budget, rows * rowBytes);
            sent = true;
        }
        if (show.row < image.height) break;
        image.rgba.reset();
        ++show.level;
        show.row = 0;
        if (budget == 0) break;
    }
    gl.glActiveTextureARB(GL_TEXTURE0_ARB);
    if (show.level == show.levels.size()) {
        show.levels.clear();
        SlideshowPhase = SlidePhase::Uploaded;
    }
}

// Unit 1 gives the next picture where the constant's alpha is 1 and unit 0's
// (the shown one) where it is 0, linearly between.
void SetBlend(float blend) {
    const GLfloat colour[4] = {0.0f, 0.0f, 0.0f, blend};
    gl.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
}

// No next picture any more: back to showing the shown one.
void ForgetNext() {
    show.nextPath.clear();
    show.nextMade = false;
    show.level = 0;
    show.row = 0;
    show.refitting = false;
    SlideshowPhase = SlidePhase::Showing;
}

// The next picture takes unit 0 and the shown one's texture is freed.
void ShowNext() {
    gl.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(show.nextName));
    const int32_t old = ShownTextureName;
    DropSceneTexture(old);
    ShownTextureName = show.nextName;
    // Freed, the one after this takes it (where textures are shared, another
    // output may still show it: a name of its own).
    show.nextName = SceneTextureName(old);
    show.setup.shown = std::move(show.nextPath);
    ForgetNext();
}

// Forgets the next picture, read or partly uploaded, or the request for it.
void DropNext() {
    if (show.ticket != 0) show.setup.loader->Cancel(show.ticket);
    show.ticket = 0;
    if (show.nextMade && GLContextIsCurrent()) DropSceneTexture(show.nextName);
    // Without a context the name's storage is made anew by the next upload.
    show.levels.clear();
    ForgetNext();
}

void StartFade(uint32_t now) {
    // A refit leaves the cycle as it was: the next change comes when it would have.
    if (!show.refitting) {
        LastFadeLateness = now - show.deadline;
        show.deadline = now + show.setup.cycleMs;
    }
    if (!GL_TextureEnvCombine) {
        ShowNext(); // no combiner: the next picture at once
        return;
    }
    gl.glActiveTextureARB(GL_TEXTURE1_ARB);
    gl.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(show.nextName));
    gl.glEnable(GL_TEXTURE_2D);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_INTERPOLATE_ARB);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_TEXTURE);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, GL_PREVIOUS_ARB);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB_ARB, GL_CONSTANT_ARB);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB_ARB, GL_SRC_ALPHA);
    SetBlend(0.0f);
    gl.glActiveTextureARB(GL_TEXTURE0_ARB);
    show.fadeStart = now;
    SlideFading = true;
    SlideshowPhase = SlidePhase::Fading;
}

void AdvanceFade(uint32_t now) {
    const uint32_t elapsed = now - show.fadeStart;
    if (elapsed >= FadeMs) {
        gl.glActiveTextureARB(GL_TEXTURE1_ARB);
        gl.glDisable(GL_TEXTURE_2D);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        gl.glActiveTextureARB(GL_TEXTURE0_ARB);
        SlideFading = false;
        ShowNext();
        return;
    }
    // Eased at both ends, so the change neither starts nor stops with a jolt.
    const float x = static_cast<float>(elapsed) / static_cast<float>(FadeMs);
    gl.glActiveTextureARB(GL_TEXTURE1_ARB);
    SetBlend(x * x * (3.0f - 2.0f * x));
    gl.glActiveTextureARB(GL_TEXTURE0_ARB);
}

} // namespace

void StartSlideshow(SlideshowSetup setup) {
    StopSlideshow();
    if (setup.cycleMs == 0 || setup.folder.empty() || !setup.loader) return;
    show.setup = std::move(setup);
    show.maxTextureSize = GLMaxTextureSize();
    // The two names take turns: the next picture always gets the one not shown.
    show.nextName = SceneTextureName(
        ShownTextureName == PictureTextureName ? PictureTextureName + 1 : PictureTextureName);
    SlideshowPhase = SlidePhase::Showing;
}

void FollowStillPicture(SlideshowSetup setup, int32_t maxTextureSize) {
    StopSlideshow();
    if (!setup.loader || setup.shown.empty()) return;
    show.setup = std::move(setup);
    show.setup.folder.clear(); // what makes it Still()
    show.setup.cycleMs = 0;
    show.maxTextureSize = maxTextureSize; // the limit the shown fit was made for
    show.deadlineSet = true;              // no cycle, no deadline
    SlideshowPhase = SlidePhase::Showing;
}

void StopSlideshow() {
    if (SlideshowPhase == SlidePhase::Off) return;
    if (show.ticket != 0) show.setup.loader->Cancel(show.ticket);
    if (GLContextIsCurrent()) {
        if (SlideFading) {
            gl.glActiveTextureARB(GL_TEXTURE1_ARB);
            gl.glDisable(GL_TEXTURE_2D);
            gl.glActiveTextureARB(GL_TEXTURE0_ARB);
        }
        if (show.nextMade) DropSceneTexture(show.nextName);
    }
    show = Show{};
    SlideFading = false;
    SlideshowPhase = SlidePhase::Off;
}

namespace {

void Step(uint32_t now) {
    if (!show.deadlineSet) {
        show.deadlineSet = true;
        show.deadline = now + show.setup.cycleMs;
    }
    switch (SlideshowPhase) {
    case SlidePhase::Showing:
        if (show.refitWanted) {
            show.refitWanted = false;
            show.refitting = !show.setup.shown.empty(); // a dark frame fits any size
            if (show.refitting) StartReading();
        } else if (!Still() && Reached(now, show.deadline - PrepareLeadMs)) {
            StartReading();
        }
        break;
    case SlidePhase::Reading:
        TakeReading(now);
        break;
    case SlidePhase::Read:
        if (!show.refitting && !Reached(now, show.deadline - UploadLeadMs)) break;
        SlideshowPhase = SlidePhase::Uploading;
        UploadBand();
        break;
    case SlidePhase::Uploading:
        UploadBand();
        break;
    case SlidePhase::Uploaded:
        if (show.refitting || Reached(now, show.deadline)) StartFade(now);
        break;
    case SlidePhase::Fading:
        AdvanceFade(now);
        break;
    case SlidePhase::Off:
        break;
    }
}

} // namespace

void AdvanceSlideshow(uint32_t now) {
    if (SlideshowPhase == SlidePhase::Off || Still()) return;
    Step(now);
}

void AdvanceStillPicture() {
    if (SlideshowPhase == SlidePhase::Off || !Still()) return;
    Step(0); // no cycle: the time is of no use
}

void ResizeSlideshow(int32_t screenWidth, int32_t screenHeight) {
    if (SlideshowPhase == SlidePhase::Off) return;
    if (screenWidth == show.setup.screenWidth && screenHeight == show.setup.screenHeight) return;
    show.setup.screenWidth = screenWidth;
    show.setup.screenHeight = screenHeight;
    show.refitWanted = true;
    // A next picture fitted for the old size is of no use; a fade under way
    // ends first, and its picture is the one fitted again.
    if (SlideshowPhase != SlidePhase::Fading && SlideshowPhase != SlidePhase::Showing) DropNext();
}
