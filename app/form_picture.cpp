// The form's picture: the request made once from the options and the form's
// screen size, and what becomes of its result at start-up.
#include "app/form_picture.h"

#include <exception>
#include <utility>

#include "app/options.h"
#include "platform/system.h"
#include "ripple/model.h"
#include "scene/scene.h"
#include "scene/texture.h"

namespace {

picture::PictureLoader* loader = nullptr;
uint64_t startTicket = 0;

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
    if (!result.failure.empty()) {
        if (result.error) std::rethrow_exception(result.error);
        // The error box (stderr in a host's window), then exit code 1, before
        // any texture state is touched.
        platform::Sys.ErrorBoxAbort(result.failure);
        platform::Halt(1);
    }
    return std::move(result.texture);
}

void ForgetFormPicture() {
    delete loader;
    loader = nullptr;
    startTicket = 0;
}
