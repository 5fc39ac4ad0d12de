// SPDX-License-Identifier: MIT
// The form's picture: the request made once from the options and the form's
// screen size, and what becomes of its result at start-up.
#include "app/form_picture.h"

#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "app/options.h"
#include "platform/system.h"
#include "ripple/model.h"
#include "scene/scene.h"
#include "scene/texture.h"

namespace {

picture::PictureLoader* loader = nullptr;
uint64_t startTicket = 0;
// The picture on the screen, for a fit to another size: its request (with
// the GL's texture limit) and file; fitted false when it is not fitted to the
// window (the picture beside the executable, the dark frame).
picture::PictureRequest shownRequest;
std::string shownPath;
bool shownFitted = false;
uint64_t refitTicket = 0;

void SayOnStderr(const std::string& line) {
    std::fprintf(stderr, "vesk: %s\n", line.c_str());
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
            std::vector<std::string> passedOver = std::move(result.passedOver);
            result = pictures.Wait(pictures.Submit(again));
            passedOver.insert(passedOver.end(), result.passedOver.begin(), result.passedOver.end());
            result.passedOver = std::move(passedOver);
        }
        result.request.maxTextureSize = limit;
    }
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
    return std::move(result.texture);
}

void RefitFormPicture(int32_t screenWidth, int32_t screenHeight) {
    if (!shownFitted || screenWidth <= 0 || screenHeight <= 0) return;
    // Only the latest size counts: a fit for a size already left is dropped.
    if (refitTicket) FormLoader().Cancel(refitTicket);
    refitTicket = 0;
    if (screenWidth == shownRequest.screenWidth && screenHeight == shownRequest.screenHeight)
        return;
    picture::PictureRequest request = shownRequest;
    request.source = picture::PictureSource::File;
    request.path = shownPath;
    request.screenWidth = screenWidth;
    request.screenHeight = screenHeight;
    request.fallBack = false; // the old fit is better than another picture
    refitTicket = FormLoader().Submit(request);
}

void ShowRefittedPicture() {
    if (!refitTicket) return;
    picture::PictureResult result;
    if (!FormLoader().Poll(refitTicket, &result)) return;
    refitTicket = 0;
    if (!result.failure.empty()) {
        SayOnStderr(result.failure);
        return;
    }
    ReplaceScenePicture(result.texture);
    shownRequest = result.request;
}

void ForgetFormPicture() {
    delete loader;
    loader = nullptr;
    startTicket = 0;
    refitTicket = 0;
    shownRequest = picture::PictureRequest{};
    shownPath.clear();
    shownFitted = false;
}
