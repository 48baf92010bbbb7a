#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include <cmath>

#include <xmmintrin.h>

namespace Veltane {
namespace EngineCore {

namespace {

// Below this an opacity, a colour's weight or a size counts as nothing.
const float kEpsilon = 1e-6f;
// Colour bytes and opacities become factors by this multiplication, cheaper than a division in the element loop.
const float kInverse255 = 1.0f / 255.0f;
// Where the text shadow falls, in HUD units: a little right and twice as far down.
const float kShadowOffsetX = 0.003f;
const float kShadowOffsetY = -0.006f;
// The colours of the overlay texts and their shadows.
const GFXColor kOverlayTextColor = 0xFFFFFFFFu;
const GFXColor kOverlayShadowColor = 0x000000C0u;
const float kOverlayLineSpacing = 0.05f;
// What a text call passes for "no cursor" and "no selection".
const u16 kNoCursor = 0xFFFF;
const GFXColor kNoCursorColor = 0xFFFFFFFFu;
// The tint of a check box's icon: half scale draws the icon as it is.
const GFXColor kCheckIconColor = 0x808080FFu;
// A list's icon tint is the same.
const GFXColor kListIconColor = kCheckIconColor;
// The cursor of a focused edit box blinks at sin(5 t): on while positive.
const float kCursorBlinkRate = 5.0f;
// Addressing clamps and filtering is bilinear for everything but the background, which brings its own.
const u8 kClamp = 1;
const u8 kBilinear = 1;
// Shape types.
const u8 kShapeRectangle = 0;
const u8 kShapeRoundRectangle = 1;
const u8 kShapeEllipsoid = 2;
// Progress bar directions.
const u8 kProgressLeftToRight = 0;
const u8 kProgressRightToLeft = 1;
const u8 kProgressBottomToTop = 2;
const u8 kProgressTopToBottom = 3;
// Indexes of the crop array: left, right, top, bottom.
enum { kCropLeft = 0, kCropRight = 1, kCropTop = 2, kCropBottom = 3 };
const float kNoCrops[4] = {0.0f, 0.0f, 0.0f, 0.0f};
// The coverage test: an element at least this large, reaching this close to every edge, hides the 3D view.
const float kCoverSize = 1.999f;
const float kCoverEdge = 0.999f;
const u8 kOpaque = 255;
const u8 kBlendModeAlpha = 0;

// A new alpha for the colour: the value truncated towards zero and clamped to 0..255; the rest is kept.
GFXColor WithAlpha(GFXColor colour, float alpha) {
    const u8 value = alpha <= 0.0f ? 0 : alpha >= 255.0f ? 255 : u8(alpha);
    return (colour & 0xFFFFFF00u) | value;
}

// A list's colour at the opacity: its alpha A becomes op x A below full opacity. Lists scale their colours once,
// where the other elements scale them by their own share as well.
GFXColor ListColor(GFXColor colour, float opacity) {
    return opacity < 1.0f ? WithAlpha(colour, opacity * float(GetGFXColorAlpha(colour))) : colour;
}

// The share of a colour that shows at the opacity: op x A / 255. A call whose share is 1e-6 or less is skipped.
float Weight(GFXColor colour, float opacity) { return opacity * float(GetGFXColorAlpha(colour)) * kInverse255; }

// The new alpha of a scaled colour, truncated. The opacities that reach the colours are above 1e-6, so the value
// is never negative; it is capped at 255 for an opacity above 1, and a NaN reads as full. One comparison where a
// general clamp takes two branches.
inline u32 ScaledAlpha(float value) { return u32(value < 255.0f ? value : 255.0f); }

// The alpha A x (op x A / 255) of an alpha A: a half-transparent colour loses half again.
inline u32 ScaledAlphaAt(float alpha, float opacity) { return ScaledAlpha(alpha * (opacity * alpha * kInverse255)); }

// What each alpha becomes at full opacity. Nearly every element of a frame is drawn at full opacity (255 inside
// 255 stays exactly 1), and there the scaling of each of its colours is one look-up; the table is filled by the
// same arithmetic, so both ways give the same byte.
struct FullOpacityAlphas {
    u8 aAlpha[256];
    FullOpacityAlphas() {
        for (u32 alpha = 0; alpha < 256; ++alpha) aAlpha[alpha] = u8(ScaledAlphaAt(float(alpha), 1.0f));
    }
};
const FullOpacityAlphas kFullOpacityAlphas;

// The colour's alpha A becomes A x (op x A / 255).
inline GFXColor ScaleAlpha(GFXColor colour, float opacity) {
    const u8 alpha = GetGFXColorAlpha(colour);
    const u32 scaled = opacity == 1.0f ? kFullOpacityAlphas.aAlpha[alpha] : ScaledAlphaAt(float(alpha), opacity);
    return (colour & 0xFFFFFF00u) | scaled;
}

// Scales the colour as ScaleAlpha does when its share op x A / 255 shows; false, and nothing drawn, when it does
// not. The background and border of every element come through here.
inline bool ScaleAlphaIfShown(GFXColor colour, float opacity, GFXColor& scaled) {
    const u8 alpha = GetGFXColorAlpha(colour);
    if (opacity == 1.0f) {
        // At full opacity the share, A / 255, is above 1e-6 for every alpha but 0.
        if (alpha == 0) return false;
        scaled = (colour & 0xFFFFFF00u) | kFullOpacityAlphas.aAlpha[alpha];
        return true;
    }
    const float weight = opacity * float(alpha) * kInverse255;
    if (weight <= kEpsilon) return false;
    scaled = (colour & 0xFFFFFF00u) | ScaledAlpha(float(alpha) * weight);
    return true;
}

// A pair (x, y) in the low lanes of a register, and back; a pair twice, (x, y, x, y), for the four sides of a box.
inline __m128 LoadPair(const Vector2& v) { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&v))); }
inline __m128 LoadPairTwice(const Vector2& v) {
    const __m128 pair = LoadPair(v);
    return _mm_movelh_ps(pair, pair);
}
inline void StorePair(Vector2& v, __m128 lanes) { _mm_storel_pi(reinterpret_cast<__m64*>(&v), lanes); }
inline void StoreHighPair(Vector2& v, __m128 lanes) { _mm_storeh_pi(reinterpret_cast<__m64*>(&v), lanes); }

bool IsShown(const HUDElement* element) {
    return element && (element->iFlags & HUDElement::kFlagVisible) && element->iOpacity != 0;
}

// Whether a box of that centre and size reaches every edge of the screen.
bool BoxCoversScreen(const Vector2& centre, const Vector2& size) {
    return centre.x - size.x * 0.5f <= -kCoverEdge && centre.x + size.x * 0.5f >= kCoverEdge &&
           centre.y - size.y * 0.5f <= -kCoverEdge && centre.y + size.y * 0.5f >= kCoverEdge;
}

// Whether an element, as its fields place it and as it is drawn, hides everything behind it.
bool CoversScreen(const HUDElement* element) {
    if (!(element->iFlags & HUDElement::kFlagVisible) || element->iShapeType != kShapeRectangle) return false;
    if (element->iOpacity != kOpaque || GetGFXColorAlpha(element->oBackgroundColor) != kOpaque) return false;
    if (element->pBackgroundImage && GFXDevice::FormatHasAlpha(element->pBackgroundImage->GetFormat())) return false;
    if (element->pOpacityWaveMod || (element->iFlags & HUDElement::kFlagAspectInvariant)) return false;
    // A turned or blended element leaves parts of the screen showing through.
    if (element->fRotation != 0.0f || element->iBlendMode != kBlendModeAlpha) return false;
    const Vector2& size = element->oSize;
    if (size.x < kCoverSize || size.y < kCoverSize) return false;
    // The box is tested as placed and as drawn: an origin moves the drawn box off its position.
    const Vector2 shift = element->GetPostionOffsetDependingOfOrigin();
    const Vector2 drawn(element->oPosition.x + shift.x * size.x * 0.5f, element->oPosition.y + shift.y * size.y * 0.5f);
    return BoxCoversScreen(element->oPosition, size) && BoxCoversScreen(drawn, size);
}

}  // namespace

// The lanes of an element's space hold x and y twice, (x, y, x, y), so that one instruction moves the four sides
// of a box at once.
// The opacity stays in memory beside them: held in a register it would be saved and restored around every device
// call, as no vector register outlives a call.
struct RendererHUDManager::Box {
    Vector2 oMin, oMax;  // the corners handed to the device
    __m128 vCentre;      // (cx, cy, cx, cy): the offset of the children's space
    __m128 vHalfSize;    // (hw, hh, hw, hh): its scale
    float fOpacity;      // the element's opacity, which its children inherit

    // The space that maps a parent's coordinates to HUD space by the offset and scale, at the opacity; no box of
    // its own.
    static Box Space(const Vector2& offset, const Vector2& scale, float opacity) {
        Box space;
        space.vCentre = LoadPairTwice(offset);
        space.vHalfSize = LoadPairTwice(scale);
        space.fOpacity = opacity;
        return space;
    }
};

RendererHUDManager::RendererHUDManager()
    : pRenderer(nullptr), fViewportAspectRatio(1.0f), fViewportAspectRatioInverse(1.0f) {}

RendererHUDManager::~RendererHUDManager() {
    Reset();
    aTextEntries.RemoveAll(true);
    aTrees.RemoveAll(true);
}

Timer& RendererHUDManager::GetCursorTimer() {
    static Timer timer;
    return timer;
}

GFXDevice* RendererHUDManager::GetDevice() const { return pRenderer ? pRenderer->pGFXDevice : nullptr; }

// Queues -----------------------------------------------------------------------------------------------------------

void RendererHUDManager::DrawTree(HUDTree* tree) {
    if (!tree) return;
    // The reference is taken only once the tree holds its place: a queue that cannot grow must not keep one.
    if (aTrees.Add(tree) == Array<HUDTree*>::kInvalidIndex) return;
    tree->AddRef();
}

void RendererHUDManager::DrawText(const Vector2& min, const Vector2& max, const char* text, GFXFont* font,
                                  u8 alignment) {
    TextEntry entry;
    entry.pFont = font;
    entry.sText = text ? text : "";
    entry.oMin = min;
    entry.oMax = max;
    entry.iAlignment = alignment;
    if (aTextEntries.Add(entry) == Array<TextEntry>::kInvalidIndex) return;
    if (font) font->AddRef();
}

void RendererHUDManager::Reset() {
    for (u32 i = 0; i < aTextEntries.GetCount(); ++i) {
        if (aTextEntries[i].pFont) aTextEntries[i].pFont->Release();
    }
    aTextEntries.RemoveAll(false);
    for (u32 i = 0; i < aTrees.GetCount(); ++i) {
        if (aTrees[i]) aTrees[i]->Release();
    }
    aTrees.RemoveAll(false);
}

// Coverage ---------------------------------------------------------------------------------------------------------

bool RendererHUDManager::IsEntireScreenCovered() const {
    for (u32 t = 0; t < aTrees.GetCount(); ++t) {
        const HUDTree* tree = aTrees[t];
        if (!tree) continue;
        for (u32 i = 0; i < tree->aRootElements.GetCount(); ++i) {
            if (CoversScreen(tree->aRootElements[i])) return true;
        }
    }
    return false;
}

// The frame --------------------------------------------------------------------------------------------------------

bool RendererHUDManager::Draw() {
    GFXDevice* device = GetDevice();
    if (!device) return true;
    // The 2D bracket replaces the view, its inverse and the projection, and nothing else of the camera: putting the
    // three back as they were restores it exactly, where SetViewMatrix would decompose the view again every frame.
    GFXDevice::InputDatas& camera = device->oInputDatas;
    const Matrix44 view = camera.mView;
    const Matrix44 viewInverse = camera.mViewInv;
    const Matrix44 projection = camera.mProj;
    HUDTree::ComputeViewportAspectRatio(fViewportAspectRatio, fViewportAspectRatioInverse);

    if (device->Draw2DBegin()) {
        device->SetColorBufferAcces(true);
        device->SetDepthBufferAcces(false, false);
        device->oInputDatas.aSkinningMatrices.RemoveAll(false);
        DrawTextEntries(device);
        const Box screen = Box::Space(Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f), 1.0f);
        for (u32 t = 0; t < aTrees.GetCount(); ++t) {
            HUDTree* tree = aTrees[t];
            DrawElements(device, tree->aRootElements.GetData(), tree->aRootElements.GetCount(), screen);
            tree->Release();
            aTrees[t] = nullptr;
        }
        device->Draw2DEnd();
    }
    // What was not drawn is let go all the same: the queues last one frame.
    Reset();
    camera.mView = view;
    camera.mViewInv = viewInverse;
    camera.mProj = projection;
    return true;
}

void RendererHUDManager::DrawTextEntries(GFXDevice* device) {
    for (u32 i = 0; i < aTextEntries.GetCount(); ++i) {
        TextEntry& entry = aTextEntries[i];
        const Vector2 shadowMin(entry.oMin.x + kShadowOffsetX, entry.oMin.y + kShadowOffsetY);
        const Vector2 shadowMax(entry.oMax.x + kShadowOffsetX, entry.oMax.y + kShadowOffsetY);
        const char* text = entry.sText.CStr();
        device->Draw2DText(shadowMin, shadowMax, 0.0f, text, false, false, entry.pFont, kOverlayShadowColor, 0, 1.0f,
                           entry.iAlignment, 0, false, 0.0f, kOverlayLineSpacing, kNoCursor, kNoCursorColor, kNoCursor,
                           kNoCursor, 0.0f, 0.0f, 0.0f, 0.0f, true, nullptr);
        device->Draw2DText(entry.oMin, entry.oMax, 0.0f, text, false, false, entry.pFont, kOverlayTextColor, 0, 1.0f,
                           entry.iAlignment, 0, false, 0.0f, kOverlayLineSpacing, kNoCursor, kNoCursorColor, kNoCursor,
                           kNoCursor, 0.0f, 0.0f, 0.0f, 0.0f, true, nullptr);
        if (entry.pFont) entry.pFont->Release();
        entry.pFont = nullptr;
    }
}

// Off-screen outputs -----------------------------------------------------------------------------------------------

bool RendererHUDManager::DrawOffscreenOutputs() {
    for (u32 t = 0; t < aTrees.GetCount(); ++t) {
        if (aTrees[t]) DrawTreeOffscreenOutputs(aTrees[t]);
    }
    return true;
}

void RendererHUDManager::DrawTreeOffscreenOutputs(HUDTree* tree) {
    GFXDevice* device = GetDevice();
    if (!tree || !device) return;
    for (u32 o = 0; o < tree->oOffscreenOutputs.GetCount(); ++o) {
        const HUDOutput* output = tree->oOffscreenOutputs.GetValueAt(o);
        GFXRenderMap* map = output ? output->pRenderMap : nullptr;
        GFXRenderTarget* target = device->GetRenderTarget();
        if (!map || !target || !map->GetColorTexture()) continue;

        bool intoTexture = false;
        if (device->oCaps.bFramebufferObjects) {
            map->AdjustSizeToDesiredSize();
            intoTexture = map->GetColorTexture() && map->GetDepthTexture() &&
                          device->EnableRenderToTexture(map->GetColorTexture(), map->GetDepthTexture());
        }
        if (!intoTexture) map->AdjustSizeToFrameBuffer(target->GetWidth(), target->GetHeight());
        GFXTexture* texture = map->GetColorTexture();

        const float savedWidth = target->afViewport[2];
        const float savedHeight = target->afViewport[3];
        if (intoTexture) {
            target->afViewport[2] = 1.0f;
            target->afViewport[3] = 1.0f;
        } else {
            // The picture takes the lower-left part of the frame that the texture can hold.
            const float targetWidth = target->GetWidth();
            const float targetHeight = target->GetHeight();
            const float width = texture && targetWidth > 0.0f ? texture->GetWidth() / targetWidth : 1.0f;
            const float height = texture && targetHeight > 0.0f ? texture->GetHeight() / targetHeight : 1.0f;
            target->afViewport[2] = width < 1.0f ? width : 1.0f;
            target->afViewport[3] = height < 1.0f ? height : 1.0f;
        }

        if (device->BeginScene(false)) {
            if (device->Draw2DBegin()) {
                device->SetColorBufferAcces(true);
                device->SetDepthBufferAcces(false, false);
                device->oInputDatas.cClearColor = 0;
                device->Clear(true, false, false);
                const Array<HUDElement*>& elements = output->aTopLevelElements;
                const Box screen = Box::Space(Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f), 1.0f);
                DrawElements(device, elements.GetData(), elements.GetCount(), screen);
                device->Draw2DEnd();
            }
            device->EndScene();
        }

        if (intoTexture) {
            device->DisableRenderToTexture();
        } else if (texture) {
            target->CopyToTexture(texture);
        }
        target->afViewport[2] = savedWidth;
        target->afViewport[3] = savedHeight;
    }
}

// One element ------------------------------------------------------------------------------------------------------

float RendererHUDManager::ComputeOpacity(const HUDElement* element, float inherited) {
    // 255 x 1 x (1/255) rounds to exactly 1 in single precision: full opacity stays full.
    float opacity = float(element->iOpacity) * inherited * kInverse255;
    if (element->pOpacityWaveMod && element->pTree) {
        opacity *= element->pOpacityWaveMod->Evaluate(element->pTree->fWaveTime);
        opacity = opacity <= 0.0f ? 0.0f : opacity >= 1.0f ? 1.0f : opacity;
    }
    return opacity;
}

inline bool RendererHUDManager::PlaceBox(const HUDElement* element, const Box& space, Box& box) const {
    // Lane for lane the arithmetic is the scalar one (x with the space's x, y with its y), so the boxes are the
    // same as side by side.
    const __m128 anchor = _mm_add_ps(_mm_mul_ps(space.vHalfSize, LoadPairTwice(element->oPosition)), space.vCentre);
    __m128 extent = _mm_mul_ps(space.vHalfSize, LoadPairTwice(element->oSize));
    if (element->iFlags & HUDElement::kFlagAspectInvariant) {
        // The width follows the height, through the element's own proportions and the viewport's aspect.
        const Vector2& size = element->oSize;
        const float ratio = std::fabs(size.y) < kEpsilon ? 0.0f : size.x / size.y;
        const float height = _mm_cvtss_f32(_mm_shuffle_ps(extent, extent, _MM_SHUFFLE(1, 1, 1, 1)));
        const float width = height * ratio * fViewportAspectRatioInverse;
        extent = _mm_setr_ps(width, height, width, height);
    }
    const __m128 half = _mm_mul_ps(extent, _mm_set1_ps(0.5f));
    const __m128 centre =
        _mm_add_ps(anchor, _mm_mul_ps(LoadPairTwice(element->GetPostionOffsetDependingOfOrigin()), half));
    // (cx, cy, cx, cy) plus (-hw, -hh, hw, hh): left, bottom, right, top. Adding a negated half is exactly
    // subtracting it.
    const __m128 corners = _mm_add_ps(centre, _mm_xor_ps(half, _mm_setr_ps(-0.0f, -0.0f, 0.0f, 0.0f)));
    // Off screen when left > 1, bottom > 1, right < -1 or top < -1: with right and top negated, one comparison with 1
    // asks all four. Rotation is not considered: a turned box that leaves the screen is culled as if unturned.
    const __m128 outside = _mm_xor_ps(corners, _mm_setr_ps(0.0f, 0.0f, -0.0f, -0.0f));
    if (_mm_movemask_ps(_mm_cmpgt_ps(outside, _mm_set1_ps(1.0f)))) return false;
    StorePair(box.oMin, corners);
    StoreHighPair(box.oMax, corners);
    box.vCentre = centre;
    box.vHalfSize = half;
    return true;
}

void RendererHUDManager::DrawTreeElement(HUDElement* element, const Vector2& offset, const Vector2& scale,
                                         float opacity) {
    GFXDevice* device = GetDevice();
    if (!element || !device) return;
    DrawElementBranch(device, element, offset, scale, opacity);
}

void RendererHUDManager::DrawElementBranch(GFXDevice* device, HUDElement* element, const Vector2& offset,
                                           const Vector2& scale, float opacity) {
    const Box space = Box::Space(offset, scale, opacity);
    Box box;
    if (DrawElement(device, element, space, box))
        DrawElements(device, element->aChildren.GetData(), element->aChildren.GetCount(), box);
}

void RendererHUDManager::DrawElements(GFXDevice* device, HUDElement* const* elements, u32 count, const Box& space) {
    // Only a container goes a level deeper: the labels and buttons that make most of a tree are drawn here, in the
    // loop, without a call of their own. Its box serves one element at a time.
    Box box;
    for (u32 i = 0; i < count; ++i) {
        HUDElement* element = elements[i];
        if (!IsShown(element)) continue;
        if (DrawElement(device, element, space, box))
            DrawElements(device, element->aChildren.GetData(), element->aChildren.GetCount(), box);
    }
}

// Made part of the loop that draws the elements of a list: a call of its own, with the registers it saves, would
// cost a label as much as its placement.
__attribute__((always_inline)) inline bool RendererHUDManager::DrawElement(GFXDevice* device, HUDElement* element,
                                                                          const Box& space, Box& box) {
    const float opacity = ComputeOpacity(element, space.fOpacity);
    if (opacity < kEpsilon) return false;
    if (!PlaceBox(element, space, box)) return false;
    box.fOpacity = opacity;
    // Nearly every element is drawn at full opacity: given as a constant, it leaves each colour one look-up and
    // nothing to keep across the device calls.
    if (opacity == 1.0f) return DrawElementLayers(device, element, box, 1.0f);
    return DrawElementLayers(device, element, box, opacity);
}

__attribute__((always_inline)) inline bool RendererHUDManager::DrawElementLayers(GFXDevice* device,
                                                                                HUDElement* element, const Box& box,
                                                                                float opacity) {
    // The type is read again after each device call rather than held across it, which would cost a save and a
    // restore around every call.
    DrawBackground(device, element, box, opacity);
    if (element->iType == HUDElement::kTypeSlider) {
        // A slider's frame goes under its thumb; every other border goes over the content.
        DrawBorder(device, element, box, opacity);
        DrawSliderThumb(device, element, box, opacity);
        return false;
    }
    if (element->iType == HUDElement::kTypeLabel || element->iType == HUDElement::kTypeButton) {
        if (!element->oText.IsEmpty())
            DrawElementText(device, element, box.oMin, box, opacity,
                            {element->oText.CStr(), kNoCursor, kNoCursorColor, kNoCursor, kNoCursor});
    } else if (element->iType != HUDElement::kTypeContainer) {
        DrawContent(device, element, box, opacity);
    }
    DrawBorder(device, element, box, opacity);
    // The children live in this element's unturned box: (-1, -1) its bottom-left corner, (1, 1) its top-right.
    return element->iType == HUDElement::kTypeContainer;
}

inline void RendererHUDManager::DrawShape(GFXDevice* device, const HUDElement* element, const Box& box, bool filled,
                                          GFXColor colour, const GFXTexture* texture, const float crops[4],
                                          const Vector2& uvOffset, const Vector2& uvScale, u8 addressingU,
                                          u8 addressingV) {
    // Nearly every element is a rectangle: its call is made here, in the element's own loop.
    if (element->iShapeType == kShapeRectangle) {
        device->Draw2DRectangle(box.oMin, box.oMax, element->fRotation, filled, colour, element->iBlendMode, texture,
                                crops[kCropLeft], crops[kCropRight], crops[kCropTop], crops[kCropBottom], uvOffset.x,
                                uvOffset.y, uvScale.x, uvScale.y, addressingU, addressingV, kBilinear);
        return;
    }
    DrawRoundedShape(device, element, box, filled, colour, texture, crops, uvOffset, uvScale, addressingU,
                     addressingV);
}

void RendererHUDManager::DrawRoundedShape(GFXDevice* device, const HUDElement* element, const Box& box, bool filled,
                                          GFXColor colour, const GFXTexture* texture, const float crops[4],
                                          const Vector2& uvOffset, const Vector2& uvScale, u8 addressingU,
                                          u8 addressingV) {
    switch (element->iShapeType) {
        case kShapeRoundRectangle:
            device->Draw2DRoundRectangle(box.oMin, box.oMax, element->fRotation, filled, colour, element->iBlendMode,
                                         texture, crops[kCropLeft], crops[kCropRight], crops[kCropTop],
                                         crops[kCropBottom], uvOffset.x, uvOffset.y, uvScale.x, uvScale.y, addressingU,
                                         addressingV, kBilinear, element->fShapeRoundRectangleCornerRadius);
            return;
        case kShapeEllipsoid:
            device->Draw2DEllipsoid(box.oMin, box.oMax, element->fRotation, filled, colour, element->iBlendMode,
                                    texture, crops[kCropLeft], crops[kCropRight], crops[kCropTop], crops[kCropBottom],
                                    uvOffset.x, uvOffset.y, uvScale.x, uvScale.y, addressingU, addressingV, kBilinear);
            return;
        default:
            return;
    }
}

inline void RendererHUDManager::DrawBackground(GFXDevice* device, const HUDElement* element, const Box& box,
                                               float opacity) {
    GFXColor colour;
    if (!ScaleAlphaIfShown(element->oBackgroundColor, opacity, colour)) return;
    if (element->iType == HUDElement::kTypeProgress) {
        DrawProgressBackground(device, element, box, colour);
        return;
    }
    DrawShape(device, element, box, true, colour, element->pBackgroundImage, kNoCrops,
              element->oBackgroundImageUVOffset, element->oBackgroundImageUVScale,
              element->iBackgroundImageAddressingModeU, element->iBackgroundImageAddressingModeV);
}

void RendererHUDManager::DrawProgressBackground(GFXDevice* device, const HUDElement* element, const Box& box,
                                                GFXColor colour) {
    float crops[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    ComputeProgressCrops(element, crops);
    DrawShape(device, element, box, true, colour, element->pBackgroundImage, crops, element->oBackgroundImageUVOffset,
              element->oBackgroundImageUVScale, element->iBackgroundImageAddressingModeU,
              element->iBackgroundImageAddressingModeV);
}

void RendererHUDManager::ComputeProgressCrops(const HUDElement* element, float crops[4]) {
    // The bar shows the value's share of its background, image cut alike.
    const float hidden = 1.0f - float(element->iProgressValue) / 255.0f;
    switch (element->iProgressType) {
        case kProgressLeftToRight:
            crops[kCropRight] = hidden;
            break;
        case kProgressRightToLeft:
            crops[kCropLeft] = hidden;
            break;
        case kProgressBottomToTop:
            crops[kCropTop] = hidden;
            break;
        case kProgressTopToBottom:
            crops[kCropBottom] = hidden;
            break;
        default:
            break;
    }
}

inline void RendererHUDManager::DrawBorder(GFXDevice* device, const HUDElement* element, const Box& box,
                                           float opacity) {
    GFXColor colour;
    if (!ScaleAlphaIfShown(element->oBorderColor, opacity, colour)) return;
    DrawShape(device, element, box, false, colour, nullptr, kNoCrops, Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f), kClamp,
              kClamp);
}

void RendererHUDManager::DrawContent(GFXDevice* device, HUDElement* element, const Box& box, float opacity) {
    switch (element->iType) {
        case HUDElement::kTypeEdit:
            DrawEditContent(device, element, box, opacity);
            return;
        case HUDElement::kTypeCheck:
            DrawCheckContent(device, element, box, opacity);
            return;
        case HUDElement::kTypeMovie:
        case HUDElement::kTypeVideoCapture:
        case HUDElement::kTypeRenderMap:
        case HUDElement::kTypeWebView:
        case HUDElement::kTypePixelMap:
            DrawTexturedContent(device, element, box, opacity);
            return;
        case HUDElement::kTypeSlider:
            DrawSliderThumb(device, element, box, opacity);
            return;
        case HUDElement::kTypeList:
            DrawListContent(device, element, box, opacity);
            return;
        default:
            // Pictures and progress bars show only their background.
            return;
    }
}

inline void RendererHUDManager::DrawElementText(GFXDevice* device, const HUDElement* element, const Vector2& min,
                                                const Box& box, float opacity, const TextCall& call) {
    const HUDTree* tree = element->pTree;
    GFXFont* font = element->pFont ? element->pFont : (tree ? tree->pDefaultFont : nullptr);
    // Most trees have no shadow colour: its call stays out of the way of the text's.
    if (tree && GetGFXColorAlpha(tree->oDefaultTextShadowColor) != 0)
        DrawTextShadow(device, element, min, box.oMax, opacity, call.pText, font);
    device->Draw2DText(min, box.oMax, element->fRotation, call.pText, element->iTextEncoding != 0,
                       element->iTextDirection != 0, font, ScaleAlpha(element->oForegroundColor, opacity),
                       element->iBlendMode, element->fTextHeight, element->iTextAlignmentH, element->iTextAlignmentV,
                       element->iTextCase != 0, element->fTextLetterSpacing, element->fTextLineSpacing, call.iCursor,
                       call.oCursorColor, call.iSelectionStart, call.iSelectionEnd, 0.0f, 0.0f, 0.0f, 0.0f,
                       (element->iFlags & HUDElement::kFlagTextAntialiasing) != 0, element->pTextGeometry);
}

void RendererHUDManager::DrawTextShadow(GFXDevice* device, const HUDElement* element, const Vector2& min,
                                        const Vector2& max, float opacity, const char* text, GFXFont* font) {
    // The shadow shows as much as the text does, times its own alpha.
    const GFXColor shadow = element->pTree->oDefaultTextShadowColor;
    const float shadowWeight =
        Weight(element->oForegroundColor, opacity) * float(GetGFXColorAlpha(shadow)) * kInverse255;
    if (shadowWeight <= kEpsilon) return;
    const Vector2 shadowMin(min.x + kShadowOffsetX, min.y + kShadowOffsetY);
    const Vector2 shadowMax(max.x + kShadowOffsetX, max.y + kShadowOffsetY);
    device->Draw2DText(shadowMin, shadowMax, element->fRotation, text, element->iTextEncoding != 0,
                       element->iTextDirection != 0, font,
                       WithAlpha(shadow, float(GetGFXColorAlpha(shadow)) * shadowWeight), element->iBlendMode,
                       element->fTextHeight, element->iTextAlignmentH, element->iTextAlignmentV,
                       element->iTextCase != 0, element->fTextLetterSpacing, element->fTextLineSpacing, kNoCursor,
                       kNoCursorColor, kNoCursor, kNoCursor, 0.0f, 0.0f, 0.0f, 0.0f,
                       (element->iFlags & HUDElement::kFlagTextAntialiasing) != 0, element->pTextGeometry);
}

void RendererHUDManager::DrawEditContent(GFXDevice* device, const HUDElement* element, const Box& box, float opacity) {
    Timer& clock = GetCursorTimer();
    clock.Update();
    const bool cursorShown = std::sin(kCursorBlinkRate * clock.GetElapsed()) > 0.0f;
    const bool focused = element->pTree && element->pTree->pFocusedElement == element;
    const char* text = element->oText.CStr();
    if (element->iTypeFlags & HUDElement::kEditFlagSecure) {
        // One asterisk per byte: a character of several UTF-8 bytes shows as several.
        const u32 length = element->oText.GetLength();
        aSecureText.RemoveAll(false);
        for (u32 i = 0; i < length; ++i) aSecureText.Add('*');
        aSecureText.Add('\0');
        text = aSecureText.GetCount() == length + 1 ? &aSecureText[0] : "";
    }
    TextCall call;
    call.pText = text;
    call.iCursor = focused ? element->iEditCursorPos : kNoCursor;
    call.oCursorColor = WithAlpha(element->oForegroundColor, cursorShown ? 255.0f : 0.0f);
    call.iSelectionStart = element->iEditSelectionStart;
    call.iSelectionEnd = element->iEditSelectionEnd;
    DrawElementText(device, element, box.oMin, box, opacity, call);
}

void RendererHUDManager::DrawCheckContent(GFXDevice* device, const HUDElement* element, const Box& box, float opacity) {
    const bool checked = (element->iTypeFlags & HUDElement::kCheckFlagChecked) != 0;
    const GFXTexture* icon = checked ? element->pImage : element->pUncheckedIcon;
    float iconWidth = 0.0f;
    if (icon) {
        // The icon takes a square, as tall as the box, at its left end.
        iconWidth = (box.oMax.y - box.oMin.y) * fViewportAspectRatioInverse;
        const GFXColor tint = WithAlpha(kCheckIconColor, opacity < 1.0f ? opacity * 255.0f : 255.0f);
        device->Draw2DRectangle(box.oMin, Vector2(box.oMin.x + iconWidth, box.oMax.y), 0.0f, true, tint,
                                element->iBlendMode, icon, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, kClamp,
                                kClamp, kBilinear);
    }
    if (element->oText.IsEmpty()) return;
    // The text's box starts right of the icon's square.
    DrawElementText(device, element, Vector2(box.oMin.x + iconWidth, box.oMin.y), box, opacity,
                    {element->oText.CStr(), kNoCursor, kNoCursorColor, kNoCursor, kNoCursor});
}

void RendererHUDManager::DrawTexturedContent(GFXDevice* device, const HUDElement* element, const Box& box,
                                             float opacity) {
    const GFXTexture* texture = nullptr;
    Vector2 uvScale(1.0f, 1.0f);
    switch (element->iType) {
        case HUDElement::kTypeMovie: {
            MOVMovie* movie = element->pMovie;
            texture = movie ? movie->GetTexture() : nullptr;
            // The frame fills the lower-left part of a texture that may be larger.
            if (texture && movie->GetFrameWidth() && movie->GetFrameHeight() && texture->GetWidth() &&
                texture->GetHeight())
                uvScale = Vector2(float(movie->GetFrameWidth()) / texture->GetWidth(),
                                  float(movie->GetFrameHeight()) / texture->GetHeight());
            break;
        }
        case HUDElement::kTypeVideoCapture: {
            VIDDevice* video = Kernel::GetInstance()->pVIDDevice;
            texture = video ? video->CaptureGetTexture() : nullptr;
            u16 width = 0, height = 0;
            if (!texture || !video->CaptureGetImageSize(width, height)) return;
            if (texture->GetWidth() && texture->GetHeight())
                uvScale = Vector2(float(width) / texture->GetWidth(), float(height) / texture->GetHeight());
            break;
        }
        case HUDElement::kTypeRenderMap:
            texture = element->pRenderMap ? element->pRenderMap->GetColorTexture() : nullptr;
            break;
        case HUDElement::kTypePixelMap:
            texture = element->pPixelMap ? element->pPixelMap->GetTexture() : nullptr;
            break;
        default:
            texture = element->WebViewGetTexture();
            break;
    }
    DrawShape(device, element, box, true, ScaleAlpha(element->oForegroundColor, opacity), texture, kNoCrops,
              Vector2(0.0f, 0.0f), uvScale, kClamp, kClamp);
}

void RendererHUDManager::DrawSliderThumb(GFXDevice* device, const HUDElement* element, const Box& box, float opacity) {
    const float sw = box.oMax.x - box.oMin.x;
    const float sh = box.oMax.y - box.oMin.y;
    // The thumb is square on screen: its length along the slider, as a share of the width, is the height's share
    // seen through the viewport's aspect.
    const float thickness = std::fabs(sw) < kEpsilon ? 0.0f : (sh / sw) * fViewportAspectRatioInverse;
    const Vector2 min = element->SliderGetThumbMin(thickness);
    const Vector2 max = element->SliderGetThumbMax(thickness);
    const Vector2 thumbMin(box.oMin.x + sw * min.x, box.oMin.y + sh * min.y);
    const Vector2 thumbMax(box.oMin.x + sw * max.x, box.oMin.y + sh * max.y);
    // A vertical slider without width has no thumb to show.
    if (!std::isfinite(thumbMin.x + thumbMin.y + thumbMax.x + thumbMax.y)) return;
    device->Draw2DRectangle(thumbMin, thumbMax, 0.0f, true, ScaleAlpha(element->oForegroundColor, opacity),
                            element->iBlendMode, element->pImage, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f,
                            kClamp, kClamp, kBilinear);
}

// Lists -----------------------------------------------------------------------------------------------------------

namespace {

// A list's pieces are plain filled rectangles, turned with the element about their own centres, cut at the top and
// bottom only.
void DrawListRectangle(GFXDevice* device, const HUDElement* list, float left, float bottom, float right, float top,
                       GFXColor colour, const GFXTexture* texture, float cropTop = 0.0f, float cropBottom = 0.0f) {
    device->Draw2DRectangle(Vector2(left, bottom), Vector2(right, top), list->fRotation, true, colour,
                            list->iBlendMode, texture, 0.0f, 0.0f, cropTop, cropBottom, 0.0f, 0.0f, 1.0f, 1.0f, kClamp,
                            kClamp, kBilinear);
}

}  // namespace

void RendererHUDManager::DrawListContent(GFXDevice* device, HUDElement* list, const Box& box, float opacity) {
    list->ListUpdateVScrollPos();
    float firstHidden = 0.0f, lastHidden = 0.0f;
    const int first = list->ListGetFirstVisibleItem(firstHidden);
    const int last = list->ListGetLastVisibleItem(lastHidden);
    DrawListScrollBar(device, list, box, opacity);
    // Rows removed since the last scroll can leave the first visible row past the last one: nothing then shows.
    const int count = int(list->aListItems.GetCount());
    if (first < 0 || first > last || last >= count) return;
    const float sw = box.oMax.x - box.oMin.x;
    const float sh = box.oMax.y - box.oMin.y;
    const Vector2 itemsMin = list->ListGetItemsMin();
    const Vector2 itemsMax = list->ListGetItemsMax();
    const float left = box.oMin.x + sw * itemsMin.x;
    const float right = box.oMin.x + sw * itemsMax.x;
    const float rowHeight = sh * list->fListItemsHeight;
    // The whole column of rows goes up by the hidden part of the first one.
    const float top = box.oMin.y + sh * itemsMax.y + firstHidden * rowHeight;
    for (int k = first; k <= last; ++k) {
        const float crops[2] = {k == first ? firstHidden : 0.0f, k == last ? lastHidden : 0.0f};
        if (crops[0] >= 1.0f || crops[1] >= 1.0f) continue;
        DrawListRow(device, list, u32(k), left, right, top - float(k - first) * rowHeight, rowHeight, crops, opacity);
    }
}

void RendererHUDManager::DrawListScrollBar(GFXDevice* device, const HUDElement* list, const Box& box, float opacity) {
    const float sw = box.oMax.x - box.oMin.x;
    const float sh = box.oMax.y - box.oMin.y;
    const auto x = [&](float u) { return box.oMin.x + sw * u; };
    const auto y = [&](float v) { return box.oMin.y + sh * v; };
    const Vector2 trackMin = list->ListGetVScrollBarBackgroundMin(), trackMax = list->ListGetVScrollBarBackgroundMax();
    const Vector2 topMin = list->ListGetVScrollBarTopArrowMin(), topMax = list->ListGetVScrollBarTopArrowMax();
    const Vector2 bottomMin = list->ListGetVScrollBarBottomArrowMin();
    const Vector2 bottomMax = list->ListGetVScrollBarBottomArrowMax();
    const Vector2 thumbMin = list->ListGetVScrollBarForegroundMin(), thumbMax = list->ListGetVScrollBarForegroundMax();
    // The caps of the track and the thumb are as tall as an arrow.
    const float cap = y(topMax.y) - y(topMin.y);

    // The track: a middle slice between the caps that have images.
    const GFXColor track = ListColor(list->oListScrollBarBackgroundColor, opacity);
    const GFXTexture* trackTop = list->pListScrollBarBackgroundTopImage;
    const GFXTexture* trackBottom = list->pListScrollBarBackgroundBottomImage;
    const float l = x(trackMin.x), r = x(trackMax.x), b = y(trackMin.y), t = y(trackMax.y);
    DrawListRectangle(device, list, l, trackBottom ? b + cap : b, r, trackTop ? t - cap : t, track,
                      list->pListScrollBarBackgroundMiddleImage);
    if (trackTop) DrawListRectangle(device, list, l, t - cap, r, t, track, trackTop);
    if (trackBottom) DrawListRectangle(device, list, l, b, r, b + cap, track, trackBottom);

    const GFXColor arrow = ListColor(list->oListScrollBarArrowColor, opacity);
    DrawListRectangle(device, list, x(topMin.x), y(topMin.y), x(topMax.x), y(topMax.y), arrow,
                      list->pListScrollBarArrowTopImage);
    DrawListRectangle(device, list, x(bottomMin.x), y(bottomMin.y), x(bottomMax.x), y(bottomMax.y), arrow,
                      list->pListScrollBarArrowBottomImage);

    // The thumb: a middle slice when it is taller than its caps, then the caps that have images.
    const GFXColor thumb = ListColor(list->oListScrollBarForegroundColor, opacity);
    const GFXTexture* thumbTop = list->pListScrollBarForegroundTopImage;
    const GFXTexture* thumbBottom = list->pListScrollBarForegroundBottomImage;
    const float tl = x(thumbMin.x), tr = x(thumbMax.x), tb = y(thumbMin.y), tt = y(thumbMax.y);
    const float topCap = thumbTop ? cap : 0.0f, bottomCap = thumbBottom ? cap : 0.0f;
    if (tt - tb - topCap - bottomCap > kEpsilon)
        DrawListRectangle(device, list, tl, tb + bottomCap, tr, tt - topCap, thumb,
                          list->pListScrollBarForegroundMiddleImage);
    if (thumbTop) DrawListRectangle(device, list, tl, tt - cap, tr, tt, thumb, thumbTop);
    if (thumbBottom) DrawListRectangle(device, list, tl, tb, tr, tb + cap, thumb, thumbBottom);
}

void RendererHUDManager::DrawListRow(GFXDevice* device, const HUDElement* list, u32 index, float left, float right,
                                     float top, float rowHeight, const float crops[2], float opacity) {
    const HUDElement::ListItem& item = list->aListItems[index];
    const bool selected = (item.iFlags & HUDElement::kListItemSelected) != 0;
    const float bottom = top - rowHeight;
    GFXColor background = selected ? list->oListItemsBackgroundColorSelected
                                   : (index & 1) ? list->oListItemsBackgroundColorOdd
                                                 : list->oListItemsBackgroundColorEven;
    DrawListRectangle(device, list, left, bottom, right, top, ListColor(background, opacity),
                      selected ? list->pListItemsBackgroundImageSelected : list->pListItemsBackgroundImage, crops[0],
                      crops[1]);

    const HUDTree* tree = list->pTree;
    GFXFont* font = list->pFont ? list->pFont : (tree ? tree->pDefaultFont : nullptr);
    const GFXColor text = ListColor(selected ? list->oListItemsForegroundColorSelected : list->oForegroundColor, opacity);
    const float width = right - left;
    float cellLeft = left;
    for (u32 c = 0; c < list->aListColumns.GetCount(); ++c) {
        const HUDElement::ListColumn& column = list->aListColumns[c];
        const float cellWidth = column.fWidth * width;
        const float cellRight = cellLeft + cellWidth;
        const GFXTexture* icon = c < item.aIcons.GetCount() ? item.aIcons[c] : nullptr;
        if (icon) {
            // A square as tall as the row, at the end of the cell its alignment names; the cell shows no text.
            const float iconWidth = rowHeight * fViewportAspectRatioInverse;
            float iconLeft = cellLeft + (cellWidth - iconWidth) * 0.5f;
            if (column.iTextAlignmentH == HUDElement::kAlignLeft) iconLeft = cellLeft;
            if (column.iTextAlignmentH == HUDElement::kAlignRight) iconLeft = cellRight - iconWidth;
            DrawListRectangle(device, list, iconLeft, bottom, iconLeft + iconWidth, top,
                              ListColor(kListIconColor, opacity), icon, crops[0], crops[1]);
        } else if (c < item.aTexts.GetCount() && !item.aTexts[c].IsEmpty()) {
            device->Draw2DText(Vector2(cellLeft + list->fListTextLeftMargin * cellWidth, bottom),
                               Vector2(cellRight - list->fListTextRightMargin * cellWidth, top), list->fRotation,
                               item.aTexts[c].CStr(), list->iTextEncoding != 0, list->iTextDirection != 0, font, text,
                               list->iBlendMode, list->fTextHeight, column.iTextAlignmentH, column.iTextAlignmentV,
                               list->iTextCase == HUDElement::kCaseFixed, list->fTextLetterSpacing,
                               list->fTextLineSpacing, kNoCursor, kNoCursorColor, kNoCursor, kNoCursor, 0.0f, 0.0f,
                               crops[0], crops[1], (list->iFlags & HUDElement::kFlagTextAntialiasing) != 0, nullptr);
        }
        cellLeft = cellRight;
    }
}

}  // namespace EngineCore
}  // namespace Veltane
