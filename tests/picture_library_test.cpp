// SPDX-License-Identifier: MIT
// A chosen folder's kept listing: what a pass reads and opens (nothing for a
// tree that did not change), pictures added and removed, files that are no
// pictures or cannot be read (and, in a process that file modes bind, files
// and folders it may not read), the copy kept between runs and when it is
// thrown away, and the order of a first listing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "picture/choose.h"
#include "picture/library.h"
#include "tests/support/unprivileged.h"
#include "tests/texture_fixtures.h"

namespace {

using fixtures::Bytes;
using picture::FileKind;
using picture::PictureDeck;
using picture::PictureLibrary;

const auto Never = [] { return false; };
const auto Always = [] { return true; };

// Sets a path's times an hour back, so that a pass does not count its folder
// as just changed (a change in the same clock tick would not show).
void Age(const std::string& path) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class Library : public ::testing::Test {
  protected:
    fixtures::ScratchDir dir_;
    std::string top_ = dir_.Path() + "/photos";
    std::vector<std::string> folders_;

    // photos/{a,b,c}/{0,1}/ with two pictures and a file that is none in each
    // leaf, a sidecar and a video beside the pictures of photos/a; every
    // folder aged.
    std::vector<std::string> MakeTree() {
        std::vector<std::string> pictures;
        mkdir(top_.c_str(), 0755);
        folders_ = {top_};
        for (const char* branch : {"a", "b", "c"}) {
            const std::string b = top_ + "/" + branch;
            mkdir(b.c_str(), 0755);
            folders_.push_back(b);
            for (const char* leaf : {"0", "1"}) {
                const std::string name = std::string("photos/") + branch + "/" + leaf;
                mkdir((dir_.Path() + "/" + name).c_str(), 0755);
                folders_.push_back(dir_.Path() + "/" + name);
                pictures.push_back(dir_.Write(name + "/p.bmp", fixtures::FlatBitmap(2, 2, 10)));
                pictures.push_back(dir_.Write(name + "/q.jpg.bmp", fixtures::FlatBitmap(2, 2, 20)));
                dir_.Write(name + "/notes.txt", Bytes{'h', 'i'});
            }
        }
        dir_.Write("photos/a/IMG_1.xmp", Bytes{'<', 'x', '/', '>'});
        dir_.Write("photos/a/IMG_1.mov", Bytes{0, 0, 0, 0x14, 'f', 't', 'y', 'p', 'q', 't'});
        AgeAll();
        std::sort(pictures.begin(), pictures.end());
        return pictures;
    }
    void AgeAll() {
        for (const std::string& folder : folders_)
            Age(folder);
    }
    std::string CacheFile() const { return dir_.Path() + "/cache/vesk/listing"; }
};

// Every file a deck draws in one round (a round ends where it repeats).
std::set<std::string> OneRound(PictureLibrary& library, PictureDeck& deck) {
    std::set<std::string> round;
    for (;;) {
        const std::string path = library.Draw(deck);
        if (path.empty() || !round.insert(path).second) return round;
    }
}

TEST_F(Library, APassListsThePicturesAndASecondOverTheSameTreeReadsAndOpensNothing) {
    const std::vector<std::string> pictures = MakeTree();
    for (const bool early : {false, true}) {
        SCOPED_TRACE(early ? "sniffed when listed" : "sniffed when drawn");
        PictureLibrary library(top_, early, "");
        library.CompletePass(Never);
        EXPECT_EQ(library.FoldersRead(), folders_.size());
        EXPECT_EQ(library.FilesOpened(), early ? 6u * 3u + 2u : 0u);
        PictureDeck deck(5);
        const std::set<std::string> round = OneRound(library, deck);
        EXPECT_EQ(round, std::set<std::string>(pictures.begin(), pictures.end()));
        EXPECT_TRUE(library.TakeNotes().empty()) << "files that are no pictures are not named";
        // Every file now sniffed: the next round, and the next passes, open
        // only what is drawn and read no folder again.
        const uint64_t opened = library.FilesOpened();
        for (int pass = 0; pass < 3; ++pass)
            library.CompletePass(Never);
        EXPECT_EQ(library.FoldersRead(), folders_.size());
        EXPECT_EQ(library.FilesOpened(), opened);
        PictureDeck another(6);
        EXPECT_EQ(OneRound(library, another).size(), pictures.size());
        EXPECT_EQ(library.FilesOpened(), opened);
        EXPECT_EQ(library.Count(FileKind::Picture), pictures.size());
    }
}

TEST_F(Library, AFolderReadAgainKeepsWhatItKnowsOfEachFile) {
    // Just made, so read again at every pass (a change in the same clock tick
    // would not show in its times); fifty files in the directory's own order.
    mkdir(top_.c_str(), 0755);
    for (int i = 0; i < 50; ++i)
        dir_.Write("photos/" + std::to_string(i * 7919 % 1000) + ".bmp",
                   fixtures::FlatBitmap(2, 2, uint8_t(i)));
    ASSERT_EQ(mkfifo((top_ + "/555.pipe").c_str(), 0600), 0);
    PictureLibrary library(top_, true, "");
    library.CompletePass(Never);
    EXPECT_EQ(library.FilesOpened(), 50u);
    EXPECT_EQ(library.TakeNotes().size(), 1u);
    for (int pass = 0; pass < 3; ++pass)
        library.CompletePass(Never);
    EXPECT_EQ(library.FoldersRead(), 4u);
    EXPECT_EQ(library.FilesOpened(), 50u) << "files sniffed again";
    EXPECT_TRUE(library.TakeNotes().empty()) << "the FIFO named again";
    EXPECT_EQ(library.Count(FileKind::Picture), 50u);
}

TEST_F(Library, WithAFixedSeedTheDrawsAreThoseOfAPlainWalk) {
    // Links make some folders reachable twice, and one leads back up: which
    // path a folder is listed by must be the plain walk's.
    MakeTree();
    ASSERT_EQ(symlink((top_ + "/b").c_str(), (top_ + "/a/again").c_str()), 0);
    ASSERT_EQ(symlink(top_.c_str(), (top_ + "/c/1/up").c_str()), 0);
    ASSERT_EQ(symlink((top_ + "/c/0").c_str(), (top_ + "/0-first").c_str()), 0);
    const std::vector<std::string> walk = picture::SupportedPictures(top_);
    for (uint64_t seed = 0; seed < 8; ++seed) {
        PictureLibrary library(top_, true, "");
        library.CompletePass(Never);
        PictureDeck listed(seed), walked(seed);
        for (int i = 0; i < 30; ++i)
            ASSERT_EQ(library.Draw(listed), picture::DrawPicture(walked, walk))
                << "seed " << seed << ", draw " << i;
    }
}

TEST_F(Library, APictureAddedToAnySubfolderIsDrawnFromTheNextPassOnAndOneRemovedIsNeverOpened) {
    const std::vector<std::string> pictures = MakeTree();
    PictureLibrary library(top_, false, "");
    library.CompletePass(Never);
    PictureDeck deck(9);
    OneRound(library, deck);
    const std::string added = dir_.Write("photos/c/1/new.bmp", fixtures::FlatBitmap(2, 2, 30));
    const std::string removed = pictures.front();
    ASSERT_EQ(std::remove(removed.c_str()), 0);
    const uint64_t read = library.FoldersRead(), opened = library.FilesOpened();
    library.CompletePass(Never);
    // The two folders that changed, and only they, are read again.
    EXPECT_EQ(library.FoldersRead(), read + 2);
    std::set<std::string> drawn;
    for (int i = 0; i < 40; ++i)
        drawn.insert(library.Draw(deck));
    EXPECT_EQ(drawn.count(added), 1u);
    EXPECT_EQ(drawn.count(removed), 0u);
    EXPECT_EQ(drawn.size(), pictures.size());
    EXPECT_EQ(library.FilesOpened(), opened + 1) << "only the new picture is sniffed";
    // A subfolder removed takes its pictures with it.
    std::filesystem::remove_all(top_ + "/b");
    library.CompletePass(Never);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(library.Draw(deck).find(top_ + "/b/"), std::string::npos);
}

TEST_F(Library, AFileBeingWrittenIsLookedAtAgainUntilItHasSettled) {
    MakeTree();
    const std::string growing = dir_.Write("photos/a/0/copying.bmp", {});
    PictureLibrary library(top_, true, "");
    library.CompletePass(Never);
    EXPECT_EQ(library.Count(FileKind::NotPicture), 6u + 2u + 1u) << "empty for now";
    // Written in place: its folder does not change, the file does.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    dir_.Write("photos/a/0/copying.bmp", fixtures::FlatBitmap(2, 2, 40));
    library.CompletePass(Never);
    EXPECT_EQ(library.Count(FileKind::Picture), 13u);
}

TEST_F(Library, FilesThatCannotBeReadAreNamedOnceAndNoPicturesNever) {
    MakeTree();
    const std::string fifo = top_ + "/b/0/pipe.jpg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = top_ + "/b/1/socket.jpg";
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string locked = dir_.Write("photos/c/0/locked.bmp", fixtures::FlatBitmap(2, 2, 50));
    chmod(locked.c_str(), 0);
    const bool lockedReadable = access(locked.c_str(), R_OK) == 0; // root reads it
    for (const bool aged : {false, true})
        for (const bool early : {false, true}) {
            SCOPED_TRACE(early ? "sniffed when listed" : "sniffed when drawn");
            // Folders just changed are read again at every pass: still said once.
            SCOPED_TRACE(aged ? "folders aged" : "folders just changed");
            if (aged) AgeAll();
            PictureLibrary library(top_, early, "");
            std::multiset<std::string> notes;
            for (int pass = 0; pass < 3; ++pass) {
                library.CompletePass(Never);
                PictureDeck deck(pass);
                OneRound(library, deck);
                for (const std::string& line : library.TakeNotes())
                    notes.insert(line);
            }
            std::multiset<std::string> expected = {fifo + ": not a regular file (a FIFO)",
                                                   socketPath + ": not a regular file (a socket)"};
            if (!lockedReadable) expected.insert(locked + ": cannot open (Permission denied)");
            EXPECT_EQ(notes, expected);
        }
    close(listening);
}

// Root reads every file whatever its mode: what the library does with one it
// may not read is seen in a process that file modes bind.
TEST_F(Library, AFileThatMayNotBeReadIsNamedWithThePermissionOnceAndJoinsOnceItMayBe) {
    const std::vector<std::string> pictures = MakeTree();
    ASSERT_EQ(chmod(dir_.Path().c_str(), 0755), 0);
    const std::string locked = dir_.Write("photos/c/0/locked.bmp", fixtures::FlatBitmap(2, 2, 50));
    // Its owner gives it its permission back.
    ASSERT_EQ(chown(locked.c_str(), fixtures::UnprivilegedUser(), fixtures::UnprivilegedGroup()),
              0);
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    Age(top_ + "/c/0");
    const std::string seen = fixtures::RunUnprivileged([&] {
        if (access(locked.c_str(), R_OK) == 0) return std::string("the file is readable");
        std::string out;
        for (const bool early : {false, true}) {
            out += early ? "sniffed when listed:" : "sniffed when drawn:";
            PictureLibrary library(top_, early, "");
            size_t drawn = 0;
            bool lockedDrawn = false;
            for (int pass = 0; pass < 3; ++pass) {
                library.CompletePass(Never);
                PictureDeck deck(pass);
                for (const std::string& path : OneRound(library, deck)) {
                    ++drawn;
                    lockedDrawn = lockedDrawn || path == locked;
                }
                for (const std::string& line : library.TakeNotes())
                    out += " [" + line + "]";
            }
            out += " drawn " + std::to_string(drawn) + (lockedDrawn ? " with it;" : " without it;");
            // Readable again (its change time moves; its folder's does not).
            if (chmod(locked.c_str(), 0644) != 0) return out + " chmod failed";
            library.CompletePass(Never);
            PictureDeck deck(7);
            const std::set<std::string> round = OneRound(library, deck);
            out += round.count(locked) ? " then drawn" : " then still left out";
            for (const std::string& line : library.TakeNotes())
                out += " [" + line + "]";
            out += "\n";
            if (chmod(locked.c_str(), 0) != 0) return out + " chmod failed";
        }
        return out;
    });
    const std::string said = " [" + locked + ": cannot open (Permission denied)]";
    const std::string each =
        said + " drawn " + std::to_string(3 * pictures.size()) + " without it; then drawn\n";
    EXPECT_EQ(seen, "sniffed when drawn:" + each + "sniffed when listed:" + each);
}

TEST_F(Library, AFolderThatMayNotBeListedIsPassedOverBelowTheTopAndNamedAtIt) {
    // Twelve pictures, four of them in photos/b.
    ASSERT_EQ(MakeTree().size(), 12u);
    ASSERT_EQ(chmod(dir_.Path().c_str(), 0755), 0);
    const std::string lockedFolder = top_ + "/b";
    ASSERT_EQ(chmod(lockedFolder.c_str(), 0), 0);
    const std::string seen = fixtures::RunUnprivileged([&] {
        if (access(lockedFolder.c_str(), R_OK) == 0) return std::string("the folder is readable");
        std::string out;
        PictureLibrary library(top_, false, "");
        library.CompletePass(Never);
        PictureDeck deck(3);
        size_t below = 0;
        const std::set<std::string> round = OneRound(library, deck);
        for (const std::string& path : round)
            below += path.rfind(lockedFolder + "/", 0) == 0;
        out += "drawn " + std::to_string(round.size()) + ", " + std::to_string(below) +
               " below it; notes " + std::to_string(library.TakeNotes().size()) + "\n";
        PictureLibrary top(lockedFolder, false, "");
        try {
            top.CompletePass(Never);
            out += "the top listed";
        } catch (const picture::ChoiceError& e) {
            out += e.what();
        }
        return out;
    });
    ASSERT_EQ(chmod(lockedFolder.c_str(), 0755), 0); // so that the scratch folder goes
    EXPECT_EQ(seen, "drawn 8, 0 below it; notes 0\n" + lockedFolder +
                        " - cannot open the folder (Permission denied)");
}

TEST_F(Library, ARejectedPictureIsLeftOutUntilItChangesAndOneGoneIsNotNamed) {
    const std::vector<std::string> pictures = MakeTree();
    PictureLibrary library(top_, true, "");
    library.CompletePass(Never);
    EXPECT_TRUE(library.Reject(pictures[0]));
    EXPECT_EQ(std::remove(pictures[1].c_str()), 0);
    EXPECT_FALSE(library.Reject(pictures[1])) << "a file gone is nothing to say";
    AgeAll();
    library.CompletePass(Never);
    PictureDeck deck(1);
    std::set<std::string> round = OneRound(library, deck);
    EXPECT_EQ(round.count(pictures[0]), 0u);
    EXPECT_EQ(round.size(), pictures.size() - 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    dir_.Write(pictures[0].substr(dir_.Path().size() + 1), fixtures::FlatBitmap(2, 2, 60));
    library.CompletePass(Never);
    round = OneRound(library, deck);
    EXPECT_EQ(round.count(pictures[0]), 1u);
}

TEST_F(Library, TheKeptListingIsUsedByTheNextRunAndThrownAwayWhereTheFolderChanged) {
    const std::vector<std::string> pictures = MakeTree();
    {
        PictureLibrary first(top_, false, CacheFile());
        EXPECT_FALSE(first.LoadKept()) << "nothing kept yet";
        first.CompletePass(Never);
        PictureDeck deck(2);
        OneRound(first, deck); // every picture sniffed
        first.SaveKept();
    }
    struct stat st;
    ASSERT_EQ(stat(CacheFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((dir_.Path() + "/cache/vesk").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The next run draws from it before it has read a folder or sniffed a file.
    {
        PictureLibrary next(top_, false, CacheFile());
        ASSERT_TRUE(next.LoadKept());
        EXPECT_EQ(next.Count(FileKind::Picture), pictures.size());
        next.BeginPass();
        PictureDeck deck(3);
        const std::string drawn = next.Draw(deck);
        EXPECT_TRUE(std::binary_search(pictures.begin(), pictures.end(), drawn)) << drawn;
        EXPECT_EQ(next.FoldersRead(), 0u);
        EXPECT_EQ(next.FilesOpened(), 0u);
        next.CompletePass(Never);
        EXPECT_EQ(next.FoldersRead(), 0u) << "nothing changed";
        EXPECT_FALSE(next.Dirty());
    }

    // One folder changed since: its part is read again, the rest is kept; a
    // picture removed from it is never drawn, even before the pass is done.
    ASSERT_EQ(std::remove(pictures[0].c_str()), 0);
    const std::string added = dir_.Write("photos/a/0/added.bmp", fixtures::FlatBitmap(2, 2, 70));
    Age(top_ + "/a/0");
    {
        PictureLibrary next(top_, false, CacheFile());
        ASSERT_TRUE(next.LoadKept());
        next.BeginPass();
        PictureDeck deck(4);
        std::set<std::string> drawn;
        for (int i = 0; i < 60; ++i)
            drawn.insert(next.Draw(deck));
        EXPECT_EQ(drawn.count(pictures[0]), 0u);
        EXPECT_EQ(drawn.count(added), 1u);
        EXPECT_EQ(next.FoldersRead(), 1u);
        next.CompletePass(Never);
        EXPECT_EQ(next.FoldersRead(), 1u);
        next.SaveKept();
    }

    // Another folder in its place (made again with the same name): all of it
    // is thrown away. (The old one is still there while the new one is made,
    // so that the two cannot share an inode.)
    ASSERT_EQ(rename(top_.c_str(), (top_ + ".old").c_str()), 0);
    MakeTree();
    std::filesystem::remove_all(top_ + ".old");
    {
        PictureLibrary next(top_, false, CacheFile());
        EXPECT_FALSE(next.LoadKept());
        EXPECT_FALSE(next.HasCandidates());
    }
}

TEST_F(Library, AKeptListingThatIsDamagedOrAnotherFoldersIsNotUsed) {
    MakeTree();
    dir_.Write("photos/a/0/line\nbreak.bmp", fixtures::FlatBitmap(2, 2, 80));
    Age(top_ + "/a/0");
    {
        PictureLibrary first(top_, true, CacheFile());
        first.CompletePass(Never);
        first.SaveKept();
    }
    std::ifstream in(CacheFile(), std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(whole.empty());
    {
        // A name with a line break in it comes back whole.
        PictureLibrary next(top_, true, CacheFile());
        ASSERT_TRUE(next.LoadKept());
        EXPECT_EQ(next.Count(FileKind::Picture), 13u);
    }
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"without its end", whole.substr(0, whole.rfind("end "))},
        {"another version", "vesk listing 9" + whole.substr(whole.find('\n'))},
        {"a line of nothing known",
         whole.substr(0, whole.find('\n') + 1) + "x\n" + whole.substr(whole.find('\n') + 1)},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        std::ofstream(CacheFile(), std::ios::binary | std::ios::trunc) << c.text;
        PictureLibrary next(top_, true, CacheFile());
        EXPECT_FALSE(next.LoadKept()) << c.what;
        EXPECT_FALSE(next.HasCandidates()) << c.what;
    }
    // Another folder's listing under its name.
    std::ofstream(CacheFile(), std::ios::binary | std::ios::trunc) << whole;
    PictureLibrary other(top_ + "/a", true, CacheFile());
    EXPECT_FALSE(other.LoadKept());
}

TEST_F(Library, SeveralRunsWritingTheKeptListingAtOnceLeaveItWhole) {
    MakeTree();
    {
        PictureLibrary first(top_, true, CacheFile());
        first.CompletePass(Never);
        first.SaveKept();
    }
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w)
        writers.emplace_back([&] {
            for (int i = 0; i < 30; ++i) {
                PictureLibrary writer(top_, true, CacheFile());
                writer.CompletePass(Never); // everything new to it: written again
                writer.SaveKept();
            }
        });
    int loads = 0;
    std::thread reader([&] {
        while (!done) {
            PictureLibrary next(top_, true, CacheFile());
            EXPECT_TRUE(next.LoadKept());
            ++loads;
        }
    });
    for (std::thread& t : writers)
        t.join();
    done = true;
    reader.join();
    EXPECT_GT(loads, 0);
    // No temporary file is left behind.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path() + "/cache/vesk")) {
        EXPECT_EQ(entry.path().string(), CacheFile());
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

TEST_F(Library, AFirstListingWantedEarlyDrawsFromWhatItHasAndFavoursNoFolder) {
    // photos/{a,b,c}/{0,1}: six folders of two pictures, none at the top.
    MakeTree();
    std::map<std::string, int> firstFolders;
    for (int run = 0; run < 60; ++run) {
        PictureLibrary library(top_, false, "");
        library.BeginPass(true);
        library.ListUntil(Never, Always);
        EXPECT_LT(library.FoldersRead(), folders_.size()) << "the whole tree was listed";
        PictureDeck deck(run);
        const std::string drawn = library.Draw(deck);
        ASSERT_FALSE(drawn.empty());
        ++firstFolders[drawn.substr(0, drawn.rfind('/'))];
        // The rest is listed afterwards.
        library.CompletePass(Never);
        EXPECT_EQ(library.FoldersRead(), folders_.size());
    }
    EXPECT_EQ(firstFolders.size(), 6u);
    for (const auto& [folder, count] : firstFolders)
        EXPECT_GE(count, 2) << folder << " is hardly ever first";
}

TEST_F(Library, TheTopFolderThatCannotBeListedIsAnError) {
    PictureLibrary library(dir_.Path() + "/none", false, "");
    try {
        library.CompletePass(Never);
        FAIL() << "listed";
    } catch (const picture::ChoiceError& e) {
        EXPECT_EQ(std::string(e.what()),
                  dir_.Path() + "/none - cannot open the folder (No such file or directory)");
    }
    EXPECT_FALSE(library.PassUnderWay());
}

// With the listing's own threads, one of them may take the top folder (and
// its error) before the caller's pass gets to it: the caller hears of it all
// the same. (A race: tried many times over.)
TEST_F(Library, TheTopFolderThatCannotBeListedIsAnErrorWhicheverThreadListsIt) {
    const std::string missing = dir_.Path() + "/none";
    int errors = 0;
    for (int run = 0; run < 100; ++run) {
        PictureLibrary library(missing, false, "", true);
        // As a start without a kept listing goes: a first listing, then a
        // pass of its own when nothing was found.
        library.BeginPass(true);
        library.ListUntil(Never, Always);
        try {
            library.CompletePass(Never);
        } catch (const picture::ChoiceError& e) {
            errors += std::string(e.what()) ==
                      missing + " - cannot open the folder (No such file or directory)";
        }
    }
    EXPECT_EQ(errors, 100);
}

TEST(KeptListing, LivesInTheUsersCacheFolderOneFilePerFolder) {
    const char* oldCache = std::getenv("XDG_CACHE_HOME");
    const std::string keptCache = oldCache ? oldCache : "";
    const char* oldHome = std::getenv("HOME");
    const std::string keptHome = oldHome ? oldHome : "";
    setenv("HOME", "/home/someone", 1);
    const struct {
        const char* cache; // null: unset
        const char* base;
    } cases[] = {
        {"/var/cache/me", "/var/cache/me/vesk/listing-"},
        {nullptr, "/home/someone/.cache/vesk/listing-"},
        {"", "/home/someone/.cache/vesk/listing-"},
        {"relative/cache", "/home/someone/.cache/vesk/listing-"},
    };
    for (const auto& c : cases) {
        if (c.cache)
            setenv("XDG_CACHE_HOME", c.cache, 1);
        else
            unsetenv("XDG_CACHE_HOME");
        const std::string path = picture::KeptListingPath("/photos");
        EXPECT_EQ(path.rfind(c.base, 0), 0u) << path;
        EXPECT_EQ(path.size(), std::strlen(c.base) + 16) << path;
        EXPECT_NE(picture::KeptListingPath("/photos/"), path);
        EXPECT_EQ(picture::KeptListingPath("/photos"), path);
    }
    unsetenv("XDG_CACHE_HOME");
    unsetenv("HOME");
    EXPECT_EQ(picture::KeptListingPath("/photos"), "");
    if (oldCache) setenv("XDG_CACHE_HOME", keptCache.c_str(), 1);
    if (oldHome) setenv("HOME", keptHome.c_str(), 1);
}

} // namespace
