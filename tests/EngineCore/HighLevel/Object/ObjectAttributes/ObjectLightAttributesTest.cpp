/*
 * Tests a light block's range, bounding box, record and copying. Range and box depend on the
 * transforms of the light and its parents, so the tree is updated before they are read. Saving is
 * not read-only: it rewrites the block's flags into a consistent set, and the copy made afterwards
 * receives that set.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"

#include "EngineCore/HighLevel/Object/ObjectRecordTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace Veltane::EngineCore;
using namespace ObjectRecordTest;
using ObjectTest::NewObject;

TEST(ObjectLightAttributes, RangeAndBoxFollowTheScaleOfEveryAncestor) {
    Object* group = NewObject(Object::kTypeGroup);
    group->oTransform.scale = Vector3(3, 3, 3);
    group->oTransform.translation = Vector3(10, 0, 0);
    Object* light = NewLight(GFXLight::kLightTypePoint, 0);
    light->oTransform.scale = Vector3(2, 2, 2);
    group->GetGroupAttributes()->AddSubObject(light, false);
    group->Update(true);
    // The base range of 1 is multiplied by the light's scale of 2 and the group's 3, giving 6. The
    // light sits at the group's position, x = 10, so its box runs from 4 to 16.
    EXPECT_FLOAT_EQ(LightOf(light)->GetRange(), 6.0f);
    Box box;
    ASSERT_TRUE(LightOf(light)->ComputeBoundingBox(box));
    EXPECT_EQ(box.min, Vector3(4, -6, -6));
    EXPECT_EQ(box.max, Vector3(16, 6, 6));

    LightOf(light)->SetType(GFXLight::kLightTypeDirectional);
    // The box still holds the point light's corners, so the zeros show that the failing call
    // resets it.
    EXPECT_FALSE(LightOf(light)->ComputeBoundingBox(box));
    EXPECT_EQ(box.min, Vector3());
    EXPECT_EQ(box.max, Vector3());
    light->Update(true);
    EXPECT_EQ(light->oBoundingBox.max - light->oBoundingBox.min, Vector3(1, 1, 1))
        << "a directional light leaves the object the unit box";
    light->Release();
    group->Release();
}

TEST(ObjectLightAttributes, SavingNormalisesTheFlagsAndCopyingKeepsTheRange) {
    struct Case {
        u32 iFlags;
        u32 iWritten;
        bool bExtras;
    };
    const Case cases[] = {
        {0x1 | 0x2 | 0x20, 0x1 | 0x2, false},  // dynamic: no extra values
        {0x2 | 0x20 | 0x4, 0x20 | 0x4, true},  // static: no dynamic setting
        {0x80 | 0x4, 0x80 | 0x4, false},
    };
    for (const Case& c : cases) {
        Object* light = NewLight(GFXLight::kLightTypePoint, 0x11223344u);
        LightOf(light)->iFlags = c.iFlags;
        FileTest::MemoryFile file(true);
        ASSERT_TRUE(LightOf(light)->Save(file));
        Bytes expected;
        expected.U32(GFXLight::kLightTypePoint).U32(0x11223344u).U32(c.iWritten);
        // The two extra floats are written only in the case that keeps 0x20. The third case has
        // 0x4 without it and ends after the flags.
        if (c.bExtras) expected.F32(1.0f).F32(0.3f);
        EXPECT_EQ(file.Bytes(), Bytes().Section(expected.v).v) << std::hex << c.iFlags;
        EXPECT_EQ(LightOf(light)->iFlags, c.iWritten) << "normalised in the block itself";

        Object* copy = NewObject(Object::kTypeLight);
        // Distinct values tell copied fields from kept ones: the extra value 9 must arrive even
        // when it is not saved, while the range of 7 stays.
        LightOf(copy)->fRange = 7.0f;
        LightOf(light)->aExtraValues[0] = 9.0f;
        copy->CopyAttributes(*light);
        EXPECT_EQ(LightOf(copy)->iColor, 0x11223344u);
        EXPECT_EQ(LightOf(copy)->iFlags, c.iWritten);
        EXPECT_EQ(LightOf(copy)->iLightType, u32(GFXLight::kLightTypePoint));
        EXPECT_EQ(LightOf(copy)->aExtraValues[0], 9.0f);
        EXPECT_EQ(LightOf(copy)->fRange, 7.0f);
        copy->Release();
        light->Release();
    }
}

}  // namespace
