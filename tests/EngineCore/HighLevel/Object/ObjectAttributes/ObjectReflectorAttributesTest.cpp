/*
 * Checks the attribute block of a reflector object: its mirror plane and box, its binary record
 * across versions, and copying and resource search. Each test builds an object through Reflector,
 * sets the block's fields or loads a record into it, then reads the results back. Record is the
 * reference for the byte layout: Save must produce its version 34 form, and Load is fed its older,
 * cut or overlong forms. Render maps are looked up by name, so the tests that load or set maps
 * first create a MaterialWorld and keep it alive beside the reflectors.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/LowLevel/Graphics/BufferTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterialTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Veltane::EngineCore;
using BufferTestSupport::BlockFile;
using MaterialTestSupport::MaterialWorld;
using ResourceTestSupport::LogRecorder;

ObjectReflectorAttributes* ReflectorOf(Object* object) {
    // The cast is unchecked, so the object passed in must have been created as a reflector.
    return static_cast<ObjectReflectorAttributes*>(object->GetAttributes(Object::kTypeReflector));
}

// A reflector object owned by the test, released at the end of its scope.
struct Reflector {
    Reflector() : pObject(ObjectTest::NewObject(Object::kTypeReflector)) {}
    ~Reflector() { pObject->Release(); }
    // The arrow reaches the attribute block, while the object itself, with its transform and
    // state, is reached through pObject.
    ObjectReflectorAttributes* operator->() const { return ReflectorOf(pObject); }
    Object* pObject;
};

// A record holding the fields a record of `version` carries, with the values of the fields below.
std::vector<u8> Record(u8 version, const char* reflectionMap, const char* refractionMap) {
    BlockFile file;
    file.BeginWriteSection();
    file << 10.0f;
    // Version 32 puts its fields between the first far clip and the map names, not at the end. In
    // order they are the refraction far clip, the two clear colours, the two fog colours and the
    // two fog densities, reflection before refraction in each pair.
    if (version >= 32) file << 20.0f << u32(0x11111111u) << u32(0x22222222u) << u32(0x33333333u) << u32(0x44444444u)
                            << 0.5f << 0.25f;
    file << String(reflectionMap);
    if (version >= 28) file << String(refractionMap);
    if (version >= 34) file << u32(3) << 1.5f << 2.5f;
    file.EndWriteSection();
    return file.Bytes();
}

TEST(ObjectReflectorAttributesTest, PlaneAndBoxFollowTheOwner) {
    Reflector r;
    r.pObject->oTransform.SetTranslation(Vector3(1.0f, 2.0f, 3.0f), kGlobalSpace);
    r.pObject->Update(true);
    // The unturned mirror faces -Z and passes through the owner at (1, 2, 3): 0*1 + 0*2 - 1*3 + d
    // = 0 gives d = 3.
    const Plane plane = r->GetPlane();
    EXPECT_EQ(Plane(0.0f, 0.0f, -1.0f, 3.0f).GetNormal(), plane.GetNormal());
    EXPECT_FLOAT_EQ(3.0f, plane.d);

    Reflector s;
    s.pObject->oTransform.scale = Vector3(2.0f, 3.0f, 1.0f);
    // The scale is written straight into the field, so the flags that announce it have to be
    // raised by hand before Update.
    s.pObject->oTransform.flags |= Transform::kScaleSet | Transform::kDirty;
    s.pObject->Update(true);
    Box box;
    ASSERT_TRUE(s->ComputeBoundingBox(box));
    // A half extent of 1 multiplied twice by the scale gives 2*2 = 4 on x and 3*3 = 9 on y. The
    // mirror is flat, so z stays 0.
    EXPECT_EQ(Vector3(-4.0f, -9.0f, 0.0f), box.min) << "the scale enters twice";
    EXPECT_EQ(Vector3(4.0f, 9.0f, 0.0f), box.max);

    // Turned a quarter about Y, the mirror faces -X.
    Quaternion turn;
    turn.SetAngles(0.0f, 1.5707964f, 0.0f);
    r.pObject->oTransform.SetRotation(turn, kGlobalSpace);
    r.pObject->Update(true);
    const Plane turned = r->GetPlane();
    // Only the size of a is checked, so this line passes for a normal along either direction of X.
    EXPECT_NEAR(1.0f, std::fabs(turned.a), 1e-5f);
    EXPECT_NEAR(0.0f, turned.c, 1e-5f);
    // Putting the owner's position (1, 2, 3) into the plane equation must give 0, which ties d to
    // the turned normal.
    EXPECT_NEAR(0.0f, turned.a * 1.0f + turned.b * 2.0f + turned.c * 3.0f + turned.d, 1e-5f) << "through the owner";
}

TEST(ObjectReflectorAttributesTest, RecordGoldenBytesWithoutTheImportPrefix) {
    MaterialWorld world;
    Reflector r;
    // This name carries the import prefix, and the expected record holds plain "Sky". "Deep" has
    // no prefix and is written as it is.
    r->SetReflectionRenderMap(world.Get<GFXRenderMap>(Resource::kTypeRenderMap, "@@ImPOrT@@Sky"));
    r->SetRefractionRenderMap(world.Get<GFXRenderMap>(Resource::kTypeRenderMap, "Deep"));
    r->fReflectionFarClip = 10.0f;
    r->fRefractionFarClip = 20.0f;
    r->cReflectionClearColor = 0x11111111u;
    r->cRefractionClearColor = 0x22222222u;
    r->cReflectionFogColor = 0x33333333u;
    r->cRefractionFogColor = 0x44444444u;
    r->fReflectionFogDensity = 0.5f;
    r->fRefractionFogDensity = 0.25f;
    r->iFogParameterFlags = 3;
    r->fReflectionFogParameter = 1.5f;
    r->fRefractionFogParameter = 2.5f;
    BlockFile out;
    ASSERT_TRUE(r->Save(out));
    EXPECT_EQ(Record(34, "Sky", "Deep"), out.Bytes());

    Reflector back;
    BlockFile in(out.Bytes());
    // Version 40 is above the last layout change tested here, so it must read the same fields as
    // 34.
    ASSERT_TRUE(back->Load(in, 40));
    BlockFile again;
    ASSERT_TRUE(back->Save(again));
    // Comparing the second save with the first covers every saved field at once, without a check
    // for each.
    EXPECT_EQ(out.Bytes(), again.Bytes());
    ASSERT_NE(nullptr, back->GetReflectionRenderMap());
    EXPECT_STREQ("Sky", back->GetReflectionRenderMap()->GetName().CStr());
}

TEST(ObjectReflectorAttributesTest, OlderVersionsLackWhatLaterOnesAdd) {
    MaterialWorld world;
    // The versions sit on both sides of each change: 27 and 28 for the refraction map, 31 and 32
    // for the pass settings, 33 and 34 for the fog parameters.
    const struct {
        u8 iVersion;
        bool bRefractionMap, bPassSettings, bFogParameters;
    } cases[] = {
        {27, false, false, false}, {28, true, false, false}, {31, true, false, false},
        {32, true, true, false},   {33, true, true, false},  {34, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.iVersion));
        Reflector r;
        // The 9 marks a field that Load must leave alone below version 34. At 34 the record's 2.5
        // replaces it.
        r->fRefractionFogParameter = 9.0f;
        BlockFile in(Record(c.iVersion, "Sky", "Deep"));
        ASSERT_TRUE(r->Load(in, c.iVersion));
        EXPECT_EQ(10.0f, r->fReflectionFarClip);
        EXPECT_EQ(c.bPassSettings ? 20.0f : 10.0f, r->fRefractionFarClip) << "one far clip for both before 32";
        EXPECT_EQ(c.bPassSettings ? 0x44444444u : 0x000000FFu, r->cRefractionFogColor);
        EXPECT_EQ(c.bPassSettings ? 0.25f : 0.0f, r->fRefractionFogDensity);
        EXPECT_EQ(c.bRefractionMap, r->GetRefractionRenderMap() != nullptr);
        EXPECT_NE(nullptr, r->GetReflectionRenderMap());
        EXPECT_EQ(c.bFogParameters ? 3u : 0u, r->iFogParameterFlags);
        EXPECT_EQ(c.bFogParameters ? 2.5f : 9.0f, r->fRefractionFogParameter);
    }
    // A newer record read as an older version: the fields it does not know are skipped with the section.
    Reflector r;
    BlockFile in(Record(34, "Sky", "Deep"));
    in.GetStream();
    // Read as 33, the record ends for Load after the second map name, with 12 bytes left over: the
    // flags and two floats.
    ASSERT_TRUE(r->Load(in, 33));
    EXPECT_EQ(0u, r->iFogParameterFlags);
    EXPECT_EQ(in.GetStream().GetSize(), in.GetCursor());
}

TEST(ObjectReflectorAttributesTest, AMissingMapKeepsTheCurrentOneAndACutRecordChangesNothing) {
    MaterialWorld world;
    GFXRenderMap* sky = world.Get<GFXRenderMap>(Resource::kTypeRenderMap, "Sky");
    Reflector r;
    r->SetReflectionRenderMap(sky);
    LogRecorder log;
    BlockFile in(Record(34, "missing", ""));
    // A map that cannot be found is logged but does not fail the load, and the other fields are
    // still taken.
    ASSERT_TRUE(r->Load(in, 34));
    EXPECT_TRUE(log.Has("3 Could not load render map : 'missing'"));
    EXPECT_EQ(sky, r->GetReflectionRenderMap());
    EXPECT_EQ(nullptr, r->GetRefractionRenderMap()) << "an empty name leaves the slot";

    std::vector<u8> cut = Record(34, "Sky", "Deep");
    // Two bytes less leaves the last float incomplete, while both map names lie whole before the
    // cut. A Load that assigned the maps as it read them would leave "Deep" in the slot.
    cut.resize(cut.size() - 2);
    BlockFile shortFile(cut);
    EXPECT_FALSE(r->Load(shortFile, 34));
    EXPECT_EQ(nullptr, r->GetRefractionRenderMap()) << "the record's map is not taken";
    EXPECT_TRUE(log.Has("Could not read reflector attributes"));
}

TEST(ObjectReflectorAttributesTest, ARecordShorterThanItsVersionTakesNothingFromWhatFollowsIt) {
    MaterialWorld world;
    // The map exists, so a name wrongly read from beyond the section would be found and would fill
    // the slot. That makes the null check below meaningful.
    world.Get<GFXRenderMap>(Resource::kTypeRenderMap, "Deep");
    // The section holds the far clip alone; the bytes after it (the next block of the object) read as a name.
    BlockFile block;
    block.BeginWriteSection();
    block << 10.0f;
    block.EndWriteSection();
    block << String("Deep");
    Reflector r;
    r->fReflectionFarClip = 7.0f;
    BlockFile in(block.Bytes());
    EXPECT_FALSE(r->Load(in, 27));
    EXPECT_EQ(7.0f, r->fReflectionFarClip);
    EXPECT_EQ(nullptr, r->GetReflectionRenderMap()) << "a name from outside the record is not taken";
    // Four bytes of section size and four of far clip make 8.
    EXPECT_EQ(8u, in.GetCursor()) << "the cursor stops at the record's end";
}

TEST(ObjectReflectorAttributesTest, CopyKeepsItsOwnFogParametersAndSearchListsTheMaps) {
    MaterialWorld world;
    GFXRenderMap* sky = world.Get<GFXRenderMap>(Resource::kTypeRenderMap, "Sky");
    GFXRenderMap* deep = world.Get<GFXRenderMap>(Resource::kTypeRenderMap, "Deep");
    // The count is taken before any reflector uses the map, so the checks below don't depend on
    // who else holds it.
    const u32 skyReferences = sky->GetRefCount();
    Reflector source;
    source->SetReflectionRenderMap(sky);
    source->SetRefractionRenderMap(deep);
    source->fRefractionFarClip = 55.0f;
    source->cReflectionClearColor = 0xFF0000FFu;
    source->fReflectionFogDensity = 0.75f;
    source->iFogParameterFlags = 3;
    source->fReflectionFogParameter = 4.0f;
    {
        Reflector copy;
        copy->fRefractionFogParameter = 8.0f;
        ASSERT_TRUE(copy->Copy(*source.pObject));
        EXPECT_EQ(sky, copy->GetReflectionRenderMap());
        EXPECT_EQ(deep, copy->GetRefractionRenderMap());
        // The source and the copy hold one reference each. When the inner scope ends, the copy
        // must give its own back.
        EXPECT_EQ(skyReferences + 2, sky->GetRefCount());
        EXPECT_EQ(55.0f, copy->fRefractionFarClip);
        EXPECT_EQ(0xFF0000FFu, copy->cReflectionClearColor);
        EXPECT_EQ(0.75f, copy->fReflectionFogDensity);
        // The three fog parameter fields stay out of the copy: the source's 3 and 4 don't arrive,
        // and the copy's own 8 survives.
        EXPECT_EQ(0u, copy->iFogParameterFlags);
        EXPECT_EQ(0.0f, copy->fReflectionFogParameter);
        EXPECT_EQ(8.0f, copy->fRefractionFogParameter);
    }
    EXPECT_EQ(skyReferences + 1, sky->GetRefCount());

    const struct {
        Resource::Type eType;
        u32 iFound;
    } cases[] = {{Resource::kTypeMesh, 0}, {Resource::kTypeRenderMap, 2}, {Resource::kTypeAll, 2}};
    for (const auto& c : cases) {
        Array<ResourceRef> references;
        // "Deep" is listed beforehand, so a matching search may add only "Sky" and the list grows
        // from 1 to 2. The search still returns true, and a search for meshes leaves the single
        // entry.
        references.Add(ResourceRef{u8(Resource::kTypeRenderMap), String("Deep")});
        const bool found = source->SearchReferencedResources(c.eType, references, false, false);
        EXPECT_EQ(c.iFound > 0, found) << c.eType;
        EXPECT_EQ(c.iFound ? 2u : 1u, references.GetCount()) << "each map once";
    }
    Array<ResourceRef> modified;
    // With the third argument set, the same two maps are not reported.
    EXPECT_FALSE(source->SearchReferencedResources(Resource::kTypeAll, modified, true, false));
}

}  // namespace
