/*
 * Turns the first HID game pad into joypad 0's sticks and button bits. Bind builds the device
 * list, picks a pad through FindGamePad and hands each input element to BindElement, which stores
 * pointers that stay usable only as long as that list does. In a frame, Update refreshes the
 * values and Read then copies them into the INPDevice, leaving untouched whatever it cannot read.
 * Unbind drops every stored pointer, so it has to come before the list is rebuilt or released.
 */
#include "EngineCore/LowLevel/Input/INPDevice_HID.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Raw values are divided by this, whatever range an element reports.
const float kRawScale = 128.0f;
// The right stick's vertical axis is centred on 128, that is 1 once scaled.
const float kCenteredAxisOffset = 1.0f;

// Usages that only name what was found, with their log lines.
struct FoundUsage {
    u32 iUsage;
    const char* pMessage;
};

// Used for logging alone: a usage listed here need not have a binding, as with Hatswitch, and one
// that is missing is logged as a hex number.
const FoundUsage kFoundUsages[] = {
    {0x30, "INPDevice : --> found X"},         {0x31, "INPDevice : --> found Y"},
    {0x32, "INPDevice : --> found Z"},         {0x33, "INPDevice : --> found Rx"},
    {0x34, "INPDevice : --> found Ry"},        {0x35, "INPDevice : --> found Rz"},
    {0x36, "INPDevice : --> found Slider"},    {0x39, "INPDevice : --> found Hatswitch"},
    {0x05, "INPDevice : --> found GamePad"},   {0x90, "INPDevice : --> found DPadUp"},
    {0x91, "INPDevice : --> found DPadDown"},  {0x92, "INPDevice : --> found DPadRight"},
    {0x93, "INPDevice : --> found DPadLeft"},  {0x40, "INPDevice : --> found Vx"},
    {0x41, "INPDevice : --> found Vy"},        {0x42, "INPDevice : --> found Vz"},
};

float Clamp(float value) { return value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value); }

}  // namespace

INPDevice_HID::INPDevice_HID() : pUtilities(nullptr) { Unbind(); }

void INPDevice_HID::Init() {
    for (u32 i = 0; i < kButtonSlotCount; ++i) aJoyPad0_Buttons[i] = nullptr;
}

// pUtilities is kept on purpose, since Bind and Shutdown still need it to release the list.
void INPDevice_HID::Unbind() {
    pJoyPad0 = nullptr;
    pJoyPad0_Axis_X = pJoyPad0_Axis_Y = pJoyPad0_Axis_Z = nullptr;
    pJoyPad0_Axis_Rx = pJoyPad0_Axis_Ry = pJoyPad0_Axis_Rz = pJoyPad0_Axis_Slider = nullptr;
    Init();
}

bool INPDevice_HID::Bind() {
    // Building the list again frees the records of the last one: nothing may point into it.
    Unbind();
    // A list built by another instance must be released through that instance, before the pointer
    // to it is overwritten.
    if (pUtilities && pUtilities != HIDUtilities::GetInstance()) pUtilities->HIDReleaseDeviceList();
    pUtilities = HIDUtilities::GetInstance();
    // On failure pUtilities stays set while no pad is bound, so a later Shutdown still releases
    // the list.
    if (!pUtilities->HIDBuildDeviceList(0, 0) || !pUtilities->HIDHaveDeviceList()) return false;
    Log::MessageF(kLogCategoryDebug, "INPDevice : %d devices found", static_cast<int>(pUtilities->HIDCountDevices()));
    HIDDevice* pad = nullptr;
    if (!FindGamePad(pad) || !pUtilities->HIDIsValidDevice(pad)) return false;
    // Set only once the pad has passed every check, so a failed Bind leaves it null.
    pJoyPad0 = pad;
    Log::MessageF(kLogCategoryNone, "INPDevice : --> inputs count : %d", static_cast<int>(pad->iInputCount));
    Log::MessageF(kLogCategoryNone, "INPDevice : --> axis count : %d", static_cast<int>(pad->iAxisCount));
    Log::MessageF(kLogCategoryNone, "INPDevice : --> button count : %d", static_cast<int>(pad->iButtonCount));
    for (HIDElement* element = pUtilities->HIDGetFirstDeviceElement(pad, HIDUtilities::kHIDElementTypeInput); element;
         element = pUtilities->HIDGetNextDeviceElement(element, HIDUtilities::kHIDElementTypeInput))
        BindElement(element);
    return true;
}

// Walks the whole list even after a match, to count the pads for the log and to check each device.
// One rejected device fails the search although pad may already be set, so the result must be
// tested before pad is used.
bool INPDevice_HID::FindGamePad(HIDDevice*& pad) {
    const u32 count = pUtilities->HIDCountDevices();
    u32 found = 0;
    HIDDevice* device = pUtilities->HIDGetFirstDevice();
    for (u32 i = 0; i < count && device; ++i, device = pUtilities->HIDGetNextDevice(device)) {
        if (device->iUsage == HIDUtilities::kUsageGamePad && device->iUsagePage == HIDUtilities::kUsagePageGenericDesktop) {
            if (!found) pad = device;
            ++found;
        }
        if (!pUtilities->HIDIsValidDevice(device)) return false;
    }
    Log::MessageF(kLogCategoryDebug, "INPDevice : %d gamepad devices found", static_cast<int>(found));
    return found != 0;
}

void INPDevice_HID::BindElement(HIDElement* element) {
    if (element->iUsagePage == HIDUtilities::kUsagePageGenericDesktop) {
        HIDElement** binding = nullptr;
        switch (element->iUsage) {
            case HIDUtilities::kUsageX: binding = &pJoyPad0_Axis_X; break;
            case HIDUtilities::kUsageY: binding = &pJoyPad0_Axis_Y; break;
            case HIDUtilities::kUsageZ: binding = &pJoyPad0_Axis_Z; break;
            case HIDUtilities::kUsageRx: binding = &pJoyPad0_Axis_Rx; break;
            case HIDUtilities::kUsageRy: binding = &pJoyPad0_Axis_Ry; break;
            case HIDUtilities::kUsageRz: binding = &pJoyPad0_Axis_Rz; break;
            case HIDUtilities::kUsageSlider: binding = &pJoyPad0_Axis_Slider; break;
            default: break;
        }
        const char* message = nullptr;
        for (const FoundUsage& found : kFoundUsages)
            if (found.iUsage == element->iUsage) message = found.pMessage;
        if (message)
            Log::Message(kLogCategoryNone, message);
        else
            Log::MessageF(kLogCategoryNone, "INPDevice : --> found %#.4x", element->iUsage);
        // If several elements share a usage, the last one enumerated is kept.
        if (binding) *binding = element;
    }
    if (element->iType != HIDUtilities::kHIDElementTypeButton) return;
    // Slots fill from the front without gaps, so the first null one ends the search. An element
    // already bound is not added twice, and a 17th button finds no slot and is dropped.
    for (u32 i = 0; i < kButtonSlotCount; ++i) {
        if (aJoyPad0_Buttons[i] == element) return;
        if (!aJoyPad0_Buttons[i]) {
            aJoyPad0_Buttons[i] = element;
            return;
        }
    }
}

// A bound pad implies that pUtilities is set, so testing pJoyPad0 first also guards the call after
// Shutdown.
bool INPDevice_HID::IsBoundPadValid() const { return pJoyPad0 && pUtilities->HIDIsValidDevice(pJoyPad0); }

bool INPDevice_HID::IsReadable(HIDElement* element) const {
    return element && pUtilities->HIDIsValidElement(pJoyPad0, element);
}

void INPDevice_HID::Update() const {
    if (pJoyPad0) pUtilities->HIDUpdate();
}

// Without a valid pad nothing is written, so the caller has to clear old joypad values itself, as
// INPDevice_SDL does when a pad is lost.
void INPDevice_HID::Read(INPDevice& device) const {
    if (!IsBoundPadValid()) return;
    const auto value = [this](HIDElement* element) {
        return static_cast<float>(pUtilities->HIDGetElementValue(pJoyPad0, element));
    };
    // A raw 64 gives 0.5, and a raw 200 gives 1.5625, which is clamped to 1.
    if (IsReadable(pJoyPad0_Axis_X)) device.fJoypad0_LAxisX = Clamp(value(pJoyPad0_Axis_X) / kRawScale);
    if (IsReadable(pJoyPad0_Axis_Y)) device.fJoypad0_LAxisY = -Clamp(value(pJoyPad0_Axis_Y) / kRawScale);
    HIDElement* first = nullptr;
    HIDElement* second = nullptr;
    const bool hasZ = IsReadable(pJoyPad0_Axis_Z);
    // Z with Rz comes first, then Rx with Ry if Z is readable too; Rz with Slider is left for pads
    // without a readable Z. With no pair the right stick keeps its values.
    if (hasZ && IsReadable(pJoyPad0_Axis_Rz)) {
        first = pJoyPad0_Axis_Z;
        second = pJoyPad0_Axis_Rz;
    } else if (hasZ && IsReadable(pJoyPad0_Axis_Rx) && IsReadable(pJoyPad0_Axis_Ry)) {
        first = pJoyPad0_Axis_Rx;
        second = pJoyPad0_Axis_Ry;
    } else if (IsReadable(pJoyPad0_Axis_Rz) && IsReadable(pJoyPad0_Axis_Slider)) {
        first = pJoyPad0_Axis_Rz;
        second = pJoyPad0_Axis_Slider;
    }
    if (first) {
        device.fJoypad0_RAxisX = Clamp(value(first) / kRawScale);
        // Raw 128 gives 0, raw 192 gives -0.5 and raw 0 gives 1.
        device.fJoypad0_RAxisY = -Clamp(value(second) / kRawScale - kCenteredAxisOffset);
    }
    // Starts from the current bits so that slots which cannot be read keep theirs.
    u16 buttons = device.oJoypad0_ButtonStates;
    for (u32 i = 0; i < kButtonSlotCount; ++i) {
        if (!IsReadable(aJoyPad0_Buttons[i])) continue;
        // Slot i drives bit i, so slot 3 is value 8; 16 slots exactly fill the u16.
        const u16 bit = static_cast<u16>(1u << i);
        buttons = static_cast<u16>(pUtilities->HIDGetElementValue(pJoyPad0, aJoyPad0_Buttons[i]) > 0 ? buttons | bit
                                                                                                     : buttons & ~bit);
    }
    device.oJoypad0_ButtonStates = buttons;
}

void INPDevice_HID::Shutdown() {
    // Goes first because the bindings point into the list released next.
    Unbind();
    if (pUtilities) pUtilities->HIDReleaseDeviceList();
    pUtilities = nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
