/*
 * Checks the Lua functions that edit and read list components, comparing what short scripts probe
 * with what the C++ element holds afterwards. A table of cases drives one loop: a list is made and
 * filled, RunOnList runs the script and joins its probes, the case's check inspects the element,
 * and the list is destroyed. The world, two textures and an action are shared by the cases, so a
 * list must go before the next one takes its tag. A texture reference count taken before the loop
 * is compared after it, which ties the destruction of lists to the release of their images.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_HUD.h"

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include "tests/EngineCore/HighLevel/API/HUDPackageTestSupport.h"
#include "tests/EngineCore/HighLevel/Game/GameTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace HUDListsTest {
namespace {

using namespace Veltane::EngineCore;
using HUDPackageTest::World;

// Runs `text` with l the list tagged "l" and a the action tagged "a"; returns the probes joined by "|".
std::string RunOnList(World& world, const std::string& text) {
    // The two handles are looked up anew on each call because Lua locals end with their chunk. A
    // failed run is reported with its script but does not stop the test, so the probes gathered so
    // far are still returned and compared.
    EXPECT_TRUE(world.Run("local l, a = hud.getComponent(me, 'l'), hud.getAction(me, 'a') " + text)) << text;
    std::string joined;
    // The separator goes in only once something has been joined, so two probe calls give "1, 2|1,
    // 2" and a script that probes nothing gives "", which is what the cases without a probe
    // expect.
    for (const std::string& probe : world.Probes()) joined += (joined.empty() ? "" : "|") + probe;
    return joined;
}

TEST(AIScriptAPI_HUD_Lists, TheEdgeCasesFromLua) {
    World world;
    // Scripts refer to the textures by these names, while the checks compare the element's image
    // pointers with the returned resources.
    Resource* top = world.Register(Resource::kTypeTexture, "top");
    Resource* bottom = world.Register(Resource::kTypeTexture, "bottom");
    // The reference count of top is read further down, so a failed registration has to end the
    // test here.
    ASSERT_TRUE(top && bottom);
    struct Case {
        const char* sWhat;
        int iItems;  // the list is made afresh with this many items "i0", "i1", ...
        const char* sLua;
        const char* sProbes;
        // Runs after the script and before the list is destroyed, for state that the Lua getters
        // do not show.
        std::function<bool(HUDElement&)> fCheck;
    };
    // For cases whose probes already say everything.
    const auto nothing = [](HUDElement&) { return true; };
    // A result of 4.2949673e+09 is 4294967295 printed in single precision and stands for "no such
    // index": with items 1 and 3 selected, selected item 1 is 3 and selected item 2 does not
    // exist. A nil list gives 0 from the getters that return a count or a selected index. Scroll
    // positions are percentages of the reachable distance: with 16 items 100 leads to 0.5, so 50
    // leads to 0.25.
    const Case cases[] = {
        {"items are appended and read by column", 0,
         "probe(hud.addListItem(l, 'a'), hud.addListItem(l, 'b'), hud.getListItemCount(l)) "
         "probe(hud.getListItemTextAt(l, 1, 0), hud.getListItemTextAt(l, 1, 1), hud.getListItemTextAt(l, 5, 0), "
         "hud.addListItem(nil, 'c'), hud.getListItemCount(nil))",
         "0, 1, 2|'b', '', '', nil, 0", nothing},
        // Removing the first item leaves the last slot's old bytes behind the count: an index equal to the count
        // must not reach them.
        {"an index equal to the item count names no item", 3,
         "hud.setListItemIconAt(l, 2, 0, 'top') hud.removeListItemAt(l, 0) "
         "probe(hud.getListItemCount(l), hud.getListItemTextAt(l, 2, 0), hud.getListItemIconAt(l, 2, 0), "
         "hud.getListItemTextAt(l, 1, 0), hud.getListItemIconAt(l, 1, 0))",
         "2, '', '', 'i2', 'top'", nothing},
        {"a text past the item's texts grows them", 1,
         "hud.setListItemTextAt(l, 0, 3, 'd') probe(hud.getListItemTextAt(l, 0, 2), hud.getListItemTextAt(l, 0, 3))",
         "'', 'd'", [](HUDElement& l) { return l.aListItems[0].aTexts.GetCount() == 4; }},
        {"a column no row may have is refused", 1, "hud.setListItemTextAt(l, 0, 4294967295, 'x')", "",
         [](HUDElement& l) { return l.aListItems[0].aTexts.GetCount() == 1; }},
        {"removing the first item moves the others up", 3,
         "hud.removeListItemAt(l, 0) hud.removeListItemAt(l, 7) probe(hud.getListItemCount(l), "
         "hud.getListItemTextAt(l, 0, 0))",
         "2, 'i1'", nothing},
        {"columns", 0,
         "probe(hud.getListColumnCount(l), hud.addListColumn(l), hud.addListColumn(nil)) "
         "hud.setListColumnWidthAt(l, 1, 50) hud.setListColumnWidthAt(l, 2, 50) "
         "hud.setListColumnTextAlignmentAt(l, 1, hud.kAlignRight, 260)",
         "1, 1, 4.2949673e+09",
         [](HUDElement& l) {
             // A list starts with one column of width 1.0, so addListColumn returns index 1 and a
             // width set at index 2 meets no column. Width 50 is a percentage and is stored as
             // 0.5, and alignment 260 keeps its low byte, 260 - 256 = 4.
             return l.aListColumns.GetCount() == 2 && l.aListColumns[1].fWidth == 0.5f &&
                    l.aListColumns[0].fWidth == 1.0f && l.aListColumns[1].iTextAlignmentH == 2 &&
                    l.aListColumns[1].iTextAlignmentV == 4;
         }},
        {"columns cannot be removed", 0, "hud.removeListColumnAt(l, 0) hud.removeListColumnAt(nil, 0)", "",
         [](HUDElement& l) {
             const auto& lines = GameTest::LogRecorder::Lines();
             return l.aListColumns.GetCount() == 1 && lines.size() == 1 && lines[0] == "E TODO";
         }},
        {"single selection with toggling off", 4,
         "hud.selectListItemAt(l, 0, true) hud.enableListSingleSelection(l, true) hud.selectListItemAt(l, 2, true) "
         "probe(hud.getListSelectedItemCount(l), hud.getListSelectedItemAt(l, 0)) "
         "hud.enableListSingleSelectionToggling(l, false) hud.selectListItemAt(l, 2, false) "
         "probe(hud.getListSelectedItemCount(l), hud.getListSelectedItemAt(l, 0))",
         "1, 2|1, 2", nothing},
        {"the n-th selected item", 4,
         "hud.selectListItemAt(l, 1, true) hud.selectListItemAt(l, 3, true) "
         "probe(hud.getListSelectedItemAt(l, 1), hud.getListSelectedItemAt(l, 2), hud.getListSelectedItemAt(nil, 0)) "
         "hud.enableListSelection(l, false) probe(hud.getListSelectedItemCount(l)) "
         "hud.enableListSelection(l, true) hud.selectListAllItems(l, true) probe(hud.getListSelectedItemCount(l))",
         "3, 4.2949673e+09, 0|0|4", nothing},
        {"all rows of a single-selection list leave the last one selected", 5,
         "hud.enableListSingleSelection(l, true) hud.selectListItemAt(l, 1, true) hud.selectListAllItems(l, true) "
         "probe(hud.getListSelectedItemCount(l), hud.getListSelectedItemAt(l, 0))",
         "1, 4", nothing},
        {"rows of no height show nowhere", 20,
         "hud.setListItemsHeight(l, 0)", "",
         [](HUDElement& l) {
             // Both calls need a float argument, but its value afterwards is not part of the
             // check. With a height of 0 no row can be placed, and -1 is the answer for "none"
             // even though there are 20 items.
             float hidden = 0.0f;
             return l.ListGetFirstVisibleItem(hidden) == -1 && l.ListGetLastVisibleItem(hidden) == -1;
         }},
        {"half way down and back", 16,
         "hud.setListVerticalScrollPos(l, 50) probe(hud.getListVerticalScrollPos(l))", "50", [](HUDElement& l) { return l.ListGetVScrollPos() == 0.25f; }},
        {"items that fit do not scroll", 4,
         "hud.setListVerticalScrollPos(l, 80) probe(hud.getListVerticalScrollPos(l), hud.getListVerticalScrollPos(nil))",
         "0, 0", [](HUDElement& l) { return l.fListVScrollTarget == 0.0f; }},
        {"smooth scrolling moves only the target", 16,
         "hud.enableListSmoothScrolling(l, true) hud.setListVerticalScrollPos(l, 100) "
         "probe(hud.getListVerticalScrollPos(l))",
         "0", [](HUDElement& l) { return l.fListVScrollTarget == 0.5f; }},
        {"byte colours", 0,
         "probe(hud.setListItemsBackgroundColor(l, 255, 0, 0, 128), hud.setListScrollBarArrowColor(nil, 1, 2, 3, 4)) "
         "hud.setListItemsForegroundColorSelected(l, 256, 1, 2, 3)",
         "true, false",
         [](HUDElement& l) {
             // Colours are packed with red in the top byte and alpha in the lowest, so 255, 0, 0,
             // 128 becomes 0xFF000080, and the one background setter fills both the odd and the
             // even rows. A component of 256 keeps its low byte, 0, which makes 256, 1, 2, 3 into
             // 0x00010203.
             return l.oListItemsBackgroundColorOdd == 0xFF000080u && l.oListItemsBackgroundColorEven == 0xFF000080u &&
                    l.oListItemsForegroundColorSelected == 0x00010203u;
         }},
        {"scroll bar images: an empty name removes, an unknown one keeps", 0,
         "probe(hud.setListScrollBarArrowImages(l, 'top', 'bottom')) "
         "probe(hud.setListScrollBarArrowImages(l, '', 'nope')) "
         "probe(hud.setListScrollBarArrowImages(l, 'nope', 'none'), hud.setListScrollBarArrowImages(nil, '', '')) "
         "probe(hud.setListScrollBarForegroundImages(l, 'top', '', 'bottom'))",
         "true|true|false, false|true",
         [&](HUDElement& l) {
             // The third arrow call finds neither of its names, so it returns false and leaves
             // both slots as the second call left them. The lambda captures by reference because
             // it compares with top and bottom by address.
             return l.pListScrollBarArrowTopImage == nullptr && l.pListScrollBarArrowBottomImage == bottom &&
                    l.pListScrollBarForegroundTopImage == top && l.pListScrollBarForegroundBottomImage == bottom;
         }},
        {"item images and icons by name", 2,
         "hud.setListItemsBackgroundImage(l, 'top') hud.setListItemsBackgroundImageSelected(l, 'bottom') "
         "hud.setListItemsBackgroundImageSelected(l, 'nope') hud.setListItemIconAt(l, 1, 2, 'top') "
         "hud.setListItemIconAt(l, 1, 0, 'nope') hud.setListItemIconAt(l, 9, 0, 'top') "
         "probe(hud.getListItemIconAt(l, 1, 2), hud.getListItemIconAt(l, 1, 1), hud.getListItemIconAt(l, 0, 0), "
         "hud.getListItemIconAt(l, 1, 3))",
         "'top', '', '', ''",
         [&](HUDElement& l) {
             // Setting column 2 grows the item's icons to three, with the skipped columns reading
             // as ''. The count is still 3 at the end, so reading column 3 adds nothing, and the
             // unknown name 'nope' leaves the selected background as it was.
             return l.pListItemsBackgroundImage == top && l.pListItemsBackgroundImageSelected == bottom &&
                    l.aListItems[1].aIcons.GetCount() == 3;
         }},
        {"metrics and text look are stored as they come", 0,
         "hud.setListItemsHeight(l, 10) hud.setListIconsHeight(l, -20) hud.setListTextLeftMargin(l, 5) "
         "hud.setListVerticalScrollBarWidth(l, 3) hud.setListVerticalScrollBarArrowHeight(l, 4) "
         "hud.setListTextCase(l, 257) hud.setListTextDirection(l, 1) hud.setListTextEncoding(l, -1) "
         "probe(hud.setListTextFont(l, 'nope'))",
         "false",
         [](HUDElement& l) {
             // The expected values repeat the multiplication by 0.01f because the comparison is
             // exact and a literal such as 0.1f could round differently. A negative height is kept
             // as it is, while the byte-sized settings keep the low byte: 257 becomes 1 and -1
             // becomes 255.
             return l.fListItemsHeight == 10.0f * 0.01f && l.fListIconsHeight == -20.0f * 0.01f &&
                    l.fListTextLeftMargin == 5.0f * 0.01f && l.fListVScrollBarWidth == 3.0f * 0.01f &&
                    l.fListVScrollBarArrowsHeight == 4.0f * 0.01f && l.iTextCase == 1 && l.iTextDirection == 1 &&
                    l.iTextEncoding == 255;
         }},
        {"the selection action is set and cleared", 0,
         "hud.setListOnSelectionChangedAction(l, a) probe(hud.getComponentType(l)) "
         "hud.setListOnSelectionChangedAction(l, nil)",
         "3", [](HUDElement& l) { return l.pPrimaryAction == nullptr; }},
    };
    // Made once for the whole loop, since destroying a list leaves the action in place and
    // RunOnList finds it by its tag.
    world.Mine().CreateAction("a");
    // Taken after registration and before the first list, so any difference at the end comes from
    // the cases.
    const u32 baseline = top->GetRefCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sWhat);
        // The recorder lives for one case, and the column removal check reads its lines while it
        // is still in scope.
        GameTest::LogRecorder log;
        HUDElement* list = world.Mine().CreateElement(HUDElement::kTypeList, "l");
        // The texts are numbered from zero so that a probe shows which item moved: after item 0 is
        // removed from three, index 0 reads 'i1'.
        for (int i = 0; i < c.iItems; ++i) list->ListAddItem(String(("i" + std::to_string(i)).c_str()), nullptr);
        // Expectations rather than assertions are used here, so a failing case still reaches the
        // destruction below and the next case starts with one list tagged "l".
        EXPECT_EQ(RunOnList(world, c.sLua), c.sProbes);
        EXPECT_TRUE(c.fCheck(*list));
        // Frees the tag for the next round and gives back the images the list held, on which the
        // final count depends.
        world.Mine().DestroyElement(list);
    }
    EXPECT_EQ(top->GetRefCount(), baseline) << "every list let go of its references";
}

}  // namespace
}  // namespace HUDListsTest
