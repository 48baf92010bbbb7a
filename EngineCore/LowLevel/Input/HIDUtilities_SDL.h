#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Input/HIDUtilities.h"

namespace Veltane {
namespace EngineCore {

// The HID utilities over SDL's joystick API. Devices come in SDL's order; a
// joystick SDL knows as a game controller is a game pad (usage page 1, usage
// 5), any other a joystick (usage 4). A game pad's left x, left y, right x and
// right y are the X, Y, Z and Rz axes, its triggers Rx and Ry; a joystick's
// axes take those usages in its own order. SDL's axis range, -32768 to 32767,
// is given on the scale of the pad the joypad layer expects: value / 256, and
// value / 256 + 128 for Rz, whose readers centre it on 128. Buttons are
// button elements, hats hat switches. A device is valid while SDL reports its
// joystick attached, as of the list's build or its last update.
class HIDUtilities_SDL : public HIDUtilities {
public:
    HIDUtilities_SDL();
    // Lets the device list go.
    ~HIDUtilities_SDL() override;

    bool HIDBuildDeviceList(u32 usagePage, u32 usage) override;
    bool HIDHaveDeviceList() const override { return bHaveList; }
    u32 HIDCountDevices() const override { return aDevices.GetCount(); }
    HIDDevice* HIDGetFirstDevice() override;
    HIDDevice* HIDGetNextDevice(HIDDevice* device) override;
    bool HIDIsValidDevice(HIDDevice* device) const override;
    HIDElement* HIDGetFirstDeviceElement(HIDDevice* device, u32 typeMask) override;
    HIDElement* HIDGetNextDeviceElement(HIDElement* element, u32 typeMask) override;
    bool HIDIsValidElement(HIDDevice* device, HIDElement* element) const override;
    s32 HIDGetElementValue(HIDDevice* device, HIDElement* element) const override;
    void HIDReleaseDeviceList() override;
    // Has SDL read its joysticks' states and notes which are still attached.
    void HIDUpdate() override;

private:
    HIDUtilities_SDL(const HIDUtilities_SDL&) = delete;
    HIDUtilities_SDL& operator=(const HIDUtilities_SDL&) = delete;

    // What an element reads from its joystick.
    enum Source : u8 { kSourceAxis = 0, kSourceCenteredAxis = 1, kSourceButton = 2, kSourceHat = 3 };

    struct Device;
    // An element: the record the layer reads, its device, its place there and where its value comes from.
    // 32 bytes, so that a record's place in its block is a shift away.
    struct Element {
        HIDElement oRecord;
        u8 iSource;    // a Source
        u8 iUnused;
        u16 iIndex;    // among the device's elements
        s32 iChannel;  // SDL's axis, button or hat index
        Device* pDevice;
    };
    // A device: the record the layer reads, its opened joystick and its elements.
    struct Device {
        HIDDevice oRecord;
        void* pJoystick;  // SDL_Joystick*
        u32 iIndex;       // in the list
        bool bAttached;   // as SDL reported it at the last update
        Array<Element> aElements;
    };

    // Opens SDL's joystick `index` as a device record; null when SDL cannot open it or memory is short.
    Device* OpenDevice(int index);
    // Adds one element; false when memory is short.
    static bool AddElement(Device& device, u32 type, u32 usagePage, u32 usage, u32 source, s32 channel);
    // Returns the device a record belongs to, or null when it is not in the list.
    Device* FindDevice(const HIDDevice* record) const;
    // Returns the element a record belongs to, or null when it is in no device of the list.
    Element* FindElement(const HIDElement* record) const;
    // Returns the element a record belongs to when it is one of the device's, else null.
    static Element* FindElementIn(const Device& device, const HIDElement* record);
    // Whether the list's joysticks are open: the list holds the subsystem and the host has not shut SDL down.
    bool IsJoystickSubsystemUp() const;
    // Returns the next element from `index` on that the type mask selects, or null.
    static HIDElement* NextElement(Device& device, u32 index, u32 typeMask);

    Array<Device*> aDevices;
    bool bHaveList;
    bool bSubsystemStarted;  // the joystick and game controller subsystems are held for the list
};

}  // namespace EngineCore
}  // namespace Veltane
