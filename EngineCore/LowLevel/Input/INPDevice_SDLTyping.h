#pragma once

// The SDL layer's handling of one event, with the typing road laid out in the
// caller. Typing is most of the traffic and SDL hands each of its events to the
// watch alone, so the watch carries the whole road of a plain letter and calls
// nothing further; a caller that hands the layer events in a loop inlines it the
// same way. Everything else goes to the layer's out-of-line handling. The road
// reads SDL's event layout: only the layer's source and the code that feeds it
// events include this header, so that SDL's headers stay out of the device's
// header and of everything that includes it.
#include <SDL_events.h>

#include <cstddef>
#include <cstring>

#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Input/INPDevice_SDL.h"

namespace Veltane {
namespace EngineCore {

// The lookups of a key event: scancode to key, character byte to key, and key to the control byte it types where
// the window system gives no text for it (Return, Backspace, arrows...).
struct INPDevice_SDL::KeyTables {
    u8 aScancodeKeys[kScancodeCount];
    u8 aCharacterKeys[256];
    // The character table by Unicode value below 256, where Windows-1252 and Latin-1 agree (0x80 to 0x9F are not
    // characters there): typed text needs no code page search.
    u8 aLatin1Keys[256];
    u16 aControlBytes[256];
    // A key's change record after it goes up (row 0) or down (row 1), by its record before: the live bit follows the
    // key and a flip of it sets the change bit. Looked up rather than worked out, since every key event passes here;
    // a row spans every byte, so no record can index past it.
    u8 aKeyChangesAfter[2][256];
    KeyTables();
};

// The modifiers and system keys, which SDL numbers together from left Control to right GUI, and the Mode key: one
// compare keeps every other key on the typing road.
inline bool INPDevice_SDL::IsModifierScancode(u32 scancode) {
    static_assert(SDL_SCANCODE_LCTRL % 8 == 0 && SDL_SCANCODE_RGUI == SDL_SCANCODE_LCTRL + 7, "modifiers in a block");
    return (scancode & ~7u) == SDL_SCANCODE_LCTRL || scancode == SDL_SCANCODE_MODE;
}

inline bool INPDevice_SDL::IsPrintableASCIIKeycode(s32 keycode) {
    // Unsigned from the start: a keycode from the window system may be any 32-bit value.
    return static_cast<u32>(keycode) - static_cast<u32>(SDLK_SPACE) < static_cast<u32>(SDLK_DELETE - SDLK_SPACE);
}

inline void INPDevice_SDL::SetKeyState(u8 key, bool down) {
    oDevice.ExternalSetKeyState(key, down);
    aKeyChanges[key] = kKeyTables.aKeyChangesAfter[down][aKeyChanges[key]];
}

inline void INPDevice_SDL::DeliverKey(const HeldKey& record) {
    // The record is queued whole rather than field by field, its state byte read as the event's down byte: one load
    // and one store on the typing road.
    static_assert(sizeof(HeldKey) == sizeof(INPDevice::KeyboardEvent) &&
                      offsetof(HeldKey, iKey) == offsetof(INPDevice::KeyboardEvent, iKey) &&
                      offsetof(HeldKey, iState) == offsetof(INPDevice::KeyboardEvent, iDown),
                  "a held key is laid out as the event it queues");
    static_assert(kHeldDown == 1 && kHeldUp == 0, "a held state reads as the event's down byte");
    INPDevice::KeyboardEvent event;
    std::memcpy(&event, &record, sizeof(event));
    oDevice.oKeyboardEvents.Push(event);
    SetKeyState(record.iKey, record.iState == kHeldDown);
}

inline void INPDevice_SDL::DeliverPendingKey(u8 character) {
    // An ASCII character: a key the scancode does not name is named by the character, whose byte is its own.
    const u32 scancode = iPendingScancode;
    u8 key = kKeyTables.aScancodeKeys[scancode];
    if (key == INPDevice::kKeyUnknown) key = kKeyTables.aLatin1Keys[character];
    bPendingKey = false;
    const HeldKey held = {character, key, kHeldDown};
    aHeldKeys[scancode] = held;
    DeliverKey(held);
}

inline void INPDevice_SDL::HandleEventInline(const SDL_Event& event) {
    // A plain press of a key that types an ASCII character, its text and its release each take a short road, laid
    // out straight; everything else (repeats, modifiers, keys that type nothing or more than ASCII, a press still
    // waiting for its text, keys without the focus, texts that are not one ASCII character) takes the long one.
    const u32 type = event.type;
    if (type == SDL_KEYDOWN) {
        const u32 scancode = event.key.keysym.scancode;
        if (__builtin_expect(bPendingKey || !bFocus || event.key.repeat || IsModifierScancode(scancode) ||
                                 !IsPrintableASCIIKeycode(event.key.keysym.sym),
                             0)) {
            HandleKeyEvent(event, true);
            return;
        }
        bPendingKey = true;
        iPendingScancode = scancode;
        iPendingKeycode = event.key.keysym.sym;
        return;
    }
    if (type == SDL_TEXTINPUT) {
        const u8 first = static_cast<u8>(event.text.text[0]);
        if (__builtin_expect(!bPendingKey || first - 1u >= 0x7Fu || iPendingScancode >= kScancodeCount, 0)) {
            if (bPendingKey) {
                HandleText(event.text.text);
            } else {
                HandleKeylessText(event.text.text);
            }
            return;
        }
        DeliverPendingKey(first);
        return;
    }
    if (type == SDL_KEYUP) {
        // Modifiers never hold a key down here: their releases take the long road with the rest.
        const u32 scancode = event.key.keysym.scancode;
        if (__builtin_expect(bPendingKey || !bFocus || event.key.repeat || scancode >= kScancodeCount, 0)) {
            HandleKeyEvent(event, false);
            return;
        }
        // Read and written back whole, its state cleared: the same word is then queued as the release.
        HeldKey released = aHeldKeys[scancode];
        if (__builtin_expect(released.iState != kHeldDown, 0)) {
            HandleKeyEvent(event, false);
            return;
        }
        released.iState = kHeldUp;
        aHeldKeys[scancode] = released;
        DeliverKey(released);
        return;
    }
    HandleOtherEvent(event);
}

}  // namespace EngineCore
}  // namespace Veltane
