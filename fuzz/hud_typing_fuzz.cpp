// Keys typed into a focused edit box through the HUD input pass: queued key
// events of any character (surrogate halves included) and key, or, without the
// queue, any keys going down and up. The text never outgrows the box's maximum
// length, the cursor never passes the end of the text, and a UTF-8 box only
// ever holds whole UTF-8 sequences.
//
// Input: byte 0 picks the encoding (bit 0: UTF-8) and whether the device hands
// out its queue (bit 1); then 4-byte records: the character (low byte first),
// the key and the down flag. Each record is one input pass.
#include <cstddef>
#include <cstdint>

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"

using namespace Veltane::EngineCore;

namespace {

const size_t kRecordSize = 4;
// A small limit, so that the fuzzer reaches it.
const u16 kMaxLength = 24;

// Whether the bytes are whole UTF-8 sequences of one to four bytes.
bool IsWholeUTF8(const String& text) {
    const u32 length = text.GetLength();
    for (u32 i = 0; i < length;) {
        const u8 lead = u8(text[i]);
        const u32 count = lead < 0x80 ? 1 : lead < 0xC0 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 0;
        if (count == 0 || i + count > length) return false;
        for (u32 k = 1; k < count; ++k) {
            if ((u8(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += count;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static INPDevice* device = new INPDevice;
    Kernel::GetInstance()->pINPDevice = device;
    device->EnableKeyboardHandling();
    if (!(data[0] & 2)) device->DisableKeyboardEventQueueHandling();
    device->ClearKeyboardEventQueue();
    for (u32 key = 0; key < INPDevice::kKeyCount; ++key) device->ExternalSetKeyState(u8(key), false);

    HUDTree* tree = new HUDTree;
    HUDElement* edit = tree->CreateElement(HUDElement::kTypeEdit, nullptr);
    edit->iFlags |= HUDElement::kFlagActive | HUDElement::kFlagFocusable;
    edit->oSize = Vector2(1.0f, 1.0f);
    edit->iTextEncoding = (data[0] & 1) ? HUDElement::kEncodingUTF8 : HUDElement::kEncodingASCII;
    edit->iEditMaxLength = kMaxLength;
    tree->SetFocusedElement(edit);
    for (size_t at = 1; at + kRecordSize <= size; at += kRecordSize) {
        const uint8_t* record = data + at;
        const INPDevice::KeyboardEvent event = {u16(record[0] | (record[1] << 8)), record[2], u8(record[3] & 1)};
        device->PushKeyboardEvent(&event);
        device->ExternalSetKeyState(event.iKey, event.iDown != 0);
        tree->UpdateFromInput();
        const u32 length = edit->EditGetTextLength();
        if (length > kMaxLength || edit->iEditCursorPos > length) __builtin_trap();
        if (edit->iTextEncoding == HUDElement::kEncodingUTF8 && !IsWholeUTF8(edit->oText)) __builtin_trap();
    }
    tree->Release();
    Kernel::GetInstance()->pINPDevice = nullptr;
    return 0;
}
