// The parts of lists and sliders under a point, the degenerate ellipse, and
// the focus search by direction.
#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"

#include <gtest/gtest.h>

namespace HUDTest {
namespace {

// A top-level element of the type centred at (x, y) with the size (w, h), in viewport space.
HUDElement* SearchElement(HUDTree* tree, HUDElement::Type type, float x, float y, float w, float h) {
    HUDElement* element = tree->CreateElement(type, nullptr);
    element->oPosition = Vector2(x, y);
    element->oSize = Vector2(w, h);
    return element;
}

TEST(HUDSearchTest, TheRowsScrollBarAndThumbsUnderAPoint) {
    TreeFixture f;
    HUDTree* tree = f.pTree;
    tree->fViewportAspectRatioInverse = 1.0f;
    // A list over the left half of the screen: u = x + 1, v = (y + 1) / 2. Sixteen rows of an eighth show half the
    // content: the scroll bar (u above 0.8) has arrows of a tenth and its thumb from v 0.5 to 0.9 at the top.
    HUDElement* list = SearchElement(tree, HUDElement::kTypeList, -0.5f, 0.0f, 1.0f, 2.0f);
    list->ListSetVScrollBarWidth(0.2f);
    list->ListSetVScrollBarArrowsHeight(0.1f);
    for (int i = 0; i < 16; ++i) list->ListAddItem(String("row"), nullptr);
    // A slider over the right half, twice as wide as high: its thumb is the box's first half (u below 0.5) at value 0.
    HUDElement* slider = SearchElement(tree, HUDElement::kTypeSlider, 0.5f, 0.0f, 1.0f, 0.5f);

    struct Case {
        const char* pWhat;
        Vector2 oPoint;
        HUDElement* pElement;
        HUDTree::SubElement eSub;
        int iItem;
    };
    const Case cases[] = {
        {"the first row", Vector2(-0.5f, 0.9f), list, HUDTree::kSubElementListItems, 0},
        {"the fifth row, v 0.45", Vector2(-0.5f, -0.1f), list, HUDTree::kSubElementListItems, 4},
        {"the top arrow", Vector2(-0.1f, 0.9f), list, HUDTree::kSubElementListTopArrow, -1},
        {"the bottom arrow", Vector2(-0.1f, -0.9f), list, HUDTree::kSubElementListBottomArrow, -1},
        {"the thumb", Vector2(-0.1f, 0.4f), list, HUDTree::kSubElementListScrollThumb, -1},
        {"the track below the thumb", Vector2(-0.1f, -0.4f), list, HUDTree::kSubElementNone, -1},
        {"the slider's thumb", Vector2(0.25f, 0.0f), slider, HUDTree::kSubElementSliderThumb, -1},
        {"the slider beside its thumb", Vector2(0.75f, 0.0f), slider, HUDTree::kSubElementNone, -1},
    };
    for (const Case& c : cases) {
        HUDTree::SubElement sub = HUDTree::kSubElementNone;
        int item = -1;
        EXPECT_EQ(tree->FindUnderCursorElement(c.oPoint, sub, item), c.pElement) << c.pWhat;
        EXPECT_EQ(sub, c.eSub) << c.pWhat;
        EXPECT_EQ(item, c.iItem) << c.pWhat;
    }

    // Scrolled to the end, the thumb sits at the bottom of the track and the rows move up.
    list->ListSetVScrollPos(1.0f);
    EXPECT_EQ(tree->FindUnderCursorSubElement(Vector2(-0.1f, -0.4f), list, 1.0f), HUDTree::kSubElementListScrollThumb);
    EXPECT_EQ(tree->FindUnderCursorListItem(Vector2(-0.5f, 0.9f), list, 1.0f), 8);

    // An empty range shows the thumb at the start, where it is found; no division by zero.
    slider->iSliderMin = slider->iSliderMax = 40;
    slider->iSliderValue = 40;
    EXPECT_EQ(tree->FindUnderCursorSubElement(Vector2(0.25f, 0.0f), slider, 1.0f), HUDTree::kSubElementSliderThumb);
    EXPECT_EQ(tree->FindUnderCursorSubElement(Vector2(0.75f, 0.0f), slider, 1.0f), HUDTree::kSubElementNone);
}

TEST(HUDSearchTest, AnEllipseNarrowerThanAMillionthIsNeverHitWhereARectangleIs) {
    TreeFixture f;
    HUDTree* tree = f.pTree;
    HUDElement* rectangle = SearchElement(tree, HUDElement::kTypeButton, 0.5f, 0.0f, 5e-7f, 1.0f);
    HUDElement* ellipse = SearchElement(tree, HUDElement::kTypeButton, -0.5f, 0.0f, 5e-7f, 1.0f);
    ellipse->iShapeType = 2;
    EXPECT_EQ(tree->FindUnderCoordElement(Vector2(0.5f, 0.0f)), rectangle);
    EXPECT_EQ(tree->FindUnderCoordElement(Vector2(-0.5f, 0.0f)), nullptr);
    u32 a = 5, b = 6;
    EXPECT_FALSE(tree->FindUnderCursorNavPoint(Vector2(0.0f, 0.0f), a, b));
    EXPECT_EQ(a + b, 11u) << "the outputs are left alone";
}

TEST(HUDSearchTest, TheNextFocusableElementInADirection) {
    TreeFixture f;
    HUDTree* tree = f.pTree;
    HUDElement* a = SearchElement(tree, HUDElement::kTypeButton, 0.0f, 0.5f, 0.1f, 0.1f);
    HUDElement* b = SearchElement(tree, HUDElement::kTypeButton, 0.5f, 0.0f, 0.1f, 0.1f);
    HUDElement* c = SearchElement(tree, HUDElement::kTypeButton, -0.5f, -0.5f, 0.1f, 0.1f);
    HUDElement* hidden = SearchElement(tree, HUDElement::kTypeButton, 0.9f, 0.9f, 0.1f, 0.1f);
    hidden->iFlags &= ~u32(HUDElement::kFlagVisible);
    HUDElement* transparent = SearchElement(tree, HUDElement::kTypeButton, 0.95f, 0.95f, 0.1f, 0.1f);
    transparent->iOpacity = 0;
    // Neither active nor focusable: still a candidate.
    HUDElement* inert = SearchElement(tree, HUDElement::kTypeButton, -0.9f, 0.9f, 0.1f, 0.1f);
    inert->iFlags &= ~u32(HUDElement::kFlagActive | HUDElement::kFlagFocusable);
    HUDElement* level = SearchElement(tree, HUDElement::kTypeButton, 0.4f, 0.0f, 0.1f, 0.1f);
    // A child is not a top-level element.
    HUDElement* box = SearchElement(tree, HUDElement::kTypeContainer, -2.0f, -2.0f, 0.1f, 0.1f);
    box->ContainerAddChild(SearchElement(tree, HUDElement::kTypeButton, 20.0f, -18.0f, 0.1f, 0.1f));

    struct Case {
        const char* pWhat;
        HUDElement* pFrom;
        HUDTree::Direction eDirection;
        HUDElement* pExpected;
    };
    const Case cases[] = {
        {"up from the bottom-right corner", nullptr, HUDTree::kDirectionUp, b},
        {"down from the top-left corner", nullptr, HUDTree::kDirectionDown, inert},
        {"right from the top-left corner", nullptr, HUDTree::kDirectionRight, inert},
        {"left from the top-right corner: a tie, the first in list order", nullptr, HUDTree::kDirectionLeft, a},
        {"down from b: the element level with it is never chosen", b, HUDTree::kDirectionDown, c},
        {"left from b", b, HUDTree::kDirectionLeft, level},
        {"up from a: hidden and transparent ones are skipped", a, HUDTree::kDirectionUp, inert},
        {"right from a", a, HUDTree::kDirectionRight, level},
        {"down from c: the container, never its child", c, HUDTree::kDirectionDown, box},
        {"left from the container: nothing there", box, HUDTree::kDirectionLeft, nullptr},
        {"an unknown direction", nullptr, HUDTree::Direction(7), nullptr},
    };
    for (const Case& test : cases)
        EXPECT_EQ(tree->FindNextFocusableElement(test.pFrom, test.eDirection), test.pExpected) << test.pWhat;
}

}  // namespace
}  // namespace HUDTest
