/*
 * Exercises a terrain's geometry modifiers in memory: their defaults and setters, their removal,
 * and their saving and loading as one section that opens with its own byte size. Each modifier
 * keeps a list of affected chunks beside a table of masks keyed by chunk, and the tests check that
 * the two change together. The loading tests pass sections through a memory file, either saved by
 * a terrain and then damaged, or built by hand to match older versions. The version goes to the
 * loader as an argument, as the section does not store it.
 */
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/LowLevel/Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

// A resource whose references the test counts.
class HeldResource : public Resource {
public:
    explicit HeldResource(const char* name) : Resource(kTypeHeightMap) { SetName(String(name)); }
};

// Copies the list in its stored order, so a comparison with a vector checks the order of the
// chunks as well as their presence.
std::vector<u32> Chunks(const Terrain::GeometryModifier& modifier) {
    std::vector<u32> chunks;
    for (u32 c = 0; c < modifier.aAffectedChunks.GetCount(); ++c) chunks.push_back(modifier.aAffectedChunks[c]);
    return chunks;
}

}  // namespace

TEST(TerrainGeometryModifier, DefaultsSettersAndRenumbering) {
    ObjectTest::SharedFactory();
    Terrain terrain;
    // Starts at a value that cannot be the right answer, so the 0 expected below shows that the
    // call wrote the index.
    u32 index = 9;
    ASSERT_TRUE(terrain.AddGeometryModifier(index));
    EXPECT_EQ(index, 0u);
    const Terrain::GeometryModifier& fresh = terrain.aGeometryModifiers[0];
    EXPECT_EQ(fresh.fAmount, 1.0f);
    EXPECT_EQ(fresh.fSoftness, 0.5f);
    EXPECT_EQ(fresh.fHeightMin, 1.1754944e-38f);
    EXPECT_EQ(fresh.fHeightMax, 3.4028235e38f);
    EXPECT_EQ(fresh.fDotMin, 1.1754944e-38f);
    EXPECT_EQ(fresh.fDotMax, 3.4028235e38f);
    EXPECT_EQ(fresh.iType + fresh.iOperatorType + fresh.iOption, 0);
    for (float parameter : fresh.afParameters) EXPECT_EQ(parameter, 0.0f);

    terrain.AddGeometryModifierAffectedChunkAt(0, 7);
    // Chunk 7 is already listed, so this call adds neither a list entry nor a mask.
    terrain.AddGeometryModifierAffectedChunkAt(0, 7);
    EXPECT_EQ(Chunks(terrain.aGeometryModifiers[0]), std::vector<u32>{7});
    EXPECT_EQ(terrain.aGeometryModifiers[0].oChunkMasks.GetCount(), 1u);

    // Parameters below 8 and slots below 2 only; other indices change nothing.
    terrain.SetGeometryModifierParameterAt(0, 7, 3.0f);
    // Index 8 is one past the last parameter, and the amount on the next line goes to modifier 5,
    // which does not exist.
    terrain.SetGeometryModifierParameterAt(0, 8, 4.0f);
    terrain.SetGeometryModifierAmountAt(5, 9.0f);
    EXPECT_EQ(terrain.aGeometryModifiers[0].afParameters[7], 3.0f);
    EXPECT_EQ(terrain.aGeometryModifiers[0].fAmount, 1.0f);

    // The new resource starts with one reference, the test's own. Slot 1 adds a second, setting it
    // again adds none, and slot 2 is out of range, which gives the 2 expected below.
    HeldResource* held = new HeldResource("heights");
    terrain.SetGeometryModifierResourceAt(0, 1, held);
    terrain.SetGeometryModifierResourceAt(0, 1, held);
    terrain.SetGeometryModifierResourceAt(0, 2, held);
    EXPECT_EQ(held->GetRefCount(), 2u) << "the same resource again keeps its count";
    terrain.SetGeometryModifierResourceAt(0, 1, nullptr);
    EXPECT_EQ(held->GetRefCount(), 1u) << "null releases it";

    for (float amount : {2.0f, 3.0f}) {
        ASSERT_TRUE(terrain.AddGeometryModifier(index));
        terrain.SetGeometryModifierAmountAt(index, amount);
    }
    // The amounts are 1, 2 and 3 at this point. Removing index 1 moves the last modifier down a
    // place, so amount 3 is then found at index 1.
    terrain.RemoveGeometryModifierAt(1);
    ASSERT_EQ(terrain.aGeometryModifiers.GetCount(), 2u);
    EXPECT_EQ(terrain.aGeometryModifiers[0].fAmount, 1.0f);
    EXPECT_EQ(terrain.aGeometryModifiers[1].fAmount, 3.0f);
    // Removing the chunk has to drop its mask as well as its list entry.
    terrain.RemoveGeometryModifierAffectedChunkAt(0, 7);
    EXPECT_TRUE(Chunks(terrain.aGeometryModifiers[0]).empty());
    EXPECT_EQ(terrain.aGeometryModifiers[0].oChunkMasks.GetCount(), 0u);
    // Gives up the test's own reference; the modifier's slot was already set to null above.
    held->Release();
}

TEST(TerrainGeometryModifier, SectionRoundTripVersionsAndDamage) {
    ObjectTest::SharedFactory();
    Terrain terrain;
    u32 index = 0;
    ASSERT_TRUE(terrain.AddGeometryModifier(index));
    // The values set from here on differ from the defaults, so a field that the section failed to
    // carry would show after loading.
    terrain.SetGeometryModifierTypeAt(0, 3);
    terrain.SetGeometryModifierOperatorTypeAt(0, 4);
    terrain.aGeometryModifiers[0].iOption = 5;
    terrain.SetGeometryModifierSoftnessAt(0, 0.25f);
    terrain.SetGeometryModifierHeightMinAt(0, -2.0f);
    terrain.SetGeometryModifierDotMaxAt(0, 0.75f);
    terrain.SetGeometryModifierParameterAt(0, 2, 6.5f);
    // Chunk 4 goes in before chunk 1 so that the loaded list can prove it keeps the order of
    // insertion rather than sorting.
    for (u32 chunk : {4u, 1u}) terrain.AddGeometryModifierAffectedChunkAt(0, chunk);
    TerrainMaskMap& mask = *terrain.aGeometryModifiers[0].oChunkMasks.Get(1);
    ASSERT_TRUE(mask.SetSize(2));
    // A mask of size 2 has 2 x 2 cells, so index 3 is the last one. Chunk 4's mask is left at size
    // 0, which covers both the sized and the unsized form.
    mask.GetValues()[3] = 200;
    FileTest::MemoryFile file(true);
    ASSERT_TRUE(terrain.SaveGeometryModifiers(file));
    // Kept as a copy because the damage cases below each start from the undamaged section.
    const std::vector<u8> bytes = file.Bytes();

    Terrain loaded;
    file.Rewind();
    ASSERT_TRUE(loaded.LoadGeometryModifiers(file, 36));
    ASSERT_EQ(loaded.aGeometryModifiers.GetCount(), 1u);
    const Terrain::GeometryModifier& m = loaded.aGeometryModifiers[0];
    EXPECT_EQ(m.iType, 3);
    EXPECT_EQ(m.iOperatorType, 4);
    EXPECT_EQ(m.iOption, 5);
    EXPECT_EQ(m.fSoftness, 0.25f);
    EXPECT_EQ(m.fHeightMin, -2.0f);
    EXPECT_EQ(m.fDotMax, 0.75f);
    EXPECT_EQ(m.afParameters[2], 6.5f);
    EXPECT_EQ(Chunks(m), (std::vector<u32>{4, 1}));
    ASSERT_NE(m.oChunkMasks.Get(1), nullptr);
    EXPECT_EQ(m.oChunkMasks.Get(1)->GetSize(), 2);
    EXPECT_EQ(m.oChunkMasks.Get(1)->GetValues()[3], 200);
    EXPECT_EQ(m.oChunkMasks.Get(4)->GetSize(), 0);

    // A chunk named twice keeps its first place; the repeat's mask is read and dropped.
    std::vector<u8> twice = bytes;
    // The terms are the section size, modifier count, three type and option bytes, amount,
    // softness, four range floats, eight parameters, two resource bytes and the chunk count. They
    // add up to 69, the offset of the low byte of the first chunk index.
    const size_t firstEntry = 4 + 2 + 3 + 4 + 4 + 16 + 32 + 2 + 2;
    twice[firstEntry] = 1;  // chunk 4 becomes chunk 1, ahead of the real chunk 1
    FileTest::MemoryFile repeated(true);
    repeated.Load(twice);
    Terrain again;
    ASSERT_TRUE(again.LoadGeometryModifiers(repeated, 36));
    EXPECT_EQ(Chunks(again.aGeometryModifiers[0]), std::vector<u32>{1});
    EXPECT_EQ(again.aGeometryModifiers[0].oChunkMasks.Get(1)->GetSize(), 0) << "the first entry's mask stays";
    // Nothing left to read shows that the repeated entry's mask bytes were consumed, although the
    // mask itself was not kept.
    EXPECT_EQ(repeated.GetReadableSize(), 0u);

    // Every cut of the section loads clean, keeping only whole records, and the terrain saves again.
    // The section's size is set to the cut too, so that the records themselves run short.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        // Below 4 bytes even the size field is incomplete, so it is left as cut. From 4 on it is
        // rewritten: a cut of 10 claims 6 bytes, all present, and the failure must come from the
        // record. With only one record saved, no cut leaves a whole one.
        FileTest::MemoryFile part(true);
        std::vector<u8> partial(bytes.begin(), bytes.begin() + cut);
        if (cut >= 4) {
            const u32 size = static_cast<u32>(cut - 4);
            std::memcpy(partial.data(), &size, 4);
        }
        part.Load(partial);
        Terrain damaged;
        EXPECT_FALSE(damaged.LoadGeometryModifiers(part, 36)) << cut;
        EXPECT_EQ(damaged.aGeometryModifiers.GetCount(), 0u) << cut;
        FileTest::MemoryFile out(true);
        EXPECT_TRUE(damaged.SaveGeometryModifiers(out)) << cut;
    }

    // A chunk index past 16 bits cannot be saved.
    terrain.AddGeometryModifierAffectedChunkAt(0, 70000);
    // Kept to 16 bits, 70000 would become 4464 and name a different chunk, so the whole save has
    // to fail.
    FileTest::MemoryFile wide(true);
    EXPECT_FALSE(terrain.SaveGeometryModifiers(wide));
}

TEST(TerrainGeometryModifier, OlderSectionsLeaveTheirMissingFieldsAtTheDefaults) {
    ObjectTest::SharedFactory();
    // One modifier affecting chunk 2, as a section of `version` stores it.
    auto section = [](u8 version) {
        std::vector<u8> b;
        // Appends a value's bytes exactly as they lie in memory.
        auto raw = [&b](const void* p, size_t n) { b.insert(b.end(), (const u8*)p, (const u8*)p + n); };
        auto f32 = [&raw](float v) { raw(&v, 4); };
        const u16 one = 1, chunk = 2;
        raw(&one, 2);
        b.push_back(3);  // type
        b.push_back(4);  // operator type
        // Each version test marks a field that older sections lack: the option up to 18, softness
        // up to 13, masks up to 12 and the two resource bytes up to 9.
        if (version > 18) b.push_back(5);
        f32(2.0f);  // amount
        if (version > 13) f32(0.125f);
        // The first four floats are the height and dot bounds and the other eight the parameters,
        // so parameter 7 holds 11.
        for (int i = 0; i < 12; ++i) f32(static_cast<float>(i));
        if (version > 9) b.insert(b.end(), {0, 0});
        raw(&one, 2);
        raw(&chunk, 2);
        if (version > 12) b.insert(b.end(), {1, 77});  // a mask of one cell
        std::vector<u8> framed(4);
        // The size counts the bytes after itself, not its own four.
        const u32 size = static_cast<u32>(b.size());
        std::memcpy(framed.data(), &size, 4);
        framed.insert(framed.end(), b.begin(), b.end());
        return framed;
    };
    // Versions 18, 13, 12 and 9 are each the last to lack one field, so a threshold off by one
    // would misread the section. An absent field is expected at its default: option 0, softness
    // 0.5 or mask size 0.
    const struct {
        u8 version;
        u8 option;
        float softness;
        u8 maskSize;
    } cases[] = {{36, 5, 0.125f, 1}, {18, 0, 0.125f, 1}, {13, 0, 0.5f, 1}, {12, 0, 0.5f, 0}, {9, 0, 0.5f, 0}};
    for (const auto& c : cases) {
        FileTest::MemoryFile file(true);
        file.Load(section(c.version));
        Terrain terrain;
        ASSERT_TRUE(terrain.LoadGeometryModifiers(file, c.version)) << int(c.version);
        // Every byte must be used; a field wrongly read or skipped for this version would shift
        // all that follows.
        EXPECT_EQ(file.GetReadableSize(), 0u) << int(c.version);
        const Terrain::GeometryModifier& m = terrain.aGeometryModifiers[0];
        EXPECT_EQ(m.iOption, c.option) << int(c.version);
        EXPECT_EQ(m.fSoftness, c.softness) << int(c.version);
        EXPECT_EQ(m.fAmount, 2.0f) << int(c.version);
        EXPECT_EQ(m.afParameters[7], 11.0f) << int(c.version);
        EXPECT_EQ(m.apResources[0], nullptr) << int(c.version);
        EXPECT_EQ(Chunks(m), std::vector<u32>{2}) << int(c.version);
        EXPECT_EQ(m.oChunkMasks.Get(2)->GetSize(), c.maskSize) << int(c.version);
    }
}
