#include "EngineCore/HighLevel/HUD/HUDTagFinder.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

// The loading rule written plainly: one more "0" at a time until no earlier tag holds it.
class PlainTagRule {
public:
    std::string Take(std::string tag) {
        while (tag.empty() || aHeld.count(tag)) tag += '0';
        aHeld.insert(tag);
        return tag;
    }
    void Hold(const std::string& tag) { aHeld.insert(tag); }

private:
    std::set<std::string> aHeld;
};

// Gives each tag to the finder and to the plain rule; the tags must agree.
void ExpectSameTags(HUDTagFinder& finder, PlainTagRule& plain, const std::vector<std::string>& tags) {
    for (const std::string& tag : tags) {
        String found;
        ASSERT_TRUE(finder.Take(String(tag.c_str()), found)) << tag;
        ASSERT_EQ(plain.Take(tag), found.CStr()) << "tag '" << tag << "'";
    }
}

std::string Zeros(u32 count) { return std::string(count, '0'); }

}  // namespace

TEST(HUDTagFinder, GivesTheTagsOfTheOneZeroAtATimeRule) {
    HUDTagFinder finder;
    PlainTagRule plain;
    ExpectSameTags(finder, plain, {"a", "a", "a0", "", "0", "a", "00", "", "b0", "b", "b", "a00", "a000", "a", "0b"});

    // Random runs over a few chains that run into each other, some tags already held beforehand.
    std::mt19937 random(72);
    const char* const aRoots[] = {"", "a", "b", "a0b", "0a"};
    for (int run = 0; run < 200; ++run) {
        HUDTagFinder randomFinder;
        PlainTagRule randomPlain;
        const int heldCount = int(random() % 4);
        for (int i = 0; i < heldCount; ++i) {
            const std::string tag = std::string(aRoots[random() % 5]) + Zeros(random() % 5);
            ASSERT_TRUE(randomFinder.Hold(String(tag.c_str())));
            randomPlain.Hold(tag);
        }
        std::vector<std::string> tags;
        for (int i = 0; i < 40; ++i) tags.push_back(std::string(aRoots[random() % 5]) + Zeros(random() % 6));
        SCOPED_TRACE(run);
        ExpectSameTags(randomFinder, randomPlain, tags);
    }
}

// The plain rule searches n²/2 times for n elements that share a tag; the finder a few times per tag, also when
// the chain is walked from many places of it.
TEST(HUDTagFinder, SearchesGrowWithTheTagCountNotItsSquare) {
    const u32 kTags = 4000;
    HUDTagFinder shared;
    String found;
    for (u32 i = 0; i < kTags; ++i) ASSERT_TRUE(shared.Take(String("t"), found));
    EXPECT_EQ(std::string("t") + Zeros(kTags - 1), found.CStr());
    EXPECT_LE(shared.GetSearchCount(), 5u * kTags) << "the plain rule searches " << kTags * (kTags + 1) / 2 << " times";

    // Every count of a long chain held first, then the chain taken again from each of its counts, last to first
    // and first to last.
    HUDTagFinder walked;
    for (u32 i = 0; i < kTags; ++i) ASSERT_TRUE(walked.Hold(String(("w" + Zeros(i)).c_str())));
    for (u32 i = kTags; i-- > 0;) ASSERT_TRUE(walked.Take(String(("w" + Zeros(i)).c_str()), found));
    for (u32 i = 0; i < kTags; ++i) ASSERT_TRUE(walked.Take(String(("w" + Zeros(i)).c_str()), found));
    EXPECT_EQ("w" + Zeros(3 * kTags - 1), found.CStr());
    EXPECT_LE(walked.GetSearchCount(), 8u * 3 * kTags);
}
