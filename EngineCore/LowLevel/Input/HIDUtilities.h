#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// One HID device as the joypad layer sees it: its usage page and usage (1 and 5 for a game pad) and its counts of
// input elements, axes and buttons. The utilities own the record; it lives until the device list is rebuilt or
// released.
struct HIDDevice {
    u32 iUsagePage;
    u32 iUsage;
    u32 iInputCount;
    u32 iAxisCount;
    u32 iButtonCount;
};

// One input element of a device: its type (kHIDElementTypeButton for a button) and its usage page and usage.
struct HIDElement {
    u32 iType;
    u32 iUsagePage;
    u32 iUsage;
};

// The device and element services the joypad layer calls: a list of the
// system's HID devices, their input elements and the elements' values. One
// instance serves the engine; the platform's own stands in unless another is
// installed. Main thread only.
class HIDUtilities {
public:
    // Usage page of the generic desktop controls and the usages the joypad layer reads.
    static constexpr u32 kUsagePageGenericDesktop = 0x01;
    static constexpr u32 kUsagePageButton = 0x09;
    static constexpr u32 kUsageJoystick = 0x04;
    static constexpr u32 kUsageGamePad = 0x05;
    static constexpr u32 kUsageX = 0x30;
    static constexpr u32 kUsageY = 0x31;
    static constexpr u32 kUsageZ = 0x32;
    static constexpr u32 kUsageRx = 0x33;
    static constexpr u32 kUsageRy = 0x34;
    static constexpr u32 kUsageRz = 0x35;
    static constexpr u32 kUsageSlider = 0x36;
    static constexpr u32 kUsageHatSwitch = 0x39;
    // Element types: an axis or other value, and a button.
    static constexpr u32 kHIDElementTypeMisc = 1;
    static constexpr u32 kHIDElementTypeButton = 2;
    // Type mask of the element walk that selects every input element.
    static constexpr u32 kHIDElementTypeInput = 2;

    virtual ~HIDUtilities() {}

    // Builds (or builds again) the list of devices of the usage page and usage, 0 and 0 for every device; whether
    // a list exists afterwards. Records of an earlier list are gone.
    virtual bool HIDBuildDeviceList(u32 usagePage, u32 usage) = 0;
    // Returns whether a device list exists.
    virtual bool HIDHaveDeviceList() const = 0;
    // Returns the number of devices in the list.
    virtual u32 HIDCountDevices() const = 0;
    // Returns the first device of the list, or null.
    virtual HIDDevice* HIDGetFirstDevice() = 0;
    // Returns the device after `device`, or null at the end or for a device not in the list.
    virtual HIDDevice* HIDGetNextDevice(HIDDevice* device) = 0;
    // Returns whether the device is in the list and still connected.
    virtual bool HIDIsValidDevice(HIDDevice* device) const = 0;
    // Returns the device's first element of the type mask, or null.
    virtual HIDElement* HIDGetFirstDeviceElement(HIDDevice* device, u32 typeMask) = 0;
    // Returns the element after `element` of the type mask, or null.
    virtual HIDElement* HIDGetNextDeviceElement(HIDElement* element, u32 typeMask) = 0;
    // Returns whether the element belongs to the device and both can be read.
    virtual bool HIDIsValidElement(HIDDevice* device, HIDElement* element) const = 0;
    // Returns the element's current value; 0 for what cannot be read.
    virtual s32 HIDGetElementValue(HIDDevice* device, HIDElement* element) const = 0;
    // Lets the device list go; its records are gone.
    virtual void HIDReleaseDeviceList() = 0;
    // Brings the devices' values up to date once a frame, before they are read.
    virtual void HIDUpdate() {}

    // Returns the utilities in use: the one installed, else the platform's own.
    static HIDUtilities* GetInstance();
    // Installs utilities in place of the platform's own (null goes back to them); the caller keeps ownership.
    static void SetInstance(HIDUtilities* utilities);
};

}  // namespace EngineCore
}  // namespace Veltane
