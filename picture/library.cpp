// SPDX-License-Identifier: MIT
// The kept listing of a chosen folder: passes over its tree, the draw among
// what it lists, and the copy kept between runs.
#include "picture/library.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#include "picture/choose.h"
#include "picture/decode.h"
#include "picture/file.h"

namespace picture {

namespace {

int64_t Ns(const struct timespec& t) {
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int64_t NowNs() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return Ns(now);
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

bool SameFolder(const ListedFolder& record, const struct stat& st) {
    return record.device == uint64_t(st.st_dev) && record.inode == uint64_t(st.st_ino) &&
           record.modified == Ns(st.st_mtim) && record.changed == Ns(st.st_ctim);
}

void SetTimes(ListedFolder& record, const struct stat& st) {
    record.device = st.st_dev;
    record.inode = st.st_ino;
    record.modified = Ns(st.st_mtim);
    record.changed = Ns(st.st_ctim);
    record.racy = NowNs() - record.modified < RacyNs;
}

bool MayBePicture(const ListedFile& file, bool sniffEarly) {
    return file.kind == FileKind::Picture || (!sniffEarly && file.kind == FileKind::Unsniffed);
}

// A folder's files are kept sorted by name: looked up by name, binary search.
std::vector<ListedFile>::iterator FileNamed(std::vector<ListedFile>& files,
                                            const std::string& name) {
    return std::lower_bound(files.begin(), files.end(), name,
                            [](const ListedFile& f, const std::string& n) { return f.name < n; });
}

void SortByName(ListedFolder& record) {
    std::sort(record.files.begin(), record.files.end(),
              [](const ListedFile& a, const ListedFile& b) { return a.name < b.name; });
    std::sort(record.folders.begin(), record.folders.end());
}

// The kept listing's text: one line a record, names escaped so that a newline
// in a name cannot end a line.
std::string Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

bool Unescape(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        if (text[i] == '\\')
            out += '\\';
        else if (text[i] == 'n')
            out += '\n';
        else
            return false;
    }
    return true;
}

constexpr const char* KeptHeader = "vesk listing 1";

char KindLetter(FileKind kind) {
    // What is not known for sure in another process (a file that could not be
    // read may be readable by then) is kept as not sniffed yet.
    switch (kind) {
    case FileKind::Picture:
        return 'p';
    case FileKind::NotPicture:
        return 'n';
    default:
        return 'u';
    }
}

// Splits "a b rest of line" into its first `count` words and the rest.
bool Words(const std::string& line, size_t count, std::vector<std::string>& words,
           std::string& rest) {
    words.clear();
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t space = line.find(' ', at);
        if (space == std::string::npos) return false;
        words.push_back(line.substr(at, space - at));
        at = space + 1;
    }
    rest = line.substr(at);
    return true;
}

bool Number(const std::string& text, uint64_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

bool SignedNumber(const std::string& text, int64_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

uint64_t Fnv1a(const std::string& text) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3u;
    }
    return hash;
}

} // namespace

std::string KeptListingPath(const std::string& folder) {
    std::string base;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // XDG base directories must be absolute: a relative XDG_CACHE_HOME is ignored.
    if (cache && cache[0] == '/') {
        base = cache;
    } else if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
        base = std::string(home) + "/.cache";
    } else {
        return "";
    }
    char name[40];
    std::snprintf(name, sizeof name, "/vesk/listing-%016llx",
                  static_cast<unsigned long long>(Fnv1a(folder)));
    return base + name;
}

PictureLibrary::PictureLibrary(std::string top, bool sniffEarly, std::string cacheFile,
                               bool background)
    : top_(std::move(top)), sniffEarly_(sniffEarly), cacheFile_(std::move(cacheFile)) {
    shuffle_ = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (uint64_t(getpid()) << 32) ^ 0x9e3779b97f4a7c15u;
    if (!background) return;
    try {
        for (int i = 0; i < ListingThreads; ++i)
            threads_.emplace_back([this] { Background(); });
    } catch (const std::system_error&) {
        // No more threads to be had: passes go as far as those made (or,
        // with none, the loader) step them.
    }
}

PictureLibrary::~PictureLibrary() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void PictureLibrary::Background() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // A pass to go through, or one (gone through by another thread) to keep.
        changed_.wait(lock, [&] {
            return stopping_ || (passUnderWay_ && !pending_.empty()) ||
                   (dirty_ && complete_ && !passUnderWay_ && !cacheFile_.empty());
        });
        if (stopping_) return;
        lock.unlock();
        try {
            while (Step()) {
                std::lock_guard<std::mutex> check(mutex_);
                if (stopping_) return;
            }
        } catch (const ChoiceError&) {
            // The folder is gone: the next request of it says so.
        }
        SaveKept();
        lock.lock();
    }
}

std::string PictureLibrary::PathOf(const std::string& folder, const std::string& name) const {
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

ListedFile* PictureLibrary::Find(const std::string& path, std::string* folderOut) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return nullptr;
    std::string folder = path.substr(0, slash);
    auto it = folders_.find(folder);
    if (it == folders_.end() && slash + 1 == top_.size() && path.compare(0, slash + 1, top_) == 0)
        it = folders_.find(folder = top_);
    if (it == folders_.end()) return nullptr;
    const std::string name = path.substr(slash + 1);
    std::vector<ListedFile>& files = it->second.files;
    const auto file = FileNamed(files, name);
    if (file == files.end() || file->name != name) return nullptr;
    if (folderOut) *folderOut = folder;
    return &*file;
}

bool PictureLibrary::ReadEntries(const std::string& path, Entries& out) {
    errno = 0;
    std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
    if (!dir) return false;
    if (fstat(dirfd(dir.get()), &out.self) != 0) out.self = {};
    out.entries.clear();
    while (const dirent* entry = readdir(dir.get())) {
        if (entry->d_name[0] == '.') continue; // ".", ".." and hidden names
        Entry e{entry->d_name, entry->d_ino, 0, entry->d_type};
        if (e.type == DT_LNK || e.type == DT_UNKNOWN) {
            // A link is what it leads to; a link to nothing is no entry at all.
            struct stat st;
            if (fstatat(dirfd(dir.get()), entry->d_name, &st, 0) != 0) continue;
            e.inode = st.st_ino;
            e.type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            if (e.type == DT_UNKNOWN) e.mode = st.st_mode;
        } else if (e.type != DT_DIR && e.type != DT_REG) {
            struct stat st;
            e.mode = fstatat(dirfd(dir.get()), entry->d_name, &st, 0) == 0 ? st.st_mode : 0;
            e.type = DT_UNKNOWN;
        }
        out.entries.push_back(std::move(e));
    }
    errno = 0;
    return true;
}

void PictureLibrary::Merge(const std::string& path, ListedFolder& record, Entries& read) {
    ++foldersRead_;
    SetTimes(record, read.self);
    std::vector<ListedFile> old = std::move(record.files);
    record.files.clear();
    record.folders.clear();
    record.listed = true;
    for (Entry& entry : read.entries) {
        if (entry.type == DT_DIR) {
            record.folders.push_back(std::move(entry.name));
            continue;
        }
        ListedFile file;
        file.name = std::move(entry.name);
        file.inode = entry.inode;
        const auto before = FileNamed(old, file.name);
        if (before != old.end() && before->name == file.name && before->inode == entry.inode) {
            file = *before; // copied: old stays sorted for the entries after it
        } else if (entry.type != DT_REG) {
            // A FIFO, a device or a socket: refused once, never opened.
            file.kind = FileKind::Unreadable;
            notes_.push_back(PathOf(path, file.name) + ": not a regular file (" +
                             NotAFileKind(entry.mode) + ")");
        }
        record.files.push_back(std::move(file));
    }
    SortByName(record);
    if (sniffEarly_)
        for (ListedFile& file : record.files)
            if (file.kind == FileKind::Unsniffed) Sniff(PathOf(path, file.name), file);
    dirty_ = true;
    LookAgain(path, record); // a file known by name and inode may have changed
}

bool PictureLibrary::ReadFolder(const std::string& path, ListedFolder& record) {
    Entries read;
    if (!ReadEntries(path, read)) return false;
    Merge(path, record, read);
    return true;
}

void PictureLibrary::Unlisted(ListedFolder& record, const struct stat& st) {
    // A subfolder that cannot be listed is passed over until it changes.
    SetTimes(record, st);
    record.racy = false;
    record.listed = false;
    record.files.clear();
    record.folders.clear();
}

void PictureLibrary::Sniff(const std::string& path, ListedFile& file) {
    ++filesOpened_;
    file.watched = true;
    file.kind = FileKind::Unreadable;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) {
        const int error = errno;
        const bool exists = stat(path.c_str(), &st) == 0;
        file.changed = exists ? Ns(st.st_ctim) : 0;
        if (!exists && error == ENOENT) return; // gone since it was listed: nothing to say
        notes_.push_back(path + ": " +
                         (exists && !S_ISREG(st.st_mode)
                              ? "not a regular file (" + NotAFileKind(st.st_mode) + ")"
                              : "cannot open (" + std::string(std::strerror(error)) + ")"));
        return;
    }
    uint8_t start[SniffBytes];
    ssize_t got = -1;
    int error = EIO;
    if (fstat(fd, &st) == 0) {
        file.changed = Ns(st.st_ctim);
        if (!S_ISREG(st.st_mode)) {
            close(fd);
            notes_.push_back(path + ": not a regular file (" + NotAFileKind(st.st_mode) + ")");
            return;
        }
        do {
            got = read(fd, start, sizeof start);
        } while (got < 0 && errno == EINTR);
        if (got < 0) error = errno;
    }
    close(fd);
    if (got < 0) {
        notes_.push_back(path + ": cannot read (" + std::strerror(error) + ")");
        return;
    }
    if (SniffFormat(start, size_t(got)) != Format::Unknown) {
        file.kind = FileKind::Picture;
        file.watched = false;
        return;
    }
    file.kind = FileKind::NotPicture;
    // An empty or just-written file may be a picture still being copied in:
    // it is looked at again (its change time) until it has settled.
    file.watched = st.st_size == 0 || NowNs() - file.changed < RacyNs;
}

void PictureLibrary::LookAgain(const std::string& folder, ListedFolder& record) {
    for (ListedFile& file : record.files) {
        if (!file.watched) continue;
        struct stat st;
        const std::string path = PathOf(folder, file.name);
        if (stat(path.c_str(), &st) != 0 || Ns(st.st_ctim) == file.changed) {
            // Settled: a file that is no picture after RacyNs stays so.
            if (file.kind == FileKind::NotPicture && NowNs() - file.changed >= RacyNs &&
                st.st_size > 0)
                file.watched = false;
            continue;
        }
        file.kind = FileKind::Unsniffed;
        file.watched = false;
        if (sniffEarly_) Sniff(path, file);
    }
}

uint64_t PictureLibrary::StartPass(bool randomOrder) {
    uint64_t pass = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!passUnderWay_) {
            passUnderWay_ = true;
            randomOrder_ = randomOrder;
            ++pass_;
            pending_.assign(1, top_);
            seen_.clear();
        }
        pass = pass_;
    }
    changed_.notify_all();
    return pass;
}

void PictureLibrary::BeginPass(bool randomOrder) {
    StartPass(randomOrder);
}

bool PictureLibrary::PassUnderWay() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return passUnderWay_;
}

bool PictureLibrary::Step() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!passUnderWay_) return false;
        // A random order takes folders side by side; a plain walk one at a
        // time, so that its order is exactly that of a walk.
        if (!pending_.empty() && (randomOrder_ || inFlight_ == 0)) break;
        if (pending_.empty() && inFlight_ == 0) {
            EndPass();
            return false;
        }
        changed_.wait(lock); // another thread reads a folder the next depends on
    }
    if (randomOrder_ && pending_.size() > 1) {
        // xorshift64: no folder of a first listing is favoured by its name.
        shuffle_ ^= shuffle_ << 13;
        shuffle_ ^= shuffle_ >> 7;
        shuffle_ ^= shuffle_ << 17;
        std::swap(pending_[shuffle_ % pending_.size()], pending_.back());
    }
    const std::string path = std::move(pending_.back());
    pending_.pop_back();
    const bool top = path == top_ && seen_.empty();
    const uint64_t pass = pass_;
    ++inFlight_;
    // Done with one folder: the pass ends with the last, and anyone waiting
    // for it hears of it.
    auto finish = [&] {
        --inFlight_;
        if (pass_ == pass && passUnderWay_ && pending_.empty() && inFlight_ == 0) EndPass();
        changed_.notify_all();
        return passUnderWay_;
    };
    auto fail = [&](int error) {
        --inFlight_;
        passUnderWay_ = false;
        pending_.clear();
        // Kept for the caller of CompletePass, whose pass this may have been.
        failedPass_ = pass_;
        failure_ =
            top_ + " - cannot open the folder (" + std::strerror(error != 0 ? error : EIO) + ")";
        changed_.notify_all();
        throw ChoiceError(failure_);
    };

    lock.unlock();
    struct stat st;
    const bool found = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    const int statError = found ? 0 : (errno != 0 ? errno : ENOTDIR);
    lock.lock();
    if (!found) {
        if (top) fail(statError);
        return finish();
    }
    // Each folder once, however many links lead to it: the first path wins.
    if (pass_ != pass || !seen_.insert({uint64_t(st.st_dev), uint64_t(st.st_ino)}).second)
        return finish();
    bool same = false;
    if (const auto known = folders_.find(path); known != folders_.end())
        same = SameFolder(known->second, st) && !known->second.racy;
    if (!same) {
        // Read without the lock: a slow folder holds up no draw.
        lock.unlock();
        Entries read;
        const bool listed = ReadEntries(path, read);
        const int error = errno;
        lock.lock();
        if (!listed && top) {
            folders_.erase(path);
            fail(error);
        }
        ListedFolder& record = folders_[path];
        if (listed)
            Merge(path, record, read);
        else
            Unlisted(record, st);
    } else {
        ListedFolder& record = folders_[path];
        if (record.listed) LookAgain(path, record);
    }
    ListedFolder& record = folders_[path];
    record.lastPass = pass_;
    // Depth first in name order: the order (and so the path each folder is
    // found by) is that of a plain walk.
    for (auto name = record.folders.rbegin(); name != record.folders.rend(); ++name)
        pending_.push_back(PathOf(path, *name));
    return finish();
}

void PictureLibrary::EndPass() {
    for (auto it = folders_.begin(); it != folders_.end();) {
        if (it->second.lastPass != pass_) {
            it = folders_.erase(it);
            dirty_ = true;
        } else {
            ++it;
        }
    }
    passUnderWay_ = false;
    complete_ = true;
    pending_.clear();
    seen_.clear();
}

void PictureLibrary::CompletePass(const std::function<bool()>& stop) {
    const uint64_t pass = StartPass(false);
    while (Step())
        if (stop()) return;
    // A background thread may have taken the top folder, and its error, first.
    std::lock_guard<std::mutex> lock(mutex_);
    if (failedPass_ == pass) throw ChoiceError(failure_);
}

void PictureLibrary::WaitForListing(std::unique_lock<std::mutex>& lock,
                                    const std::function<bool()>& done) {
    // The caller's own conditions (a stop, the picture wanted) come from other
    // threads without a word: looked at every few milliseconds.
    while (passUnderWay_ && !done())
        changed_.wait_for(lock, std::chrono::milliseconds(5));
}

void PictureLibrary::ListUntil(const std::function<bool()>& stop,
                               const std::function<bool()>& hurry) {
    if (!threads_.empty()) {
        std::unique_lock<std::mutex> lock(mutex_);
        WaitForListing(lock, [&] { return stop() || (hurry() && Candidates()); });
        return;
    }
    while (Step()) {
        if (stop()) return;
        if (hurry() && HasCandidates()) return;
    }
}

bool PictureLibrary::Candidates() const {
    for (const auto& [path, record] : folders_)
        for (const ListedFile& file : record.files)
            if (MayBePicture(file, sniffEarly_)) return true;
    return false;
}

bool PictureLibrary::HasCandidates() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Candidates();
}

std::string PictureLibrary::Draw(PictureDeck& deck, const std::function<bool()>& stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        std::vector<std::string> candidates;
        for (const auto& [folder, record] : folders_)
            for (const ListedFile& file : record.files)
                if (MayBePicture(file, sniffEarly_))
                    candidates.push_back(PathOf(folder, file.name));
        // Sorted by path, as a plain walk lists them, so that a fixed seed
        // draws the same picture on every file system.
        if (sniffEarly_) std::sort(candidates.begin(), candidates.end());
        if (candidates.empty()) {
            // Nothing yet in what a first listing has: it goes on until it
            // finds something or ends.
            if (!passUnderWay_ || stop()) return "";
            if (!threads_.empty()) {
                WaitForListing(lock, [&] { return stop() || Candidates(); });
            } else {
                lock.unlock();
                Step();
                lock.lock();
            }
            continue;
        }
        std::string path = DrawPicture(deck, candidates);
        std::string folder;
        ListedFile* file = Find(path, &folder);
        if (!file) return path;
        ListedFolder& record = folders_[folder];
        if (passUnderWay_ && record.lastPass != pass_ && record.checkedPass != pass_) {
            // Drawn from what an earlier pass (or run) listed: its folder is
            // looked at before the file is opened. (One read in the tick of its
            // last change is read again by the pass, not here: the draw waits
            // for no folder it need not read.)
            record.checkedPass = pass_;
            struct stat st;
            if (stat(folder.c_str(), &st) != 0 || !SameFolder(record, st)) {
                deck.drawn.erase(path);
                if (!ReadFolder(folder, record)) {
                    record.listed = false;
                    record.files.clear();
                    record.folders.clear();
                }
                continue;
            }
        }
        if (file->kind == FileKind::Unsniffed) {
            Sniff(path, *file);
            if (file->kind != FileKind::Picture) continue;
        }
        return path;
    }
}

bool PictureLibrary::Reject(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    ListedFile* file = Find(path);
    if (!file) return true;
    file->kind = FileKind::Unreadable;
    file->watched = true;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        file->changed = 0;
        return errno != ENOENT;
    }
    file->changed = Ns(st.st_ctim);
    return true;
}

std::vector<std::string> PictureLibrary::TakeNotes() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> taken = std::move(notes_);
    notes_.clear();
    return taken;
}

bool PictureLibrary::Dirty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dirty_;
}

uint64_t PictureLibrary::FoldersRead() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return foldersRead_;
}

uint64_t PictureLibrary::FilesOpened() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return filesOpened_;
}

size_t PictureLibrary::Count(FileKind kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t count = 0;
    for (const auto& [path, record] : folders_)
        for (const ListedFile& file : record.files)
            count += file.kind == kind;
    return count;
}

size_t PictureLibrary::Bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto text = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; };
    size_t bytes = sizeof *this;
    for (const auto& [path, record] : folders_) {
        // A map node: its links and colour, the key and the record.
        bytes += 4 * sizeof(void*) + sizeof(std::string) + sizeof(ListedFolder) + text(path);
        bytes += record.files.capacity() * sizeof(ListedFile);
        for (const ListedFile& file : record.files)
            bytes += text(file.name);
        bytes += record.folders.capacity() * sizeof(std::string);
        for (const std::string& name : record.folders)
            bytes += text(name);
    }
    return bytes;
}

bool PictureLibrary::LoadKept() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (keptLoaded_ || cacheFile_.empty()) return false;
        keptLoaded_ = true;
    }
    std::string text;
    try {
        const FileContents file(cacheFile_);
        text.assign(reinterpret_cast<const char*>(file.data()), file.size());
    } catch (const std::exception&) {
        return false; // none yet, or not to be read: the tree is listed instead
    }
    std::map<std::string, ListedFolder> folders;
    size_t at = 0, lineNumber = 0, fileCount = 0;
    bool ended = false;
    ListedFolder* current = nullptr;
    std::vector<std::string> words;
    std::string rest, name;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) return false; // cut short
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        if (ended) return false;
        if (lineNumber == 1) {
            if (line != KeptHeader) return false;
            continue;
        }
        if (lineNumber == 2) {
            if (!Unescape(line, name) || name != top_) return false; // another folder's
            continue;
        }
        if (line.rfind("F ", 0) == 0) {
            uint64_t device, inode, flags;
            int64_t modified, changed;
            if (!Words(line.substr(2), 5, words, rest) || !Number(words[0], device) ||
                !Number(words[1], inode) || !SignedNumber(words[2], modified) ||
                !SignedNumber(words[3], changed) || !Number(words[4], flags) ||
                !Unescape(rest, name))
                return false;
            current = &folders[name];
            current->device = device;
            current->inode = inode;
            current->modified = modified;
            current->changed = changed;
            current->racy = (flags & 1) != 0;
            current->listed = (flags & 2) != 0;
        } else if (line.rfind("f ", 0) == 0 && current) {
            uint64_t inode;
            if (!Words(line.substr(2), 2, words, rest) || words[0].size() != 1 ||
                !Number(words[1], inode) || !Unescape(rest, name))
                return false;
            ListedFile file;
            file.name = name;
            file.inode = inode;
            switch (words[0][0]) {
            case 'p':
                file.kind = FileKind::Picture;
                break;
            case 'n':
                file.kind = FileKind::NotPicture;
                break;
            case 'u':
                file.kind = FileKind::Unsniffed;
                break;
            default:
                return false;
            }
            current->files.push_back(std::move(file));
            ++fileCount;
        } else if (line.rfind("d ", 0) == 0 && current) {
            if (!Unescape(line.substr(2), name)) return false;
            current->folders.push_back(name);
        } else if (line.rfind("end ", 0) == 0) {
            uint64_t count;
            if (!Number(line.substr(4), count) || count != fileCount) return false;
            ended = true;
        } else {
            return false;
        }
    }
    if (!ended) return false;
    // The folder itself must be the one listed: another folder in its place
    // (deleted and made again, another disk mounted there) throws it all away.
    const auto topRecord = folders.find(top_);
    struct stat st;
    if (topRecord == folders.end() || stat(top_.c_str(), &st) != 0 ||
        topRecord->second.device != uint64_t(st.st_dev) ||
        topRecord->second.inode != uint64_t(st.st_ino))
        return false;
    for (auto& [path, record] : folders)
        SortByName(record);
    std::lock_guard<std::mutex> lock(mutex_);
    if (complete_ || passUnderWay_) return false; // listed meanwhile: that is newer
    folders_ = std::move(folders);
    complete_ = true;
    dirty_ = false;
    return Candidates();
}

std::string PictureLibrary::KeptText() const {
    std::string text = std::string(KeptHeader) + "\n" + Escape(top_) + "\n";
    size_t fileCount = 0;
    for (const auto& [path, record] : folders_) {
        text += "F " + std::to_string(record.device) + " " + std::to_string(record.inode) + " " +
                std::to_string(record.modified) + " " + std::to_string(record.changed) + " " +
                std::to_string((record.racy ? 1 : 0) | (record.listed ? 2 : 0)) + " " +
                Escape(path) + "\n";
        for (const ListedFile& file : record.files) {
            text += "f ";
            text += KindLetter(file.kind);
            text += " " + std::to_string(file.inode) + " " + Escape(file.name) + "\n";
            ++fileCount;
        }
        for (const std::string& name : record.folders)
            text += "d " + Escape(name) + "\n";
    }
    text += "end " + std::to_string(fileCount) + "\n";
    return text;
}

void PictureLibrary::SaveKept() {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cacheFile_.empty() || !dirty_ || !complete_ || passUnderWay_) return;
        dirty_ = false;
        text = KeptText();
    }

    // The cache folder, made private where it is made; then a file of this
    // process's own, renamed over the old one: a reader (another vesk) finds
    // the old listing or the new one whole, and of several writers the last
    // rename wins.
    const size_t slash = cacheFile_.rfind('/');
    const std::string folder = cacheFile_.substr(0, slash);
    const std::string parent = folder.substr(0, folder.rfind('/'));
    mkdir(parent.c_str(), 0700);
    mkdir(folder.c_str(), 0700);
    std::string temporary = cacheFile_ + ".XXXXXX";
    const int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) return; // no cache to be had here: every run lists the folder
    fchmod(fd, 0600);
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += size_t(n);
    }
    const bool whole = written == text.size();
    if (close(fd) != 0 || !whole || rename(temporary.c_str(), cacheFile_.c_str()) != 0)
        unlink(temporary.c_str());
}

} // namespace picture
