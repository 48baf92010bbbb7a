/*
 * Shows a three-item pop-up and carries out the choice. The first show builds the labels: defaults
 * are overlaid with the engine's decoded replacement text, split at "|" and converted to UTF-8.
 * Later shows reuse them and work out only the mute check mark afresh. The number the pop-up
 * returns goes straight to the dispatcher, which changes the engine's options or starts a child
 * process. Those process IDs are held until a later reap finds them ended.
 */
#include "ClientCore/Engine/MenuContext.h"

#include <sys/wait.h>

#include <cstring>

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Engine/SystemMenu.h"
#include "EngineCore/LowLevel/Core/Unicode.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXFont_CharMaps.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::u8;

namespace {

const char* const kDefaultLabels[MenuContext::kItemCount] = {"FullScreen", "Mute", "Options..."};
const char kLabelEnd = '|';
// A "|" at index 0 closes no label: the first search starts here.
const u32 kFirstSearchStart = 1;
// The next search starts this far past the previous "|" (a label of at least one character).
const u32 kNextSearchOffset = 2;
// What stands for a byte the code page leaves unassigned.
const u32 kReplacementCharacter = 0xFFFD;
// The longest UTF-8 form of one character of the code page.
const u32 kMaxUTF8Bytes = 4;
// Converted bytes gathered before they are appended.
const u32 kConversionChunk = 256;
// GetLabel returns a reference, so its empty result needs an object that outlives the call.
const String kEmptyLabel;

}  // namespace

MenuContext::MenuContext()
    : pEngine(nullptr), bBuilt(false), pPopUp(&SystemMenu::PopUp), pPopUpUser(nullptr) {}

MenuContext::~MenuContext() { ReapOptionsPanels(); }

void MenuContext::SetPopUpFunction(PopUpFunction function, void* user) {
    pPopUp = function ? function : &SystemMenu::PopUp;
    pPopUpUser = function ? user : nullptr;
}

const String& MenuContext::GetLabel(u32 item) const {
    if (!bBuilt || item < 1 || item > kItemCount) return kEmptyLabel;
    return aLabels[item - 1];
}

void MenuContext::ShowMenuContext(void* window) {
    if (!pEngine) return;
    if (!bBuilt) Build();
    const OptionsManager* options = pEngine->GetOptionsManager();
    Item items[kItemCount];
    for (u32 i = 0; i < kItemCount; ++i) {
        items[i].iCommandID = kCommandIDBase + i + 1;
        // Borrowed from aLabels, which stays unchanged once built, so the pointer holds for the
        // whole pop-up call.
        items[i].pLabel = aLabels[i].CStr();
        items[i].bChecked = false;
    }
    // Muting negates the level, so 80 becomes -80 and is checked; a level of 0 is checked too.
    items[kItemMute - 1].bChecked = options && options->GetSoundLevel() < 1;
    OnMenuContextItem(pPopUp(items, kItemCount, window, pPopUpUser));
}

void MenuContext::OnMenuContextItem(u32 item) {
    switch (kCommandIDBase + item) {
        case kCommandIDBase + kItemFullScreen:
            if (pEngine) pEngine->ChangeFullScreenState();
            break;
        case kCommandIDBase + kItemMute:
            ToggleMute();
            break;
        case kCommandIDBase + kItemOptions:
            OpenOptionsPanel();
            break;
        default:
            break;
    }
}

void MenuContext::Build() {
    String labels[kItemCount];
    for (u32 i = 0; i < kItemCount; ++i) labels[i] = kDefaultLabels[i];
    // Relies on ShowMenuContext having checked pEngine.
    String replacement = pEngine->GetContextMenuLocalization();
    replacement.HTMLDecode();
    ParseLabels(replacement, labels);
    for (u32 i = 0; i < kItemCount; ++i) aLabels[i] = Latin1ToUTF8(labels[i]);
    bBuilt = true;
}

// With "A|B|C" the third search would start at 5, the text's length, so item 3 keeps its default.
// In "A||C|" the second search starts at 3, past the second "|", and the label becomes "|C".
void MenuContext::ParseLabels(const String& decoded, String labels[kItemCount]) {
    const u32 length = decoded.GetLength();
    if (length == 0) return;
    const char* text = decoded.CStr();
    u32 labelStart = 0;
    u32 searchStart = kFirstSearchStart;
    for (u32 i = 0; i < kItemCount; ++i) {
        // A "|" that ends the text puts the next start past its end: nothing is searched there.
        const void* found =
            searchStart < length ? std::memchr(text + searchStart, kLabelEnd, length - searchStart) : nullptr;
        if (!found) {
            // With "A|B" the second search fails, and this restart gives item 3 the label "A".
            labelStart = 0;
            searchStart = kFirstSearchStart;
            continue;
        }
        const u32 end = u32(static_cast<const char*>(found) - text);
        String label;
        if (end > labelStart) label.AddData(end - labelStart, text + labelStart);
        labels[i] = label;
        labelStart = end + 1;
        searchStart = end + kNextSearchOffset;
    }
}

String MenuContext::Latin1ToUTF8(const String& text) {
    const u32* codePoints = EngineCore::GFXFont_GetCharMap(EngineCore::GFXFont::kCodePageANSI);
    String result;
    // Appended a chunk at a time: a string grows by a copy per append.
    unsigned char chunk[kConversionChunk + kMaxUTF8Bytes];
    u32 used = 0;
    const char* bytes = text.CStr();
    for (u32 i = 0; bytes[i]; ++i) {
        // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
        const u32 codePoint = codePoints[u8(bytes[i])];
        used += EngineCore::Unicode::UCS4toUTF8(codePoint ? codePoint : kReplacementCharacter, chunk + used);
        // At most 255 bytes are held before a conversion, so four more still fit the 260-byte
        // buffer.
        if (used >= kConversionChunk) {
            result.AddData(used, reinterpret_cast<const char*>(chunk));
            used = 0;
        }
    }
    result.AddData(used, reinterpret_cast<const char*>(chunk));
    return result;
}

void MenuContext::ToggleMute() {
    OptionsManager* options = pEngine ? pEngine->GetOptionsManager() : nullptr;
    if (!options) return;
    // The sign carries the mute and the magnitude survives it: 80, -80, then 80 again.
    options->SetSoundLevel(-options->GetSoundLevel());
    options->SetMusicLevel(-options->GetMusicLevel());
    pEngine->ApplyAudioOptions();
}

void MenuContext::OpenOptionsPanel() {
    ReapOptionsPanels();
    const String program = sOptionsProgram.IsEmpty() ? SystemMenu::GetPlayerProgram() : sOptionsProgram;
    const int pid = SystemMenu::StartOptionsPanel(program);
    // Only positive IDs are kept, since waitpid reads 0 or a negative number as a group of
    // children.
    if (pid > 0) aPanels.Add(pid);
}

void MenuContext::ReapOptionsPanels() {
    // Runs backwards so that a removal doesn't shift entries still to be visited.
    for (u32 i = aPanels.GetCount(); i-- > 0;) {
        // WNOHANG gives 0 while the panel runs; its ID once reaped, or -1 on error, drops the
        // entry.
        if (waitpid(aPanels[i], nullptr, WNOHANG) != 0) aPanels.RemoveAt(i, 1);
    }
}

}  // namespace ClientCore
}  // namespace Veltane
