#pragma once

#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Input/HIDUtilities.h"

namespace Veltane {
namespace EngineCore {

class INPDevice;

// The game pad that feeds joypad 0 when no Wii remote does: the first game
// pad of the HID device list is bound with its axes and up to 16 buttons, and
// each frame their raw values become joypad 0's sticks and button bits. Raw
// values are on a fixed scale, divided by 128 whatever range an element
// reports; the right stick's vertical axis is centred on 128. Main thread only.
class INPDevice_HID {
public:
    // Buttons a pad binds; further ones are not read.
    static constexpr u32 kButtonSlotCount = 16;

    // Nothing bound and no device list.
    INPDevice_HID();

    // Empties the button slots.
    void Init();
    // Enumerates the devices and binds the first game pad; false, with nothing bound, when there is no list, no
    // game pad, or a device the utilities reject.
    bool Bind();
    // Forgets the bound pad, its axes and its buttons; the device list stays.
    void Unbind();
    // Returns whether a pad is bound and still valid.
    bool IsBoundPadValid() const;
    // Reads the bound pad into joypad 0: left stick, right stick from the first pair it has, buttons.
    void Read(INPDevice& device) const;
    // Lets the device list go; nothing is bound afterwards.
    void Shutdown();
    // Has the utilities bring the values up to date for this frame's read.
    void Update() const;

    HIDUtilities* pUtilities;  // the utilities the list was built with, or null before any
    HIDDevice* pJoyPad0;
    HIDElement* pJoyPad0_Axis_X;
    HIDElement* pJoyPad0_Axis_Y;
    HIDElement* pJoyPad0_Axis_Z;
    HIDElement* pJoyPad0_Axis_Rx;
    HIDElement* pJoyPad0_Axis_Ry;
    HIDElement* pJoyPad0_Axis_Rz;
    HIDElement* pJoyPad0_Axis_Slider;
    HIDElement* aJoyPad0_Buttons[kButtonSlotCount];

private:
    // Finds the first game pad of the list; false when a device is rejected or there is none.
    bool FindGamePad(HIDDevice*& pad);
    // Binds one element of the bound pad by its usage and, for a button, in the first empty slot.
    void BindElement(HIDElement* element);
    // Returns whether an element is bound and can be read now.
    bool IsReadable(HIDElement* element) const;
};

}  // namespace EngineCore
}  // namespace Veltane
