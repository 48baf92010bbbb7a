// Window-system events as the input device's SDL layer receives them: key
// presses and releases with any scancode and keycode (repeats included),
// texts of any bytes, wheel movements, buttons and frames, in any order. The
// layer never indexes outside its tables, the keyboard queue never holds more
// than its 64 events, and every event it queues is a press or a release.
//
// Input: 8-byte records. Byte 0 picks the event; a key takes its scancode
// from bytes 1 and 2 (low first, 10 bits, beyond SDL's 512 included), its keycode
// from bytes 3 to 6 and its repeat flag from byte 7; a text is bytes 1 to 7.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "EngineCore/LowLevel/Input/INPDevice.h"

using namespace Veltane::EngineCore;

namespace {

const size_t kRecordSize = 8;
// The bits of SDL's scancode enumeration (its values run to 512).
const int kScancodeMask = 0x3FF;

SDL_Event EventOf(const uint8_t* record) {
    SDL_Event event;
    std::memset(&event, 0, sizeof(event));
    switch (record[0] % 6) {
        case 0:
        case 1:
            event.type = record[0] % 6 == 0 ? SDL_KEYDOWN : SDL_KEYUP;
            // Every value the enumeration can hold, past SDL's 512 scancodes included.
            event.key.keysym.scancode = static_cast<SDL_Scancode>((record[1] | (record[2] << 8)) & kScancodeMask);
            std::memcpy(&event.key.keysym.sym, record + 3, 4);
            event.key.repeat = record[7] & 1;
            break;
        case 2:
            event.type = SDL_TEXTINPUT;
            std::memcpy(event.text.text, record + 1, kRecordSize - 1);
            break;
        case 3:
            event.type = SDL_MOUSEWHEEL;
            event.wheel.x = static_cast<int8_t>(record[1]);
            event.wheel.y = static_cast<int8_t>(record[2]);
            event.wheel.direction = record[3] & 1;
            break;
        case 4:
            event.type = record[1] & 1 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            event.button.button = record[2];
            break;
        default:
            event.type = SDL_WINDOWEVENT;
            event.window.event = record[1];
            break;
    }
    return event;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    INPDevice device;
    device.EnableKeyboardHandling();
    device.EnableMouseHandling();
    device.DisableKeyboardEventQueueHandling();
    for (size_t offset = 0; offset + kRecordSize <= size; offset += kRecordSize) {
        const uint8_t* record = data + offset;
        if (record[0] == 0xFF) {
            device.Update();
            continue;
        }
        device.oPlatform.HandleEvent(EventOf(record));
        if (device.oKeyboardEvents.GetCount() > INPDevice::kQueueCapacity) __builtin_trap();
    }
    device.Update();
    device.EnableKeyboardEventQueueHandling();
    while (const INPDevice::KeyboardEvent* event = device.PeekNextKeyboardEvent())
        if (event->iDown > 1) __builtin_trap();
    return 0;
}
