// The icon and font setters of the text components, the edit box's secure switch and the slider thumb's ends.
#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <gtest/gtest.h>

namespace HUDEditSliderCheckTest {
namespace {

using namespace HUDTest;

// Each counted setter with the field it fills.
template <class T>
struct CountedSetter {
    const char* sName;
    // Pointers to members let one check run any setter together with the field that setter fills;
    // the name serves just to label a failure.
    void (HUDElement::*pSetter)(T*);
    T* HUDElement::*pField;
};

// Both objects must come in holding a single reference, the caller's, because the counts below are
// absolute. For first the count goes 1, 2, 2, 1, 2, 1 and for second 1, 2, 1, so both are back at
// one reference when the next setter takes its turn.
template <class T>
void CheckCountedSetters(T* first, T* second, std::initializer_list<CountedSetter<T>> setters) {
    for (const auto& s : setters) {
        SCOPED_TRACE(s.sName);
        {
            // The inner scope ends the element's life before the last check, so that check sees
            // what the destructor did. No type is set on the element, so the setters are expected
            // to work whatever the type.
            HUDElement element;
            (element.*s.pSetter)(first);
            (element.*s.pSetter)(first);
            EXPECT_EQ(element.*s.pField, first);
            EXPECT_EQ(first->GetRefCount(), 2u) << "the held object again takes no second reference";
            (element.*s.pSetter)(second);
            EXPECT_EQ(first->GetRefCount(), 1u) << "the old object is released";
            EXPECT_EQ(second->GetRefCount(), 2u);
            (element.*s.pSetter)(nullptr);
            // Null clears the field and gives the reference back. The first object is then set
            // once more, so that the destructor has something to release.
            EXPECT_EQ(second->GetRefCount(), 1u);
            (element.*s.pSetter)(first);
        }
        EXPECT_EQ(first->GetRefCount(), 1u) << "destruction releases it";
    }
}

TEST(HUDEditSliderCheckTest, IconAndFontSettersFollowTheCountedRule) {
    GFXTexture* a = nullptr;
    GFXTexture* b = nullptr;
    GFXFont* f = nullptr;
    GFXFont* g = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(a) && GFXTexture::CreateEmpty(b));
    ASSERT_TRUE(GFXFont::Create(GFXFont::kFontTypeTexture, f) && GFXFont::Create(GFXFont::kFontTypeTexture, g));
    // Four of these five setters fill the same pImage field; the unchecked icon has a field of its
    // own because a check box holds two icons.
    CheckCountedSetters<GFXTexture>(a, b,
                                    {{"LabelSetIcon", &HUDElement::LabelSetIcon, &HUDElement::pImage},
                                     {"ButtonSetIcon", &HUDElement::ButtonSetIcon, &HUDElement::pImage},
                                     {"CheckSetCheckedIcon", &HUDElement::CheckSetCheckedIcon, &HUDElement::pImage},
                                     {"CheckSetUncheckedIcon", &HUDElement::CheckSetUncheckedIcon,
                                      &HUDElement::pUncheckedIcon},
                                     {"SliderSetThumbImage", &HUDElement::SliderSetThumbImage, &HUDElement::pImage}});
    // The four font setters share the one pFont field.
    CheckCountedSetters<GFXFont>(f, g,
                                 {{"LabelSetFont", &HUDElement::LabelSetFont, &HUDElement::pFont},
                                  {"ButtonSetFont", &HUDElement::ButtonSetFont, &HUDElement::pFont},
                                  {"EditSetFont", &HUDElement::EditSetFont, &HUDElement::pFont},
                                  {"CheckSetFont", &HUDElement::CheckSetFont, &HUDElement::pFont}});
    // These give back the references from creation, which had to last through both checks.
    a->Release();
    b->Release();
    f->Release();
    g->Release();
}

TEST(HUDEditSliderCheckTest, SecureModeMarksTheLayoutOnlyWhenItChanges) {
    GFXVertexBuffer* layout = nullptr;
    ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatC, GFXVertexBuffer::kUsageStatic, 4, layout));
    HUDElement edit;
    edit.SetType(HUDElement::kTypeEdit);
    // The buffer is lent to the element without adding a reference.
    edit.pTextGeometry = layout;
    const struct {
        bool bSecure;
        bool bMarks;
    } steps[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    // The steps build on one another: a step marks the layout when its value differs from the one
    // the step before left behind, and the first row expects a new edit box not to be secure.
    for (const auto& step : steps) {
        // Refilled before the call, so a count of 0 afterwards can come from this step alone.
        layout->SetUsedVertexCount(4);
        edit.EditSetSecure(step.bSecure);
        EXPECT_EQ((edit.iTypeFlags & HUDElement::kEditFlagSecure) != 0, step.bSecure);
        EXPECT_EQ(layout->GetUsedVertexCount(), step.bMarks ? 0u : 4u) << step.bSecure;
    }
    // The element holds no counted reference, so the pointer is taken back before the buffer is
    // released and the element destroyed.
    edit.pTextGeometry = nullptr;
    layout->Release();
}

TEST(HUDEditSliderCheckTest, TheThumbIsFlushWithEitherEndAndRestsAtTheStartOfAnEmptyRange) {
    // A slider four times as long as it is thick: the thumb is a quarter of its length.
    const struct {
        u8 iDirection;
        // Height over width, so a horizontal slider has 0.25 and a vertical one 4. The thumb's
        // share of the length is the aspect itself in the first case and 1 / 4 in the second; at
        // the far end it therefore starts at 1 - 0.25 = 0.75.
        float fAspect;
        s16 iValue;
        Vector2 oMin, oMax;
    } cases[] = {
        {0, 0.25f, 0, Vector2(0.0f, 0.0f), Vector2(0.25f, 1.0f)},
        {0, 0.25f, 255, Vector2(0.75f, 0.0f), Vector2(1.0f, 1.0f)},
        {1, 0.25f, 0, Vector2(0.75f, 0.0f), Vector2(1.0f, 1.0f)},
        {1, 0.25f, 255, Vector2(0.0f, 0.0f), Vector2(0.25f, 1.0f)},
        {2, 4.0f, 0, Vector2(0.0f, 0.0f), Vector2(1.0f, 0.25f)},
        {2, 4.0f, 255, Vector2(0.0f, 0.75f), Vector2(1.0f, 1.0f)},
        {3, 4.0f, 0, Vector2(0.0f, 0.75f), Vector2(1.0f, 1.0f)},
        {3, 4.0f, 255, Vector2(0.0f, 0.0f), Vector2(1.0f, 0.25f)},
        {7, 4.0f, 100, Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f)},
    };
    // Directions 0 and 1 run along x from opposite ends, 2 and 3 along y. Direction 7 is none of
    // these, and there the thumb is expected to cover the whole slider.
    for (const auto& c : cases) {
        HUDElement slider;
        slider.SetType(HUDElement::kTypeSlider);
        slider.iProgressType = c.iDirection;
        slider.iSliderValue = c.iValue;
        EXPECT_EQ(slider.SliderGetThumbMin(c.fAspect), c.oMin) << int(c.iDirection) << " at " << c.iValue;
        EXPECT_EQ(slider.SliderGetThumbMax(c.fAspect), c.oMax) << int(c.iDirection) << " at " << c.iValue;
        // The rows with value 0 hold the bounds of the start position, which are the ones an empty
        // range must give as well.
        if (c.iValue != 0) continue;
        // An empty range has no position to show: the thumb rests at the start, never divided by the empty range.
        slider.iSliderMin = slider.iSliderMax = slider.iSliderValue = 40;
        EXPECT_EQ(slider.SliderGetThumbMin(c.fAspect), c.oMin) << "empty range, direction " << int(c.iDirection);
        EXPECT_EQ(slider.SliderGetThumbMax(c.fAspect), c.oMax) << "empty range, direction " << int(c.iDirection);
    }
}

TEST(HUDEditSliderCheckTest, AVerticalSliderNarrowerThanAMillionthHasNoThumbToHit) {
    TreeFixture f;
    HUDTree* tree = f.pTree;
    tree->fViewportAspectRatioInverse = 1.0f;
    for (u8 direction : {2, 3}) {
        // The two widths lie on either side of the 1e-6 limit.
        for (float width : {0.5f, 5e-7f}) {
            HUDElement* slider = tree->CreateElement(HUDElement::kTypeSlider, nullptr);
            slider->oSize = Vector2(width, 1.0f);
            slider->iProgressType = direction;
            // With width 0.5 and height 1 the thumb takes half the length. At 127 of 255 it runs
            // from about 0.25 to 0.75, so the centre is well inside it.
            slider->iSliderValue = 127;
            // The thumb's middle: the slider's centre, where the value is halfway along.
            const HUDTree::SubElement found = tree->FindUnderCursorSubElement(Vector2(0.0f, 0.0f), slider, 1.0f);
            EXPECT_EQ(found, width > 1e-6f ? HUDTree::kSubElementSliderThumb : HUDTree::kSubElementNone)
                << int(direction) << " of width " << width;
            tree->DestroyElement(slider);
        }
    }
}

}  // namespace
}  // namespace HUDEditSliderCheckTest
