// A list's scroll bar and rows on the recording device: slices, crops, colours, icons and texts.
#include "HUDDrawTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace HUDListDrawTest {
namespace {

using namespace HUDDrawTest;

// Box edges are sums such as 0.5 - 2 * 0.125 carried through the renderer in floats, so they are
// compared with this slack. It is far below the smallest piece measured here, the 0.05 of a scroll
// bar cap.
const float kListTolerance = 1e-5f;

// Textures without pixels, released with the set: the calls only pass them on.
struct ListTextures {
    // The loop variable is a reference to the array's pointer, so CreateEmpty writes into aAll
    // itself. With a plain copy the array would stay null and the destructor would call Release on
    // null pointers.
    ListTextures() {
        for (GFXTexture*& t : aAll) GFXTexture::CreateEmpty(t);
    }
    // Gives back the set's own references. The tests declare the set before the HUDDrawWorld, so
    // the world and its elements are destroyed first, while the textures are still held here.
    ~ListTextures() {
        for (GFXTexture* t : aAll) t->Release();
    }
    GFXTexture* aAll[4] = {};
};

// Whether the call spans left..right and bottom..top.
::testing::AssertionResult Spans(const DrawCall& call, float left, float bottom, float right, float top) {
    // Both arrays run left, bottom, right, top and are compared index by index, so their order
    // must stay the same. The first edge that differs ends the comparison, but the message prints
    // all four of both boxes.
    const float got[4] = {call.oMin.x, call.oMin.y, call.oMax.x, call.oMax.y};
    const float wanted[4] = {left, bottom, right, top};
    for (int i = 0; i < 4; ++i) {
        if (std::fabs(got[i] - wanted[i]) > kListTolerance)
            return ::testing::AssertionFailure() << "spans (" << got[0] << ", " << got[1] << ")-(" << got[2] << ", "
                                                 << got[3] << "), not (" << left << ", " << bottom << ")-(" << right
                                                 << ", " << top << ")";
    }
    return ::testing::AssertionSuccess();
}

// A list of the whole unit box, centred: HUD space from -0.5 to 0.5 both ways, so u maps to x = u - 0.5. No
// background and no border of its own: every call recorded is the list's content.
HUDElement* AddList(HUDDrawWorld& w, int rows) {
    HUDElement* list = w.Add(HUDElement::kTypeList);
    // Colours of alpha 0 keep the list's own box out of the recording. A visible background would
    // shift every index that the tests use into Drawn() by one.
    list->oBackgroundColor = 0;
    list->oBorderColor = 0;
    // The text holds the index a row had when it was added. It stays with the row after others are
    // removed, which is how a test can tell which rows are left.
    for (int i = 0; i < rows; ++i) list->ListAddItem(String(("row " + std::to_string(i)).c_str()), nullptr);
    return list;
}

// The default scroll bar: 0.05 wide, arrows 0.05 tall, so the track runs from y -0.45 to 0.45 at x 0.45..0.5.
const float kBarLeft = 0.45f, kBarRight = 0.5f, kTrackBottom = -0.45f, kTrackTop = 0.45f, kCap = 0.05f;

// Each case lists the track's slices in the order they are drawn: the middle first, then the top
// cap, then the bottom cap. With both caps the middle spans -0.40 to 0.40; where a cap has no
// image the middle runs on to that end of the track, -0.45 or 0.45.
TEST(RendererHUDListTest, TheScrollBarIsAlwaysDrawnSlicedByItsImages) {
    ListTextures t;
    GFXTexture* top = t.aAll[0];
    GFXTexture* middle = t.aAll[1];
    GFXTexture* bottom = t.aAll[2];
    struct Slice {
        float fBottom, fTop;
        const GFXTexture* pTexture;
    };
    struct Case {
        const char* sWhat;
        GFXTexture* pTop;
        GFXTexture* pBottom;
        // Compared with the recorded calls by index, so the order counts as well as the boxes.
        std::vector<Slice> aTrack;
    };
    const Case cases[] = {
        {"both caps", top, bottom,
         {{kTrackBottom + kCap, kTrackTop - kCap, middle}, {kTrackTop - kCap, kTrackTop, top},
          {kTrackBottom, kTrackBottom + kCap, bottom}}},
        {"the top cap only", top, nullptr,
         {{kTrackBottom, kTrackTop - kCap, middle}, {kTrackTop - kCap, kTrackTop, top}}},
        {"the bottom cap only", nullptr, bottom,
         {{kTrackBottom + kCap, kTrackTop, middle}, {kTrackBottom, kTrackBottom + kCap, bottom}}},
        {"no cap", nullptr, nullptr, {{kTrackBottom, kTrackTop, middle}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sWhat);
        // A new world for each case, so that no image or recorded call of the previous one is left
        // over.
        HUDDrawWorld w;
        HUDElement* list = AddList(w, 0);
        list->ListSetScrollBarBackgroundTopImage(c.pTop);
        list->ListSetScrollBarBackgroundMiddleImage(middle);
        list->ListSetScrollBarBackgroundBottomImage(c.pBottom);
        w.DrawFrame();
        const std::vector<DrawCall> calls = w.oDevice.Drawn();
        // The track's slices, two arrows and the thumb; an empty list has no rows.
        ASSERT_EQ(calls.size(), c.aTrack.size() + 3);
        for (size_t i = 0; i < c.aTrack.size(); ++i) {
            EXPECT_TRUE(Spans(calls[i], kBarLeft, c.aTrack[i].fBottom, kBarRight, c.aTrack[i].fTop)) << i;
            EXPECT_EQ(calls[i].pTexture, c.aTrack[i].pTexture) << i;
            EXPECT_EQ(calls[i].oColor, 0x000000FFu) << i;
        }
        // The index of the first call after the track. With both caps it is 3: the arrows are
        // calls 3 and 4, the thumb is call 5, and six calls are recorded in all.
        const size_t a = c.aTrack.size();
        EXPECT_TRUE(Spans(calls[a], kBarLeft, kTrackTop, kBarRight, 0.5f)) << "the top arrow";
        EXPECT_TRUE(Spans(calls[a + 1], kBarLeft, -0.5f, kBarRight, kTrackBottom)) << "the bottom arrow";
        EXPECT_EQ(calls[a].oColor, 0x555555FFu);
        EXPECT_TRUE(Spans(calls[a + 2], kBarLeft, kTrackBottom, kBarRight, kTrackTop)) << "a thumb filling the track";
        EXPECT_EQ(calls[a + 2].oColor, 0x666666FFu);
        for (const DrawCall& call : calls) EXPECT_TRUE(call.bFilled && call.iAddressingU == 1 && call.iFiltering == 1);
    }
}

// The track has no images here and is a single piece, so the calls are the track, two arrows, then
// the thumb in two pieces from index 3. Its middle slice runs from -0.45 to 0.40 and the cap takes
// the last 0.05 up to 0.45.
TEST(RendererHUDListTest, AThumbWithOnlyATopImageIsAMiddleSliceUnderATopCap) {
    ListTextures t;
    HUDDrawWorld w;
    HUDElement* list = AddList(w, 0);
    list->ListSetScrollBarForegroundTopImage(t.aAll[0]);
    list->ListSetScrollBarForegroundMiddleImage(t.aAll[1]);
    w.DrawFrame();
    const std::vector<DrawCall> calls = w.oDevice.Drawn();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_TRUE(Spans(calls[3], kBarLeft, kTrackBottom, kBarRight, kTrackTop - kCap));
    EXPECT_EQ(calls[3].pTexture, t.aAll[1]);
    EXPECT_TRUE(Spans(calls[4], kBarLeft, kTrackTop - kCap, kBarRight, kTrackTop));
    EXPECT_EQ(calls[4].pTexture, t.aAll[0]);
}

TEST(RendererHUDListTest, RowsTheirCropsColoursIconsAndTexts) {
    ListTextures t;
    GFXTexture* icon = t.aAll[0];
    GFXTexture* selectedImage = t.aAll[1];
    GFXTexture* rowImage = t.aAll[2];
    // An eighth of the list's height of 1, so eight rows fill the list exactly.
    const float rowH = 0.125f;
    struct Case {
        const char* sWhat;
        std::function<void(HUDElement&)> fBuild;
        // Gets the rectangles that follow the scroll bar's pieces, the texts on their own, and the
        // inverse aspect ratio needed to work out an icon's width.
        std::function<void(const std::vector<DrawCall>& rows, const std::vector<DrawCall>& texts, float inverse)> fCheck;
    };
    const Case cases[] = {
        {"item 0 even, item 1 odd, texts in the foreground colour",
         [&](HUDElement& l) {
             l.ListSetItemsBackgroundColorEven(0x112233FFu);
             l.ListSetItemsBackgroundColorOdd(0x445566FFu);
             l.ListSetItemsBackgroundImage(rowImage);
             l.oForegroundColor = 0xABCDEFFFu;
         },
         [&](const std::vector<DrawCall>& rows, const std::vector<DrawCall>& texts, float) {
             ASSERT_EQ(rows.size(), 2u);
             // Row 0 takes y 0.375 to 0.5 and row 1 takes 0.25 to 0.375. Both end at x 0.45, where
             // the scroll bar begins.
             EXPECT_TRUE(Spans(rows[0], -0.5f, 0.5f - rowH, kBarLeft, 0.5f));
             EXPECT_TRUE(Spans(rows[1], -0.5f, 0.5f - 2 * rowH, kBarLeft, 0.5f - rowH));
             EXPECT_EQ(rows[0].oColor, 0x112233FFu);
             EXPECT_EQ(rows[1].oColor, 0x445566FFu);
             EXPECT_EQ(rows[1].pTexture, rowImage);
             ASSERT_EQ(texts.size(), 2u);
             EXPECT_EQ(texts[1].sText, "row 1");
             EXPECT_EQ(texts[1].oColor, 0xABCDEFFFu);
             EXPECT_TRUE(Spans(texts[1], -0.5f, 0.5f - 2 * rowH, kBarLeft, 0.5f - rowH));
         }},
        {"a selected item takes the selected colours and image",
         [&](HUDElement& l) {
             l.ListSelectItemAt(1, true);
             l.ListSetItemsBackgroundColorSelected(0x0000FFFFu);
             l.ListSetItemsForegroundColorSelected(0xFF0000FFu);
             l.ListSetItemsBackgroundImageSelected(selectedImage);
         },
         [&](const std::vector<DrawCall>& rows, const std::vector<DrawCall>& texts, float) {
             ASSERT_EQ(rows.size(), 2u);
             EXPECT_EQ(rows[1].oColor, 0x0000FFFFu);
             EXPECT_EQ(rows[1].pTexture, selectedImage);
             EXPECT_EQ(rows[0].pTexture, nullptr);
             ASSERT_EQ(texts.size(), 2u);
             EXPECT_EQ(texts[1].oColor, 0xFF0000FFu);
         }},
        {"a cell with an icon and a text shows the icon alone, a square at its alignment's end",
         [&](HUDElement& l) {
             l.ListAddColumn();
             // The widths are shares of the items area, not of the whole list. That area is 0.95
             // wide, from -0.5 to 0.45, so half is 0.475 and the columns meet at x -0.025.
             l.ListSetColumnWidth(0, 0.5f);
             l.ListSetColumnWidth(1, 0.5f);
             // Opposite alignments push both icons against the line where the columns meet, so one
             // number, -0.025, checks an end of each column.
             l.ListSetColumnTextHorizontalAlignmentAt(0, HUDElement::kAlignRight);
             l.ListSetColumnTextHorizontalAlignmentAt(1, HUDElement::kAlignLeft);
             l.ListSetItemIconAt(0, 0, icon);
             l.ListSetItemIconAt(0, 1, icon);
             l.ListSetItemTextAt(0, 1, String("hidden"));
             l.ListSetItemTextAt(1, 1, String(""));
         },
         [&](const std::vector<DrawCall>& rows, const std::vector<DrawCall>& texts, float inverse) {
             ASSERT_EQ(rows.size(), 4u) << "row 0, its two icons, row 1";
             // A width in HUD units covers more pixels than the same height on a wide screen, so a
             // square's width is its height times the inverse ratio. At an inverse of 0.75 the
             // side would be 0.125 * 0.75 = 0.09375.
             const float side = rowH * inverse;
             EXPECT_TRUE(Spans(rows[1], -0.025f - side, 0.5f - rowH, -0.025f, 0.5f)) << "right end of column 0";
             EXPECT_TRUE(Spans(rows[2], -0.025f, 0.5f - rowH, -0.025f + side, 0.5f)) << "left end of column 1";
             EXPECT_EQ(rows[1].pTexture, icon);
             EXPECT_EQ(rows[1].oColor, 0x808080FFu);
             ASSERT_EQ(texts.size(), 1u) << "row 1's empty second text draws nothing";
             EXPECT_EQ(texts[0].sText, "row 1");
             EXPECT_TRUE(Spans(texts[0], -0.5f, 0.5f - 2 * rowH, -0.025f, 0.5f - rowH)) << "the first column";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sWhat);
        HUDDrawWorld w;
        HUDElement* list = AddList(w, 2);
        c.fBuild(*list);
        w.DrawFrame();
        // Rectangles and texts are fetched separately, so a row's text does not come between the
        // row backgrounds that the checks index.
        std::vector<DrawCall> shapes = w.oDevice.Drawn({"rect"});
        // Past the scroll bar's four pieces: the rows.
        ASSERT_GE(shapes.size(), 4u);
        // Without images the track and the thumb are one piece each, which with the two arrows
        // makes the four skipped here. The ratio is read after the frame because drawing the frame
        // updates it.
        c.fCheck(std::vector<DrawCall>(shapes.begin() + 4, shapes.end()), w.oDevice.Drawn({"text"}),
                 w.pHUD->fViewportAspectRatioInverse);
    }
}

TEST(RendererHUDListTest, HalfARowScrolledOffIsCutAtTheTopAndEveryRowMovesUp) {
    HUDDrawWorld w;
    HUDElement* list = AddList(w, 16);
    const float rowH = 0.125f;
    // Sixteen rows are two list heights: the range is 0.5 and p scrolls 2p list heights, so half a row is 1/32.
    // The last row shown, row 8, loses what the first one shows.
    const struct {
        const char* sCase;
        float fPosition;
        // The shares of a row cut from row 0 at the top and from row 8 at the bottom. At a quarter
        // of a row, row 8 begins 8 * 0.125 - 0.03125 = 0.96875 below the list's top; only 0.03125
        // of its 0.125 still fits, so 0.75 is cut.
        float fTopCrop, fBottomCrop;
    } cases[] = {
        {"half a row", 1.0f / 32.0f, 0.5f, 0.5f},
        {"a quarter of a row", 1.0f / 64.0f, 0.25f, 0.75f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        list->ListSetVScrollPos(c.fPosition);
        w.DrawFrame();
        const std::vector<DrawCall> shapes = w.oDevice.Drawn({"rect"});
        const std::vector<DrawCall> texts = w.oDevice.Drawn({"text"});
        ASSERT_EQ(shapes.size(), 4u + 9u) << "rows 0 to 8, the first and last in part";
        ASSERT_EQ(texts.size(), 9u);
        for (int k = 0; k < 9; ++k) {
            const DrawCall& row = shapes[4 + k];
            // The box keeps its full height and may stick out of the list, since the crops do the
            // cutting. Half a row scrolled puts row 0's top at 0.5625, above the list's 0.5, and
            // row 8 at -0.4375 down to -0.5625.
            const float top = 0.5f + c.fTopCrop * rowH - float(k) * rowH;
            EXPECT_TRUE(Spans(row, -0.5f, top - rowH, kBarLeft, top)) << k;
            EXPECT_EQ(row.oColor, 0x444444CCu) << k;
            EXPECT_FLOAT_EQ(row.aCrops[2], k == 0 ? c.fTopCrop : 0.0f) << k;
            EXPECT_FLOAT_EQ(row.aCrops[3], k == 8 ? c.fBottomCrop : 0.0f) << k;
            EXPECT_FLOAT_EQ(texts[k].aCrops[2], row.aCrops[2]) << k << ": the text is cut alike";
            EXPECT_FLOAT_EQ(texts[k].aCrops[3], row.aCrops[3]) << k;
            EXPECT_EQ(texts[k].sText, "row " + std::to_string(k));
        }
    }

    // Rows removed since the last scroll: the position stays, and only rows that exist are drawn.
    list->ListSetVScrollPos(0.5f);
    // Removing index 0 six times drops "row 0" to "row 5", as the others move up each time. Ten
    // rows are 1.25 list heights, so position 0.5 now scrolls 0.625, or five rows, and the first
    // row shown is the old row 11.
    for (int i = 0; i < 6; ++i) list->ListRemoveItemAt(0);
    w.DrawFrame();
    const std::vector<DrawCall> left = w.oDevice.Drawn({"text"});
    ASSERT_EQ(left.size(), 5u) << "rows 5 to 9 of the ten left";
    EXPECT_EQ(left.front().sText, "row 11");
    EXPECT_EQ(left.back().sText, "row 15");
}

TEST(RendererHUDListTest, AtHalfOpacityEachListColourKeepsHalfItsAlpha) {
    HUDDrawWorld w;
    HUDElement* list = AddList(w, 1);
    // DrawTreeElement is called directly here, without a frame around it, so the recording is
    // emptied by hand before counting.
    w.oDevice.aCalls.clear();
    w.pHUD->DrawTreeElement(list, Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f), 0.5f);
    const std::vector<DrawCall> calls = w.oDevice.Drawn();
    ASSERT_EQ(calls.size(), 6u) << "four scroll bar pieces, one row, one text";
    EXPECT_EQ(calls[0].oColor, 0x0000007Fu) << "255 at 0.5 is 127";
    // Index 4 is the row, after the four scroll bar pieces. A list colour's alpha is multiplied by
    // the opacity once, 204 * 0.5 = 102, while an element's own background counts its alpha twice.
    EXPECT_EQ(calls[4].oColor, 0x44444466u) << "0xCC at 0.5 is 0x66";
    EXPECT_EQ(GetGFXColorAlpha(calls[5].oColor), 127);
}

}  // namespace
}  // namespace HUDListDrawTest
