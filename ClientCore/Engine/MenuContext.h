#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::String;
using EngineCore::u32;

class ClientEngine;

// The player's context menu: three items that switch full screen, mute the
// sound and music, and open the options panel. The items are built at the
// first show and kept; the pop-up itself belongs to the platform layer
// (SystemMenu), reached through a replaceable function.
class MenuContext {
public:
    // Items, in order; an item's number is its 1-based position.
    static constexpr u32 kItemCount = 3;
    static constexpr u32 kItemFullScreen = 1;
    static constexpr u32 kItemMute = 2;
    static constexpr u32 kItemOptions = 3;
    // An item's command ID is this plus its number.
    static constexpr u32 kCommandIDBase = 100;

    // One item as the pop-up shows it: its command ID, its UTF-8 label and its check mark.
    struct Item {
        u32 iCommandID;
        const char* pLabel;
        bool bChecked;
    };
    // Shows the items over the window and returns the chosen item's number, 0 when none was chosen.
    typedef u32 (*PopUpFunction)(const Item* items, u32 count, void* window, void* user);

    // No engine, no items; the platform's pop-up.
    MenuContext();
    // Reaps the options panels that have ended; the others are left to run.
    ~MenuContext();
    MenuContext(const MenuContext&) = delete;
    MenuContext& operator=(const MenuContext&) = delete;

    // Keeps the engine whose options the menu changes.
    void InitControls(ClientEngine* engine) { pEngine = engine; }
    // Builds the items on first use, shows them and runs the chosen one. Nothing without an engine.
    void ShowMenuContext(void* window);
    // Runs the action of item 1, 2 or 3; any other number does nothing.
    void OnMenuContextItem(u32 item);

    // Replaces the pop-up (null restores the platform's); `user` is handed back to it.
    void SetPopUpFunction(PopUpFunction function, void* user);
    // Names the program started with "-o" for the options panel (empty: the player program the platform finds).
    void SetOptionsProgram(const String& program) { sOptionsProgram = program; }
    // Returns whether the items were built.
    bool IsBuilt() const { return bBuilt; }
    // Returns the UTF-8 label of item 1 to 3 once built; empty otherwise.
    const String& GetLabel(u32 item) const;

    // Reads up to three labels, each closed by "|", from an HTML-decoded text in the Windows Latin-1 set; a label
    // whose "|" is missing keeps what `labels` held. The first search starts at index 1; after a missing "|"
    // the next starts at index 1 again and its label runs from the start of the text.
    static void ParseLabels(const String& decoded, String labels[kItemCount]);
    // Returns the UTF-8 form of a Windows Latin-1 text (up to its first NUL); bytes the code page leaves
    // unassigned become U+FFFD.
    static String Latin1ToUTF8(const String& text);

private:
    // Makes the three labels from the defaults and the engine's replacement text.
    void Build();
    // Mutes or restores the sound and music levels and applies them.
    void ToggleMute();
    // Starts the options panel without waiting for it.
    void OpenOptionsPanel();
    // Forgets the options panels that have ended.
    void ReapOptionsPanels();

    ClientEngine* pEngine;
    bool bBuilt;
    String aLabels[kItemCount];  // UTF-8
    PopUpFunction pPopUp;
    void* pPopUpUser;
    String sOptionsProgram;
    EngineCore::Array<int, 0> aPanels;  // process IDs of started panels not yet reaped
};

}  // namespace ClientCore
}  // namespace Veltane
