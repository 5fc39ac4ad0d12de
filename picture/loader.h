// SPDX-License-Identifier: MIT
// The one picture loader: a request says which picture to show and for which
// screen; the loader's own thread chooses, decodes and fits it, and hands back
// the texture's pixels or a message. No GL and no window: the caller uploads
// the pixels and decides what a failure means (a box, an exit, a line on stderr).
//
// Contract (every call from one thread, the UI thread):
// - Submit may be called at any time, also while a picture is shown; requests
//   are served one at a time in the order given, and Submit returns the
//   request's ticket at once.
// - Poll(ticket) never blocks: the result once it is ready (the loader then
//   forgets it), else false. Wait(ticket) blocks until it is ready; it is for
//   a ticket that was neither cancelled nor taken.
// - Cancel(ticket): its result is no longer wanted; a request not yet begun is
//   dropped, one being served is finished and thrown away.
// - Every result says either what to show or why nothing can be shown; a
//   fallback and a folder name each picture they passed over, a folder each
//   file it cannot read once.
// - A folder's listing is kept by the loader (and between runs, see
//   PictureLibrary) and looked at again on a thread of its own: a start's
//   first picture is drawn from the kept listing, or from what is listed by
//   the time Wait asks for it.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "picture/deck.h"
#include "picture/fit.h"
#include "picture/library.h"

namespace picture {

// A failure of the picture beside the executable that a stand-alone start
// shows in its error box and ends with exit code 1 (its reader's own messages:
// "… not found", a TGA it refuses). Any other exception of that reader is
// raised again where start-up errors go.
class StartFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads the picture beside the executable as it is shown, unfitted: RGBA, rows
// bottom first (empty for a file of no known kind). Throws StartFailure or the
// reader's own errors. Called on the loader's thread: it must show nothing.
using DefaultPictureReader = TextureImage (*)(const std::string& path);

// The texture limit a request is served for while the GL's own is not known yet.
constexpr int32_t AssumedMaxTextureSize = 16384;

enum class PictureSource {
    // The start-up choice: path is the --picture argument (a file, or a folder
    // to draw one from), or empty for the per-user default, else the picture
    // beside the executable.
    Choice,
    // Exactly the file at path (a picture shown, fitted again for a new size).
    File,
    // The next picture of the folder at path, in an order that shows each of
    // its pictures once before any repeats; pictures that cannot be read are
    // passed over. The folder's listing is brought up to date at every
    // request but a start's first, so that pictures added join the round and
    // removed ones leave it; with a fixed seed its first picture is the one a
    // Choice of the folder draws with the same seed.
    NextInFolder,
};

struct PictureRequest {
    PictureSource source = PictureSource::Choice;
    std::string path;
    // The screen the picture is fitted to, in pixels.
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    // The GL's largest texture side; 0 while not known (AssumedMaxTextureSize).
    int32_t maxTextureSize = 0;
    // Never give up: a picture that cannot be shown is named in passedOver and
    // the per-user default is shown instead (when it is another picture), else
    // the picture beside the executable, else a plain dark frame.
    bool fallBack = false;
    // How a chosen photo's copies meet (--join); the picture beside the
    // executable is not fitted and ignores it.
    Join join = Join::Fade;
    // Also the texture's smaller copies, made on the loader's thread, so that a
    // slideshow can upload them level by level without building any itself.
    bool mipmaps = false;
};

struct PictureResult {
    PictureRequest request; // what was asked
    // The file the pixels come from; empty for the dark frame and a failure.
    std::string path;
    // RGBA, rows bottom first, as GL takes them. A fitted photo has
    // power-of-two sides; the picture beside the executable is as its reader
    // gives it.
    TextureImage texture;
    // Laid out for the request's screen by plan (the photo had photoWidth ×
    // photoHeight pixels as decoded); false for the picture beside the
    // executable and the dark frame.
    bool fitted = false;
    FitPlan plan;
    int32_t photoWidth = 0, photoHeight = 0;
    bool dark = false; // the plain dark frame of a fallback that found nothing
    // Why nothing can be shown, naming the path; empty when there is a picture.
    std::string failure;
    // The failure is a file of a folder that could not be read (every other
    // file being passed over): it is not in passedOver, and is said once.
    bool failureNamesAFile = false;
    // Set when the failure is an exception of the default picture's reader
    // other than StartFailure: the caller raises it again.
    std::exception_ptr error;
    // Each picture a fallback or a folder passed over: "path - what is wrong".
    std::vector<std::string> passedOver;
    // When the request asked for them: texture's mipmap levels 1, 2, … down to
    // 1 × 1 (texture itself is level 0), the levels GLU would build.
    std::vector<TextureImage> mipmaps;
};

// True unless the photo would be laid out otherwise for that texture limit
// (then it is to be fitted again, as a File request with the limit).
bool FitsTextureLimit(const PictureResult& result, int32_t maxTextureSize);

class PictureLoader {
  public:
    // besideExecutable: the picture beside the executable, read with reader.
    // The per-user default is looked up here, once.
    PictureLoader(std::string besideExecutable, DefaultPictureReader reader);
    // Finishes the request being served (the rest are dropped), then stops.
    ~PictureLoader();
    PictureLoader(const PictureLoader&) = delete;
    PictureLoader& operator=(const PictureLoader&) = delete;

    uint64_t Submit(const PictureRequest& request);
    bool Poll(uint64_t ticket, PictureResult* result);
    PictureResult Wait(uint64_t ticket);
    // Wait for at most timeout: true with the result, false when it is not
    // there yet (the ticket stays out; wait again, poll or cancel it).
    bool WaitFor(uint64_t ticket, std::chrono::milliseconds timeout, PictureResult* result);
    void Cancel(uint64_t ticket);

    // The whole work of one request, on the calling thread (the loader's
    // thread runs this; tests call it directly, while nothing is queued).
    PictureResult Serve(const PictureRequest& request);

    const std::string& UserDefault() const { return userDefault_; }

    // The listing of a folder this loader has served; null when none. For the
    // loader's own thread, and for tests while nothing is queued.
    const PictureLibrary* Library(const std::string& folder) const;

  private:
    void Run();
    // Each fills result (path, texture, plan) and returns true, or names the
    // failure in result.failure (and result.error) and returns false.
    bool ServeChoice(const std::string& choice, PictureResult& result);
    bool ServeFile(const std::string& path, PictureResult& result);
    bool ServeNextInFolder(const std::string& folder, PictureResult& result);
    bool ServeFolder(const std::string& folder, PictureDeck& deck, PictureResult& result);
    bool ServeBesideExecutable(PictureResult& result);
    PictureLibrary& LibraryFor(const std::string& folder);

    const std::string besideExecutable_;
    const DefaultPictureReader reader_;
    // $XDG_CONFIG_HOME/vesk/picture where it exists (a dangling link does
    // not); empty when there is none.
    const std::string userDefault_;
    // NextInFolder's order per folder, each deck seeded with seed_.
    const uint64_t seed_;
    const bool seedFixed_;
    std::map<std::string, PictureDeck> decks_;
    // Each folder's listing, kept between requests; the folders whose first
    // picture has been drawn.
    std::map<std::string, std::unique_ptr<PictureLibrary>> libraries_;
    std::set<std::string> served_;
    // Between the threads without the lock: the loader is ending (the
    // listing stops between folders), and the latest ticket that Wait is
    // blocked on (the first picture is wanted now).
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> wanted_{0};
    std::atomic<uint64_t> servingNow_{0};

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<uint64_t, PictureRequest>> queue_;
    std::map<uint64_t, PictureResult> done_;
    std::set<uint64_t> cancelled_;
    uint64_t nextTicket_ = 1;
    uint64_t serving_ = 0;
    bool stop_ = false;
    std::thread thread_; // not started when the system has no thread to give
};

} // namespace picture
