/*
 * Checks the sound bank's file format, its table of sounds by ID and the references it holds.
 * Small helpers assemble bank files byte by byte, so the expected layout is stated independently
 * of the code that saves it. Loading tests write such bytes into a test world, load a bank from
 * them and compare names, ID limit and log lines. The table tests work on banks filled directly
 * and need no files. Banks and sounds are reference counted, so each test releases the ones it
 * created.
 */
#include "EngineCore/HighLevel/Sound/SoundBank.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "EngineCore/LowLevel/Sound/SoundResourceTestSupport.h"

using namespace Veltane::EngineCore;
using ResourceTestSupport::LogRecorder;
using SoundResourceTest::NewNamed;
using SoundResourceTest::SoundWorld;

namespace SoundBankTest {

// Lowest byte first, whatever the host's byte order: 258 gives 02 01 00 00.
std::string U32(u32 value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A four-byte length, then the characters with no terminator. "bb" takes 6 bytes, and an empty
// name still takes 4.
std::string Name(const std::string& name) { return U32(static_cast<u32>(name.size())) + name; }

// Eight bytes: a seven-byte length-prefixed tag and one version byte.
std::string Header(u8 version) { return Name("QmX") + static_cast<char>(version); }

// A version-2 bank of "a" at 5 and "bb" at 9, as the bank writes it.
const std::string kGolden = Header(2) + U32(2) + U32(5) + Name("a") + U32(9) + Name("bb");

// A world whose sounds "a", "bb" and "c" (and "pk/a") have files the device loads.
struct BankWorld : SoundWorld {
    BankWorld() {
        // Both "a" and "pk/a" get a file, so a test can tell which of the two a name led to.
        for (const char* name : {"a", "bb", "c", "pk/a"}) WriteSound(name, std::string("VAGp") + name);
    }
    // Loads the bank named `name` from `bytes`; the bank, which the caller releases.
    SoundBank* Load(const std::string& bytes, bool& loaded, const char* name = "bank") {
        // The file has to be in place before the load. The bank is returned even when loading
        // fails, so that tests can check what a refused file leaves in it.
        WriteBank(name, bytes);
        SoundBank* bank = NewNamed<SoundBank>(name);
        loaded = bank->Load();
        return bank;
    }
};

// The name of the sound stored under `soundID`, or "-".
std::string SoundName(const SoundBank* bank, u32 soundID) {
    const SNDSound* sound = bank->GetSound(soundID);
    return sound ? sound->GetName().CStr() : "-";
}

}  // namespace SoundBankTest

using namespace SoundBankTest;

TEST(SoundBankTest, LoadsEveryVersionOfTheFile) {
    struct Case {
        const char* sName;
        std::string sBytes;
        std::vector<std::string> aExpected;  // the sound of each ID from 0 on, "-" for none
        u32 iLimit;
        const char* sLogged;  // a log line expected, or null
    };
    // Version 2 stores an ID before each name; version 1 has names only, and the position is the
    // ID. An empty name therefore still uses up its position: "a", "", "c" puts c at 2. The limit
    // is the greatest ID plus one, so IDs 5 and 9 give 10 although there are two sounds.
    const Case cases[] = {
        {"version 2", kGolden, {"-", "-", "-", "-", "-", "a", "-", "-", "-", "bb"}, 10, nullptr},
        {"version 1 fills by position", Header(1) + U32(3) + Name("a") + Name("bb") + Name("c"), {"a", "bb", "c"}, 3,
         nullptr},
        {"an empty name consumes its bytes", Header(1) + U32(3) + Name("a") + Name("") + Name("c"), {"a", "-", "c"},
         3, nullptr},
        {"a missing sound leaves its ID absent", Header(2) + U32(2) + U32(0) + Name("zz") + U32(1) + Name("c"),
         {"-", "c"}, 2, "Cannot load Resource"},
        {"a newer version reads as version 2", Header(3) + U32(1) + U32(4) + Name("c"), {"-", "-", "-", "-", "c"}, 5,
         "more recent format"},
        {"no entries", Header(2) + U32(0), {}, 0, nullptr},
    };
    for (const Case& c : cases) {
        // A new world and log for each case keep the files and messages of one case out of the
        // next.
        BankWorld world;
        LogRecorder log;
        bool loaded = false;
        SoundBank* bank = world.Load(c.sBytes, loaded);
        EXPECT_TRUE(loaded) << c.sName;
        EXPECT_EQ(bank->GetSoundIDLimit(), c.iLimit) << c.sName;
        for (u32 id = 0; id < c.aExpected.size(); ++id) EXPECT_EQ(SoundName(bank, id), c.aExpected[id]) << c.sName;
        // Filling the table while loading must not count as a change to the bank.
        EXPECT_FALSE(bank->HasBeenModified()) << c.sName;
        if (c.sLogged) EXPECT_TRUE(log.Has(c.sLogged)) << c.sName;
        else EXPECT_TRUE(log.Lines().empty()) << c.sName;
        bank->Release();
    }
}

TEST(SoundBankTest, NamesGetThePackNameInFront) {
    BankWorld world;
    // The pack name must be in force during the load, when the stored "a" is turned into "pk/a".
    // It is popped before the checks, which shows that the result does not depend on it
    // afterwards.
    Kernel::GetInstance()->PushPackName(String("pk/"));
    bool loaded = false;
    SoundBank* bank = world.Load(Header(2) + U32(1) + U32(0) + Name("a"), loaded);
    Kernel::GetInstance()->PopPackName();
    EXPECT_TRUE(loaded);
    EXPECT_EQ(SoundName(bank, 0), "pk/a");
    bank->Release();
}

TEST(SoundBankTest, SavesTheGoldenBytesAndReadsThemBack) {
    BankWorld world;
    SoundBank* bank = NewNamed<SoundBank>("saved");
    SNDSound* a = NewNamed<SNDSound>("a");
    SNDSound* bb = NewNamed<SNDSound>("bb");
    // Added in descending order, while the golden bytes list 5 before 9: saving has to write in ID
    // order.
    bank->SetSound(9, bb);
    bank->SetSound(5, a);
    EXPECT_TRUE(bank->HasBeenModified());
    {
        LogRecorder log;
        EXPECT_FALSE(bank->Save()) << "no folder to write into";
        EXPECT_TRUE(log.Has("Could not write file"));
        EXPECT_TRUE(bank->HasBeenModified()) << "a save that wrote nothing leaves the bank modified";
    }
    // The old content also makes sure that the comparison below can only pass if Save replaced the
    // file.
    world.WriteBank("saved", "old");  // saving writes into existing folders only
    ASSERT_TRUE(bank->Save());
    EXPECT_FALSE(bank->HasBeenModified());
    EXPECT_EQ(world.ReadBank("saved"), kGolden);
    bank->Release();
    a->Release();
    bb->Release();
}

TEST(SoundBankTest, SetSoundAndRemoveAllSoundsKeepTheTableAndTheLimit) {
    SoundBank* bank = NewNamed<SoundBank>("bank");
    SNDSound* a = NewNamed<SNDSound>("a");
    SNDSound* b = NewNamed<SNDSound>("b");
    struct Step {
        const char* sName;
        u32 iSoundID;
        SNDSound* pSound;
        bool bModified;
        u32 iLimit;
        u32 iCount;
    };
    const Step steps[] = {
        {"insert", 5, a, true, 6, 1},
        {"insert above", 9, b, true, 10, 2},
        {"the same sound again", 9, b, false, 10, 2},
        {"null for an absent ID", 7, nullptr, false, 10, 2},
        {"replace", 5, b, true, 10, 2},
        {"remove the greatest", 9, nullptr, true, 6, 1},
    };
    for (const Step& s : steps) {
        // All steps work on the same bank, so the flag is cleared each time to show what that step
        // alone did. Setting the same sound again, or null where there is none, succeeds without
        // marking the bank modified.
        bank->ClearFlags(Resource::kFlagModified);
        EXPECT_TRUE(bank->SetSound(s.iSoundID, s.pSound)) << s.sName;
        EXPECT_EQ(bank->HasBeenModified(), s.bModified) << s.sName;
        EXPECT_EQ(bank->GetSoundIDLimit(), s.iLimit) << s.sName;
        EXPECT_EQ(bank->GetSoundCount(), s.iCount) << s.sName;
    }
    // The test holds one reference to each sound. Sound a rose to 2 on insertion and fell back
    // when b replaced it at 5; b reached 3 while stored at both 9 and 5, then dropped to 2 when 9
    // was removed.
    EXPECT_EQ(a->GetRefCount(), 1u) << "the replaced sound was released";
    EXPECT_EQ(b->GetRefCount(), 2u) << "the bank holds one reference";
    bank->RemoveSoundEntryAt(0);
    EXPECT_EQ(bank->GetSoundCount(), 1u) << "no effect";

    bank->ClearFlags(Resource::kFlagModified);
    bank->RemoveAllSounds();
    EXPECT_EQ(bank->GetSoundIDLimit(), 0u);
    EXPECT_EQ(bank->GetSoundCount(), 0u);
    EXPECT_TRUE(bank->HasBeenModified());
    EXPECT_EQ(b->GetRefCount(), 1u);

    // Leaves a sound in the bank on purpose, so that its last release has a reference to give
    // back.
    bank->SetSound(3, a);
    bank->Release();
    EXPECT_EQ(a->GetRefCount(), 1u) << "the destructor releases every sound";
    a->Release();
    b->Release();
}

TEST(SoundBankTest, SearchReferencedResourcesListsEachSoundOnce) {
    SoundBank* bank = NewNamed<SoundBank>("bank");
    SNDSound* a = NewNamed<SNDSound>("a");
    SNDSound* b = NewNamed<SNDSound>("b");
    bank->SetSound(4, b);
    bank->SetSound(2, a);
    // Sound a is stored under 2 and 8, and b was added first. The expected list of a, then b, thus
    // shows both the removal of duplicates and the ordering by ID.
    bank->SetSound(8, a);
    Array<ResourceRef, 0> references;
    EXPECT_FALSE(bank->SearchReferencedResources(Resource::kTypeMesh, references, false, false));
    EXPECT_EQ(references.GetCount(), 0u);
    EXPECT_TRUE(bank->SearchReferencedResources(Resource::kTypeAll, references, false, false));
    // The array still holds both sounds. The return value tells whether something was added, so
    // this repeated search gives false.
    EXPECT_FALSE(bank->SearchReferencedResources(Resource::kTypeSound, references, false, false)) << "all listed";
    ASSERT_EQ(references.GetCount(), 2u);
    EXPECT_STREQ(references[0].oName.CStr(), "a") << "in ID order";
    EXPECT_STREQ(references[1].oName.CStr(), "b");
    EXPECT_EQ(references[0].iType, Resource::kTypeSound);

    Array<ResourceRef, 0> modified;
    // Only b carries the modified flag, so the search with the third argument true must leave a
    // out.
    a->ClearFlags(Resource::kFlagModified);
    b->SetFlags(Resource::kFlagModified);
    EXPECT_TRUE(bank->SearchReferencedResources(Resource::kTypeAll, modified, true, false));
    ASSERT_EQ(modified.GetCount(), 1u);
    EXPECT_STREQ(modified[0].oName.CStr(), "b");
    bank->Release();
    a->Release();
    b->Release();
}

// Every length, count and name is checked against the file before it is used.
TEST(SoundBankTest, DamagedFilesAreRefusedWithALoggedError) {
    BankWorld world;
    // Tries every cut from 1 to 30 of the 31 golden bytes. From 28 bytes on, the count check
    // passes and the entry for "a" is whole, yet the bank must still end up empty.
    for (size_t size = 1; size < kGolden.size(); ++size) {
        LogRecorder log;
        bool loaded = true;
        SoundBank* bank = world.Load(kGolden.substr(0, size), loaded);
        EXPECT_FALSE(loaded) << size << " bytes";
        EXPECT_FALSE(log.Lines().empty()) << size << " bytes";
        EXPECT_EQ(bank->GetSoundCount(), 0u) << size << " bytes";
        bank->Release();
    }
    struct Case {
        std::string sBytes;
        const char* sLogged;
    };
    // An entry needs at least 8 bytes in version 2 and 4 in version 1, which bounds the count: two
    // entries need 16 bytes but 13 follow, and three need 12 but 10 follow. The next two cases
    // pass that check and fail on a name length far beyond the bytes left. The last one has a
    // different tag.
    const Case cases[] = {
        {Header(2) + U32(0xFFFFFFFFu) + U32(5) + Name("a"), "entries do not fit"},
        {Header(2) + U32(2) + U32(5) + Name("a") + U32(9), "entries do not fit"},  // 8 bytes per entry
        {Header(1) + U32(3) + Name("a") + Name("b"), "entries do not fit"},        // 4 bytes per entry
        {Header(2) + U32(1) + U32(5) + U32(0x7FFFFFFF) + "a", "runs past the end"},
        {Header(1) + U32(2) + U32(0xFFFFFFFFu) + U32(0), "runs past the end"},
        {Name("QmZ") + '\2' + U32(0), "corrupted resource file"},
    };
    for (const Case& c : cases) {
        LogRecorder log;
        bool loaded = true;
        SoundBank* bank = world.Load(c.sBytes, loaded);
        EXPECT_FALSE(loaded) << c.sLogged;
        EXPECT_TRUE(log.Has(c.sLogged)) << c.sLogged;
        EXPECT_EQ(bank->GetSoundCount(), 0u);
        bank->Release();
    }
}
