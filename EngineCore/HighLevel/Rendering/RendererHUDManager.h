#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Veltane {
namespace EngineCore {

class GFXDevice;
class GFXFont;
class GFXTexture;
class HUDElement;
class HUDTree;
class Renderer;
class Timer;

// The renderer's HUD drawing: the trees and overlay texts queued for the frame
// are drawn over the 3D view, element by element, through the device's 2D
// calls, then let go. Boxes are placed in HUD space: x from -1 (left) to +1
// (right) across the render target, y from -1 (bottom) to +1 (top).
class RendererHUDManager : public CategoryAllocated<0> {
public:
    // One overlay text queued for the frame.
    struct TextEntry {
        GFXFont* pFont;  // one reference, or null
        String sText;
        Vector2 oMin;  // bottom-left corner, HUD space
        Vector2 oMax;  // top-right corner, HUD space
        u8 iAlignment;
    };

    // Nothing queued, no renderer, a square viewport.
    RendererHUDManager();
    // Releases what is still queued.
    virtual ~RendererHUDManager();

    // Gives the manager its renderer.
    void SetRenderer(Renderer* renderer) { pRenderer = renderer; }
    // Queues a tree for the next Draw, holding a reference to it; a null tree is ignored. A tree queued twice is
    // drawn twice.
    void DrawTree(HUDTree* tree);
    // Queues an overlay text (copied) in the box, holding a reference to the font when there is one.
    void DrawText(const Vector2& min, const Vector2& max, const char* text, GFXFont* font, u8 alignment);
    // Whether an opaque, unturned, plainly blended element of a queued tree covers the whole screen, so that no
    // 3D view need be drawn under it.
    virtual bool IsEntireScreenCovered() const;
    // Draws the off-screen outputs of every queued tree into their render maps; true.
    virtual bool DrawOffscreenOutputs();
    // Draws one tree's off-screen outputs into their render maps; an output that cannot be drawn is skipped.
    void DrawTreeOffscreenOutputs(HUDTree* tree);
    // Draws the queued texts and trees in queue order, then empties both queues and releases what they held;
    // without a renderer or device nothing is drawn and the queues stay. True.
    virtual bool Draw();
    // Draws one element and, for a container, its shown children. `offset` and `scale` map the element's parent
    // space to HUD space; `opacity` is the factor inherited from its parents (1 at the top level).
    void DrawTreeElement(HUDElement* element, const Vector2& offset, const Vector2& scale, float opacity);
    // Releases every queued font and tree undrawn and empties both queues: a frame that draws nothing still ends
    // its queues.
    void Reset();
    // Returns how many trees wait for the next Draw.
    u32 GetQueuedTreeCount() const { return aTrees.GetCount(); }
    // Returns how many overlay texts wait for the next Draw.
    u32 GetQueuedTextCount() const { return aTextEntries.GetCount(); }
    // Returns the one clock the cursors of every edit box blink by, made when the first edit box is drawn and
    // updated at each drawing of one.
    static Timer& GetCursorTimer();

    Renderer* pRenderer;  // not held
    Array<TextEntry> aTextEntries;
    Array<HUDTree*> aTrees;             // one reference each
    float fViewportAspectRatio;         // width over height of the main render target, as of the last Draw
    float fViewportAspectRatioInverse;  // what aspect-invariant widths, check icons and slider thumbs use

private:
    // An element's box in HUD space, after its origin shift, and the space of its children (defined beside the
    // drawing code, which keeps the children's space in vector registers).
    struct Box;
    // The text of a button, label, edit box or check box, and its cursor and selection.
    struct TextCall {
        const char* pText;
        u16 iCursor;
        GFXColor oCursorColor;
        u16 iSelectionStart, iSelectionEnd;
    };

    // The device of the renderer, or null.
    GFXDevice* GetDevice() const;
    // Returns the opacity an element is drawn with, its wave applied.
    static float ComputeOpacity(const HUDElement* element, float inherited);
    // DrawTreeElement's walk, the device already found: one element, then its shown children.
    void DrawElementBranch(GFXDevice* device, HUDElement* element, const Vector2& offset, const Vector2& scale,
                           float opacity);
    // Draws each shown element of the list, and the children of the containers among them, in the space given, at
    // the opacity it passes on.
    void DrawElements(GFXDevice* device, HUDElement* const* elements, u32 count, const Box& space);
    // Draws one element, placed in the space given, without its children; returns whether it is a container drawn,
    // whose children then follow in `box`.
    bool DrawElement(GFXDevice* device, HUDElement* element, const Box& space, Box& box);
    // DrawElement's layers, the box placed: background, content and border, at the opacity given.
    bool DrawElementLayers(GFXDevice* device, HUDElement* element, const Box& box, float opacity);
    // Places the element's box in the space given; false, the box unset, when it lies wholly off screen.
    bool PlaceBox(const HUDElement* element, const Box& space, Box& box) const;
    // One filled or outlined call of the element's shape; nothing for an unknown shape.
    void DrawShape(GFXDevice* device, const HUDElement* element, const Box& box, bool filled, GFXColor colour,
                   const GFXTexture* texture, const float crops[4], const Vector2& uvOffset, const Vector2& uvScale,
                   u8 addressingU, u8 addressingV);
    // DrawShape's round rectangle and ellipse; nothing for an unknown shape.
    void DrawRoundedShape(GFXDevice* device, const HUDElement* element, const Box& box, bool filled, GFXColor colour,
                          const GFXTexture* texture, const float crops[4], const Vector2& uvOffset,
                          const Vector2& uvScale, u8 addressingU, u8 addressingV);
    // The background of the element, cropped for a progress bar.
    void DrawBackground(GFXDevice* device, const HUDElement* element, const Box& box, float opacity);
    // DrawBackground's progress bar, whose crop leaves its value's share showing.
    void DrawProgressBackground(GFXDevice* device, const HUDElement* element, const Box& box, GFXColor colour);
    // Sets the crop of a progress bar's side that its value leaves hidden.
    static void ComputeProgressCrops(const HUDElement* element, float crops[4]);
    // The outline in the border colour.
    void DrawBorder(GFXDevice* device, const HUDElement* element, const Box& box, float opacity);
    // What the element's type draws between its background and its border, buttons' and labels' texts aside.
    void DrawContent(GFXDevice* device, HUDElement* element, const Box& box, float opacity);
    // The shadow, then the text, in the box from `min` to the element's top-right corner; the cursor and selection
    // go to the text alone.
    void DrawElementText(GFXDevice* device, const HUDElement* element, const Vector2& min, const Box& box,
                         float opacity, const TextCall& call);
    // The text's shadow in the tree's shadow colour, a little right of and below the text; nothing when it would not
    // show.
    void DrawTextShadow(GFXDevice* device, const HUDElement* element, const Vector2& min, const Vector2& max,
                        float opacity, const char* text, GFXFont* font);
    // An edit box's text, cursor and selection; a secure one shows an asterisk per byte.
    void DrawEditContent(GFXDevice* device, const HUDElement* element, const Box& box, float opacity);
    // A check box's icon square and text.
    void DrawCheckContent(GFXDevice* device, const HUDElement* element, const Box& box, float opacity);
    // The picture of a movie, capture, render map, web view or pixel map element.
    void DrawTexturedContent(GFXDevice* device, const HUDElement* element, const Box& box, float opacity);
    // A slider's square thumb.
    void DrawSliderThumb(GFXDevice* device, const HUDElement* element, const Box& box, float opacity);
    // A list's scroll bar, then its visible rows; one step of its smooth scrolling first.
    void DrawListContent(GFXDevice* device, HUDElement* list, const Box& box, float opacity);
    // The scroll bar's track, arrows and thumb, sliced where images are given.
    void DrawListScrollBar(GFXDevice* device, const HUDElement* list, const Box& box, float opacity);
    // One visible row from its top edge: its background, then its cells.
    void DrawListRow(GFXDevice* device, const HUDElement* list, u32 index, float left, float right, float top,
                     float rowHeight, const float crops[2], float opacity);
    // Draws the overlay texts and releases their fonts.
    void DrawTextEntries(GFXDevice* device);

    RendererHUDManager(const RendererHUDManager&) = delete;
    RendererHUDManager& operator=(const RendererHUDManager&) = delete;

    Array<char> aSecureText;  // the asterisks of a secure edit box, kept from frame to frame
};

}  // namespace EngineCore
}  // namespace Veltane
