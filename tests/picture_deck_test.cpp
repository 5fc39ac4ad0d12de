// SPDX-License-Identifier: MIT
// The slideshow's order: every picture once before any repeats, no picture
// twice in a row across a new round, the same order for the same seed, and a
// folder that changes between draws.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "picture/deck.h"

namespace {

std::vector<std::string> Names(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back("/photos/" + std::string(1, char('a' + i)));
    return names;
}

TEST(Deck, EveryPictureOnceARoundAndNeverTwiceInARow) {
    for (int count = 1; count <= 6; ++count) {
        const std::vector<std::string> files = Names(count);
        for (uint64_t seed = 0; seed < 40; ++seed) {
            picture::PictureDeck deck(seed);
            std::string previous;
            for (int round = 0; round < 5; ++round) {
                std::set<std::string> seen;
                for (int i = 0; i < count; ++i) {
                    const std::string drawn = picture::DrawPicture(deck, files);
                    EXPECT_TRUE(seen.insert(drawn).second)
                        << drawn << " twice in round " << round << ", " << count
                        << " pictures, seed " << seed;
                    if (count >= 2) {
                        EXPECT_NE(drawn, previous) << "seed " << seed;
                    }
                    previous = drawn;
                }
                EXPECT_EQ(seen.size(), size_t(count));
            }
        }
    }
}

TEST(Deck, TheSameSeedGivesTheSameOrderAndOtherSeedsOthers) {
    const std::vector<std::string> files = Names(5);
    auto order = [&](uint64_t seed) {
        picture::PictureDeck deck(seed);
        std::vector<std::string> drawn;
        for (int i = 0; i < 15; ++i)
            drawn.push_back(picture::DrawPicture(deck, files));
        return drawn;
    };
    EXPECT_EQ(order(7), order(7));
    std::set<std::vector<std::string>> orders;
    std::map<std::string, int> firsts;
    for (uint64_t seed = 0; seed < 50; ++seed) {
        orders.insert(order(seed));
        ++firsts[order(seed).front()];
    }
    EXPECT_GE(orders.size(), 40u) << "seeds hardly change the order";
    EXPECT_EQ(firsts.size(), 5u) << "some picture never comes first";
}

TEST(Deck, AFolderThatChangesBetweenDraws) {
    picture::PictureDeck deck(3);
    std::vector<std::string> files = {"/p/a", "/p/b", "/p/c"};
    const std::string first = picture::DrawPicture(deck, files);
    // One not drawn yet is removed, one is added: the round goes on with the
    // folder as it is now.
    std::vector<std::string> now;
    for (const std::string& f : files)
        if (f == first) now.push_back(f);
    now.push_back("/p/new");
    const std::string removed = files[0] == first ? files[1] : files[0];
    for (const std::string& f : files)
        if (f != first && f != removed) now.push_back(f);
    std::set<std::string> rest;
    rest.insert(picture::DrawPicture(deck, now));
    rest.insert(picture::DrawPicture(deck, now));
    EXPECT_EQ(rest.count(first), 0u) << "a picture came again within its round";
    EXPECT_EQ(rest.count(removed), 0u) << "a removed picture was drawn";
    EXPECT_EQ(rest.count("/p/new"), 1u) << "an added picture did not join the round";
    EXPECT_EQ(rest.size(), 2u);
    // A folder that empties gives nothing; one picture is that picture every time.
    EXPECT_EQ(picture::DrawPicture(deck, {}), "");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(picture::DrawPicture(deck, {"/p/only"}), "/p/only");
    // Back to two: "/p/a" completes the round, and the next round does not
    // begin with it, whatever the generator says.
    EXPECT_EQ(picture::DrawPicture(deck, {"/p/a", "/p/only"}), "/p/a");
    for (int i = 0; i < 10; ++i) {
        const std::string next = picture::DrawPicture(deck, {"/p/a", "/p/only"});
        EXPECT_EQ(next, i % 2 == 0 ? "/p/only" : "/p/a") << "draw " << i;
    }
}

} // namespace
