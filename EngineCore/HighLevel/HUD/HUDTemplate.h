#pragma once

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class File;
class GFXFont;
class GFXPixelMap;
class GFXRenderMap;
class GFXTexture;
class HUDTagFinder;
class MOVMovie;

// A HUD template: a reusable block of HUD described as element, action and
// timer descriptors keyed by their tags, and the tag of the action called
// once a HUD tree has instantiated it. Its file is the engine header and four
// sections (the initial action, the elements, the actions, the timers); the
// textures, fonts, movies and maps its elements show are named in the file
// and held here as counted references. Trees read the descriptors directly.
class HUDTemplate : public Resource {
public:
    // The version written, and the highest one read with its own layout.
    static constexpr u8 kFileVersion = 11;
    // The action, timer and per-action command counts are u16 in the file.
    static constexpr u32 kMaxFileCount = 0xFFFF;

    // The text settings of a label, edit, check or button.
    struct TextDesc {
        String oText;
        float fHeight{};
        float fLetterSpacing{};
        float fLineSpacing{};
        u8 iCase{};       // HUDElement::Case
        u8 iEncoding{};   // HUDElement::Encoding
        u8 iAlignmentH{};  // HUDElement::Alignment
        u8 iAlignmentV{};
        GFXFont* pFont{};  // counted
    };

    // The eight list scroll-bar images, in file order.
    enum ListScrollBarImage : u8 {
        kListScrollBarArrowTop = 0,
        kListScrollBarArrowBottom,
        kListScrollBarBackgroundTop,
        kListScrollBarBackgroundMiddle,
        kListScrollBarBackgroundBottom,
        kListScrollBarForegroundTop,
        kListScrollBarForegroundMiddle,
        kListScrollBarForegroundBottom,
        kListScrollBarImageCount
    };

    // Every setting an element of any type starts from; an element uses the common fields and its type's block.
    // A new descriptor has every string empty and every number and pointer zero; each pointer is a counted
    // reference of the descriptor's own.
    struct ElementDesc {
        // All zero, empty and null.
        ElementDesc() {}
        // Releases every resource reference.
        ~ElementDesc();

        // Each setter makes its field hold one reference to the resource (null: none), releasing the one it held;
        // setting the resource already held changes nothing. The template's modified flag is not touched.
        void SetBackgroundImage(GFXTexture* texture);
        void SetLabelFont(GFXFont* font);
        void SetEditFont(GFXFont* font);
        void SetCheckFont(GFXFont* font);
        void SetButtonFont(GFXFont* font);
        void SetListFont(GFXFont* font);
        void SetListItemsBackgroundImage(GFXTexture* texture);
        void SetListItemsBackgroundImageSelected(GFXTexture* texture);
        void SetListScrollBarArrowTopImage(GFXTexture* texture);
        void SetListScrollBarArrowBottomImage(GFXTexture* texture);
        void SetListScrollBarBackgroundTopImage(GFXTexture* texture);
        void SetListScrollBarBackgroundMiddleImage(GFXTexture* texture);
        void SetListScrollBarBackgroundBottomImage(GFXTexture* texture);
        void SetListScrollBarForegroundTopImage(GFXTexture* texture);
        void SetListScrollBarForegroundMiddleImage(GFXTexture* texture);
        void SetListScrollBarForegroundBottomImage(GFXTexture* texture);
        void SetMovieClip(MOVMovie* movie);
        void SetSliderThumbImage(GFXTexture* texture);
        void SetRenderMap(GFXRenderMap* renderMap);
        void SetPixelMap(GFXPixelMap* pixelMap);
        void SetCheckCheckedIcon(GFXTexture* texture);
        void SetCheckUncheckedIcon(GFXTexture* texture);

        // Makes this descriptor a copy of `source` (resources referenced as by the setters), but for the
        // background image's UV offset, UV scale and addressing modes and the eight scroll-bar images, which keep
        // this descriptor's own values. Nothing for null or itself.
        void Copy(const ElementDesc* source);
        // Appends, in their fixed order, the resources this descriptor references and, for the fonts, icons,
        // movie and maps, what those reference in turn; true when anything was appended.
        bool SearchReferencedResources(Resource::Type filter, Array<ResourceRef, 0>& references, bool modifiedOnly,
                                       bool withEditionData) const;

        String oParentTag;  // the containing template element; empty at the top level
        u8 iType{};           // HUDElement::Type
        u8 iOrigin{};         // HUDElement::Origin
        u32 iFlags{};         // visible, active, aspect invariant, text antialiasing, ignored by the mouse
        Vector2 oPosition;
        Vector2 oSize;
        float fRotation{};
        u8 iOpacity{};
        u8 iFillMode{};
        u8 iBlendMode{};
        u8 iShapeType{};
        u8 iZOrder{};
        float fCornerRadius{};
        GFXColor oBackgroundColor{};
        GFXColor oForegroundColor{};
        GFXColor oBorderColor{};
        GFXTexture* pBackgroundImage{};
        Vector2 oBackgroundImageUVOffset;
        Vector2 oBackgroundImageUVScale;
        u8 iBackgroundImageAddressingModeU{};
        u8 iBackgroundImageAddressingModeV{};
        String oOnGainFocusAction;
        String oOnLoseFocusAction;
        String oOnMouseEnterAction;
        String oOnMouseLeaveAction;

        TextDesc oLabel;

        TextDesc oEdit;
        String oEditOnChangedAction;

        TextDesc oCheck;
        GFXTexture* pCheckCheckedIcon{};
        GFXTexture* pCheckUncheckedIcon{};
        String oCheckOnCheckedAction;
        String oCheckOnUncheckedAction;

        TextDesc oButton;
        String oButtonOnClickAction;
        String oButtonOnClickedAction;

        u8 iProgressValue{};
        u8 iProgressType{};

        u8 iSliderType{};
        s16 iSliderValue{};
        s16 iSliderMin{};
        s16 iSliderMax{};
        String oSliderOnChangedAction;
        GFXTexture* pSliderThumbImage{};

        MOVMovie* pMovie{};
        GFXRenderMap* pRenderMap{};
        GFXPixelMap* pPixelMap{};

        float fListTextHeight{};
        float fListTextLetterSpacing{};
        float fListTextLineSpacing{};
        u8 iListTextCase{};
        u8 iListTextEncoding{};
        float fListTextLeftMargin{};
        float fListTextRightMargin{};
        GFXFont* pListFont{};
        String oListOnSelectionChangedAction;
        u8 iListFlags{};  // single selection, smooth scrolling, selection disabled, mouse wheel, toggling disabled
        float fListItemsHeight{};
        GFXTexture* pListItemsBackgroundImage{};
        GFXColor oListItemsBackgroundColorOdd{};
        GFXColor oListItemsBackgroundColorEven{};
        GFXTexture* pListItemsBackgroundImageSelected{};
        GFXColor oListItemsBackgroundColorSelected{};
        GFXColor oListItemsForegroundColorSelected{};
        GFXColor oListScrollBarBackgroundColor{};
        GFXColor oListScrollBarForegroundColor{};
        GFXColor oListScrollBarArrowColor{};
        GFXTexture* apListScrollBarImages[kListScrollBarImageCount]{};
        float fListVScrollBarWidth{};
        float fListVScrollBarArrowsHeight{};

    private:
        ElementDesc(const ElementDesc&) = delete;
        ElementDesc& operator=(const ElementDesc&) = delete;
    };

    // One action: its commands as text, compiled when a tree instantiates the template.
    struct ActionDesc {
        Array<String> aCommands;
        String oAnnotation;  // free text kept with the action
    };

    // One timer.
    struct TimerDesc {
        u32 iPeriod{};          // milliseconds
        String oTickAction;   // tag of the template action called at each period
    };

    // Allocates an empty hud template with one reference; false, with a null pointer, when memory is short.
    static bool Create(HUDTemplate*& resource);

    // Destroys every element, action and timer descriptor, releasing their references.
    ~HUDTemplate() override;

    // Returns a new element descriptor of the type, inserted in key order; null when the tag is empty or taken.
    // Marks the template modified.
    ElementDesc* CreateElement(const String& tag, HUDElement::Type type);
    // Returns a new action descriptor, inserted in key order; null when the tag is empty or taken. Marks the
    // template modified.
    ActionDesc* CreateAction(const String& tag);
    // Returns a new timer descriptor, inserted in key order; null when the tag is empty or taken. Marks the
    // template modified.
    TimerDesc* CreateTimer(const String& tag);

    // Stores the tag of the action instantiation calls last; no action of that tag need exist yet.
    void SetInitialAction(const String& tag) { oInitialAction = tag; }

    // Editing. Each removal that finds what it names destroys the descriptors, releasing their references, and
    // marks the template modified; a tag naming nothing and an index at or beyond the count remove nothing.

    // Removes the element of that tag with every element below it, deepest first; elements whose parent tag
    // names it go even when no element has the tag. Each descriptor goes once, whatever loops the parent tags
    // make. An empty tag removes nothing.
    void RemoveElement(const String& tag);
    // Removes the element at that position of the key order; its children stay, naming a parent that is gone.
    void RemoveElementAt(u32 index);
    // Removes every element.
    void RemoveAllElements();
    // Removes the action of that tag.
    void RemoveAction(const String& tag);
    // Removes the action at that position of the key order.
    void RemoveActionAt(u32 index);
    // Removes every action.
    void RemoveAllActions();
    // Removes the timer of that tag.
    void RemoveTimer(const String& tag);
    // Removes the timer at that position of the key order.
    void RemoveTimerAt(u32 index);
    // Removes every timer.
    void RemoveAllTimers();

    // Appends the resources of the filter's type (kTypeAll: every type) the elements reference, in table order,
    // each once, with what fonts reference in turn; with `modifiedOnly`, only modified ones. True when anything
    // was appended. Actions and timers reference nothing.
    bool SearchReferencedResources(Type filter, Array<ResourceRef, 0>& references, bool modifiedOnly,
                                   bool withEditionData) const override;

    // Reads the template's file into an empty template, resolving the resources it names; false, logged, for a
    // missing, corrupted or damaged file, which leaves the template empty. Clears the modified flag.
    bool Load() override;
    // Destroys every descriptor and reads the file again.
    bool Reload() override;
    // Writes the template's file; false, logged, when it has no name, holds more actions, timers or commands
    // than the file can count, or cannot be written. Clears the modified flag.
    bool Save() override;

    // Reads the four sections that follow the header of a file of `version`; false, logged, at the first
    // damaged section (the template then keeps what was read before it).
    bool LoadContent(File& file, u8 version);
    // Writes the four sections; false, logged, when a count does not fit the file, with nothing written.
    bool SaveContent(File& file);

    // Reads the general section (the initial action); false, logged, when it is damaged.
    bool LoadGeneralAttributes(File& file, u8 version);
    // Reads the element section; false, logged, when it is damaged.
    bool LoadElements(File& file, u8 version);
    // Reads the action section; false, logged, when it is damaged.
    bool LoadActions(File& file, u8 version);
    // Reads the timer section (the same in every version); false, logged, when it is damaged.
    bool LoadTimers(File& file, u8 version);
    // Writes the general section.
    bool SaveGeneralAttributes(File& file);
    // Writes the element section, first making every parent tag that names no element empty.
    bool SaveElements(File& file);
    // Writes the action section.
    bool SaveActions(File& file);
    // Writes the timer section.
    bool SaveTimers(File& file);

    StringHashTable<ElementDesc*> aElements;  // owned, by tag
    StringHashTable<ActionDesc*> aActions;    // owned, by tag
    StringHashTable<TimerDesc*> aTimers;      // owned, by tag
    String oInitialAction;                    // tag of the action instantiation calls last; empty for none

protected:
    // An empty template that can be saved.
    HUDTemplate();

private:
    // Destroys every descriptor; the initial action stays.
    void DestroyDescriptors();
    // Fills `doomed` with the positions of the elements RemoveElement(tag) destroys, in the order it destroys
    // them; false when memory is short.
    bool CollectElementSubtree(const String& tag, Array<u32>& doomed) const;
    // Returns whether every count fits its u16 field of the file; logs the first that does not.
    bool CheckFileCounts() const;
    // Reads one element record under the free form of its tag; false when it is cut short or no descriptor can be
    // had.
    bool LoadElement(File& file, u8 version, HUDTagFinder& tags);
    // Reads one action record; false when it is cut short or no descriptor can be had.
    bool LoadAction(File& file, u8 version);
    // Reads one timer record (the same in every version); false when it is cut short or no descriptor can be had.
    bool LoadTimer(File& file, u8 version);
    // Reads a section of records: its u32 (`wideCount`) or u16 count, refused when the section cannot hold that
    // many records of `minRecordBytes`, then each record with `loadRecord(file, version)`; false, logged, at the
    // first damaged one.
    template <class LoadRecord>
    bool LoadRecordSection(File& file, u8 version, const char* section, bool wideCount, u32 minRecordBytes,
                           LoadRecord loadRecord);
    // Logs a damaged section of the template's file and returns false.
    bool FailSection(const char* section) const;
    // Logs a descriptor that could not be allocated and returns false.
    bool FailMemory() const;

    HUDTemplate(const HUDTemplate&) = delete;
    HUDTemplate& operator=(const HUDTemplate&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
