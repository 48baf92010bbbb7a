// The list element: its scroll model with smoothing, and its rows and columns.
#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"
#include "tests/EngineCore/LowLevel/Core/ContainerTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <limits>
#include <string>

namespace HUDListTest {
namespace {

using namespace HUDTest;

// The clock the list's scroll timer reads, in nanoseconds.
u64 gListClock = 0;
u64 ListClock() { return gListClock; }

// The list timer reads the test's clock while one lives.
struct ListClockSeam {
    ListClockSeam() {
        gListClock = 1000000000ull;
        Timer::SetClockSource(ListClock);
    }
    ~ListClockSeam() { Timer::SetClockSource(nullptr); }
    void Advance(double seconds) { gListClock += u64(seconds * 1e9); }
};

// A list element with `rows` rows "r0", "r1", ...
void FillList(HUDElement& list, int rows) {
    list.SetType(HUDElement::kTypeList);
    for (int i = 0; i < rows; ++i) list.ListAddItem(String(("r" + std::to_string(i)).c_str()), nullptr);
}

TEST(HUDListTest, EightRowsFitANinthScrollsAndPositionsAreClamped) {
    HUDElement list;
    FillList(list, 8);
    EXPECT_EQ(list.ListGetVScrollRange(), 0.0f) << "eight rows of 0.125 fill the list";
    EXPECT_EQ(list.ListGetVScrollBarForegroundMax().y - list.ListGetVScrollBarForegroundMin().y,
              list.ListGetVScrollBarBackgroundMax().y - list.ListGetVScrollBarBackgroundMin().y)
        << "the thumb fills the track";
    list.ListScrollDown();
    EXPECT_EQ(list.fListVScrollTarget, 0.0f);
    list.ListAddItem(String("r8"), nullptr);
    EXPECT_FLOAT_EQ(list.ListGetVScrollRange(), 1.0f - 1.0f / 1.125f);

    // Sixteen rows: range 0.5.
    FillList(list, 0);
    for (int i = 0; i < 16; ++i) list.ListAddItem(String("r"), nullptr);
    const struct {
        float fAsked, fSet;
    } positions[] = {{2.0f, 0.5f}, {-1.0f, 0.0f}, {0.25f, 0.25f}, {std::nanf(""), 0.0f}};
    for (const auto& p : positions) {
        list.ListSetVScrollPos(p.fAsked);
        EXPECT_EQ(list.ListGetVScrollPos(), p.fSet) << p.fAsked;
        EXPECT_EQ(list.fListVScrollTarget, p.fSet) << p.fAsked;
    }
}

TEST(HUDListTest, SmoothScrollingStepsAQuarterPerTwentiethAndHalfAfterAPause) {
    ListClockSeam clock;
    HUDElement list;
    FillList(list, 16);
    list.ListEnableSmoothScrolling(true);
    list.oListScrollTimer.Reset();
    const float target = 0.2f;
    list.ListSetVScrollPos(target);
    EXPECT_EQ(list.ListGetVScrollPos(), 0.0f) << "only the target moves";
    EXPECT_EQ(list.fListVScrollTarget, target);

    clock.Advance(0.05);
    list.ListUpdateVScrollPos();
    EXPECT_NEAR(list.ListGetVScrollPos(), 0.25f * target, 1e-6f) << "5 x 0.05 of the way";
    clock.Advance(0.05);
    list.ListUpdateVScrollPos();
    EXPECT_NEAR(list.ListGetVScrollPos(), 0.25f * target + 0.25f * 0.75f * target, 1e-6f);

    // After a pause the step is held to 0.1 s: half the way.
    clock.Advance(3.0);
    const float before = list.ListGetVScrollPos();
    list.ListUpdateVScrollPos();
    EXPECT_NEAR(list.ListGetVScrollPos(), before + 0.5f * (target - before), 1e-6f);

    // At rest nothing moves, and the timer keeps running from the last step.
    list.fListVScrollPos = list.fListVScrollTarget;
    clock.Advance(1.0);
    list.ListUpdateVScrollPos();
    EXPECT_EQ(list.ListGetVScrollPos(), target);

    // Two rows down while smoothing: the target goes two rows from where it was.
    const float row = list.fListItemsHeight / (16.0f * list.fListItemsHeight);
    list.ListScrollDown();
    list.ListScrollDown();
    EXPECT_FLOAT_EQ(list.fListVScrollTarget, target + 2.0f * row);
    EXPECT_EQ(list.ListGetVScrollPos(), target);
    // And one up: a row back from the target, not from the shown position.
    list.ListScrollUp();
    EXPECT_FLOAT_EQ(list.fListVScrollTarget, target + row);
    EXPECT_EQ(list.ListGetVScrollPos(), target);
    // Up at the top stays at the top.
    list.ListEnableSmoothScrolling(false);
    list.ListSetVScrollPos(0.0f);
    list.ListScrollUp();
    EXPECT_EQ(list.fListVScrollTarget, 0.0f);
}

// A row shorter than the smallest shown height (1/1024 of the list) shows nowhere, whatever the scroll position.
TEST(HUDListTest, RowsTooShortToSeeShowNowhere) {
    const struct {
        float fHeight;
        int iFirst, iLast;
    } cases[] = {
        {0.0f, -1, -1},           {-0.125f, -1, -1}, {std::nanf(""), -1, -1},
        {1.0f / 2048.0f, -1, -1}, {1.0f / 1024.0f, 0, 1024}, {0.125f, 0, 8},
    };
    for (const auto& c : cases) {
        HUDElement list;
        FillList(list, 2000);
        list.ListSetItemsHeight(c.fHeight);
        float hidden = 0.0f;
        EXPECT_EQ(list.ListGetFirstVisibleItem(hidden), c.iFirst) << c.fHeight;
        EXPECT_EQ(list.ListGetLastVisibleItem(hidden), c.iLast) << c.fHeight;
    }
}

// Selecting all rows of a single-selection list clears them once, not once a row: the bound only catches the
// quadratic way, which takes minutes here.
TEST(HUDListTest, SelectingAllRowsOfASingleSelectionListIsOnePass) {
    HUDElement list;
    list.SetType(HUDElement::kTypeList);
    const u32 rows = 400000;
    // Room made first: the rows' array otherwise grows by a fixed step, copying every row each time.
    ASSERT_TRUE(list.aListItems.Grow(rows));
    for (u32 i = 0; i < rows; ++i) list.ListAddItem(String(), nullptr);
    list.ListEnableSingleSelection(true);
    list.ListSelectItemAt(7, true);
    const auto began = std::chrono::steady_clock::now();
    list.ListSelectAllItems(true);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    // Only a hang bound: done once, this takes well under a second; the quadratic walk it replaced ran for
    // many minutes at this size. How fast it is belongs to the benchmarks.
    EXPECT_LT(took.count(), 300.0) << "hang bound";
    EXPECT_EQ(list.ListGetSelectedItemCount(), 1u);
    EXPECT_EQ(list.ListGetSelectedItemAt(0), rows - 1);
    // Taken from the back: the element's own removal from the front moves every remaining row each time.
    for (u32 i = rows; i-- > 0;) list.ListRemoveItemAt(i);
}

TEST(HUDListTest, VisibleRowsOfAHugeRowHeightSaturateInsteadOfConvertingNaN) {
    HUDElement list;
    FillList(list, 3);
    // A script's 1e300 is infinite as a float.
    list.ListSetItemsHeight(std::numeric_limits<float>::infinity());
    list.fListVScrollPos = 0.5f;
    float hidden = -1.0f;
    const int first = list.ListGetFirstVisibleItem(hidden);
    EXPECT_GE(first, 0);
    EXPECT_LE(first, INT_MAX);
    EXPECT_TRUE(hidden >= 0.0f && hidden <= 1.0f) << hidden;
    const int last = list.ListGetLastVisibleItem(hidden);
    EXPECT_TRUE(last >= 0 && last <= 2) << last;
    EXPECT_TRUE(hidden >= 0.0f && hidden <= 1.0f) << hidden;
}

TEST(HUDListTest, CellsGrowRowsToTheirColumnAndIconsAreCounted) {
    GFXTexture* a = nullptr;
    GFXTexture* b = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(a) && GFXTexture::CreateEmpty(b));
    {
        HUDElement list;
        FillList(list, 2);
        list.ListSetItemTextAt(0, 3, String("d"));
        const auto& texts = list.aListItems[0].aTexts;
        ASSERT_EQ(texts.GetCount(), 4u);
        EXPECT_EQ(texts[0], String("r0"));
        EXPECT_TRUE(texts[1].IsEmpty() && texts[2].IsEmpty());
        EXPECT_EQ(texts[3], String("d"));
        list.ListSetItemTextAt(5, 0, String("x"));
        EXPECT_EQ(list.aListItems[1].aTexts.GetCount(), 1u) << "a row out of range changes nothing";

        list.ListSetItemIconAt(1, 2, a);
        list.ListSetItemIconAt(1, 2, a);
        ASSERT_EQ(list.aListItems[1].aIcons.GetCount(), 3u);
        EXPECT_EQ(list.aListItems[1].aIcons[1], nullptr);
        EXPECT_EQ(a->GetRefCount(), 2u) << "the same icon again takes no second reference";
        list.ListSetItemIconAt(1, 2, b);
        EXPECT_EQ(a->GetRefCount(), 1u);
        list.ListSetItemIconAt(1, 0, a);
        list.ListSetItemIconAt(1, 0, nullptr);
        EXPECT_EQ(a->GetRefCount(), 1u) << "a null icon releases the old one";
        list.ListSetItemIconAt(0, 1, a);
        list.ListRemoveItemAt(0);
        EXPECT_EQ(a->GetRefCount(), 1u) << "a removed row lets go of its icons";
        list.ListSetItemIconAt(0, 0, a);
    }
    EXPECT_EQ(a->GetRefCount(), 1u) << "destruction lets go of every icon";
    EXPECT_EQ(b->GetRefCount(), 1u);
    a->Release();
    b->Release();
}

TEST(HUDListTest, ColumnSettersIgnoreColumnsPastTheCountAndFarColumnsAreRefused) {
    HUDElement list;
    FillList(list, 1);
    list.ListAddColumn();
    list.ListSetColumnWidth(1, 0.5f);
    list.ListSetColumnTextHorizontalAlignmentAt(1, HUDElement::kAlignRight);
    list.ListSetColumnTextVerticalAlignmentAt(0, HUDElement::kAlignTop);
    list.ListSetColumnWidth(2, 0.25f);
    list.ListSetColumnTextHorizontalAlignmentAt(2, HUDElement::kAlignLeft);
    list.ListSetColumnTextVerticalAlignmentAt(0xFFFFFFFFu, HUDElement::kAlignLeft);
    ASSERT_EQ(list.aListColumns.GetCount(), 2u);
    EXPECT_EQ(list.aListColumns[1].fWidth, 0.5f);
    EXPECT_EQ(list.aListColumns[1].iTextAlignmentH, HUDElement::kAlignRight);
    EXPECT_EQ(list.aListColumns[0].iTextAlignmentV, HUDElement::kAlignTop);
    EXPECT_EQ(list.aListColumns[0].fWidth, 1.0f);

    LogRecorder log;
    for (u32 column : {HUDElement::kMaxListColumn, 0xFFFFFFFFu}) {
        list.ListSetItemTextAt(0, column, String("far"));
        list.ListSetItemIconAt(0, column, nullptr);
    }
    EXPECT_EQ(list.aListItems[0].aTexts.GetCount(), 1u);
    EXPECT_EQ(list.aListItems[0].aIcons.GetCount(), 1u);
    ASSERT_EQ(LogRecorder::Lines().size(), 4u);
    EXPECT_EQ(LogRecorder::Lines()[3].compare(0, 33, "W List column 4294967295 refused:"), 0) << LogRecorder::Lines()[3];
    list.ListSetItemTextAt(0, HUDElement::kMaxListColumn - 1, String("last"));
    EXPECT_EQ(list.aListItems[0].aTexts.GetCount(), HUDElement::kMaxListColumn);
}

TEST(HUDListTest, AFailingHeapLeavesTheListAsItWas) {
    HUDElement list;
    FillList(list, 1);
    {
        ContainerTest::ScopedHeap heap = ContainerTest::ScopedHeap::Failing(0);
        list.ListSetItemTextAt(0, 40, String("x"));
        list.ListSetItemIconAt(0, 40, nullptr);
        for (int i = 0; i < 10; ++i) list.ListAddItem(String("more"), nullptr);
        for (int i = 0; i < 10; ++i) list.ListAddColumn();
    }
    // What the first blocks held may have room to spare: the appends that fit are there whole, the rest are not.
    for (u32 i = 0; i < list.aListItems.GetCount(); ++i) {
        EXPECT_EQ(list.aListItems[i].aTexts.GetCount(), 1u) << i;
        EXPECT_EQ(list.aListItems[i].aIcons.GetCount(), 1u) << i;
    }
    EXPECT_LT(list.aListItems.GetCount(), 11u);
    EXPECT_LT(list.aListColumns.GetCount(), 11u);
    EXPECT_EQ(list.aListItems[0].aTexts[0], String("r0"));
}

}  // namespace
}  // namespace HUDListTest
