/*
 * Checks the binary record that objects are saved to and loaded from, along with copying and the
 * searches through an object's references. Expected bytes are mostly built by hand with the
 * support helpers, so the engine's writer is compared with an independent layout and its reader
 * can be fed old versions and damaged data. Objects are made in runtime mode by the fixture's own
 * factory. Tests that involve AI models or object models also install a Factories object in the
 * kernel, which has to outlive the loads and releases that use it.
 */
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Navigation/NAVController.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"

#include "ObjectRecordTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Veltane::EngineCore;
using namespace ObjectRecordTest;
using ObjectTest::NewObject;

int CountLines(const std::string& part) { return ObjectRecordTest::LogLines::Count(part); }

// The records here are those of a runtime kernel. Each test makes its objects with a factory of its own, built in
// runtime mode: the shared pool may hold objects that earlier tests rebuilt in editor mode, with edition data.
class ObjectRecord : public ::testing::Test {
protected:
    // Switches the kernel to runtime mode for its own lifetime and puts the former mode back on
    // destruction, even when a fatal assertion leaves the test early.
    struct RuntimeMode {
        RuntimeMode() : eMode(Kernel::GetInstance()->iMode) { Kernel::GetInstance()->iMode = Kernel::kModeRuntime; }
        ~RuntimeMode() { Kernel::GetInstance()->iMode = eMode; }
        Kernel::Mode eMode;
    };
    // Must stay declared ahead of oFactory: members are constructed in declaration order and
    // destroyed in reverse.
    RuntimeMode oMode;  // set before the factory builds its objects, restored after it is gone
    ObjectTest::OwnFactory oFactory;
};

// A group of two point lights, the second running an instance of "Enemy".
Object* LightPair(Factories& factories) {
    Object* group = NewObject(Object::kTypeGroup, 1);
    Object* first = NewLight(GFXLight::kLightTypePoint, 0x11223344u);
    // This light is directional while the first is a point light, and it also differs in colour,
    // flags and AI, so members that were swapped or read with each other's data would show.
    Object* second = NewLight(GFXLight::kLightTypeDirectional, 0xFF000080u);
    first->SetID(2);
    second->SetID(3);
    LightOf(second)->iFlags = ObjectLightAttributes::kFlagExtraValues | ObjectLightAttributes::kFlagActive;
    second->CreateAIController();
    second->pAIController->AddAIInstance(factories.AIModelNamed("Enemy"));
    for (Object* light : {first, second}) {
        // The group takes its own reference, so the one from creation is released next and the
        // caller only has to release the group.
        group->GetGroupAttributes()->AddSubObject(light, false);
        light->Release();
    }
    return group;
}

TEST_F(ObjectRecord, GoldenBytes) {
    RecordFields fields;
    // The dummy is given the same values as the RecordFields defaults; whatever is not set here
    // must already match them in a new object.
    Object* dummy = NewObject(0, fields.iID);
    dummy->iStatusFlags = fields.iStatus;
    dummy->oTransform.flags = fields.iTransformFlags;
    dummy->oTransform.translation = Vector3(fields.fTranslationX, 0, 0);
    const ByteVector bytes = Saved(dummy);
    // The sum is 16 bytes for type, version, padding, ID and status, 16 for the four distances, 4
    // for the transform flags, 12 for translation, 16 for rotation, 12 for scale, 12 for shear, 4
    // for the empty model name and 4 for an empty section.
    EXPECT_EQ(bytes.size(), 96u) << "a dummy's record at version 40";
    EXPECT_EQ(bytes, RecordBytes(fields));
    dummy->Release();

    Object* light = NewLight(GFXLight::kLightTypePoint, 0x11223344u);
    light->SetID(fields.iID);
    light->iStatusFlags = fields.iStatus;
    light->oTransform.flags = fields.iTransformFlags;
    light->oTransform.translation = Vector3(fields.fTranslationX, 0, 0);
    fields.iType = Object::kTypeLight;
    fields.aTail = LightPart(GFXLight::kLightTypePoint, 0x11223344u, 0, false);
    const ByteVector lightBytes = Saved(light);
    EXPECT_EQ(lightBytes, RecordBytes(fields));
    // Comparing with literal bytes pins the little-endian order without relying on the Bytes
    // helper that built the expected record.
    EXPECT_EQ(ByteVector(lightBytes.begin() + 96 + 8, lightBytes.begin() + 96 + 12), (ByteVector{0x44, 0x33, 0x22, 0x11}))
        << "the colour, after the section size and the type";
    light->Release();
}

TEST_F(ObjectRecord, AGroupOfLightsSavesLoadsAndSavesTheSameBytes) {
    // Keeps "Enemy" registered in the kernel's resource factory while the copy is loaded and used.
    Factories factories;
    Object* group = LightPair(factories);
    const ByteVector first = Saved(group);
    group->Release();

    bool loaded = false;
    Object* copy = Loaded(first, &loaded);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(copy->GetGroupAttributes()->GetSubObjectCount(), 2u);
    Object* second = copy->GetGroupAttributes()->GetSubObjectAt(1);
    // The parent link is a pointer, so loading has to set it up again to point at the new group.
    EXPECT_EQ(second->pParent, copy);
    EXPECT_TRUE(second->iStatusFlags & Object::kStatusHasParent);
    ASSERT_NE(second->pAIController, nullptr);
    EXPECT_EQ(second->pAIController->GetAIInstanceCount(), 1u);
    EXPECT_EQ(LightOf(copy->GetGroupAttributes()->GetSubObjectAt(0))->iColor, 0x11223344u);
    // Saving the copy again covers the fields that are not checked one by one above.
    EXPECT_EQ(Saved(copy), first);
    copy->Release();
}

TEST_F(ObjectRecord, FieldsFollowTheRecordVersion) {
    // One row of the table: a record to load, an optional preparation of the object and the check
    // to run after the load.
    struct Case {
        const char* pWhat;
        RecordFields oFields;
        std::function<void(Object*)> fBefore;  // prepares the object before the load, or null
        std::function<void(const Object*)> fCheck;
    };
    // RecordBytes decides from the version which fields to write, so a value set here for a field
    // that the version lacks never reaches the file.
    auto fields = [](u8 version, u32 type, ByteVector tail = {}) {
        RecordFields f;
        f.iVersion = version;
        f.iType = type;
        f.aTail = tail;
        return f;
    };
    auto clipping = [&](u8 version, float nearDistance, float farDistance) {
        RecordFields f = fields(version, 0);
        f.fNear = nearDistance;
        f.fFar = farDistance;
        return f;
    };
    auto transform = [&](u8 version, u32 flags) {
        RecordFields f = fields(version, 0);
        f.iTransformFlags = flags;
        return f;
    };
    auto shear = [&](u8 version) {
        RecordFields f = fields(version, 0);
        f.fShearX = 0.5f;
        f.fScale = 2.0f;
        return f;
    };
    // Loading is expected to leave the transform dirty, so each expected flag value includes this
    // bit. The stored 0x30007 also loses its two lowest bits, which gives 0x30004 before kDirty is
    // added.
    const u32 kDirty = Transform::kDirty;
    // Version 7 stores a kind number and version 8 a mask of type bits, so the value 3 means a
    // group in one and a camera with a group in the other. The clipping rows use a near distance
    // of 30: version 25 stores no far distance and ends at 35, version 26 turns a stored 10 into
    // 35 but keeps 50.
    const std::vector<Case> cases = {
        {"v7 kind 3 is a group", fields(7, 3, GroupPart({})), nullptr,
         [](const Object* o) { EXPECT_EQ(o->iType, u32(Object::kTypeGroup)); }},
        {"v7 kind 5 is a light", fields(7, 5, LightPart(1, 0, 0, false)), nullptr,
         [](const Object* o) { EXPECT_EQ(o->iType, u32(Object::kTypeLight)); }},
        {"v7 kind 4 is a dummy", fields(7, 4), nullptr, [](const Object* o) { EXPECT_EQ(o->iType, 0u); }},
        {"v8 value 3 is a camera and a group", fields(8, 3, GroupPart({})), nullptr,
         [](const Object* o) { EXPECT_EQ(o->iType, u32(Object::kTypeCamera | Object::kTypeGroup)); }},
        {"v21 has no clipping distances", clipping(21, 30, 10), nullptr,
         [](const Object* o) {
             // The near distance is written from version 22 and the far one from version 26, so
             // neither 30 nor 10 is in this record and the object keeps its defaults.
             EXPECT_EQ(o->fClippingNearDistance, 100.0f);
             EXPECT_EQ(o->fClippingFarDistance, 125.0f);
         }},
        {"v25 derives far from near", clipping(25, 30, 10), nullptr,
         [](const Object* o) { EXPECT_EQ(o->fClippingFarDistance, 35.0f); }},
        {"v26 mends a far before near", clipping(26, 30, 10), nullptr,
         [](const Object* o) { EXPECT_EQ(o->fClippingFarDistance, 35.0f); }},
        {"v26 keeps a far beyond near", clipping(26, 30, 50), nullptr,
         [](const Object* o) { EXPECT_EQ(o->fClippingFarDistance, 50.0f); }},
        {"v9 keeps the flags it had, then derives 0x80000 and 0x100000", transform(9, 0),
         [](Object* o) { o->oTransform.flags = Transform::kInheritRotation | Transform::kTranslationFollowsScale; },
         [=](const Object* o) {
             // Version 9 stores no transform flags, so the load starts from those set by fBefore.
             // The scale bit set there has to be gone afterwards and the rotation bit present.
             EXPECT_EQ(o->oTransform.flags,
                       Transform::kInheritRotation | Transform::kTranslationFollowsRotation | kDirty);
         }},
        {"v10 reads the flags, then derives", transform(10, 0x30007), nullptr,
         [=](const Object* o) { EXPECT_EQ(o->oTransform.flags, 0x30004u | 0x80000u | kDirty); }},
        {"v20 reads the flags as they are", transform(20, 0x30007), nullptr,
         [=](const Object* o) { EXPECT_EQ(o->oTransform.flags, 0x30004u | kDirty); }},
        {"v34 has no fourth vector", shear(34), nullptr,
         [](const Object* o) {
             // The 0.5 is left out of a version 34 record, so shear stays zero. The scale of 2
             // shows that the vector just before it is still read correctly.
             EXPECT_EQ(o->oTransform.shear, Vector3());
             EXPECT_EQ(o->oTransform.scale, Vector3(2, 2, 2));
         }},
        {"v35 has the fourth vector", shear(35), nullptr,
         [](const Object* o) { EXPECT_EQ(o->oTransform.shear, Vector3(0.5f, 0, 0)); }},
        {"v16 carries a name that is skipped", fields(16, 0), nullptr,
         [](const Object* o) { EXPECT_EQ(o->oTransform.translation, Vector3(1, 0, 0)); }},
        {"v17 lights are active whatever they store", fields(17, Object::kTypeLight, LightPart(1, 0, 0, false)),
         nullptr, [](const Object* o) { EXPECT_EQ(LightOf(o)->iFlags, u32(ObjectLightAttributes::kFlagActive)); }},
        {"v18 lights keep their stored flags", fields(18, Object::kTypeLight, LightPart(1, 0, 0, false)), nullptr,
         [](const Object* o) { EXPECT_EQ(LightOf(o)->iFlags, 0u); }},
        {"v23 lights ignore a stored 0x20", fields(23, Object::kTypeLight, LightPart(1, 0, 0x20, false)), nullptr,
         [](const Object* o) {
             // The record sets 0x20 but holds no extra values. The flag has to be dropped, and the
             // first value stays at 1 instead of being read from bytes that are not there.
             EXPECT_EQ(LightOf(o)->iFlags, 0u);
             EXPECT_EQ(LightOf(o)->aExtraValues[0], 1.0f);
         }},
        {"v24 lights read their extra values", fields(24, Object::kTypeLight, LightPart(1, 0, 0x20, true)), nullptr,
         [](const Object* o) {
             // LightPart writes 2 and 4 when asked for extras, so these numbers can only come from
             // the record.
             EXPECT_EQ(LightOf(o)->aExtraValues[0], 2.0f);
             EXPECT_EQ(LightOf(o)->aExtraValues[1], 4.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pWhat);
        FileTest::MemoryFile file(true);
        file.Load(RecordBytes(c.oFields));
        Object* object = NewObject(0);
        // Calling an empty std::function throws, so rows without a preparation must be skipped
        // here.
        if (c.fBefore) c.fBefore(object);
        const bool loaded = object->Load(file);
        // A camera block of its own format may read the group's part; the type is what this case is about.
        if (!(c.oFields.iType == 3 && c.oFields.iVersion >= 8)) {
            EXPECT_TRUE(loaded);
            // Ending exactly at the last byte catches a field that was wrongly skipped, even when
            // the values checked below happen to be right.
            EXPECT_EQ(file.GetCursor(), file.Bytes().size()) << "the whole record is read";
        }
        EXPECT_EQ(object->GetID(), c.oFields.iID);
        c.fCheck(object);
        object->Release();
    }
}

TEST_F(ObjectRecord, EmptyControllersAndMissingBlocksDoNotSurviveTheRecord) {
    Factories factories;
    Object* object = NewObject(0, 4);
    object->CreateAIController();  // no instance
    object->CreateAnimController();
    object->CreateNAVController();
    object->CreateDYNController();
    object->CreateSoundController();
    // Setting the bit directly bypasses the creation of the light block, leaving a type that the
    // object cannot back up.
    object->iType |= Object::kTypeLight;  // a type bit without its block
    const ByteVector bytes = Saved(object);
    EXPECT_EQ(object->iType, 0u) << "CheckIntegrity dropped the bit before writing";
    // The type is the first field and little-endian, so byte 0 holds its lowest bits.
    EXPECT_EQ(bytes[0], 0u) << "the record names no block it does not hold";
    // The status starts at offset 12, after 4 bytes of type, 1 of version, 3 of padding and 4 of
    // ID. The empty AI controller is thus in the record, and it is the load that drops it.
    EXPECT_EQ(bytes[12] & Object::kControllerAI, u32(Object::kControllerAI)) << "the AI controller was written";
    object->Release();

    bool loaded = false;
    Object* back = Loaded(bytes, &loaded);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(back->pAIController, nullptr);
    EXPECT_EQ(back->pAnimController, nullptr) << "no bank";
    EXPECT_EQ(back->pSoundController, nullptr) << "no bank";
    // Navigation and dynamics controllers stay even though nothing was added to them, unlike the
    // three checked above.
    EXPECT_NE(back->pNAVController, nullptr);
    EXPECT_NE(back->pDYNController, nullptr);
    // The status bits have to agree with the pointers: a bit left set for a dropped controller
    // would announce one that is null.
    EXPECT_EQ(back->iStatusFlags & (Object::kControllerAI | Object::kControllerAnim | Object::kControllerSound), 0u);
    EXPECT_EQ(back->iStatusFlags & (Object::kControllerNAV | Object::kControllerDYN),
              u32(Object::kControllerNAV | Object::kControllerDYN));
    back->Release();
}

TEST_F(ObjectRecord, CopiesTakeModelsOnRequestAndNeverTheSourceParent) {
    Factories factories;
    ObjectModel* model = factories.oModels.CreateObjectModel(0);
    ObjectModel* other = factories.oModels.CreateObjectModel(0);
    Object* source = Object::GetFactory()->CreateObject(model, 5);
    // One reference belongs to this test and one to the source object.
    ASSERT_EQ(model->GetRefCount(), 2u);

    Object* linked = NewObject(0);
    linked->SetModel(other);
    linked->Copy(*source, true);
    EXPECT_EQ(linked->pModel, model);
    // Linking moves the copy from one model to the other: the source's model goes from 2
    // references to 3, and the replaced model falls from 2 back to 1.
    EXPECT_EQ(model->GetRefCount(), 3u);
    EXPECT_EQ(other->GetRefCount(), 1u);
    Object* unlinked = NewObject(0);
    unlinked->SetModel(other);
    unlinked->Copy(*source, false);
    EXPECT_EQ(unlinked->pModel, other) << "without linking the model stays";
    // Here the object keeps its reference to the other model, and the source's model gains none.
    EXPECT_EQ(other->GetRefCount(), 2u);
    EXPECT_EQ(model->GetRefCount(), 3u);
    for (Object* o : {linked, unlinked, source}) o->Release();

    // A sub-object's copy takes its local placement, relative to no parent.
    Object* group = NewObject(Object::kTypeGroup);
    // An offset on the group makes a copy that is still placed relative to it visible in the
    // global translation checked below.
    group->oTransform.translation = Vector3(10, 0, 0);
    Object* member = NewObject(0);
    member->oTransform.translation = Vector3(1, 2, 3);
    group->GetGroupAttributes()->AddSubObject(member, false);
    // Copied while the member is still inside the group, so the source really has a parent link
    // that must not be taken over.
    Object* copy = Object::GetFactory()->CreateObject(static_cast<const Object*>(member), 0);
    member->Release();
    group->Release();  // the source's parent transform is gone
    EXPECT_EQ(copy->oTransform.parent, nullptr);
    EXPECT_FALSE(copy->oTransform.flags & Transform::kHasParent);
    EXPECT_FALSE(copy->iStatusFlags & Object::kStatusHasParent);
    // With the group released, a parent pointer left in the copy would dangle, and this update
    // would follow it.
    copy->Update(true);
    EXPECT_EQ(copy->oTransform.ComputeGlobalTranslation(), Vector3(1, 2, 3));
    copy->Release();
    model->Release();
    other->Release();
}

TEST_F(ObjectRecord, SearchesReachSubObjectsModelsAndControllers) {
    Factories factories;
    Object* group = LightPair(factories);
    // Created with the group type so that its default object has a group block to put the inner
    // object in.
    ObjectModel* model = factories.oModels.CreateObjectModel(Object::kTypeGroup);
    // The model's default object holds an object of the model itself: the searches must not go round forever.
    Object* inner = Object::GetFactory()->CreateObject(model, 0);
    model->GetDefaultObject()->GetGroupAttributes()->AddSubObject(inner, false);
    inner->Release();
    group->SetModel(model);

    Array<ResourceRef> references;
    EXPECT_TRUE(group->SearchReferencedResources(Resource::kTypeAll, references, false, false));
    // The only resource in reach is the AI model run by the group's second light.
    ASSERT_EQ(references.GetCount(), 1u);
    EXPECT_EQ(references[0].oName, "Enemy");
    Array<ObjectModel*> models;
    EXPECT_TRUE(group->SearchReferencedObjectModels(static_cast<Object::Type>(Object::kTypeAll), models));
    // The model is reached from the group and again from the inner object, but is listed once.
    ASSERT_EQ(models.GetCount(), 1u);
    EXPECT_EQ(models[0], model);
    // The array still holds the model from the first search, so nothing is added and the result is
    // false.
    EXPECT_FALSE(group->SearchReferencedObjectModels(static_cast<Object::Type>(Object::kTypeAll), models))
        << "found nothing new";

    group->Release();
    // The model's own object keeps it alive: take the inner object out to let it go.
    model->GetDefaultObject()->GetGroupAttributes()->RemoveAllSubObjects(false);
    model->Release();
}

// Writes `levels` groups nested one in another around a dummy, outermost first, without building each level
// from the one inside it.
ByteVector NestedGroups(u32 levels) {
    RecordFields groupFields;
    groupFields.iType = Object::kTypeGroup;
    const ByteVector head = RecordBytes(groupFields);
    const ByteVector dummy = RecordBytes(RecordFields());
    std::vector<u32> sizes(levels + 1);
    sizes[0] = u32(dummy.size());
    // The 12 extra bytes are the group's section size, its member count and the member's section
    // size. With 96-byte heads and a 96-byte dummy, one level takes 96 + 12 + 96 = 204 bytes and
    // two take 312.
    for (u32 level = 1; level <= levels; ++level) sizes[level] = u32(head.size()) + 12 + sizes[level - 1];
    Bytes bytes;
    bytes.v.reserve(sizes[levels]);
    // Sections carry only a leading size and no end mark, so the heads can be written from the
    // outside in and the dummy last. Copying every inner record into its parent would move about
    // 540 GB for 100000 levels, against 10.8 MB written here.
    for (u32 level = levels; level >= 1; --level) {
        // The section's content is the count, the member's size and the member, hence 8 bytes more
        // than the inner record. The count is 1 at each level.
        bytes.Raw(head).U32(8 + sizes[level - 1]).U32(1).U32(sizes[level - 1]);
    }
    return bytes.Raw(dummy).v;
}

TEST_F(ObjectRecord, CraftedRecordsFailCleanly) {
    Factories factories;
    ObjectRecordTest::LogLines log;
    // A root that claims a parent.
    RecordFields root;
    // A record loaded on its own has no parent, so this bit must be cleared while the visible bit
    // beside it is kept.
    root.iStatus = Object::kStatusVisible | Object::kStatusHasParent;
    root.iType = Object::kTypeLight;
    root.aTail = LightPart(GFXLight::kLightTypePoint, 0, 0, false);
    Object* orphan = Loaded(RecordBytes(root));
    EXPECT_FALSE(orphan->iStatusFlags & Object::kStatusHasParent);
    EXPECT_TRUE(orphan->IsVisible());
    EXPECT_EQ(LightOf(orphan)->GetRange(), 1.0f);
    orphan->Release();

    // A group whose count cannot fit in its section.
    RecordFields huge;
    huge.iType = Object::kTypeGroup;
    // The section holds one valid record, but the count claims 4294967295. The count has to be
    // checked against the section's size before it is used.
    huge.aTail = Bytes().Section(Bytes().U32(0xFFFFFFFFu).Section(RecordBytes(RecordFields())).v).v;
    Object* group = Loaded(RecordBytes(huge));
    EXPECT_EQ(group->GetGroupAttributes()->GetSubObjectCount(), 0u);
    EXPECT_EQ(CountLines("4294967295 sub-objects cannot fit"), 1);
    group->Release();

    // 10^5 groups nested one in another stop at the bound, and the refused member refuses every group above it.
    bool nestedLoaded = true;
    Object* top = Loaded(NestedGroups(100000), &nestedLoaded);
    EXPECT_FALSE(nestedLoaded);
    EXPECT_EQ(top->GetGroupAttributes()->GetSubObjectCount(), 0u) << "no member comes back half read";
    // The limit is reported once, where it is hit; the groups above fail without repeating the
    // message.
    EXPECT_EQ(CountLines("nested deeper than 256"), 1);
    top->Release();

    // Every cut of a whole fixture reports false.
    Object* pair = LightPair(factories);
    const ByteVector whole = Saved(pair);
    pair->Release();
    // Starts with an empty file and stops one byte short of the whole record, which would load.
    for (size_t length = 0; length < whole.size(); ++length) {
        bool loaded = true;
        // Loaded hands back the object even when the load fails, so it has to be released on each
        // turn.
        Loaded(ByteVector(whole.begin(), whole.begin() + length), &loaded)->Release();
        EXPECT_FALSE(loaded) << "cut at " << length << " of " << whole.size();
    }

    // A holder section cut short of the record it holds, the record's last bytes following it: the record is
    // refused, nothing after the holder is read as its own, and every section the record entered is closed. The
    // second record ends with a sound controller's section (no bank: an empty name).
    Object* sounding = NewObject(0);
    sounding->CreateSoundController();
    const ByteVector records[] = {whole, Saved(sounding)};
    sounding->Release();
    for (const ByteVector& record : records) {
        for (size_t shortBy : {1, 4, 16}) {
            // The holder's stated size matches the shortened record, and the missing bytes follow
            // right after it. The file itself therefore has enough data, and only respect for the
            // section's end can make the load fail.
            const ByteVector held(record.begin(), record.end() - shortBy);
            ByteVector bytes = Bytes().Section(held).v;
            bytes.insert(bytes.end(), record.end() - shortBy, record.end());
            FileTest::MemoryFile file(true);
            file.Load(bytes);
            ASSERT_TRUE(file.BeginReadSection());
            Object* object = NewObject(0);
            EXPECT_FALSE(object->Load(file)) << record.size() << " bytes short by " << shortBy;
            // The holder ends after its 4-byte size and the held bytes; a cursor beyond that has
            // read data that is not part of the record.
            EXPECT_LE(file.GetCursor(), 4 + held.size()) << record.size() << " bytes short by " << shortBy;
            EXPECT_TRUE(file.EndReadSection());
            // The first call closed the holder. If this one succeeded as well, the failed load
            // would have left a section of its own open.
            EXPECT_FALSE(file.EndReadSection())
                << record.size() << " bytes short by " << shortBy << ": the holder was the last section open";
            object->Release();
        }
    }
}

// A block that cannot write its part fails the record, and so does every group holding it; the half-written
// record it leaves is refused when read back rather than returning without its shape.
TEST_F(ObjectRecord, APartThatFailsFailsTheWholeRecord) {
    Factories factories;
    ObjectRecordTest::LogLines log;
    struct Case {
        const char* pWhat;
        bool bInGroup;
    };
    for (const Case& c : {Case{"the shape itself", false}, Case{"a group holding it", true}}) {
        Object* shape = ShapeThatCannotBeWritten(2);
        // Without a group both names mean the same object, so the single release after saving is
        // enough. With one, the group owns the shape once the creation reference is dropped, and
        // releasing the group frees both.
        Object* object = shape;
        if (c.bInGroup) {
            object = NewObject(Object::kTypeGroup, 1);
            object->GetGroupAttributes()->AddSubObject(shape, false);
            shape->Release();
        }
        FileTest::MemoryFile file(true);
        EXPECT_FALSE(object->Save(file)) << c.pWhat;
        object->Release();

        bool loaded = true;
        // Save reported failure but had already written bytes; those are what is read back here.
        Object* copy = Loaded(file.Bytes(), &loaded);
        EXPECT_FALSE(loaded) << c.pWhat;
        if (c.bInGroup) {
            EXPECT_EQ(copy->GetGroupAttributes()->GetSubObjectCount(), 0u) << c.pWhat;
        }
        copy->Release();
    }
    // The log spans both cases, and each failed save has to report the mesh instance at least
    // once.
    EXPECT_GE(CountLines("Could not save mesh instance data"), 2);
}

}  // namespace
