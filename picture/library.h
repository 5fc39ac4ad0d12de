// SPDX-License-Identifier: MIT
// The listing of one chosen folder and its subfolders, kept for as long as the
// program runs and, between runs, in a file under the user's cache folder. A
// pass over the tree looks at each folder's identity and times only: a folder
// whose entries changed is read again; a file's content is sniffed once, when
// it is first drawn (or, with a fixed seed, when it is first listed, so that
// the draw sees the same list a full walk gives). Every file that cannot be
// read is named once, in notes; files that are not pictures are left out
// without a word. A listing of its own thread walks the tree in the background,
// so that a folder slow to list (a network share, a disk spinning up) holds up
// only the listing, never a picture drawn from what is listed already (and a
// first listing, taken in random order, goes on past it on a second thread);
// every call takes the listing's lock, and none holds it while a folder is
// read.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "picture/deck.h"

namespace picture {

// What the listing knows of a file's content.
enum class FileKind : uint8_t {
    Unsniffed,  // listed, not opened yet
    Picture,    // a reader here takes it (by its first bytes)
    NotPicture, // no reader takes it: left out silently
    Unreadable, // could not be opened, read or decoded: named once, left out until it changes
};

struct ListedFile {
    std::string name;
    uint64_t inode = 0;
    // The file's change time (ns) when it was last opened; 0 when never.
    int64_t changed = 0;
    FileKind kind = FileKind::Unsniffed;
    // Looked at again at every pass (stat only): an unreadable file, or one
    // that was no picture while it was still being written.
    bool watched = false;
};

struct ListedFolder {
    uint64_t device = 0, inode = 0;
    int64_t modified = 0, changed = 0; // the folder's own times, ns
    // Read while its modification time was recent: a change in the same clock
    // tick would not show in the times, so it is read again at the next pass.
    bool racy = false;
    bool listed = false;      // false: it could not be read (it is tried again once it changes)
    uint64_t lastPass = 0;    // the pass that last found it
    uint64_t checkedPass = 0; // the pass during which a draw looked at it first
    std::vector<ListedFile> files;    // sorted by name
    std::vector<std::string> folders; // names of the entries that lead to folders, sorted
};

// How long after a time stamp a change may still share it (coarse kernel
// clocks tick every few milliseconds; some file systems keep whole seconds).
constexpr int64_t RacyNs = 2'000'000'000;

// The threads that list a folder in the background: one may wait on a slow
// folder while the other goes on.
constexpr int ListingThreads = 2;

class PictureLibrary {
  public:
    // top: the folder as chosen (its spelling is kept in every path).
    // sniffEarly: every file is sniffed when listed (a fixed seed). cacheFile:
    // where the listing is kept between runs; empty keeps none. background:
    // threads of its own go through each pass begun and write the kept
    // listing after it (without them, passes go only as far as the caller
    // steps them).
    PictureLibrary(std::string top, bool sniffEarly, std::string cacheFile,
                   bool background = false);
    // Stops the background thread after the folder it is reading.
    ~PictureLibrary();
    PictureLibrary(const PictureLibrary&) = delete;
    PictureLibrary& operator=(const PictureLibrary&) = delete;

    // Reads the kept listing once, if there is one that belongs to this
    // folder; true when it gave the listing something to draw from.
    bool LoadKept();
    // Writes the kept listing when a whole pass has found something new since
    // it was last read or written (a temporary file renamed into place).
    void SaveKept();

    // A pass: each folder's times compared (one stat), changed ones read
    // again, folders no longer reached forgotten. BeginPass starts one (a pass
    // under way goes on); Step does one folder of it and says whether the pass
    // is still under way (while another thread reads the pass's last folder
    // it waits for it). Throws ChoiceError when the top folder cannot be
    // listed.
    void BeginPass(bool randomOrder = false);
    bool Step();
    bool PassUnderWay() const;
    // Finishes the pass under way, or makes a whole new one; stop() is asked
    // between folders and ends it early when true. Throws ChoiceError when
    // the top folder could not be listed in it, whichever thread found that.
    void CompletePass(const std::function<bool()>& stop);
    // Until the pass ends, or stop() says to stop, or hurry() says the
    // picture is wanted and something can be drawn: the background thread
    // lists meanwhile (without one, the caller steps).
    void ListUntil(const std::function<bool()>& stop, const std::function<bool()>& hurry);

    // The next picture to try, drawn with deck among the files that may be
    // pictures (in sniffEarly mode only those known to be), sniffing a drawn
    // file first if it was not yet; empty when none is left. While a pass is
    // under way the drawn file's folder is checked first, and when nothing is
    // left to draw from the pass goes on (unless stop() says to stop).
    std::string Draw(
        PictureDeck& deck, const std::function<bool()>& stop = [] { return false; });
    // The drawn file would not decode (message says why): false when it is
    // simply gone (nothing to say), else it is left out until it changes and
    // the message is for the user, once.
    bool Reject(const std::string& path);

    // Lines for the user about files that cannot be read, each once; taken.
    std::vector<std::string> TakeNotes();

    // Whether anything can be drawn now.
    bool HasCandidates() const;
    // Whether the listing knows folders the kept copy does not (it is written
    // at the end of the pass).
    bool Dirty() const;
    // The files listed by kind, and the bytes the listing holds (an estimate
    // from the strings' and vectors' capacities).
    size_t Count(FileKind kind) const;
    size_t Bytes() const;
    // Folders read (readdir) and files opened since the start; for tests.
    uint64_t FoldersRead() const;
    uint64_t FilesOpened() const;
    const std::string& Top() const { return top_; }

  private:
    using FolderId = std::pair<uint64_t, uint64_t>;
    // One entry as a folder's listing gives it (links followed).
    struct Entry {
        std::string name;
        uint64_t inode;
        unsigned mode; // 0: a regular file or a folder, as type says
        unsigned char type;
    };
    struct Entries {
        struct stat self;
        std::vector<Entry> entries;
    };
    // Everything below with the lock held, unless it says otherwise.
    std::string PathOf(const std::string& folder, const std::string& name) const;
    // Reads a folder's entries; false when it cannot be opened (errno says
    // why). Without the lock.
    static bool ReadEntries(const std::string& path, Entries& out);
    // Makes record the folder as read (kinds kept for files that are the same
    // by name and inode).
    void Merge(const std::string& path, ListedFolder& record, Entries& read);
    bool ReadFolder(const std::string& path, ListedFolder& record);
    void Unlisted(ListedFolder& record, const struct stat& st);
    // Sniffs one file: its kind, its change time; a note when it cannot be read.
    void Sniff(const std::string& path, ListedFile& file);
    // Stat of the watched files: a changed one is unsniffed again (or sniffed).
    void LookAgain(const std::string& folder, ListedFolder& record);
    // BeginPass without the lock held: the number of the pass under way.
    uint64_t StartPass(bool randomOrder);
    void EndPass();
    bool Candidates() const;
    ListedFile* Find(const std::string& path, std::string* folder = nullptr);
    // Waits (the background thread lists) until done() or the pass ends.
    void WaitForListing(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done);
    std::string KeptText() const;
    void Background();

    const std::string top_;
    const bool sniffEarly_;
    const std::string cacheFile_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, ListedFolder> folders_; // by path
    bool keptLoaded_ = false;
    bool dirty_ = false;    // found something the kept listing does not have
    bool complete_ = false; // a whole pass (or a kept listing) is known

    bool passUnderWay_ = false;
    bool randomOrder_ = false;
    uint64_t pass_ = 0;
    std::vector<std::string> pending_; // folders of the pass still to look at
    int inFlight_ = 0;                 // folders of the pass being read now
    std::set<FolderId> seen_;
    uint64_t shuffle_ = 0; // the random order's state
    // The last pass that ended because the top folder could not be listed,
    // and why (0: none).
    uint64_t failedPass_ = 0;
    std::string failure_;

    std::vector<std::string> notes_;
    uint64_t foldersRead_ = 0, filesOpened_ = 0;

    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Where the listing of folder is kept: $XDG_CACHE_HOME/vesk/ (~/.cache/vesk/
// when XDG_CACHE_HOME is unset, empty or relative), one file per folder named
// by a hash of its path; empty when neither is known.
std::string KeptListingPath(const std::string& folder);

} // namespace picture
