// SPDX-License-Identifier: MIT
// The picture loader's thread and the work of one request: choosing, decoding
// at no more than the size the screen needs, fitting, and the fallback order.
#include "picture/loader.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <system_error>
#include <utility>

#include "picture/choose.h"
#include "picture/decode.h"
#include "picture/image_size.h"
#include "picture/mipmap.h"

namespace picture {

namespace {

bool SamePlan(const FitPlan& a, const FitPlan& b) {
    return a.join == b.join && a.band == b.band && a.copies == b.copies && a.cropX == b.cropX &&
           a.cropY == b.cropY && a.cropWidth == b.cropWidth && a.cropHeight == b.cropHeight &&
           a.textureWidth == b.textureWidth && a.textureHeight == b.textureHeight;
}

int32_t LimitOf(const PictureRequest& request) {
    return request.maxTextureSize > 0 ? request.maxTextureSize : AssumedMaxTextureSize;
}

// Forgets whatever an earlier attempt of the same request left.
void Clear(PictureResult& result) {
    result.path.clear();
    result.texture = TextureImage{};
    result.fitted = false;
    result.plan = FitPlan{};
    result.photoWidth = result.photoHeight = 0;
    result.dark = false;
    result.failure.clear();
    result.error = nullptr;
    result.failureNamesAFile = false;
    result.mipmaps.clear();
}

// The side of the dark frame: the smallest texture every GL takes.
constexpr int32_t DarkSide = MinTextureSide;

void MakeDarkFrame(PictureResult& result) {
    Clear(result);
    const size_t bytes = size_t(DarkSide) * DarkSide * 4;
    result.texture.width = DarkSide;
    result.texture.height = DarkSide;
    result.texture.rgba.reset(new uint8_t[bytes]);
    for (size_t i = 0; i < bytes; i += 4) {
        result.texture.rgba[i] = result.texture.rgba[i + 1] = result.texture.rgba[i + 2] = 0;
        result.texture.rgba[i + 3] = 255;
    }
    result.dark = true;
}

} // namespace

bool FitsTextureLimit(const PictureResult& result, int32_t maxTextureSize) {
    if (!result.fitted) return true;
    return SamePlan(result.plan,
                    PlanFit(result.photoWidth, result.photoHeight, result.request.screenWidth,
                            result.request.screenHeight, maxTextureSize, result.request.join));
}

PictureLoader::PictureLoader(std::string besideExecutable, DefaultPictureReader reader)
    : besideExecutable_(std::move(besideExecutable)), reader_(reader),
      userDefault_(ExistingUserPicture()), seed_(PictureSeed()), seedFixed_(PictureSeedFixed()) {
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread: Submit serves each request itself.
    }
}

PictureLoader::~PictureLoader() {
    stopping_ = true; // a listing under way ends at its next folder
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

uint64_t PictureLoader::Submit(const PictureRequest& request) {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t ticket = nextTicket_++;
    if (!thread_.joinable()) {
        lock.unlock();
        PictureResult result = Serve(request);
        lock.lock();
        done_.emplace(ticket, std::move(result));
        return ticket;
    }
    queue_.emplace_back(ticket, request);
    lock.unlock();
    changed_.notify_all();
    return ticket;
}

bool PictureLoader::Poll(uint64_t ticket, PictureResult* result) {
    PictureResult taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = done_.find(ticket);
        if (it == done_.end()) return false;
        taken = std::move(it->second);
        done_.erase(it);
    }
    *result = std::move(taken);
    return true;
}

PictureResult PictureLoader::Wait(uint64_t ticket) {
    PictureResult result;
    while (!WaitFor(ticket, std::chrono::hours(1), &result)) {
    }
    return result;
}

bool PictureLoader::WaitFor(uint64_t ticket, std::chrono::milliseconds timeout,
                            PictureResult* result) {
    // The picture is wanted now: a first listing stops at what it has.
    uint64_t wanted = wanted_.load();
    while (wanted < ticket && !wanted_.compare_exchange_weak(wanted, ticket)) {
    }
    PictureResult taken;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return done_.count(ticket) != 0; }))
            return false;
        auto it = done_.find(ticket);
        taken = std::move(it->second);
        done_.erase(it);
    }
    *result = std::move(taken);
    return true;
}

void PictureLoader::Cancel(uint64_t ticket) {
    PictureResult dropped; // freed outside the lock
    std::lock_guard<std::mutex> lock(mutex_);
    const auto queued = std::find_if(queue_.begin(), queue_.end(),
                                     [ticket](const auto& entry) { return entry.first == ticket; });
    if (queued != queue_.end()) {
        queue_.erase(queued);
    } else if (serving_ == ticket) {
        cancelled_.insert(ticket);
    } else if (auto it = done_.find(ticket); it != done_.end()) {
        dropped = std::move(it->second);
        done_.erase(it);
    }
}

void PictureLoader::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        const uint64_t ticket = queue_.front().first;
        const PictureRequest request = std::move(queue_.front().second);
        queue_.pop_front();
        serving_ = ticket;
        servingNow_ = ticket;
        lock.unlock();
        PictureResult result = Serve(request);
        lock.lock();
        serving_ = 0;
        if (cancelled_.erase(ticket) == 0) done_.emplace(ticket, std::move(result));
        changed_.notify_all();
    }
}

PictureLibrary& PictureLoader::LibraryFor(const std::string& folder) {
    std::unique_ptr<PictureLibrary>& library = libraries_[folder];
    if (!library) {
        // Listed on a thread of its own, which also keeps the listing between runs.
        library.reset(new PictureLibrary(folder, seedFixed_, KeptListingPath(folder), true));
        library->LoadKept();
    }
    return *library;
}

const PictureLibrary* PictureLoader::Library(const std::string& folder) const {
    const auto it = libraries_.find(folder);
    return it == libraries_.end() ? nullptr : it->second.get();
}

PictureResult PictureLoader::Serve(const PictureRequest& request) {
    PictureResult result;
    result.request = request;
    bool shown = false;
    try {
        switch (request.source) {
        case PictureSource::Choice:
            if (!request.path.empty())
                shown = ServeChoice(request.path, result);
            else if (!userDefault_.empty())
                shown = ServeChoice(userDefault_, result);
            else
                shown = ServeBesideExecutable(result);
            break;
        case PictureSource::File:
            shown = ServeFile(request.path, result);
            break;
        case PictureSource::NextInFolder:
            shown = ServeNextInFolder(request.path, result);
            break;
        }
        if (shown && request.mipmaps && result.fitted) {
            // Level 0 stays the texture; the chain's other levels go beside it.
            std::vector<TextureImage> chain = MipmapChain(std::move(result.texture));
            result.texture = std::move(chain.front());
            result.mipmaps.assign(std::make_move_iterator(chain.begin() + 1),
                                  std::make_move_iterator(chain.end()));
        }
    } catch (const std::bad_alloc&) {
        shown = false;
        Clear(result);
        result.failure = request.path + " - not enough memory for this picture";
    }
    if (shown || !request.fallBack) return result;

    // Never give up: what failed is named, then the next in line is tried.
    result.passedOver.push_back(result.failure);
    const bool chosenFirst = request.source != PictureSource::Choice || !request.path.empty();
    const bool userTried = !chosenFirst || request.path == userDefault_;
    if (!userDefault_.empty() && !userTried) {
        if (ServeChoice(userDefault_, result)) return result;
        result.passedOver.push_back(result.failure);
    }
    const bool besideTried =
        request.source == PictureSource::Choice && request.path.empty() && userDefault_.empty();
    if (!besideTried) {
        if (ServeBesideExecutable(result)) return result;
        result.passedOver.push_back(result.failure);
    }
    MakeDarkFrame(result);
    return result;
}

bool PictureLoader::ServeChoice(const std::string& choice, PictureResult& result) {
    Clear(result);
    if (const std::string folder = ChosenFolder(choice); !folder.empty()) {
        // One picture of the folder, drawn afresh as a start draws it.
        PictureDeck deck(PictureSeed());
        return ServeFolder(folder, deck, result);
    }
    std::string path;
    try {
        path = ChoosePicture(choice);
    } catch (const ChoiceError& e) {
        result.failure = e.what();
        return false;
    }
    return ServeFile(path, result);
}

bool PictureLoader::ServeFile(const std::string& path, PictureResult& result) {
    Clear(result);
    const PictureRequest& r = result.request;
    const int32_t limit = LimitOf(r);
    try {
        // Decoded at no more than the size the screen needs.
        const int32_t side = MinimumDecodeSide(r.screenWidth, r.screenHeight, limit);
        const Image photo = DecodePictureFile(path, side, side);
        if (photo.width <= 0 || photo.height <= 0) {
            result.failure = path + " - empty picture";
            return false;
        }
        result.plan =
            PlanFit(photo.width, photo.height, r.screenWidth, r.screenHeight, limit, r.join);
        result.texture = FitPhoto(photo, result.plan);
        result.photoWidth = photo.width;
        result.photoHeight = photo.height;
    } catch (const ImageError& e) {
        Clear(result);
        result.failure = e.what();
        return false;
    } catch (const std::bad_alloc&) {
        Clear(result);
        result.failure = path + " - not enough memory for this picture";
        return false;
    } catch (const std::exception& e) {
        Clear(result);
        result.failure = path + " - " + e.what();
        return false;
    }
    result.path = path;
    result.fitted = true;
    return true;
}

bool PictureLoader::ServeNextInFolder(const std::string& folder, PictureResult& result) {
    PictureDeck& deck = decks_.try_emplace(folder, seed_).first->second;
    return ServeFolder(folder, deck, result);
}

bool PictureLoader::ServeFolder(const std::string& folder, PictureDeck& deck,
                                PictureResult& result) {
    Clear(result);
    const size_t saidBefore = result.passedOver.size();
    PictureLibrary& library = LibraryFor(folder);
    const auto stopping = [this] { return stopping_.load(); };
    const auto wanted = [this] { return wanted_.load() >= servingNow_.load(); };
    auto say = [&] {
        for (std::string& line : library.TakeNotes())
            result.passedOver.push_back(std::move(line));
    };
    try {
        if (served_.insert(folder).second && !seedFixed_) {
            // A start's first picture: from the listing kept from an earlier
            // run while the listing's threads look at the folder again; else
            // (a first run) from the folders listed by the time the picture is
            // wanted, listed in a random order so that no folder comes first
            // always.
            const bool kept = library.HasCandidates();
            library.BeginPass(!kept);
            if (!kept) library.ListUntil(stopping, wanted);
            // Nothing found: a pass of this thread's own says why (the folder
            // cannot be listed) or that there is nothing.
            if (!library.HasCandidates()) library.CompletePass(stopping);
        } else {
            // With a fixed seed the whole tree first, so that the draw is the
            // same as a plain walk gives; later a cycle's look at what changed.
            library.CompletePass(stopping);
        }
    } catch (const ChoiceError& e) {
        say();
        result.failure = e.what();
        return false;
    }
    for (;;) {
        const std::string path = library.Draw(deck, stopping);
        say();
        if (path.empty()) break;
        if (ServeFile(path, result)) return true;
        // Said once: the file is left out until it changes. One that is gone
        // since it was listed is simply not there.
        if (library.Reject(path)) result.passedOver.push_back(result.failure);
    }
    Clear(result);
    if (result.passedOver.size() > saidBefore) {
        // Nothing could be read: the last file's reason is the folder's failure.
        result.failure = std::move(result.passedOver.back());
        result.passedOver.pop_back();
        result.failureNamesAFile = true;
        return false;
    }
    result.failure = folder + " - no picture in this folder";
    return false;
}

bool PictureLoader::ServeBesideExecutable(PictureResult& result) {
    Clear(result);
    try {
        result.texture = reader_(besideExecutable_);
    } catch (const StartFailure& e) {
        Clear(result);
        result.failure = e.what();
        return false;
    } catch (const std::exception& e) {
        Clear(result);
        result.failure = e.what();
        result.error = std::current_exception();
        return false;
    } catch (...) {
        Clear(result);
        result.failure = "Unknown error";
        result.error = std::current_exception();
        return false;
    }
    result.path = besideExecutable_;
    return true;
}

} // namespace picture
