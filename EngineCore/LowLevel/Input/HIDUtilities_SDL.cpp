#include "EngineCore/LowLevel/Input/HIDUtilities_SDL.h"

#include <SDL.h>

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {

const u32 kSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;
// SDL's axis range brought to a pad's: -128 to 127, centred on 0.
const s32 kAxisDivisor = 256;
// Where the right stick's vertical axis is centred for its readers.
const s32 kCenteredAxisOffset = 128;

// A game pad's axes as SDL's game controller names them, with the usage each takes.
struct ControllerAxis {
    SDL_GameControllerAxis eAxis;
    u32 iUsage;
};

const ControllerAxis kControllerAxes[] = {
    {SDL_CONTROLLER_AXIS_LEFTX, HIDUtilities::kUsageX},        {SDL_CONTROLLER_AXIS_LEFTY, HIDUtilities::kUsageY},
    {SDL_CONTROLLER_AXIS_RIGHTX, HIDUtilities::kUsageZ},       {SDL_CONTROLLER_AXIS_RIGHTY, HIDUtilities::kUsageRz},
    {SDL_CONTROLLER_AXIS_TRIGGERLEFT, HIDUtilities::kUsageRx}, {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, HIDUtilities::kUsageRy},
};

// A plain joystick's axes take these usages in its own order; further ones are sliders.
const u32 kJoystickAxisUsages[] = {HIDUtilities::kUsageX,  HIDUtilities::kUsageY,  HIDUtilities::kUsageZ,
                                   HIDUtilities::kUsageRz, HIDUtilities::kUsageRx, HIDUtilities::kUsageRy};

}  // namespace

HIDUtilities_SDL::HIDUtilities_SDL() : bHaveList(false), bSubsystemStarted(false) {}

HIDUtilities_SDL::~HIDUtilities_SDL() { HIDReleaseDeviceList(); }

bool HIDUtilities_SDL::HIDBuildDeviceList(u32 usagePage, u32 usage) {
    HIDReleaseDeviceList();
    // The input device decides itself whether the window has the focus; SDL would otherwise freeze the pads'
    // values whenever it sees no keyboard focus, which an embedding host's window may never get.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(kSubsystems) != 0) {
        Log::ErrorF(kLogCategoryDebug, "INPDevice : cannot start the joystick subsystem (%s)", SDL_GetError());
        return false;
    }
    bSubsystemStarted = true;
    bHaveList = true;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        Device* device = OpenDevice(i);
        if (!device) continue;
        const HIDDevice& record = device->oRecord;
        const bool wanted = (usagePage == 0 || record.iUsagePage == usagePage) && (usage == 0 || record.iUsage == usage);
        if (wanted && aDevices.Add(device) != Array<Device*>::kInvalidIndex) {
            device->iIndex = aDevices.GetCount() - 1;
            continue;
        }
        if (device->pJoystick) SDL_JoystickClose(static_cast<SDL_Joystick*>(device->pJoystick));
        Memory::Free(device);
    }
    return true;
}

HIDUtilities_SDL::Device* HIDUtilities_SDL::OpenDevice(int index) {
    Device* device = nullptr;
    if (!Memory::Alloc(device, true, __FILE__, __LINE__, 0)) return nullptr;
    device->oRecord = HIDDevice();
    device->iIndex = 0;
    // The controller's mapping tells which joystick axis is which stick; the joystick is opened for itself, so
    // that closing it is all the list has to undo.
    SDL_GameController* controller = SDL_IsGameController(index) ? SDL_GameControllerOpen(index) : nullptr;
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    device->pJoystick = joystick;
    if (!joystick) {
        if (controller) SDL_GameControllerClose(controller);
        Memory::Free(device);
        return nullptr;
    }
    device->bAttached = SDL_JoystickGetAttached(joystick);
    HIDDevice& record = device->oRecord;
    record.iUsagePage = kUsagePageGenericDesktop;
    record.iUsage = controller ? kUsageGamePad : kUsageJoystick;
    bool complete = true;
    if (controller) {
        for (const ControllerAxis& axis : kControllerAxes) {
            const SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForAxis(controller, axis.eAxis);
            if (bind.bindType != SDL_CONTROLLER_BINDTYPE_AXIS) continue;
            const u32 source = axis.iUsage == kUsageRz ? kSourceCenteredAxis : kSourceAxis;
            complete &= AddElement(*device, kHIDElementTypeMisc, kUsagePageGenericDesktop, axis.iUsage, source,
                                   bind.value.axis);
            ++record.iAxisCount;
        }
        SDL_GameControllerClose(controller);
    } else {
        const int axes = SDL_JoystickNumAxes(joystick);
        for (int i = 0; i < axes; ++i) {
            const u32 usage = i < 6 ? kJoystickAxisUsages[i] : kUsageSlider;
            const u32 source = usage == kUsageRz ? kSourceCenteredAxis : kSourceAxis;
            complete &= AddElement(*device, kHIDElementTypeMisc, kUsagePageGenericDesktop, usage, source, i);
            ++record.iAxisCount;
        }
    }
    const int buttons = SDL_JoystickNumButtons(joystick);
    // Element indices are 16 bits: SDL's limits are far below.
    for (int i = 0; i < buttons && device->aElements.GetCount() < 0xFFFF; ++i) {
        complete &= AddElement(*device, kHIDElementTypeButton, kUsagePageButton, static_cast<u32>(i + 1),
                               kSourceButton, i);
        ++record.iButtonCount;
    }
    const int hats = SDL_JoystickNumHats(joystick);
    for (int i = 0; i < hats; ++i)
        complete &= AddElement(*device, kHIDElementTypeMisc, kUsagePageGenericDesktop, kUsageHatSwitch, kSourceHat, i);
    record.iInputCount = device->aElements.GetCount();
    if (!complete) {
        Log::Error(kLogCategoryDebug, "INPDevice : out of memory while listing a joystick's elements");
        SDL_JoystickClose(joystick);
        Memory::Free(device);
        return nullptr;
    }
    return device;
}

bool HIDUtilities_SDL::AddElement(Device& device, u32 type, u32 usagePage, u32 usage, u32 source, s32 channel) {
    Element element;
    element.oRecord.iType = type;
    element.oRecord.iUsagePage = usagePage;
    element.oRecord.iUsage = usage;
    element.pDevice = &device;
    element.iIndex = static_cast<u16>(device.aElements.GetCount());
    element.iUnused = 0;
    element.iSource = static_cast<u8>(source);
    element.iChannel = channel;
    return device.aElements.Add(element) != Array<Element>::kInvalidIndex;
}

HIDDevice* HIDUtilities_SDL::HIDGetFirstDevice() { return aDevices.GetCount() ? &aDevices[0]->oRecord : nullptr; }

HIDDevice* HIDUtilities_SDL::HIDGetNextDevice(HIDDevice* record) {
    const Device* device = FindDevice(record);
    if (!device || device->iIndex + 1 >= aDevices.GetCount()) return nullptr;
    return &aDevices[device->iIndex + 1]->oRecord;
}

bool HIDUtilities_SDL::HIDIsValidDevice(HIDDevice* record) const {
    const Device* device = FindDevice(record);
    return device && device->bAttached;
}

HIDElement* HIDUtilities_SDL::HIDGetFirstDeviceElement(HIDDevice* record, u32 typeMask) {
    Device* device = FindDevice(record);
    return device ? NextElement(*device, 0, typeMask) : nullptr;
}

HIDElement* HIDUtilities_SDL::HIDGetNextDeviceElement(HIDElement* record, u32 typeMask) {
    const Element* element = FindElement(record);
    return element ? NextElement(*element->pDevice, element->iIndex + 1, typeMask) : nullptr;
}

HIDElement* HIDUtilities_SDL::NextElement(Device& device, u32 index, u32 typeMask) {
    // Every element here is an input element, which is all the input mask asks for.
    if (!(typeMask & kHIDElementTypeInput)) return nullptr;
    return index < device.aElements.GetCount() ? &device.aElements[index].oRecord : nullptr;
}

bool HIDUtilities_SDL::HIDIsValidElement(HIDDevice* device, HIDElement* record) const {
    const Device* owner = FindDevice(device);
    return owner && owner->bAttached && FindElementIn(*owner, record);
}

s32 HIDUtilities_SDL::HIDGetElementValue(HIDDevice* device, HIDElement* record) const {
    const Device* owner = FindDevice(device);
    const Element* element = owner && owner->bAttached ? FindElementIn(*owner, record) : nullptr;
    if (!element) return 0;
    SDL_Joystick* joystick = static_cast<SDL_Joystick*>(element->pDevice->pJoystick);
    switch (element->iSource) {
        case kSourceAxis:
            return SDL_JoystickGetAxis(joystick, element->iChannel) / kAxisDivisor;
        case kSourceCenteredAxis:
            return SDL_JoystickGetAxis(joystick, element->iChannel) / kAxisDivisor + kCenteredAxisOffset;
        case kSourceButton:
            return SDL_JoystickGetButton(joystick, element->iChannel);
        default:
            return SDL_JoystickGetHat(joystick, element->iChannel);
    }
}

void HIDUtilities_SDL::HIDReleaseDeviceList() {
    // A host that shut SDL down first has had SDL close every joystick already.
    const bool closeJoysticks = IsJoystickSubsystemUp();
    for (u32 i = 0; i < aDevices.GetCount(); ++i) {
        Device* device = aDevices[i];
        if (closeJoysticks) SDL_JoystickClose(static_cast<SDL_Joystick*>(device->pJoystick));
        Memory::Free(device);
    }
    aDevices.RemoveAll(true);
    bHaveList = false;
    if (closeJoysticks) SDL_QuitSubSystem(kSubsystems);
    bSubsystemStarted = false;
}

void HIDUtilities_SDL::HIDUpdate() {
    // Attachment is asked once a frame here rather than for every element read: each query takes SDL's lock.
    const bool up = IsJoystickSubsystemUp();
    if (up) SDL_JoystickUpdate();
    for (u32 i = 0; i < aDevices.GetCount(); ++i)
        aDevices[i]->bAttached = up && SDL_JoystickGetAttached(static_cast<SDL_Joystick*>(aDevices[i]->pJoystick));
}

bool HIDUtilities_SDL::IsJoystickSubsystemUp() const {
    return bSubsystemStarted && SDL_WasInit(SDL_INIT_JOYSTICK) != 0;
}

HIDUtilities_SDL::Device* HIDUtilities_SDL::FindDevice(const HIDDevice* record) const {
    for (u32 i = 0; i < aDevices.GetCount(); ++i)
        if (&aDevices[i]->oRecord == record) return aDevices[i];
    return nullptr;
}

HIDUtilities_SDL::Element* HIDUtilities_SDL::FindElement(const HIDElement* record) const {
    for (u32 i = 0; i < aDevices.GetCount(); ++i)
        if (Element* element = FindElementIn(*aDevices[i], record)) return element;
    return nullptr;
}

HIDUtilities_SDL::Element* HIDUtilities_SDL::FindElementIn(const Device& device, const HIDElement* record) {
    static_assert(sizeof(Element) == 32, "records are found by a shift");
    const u32 count = device.aElements.GetCount();
    if (!count) return nullptr;
    // Only a record the list handed out is taken: inside the block and at the start of an element.
    Element* first = const_cast<Element*>(&device.aElements[0]);
    const uintptr_t offset = reinterpret_cast<uintptr_t>(record) - reinterpret_cast<uintptr_t>(first);
    if (offset >= count * sizeof(Element) || (offset & (sizeof(Element) - 1)) != 0) return nullptr;
    return first + offset / sizeof(Element);
}

}  // namespace EngineCore
}  // namespace Veltane
