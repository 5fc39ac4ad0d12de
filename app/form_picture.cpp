// The form's picture: the request made once from the options and the form's
// screen size, what becomes of its result at start-up, and the slideshow of a
// folder that follows it.
#include "app/form_picture.h"

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "app/options.h"
#include "picture/choose.h"
#include "platform/system.h"
#include "ripple/model.h"
#include "scene/scene.h"
#include "scene/slideshow.h"
#include "scene/texture.h"

namespace {

picture::PictureLoader* loader = nullptr;
uint64_t startTicket = 0;
// A folder that plays as a slideshow (empty: none), and the first picture shown.
std::string showFolder;
std::string shownPath;
int32_t showWidth = 0, showHeight = 0;

// The folder the choice names (the argument, else the per-user default) when
// it is one and --cycle makes it a slideshow; else empty.
std::string SlideshowFolder() {
    if (ProgramOptions.cycleSeconds <= 0) return "";
    const std::string choice =
        ProgramOptions.picture.empty() ? FormLoader().UserDefault() : ProgramOptions.picture;
    return choice.empty() ? "" : picture::ChosenFolder(choice);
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
    // A slideshow's first picture is its folder's first that can be read.
    showFolder = SlideshowFolder();
    if (!showFolder.empty()) {
        request.source = picture::PictureSource::NextInFolder;
        request.path = showFolder;
    }
    showWidth = screenWidth;
    showHeight = screenHeight;
    startTicket = FormLoader().Submit(request);
}

picture::TextureImage TakeFormPicture(int32_t (*maxTextureSize)()) {
    // Not asked for yet: fitted to the scene as InitScene has just set it.
    if (startTicket == 0) RequestFormPicture(SceneWidth, SceneHeight);
    picture::PictureLoader& pictures = FormLoader();
    picture::PictureResult result = pictures.Wait(startTicket);
    startTicket = 0;
    if (result.failure.empty() && result.fitted) {
        // Fitted ahead of the context for the largest texture most GLs take.
        const int32_t limit = maxTextureSize();
        if (!picture::FitsTextureLimit(result, limit)) {
            picture::PictureRequest again = result.request;
            again.source = picture::PictureSource::File;
            again.path = result.path;
            again.maxTextureSize = limit;
            result = pictures.Wait(pictures.Submit(again));
        }
    }
    // The files a folder's slideshow passed over: one line each, no box (and,
    // when none could be read, before the box that names the folder).
    for (const std::string& line : result.passedOver)
        std::fprintf(stderr, "vesk: %s\n", line.c_str());
    if (!result.failure.empty()) {
        if (result.error) std::rethrow_exception(result.error);
        // The error box (stderr in a host's window), then exit code 1, before
        // any texture state is touched.
        platform::Sys.ErrorBoxAbort(result.failure);
        platform::Halt(1);
    }
    shownPath = result.path;
    return std::move(result.texture);
}

void StartFormSlideshow() {
    if (showFolder.empty() || shownPath.empty()) return;
    // Each change frees a texture and a picture's pixels: they must not stay resident.
    platform::ReturnLargeBlocksToTheSystem();
    SlideshowSetup setup;
    setup.loader = &FormLoader();
    setup.folder = showFolder;
    setup.shown = shownPath;
    setup.cycleMs = static_cast<uint32_t>(ProgramOptions.cycleSeconds) * 1000u;
    setup.screenWidth = showWidth;
    setup.screenHeight = showHeight;
    StartSlideshow(std::move(setup));
}

void ForgetFormPicture() {
    StopSlideshow();
    showFolder.clear();
    shownPath.clear();
    delete loader;
    loader = nullptr;
    startTicket = 0;
}
