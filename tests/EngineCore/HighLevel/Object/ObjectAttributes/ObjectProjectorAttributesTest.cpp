/*
 * Tests a projector block's settings, its map reference, its box and frustum, its record and its
 * resource search. Setters store a value and mark the owner's box as out of date, and the next
 * update rebuilds the box and frustum from the settings and the owner's position. The map is one
 * resource of one of several kinds, so replacing, copying and loading must keep kind, pointer and
 * reference count in step. A record stores the map by name, and loading looks it up among the
 * available resources.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/LowLevel/Graphics/BufferTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterialTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace Veltane::EngineCore;
using BufferTestSupport::BlockFile;
using MaterialTestSupport::MaterialWorld;
using ResourceTestSupport::LogRecorder;

// Also the initial field of view, which the record test compares exactly. The box test uses it as
// the angle between the view axis and the edge, not the full opening.
const float kSixthOfPi = 0.5235988f;

ObjectProjectorAttributes* ProjectorOf(Object* object) {
    return static_cast<ObjectProjectorAttributes*>(object->GetAttributes(Object::kTypeProjector));
}

// A projector object owned by the test, released at the end of its scope.
struct Projector {
    Projector() : pObject(ObjectTest::NewObject(Object::kTypeProjector)) {}
    ~Projector() { pObject->Release(); }
    // Both operators look the block up on each use, so p-> reaches the projector's settings while
    // p.pObject reaches the object that owns them.
    ObjectProjectorAttributes& operator*() const { return *ProjectorOf(pObject); }
    ObjectProjectorAttributes* operator->() const { return ProjectorOf(pObject); }
    Object* pObject;
};

// The slack widens the box on each side and the limits are inclusive, so points lying on a face
// pass despite rounding.
bool Contains(const Box& box, const Vector3& p, float slack) {
    for (int i = 0; i < 3; ++i)
        if (p[i] < box.min[i] - slack || p[i] > box.max[i] + slack) return false;
    return true;
}

TEST(ObjectProjectorAttributesTest, SettersClampAndMarkTheBox) {
    // Pointers to the setter and to the field let one loop drive all the settings, with the given
    // value and the stored one side by side.
    struct Case {
        const char* sName;
        void (ObjectProjectorAttributes::*pSetter)(float);
        float fGiven;
        float ObjectProjectorAttributes::*pField;
        float fStored;
    };
    // Comparisons with NaN are false, so the clamp must be one in which a failed comparison leads
    // to the floor. Otherwise NaN would be stored and spread into the projection.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    typedef ObjectProjectorAttributes PA;
    // The field of view is held between 0.001 and a full turn, 6.2831855, and the near distance
    // has the same floor. The far distance has none, so -5 is stored as given.
    const Case cases[] = {
        {"fov 0", &PA::SetPerspFov, 0.0f, &PA::fFieldOfView, 0.001f},
        {"fov 0.001 is not above the floor", &PA::SetPerspFov, 0.001f, &PA::fFieldOfView, 0.001f},
        {"fov 7", &PA::SetPerspFov, 7.0f, &PA::fFieldOfView, 6.2831855f},
        {"fov NaN", &PA::SetPerspFov, nan, &PA::fFieldOfView, 0.001f},
        {"fov 1", &PA::SetPerspFov, 1.0f, &PA::fFieldOfView, 1.0f},
        {"near 0", &PA::SetClipMin, 0.0f, &PA::fMinClipDistance, 0.001f},
        {"near 2", &PA::SetClipMin, 2.0f, &PA::fMinClipDistance, 2.0f},
        {"far -5 unclamped", &PA::SetClipMax, -5.0f, &PA::fMaxClipDistance, -5.0f},
        {"aspect", &PA::SetAspect, 0.5f, &PA::fAspect, 0.5f},
        {"ortho size", &PA::SetOrthoSize, 3.0f, &PA::fOrthoSize, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        Projector p;
        // A new object is updated first to clear the out-of-date flag; finding it set afterwards
        // is then the setter's doing.
        p.pObject->Update(true);
        ASSERT_EQ(p.pObject->iStateFlags & Object::kStateBoundingBoxOutOfDate, 0u);
        ((*p).*c.pSetter)(c.fGiven);
        EXPECT_EQ((*p).*c.pField, c.fStored);
        EXPECT_NE(p.pObject->iStateFlags & Object::kStateBoundingBoxOutOfDate, 0u);
    }
    Projector p;
    p->SetOrthographic(true);
    EXPECT_EQ(p->iFlags, u32(ObjectProjectorAttributes::kFlagOrthographic));
    // An extra bit is planted so that clearing the orthographic flag by zeroing the whole field
    // would be noticed.
    p->iFlags |= 0x10;
    p->SetOrthographic(false);
    EXPECT_EQ(p->iFlags, 0x10u) << "the other bits stay";
}

TEST(ObjectProjectorAttributesTest, MapsHoldOneReferenceOfTheirKind) {
    MaterialWorld world;
    GFXTexture* texture = world.Get<GFXTexture>(Resource::kTypeTexture, "Slide");
    GFXTextureClip* clip = world.Get<GFXTextureClip>(Resource::kTypeTextureClip, "Reel2");
    MOVMovie* movie = world.Get<MOVMovie>(Resource::kTypeMovie, "Film");
    // Taken before the projector touches the resources, so the checks count only references added
    // by the blocks, whatever other holders there are.
    const u32 textureBase = texture->GetRefCount(), clipBase = clip->GetRefCount();
    Projector p;
    EXPECT_EQ(p->iMapType, 0);
    p->SetMapAsTexture(texture);
    p->SetMapAsTexture(texture);
    EXPECT_EQ(texture->GetRefCount(), textureBase + 1) << "the same texture twice holds one reference";
    EXPECT_EQ(p->iMapType, GFXMaterial::kTextureMapTypeTexture);
    p->SetMapAsTextureClip(clip);
    EXPECT_EQ(texture->GetRefCount(), textureBase) << "a clip replacing the texture releases it";
    EXPECT_EQ(clip->GetRefCount(), clipBase + 1);
    EXPECT_EQ(p->iMapType, GFXMaterial::kTextureMapTypeTextureClip);
    p->SetMapAsMovie(movie);
    EXPECT_EQ(p->iMapType, GFXMaterial::kTextureMapTypeMovie);
    EXPECT_EQ(clip->GetRefCount(), clipBase);
    // A null map resets the kind as well, so no kind is left behind from the setter that was
    // called.
    p->SetMapAsTexture(nullptr);
    EXPECT_EQ(p->iMapType, 0) << "null leaves kind 0";
    EXPECT_EQ(p->GetMap(), nullptr);
    p->SetMapAsPixelMap(world.Get<GFXPixelMap>(Resource::kTypePixelMap, "Canvas"));
    EXPECT_EQ(p->iMapType, GFXMaterial::kTextureMapTypePixelMap);
    p->SetMapAsRenderMap(world.Get<GFXRenderMap>(Resource::kTypeRenderMap, "Mirror"));
    EXPECT_EQ(p->iMapType, GFXMaterial::kTextureMapTypeRenderMap);

    // A copy takes the map with one reference of its own; the destructor gives it back.
    p->SetMapAsTexture(texture);
    {
        Projector q;
        // The target already has a map of another kind, so the copy must release the clip as well
        // as take the texture. The clip's count returns to its base.
        q->SetMapAsTextureClip(clip);
        p->iColor = 0x10203040u;
        p->iFlags = 0x1E;
        EXPECT_TRUE(q->Copy(*p.pObject));
        EXPECT_EQ(q->GetMap(), texture);
        EXPECT_EQ(q->iMapType, GFXMaterial::kTextureMapTypeTexture);
        EXPECT_EQ(q->iColor, 0x10203040u);
        EXPECT_EQ(q->iFlags, 0x1Eu);
        // One reference for each of the two projectors.
        EXPECT_EQ(texture->GetRefCount(), textureBase + 2);
        EXPECT_EQ(clip->GetRefCount(), clipBase);
        // Copying from a projector without a map has to clear the target's map too. The texture is
        // back at its base count after this block only when both projectors have let go.
        p->SetMapAsUnknown();
        EXPECT_TRUE(q->Copy(*p.pObject));
        EXPECT_EQ(q->GetMap(), nullptr);
    }
    EXPECT_EQ(texture->GetRefCount(), textureBase);
}

// The default perspective: 0.1 · tan(π/6) ≈ 0.0577 high at the near plane, 50 · tan(π/6) ≈ 28.87 at the far one,
// looking down -z from the owner; the box encloses both rectangles, and moves with the owner.
TEST(ObjectProjectorAttributesTest, DefaultBoxEnclosesTheNearAndFarRectangles) {
    Projector p;
    p.pObject->Update(true);
    // Half extents, measured from the axis: distance times the tangent of the angle. The aspect is
    // 1 by default, so the same number serves for width and height.
    const float nearHalf = 0.1f * std::tan(kSixthOfPi), farHalf = 50.0f * std::tan(kSixthOfPi);
    EXPECT_NEAR(nearHalf, 0.0577f, 1e-4f);
    EXPECT_NEAR(farHalf, 28.87f, 1e-2f);
    for (const Vector3& offset : {Vector3(), Vector3(10.0f, -3.0f, 7.0f)}) {
        SCOPED_TRACE(offset.x);
        p.pObject->oTransform.SetTranslation(offset, kGlobalSpace);
        // Moving the object alone is not enough; the box and frustum are read after an update has
        // carried the new position into them.
        p.pObject->Update(false);
        const Box& box = p.pObject->oBoundingBox;
        for (float sx : {-1.0f, 1.0f}) {
            for (float sy : {-1.0f, 1.0f}) {
                EXPECT_TRUE(Contains(box, offset + Vector3(sx * nearHalf, sy * nearHalf, -0.1f), 1e-3f));
                // The far rectangle is 500 times the size of the near one, so it gets a wider
                // tolerance for float rounding.
                EXPECT_TRUE(Contains(box, offset + Vector3(sx * farHalf, sy * farHalf, -50.0f), 1e-2f));
            }
        }
        // Containing the corners would also be true of an oversized box, so these checks pin its
        // faces. The far rectangle sets the sides and the far end, the near one the front.
        EXPECT_NEAR(box.min.x, offset.x - farHalf, 0.02f);
        EXPECT_NEAR(box.max.y, offset.y + farHalf, 0.02f);
        EXPECT_NEAR(box.max.z, offset.z - 0.1f, 1e-3f);
        EXPECT_NEAR(box.min.z, offset.z - 50.0f, 0.02f);
        // The frustum moved with the owner: a point ahead of it is inside, one behind it outside.
        EXPECT_TRUE(p->oFrustum.IntersectFast(Sphere(offset + Vector3(0.0f, 0.0f, -10.0f), 0.01f)));
        EXPECT_FALSE(p->oFrustum.IntersectFast(Sphere(offset + Vector3(0.0f, 0.0f, 10.0f), 0.01f)));
    }
    // An orthographic box of size 4 and aspect 2 spans 8 by 4.
    p->SetOrthoSize(4.0f);
    p->SetAspect(2.0f);
    p->SetOrthographic(true);
    p.pObject->Update(false);
    // The owner still stands at the last offset of the loop, so half extents are taken relative to
    // it: 4 · 2 / 2 = 4 across and 4 / 2 = 2 up.
    const Vector3 at = p.pObject->oTransform.translation;
    EXPECT_NEAR(p.pObject->oBoundingBox.max.x - at.x, 4.0f, 1e-3f);
    EXPECT_NEAR(p.pObject->oBoundingBox.max.y - at.y, 2.0f, 1e-3f);
    // A flat projection has no corner: the box is the owner's position.
    p->SetOrthoSize(0.0f);
    p.pObject->Update(false);
    EXPECT_EQ(p.pObject->oBoundingBox.GetCentre(), at);
}

// The record, byte by byte.
std::vector<u8> Golden(const char* name) {
    // Field order is part of the format: flags, near, far, aspect, field of view, orthographic
    // size, colour, blend mode, map kind, map name. The values differ from one another where they
    // share a type, so two swapped fields would change the bytes.
    BlockFile file;
    file.BeginWriteSection();
    file << u32(0x13) << 0.25f << 40.0f << 1.5f << 0.75f << 3.0f << u32(0x11223344u) << u8(2) << u8(3)
         << String(name);
    file.EndWriteSection();
    return file.Bytes();
}

TEST(ObjectProjectorAttributesTest, RecordGoldenBytesAndVersions) {
    MaterialWorld world;
    GFXRenderMap* mirror = world.Get<GFXRenderMap>(Resource::kTypeRenderMap, "@@ImPOrT@@Mirror");
    Projector p;
    p->iFlags = 0x13;
    p->fMinClipDistance = 0.25f;
    p->fMaxClipDistance = 40.0f;
    p->fAspect = 1.5f;
    p->fFieldOfView = 0.75f;
    p->fOrthoSize = 3.0f;
    p->iColor = 0x11223344u;
    p->iBlendMode = 2;
    p->SetMapAsRenderMap(mirror);
    BlockFile out;
    ASSERT_TRUE(p->Save(out));
    const std::vector<u8> golden = Golden("Mirror");
    EXPECT_EQ(out.Bytes(), golden) << "the import prefix is stripped";
    // The sum is the section length, six 4-byte values (flags and five floats), the colour, two
    // single bytes, the name's length and its six letters, 44 in total.
    ASSERT_EQ(golden.size(), 4u + 4 * 6 + 4 + 2 + 4 + 6);

    // Version 37 reads no byte and keeps every initial value.
    {
        Projector q;
        // The data holds a complete record, yet at this version not even the section length may be
        // consumed, or the reader would be out of step with older files.
        BlockFile in(golden);
        EXPECT_TRUE(q->Load(in, 37));
        EXPECT_EQ(in.GetCursor(), 0u);
        EXPECT_EQ(q->fFieldOfView, kSixthOfPi);
        EXPECT_EQ(q->iColor, 0x7F7F7FFFu);
    }
    // Version 38 reads everything, the map by name.
    Projector q;
    BlockFile in(Golden("Mirror"));
    ASSERT_TRUE(q->Load(in, 38));
    EXPECT_EQ(in.GetCursor(), golden.size());
    EXPECT_EQ(q->iFlags, 0x13u);
    EXPECT_EQ(q->fMaxClipDistance, 40.0f);
    EXPECT_EQ(q->iBlendMode, 2);
    EXPECT_EQ(q->iMapType, GFXMaterial::kTextureMapTypeRenderMap);
    ASSERT_NE(q->GetMap(), nullptr);
    EXPECT_STREQ(q->GetMap()->GetName().CStr(), "Mirror");
    EXPECT_TRUE(q->oProjectionMatrix != Matrix44::Identity()) << "the projection is rebuilt";

    // A missing render map loads kind 3 without map and saves kind 3 with an empty name.
    LogRecorder log;
    Projector r;
    BlockFile missing(Golden("missing"));
    ASSERT_TRUE(r->Load(missing, 40));
    // The kind survives a failed lookup, unlike a null passed to a setter, which resets it to 0.
    // Code that sees a kind must therefore still check the map for null.
    EXPECT_EQ(r->iMapType, GFXMaterial::kTextureMapTypeRenderMap);
    EXPECT_EQ(r->GetMap(), nullptr);
    BlockFile again;
    ASSERT_TRUE(r->Save(again));
    EXPECT_EQ(again.Bytes(), Golden(""));
    Array<ResourceRef> references;
    // A kind without a map names no resource, so nothing is reported.
    EXPECT_FALSE(r->SearchReferencedResources(Resource::kTypeAll, references, false, false));

    // A record cut short leaves the block as it was.
    std::vector<u8> cut = golden;
    // The section still announces 40 bytes but only 37 follow, and the cut falls inside the name.
    // The fields before it are readable, so the block keeps its state only if nothing is applied
    // until the whole record has been read.
    cut.resize(cut.size() - 3);
    BlockFile shortFile(cut);
    EXPECT_FALSE(q->Load(shortFile, 40));
    EXPECT_EQ(q->GetMap()->GetName(), String("Mirror"));
    EXPECT_TRUE(LogRecorder::Has("Could not read projector attributes"));
}

TEST(ObjectProjectorAttributesTest, SearchListsTheMapAndWhatItNames) {
    MaterialWorld world;
    GFXTextureClip* clip = world.Get<GFXTextureClip>(Resource::kTypeTextureClip, "Reel2");
    Projector p;
    p->SetMapAsTextureClip(clip);
    struct Case {
        const char* sName;
        Resource::Type eFilter;
        bool bOnlyModified;
        std::vector<std::string> aExpected;
    };
    // Entries are the resource type number and the name. The clip brings in its two textures, and
    // these are found even when the filter excludes the clip itself.
    const Case cases[] = {
        {"every type", Resource::kTypeAll, false, {"17 Reel2", "1 Reel2#0", "1 Reel2#1"}},
        {"clips", Resource::kTypeTextureClip, false, {"17 Reel2"}},
        {"textures", Resource::kTypeTexture, false, {"1 Reel2#0", "1 Reel2#1"}},
        {"only modified", Resource::kTypeTextureClip, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        Array<ResourceRef> references;
        // One texture is already listed before the search, which must recognise it and not add it
        // a second time.
        references.Add(ResourceRef{u8(Resource::kTypeTexture), String("Reel2#1")});
        const bool found = p->SearchReferencedResources(c.eFilter, references, c.bOnlyModified, false);
        std::vector<std::string> got;
        // Starts at 1 to pass over the entry placed there by the test.
        for (u32 i = 1; i < references.GetCount(); ++i)
            got.push_back(std::to_string(references[i].iType) + " " + references[i].oName.CStr());
        std::vector<std::string> expected;
        // The table lists what the filter matches; the texture already present is taken out
        // because the search should not add it.
        for (const std::string& e : c.aExpected)
            if (e != "1 Reel2#1") expected.push_back(e);
        EXPECT_EQ(got, expected) << "each reference once";
        // The result tells whether this search added something, not whether the list has entries:
        // the last case returns false although the planted entry is there.
        EXPECT_EQ(found, !expected.empty());
    }
}

}  // namespace
