// The HUD manager's calls on a recording device: what each element type
// draws and with which arguments, the coverage test, the queues' references,
// the matrices and aspect around a frame, and the off-screen outputs.
#include "HUDDrawTestSupport.h"

#include "EngineCore/HighLevel/Rendering/RendererEffectManager.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace HUDDrawTest {
namespace {

const float kTolerance = 1e-5f;

// Colours are written as red, green, blue, alpha from the highest byte down, so this is the last
// byte: 0x11223380 gives 128.
u8 Alpha(GFXColor colour) { return GetGFXColorAlpha(colour); }

// Takes the edges in HUD units, where the screen runs from -1 to 1 both ways and y grows upwards.
// The checks do not stop at the first failure, so a misplaced box reports each edge that is off,
// labelled with the case's name.
void ExpectBox(const DrawCall& call, float left, float bottom, float right, float top, const std::string& what) {
    EXPECT_NEAR(call.oMin.x, left, kTolerance) << what;
    EXPECT_NEAR(call.oMin.y, bottom, kTolerance) << what;
    EXPECT_NEAR(call.oMax.x, right, kTolerance) << what;
    EXPECT_NEAR(call.oMax.y, top, kTolerance) << what;
}

// A texture object without pixels: the calls only pass it on.
GFXTexture* NewTexture() {
    // The caller owns the reference that comes with the new texture: it must release it after
    // handing the texture to a setter, or give it to something that takes it over.
    GFXTexture* texture = nullptr;
    GFXTexture::CreateEmpty(texture);
    return texture;
}

// Drawing calls -----------------------------------------------------------------------------------------------------

TEST(RendererHUDManagerTest, WhatEachElementDraws) {
    // One case is a scene and what it must record. The checks see only the recording device, so an
    // element is identified by its place in the drawing order, and the target's size matters
    // wherever a square or an aspect ratio is involved.
    struct Case {
        const char* pWhat;
        u16 iWidth, iHeight;
        std::function<void(HUDDrawWorld&)> fBuild;
        std::function<void(const RecordingDevice&, const std::string&)> fCheck;
    };
    const Case cases[] = {
        {"opacity 128 inside opacity 128 draws at about a quarter", 320, 240,
         [](HUDDrawWorld& w) {
             HUDElement* box = w.Add(HUDElement::kTypeContainer);
             box->iOpacity = 128;
             HUDElement* label = w.Add(HUDElement::kTypeLabel);
             label->iOpacity = 128;
             // Moves the label from the top level of the tree into the box. The four rectangles
             // expected below, two for each element, show that it is drawn once, as a child.
             box->ContainerAddChild(label);
         },
         [](const RecordingDevice& d, const std::string& what) {
             const std::vector<DrawCall> shapes = d.Drawn({"rect"});
             // The order is the box's background, its border, then the child's background and
             // border. A container finishes its own two pieces before its children start.
             ASSERT_EQ(shapes.size(), 4u) << what;
             // Background 0xCC: 204 x (op x 204 / 255), op 128/255 for the box, 128 x 128/255 / 255 for the child.
             EXPECT_EQ(Alpha(shapes[0].oColor), 81) << what;
             EXPECT_EQ(Alpha(shapes[2].oColor), 41) << what << ": never more opaque than its parents";
             EXPECT_EQ(Alpha(shapes[3].oColor), 64) << what << ": the border at op 0.25";
         }},
        {"a container just off the left edge hides a child placed back on screen", 320, 240,
         [](HUDDrawWorld& w) {
             // The box is 1 wide, so its right edge is at -1.1, just past the screen's -1. A
             // child's position is scaled by half the container's size: 3.0 becomes 1.5 and the
             // label's centre lands at -0.1, well on screen. Nothing is drawn all the same,
             // because the container's own test ends the whole branch.
             HUDElement* box = w.Add(HUDElement::kTypeContainer, Vector2(-1.6f, 0.0f));
             HUDElement* label = w.Add(HUDElement::kTypeLabel, Vector2(3.0f, 0.0f));
             box->ContainerAddChild(label);
         },
         [](const RecordingDevice& d, const std::string& what) { EXPECT_TRUE(d.Drawn().empty()) << what; }},
        {"a hidden element draws nothing of itself or its children, at the top or inside a container", 320, 240,
         [](HUDDrawWorld& w) {
             HUDElement* hidden = w.Add(HUDElement::kTypeContainer);
             // Clears the one bit and leaves the other flags alone. The picture added below it
             // keeps its own visible flag, so it is the parent that hides it.
             hidden->iFlags &= ~u32(HUDElement::kFlagVisible);
             hidden->ContainerAddChild(w.Add(HUDElement::kTypePicture));
             HUDElement* box = w.Add(HUDElement::kTypeContainer);
             box->oBackgroundColor = 0x010203FFu;
             box->ContainerAddChild(w.Add(HUDElement::kTypePicture));
             box->aChildren[0]->iFlags &= ~u32(HUDElement::kFlagVisible);
         },
         [](const RecordingDevice& d, const std::string& what) {
             const std::vector<DrawCall> shapes = d.Drawn();
             ASSERT_EQ(shapes.size(), 2u) << what << ": the shown container's background and border";
             EXPECT_EQ(shapes[0].oColor, 0x010203FFu) << what;
         }},
        {"a box touching an edge is drawn, one wholly past any edge is not", 320, 240,
         [](HUDDrawWorld& w) {
             // Unit boxes: at 1.5 from the centre an edge lies on the screen's, at 1.75 the box is a quarter past.
             const Vector2 places[] = {Vector2(-1.5f, 0.0f), Vector2(-1.75f, 0.0f), Vector2(1.5f, 0.0f),
                                       Vector2(1.75f, 0.0f), Vector2(0.0f, -1.5f), Vector2(0.0f, -1.75f),
                                       Vector2(0.0f, 1.5f),  Vector2(0.0f, 1.75f)};
             // A border colour of 0 leaves one rectangle for each picture drawn, so the four
             // shapes expected are the four places at distance 1.5, in the order of the array.
             for (const Vector2& place : places) w.Add(HUDElement::kTypePicture, place)->oBorderColor = 0;
         },
         [](const RecordingDevice& d, const std::string& what) {
             const std::vector<DrawCall> shapes = d.Drawn();
             ASSERT_EQ(shapes.size(), 4u) << what;
             ExpectBox(shapes[0], -2.0f, -0.5f, -1.0f, 0.5f, what + ": left");
             ExpectBox(shapes[1], 1.0f, -0.5f, 2.0f, 0.5f, what + ": right");
             ExpectBox(shapes[2], -0.5f, -2.0f, 0.5f, -1.0f, what + ": bottom");
             ExpectBox(shapes[3], -0.5f, 1.0f, 0.5f, 2.0f, what + ": top");
         }},
        {"a turned container turns itself, not its children", 320, 240,
         [](HUDDrawWorld& w) {
             HUDElement* box = w.Add(HUDElement::kTypeContainer, Vector2(0.2f, 0.1f));
             // The child's position and size are both halved by the box's size of 1. Its centre is
             // 0.2 + 0.5 * 0.5 = 0.45 and its half width 0.25, which gives 0.2 to 0.7 across, as
             // if the box had not been turned.
             box->fRotation = 0.5f;
             HUDElement* child = w.Add(HUDElement::kTypePicture, Vector2(0.5f, 0.0f));
             box->ContainerAddChild(child);
         },
         [](const RecordingDevice& d, const std::string& what) {
             const std::vector<DrawCall> shapes = d.Drawn({"rect"});
             ASSERT_EQ(shapes.size(), 4u) << what;
             EXPECT_FLOAT_EQ(shapes[0].fAngle, 0.5f) << what;
             EXPECT_FLOAT_EQ(shapes[1].fAngle, 0.5f) << what << ": its border";
             EXPECT_FLOAT_EQ(shapes[2].fAngle, 0.0f) << what;
             ExpectBox(shapes[2], 0.2f, -0.15f, 0.7f, 0.35f, what + ": placed in the unturned box");
         }},
        {"a background of alpha 128 is drawn at 64, one of alpha 0 not at all", 320, 240,
         [](HUDDrawWorld& w) {
             // An alpha counts twice, as itself and as a share of 255: 128 * 128 / 255 is 64.25,
             // cut to 64, or 0x40.
             w.Add(HUDElement::kTypePicture)->oBackgroundColor = 0x11223380u;
             HUDElement* clear = w.Add(HUDElement::kTypePicture);
             clear->oBackgroundColor = 0x11223300u;
             clear->oBorderColor = 0;
         },
         [](const RecordingDevice& d, const std::string& what) {
             const std::vector<DrawCall> shapes = d.Drawn();
             ASSERT_EQ(shapes.size(), 2u) << what << ": background and border of the first only";
             EXPECT_EQ(shapes[0].oColor, 0x11223340u) << what;
             EXPECT_TRUE(shapes[0].bFilled && !shapes[1].bFilled) << what;
             EXPECT_EQ(shapes[1].oColor, 0x000000FFu) << what << ": the border";
         }},
        {"at full opacity, inside a container at full opacity too, each alpha A is drawn as A x A / 255", 320, 240,
         [](HUDDrawWorld& w) {
             // At 2 x 2 the container covers the screen and keeps its children's scale at 1. Its
             // own colours are 0, so each recorded call belongs to a child.
             HUDElement* box = w.Add(HUDElement::kTypeContainer, Vector2(0.0f, 0.0f), Vector2(2.0f, 2.0f));
             box->oBackgroundColor = 0;
             box->oBorderColor = 0;
             // All the pictures lie in the same place and differ only in the lowest byte of their
             // background, so their position in the recording stands for their alpha.
             for (u32 alpha = 0; alpha < 256; ++alpha) {
                 HUDElement* picture = w.Add(HUDElement::kTypePicture);
                 picture->oBackgroundColor = 0x12345600u | alpha;
                 picture->oBorderColor = 0;
                 box->ContainerAddChild(picture);
             }
         },
         [](const RecordingDevice& d, const std::string& what) {
             const std::vector<DrawCall> shapes = d.Drawn();
             // Only the element's own alpha of 0 skips the call. Alphas 1 to 15 are still recorded
             // although their result is 0, as 15 * 15 / 255 is below 1; the first non-zero result
             // comes from 16. That is why shape alpha - 1 belongs to alpha.
             ASSERT_EQ(shapes.size(), 255u) << what << ": nothing for alpha 0";
             for (u32 alpha = 1; alpha < 256; ++alpha)
                 EXPECT_EQ(shapes[alpha - 1].oColor, 0x12345600u | (alpha * alpha / 255)) << what << " alpha " << alpha;
         }},
        {"shape types: rounded with its radius, ellipse, none for an unknown one", 320, 240,
         [](HUDDrawWorld& w) {
             HUDElement* round = w.Add(HUDElement::kTypePicture);
             round->iShapeType = 1;
             round->fShapeRoundRectangleCornerRadius = 0.125f;
             w.Add(HUDElement::kTypePicture)->iShapeType = 2;
             w.Add(HUDElement::kTypePicture)->iShapeType = 3;
         },
         [](const RecordingDevice& d, const std::string& what) {
             // Each shape appears twice, once for the background and once for the border. The
             // picture of type 3 leaves no call at all, not even a plain rectangle.
             EXPECT_EQ(d.Kinds(), "begin2D round round ellipse ellipse end2D") << what;
             EXPECT_FLOAT_EQ(d.Drawn()[0].fRadius, 0.125f) << what;
         }},
        {"origins move the box; an aspect-invariant square stays square", 320, 240,
         [](HUDDrawWorld& w) {
             w.Add(HUDElement::kTypePicture)->iOrigin = HUDElement::kOriginTopLeft;
             w.Add(HUDElement::kTypePicture)->iOrigin = HUDElement::kOriginBottomRight;
             w.Add(HUDElement::kTypePicture)->iFlags |= HUDElement::kFlagAspectInvariant;
             w.Add(HUDElement::kTypePicture)->iOrigin = 9;
             w.Add(HUDElement::kTypePicture)->iOrigin = 255;
         },
         [](const RecordingDevice& d, const std::string& what) {
             const std::vector<DrawCall> shapes = d.Drawn({"rect"});
             // Five pictures with a background and a border each, so the even indexes are the
             // backgrounds: 0 top left, 2 bottom right, 4 aspect invariant, 6 and 8 the unknown
             // origins.
             ASSERT_EQ(shapes.size(), 10u) << what;
             ExpectBox(shapes[6], -0.5f, -0.5f, 0.5f, 0.5f, what + ": origin 9, unknown, leaves the box centred");
             ExpectBox(shapes[8], -0.5f, -0.5f, 0.5f, 0.5f, what + ": origin 255 likewise");
             // With the top-left origin the position (0, 0) is the box's top left corner, so the
             // unit box runs right to 1 and down to -1. Bottom right mirrors that. A value outside
             // the known origins is treated as the centre.
             ExpectBox(shapes[0], 0.0f, -1.0f, 1.0f, 0.0f, what + ": top left");
             ExpectBox(shapes[2], -1.0f, 0.0f, 0.0f, 1.0f, what + ": bottom right");
             // 0.75 of 160 pixels across is 120, as tall as 1.0 of 120 pixels.
             ExpectBox(shapes[4], -0.375f, -0.5f, 0.375f, 0.5f, what + ": aspect invariant");
         }},
        {"progress bars crop their background by their value", 320, 240,
         [](HUDDrawWorld& w) {
             // One bar for each of the types 0 to 4, all at the same value, so that only the side
             // that is cut differs.
             for (u8 type = 0; type < 5; ++type) {
                 HUDElement* bar = w.Add(HUDElement::kTypeProgress);
                 bar->iProgressType = type;
                 bar->iProgressValue = 64;
                 bar->oBorderColor = 0;
             }
         },
         [](const RecordingDevice& d, const std::string& what) {
             const std::vector<DrawCall> shapes = d.Drawn();
             ASSERT_EQ(shapes.size(), 5u) << what;
             // The share cut away, about 0.749: the value 64 counts out of 255 and leaves about
             // 0.251 of the bar showing.
             const float hidden = 1.0f - 64.0f / 255.0f;
             // One row for each progress type, one column for each entry of aCrops. Types 0 to 3
             // each cut a different side, and type 4 is drawn whole.
             const float expected[5][4] = {
                 {0, hidden, 0, 0}, {hidden, 0, 0, 0}, {0, 0, hidden, 0}, {0, 0, 0, hidden}, {0, 0, 0, 0}};
             for (u32 i = 0; i < 5; ++i)
                 for (u32 side = 0; side < 4; ++side)
                     EXPECT_NEAR(shapes[i].aCrops[side], expected[i][side], kTolerance) << what << " type " << i;
         }},
        {"a full slider on a box twice as wide as high puts its thumb at the right end, over the frame", 240, 240,
         [](HUDDrawWorld& w) {
             // A square target has an aspect ratio of 1, so a thumb as wide as it is high is 0.5
             // by 0.5. At the full value it takes the right half of the box, from 0 to 0.5.
             HUDElement* slider = w.Add(HUDElement::kTypeSlider, Vector2(0.0f, 0.0f), Vector2(1.0f, 0.5f));
             slider->iSliderValue = 255;
         },
         [](const RecordingDevice& d, const std::string& what) {
             EXPECT_EQ(d.Kinds(), "begin2D rect rect rect end2D") << what << ": background, frame, thumb";
             const std::vector<DrawCall> shapes = d.Drawn();
             EXPECT_FALSE(shapes[1].bFilled) << what << ": the frame before the thumb";
             ExpectBox(shapes[2], 0.0f, -0.25f, 0.5f, 0.25f, what + ": a square flush with the right edge");
             EXPECT_EQ(shapes[2].oColor, 0xFFFFFFFFu) << what;
         }},
        {"a slider whose minimum is its maximum shows its thumb at the start", 240, 240,
         [](HUDDrawWorld& w) {
             HUDElement* slider = w.Add(HUDElement::kTypeSlider, Vector2(0.0f, 0.0f), Vector2(1.0f, 0.5f));
             // With an empty range the value's share of it would be 0 divided by 0. The thumb is
             // expected at the left end, -0.5 to 0, rather than at a position that is not a
             // number.
             slider->iSliderMin = slider->iSliderMax = slider->iSliderValue = 7;
         },
         [](const RecordingDevice& d, const std::string& what) {
             ASSERT_EQ(d.Drawn().size(), 3u) << what;
             ExpectBox(d.Drawn()[2], -0.5f, -0.25f, 0.0f, 0.25f, what + ": at the left end");
         }},
        {"a checked box draws its icon in a square at the left, its text beside it", 320, 240,
         [](HUDDrawWorld& w) {
             HUDElement* check = w.Add(HUDElement::kTypeCheck, Vector2(0.0f, 0.0f), Vector2(1.0f, 0.5f));
             GFXTexture* icon = NewTexture();
             check->CheckSetCheckedIcon(icon);
             // The test gives up its own reference before the frame is drawn, so the texture
             // recorded later is there because the element kept one.
             icon->Release();
             check->CheckSetChecked(true);
             check->SetText(String("ok"));
             check->iOpacity = 128;
             HUDElement* unchecked = w.Add(HUDElement::kTypeCheck, Vector2(0.0f, 0.0f), Vector2(1.0f, 0.5f));
             unchecked->CheckSetChecked(true);  // no checked icon: no square
             unchecked->SetText(String("no"));
         },
         [](const RecordingDevice& d, const std::string& what) {
             const std::vector<DrawCall> shapes = d.Drawn();
             // The first box makes four calls and the second three, since a checked box without an
             // icon leaves out the square. The second one's text is therefore call 5.
             ASSERT_EQ(shapes.size(), 7u) << what << ": background, icon, text, border; background, text, border";
             // The square's side is the box's height, 0.5, narrowed by 240 / 320 to 0.375. It ends
             // at -0.125, which is where the text's box begins.
             ExpectBox(shapes[1], -0.5f, -0.25f, -0.5f + 0.5f * 0.75f, 0.25f, what + ": the icon's square");
             EXPECT_EQ(shapes[1].oColor, 0x80808080u) << what << ": grey, alpha op x 255";
             EXPECT_NE(shapes[1].pTexture, nullptr) << what;
             ExpectBox(shapes[2], -0.5f + 0.375f, -0.25f, 0.5f, 0.25f, what + ": the text beside the icon");
             EXPECT_EQ(shapes[5].sText, "no") << what;
             EXPECT_NEAR(shapes[5].oMin.x, -0.5f, kTolerance) << what << ": from the left edge";
         }},
        {"labels: empty draws no text, a text goes with its parameters and shadow", 320, 240,
         [](HUDDrawWorld& w) {
             w.pTree->SetDefaultTextShadowColor(0x10203080u);
             // A label without a text: two rectangles and no text call, not even for the shadow
             // that the tree's colour asks for.
             w.Add(HUDElement::kTypeLabel);
             HUDElement* label = w.Add(HUDElement::kTypeLabel, Vector2(0.5f, 0.5f));
             label->SetText(String("SCORE"));
             label->iTextEncoding = HUDElement::kEncodingUTF8;
             label->iTextAlignmentH = HUDElement::kAlignLeft;
             label->iTextCase = HUDElement::kCaseFixed;
             label->fTextHeight = 0.25f;
             label->fTextLetterSpacing = 0.1f;
             label->iFlags |= HUDElement::kFlagTextAntialiasing;
             label->oForegroundColor = 0xAABBCCFFu;
         },
         [](const RecordingDevice& d, const std::string& what) {
             // The first two rectangles are the empty label. The second label's background,
             // shadow, text and border follow; the shadow has to come before the text, or it would
             // lie on top of it.
             EXPECT_EQ(d.Kinds(), "begin2D rect rect rect text text rect end2D") << what;
             const std::vector<DrawCall> texts = d.Drawn({"text"});
             ASSERT_EQ(texts.size(), 2u) << what;
             // The shadow has the same box moved by 0.003 to the right and 0.006 down, at the same
             // size, so both copies of the text are laid out alike.
             ExpectBox(texts[0], 0.003f, -0.006f, 1.003f, 0.994f, what + ": the shadow moved right and down");
             EXPECT_EQ(texts[0].oColor, 0x10203040u) << what << ": shadow alpha 128 x (128/255)";
             ExpectBox(texts[1], 0.0f, 0.0f, 1.0f, 1.0f, what);
             EXPECT_EQ(texts[1].oColor, 0xAABBCCFFu) << what;
             for (const DrawCall& text : texts) {
                 EXPECT_EQ(text.sText, "SCORE") << what;
                 EXPECT_TRUE(text.bUTF8 && text.bFixedCase && text.bAntialiased && !text.bRightToLeft) << what;
                 EXPECT_EQ(text.iAlignH, HUDElement::kAlignLeft) << what;
                 EXPECT_FLOAT_EQ(text.fTextHeight, 0.25f) << what;
                 EXPECT_FLOAT_EQ(text.fLetterSpacing, 0.1f) << what;
                 // 0xFFFF stands for no cursor, and in the selection fields for no selection. A
                 // label passes it for both.
                 EXPECT_EQ(text.iCursor, 0xFFFF) << what;
                 EXPECT_EQ(text.iSelectionStart, 0xFFFF) << what;
             }
         }},
        {"edit boxes: empty makes both text calls, secure ones show an asterisk per byte", 320, 240,
         [](HUDDrawWorld& w) {
             w.pTree->SetDefaultTextShadowColor(0x000000FFu);
             // An edit box makes its shadow and text calls even when empty, unlike a label. The
             // six texts are therefore pairs: 0 and 1 for this one, 2 and 3 for "abc", 4 and 5 for
             // the UTF-8 one.
             w.Add(HUDElement::kTypeEdit);
             HUDElement* ascii = w.Add(HUDElement::kTypeEdit);
             ascii->EditSetText(String("abc"));
             ascii->iTypeFlags |= HUDElement::kEditFlagSecure;
             HUDElement* utf8 = w.Add(HUDElement::kTypeEdit);
             utf8->iTextEncoding = HUDElement::kEncodingUTF8;
             // The two bytes are one character in UTF-8. The mask counts bytes, so two asterisks
             // are drawn for it.
             utf8->EditSetText(String("\xC3\xA9"));
             utf8->iTypeFlags |= HUDElement::kEditFlagSecure;
         },
         [](const RecordingDevice& d, const std::string& what) {
             const std::vector<DrawCall> texts = d.Drawn({"text"});
             ASSERT_EQ(texts.size(), 6u) << what;
             EXPECT_EQ(texts[0].sText, "") << what;
             EXPECT_EQ(texts[2].sText, "***") << what;
             EXPECT_EQ(texts[3].sText, "***") << what;
             EXPECT_EQ(texts[5].sText, "**") << what << ": one two-byte character";
             for (const DrawCall& text : texts) EXPECT_EQ(text.iCursor, 0xFFFF) << what << ": not focused";
         }},
        {"textured elements show their texture in the foreground colour; a capture without picture shows nothing", 320,
         240,
         [](HUDDrawWorld& w) {
             HUDElement* map = w.Add(HUDElement::kTypeRenderMap);
             GFXRenderMap* renderMap = new TestRenderMap(NewTexture(), nullptr);
             // The pointer is stored directly, with no reference added, so the test must not
             // release the map itself.
             map->pRenderMap = renderMap;  // taken over: the element releases it
             map->oForegroundColor = 0x336699FFu;
             w.Add(HUDElement::kTypePixelMap);
             w.Add(HUDElement::kTypeVideoCapture);
         },
         [](const RecordingDevice& d, const std::string& what) {
             const std::vector<DrawCall> shapes = d.Drawn({"rect"});
             // Calls 0 to 2 are the render map's background, texture and border, 3 to 5 the pixel
             // map's, and 6 and 7 the capture's background and border. A pixel map element without
             // a map still draws its middle piece, only with no texture.
             ASSERT_EQ(shapes.size(), 8u) << what << ": three pieces each for the maps, two for the capture";
             EXPECT_NE(shapes[1].pTexture, nullptr) << what;
             EXPECT_EQ(shapes[1].oColor, 0x336699FFu) << what;
             EXPECT_EQ(shapes[4].pTexture, nullptr) << what << ": a pixel map element without a map";
             EXPECT_EQ(shapes[4].oColor, 0xFFFFFFFFu) << what;
             EXPECT_TRUE(shapes[7].sKind == "rect" && !shapes[7].bFilled) << what << ": the capture's border";
         }},
        {"an opacity wave scales and clamps the opacity; a wave at 0 hides the element and its children", 320, 240,
         [](HUDDrawWorld& w) {
             // The wave multiplies the opacity by 4, and the result is held at 1. The background
             // of alpha 204 then gives 204 * 204 / 255 = 163, where 4 times that would not fit in
             // a byte.
             w.Add(HUDElement::kTypePicture)->SetOpacityWaveMod(Wave::kWaveTypeConstant, 4.0f, 0.0f, 0.0f, 0.0f);
             HUDElement* box = w.Add(HUDElement::kTypeContainer);
             box->SetOpacityWaveMod(Wave::kWaveTypeConstant, 0.0f, 0.0f, 0.0f, 0.0f);
             box->ContainerAddChild(w.Add(HUDElement::kTypePicture));
         },
         [](const RecordingDevice& d, const std::string& what) {
             const std::vector<DrawCall> shapes = d.Drawn();
             ASSERT_EQ(shapes.size(), 2u) << what;
             EXPECT_EQ(Alpha(shapes[0].oColor), 163) << what << ": op clamped to 1";
         }},
    };
    // Each case gets its own world of the size it asks for. A failing ASSERT leaves only the check
    // function it stands in, so the remaining cases still run.
    for (const Case& c : cases) {
        HUDDrawWorld world(c.iWidth, c.iHeight);
        c.fBuild(world);
        world.DrawFrame();
        c.fCheck(world.oDevice, c.pWhat);
    }
}

// The element is drawn directly, as a frame starts each tree at an opacity of 1. The background's
// 326 is held at 255. The text's 128 stays below the limit and so shows the plain calculation, and
// the border is already at 255.
TEST(RendererHUDManagerTest, AnInheritedOpacityAboveOneCapsEachAlphaAndKeepsTheColour) {
    // Only a caller of DrawTreeElement can pass more than 1: 204 x (2 x 204 / 255) is 326, which must not spill
    // into the blue byte.
    HUDDrawWorld world;
    HUDElement* label = world.Add(HUDElement::kTypeLabel);
    label->SetText(String("x"));
    label->oForegroundColor = 0x11223380u;
    world.pHUD->DrawTreeElement(label, Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f), 2.0f);
    const std::vector<DrawCall> calls = world.oDevice.Drawn();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].oColor, 0x444444FFu) << "background";
    EXPECT_EQ(calls[1].oColor, 0x11223380u) << "text: 128 x (2 x 128 / 255) is 128.5, truncated";
    EXPECT_EQ(calls[2].oColor, 0x000000FFu) << "border";
}

// The test's time in nanoseconds. It is a global because the timer is given a plain function,
// which has no other way to reach a value that the test changes.
u64 gCursorTestNow = 0;
u64 CursorTestNow() { return gCursorTestNow; }
// Puts the machine's clock back however the test ends.
struct CursorTestClock {
    // Must come before the cursor timer is reset, so that the start and the later readings are
    // taken from the same clock.
    CursorTestClock() { Timer::SetClockSource(CursorTestNow); }
    // A null source puts the usual clock back. As a destructor it also runs when an ASSERT leaves
    // the test early, so later tests do not run on a clock that stands still.
    ~CursorTestClock() { Timer::SetClockSource(nullptr); }
};

TEST(RendererHUDManagerTest, TheCursorShowsOnlyInTheFocusedEditAndBlinksBySinFiveT) {
    // The blink follows the test's clock: on the machine's, a busy moment between the clock's reading and the
    // frame could carry it past the instant each check is made for.
    gCursorTestNow = 1000000000ull;
    const CursorTestClock testClock;
    HUDDrawWorld world;
    HUDElement* edit = world.Add(HUDElement::kTypeEdit);
    edit->EditSetText(String("abcd"));
    edit->EditSetCursorPos(2);
    edit->EditSetSelectionStart(1);
    edit->EditSetSelectionEnd(3);
    // An alpha of 0x44 that must not reach the cursor: the cursor takes the text's red, green and
    // blue and sets the alpha itself, to 255 when shown and 0 when hidden.
    edit->oForegroundColor = 0x11223344u;
    // The cursor and its blinking depend on the tree's focused element. The end of the test clears
    // this pointer and expects the cursor to be gone.
    world.pTree->pFocusedElement = edit;

    // The timer belongs to the class and not to one manager, so time from earlier use is still on
    // it. Resetting it makes the blink start at the test's own zero.
    Timer& clock = RendererHUDManager::GetCursorTimer();
    clock.Reset();
    // One millisecond on, because at exactly 0 the sine is 0, which is not above 0, and the cursor
    // would be hidden. At 0.001 s it is sin(0.005), small but positive.
    gCursorTestNow += 1000000ull;
    world.DrawFrame();
    std::vector<DrawCall> texts = world.oDevice.Drawn({"text"});
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].iCursor, 2);
    EXPECT_EQ(texts[0].oCursorColor, 0x112233FFu) << "sin(5t) > 0 just after the start: shown at alpha 255";
    EXPECT_EQ(texts[0].iSelectionStart, 1);
    EXPECT_EQ(texts[0].iSelectionEnd, 3);

    // Later in the period: still on at 0.45 s (where a cosine would be off), off from pi/5 s (0.63) on.
    for (const float at : {0.45f, 0.75f}) {
        // Counted from the start and not from the last step, so the millisecond added before and
        // the previous round do not add up.
        gCursorTestNow = 1000000000ull + u64(at * 1e9);
        world.DrawFrame();
        texts = world.oDevice.Drawn({"text"});
        ASSERT_EQ(texts.size(), 1u);
        // Reads the same time that the frame saw, since the test's clock moves only when the test
        // moves it.
        const float t = clock.GetElapsed();
        EXPECT_EQ(texts[0].oCursorColor, std::sin(5.0f * t) > 0.0f ? 0x112233FFu : 0x11223300u) << t;
        // A fixed answer beside the calculated one above. If the elapsed time were wrong, the
        // renderer and the formula could agree with each other, but not with this.
        EXPECT_EQ(Alpha(texts[0].oCursorColor), at < 0.5f ? 255 : 0) << t;
    }

    world.pTree->pFocusedElement = nullptr;
    world.DrawFrame();
    texts = world.oDevice.Drawn({"text"});
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].iCursor, 0xFFFF) << "no cursor out of focus";
}

// Overlay texts wait in a queue of their own and are drawn before the trees, although the picture
// was added first here. The queue holds the font from DrawText to the end of the frame, which the
// reference count shows as 2 and then 1.
TEST(RendererHUDManagerTest, OverlayTextsGoFirstWithTheirShadowAndLetGoOfTheirFonts) {
    HUDDrawWorld world;
    GFXFont* font = nullptr;
    ASSERT_TRUE(GFXFont::Create(GFXFont::kFontTypeTexture, font));
    world.Add(HUDElement::kTypePicture);
    world.pHUD->DrawText(Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f), "hello", font, HUDElement::kAlignRight);
    EXPECT_EQ(font->GetRefCount(), 2u);
    world.DrawFrame();
    EXPECT_EQ(font->GetRefCount(), 1u);
    EXPECT_EQ(world.oDevice.Kinds(), "begin2D text text rect rect end2D");
    const std::vector<DrawCall> texts = world.oDevice.Drawn({"text"});
    ExpectBox(texts[0], -0.497f, -0.506f, 0.503f, 0.494f, "shadow");
    // The overlay's shadow is black at alpha 0xC0 without any tree setting it, and it is moved by
    // the same 0.003 and 0.006 as a label's shadow.
    EXPECT_EQ(texts[0].oColor, 0x000000C0u);
    EXPECT_EQ(texts[1].oColor, 0xFFFFFFFFu);
    for (const DrawCall& text : texts) {
        EXPECT_EQ(text.sText, "hello");
        // The font is compared by address. That works after the queue has let go because the test
        // still holds its own reference, released on the last line.
        EXPECT_EQ(text.pFont, font);
        EXPECT_EQ(text.iAlignH, HUDElement::kAlignRight);
        EXPECT_FLOAT_EQ(text.fLineSpacing, 0.05f);
        EXPECT_TRUE(text.bAntialiased);
    }
    EXPECT_EQ(world.pHUD->GetQueuedTextCount(), 0u);
    font->Release();
}

// Coverage ----------------------------------------------------------------------------------------------------------

TEST(RendererHUDManagerTest, OnlyAnOpaquePlainFullScreenElementCoversTheScreen) {
    // Each case starts from an element that covers the screen and changes it in one respect, so a
    // false answer can be put down to that change.
    struct Case {
        const char* pWhat;
        std::function<void(HUDElement*)> fChange;
        bool bCovered;
    };
    const Case cases[] = {
        {"the 2 x 2 opaque rectangle", [](HUDElement*) {}, true},
        {"a little larger", [](HUDElement* e) { e->oSize = Vector2(2.5f, 2.5f); }, true},
        {"top-left origin placed at (-1, 1): the test reads the position",
         [](HUDElement* e) {
             // Placed like this, the 2 x 2 box spans exactly -1 to 1 and does fill the screen, yet
             // the expected answer is no. The coverage test compares the position as it stands and
             // does not work out the origin.
             e->iOrigin = HUDElement::kOriginTopLeft;
             e->oPosition = Vector2(-1.0f, 1.0f);
         },
         false},
        {"left origin at (0, 0): drawn half off the screen",
         [](HUDElement* e) { e->iOrigin = HUDElement::kOriginLeft; }, false},
        {"turned", [](HUDElement* e) { e->fRotation = 0.1f; }, false},
        {"blend mode 1", [](HUDElement* e) { e->iBlendMode = 1; }, false},
        {"blend mode 2", [](HUDElement* e) { e->iBlendMode = 2; }, false},
        {"an image with alpha",
         [](HUDElement* e) {
             GFXTexture* texture = NewTexture();
             // The image's format decides here, not its pixels: RGBA may let the scene show
             // through and so does not cover, while RGB in the next case does.
             texture->eFormat = GFXTexture::kFormatRGBA;
             e->SetBackgroundImage(texture);
             texture->Release();
         },
         false},
        {"an image without alpha",
         [](HUDElement* e) {
             GFXTexture* texture = NewTexture();
             texture->eFormat = GFXTexture::kFormatRGB;
             e->SetBackgroundImage(texture);
             texture->Release();
         },
         true},
        {"an opacity wave",
         [](HUDElement* e) { e->SetOpacityWaveMod(Wave::kWaveTypeConstant, 1.0f, 0.0f, 0.0f, 0.0f); }, false},
        {"aspect invariant", [](HUDElement* e) { e->iFlags |= HUDElement::kFlagAspectInvariant; }, false},
        {"opacity 254", [](HUDElement* e) { e->iOpacity = 254; }, false},
        {"background alpha 254", [](HUDElement* e) { e->oBackgroundColor = 0x000000FEu; }, false},
        {"rounded", [](HUDElement* e) { e->iShapeType = 1; }, false},
        {"hidden", [](HUDElement* e) { e->iFlags &= ~u32(HUDElement::kFlagVisible); }, false},
        {"a hair short of the top", [](HUDElement* e) { e->oPosition.y = -0.002f; }, false},
    };
    for (const Case& c : cases) {
        HUDDrawWorld world;
        HUDElement* element = world.Add(HUDElement::kTypePicture, Vector2(0.0f, 0.0f), Vector2(2.0f, 2.0f));
        // The alpha must be 255 for the unchanged element to count as covering; the case with 254
        // shows that one step less is enough to fail.
        element->oBackgroundColor = 0x102030FFu;
        c.fChange(element);
        // Asked before the tree is queued: the answer depends on what this frame will draw, not on
        // which elements exist.
        EXPECT_FALSE(world.pHUD->IsEntireScreenCovered()) << c.pWhat << ": no tree queued";
        world.pHUD->DrawTree(world.pTree);
        EXPECT_EQ(world.pHUD->IsEntireScreenCovered(), c.bCovered) << c.pWhat;
        // The queue still holds the tree, as no frame was drawn in this test. Reset lets go of it
        // before the world is destroyed.
        world.pHUD->Reset();
    }
}

// Queues, references, matrices and aspect
// ------------------------------------------------------------------------------

TEST(RendererHUDManagerTest, QueuesEndEveryFrameDrawnOrNot) {
    HUDDrawWorld world;
    world.Add(HUDElement::kTypePicture);
    GFXFont* font = nullptr;
    ASSERT_TRUE(GFXFont::Create(GFXFont::kFontTypeTexture, font));
    // The counts below are compared with this value and not with a fixed number, so they do not
    // depend on who else holds the tree.
    const u32 treeBaseline = world.pTree->GetRefCount();

    // A drawn frame, and a tree queued twice is drawn twice.
    world.pHUD->DrawTree(world.pTree);
    // A null tree adds nothing to the queue. The four shapes below come from the picture's two
    // pieces drawn twice, once for the DrawTree above and once for the tree that DrawFrame queues.
    world.pHUD->DrawTree(nullptr);
    world.DrawFrame();
    EXPECT_EQ(world.oDevice.Drawn().size(), 4u);
    EXPECT_EQ(world.pTree->GetRefCount(), treeBaseline);
    // Draw is called without DrawFrame next, so the old calls must go first or the recording would
    // not be empty.
    world.oDevice.aCalls.clear();
    world.pHUD->Draw();
    EXPECT_TRUE(world.oDevice.Drawn().empty()) << "a tree not queued again is not drawn";

    // A refused 2D bracket draws nothing and still lets go.
    world.oDevice.bRefuse2D = true;
    world.pHUD->DrawText(Vector2(0, 0), Vector2(1, 1), "x", font, 0);
    world.DrawFrame();
    EXPECT_TRUE(world.oDevice.Drawn().empty());
    EXPECT_EQ(world.pTree->GetRefCount(), treeBaseline);
    EXPECT_EQ(font->GetRefCount(), 1u);
    // Adding up both counts checks both queues at once: they are unsigned, so unless the sum wraps
    // it is 0 only when each of them is.
    EXPECT_EQ(world.pHUD->GetQueuedTreeCount() + world.pHUD->GetQueuedTextCount(), 0u);
    world.oDevice.bRefuse2D = false;

    // Frames ended by a faded-out screen draw no HUD, yet the queue does not grow by a reference each frame.
    world.pRenderer->pEffectManager->eFadeMode = RendererEffectManager::kFadeModeFadedOut;
    // Three frames, so that a reference left behind by each would show as three over the baseline
    // instead of being lost in a single step.
    for (int frame = 0; frame < 3; ++frame) {
        world.pHUD->DrawTree(world.pTree);
        world.pHUD->DrawText(Vector2(0, 0), Vector2(1, 1), "x", font, 0);
        world.pRenderer->Draw(static_cast<Scene*>(nullptr), true);
    }
    EXPECT_EQ(world.pTree->GetRefCount(), treeBaseline);
    EXPECT_EQ(font->GetRefCount(), 1u);
    EXPECT_EQ(world.pHUD->GetQueuedTreeCount(), 0u);

    // Without a device nothing is drawn and the queue waits.
    world.pHUD->DrawTree(world.pTree);
    world.pRenderer->pGFXDevice = nullptr;
    world.pHUD->Draw();
    // Here, unlike with a refused 2D bracket, the tree stays queued. Reset then lets it go, and
    // the count returns to the baseline.
    EXPECT_EQ(world.pHUD->GetQueuedTreeCount(), 1u);
    world.pRenderer->pGFXDevice = &world.oDevice;
    world.pHUD->Reset();
    EXPECT_EQ(world.pTree->GetRefCount(), treeBaseline);
    font->Release();
}

TEST(RendererHUDManagerTest, TheFrameKeepsTheMatricesAndReadsTheAspectOfTheMainTarget) {
    struct Case {
        const char* pWhat;
        u16 iWidth, iHeight;
        s16 iRotation;
        // The width over the height as the viewer sees them, so a quarter turn either way swaps
        // the two: 320 x 240 gives 0.75. A target without height gives 0, and its inverse is 0
        // too, so nothing is divided by zero.
        float fRatio;
    };
    const Case cases[] = {
        {"320 x 240", 320, 240, 0, 320.0f / 240.0f},
        {"a quarter turn", 320, 240, 90, 240.0f / 320.0f},
        {"the other quarter turn", 320, 240, -90, 240.0f / 320.0f},
        {"a half turn", 320, 240, 180, 320.0f / 240.0f},
        {"no height", 320, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        HUDDrawWorld world(c.iWidth, c.iHeight, c.iRotation);
        Matrix44 view = Matrix44::Identity();
        // A shift of 3, and the scale of 2 below, make the matrices differ from the identity. If
        // the HUD left its own matrices behind, or reset them to the identity, the checks after
        // the frame would show it.
        view.m[12] = 3.0f;
        Matrix44 projection = Matrix44::Identity();
        projection.m[0] = 2.0f;
        world.oDevice.SetViewMatrix(&view, nullptr);
        world.oDevice.SetProjMatrix(&projection);
        // Read before the frame, because the eye position is kept beside the view matrix and has
        // to come back together with it.
        const Vector3 eye = world.oDevice.oInputDatas.vEyePosition;
        world.DrawFrame();
        // Makes sure that the 2D bracket was really opened. Without it the matrices would be
        // unchanged simply because nothing had touched them.
        ASSERT_EQ(world.oDevice.Kinds().substr(0, 7), "begin2D") << c.pWhat;
        EXPECT_FLOAT_EQ(world.oDevice.oInputDatas.vEyePosition.x, eye.x) << c.pWhat << ": the whole camera is back";
        Matrix44 after;
        world.oDevice.GetViewMatrix(&after);
        EXPECT_FLOAT_EQ(after.m[12], 3.0f) << c.pWhat;
        // The inverse of a shift by 3 is a shift by -3. It is checked on its own, as restoring the
        // view matrix alone could leave an inverse from the HUD's camera.
        world.oDevice.GetViewMatrixInv(&after);
        EXPECT_FLOAT_EQ(after.m[12], -3.0f) << c.pWhat;
        world.oDevice.GetProjMatrix(&after);
        EXPECT_FLOAT_EQ(after.m[0], 2.0f) << c.pWhat;
        EXPECT_FLOAT_EQ(world.pHUD->fViewportAspectRatio, c.fRatio) << c.pWhat;
        EXPECT_FLOAT_EQ(world.pHUD->fViewportAspectRatioInverse, c.fRatio ? 1.0f / c.fRatio : 0.0f) << c.pWhat;
    }

    // Without a main render target the ratios keep their last values.
    HUDDrawWorld world(300, 100);
    EXPECT_FLOAT_EQ(world.pHUD->fViewportAspectRatio, 1.0f) << "square before the first frame";
    world.DrawFrame();
    // Taken away after one frame at 300 x 100, so the last known ratio is 3. The second frame must
    // keep it and not fall back to the initial 1.
    Kernel::GetInstance()->pMainRenderTarget = nullptr;
    world.DrawFrame();
    EXPECT_FLOAT_EQ(world.pHUD->fViewportAspectRatio, 3.0f);
}

// Off-screen outputs ----------------------------------------------------------------------------------------------

TEST(RendererHUDManagerTest, OutputsAreDrawnIntoTheirMapsOneWayOrTheOther) {
    struct Case {
        const char* pWhat;
        bool bFramebufferObjects, bDepthTexture, bRenderToTexture, bRefuseScene;
        const char* pKinds;
        // A negative value means that no element gets drawn, so the checks on shapes and viewport
        // are skipped for that case.
        float fViewportDuring;  // the viewport's width and height fraction while the output is drawn
    };
    const Case cases[] = {
        {"into the texture", true, true, true, false,
         "toTexture beginScene begin2D rect rect end2D endScene fromTexture", 1.0f},
        {"the device refuses the texture: drawn to be copied", true, true, false, false,
         "toTexture beginScene begin2D rect rect end2D endScene", 0.0f},
        {"no depth texture: drawn to be copied", true, false, true, false,
         "beginScene begin2D rect rect end2D endScene", 0.0f},
        {"no framebuffer objects: drawn to be copied", false, true, true, false,
         "beginScene begin2D rect rect end2D endScene", 0.0f},
        {"a refused scene still ends the texture", true, true, true, true, "toTexture beginScene fromTexture", -1.0f},
    };
    for (const Case& c : cases) {
        HUDDrawWorld world;
        world.oDevice.oCaps.bFramebufferObjects = c.bFramebufferObjects;
        world.oDevice.bRenderToTexture = c.bRenderToTexture;
        world.oDevice.bRefuseScene = c.bRefuseScene;
        // Width and height fractions that are unlike each other and unlike 1, so the checks at the
        // end can tell a restored viewport from one that was reset or had its values swapped.
        world.pTarget->afViewport[2] = 0.75f;
        world.pTarget->afViewport[3] = 0.5f;
        HUDElement* shown = world.Add(HUDElement::kTypePicture);
        HUDElement* offscreen = world.Add(HUDElement::kTypePicture, Vector2(0.5f, 0.5f));
        HUDElement* hidden = world.Add(HUDElement::kTypePicture);
        // Opacity 0 makes this element draw nothing. It goes to the same output name and render
        // map as the visible one, and the expected calls hold a single pair of rectangles.
        hidden->iOpacity = 0;
        GFXRenderMap* map = new TestRenderMap(NewTexture(), c.bDepthTexture ? NewTexture() : nullptr);
        world.PutInOutput(offscreen, "map", map);
        world.PutInOutput(hidden, "map", map);
        // The test gives up its own reference, so from here on the map is kept by the tree's
        // output.
        map->Release();
        // Outputs without a render map are skipped.
        HUDOutput* empty = nullptr;
        ASSERT_TRUE(Memory::Alloc(empty, true, __FILE__, __LINE__, 0));
        // Added straight to the tree's outputs, without a render map. It must leave no calls, or
        // the recorded sequence would be longer than the one expected.
        world.pTree->oOffscreenOutputs.Add(String("empty"), empty);

        world.pHUD->DrawTree(world.pTree);
        // The outputs are drawn from the queued tree but do not empty the queue: the Draw call
        // further down finds the same tree without it being queued again.
        world.pHUD->DrawOffscreenOutputs();
        EXPECT_EQ(world.oDevice.Kinds(), c.pKinds) << c.pWhat;
        if (c.fViewportDuring >= 0.0f) {
            const std::vector<DrawCall> shapes = world.oDevice.Drawn();
            ASSERT_EQ(shapes.size(), 2u) << c.pWhat;
            ExpectBox(shapes[0], 0.0f, 0.0f, 1.0f, 1.0f, std::string(c.pWhat) + ": the output's own element");
            // Picks the begin2D call, where the output's viewport is already set. It is call 2
            // when the texture was tried first, as in "toTexture beginScene begin2D", and call 1
            // when the sequence starts with beginScene.
            EXPECT_FLOAT_EQ(world.oDevice.aCalls[c.bFramebufferObjects && c.bDepthTexture ? 2 : 1].aViewport[0],
                            c.fViewportDuring)
                << c.pWhat;
        }
        // Checked outside the condition above, so it also holds for the refused scene, where
        // nothing was drawn.
        EXPECT_FLOAT_EQ(world.pTarget->afViewport[2], 0.75f) << c.pWhat << ": viewport restored";
        EXPECT_FLOAT_EQ(world.pTarget->afViewport[3], 0.5f) << c.pWhat;

        world.oDevice.aCalls.clear();
        world.pHUD->Draw();
        // The two calls are the background and border of the one element that was not put in an
        // output. Had the others stayed on screen as well, the one at (0.5, 0.5) would add two
        // more.
        EXPECT_EQ(world.oDevice.Drawn().size(), 2u) << c.pWhat << ": on screen only the element left there";
        (void)shown;
    }
}

}  // namespace
}  // namespace HUDDrawTest
