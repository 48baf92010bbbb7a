// Window-system events as the input device's SDL layer receives them: key
// presses and releases with any scancode and keycode (repeats included),
// texts of any bytes, wheel movements, buttons and frames, in any order, and
// input bindings of any type, filter, destination and model that the local
// user's HUD sends the frames' input by. The layer never indexes outside its
// tables, the keyboard queue never holds more than its 64 events, every event
// it queues is a press or a release, and no binding reads outside the HUD's
// key sets or joypad state.
//
// Input: 8-byte records. Byte 0 picks the event; a key takes its scancode
// from bytes 1 and 2 (low first, 10 bits, beyond SDL's 512 included), its keycode
// from bytes 3 to 6 and its repeat flag from byte 7; a text is bytes 1 to 7. A
// binding takes its type from byte 1, its filter from bytes 2 to 5 (low first,
// all 32 bits), its destination from byte 6 and its model from byte 7. A frame
// (byte 0 of 0xFF) runs the device, the HUD's input pass and the messages it sent.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

using namespace Veltane::EngineCore;

namespace {

const size_t kRecordSize = 8;
// Kinds of records: the five SDL events, and a binding.
const int kRecordKinds = 7;
const int kBindingRecord = 6;
// Models a binding may name: the users' model, none, and one no instance runs.
const char* const kBindingModels[3] = {"UserAI", "", "NoSuchModel"};

// A game whose local user's HUD takes the bindings, made once.
ScriptAPITest::Harness& TheHarness() {
    static ScriptAPITest::Harness* harness = new ScriptAPITest::Harness();
    return *harness;
}

void Bind(HUDTree& tree, const uint8_t* record) {
    uint32_t filter = 0;
    std::memcpy(&filter, record + 2, 4);
    const u32 destination = record[6] % 4 == 3 ? 255u : record[6];
    tree.ForwardInputEvent(static_cast<HUDTree::InputEventType>(record[1]), filter, destination,
                           String(kBindingModels[record[7] % 3]));
}
// The bits of SDL's scancode enumeration (its values run to 512).
const int kScancodeMask = 0x3FF;

SDL_Event EventOf(const uint8_t* record) {
    SDL_Event event;
    std::memset(&event, 0, sizeof(event));
    switch (record[0] % kRecordKinds) {
        case 0:
        case 1:
            event.type = record[0] % kRecordKinds == 0 ? SDL_KEYDOWN : SDL_KEYUP;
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
    ScriptAPITest::Harness& harness = TheHarness();
    HUDTree& tree = *harness.pLocalUser->GetHUDTree();
    INPDevice device;
    Kernel::GetInstance()->pINPDevice = &device;
    device.EnableKeyboardHandling();
    device.EnableMouseHandling();
    device.DisableKeyboardEventQueueHandling();
    for (size_t offset = 0; offset + kRecordSize <= size; offset += kRecordSize) {
        const uint8_t* record = data + offset;
        if (record[0] == 0xFF) {
            device.Update();
            tree.UpdateFromInput();
            harness.Step(0.0f);
            continue;
        }
        if (record[0] % kRecordKinds == kBindingRecord) {
            Bind(tree, record);
            continue;
        }
        device.oPlatform.HandleEvent(EventOf(record));
        if (device.oKeyboardEvents.GetCount() > INPDevice::kQueueCapacity) __builtin_trap();
    }
    device.Update();
    device.EnableKeyboardEventQueueHandling();
    while (const INPDevice::KeyboardEvent* event = device.PeekNextKeyboardEvent())
        if (event->iDown > 1) __builtin_trap();
    tree.aInputBindings.RemoveAll(false);
    Kernel::GetInstance()->pINPDevice = nullptr;
    return 0;
}
