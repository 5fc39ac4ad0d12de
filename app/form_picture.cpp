// SPDX-License-Identifier: MIT
// The form's picture: the request made once from the options and the form's
// screen size, what becomes of its result at start-up, and the slideshow of a
// folder that follows it.
#include "app/form_picture.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "app/options.h"
#include "picture/choose.h"
#include "platform/system.h"
#include "ripple/model.h"
#include "scene/scene.h"
#include "scene/shared_textures.h"
#include "scene/slideshow.h"
#include "scene/texture.h"

namespace {

thread_local picture::PictureLoader* loader = nullptr;
thread_local uint64_t startTicket = 0;
// The picture on the screen, for a fit to another size: its request (with
// the GL's texture limit) and file; fitted false when it is not fitted to the
// window (the picture beside the executable, the dark frame).
thread_local picture::PictureRequest shownRequest;
thread_local std::string shownPath;
thread_local bool shownFitted = false;
// A folder that plays as a slideshow (empty: none).
thread_local std::string showFolder;

void SayOnStderr(const std::string& line) {
    std::fprintf(stderr, "vesk: %s\n", line.c_str());
}

// The folder the choice names (the argument, else the per-user default) when
// it is one and --cycle makes it a slideshow; else empty.
std::string SlideshowFolder() {
    if (ProgramOptions.cycleSeconds <= 0) return "";
    const std::string choice =
        ProgramOptions.picture.empty() ? FormLoader().UserDefault() : ProgramOptions.picture;
    return picture::ChosenFolder(choice);
}

// The loader's answer to ticket. The form takes no events meanwhile, so an end
// asked for (a signal; a folder whose listing hangs, as on a dead network
// mount, must not keep vesk from it) is looked for between short waits, and
// ends vesk as its ordinary end does.
picture::PictureResult AwaitPicture(picture::PictureLoader& pictures, uint64_t ticket) {
    constexpr std::chrono::milliseconds EndLookedFor{50};
    picture::PictureResult result;
    while (!pictures.WaitFor(ticket, EndLookedFor, &result))
        if (platform::Sys.EndRequested()) platform::Halt(0);
    return result;
}

// What makes two outputs' pictures the same texture: the file, and the fit
// asked for (or none) and given.
std::string PictureKey(const picture::PictureResult& result) {
    const picture::PictureRequest& r = result.request;
    return result.path + '\n' + std::to_string(result.fitted) + ' ' +
           std::to_string(r.screenWidth) + 'x' + std::to_string(r.screenHeight) + ' ' +
           std::to_string(static_cast<int>(r.join)) + ' ' + std::to_string(r.maxTextureSize) +
           ' ' + std::to_string(r.mipmaps) + ' ' + std::to_string(result.texture.width) + 'x' +
           std::to_string(result.texture.height);
}

} // namespace

picture::PictureLoader& FormLoader() {
    if (!loader)
        loader = new picture::PictureLoader(platform::ExecutableDirectory() + PictureFileName,
                                            ReadTexturePicture);
    return *loader;
}

void RequestFormPicture(int32_t screenWidth, int32_t screenHeight) {
    picture::PictureRequest request;
    request.source = picture::PictureSource::Choice;
    request.path = ProgramOptions.picture;
    request.screenWidth = screenWidth;
    request.screenHeight = screenHeight;
    request.fallBack = IsGuest(ProgramOptions);
    request.join = ProgramOptions.join;
    // A slideshow's first picture is its folder's first that can be read.
    showFolder = SlideshowFolder();
    if (!showFolder.empty()) {
        request.source = picture::PictureSource::NextInFolder;
        request.path = showFolder;
    }
    startTicket = FormLoader().Submit(request);
}

picture::TextureImage TakeFormPicture(int32_t (*maxTextureSize)()) {
    // Not asked for yet: fitted to the scene as InitScene has just set it.
    if (startTicket == 0) RequestFormPicture(SceneWidth, SceneHeight);
    picture::PictureLoader& pictures = FormLoader();
    picture::PictureResult result = AwaitPicture(pictures, startTicket);
    startTicket = 0;
    if (result.failure.empty() && result.fitted) {
        // Fitted ahead of the context for the largest texture most GLs take.
        const int32_t limit = maxTextureSize();
        if (!picture::FitsTextureLimit(result, limit)) {
            picture::PictureRequest again = result.request;
            again.source = picture::PictureSource::File;
            again.path = result.path;
            again.maxTextureSize = limit;
            std::vector<std::string> passedOver = std::move(result.passedOver);
            result = AwaitPicture(pictures, pictures.Submit(again));
            passedOver.insert(passedOver.end(), result.passedOver.begin(), result.passedOver.end());
            result.passedOver = std::move(passedOver);
        }
        result.request.maxTextureSize = limit;
    }
    // Each picture passed over is one line, no box (and, when none could be
    // read, before the box that names the folder).
    for (const std::string& line : result.passedOver)
        SayOnStderr(line);
    if (!result.failure.empty()) {
        if (result.error) std::rethrow_exception(result.error);
        // The error box (stderr in a host's window), then exit code 1, before
        // any texture state is touched.
        platform::Sys.ErrorBoxAbort(result.failure);
        platform::Halt(1);
    }
    shownRequest = result.request;
    shownPath = result.path;
    shownFitted = result.fitted;
    ScenePictureKey = PictureKey(result);
    return std::move(result.texture);
}

void StartFormSlideshow() {
    // A guest whose folder had nothing to show yet shows a fallback: the show
    // still looks at the folder at every cycle, and moves on once it can.
    if (showFolder.empty()) return;
    // Each change frees a texture and a picture's pixels: they must not stay resident.
    platform::ReturnLargeBlocksToTheSystem();
    SlideshowSetup setup;
    setup.loader = &FormLoader();
    setup.folder = showFolder;
    // Only a picture fitted to the window is fitted again after a resize (a
    // fallback's picture beside the executable is shown as it always is).
    setup.shown = shownFitted ? shownPath : "";
    setup.cycleMs = static_cast<uint32_t>(ProgramOptions.cycleSeconds) * 1000u;
    setup.screenWidth = shownRequest.screenWidth;
    setup.screenHeight = shownRequest.screenHeight;
    setup.join = shownRequest.join;
    StartSlideshow(std::move(setup));
}

void RefitFormPicture(int32_t screenWidth, int32_t screenHeight) {
    if (screenWidth <= 0 || screenHeight <= 0) return;
    // A single picture is refitted as a show's: the show's refit, without a
    // folder or a cycle, fades nothing and replaces texture 1's image.
    if (SlideshowPhase == SlidePhase::Off) {
        if (!shownFitted) return;
        SlideshowSetup setup;
        setup.loader = &FormLoader();
        setup.shown = shownPath;
        setup.screenWidth = shownRequest.screenWidth;
        setup.screenHeight = shownRequest.screenHeight;
        setup.join = shownRequest.join;
        FollowStillPicture(std::move(setup), shownRequest.maxTextureSize);
    }
    ResizeSlideshow(screenWidth, screenHeight);
}

void ShowRefittedPicture() {
    AdvanceStillPicture();
}

void ForgetFormPicture() {
    StopSlideshow();
    showFolder.clear();
    delete loader;
    loader = nullptr;
    startTicket = 0;
    shownRequest = picture::PictureRequest{};
    shownPath.clear();
    shownFitted = false;
    ScenePictureKey.clear();
}
