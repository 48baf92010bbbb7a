/*
 * Tests animation banks, which map sparse indices to clips, through loading, editing, saving and
 * reference counting. BankFile writes the bytes of a bank by hand, LoadBankBytes and SaveBankBytes
 * run a bank against such bytes, and IndicesOf reads back which indices are in use. Files name
 * their clips, so a clip has to be registered with the AnimWorld, or be on its disk, before the
 * bank is loaded. The world is declared first in each test and so outlives the clips and banks
 * made after it.
 */
#include "EngineCore/HighLevel/Animation/AnimBank.h"

#include "EngineCore/HighLevel/Animation/AnimTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::AnimTestSupport;

namespace {

// A bank file written by hand: `version` 1 stores names only, 2 an index before each name.
std::vector<u8> BankFile(u8 version, const std::vector<std::pair<u32, std::string>>& entries) {
    Bytes b;
    b.Header(version).U32(u32(entries.size()));
    for (const auto& entry : entries) {
        // Version 1 drops entry.first, which is why callers pass 0 for it there.
        if (version >= 2) b.U32(entry.first);
        b.Str(entry.second);
    }
    return b.v;
}

// Walks the entries by position, not by index, and so also shows the order in which the bank keeps
// them.
std::vector<u32> IndicesOf(const AnimBank& bank) {
    std::vector<u32> indices;
    for (u32 i = 0; i < bank.GetClipCount(); ++i) indices.push_back(bank.GetClipIndexAt(i));
    return indices;
}

}  // namespace

// A version 1 entry gets its position as index, so three names give 0, 1 and 2. A version 2 entry
// brings its own, and the bank sorts by it: the file lists 7 then 3, but both the bank and the
// saved bytes have 3 then 7.
TEST(AnimBankTest, EntriesOfBothVersionsGetTheirIndices) {
    AnimWorld world;
    ClipPtr walk(world.RegisterClip("Walk"));
    ClipPtr run(world.RegisterClip("Run"));
    ClipPtr jump(world.RegisterClip("Jump"));
    BankPtr bank = NewBank();
    ASSERT_TRUE(LoadBankBytes(*bank, BankFile(1, {{0, "Walk"}, {0, "Run"}, {0, "Jump"}})));
    EXPECT_EQ((std::vector<u32>{0, 1, 2}), IndicesOf(*bank));
    EXPECT_EQ(walk.get(), bank->GetClip(0));
    EXPECT_EQ(run.get(), bank->GetClip(1));
    EXPECT_EQ(jump.get(), bank->GetClip(2));

    ASSERT_TRUE(LoadBankBytes(*bank, BankFile(2, {{7, "Run"}, {3, "Walk"}})));
    EXPECT_EQ((std::vector<u32>{3, 7}), IndicesOf(*bank));
    EXPECT_EQ(walk.get(), bank->GetClip(3));
    EXPECT_EQ(nullptr, bank->GetClip(0));
    EXPECT_EQ(BankFile(2, {{3, "Walk"}, {7, "Run"}}), SaveBankBytes(*bank));
    // Setting null removes the entry itself, so the index is neither listed nor saved any more.
    ASSERT_TRUE(bank->SetClip(3, nullptr));
    EXPECT_EQ((std::vector<u32>{7}), IndicesOf(*bank));
    EXPECT_EQ(BankFile(2, {{7, "Run"}}), SaveBankBytes(*bank));
}

TEST(AnimBankTest, ClipsAreAskedForUnderThePackNameAndMissingOnesAreLeftOut) {
    AnimWorld world;
    ClipPtr walk(world.RegisterClip("Walk"));
    // A clip only on disk is loaded through the factory's creator.
    ClipPtr saved(world.RegisterClip("OnDisk", 12));
    ASSERT_TRUE(saved->Save());
    // Drops the test's reference, so that the bank's request has to read the clip back from disk.
    saved.reset();
    // Forgets the clips made during the setup, so the count below covers the load alone.
    world.Made().clear();
    LogRecorder log;
    BankPtr bank = NewBank();
    // The load succeeds although two entries yield nothing: "Missing" has no file, and the empty
    // name is not even tried. The other entries keep the indices 0 and 3; they do not close up.
    ASSERT_TRUE(LoadBankBytes(*bank, BankFile(2, {{0, "Walk"}, {1, "Missing"}, {2, ""}, {3, "OnDisk"}})));
    EXPECT_EQ((std::vector<u32>{0, 3}), IndicesOf(*bank));
    ASSERT_EQ(2u, world.Made().size());  // "Missing" was tried and dropped, "OnDisk" kept
    EXPECT_EQ(world.Made()[1], bank->GetClip(3));
    EXPECT_EQ(12u, bank->GetClip(3)->GetFirstKeyFrame());
    // The bank says nothing of its own about the missing clip.
    EXPECT_FALSE(LogRecorder::Has("Animation bank"));
    EXPECT_TRUE(LogRecorder::Has("Cannot load Resource 'Missing'"));
}

// The count goes by entry: Walk at two indices has 3 references, two from the bank and one from
// `walk`. Replacing the entry at 2 moves one reference from Walk to Run.
TEST(AnimBankTest, TheBankHoldsOneReferencePerClip) {
    AnimWorld world;
    ClipPtr walk(world.RegisterClip("Walk"));
    ClipPtr run(world.RegisterClip("Run"));
    BankPtr bank = NewBank();
    ASSERT_TRUE(LoadBankBytes(*bank, BankFile(2, {{0, "Walk"}, {1, "Run"}, {2, "Walk"}})));
    EXPECT_EQ(3u, walk->GetRefCount());
    EXPECT_EQ(2u, run->GetRefCount());
    ASSERT_TRUE(bank->SetClip(2, run.get()));
    EXPECT_EQ(2u, walk->GetRefCount());
    EXPECT_EQ(3u, run->GetRefCount());
    // Loading again first drops what the bank held.
    ASSERT_TRUE(LoadBankBytes(*bank, BankFile(2, {{5, "Run"}})));
    EXPECT_EQ(1u, walk->GetRefCount());
    EXPECT_EQ(2u, run->GetRefCount());
    bank.reset();
    EXPECT_EQ(1u, walk->GetRefCount());
    EXPECT_EQ(1u, run->GetRefCount());
}

TEST(AnimBankTest, ModifiedFlagAndReferencesFollowTheClips) {
    AnimWorld world;
    ClipPtr walk(world.RegisterClip("Walk"));
    ClipPtr run(world.RegisterClip("@@ImPOrT@@Run"));
    BankPtr bank = NewBank();
    bank->SetName(String("Hero"));
    ASSERT_TRUE(bank->SetClip(4, walk.get()));
    EXPECT_TRUE(bank->HasBeenModified());
    ASSERT_TRUE(bank->SetClip(9, run.get()));
    ASSERT_TRUE(bank->Save());
    EXPECT_FALSE(bank->HasBeenModified());
    // The import prefix is not saved.
    EXPECT_EQ(BankFile(2, {{4, "Walk"}, {9, "Run"}}), SaveBankBytes(*bank));
    // The rows run in order on one bank. SetClip returns true even when it changes nothing, so the
    // flag alone tells a real edit. After the last row Run stands at both 4 and 9 and Walk is gone
    // from the bank, which the reference search below relies on.
    const struct {
        const char* edit;
        u32 index;
        AnimClip* clip;
        bool modified;
    } cases[] = {
        {"the clip already there", 4, walk.get(), false},
        {"no clip where there is none", 5, nullptr, false},
        {"another clip", 4, run.get(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        bank->ClearFlags(Resource::kFlagModified);
        EXPECT_TRUE(bank->SetClip(c.index, c.clip));
        EXPECT_EQ(c.modified, bank->HasBeenModified());
    }
    // Both entries, 4 and 9, are still there after this call.
    bank->RemoveClipEntryAt(0);
    EXPECT_EQ(2u, bank->GetClipCount());

    Array<ResourceRef, 0> references;
    // The result says whether a reference was found: a bank refers to clips, not to textures.
    EXPECT_FALSE(bank->SearchReferencedResources(Resource::kTypeTexture, references, false, false));
    EXPECT_TRUE(bank->SearchReferencedResources(Resource::kTypeAnimClip, references, false, false));
    // The same clip at two indices is listed once.
    ASSERT_EQ(1u, references.GetCount());
    EXPECT_EQ(Resource::kTypeAnimClip, references[0].iType);
    EXPECT_STREQ("@@ImPOrT@@Run", references[0].oName.CStr());
    ASSERT_TRUE(bank->SetClip(5, walk.get()));
    // With the third argument true the search lists just modified resources, so of the two clips
    // now in the bank Run alone is expected.
    walk->ClearFlags(Resource::kFlagModified);
    run->SetFlags(Resource::kFlagModified);
    references.RemoveAll(true);
    EXPECT_TRUE(bank->SearchReferencedResources(Resource::kTypeAll, references, true, false));
    ASSERT_EQ(1u, references.GetCount());
    EXPECT_STREQ("@@ImPOrT@@Run", references[0].oName.CStr());

    bank->ClearFlags(Resource::kFlagModified);
    bank->RemoveAllClips();
    EXPECT_TRUE(bank->HasBeenModified());
    EXPECT_EQ(0u, bank->GetClipCount());
    EXPECT_EQ(1u, walk->GetRefCount());
}

TEST(AnimBankTest, BankFilesGoThroughTheFactory) {
    AnimWorld world;
    ClipPtr walk(world.RegisterClip("Walk"));
    BankPtr bank = NewBank();
    bank->SetName(String("Hero"));
    ASSERT_TRUE(bank->SetClip(2, walk.get()));
    ASSERT_TRUE(bank->Save());
    Resource* loaded = world.oFactory.GetResource(Resource::kTypeAnimBank, String("Hero"));
    ASSERT_NE(nullptr, loaded);
    AnimBank* copy = static_cast<AnimBank*>(loaded);
    EXPECT_EQ(walk.get(), copy->GetClip(2));
    EXPECT_FALSE(copy->HasBeenModified());
    ASSERT_TRUE(copy->Reload());
    EXPECT_EQ((std::vector<u32>{2}), IndicesOf(*copy));
    // GetResource handed over a reference that has to be given back. After that Walk is held by
    // `walk` and by `bank`, which makes 2.
    copy->Release();
    EXPECT_EQ(2u, walk->GetRefCount());
}

TEST(AnimBankTest, DamagedFilesFailCleanly) {
    AnimWorld world;
    ClipPtr walk(world.RegisterClip("Walk"));
    const std::vector<u8> whole = BankFile(2, {{0, "Walk"}, {3, "Walk"}});
    // The first cut leaves the header without a clip count, and the last lacks one byte of the
    // whole file. Each shortened file has to fail and log a message.
    for (size_t cut = 8; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        LogRecorder log;
        BankPtr bank = NewBank();
        EXPECT_FALSE(LoadBankBytes(*bank, std::vector<u8>(whole.begin(), whole.begin() + cut)));
        EXPECT_TRUE(LogRecorder::Has("Animation bank"));
    }
    // Some cuts come after the first entry was complete, so this shows that a failed load leaks no
    // clip reference.
    EXPECT_EQ(1u, walk->GetRefCount());
    Bytes count;
    count.Header(2).U32(0xFFFFFFFF).U32(0).Str("Walk");
    Bytes name;
    // One entry whose name claims 2^32 - 1 bytes with four left in the file. Added to a 32-bit
    // offset such a length would wrap round, so it has to be checked against the bytes that
    // remain.
    name.Header(2).U32(1).U32(0).U32(0xFFFFFFFF).U32(0);
    const struct {
        const char* name;
        std::vector<u8> bytes;
        const char* error;
    } cases[] = {
        {"clip count 2^32 - 1", count.v, "declares 4294967295 clips"},
        {"name length 2^32 - 1", name.v, "cut inside a clip entry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder log;
        BankPtr bank = NewBank();
        EXPECT_FALSE(LoadBankBytes(*bank, c.bytes));
        EXPECT_EQ(0u, bank->GetClipCount());
        EXPECT_TRUE(LogRecorder::Has(c.error));
    }
}
