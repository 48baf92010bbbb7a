/*
 * Checks the effects block of an object, which keeps a list of particle emitters and a list of
 * polygon trails. SfxWorld supplies one named resource of each sort that loading can find, and
 * Fill puts an instance of both into an object. The record tests save such an object, then reload
 * its bytes whole, under an older version, with allocations refused or with damaged sizes and
 * counts. In the record the emitters come before the trails, so whatever stops the emitters early
 * also decides whether the trails can be reached. The remaining tests cover frames, bounds,
 * copying and resource search.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/LowLevel/Core/ContainerTestSupport.h"
#include "EngineCore/LowLevel/Core/FileTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/ParticleTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Veltane::EngineCore;

ObjectSfxAttributes* SfxOf(Object* object) {
    // The cast is unchecked, so the object must be of the sfx type.
    return static_cast<ObjectSfxAttributes*>(object->GetAttributes(Object::kTypeSfx));
}

// An sfx object, released with the test.
struct SfxObject {
    SfxObject() : pObject(ObjectTest::NewObject(Object::kTypeSfx)) {}
    ~SfxObject() { pObject->Release(); }
    ObjectSfxAttributes* operator->() const { return SfxOf(pObject); }
    Object* pObject;
};

// A named particle system and trail the current pack can find, with an sfx object using one of each.
struct SfxWorld {
    SfxWorld() {
        pSystem = ParticleTestSupport::QuietSystem(8);
        pSystem->SetName(String("fire"));
        oScope.oFactory.AddPersistantResource(pSystem);
        GFXPolygonTrail::Create(pTrail);
        pTrail->SetUseAutoStart(true);
        pTrail->SetSegmentMaxCount(4);
        // The step is shorter than the 0.05 frames used below, and the life time of 10 far longer
        // than the few frames run, so segments appear and are still there when counted.
        pTrail->SetSegmentGenerationStep(0.01f);
        pTrail->SetSegmentLifeTime(10.0f);
        pTrail->SetName(String("ribbon"));
        oScope.oFactory.AddPersistantResource(pTrail);
    }
    ~SfxWorld() {
        // Both resources leave the factory before the fixture drops its own references. The scope
        // is a member, so its factory still exists while this body runs.
        oScope.oFactory.RemovePersistantResource(pSystem);
        oScope.oFactory.RemovePersistantResource(pTrail);
        pSystem->Release();
        pTrail->Release();
    }
    // Gives the object one emitter and one trail, placed.
    void Fill(SfxObject& object) {
        // Each call adds one emitter and one trail, so a test that needs two of each calls Fill
        // twice.
        GFXParticleSystemInstance* emitter = object->CreateParticleEmitter(pSystem);
        emitter->oTranslation = Vector3(1.0f, 2.0f, 3.0f);
        emitter->oOrientation.SetAngles(0.1f, 0.2f, 0.3f);
        GFXPolygonTrailInstance* trail = object->CreatePolygonTrail(pTrail);
        trail->oAnchor0 = Vector3(-1.0f, 0.0f, 0.0f);
        trail->oAnchor1 = Vector3(0.0f, 4.0f, 0.0f);
    }

    ParticleTestSupport::BareFactoryScope oScope;
    GFXParticleSystem* pSystem = nullptr;
    GFXPolygonTrail* pTrail = nullptr;
};

// The first version whose records hold trails: the same bytes read as 24 give the emitters alone.
const u8 kVersion = 25;

TEST(ObjectSfxAttributesTest, RecordHoldsTheEmittersThenTheTrailsAndReloadsThem) {
    SfxWorld world;
    SfxObject source;
    world.Fill(source);

    // The block's section: the count byte, the emitter's own record, the trail count, the trail's record.
    FileTest::MemoryFile saved(true);
    ASSERT_TRUE(source->Save(saved));
    FileTest::MemoryFile expected(true);
    ASSERT_TRUE(expected.BeginWriteSection());
    expected << u8(1);
    // The instance writes its own part, so the comparison fixes the block's framing, counts and
    // order but not the layout inside an instance.
    ASSERT_TRUE(source->GetParticleEmitterAt(0)->Save(expected));
    expected << u8(1);
    ASSERT_TRUE(source->GetPolygonTrailAt(0)->Save(expected));
    ASSERT_TRUE(expected.EndWriteSection());
    EXPECT_EQ(expected.Bytes(), saved.Bytes());

    const struct Case {
        const char* pWhat;
        u8 iVersion;
        bool bSystemThere;
        u32 iEmitters, iTrails;
    } cases[] = {
        {"version 25: emitters and trails", kVersion, true, 1, 1},
        {"version 24: emitters only", 24, true, 1, 0},
        {"a missing system drops its emitter, the trail still loads", kVersion, false, 0, 1},
    };
    for (const Case& c : cases) {
        // The system is taken out of the factory only while this case loads. The fixture's own
        // reference keeps it alive in between.
        if (!c.bSystemThere) world.oScope.oFactory.RemovePersistantResource(world.pSystem);
        saved.Rewind();
        SfxObject copy;
        // A system that cannot be found costs its emitter but does not fail the load.
        EXPECT_TRUE(copy->Load(saved, c.iVersion)) << c.pWhat;
        // It goes back before the first ASSERT, which could leave the test early and run the
        // fixture's destructor.
        if (!c.bSystemThere) world.oScope.oFactory.AddPersistantResource(world.pSystem);
        ASSERT_EQ(c.iEmitters, copy->GetParticleEmitterCount()) << c.pWhat;
        ASSERT_EQ(c.iTrails, copy->GetPolygonTrailCount()) << c.pWhat;
        if (c.iEmitters) {
            const GFXParticleSystemInstance& emitter = *copy->GetParticleEmitterAt(0);
            EXPECT_EQ(world.pSystem, emitter.GetParticleSystem());
            EXPECT_EQ(source->GetParticleEmitterAt(0)->oTranslation, emitter.oTranslation);
            EXPECT_EQ(source->GetParticleEmitterAt(0)->oOrientation.w, emitter.oOrientation.w);
            // The address is that of the copy's transform, not the source's: the link is made anew
            // on loading.
            EXPECT_EQ(&copy.pObject->oTransform, emitter.pObjectTransform) << "linked to the owner";
        }
        if (c.iTrails) {
            const GFXPolygonTrailInstance& trail = *copy->GetPolygonTrailAt(0);
            EXPECT_EQ(world.pTrail, trail.GetPolygonTrail());
            EXPECT_EQ(Vector3(0.0f, 4.0f, 0.0f), trail.oAnchor1) << c.pWhat;
            EXPECT_EQ(&copy.pObject->oTransform, trail.pObjectTransform);
        }
    }

    // Loading appends to what the block has.
    saved.Rewind();
    EXPECT_TRUE(source->Load(saved, kVersion));
    EXPECT_EQ(2u, source->GetParticleEmitterCount());
    EXPECT_EQ(2u, source->GetPolygonTrailCount());
    // A section that cannot be opened: false.
    FileTest::MemoryFile empty(true);
    SfxObject none;
    EXPECT_FALSE(none->Load(empty, kVersion));
}

// A heap that refuses the blocks of one size once it has granted a number of them, and grants every other block.
struct SizeRefusingHeap {
    // The heap takes a plain function, which cannot carry state, so the size and the remaining
    // grants are static and must be set before each use.
    static inline size_t iSize = 0;
    static inline int iGranted = 0;
    static void* Alloc(size_t size) {
        // Requests of other sizes don't touch the counter. With one grant, the first matching
        // request sees 1 and passes, the second sees 0 and is refused, and later ones see negative
        // values and are refused too.
        if (size == iSize && iGranted-- <= 0) return nullptr;
        return std::malloc(size);
    }
};

TEST(ObjectSfxAttributesTest, AnInstanceThatCannotBeAllocatedStopsItsListAndTheRecordStillLoads) {
    static_assert(sizeof(GFXParticleSystemInstance) != sizeof(GFXPolygonTrailInstance), "the heap tells them by size");
    SfxWorld world;
    SfxObject source;
    world.Fill(source);
    world.Fill(source);
    FileTest::MemoryFile saved(true);
    ASSERT_TRUE(source->Save(saved));
    // A byte written behind the record shows where the file stands after each load.
    const u8 kAfterRecord = 0x5A;
    saved << kAfterRecord;

    // A refused emitter ends the whole reading. The trail count lies behind all the emitter
    // records, and those after the refused one are not walked, so its place is unknown.
    const struct Case {
        const char* pWhat;
        size_t iRefusedSize;
        int iGranted;
        u32 iEmitters, iTrails;
    } cases[] = {
        {"no emitter: neither list, the trails cannot be found", sizeof(GFXParticleSystemInstance), 0, 0, 0},
        {"the second emitter refused: the first, no trails", sizeof(GFXParticleSystemInstance), 1, 1, 0},
        {"no trail: the emitters only", sizeof(GFXPolygonTrailInstance), 0, 2, 0},
        {"the second trail refused: both emitters, the first trail", sizeof(GFXPolygonTrailInstance), 1, 2, 1},
    };
    for (const Case& c : cases) {
        saved.Rewind();
        SfxObject copy;
        {
            SizeRefusingHeap::iSize = c.iRefusedSize;
            SizeRefusingHeap::iGranted = c.iGranted;
            ContainerTest::ScopedHeap heap(&SizeRefusingHeap::Alloc, nullptr);
            EXPECT_TRUE(copy->Load(saved, kVersion)) << c.pWhat;
        }
        EXPECT_EQ(c.iEmitters, copy->GetParticleEmitterCount()) << c.pWhat;
        EXPECT_EQ(c.iTrails, copy->GetPolygonTrailCount()) << c.pWhat;
        for (u32 i = 0; i < copy->GetPolygonTrailCount(); ++i)
            EXPECT_EQ(world.pTrail, copy->GetPolygonTrailAt(i)->GetPolygonTrail()) << c.pWhat;
        // The section's end leaves the file after the whole record.
        u8 next = 0;
        saved >> next;
        EXPECT_EQ(kAfterRecord, next) << c.pWhat;
    }
}

// The bytes of a section holding `content`: its little-endian size, then the content.
std::vector<u8> SectionOf(const std::vector<u8>& content) {
    const u32 size = static_cast<u32>(content.size());
    // The size goes out with its lowest byte first: 300 is 0x12C and becomes 2C 01 00 00.
    std::vector<u8> bytes = {u8(size), u8(size >> 8), u8(size >> 16), u8(size >> 24)};
    bytes.insert(bytes.end(), content.begin(), content.end());
    return bytes;
}

// An instance's record with its section size field set to `size` (its true size when negative).
template <class INSTANCE>
std::vector<u8> RecordOf(const INSTANCE& instance, long long size = -1) {
    FileTest::MemoryFile file(true);
    // The record is written with its true size first. Only the four bytes of the size field are
    // then overwritten, so the content stays as the instance saved it.
    EXPECT_TRUE(instance.Save(file));
    std::vector<u8> bytes = file.Bytes();
    if (size >= 0)
        for (int i = 0; i < 4; ++i) bytes[i] = u8(u64(size) >> (8 * i));
    return bytes;
}

// An instance's record bytes with its stored name length (after the size field and the version) set to `length`.
std::vector<u8> WithNameLength(std::vector<u8> record, u32 length) {
    // The length starts at byte 5, behind four bytes of size and one of version. The record comes
    // by value, so the caller's bytes stay whole.
    for (int i = 0; i < 4; ++i) record[5 + i] = u8(length >> (8 * i));
    return record;
}

// In the calls below, a part such as {2} is a vector holding the single byte 2, here a count, and
// not two zero bytes.
std::vector<u8> Joined(std::initializer_list<std::vector<u8>> parts) {
    std::vector<u8> bytes;
    for (const std::vector<u8>& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

TEST(ObjectSfxAttributesTest, ADamagedRecordIsNeverReadPastItsSectionAndLeavesTheCallersSectionsAsTheyWere) {
    SfxWorld world;
    SfxObject source;
    world.Fill(source);
    const std::vector<u8> emitter = RecordOf(*source->GetParticleEmitterAt(0));
    const std::vector<u8> trail = RecordOf(*source->GetPolygonTrailAt(0));
    // The size that the emitter's own section states, without the four bytes of the size field.
    const u32 emitterContent = static_cast<u32>(emitter.size() - 4);

    // Where a row puts bytes behind the block's section, they are mostly a whole instance that
    // would load if it were read, so an overrun shows as a count that is too high. In the row with
    // the {255} count behind the section, a trail count taken from there would bring in a trail.
    // The rows that end with a whole instance check the opposite: one damaged record is dropped by
    // its own section size and the next one still loads.
    const struct Case {
        const char* pWhat;
        u8 iVersion;
        std::vector<u8> oSection;  // the block's section content
        std::vector<u8> oAfter;    // what follows the block's section in its holder
        u32 iEmitters, iTrails;
        bool bReadError;  // a section claimed more than its holder: the file's read error is raised
    } cases[] = {
        {"two emitters counted, one held: the one after the section is not read", 24,
         Joined({{2}, emitter}), emitter, 1, 0, false},
        {"255 emitters counted, one held", 24, Joined({{255}, emitter}), {}, 1, 0, false},
        {"255 emitters counted, one held, then 3 bytes: too few to enter another", 24,
         Joined({{255}, emitter, {0, 0, 0}}), {}, 1, 0, false},
        {"255 emitters counted, one held, then 1 byte", 24, Joined({{255}, emitter, {7}}), emitter, 1, 0, false},
        {"two trails counted, one held", kVersion, Joined({{0, 2}, trail}), trail, 0, 1, false},
        {"255 trails counted, one held", kVersion, Joined({{0, 255}, trail}), {}, 0, 1, false},
        {"255 trails counted, one held, then 2 bytes", kVersion, Joined({{0, 255}, trail, {0, 0}}), {}, 0, 1, false},
        {"the emitters' count runs out: the trail count after the section is not read", kVersion,
         Joined({{2}, emitter}), Joined({{255}, trail}), 1, 0, false},
        {"an emitter whose section reaches past the block's", 24,
         Joined({{1}, RecordOf(*source->GetParticleEmitterAt(0), emitterContent + 8)}), std::vector<u8>(8, 0), 0, 0,
         true},
        {"an emitter whose name runs past its own section", 24,
         Joined({{1}, RecordOf(*source->GetParticleEmitterAt(0), 2)}), {}, 0, 0, false},
        {"an emitter whose last field runs past its own section", 24,
         Joined({{1}, RecordOf(*source->GetParticleEmitterAt(0), emitterContent - 4)}), {}, 0, 0, false},
        {"an emitter whose section runs past the data", 24,
         Joined({{1}, RecordOf(*source->GetParticleEmitterAt(0), 0x7FFFFFFF)}), {}, 0, 0, true},
        {"a trail whose section reaches past the block's", kVersion,
         Joined({{0, 1}, RecordOf(*source->GetPolygonTrailAt(0), trail.size() - 4 + 3)}), {1, 2, 3}, 0, 0, true},
        {"an empty emitter section, then a whole emitter: the second loads", 24,
         Joined({{2}, SectionOf({}), emitter}), {}, 1, 0, false},
        {"an emitter whose name length is 0x7FFFFFF0 in a section of the right size, then a whole one", 24,
         Joined({{2}, WithNameLength(emitter, 0x7FFFFFF0), emitter}), {}, 1, 0, false},
        {"a trail whose name is one byte longer than its section holds, then a whole one", kVersion,
         Joined({{0, 2}, WithNameLength(trail, u32(trail.size() - 4 - 5 - 24 + 1)), trail}), {}, 0, 1, false},
    };
    for (const Case& c : cases) {
        const std::vector<u8> block = SectionOf(c.oSection);
        // The block's section lies inside another one, as it does within a larger record, so
        // reading too far stays inside the file and has to be noticed from the section sizes.
        const std::vector<u8> holder = SectionOf(Joined({block, c.oAfter}));
        FileTest::MemoryFile file(true);
        file.Load(holder);
        ASSERT_TRUE(file.BeginReadSection()) << c.pWhat;
        SfxObject copy;
        // The callback is a lambda without captures and can reach only a static counter, which
        // therefore has to be set to 0 for every case.
        static int errors;
        errors = 0;
        Log::SetErrorCallback([](int, const char*) { ++errors; });
        // Damage inside the block still gives true: what could be read is kept and the rest is
        // dropped.
        EXPECT_TRUE(copy->Load(file, c.iVersion)) << c.pWhat;
        Log::SetErrorCallback(nullptr);
        // The damage is told, but once, not once for every instance the record claims.
        EXPECT_GE(errors, 1) << c.pWhat;
        EXPECT_LE(errors, 2) << c.pWhat;
        EXPECT_EQ(c.iEmitters, copy->GetParticleEmitterCount()) << c.pWhat;
        EXPECT_EQ(c.iTrails, copy->GetPolygonTrailCount()) << c.pWhat;
        EXPECT_EQ(c.bReadError, file.HasReadError()) << c.pWhat;
        // The block's section is closed, the holder's still open, and the reading stands at the block's end.
        EXPECT_EQ(holder.size() - 4, file.GetCurrentSectionSize()) << c.pWhat;
        // Four bytes for the holder's size field, then the whole block, whatever part of it was
        // understood.
        EXPECT_EQ(4 + block.size(), file.GetCursor()) << c.pWhat;
        EXPECT_TRUE(file.EndReadSection());
        // The first call closed the holder opened above. A second success would mean that Load had
        // left a section of its own open.
        EXPECT_FALSE(file.EndReadSection()) << c.pWhat << ": no section left open";
    }
}

TEST(ObjectSfxAttributesTest, MoreThan255EmittersSaveAs255WithAWarning) {
    SfxWorld world;
    SfxObject source;
    // Both counts are stored in one byte. Cut to that byte, 256 would become 0 and 300 would
    // become 44, so Save has to limit the count to 255.
    for (u32 i = 0; i < 256; ++i) ASSERT_NE(nullptr, source->CreateParticleEmitter(world.pSystem));
    for (u32 i = 0; i < 300; ++i) ASSERT_NE(nullptr, source->CreatePolygonTrail(world.pTrail));
    FileTest::MemoryFile saved(true);
    ObjectTest::LogLines log;
    ASSERT_TRUE(source->Save(saved));
    u32 warnings = 0;
    // A line counts as a warning when it begins with "W ".
    for (const std::string& line : ObjectTest::LogLines::Lines()) warnings += line.compare(0, 2, "W ") == 0 ? 1 : 0;
    EXPECT_EQ(2u, warnings) << "one for the emitters, one for the trails";
    saved.Rewind();
    SfxObject copy;
    // The trails load only if exactly 255 emitter records were written. A 256th would stand where
    // the trail count is expected.
    ASSERT_TRUE(copy->Load(saved, kVersion));
    EXPECT_EQ(255u, copy->GetParticleEmitterCount());
    EXPECT_EQ(255u, copy->GetPolygonTrailCount());
}

TEST(ObjectSfxAttributesTest, FrameReinitAndTheBoxFollowTheInstances) {
    SfxWorld world;
    // A parent turned and unevenly scaled.
    Object* parent = ObjectTest::NewObject(Object::kTypeGroup);
    Quaternion turn;
    turn.SetAngles(0.4f, -0.7f, 0.2f);
    parent->oTransform.SetTranslation(Vector3(5.0f, -2.0f, 1.0f), kParentSpace);
    parent->oTransform.SetRotation(turn, kParentSpace);
    parent->oTransform.scale = Vector3(2.0f, 0.5f, 3.0f);
    parent->oTransform.flags |= Transform::kDirty;
    SfxObject object;
    object.pObject->SetParent(parent, false);
    object.pObject->oTransform.SetTranslation(Vector3(0.5f, 1.0f, -1.0f), kParentSpace);
    object.pObject->oTransform.flags |= Transform::kDirty;
    // The parent is updated first, because the child's global matrix builds on the parent's.
    parent->Update(true);
    object.pObject->Update(true);

    // No emitter and no trail: false, the box untouched.
    Box box(Vector3(7, 7, 7), Vector3(8, 8, 8));
    EXPECT_FALSE(object->ComputeBoundingBox(box));
    EXPECT_EQ(Vector3(7, 7, 7), box.min);

    // One emitter without particles: its single world point through the whole transform.
    GFXParticleSystemInstance* emitter = object->CreateParticleEmitter(world.pSystem);
    emitter->oTranslation = Vector3(1.0f, -1.0f, 2.0f);
    const Vector3 point = object.pObject->oTransform.globalMatrix.TransformVector34(emitter->oTranslation);
    ASSERT_TRUE(object->ComputeBoundingBox(box));
    // Without particles the box has no size: its minimum and maximum are both the emitter's point.
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(point[c], box.min[c], 1e-4f) << c;
        EXPECT_NEAR(point[c], box.max[c], 1e-4f) << c;
    }

    // A frame with live particles marks the owner's box out of date; a trail never does.
    GFXPolygonTrailInstance* trail = object->CreatePolygonTrail(world.pTrail);
    // The flag is cleared by hand so that what follows can be seen. The emitter is destroyed after
    // that, so the check also shows that the removal does not raise it.
    object.pObject->iStateFlags &= ~u32(Object::kStateBoundingBoxOutOfDate);
    object->DestroyParticleEmitterAt(0);
    for (int i = 0; i < 3; ++i) object->OnObjectRunOneFrame(0.05f);
    EXPECT_EQ(0u, object.pObject->iStateFlags & Object::kStateBoundingBoxOutOfDate) << "trails only";
    // The trail did run during those frames, so the clear flag is not merely the sign of an idle
    // one.
    EXPECT_GT(trail->GetSegmentCount(), 0u);
    // Particles that fly off, so that their box reaches past the emitter's point.
    world.pSystem->SetParticleInitialSpeed(1.0f);
    world.pSystem->SetParticleInitialSpeedRandom(1.0f);
    emitter = object->CreateParticleEmitter(world.pSystem);
    object->OnObjectRunOneFrame(0.05f);
    object->OnObjectRunOneFrame(0.05f);
    ASSERT_GT(emitter->GetParticleCount(), 0u);
    EXPECT_NE(0u, object.pObject->iStateFlags & Object::kStateBoundingBoxOutOfDate);
    // Live particles widen the box by theirs.
    ASSERT_TRUE(object->ComputeBoundingBox(box));
    const Box& particles = emitter->GetBoundingBox();
    const Vector3 size = box.max - box.min;
    EXPECT_GT(size.x + size.y + size.z, 0.01f) << "more than the emitter's point";
    for (int c = 0; c < 3; ++c) {
        // The owner's box has to contain the particles' box but may be larger, since the emitter's
        // own point belongs to it too.
        EXPECT_LE(box.min[c], particles.min[c]);
        EXPECT_GE(box.max[c], particles.max[c]);
    }

    // Reinit restarts the emitters and empties the trails.
    object->OnObjectReinit();
    EXPECT_EQ(0u, trail->GetSegmentCount());
    // The object lives until the end of the test, so it is detached before its parent is released.
    object.pObject->SetParent(nullptr, false);
    parent->Release();
}

TEST(ObjectSfxAttributesTest, CopyTakesTheResourcesAndPlacementsAndTheSearchReachesThem) {
    SfxWorld world;
    SfxObject source;
    world.Fill(source);
    source->GetParticleEmitterAt(0)->fGenerationRateFactor = 0.5f;  // not copied
    SfxObject copy;
    // Two trails are present beforehand. Only one is left after Copy, so the lists are replaced,
    // whereas Load appends.
    copy->CreatePolygonTrail(world.pTrail);
    copy->CreatePolygonTrail(world.pTrail);
    ASSERT_TRUE(copy->Copy(*source.pObject));
    ASSERT_EQ(1u, copy->GetParticleEmitterCount());
    ASSERT_EQ(1u, copy->GetPolygonTrailCount());
    const GFXParticleSystemInstance& emitter = *copy->GetParticleEmitterAt(0);
    EXPECT_EQ(world.pSystem, emitter.GetParticleSystem());
    EXPECT_EQ(Vector3(1.0f, 2.0f, 3.0f), emitter.oTranslation);
    EXPECT_EQ(source->GetParticleEmitterAt(0)->oOrientation.x, emitter.oOrientation.x);
    // The copied emitter keeps the rate factor of 1 instead of taking the source's 0.5.
    EXPECT_EQ(1.0f, emitter.fGenerationRateFactor);
    EXPECT_EQ(&copy.pObject->oTransform, emitter.pObjectTransform);
    EXPECT_EQ(Vector3(-1.0f, 0.0f, 0.0f), copy->GetPolygonTrailAt(0)->oAnchor0);

    Array<ResourceRef> references;
    EXPECT_TRUE(copy->SearchReferencedResources(Resource::kTypeAll, references, false, false));
    std::vector<std::string> names;
    for (u32 i = 0; i < references.GetCount(); ++i) names.push_back(references[i].oName.CStr());
    // The emitter's system is listed before the trail's resource, in the order of the two lists.
    EXPECT_EQ((std::vector<std::string>{"fire", "ribbon"}), names);
    Array<ResourceRef> trails;
    EXPECT_TRUE(copy->SearchReferencedResources(Resource::kTypePolygonTrail, trails, false, false));
    EXPECT_EQ(1u, trails.GetCount());

    // Destroying by index moves the later ones down.
    copy->CreatePolygonTrail(nullptr);
    copy->DestroyPolygonTrailAt(0);
    ASSERT_EQ(1u, copy->GetPolygonTrailCount());
    EXPECT_EQ(nullptr, copy->GetPolygonTrailAt(0)->GetPolygonTrail());
}

}  // namespace
