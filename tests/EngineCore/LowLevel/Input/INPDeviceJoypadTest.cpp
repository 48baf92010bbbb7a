// Joypad 0 from a game pad: the binding and the per-frame formulas through a scripted device layer, and the same
// through SDL's own virtual joystick on the platform's layer.

#include "EngineCore/LowLevel/Input/HIDUtilities.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "INPDeviceSDLTestSupport.h"

#include "EngineCore/HighLevel/AI/AIStackTestSupport.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace JoypadTest {

using namespace Veltane::EngineCore;

// A device layer whose devices, elements and values the test writes.
class ScriptedHIDUtilities : public HIDUtilities {
public:
    // The record comes first so that a braced record alone makes an element, with value 0 and
    // valid until a test clears bValid. The address of oRecord is the handle given to the input
    // device, and it is mapped back by comparing addresses.
    struct Element {
        HIDElement oRecord;
        s32 iValue = 0;
        bool bValid = true;
    };
    // Element handles point into aElements, so all elements must be added before the input device
    // enumerates them: a later push_back could move them and leave the bound pointers dangling.
    // Changing iValue or bValid in place is fine at any time.
    struct Device {
        HIDDevice oRecord;
        bool bValid = true;
        std::vector<Element> aElements;
        // Returns the element of the usage (the first), or null.
        Element* Find(u32 usagePage, u32 usage) {
            // The page is compared as well as the usage, because usage numbers repeat between
            // pages: usage 1 on the button page is a button, not an axis.
            for (Element& element : aElements)
                if (element.oRecord.iUsagePage == usagePage && element.oRecord.iUsage == usage) return &element;
            return nullptr;
        }
    };

    // Adds a device of the usage page and usage; the elements are added to it afterwards.
    Device& AddDevice(u32 usagePage, u32 usage) {
        // Every device is allocated on its own, so the returned reference and the record's address
        // stay good when the vector grows.
        aDevices.push_back(std::unique_ptr<Device>(new Device()));
        Device& device = *aDevices.back();
        device.oRecord = HIDDevice{usagePage, usage, 0, 0, 0};
        return device;
    }
    // A game pad with the axes of the usages and `buttons` buttons.
    Device& AddPad(const std::vector<u32>& axes, u32 buttons) {
        Device& pad = AddDevice(kUsagePageGenericDesktop, kUsageGamePad);
        for (u32 usage : axes) pad.aElements.push_back(Element{{kHIDElementTypeMisc, kUsagePageGenericDesktop, usage}});
        // Button usages count from 1, so button i has usage i + 1. The axes were pushed first,
        // which puts button i at aElements[axes.size() + i]; tests index on that order.
        for (u32 i = 0; i < buttons; ++i)
            pad.aElements.push_back(Element{{kHIDElementTypeButton, kUsagePageButton, i + 1}});
        // These counts are copies taken once both loops are done, and they do not follow elements
        // added later.
        pad.oRecord.iInputCount = static_cast<u32>(pad.aElements.size());
        pad.oRecord.iAxisCount = static_cast<u32>(axes.size());
        pad.oRecord.iButtonCount = buttons;
        return pad;
    }

    bool HIDBuildDeviceList(u32, u32) override {
        // Counted before the outcome is known, so a failed enumeration counts too.
        ++iBuilds;
        bHaveList = true;
        return bListAvailable;
    }
    bool HIDHaveDeviceList() const override { return bHaveList && bListAvailable; }
    u32 HIDCountDevices() const override { return static_cast<u32>(aDevices.size()); }
    HIDDevice* HIDGetFirstDevice() override { return aDevices.empty() ? nullptr : &aDevices[0]->oRecord; }
    HIDDevice* HIDGetNextDevice(HIDDevice* device) override {
        // The bound leaves out the last device, so asking for what follows it gives null and ends
        // the walk. A record that is not in the list gives null as well.
        for (size_t i = 0; i + 1 < aDevices.size(); ++i)
            if (&aDevices[i]->oRecord == device) return &aDevices[i + 1]->oRecord;
        return nullptr;
    }
    bool HIDIsValidDevice(HIDDevice* device) const override { return DeviceOf(device) && DeviceOf(device)->bValid; }
    HIDElement* HIDGetFirstDeviceElement(HIDDevice* device, u32) override {
        Device* owner = DeviceOf(device);
        return owner && !owner->aElements.empty() ? &owner->aElements[0].oRecord : nullptr;
    }
    HIDElement* HIDGetNextDeviceElement(HIDElement* element, u32) override {
        // An element handle does not say which device it belongs to, so all are searched. The walk
        // stays inside the owner: after a pad's last element comes null, not the next device's
        // first.
        for (auto& device : aDevices)
            for (size_t i = 0; i + 1 < device->aElements.size(); ++i)
                if (&device->aElements[i].oRecord == element) return &device->aElements[i + 1].oRecord;
        return nullptr;
    }
    bool HIDIsValidElement(HIDDevice* device, HIDElement* element) const override {
        // The element must belong to this very device, and both flags must be set, so clearing a
        // device's bValid makes all its elements invalid at once.
        const Element* found = ElementOf(device, element);
        return found && found->bValid && HIDIsValidDevice(device);
    }
    s32 HIDGetElementValue(HIDDevice* device, HIDElement* element) const override {
        // The value is returned even when the element is invalid. That lets a test put a new value
        // behind an invalid element and notice if it gets read.
        const Element* found = ElementOf(device, element);
        return found ? found->iValue : 0;
    }
    // Only the flag is dropped. The devices stay, so a second enumeration meets the same records
    // at the same addresses.
    void HIDReleaseDeviceList() override { bHaveList = false; }

    std::vector<std::unique_ptr<Device>> aDevices;
    int iBuilds = 0;
    bool bHaveList = false;
    bool bListAvailable = true;

private:
    // A const method can return a writable device here because unique_ptr does not pass its own
    // constness on to what it points to.
    Device* DeviceOf(const HIDDevice* record) const {
        for (auto& device : aDevices)
            if (&device->oRecord == record) return device.get();
        return nullptr;
    }
    Element* ElementOf(const HIDDevice* device, const HIDElement* record) const {
        Device* owner = DeviceOf(device);
        if (!owner) return nullptr;
        for (Element& element : owner->aElements)
            if (&element.oRecord == record) return &element;
        return nullptr;
    }
};

// A focused device on a dummy window, reading its pads through the scripted layer.
class ScriptedJoypadTest : public InputTest::SDLWindowFixture {
protected:
    void SetUp() override {
        // The layer is installed before the base fixture sets up and removed after it has torn
        // down, so both run with the scripted layer in place.
        HIDUtilities::SetInstance(&oLayer);
        SDLWindowFixture::SetUp();
    }
    void TearDown() override {
        SDLWindowFixture::TearDown();
        // oLayer dies with the fixture, so the global pointer to it must not outlive the test.
        HIDUtilities::SetInstance(nullptr);
    }
    // Writes the pad's value of the usage.
    void Set(ScriptedHIDUtilities::Device& pad, u32 usage, s32 value) {
        // A failed ASSERT leaves only this helper; the calling test goes on. The device sees the
        // new value at its next Update.
        ScriptedHIDUtilities::Element* element = pad.Find(HIDUtilities::kUsagePageGenericDesktop, usage);
        ASSERT_NE(element, nullptr) << "usage " << usage;
        element->iValue = value;
    }

    ScriptedHIDUtilities oLayer;
};

const std::vector<u32> kAllAxes = {HIDUtilities::kUsageX,  HIDUtilities::kUsageY,  HIDUtilities::kUsageRx,
                                   HIDUtilities::kUsageRy, HIDUtilities::kUsageZ,  HIDUtilities::kUsageRz};

TEST_F(ScriptedJoypadTest, RawValuesAreDividedBy128AndVerticalAxesTurnedUp) {
    ScriptedHIDUtilities::Device& pad = oLayer.AddPad(kAllAxes, 4);
    ASSERT_TRUE(oDevice.EnableJoypadHandling());
    EXPECT_EQ(oDevice.GetJoypadType(0), static_cast<u32>(INPDevice::kJoypadTypeStandard));
    // Rx and Ry get values that would show if the right stick were read from them: 100 / 128 is
    // about 0.78, which no case expects.
    Set(pad, HIDUtilities::kUsageRx, 100);
    Set(pad, HIDUtilities::kUsageRy, 100);
    // Left axes are raw / 128, with the vertical one negated: Y 64 gives -0.5, and X 200 would
    // give 1.5625 but stops at 1. The right vertical is (128 - raw) / 128: 0 gives 1, 128 gives 0
    // and 255 gives -127/128.
    const struct {
        u32 iUsage;
        s32 iRaw;
        bool bLeft;   // which stick
        bool bAlongX; // which of its axes
        float fExpected;
    } kCases[] = {
        {HIDUtilities::kUsageX, -128, true, true, -1.0f},
        {HIDUtilities::kUsageX, 127, true, true, 127.0f / 128.0f},
        {HIDUtilities::kUsageX, 200, true, true, 1.0f},  // beyond the scale: clamped
        {HIDUtilities::kUsageY, 64, true, false, -0.5f},
        // Z and Rz make the right stick although Rx and Ry are there too.
        {HIDUtilities::kUsageZ, 64, false, true, 0.5f},
        {HIDUtilities::kUsageRz, 128, false, false, 0.0f},  // the right vertical is centred on 128
        {HIDUtilities::kUsageRz, 0, false, false, 1.0f},
        {HIDUtilities::kUsageRz, 255, false, false, -127.0f / 128.0f},
    };
    // Values stay set from one case to the next, so each case checks only the axis it has just
    // written.
    for (const auto& c : kCases) {
        Set(pad, c.iUsage, c.iRaw);
        oDevice.Update();
        const Vector2 stick = oDevice.GetJoypadStickAxis(0, c.bLeft ? 0 : 1);
        EXPECT_FLOAT_EQ(c.bAlongX ? stick.x : stick.y, c.fExpected) << "usage " << c.iUsage << " raw " << c.iRaw;
    }
}

TEST_F(ScriptedJoypadTest, TheRightStickFallsBackToRxRyThenRzSlider) {
    // Z is present but Rz is not, so the first choice of pair is incomplete and (Rx, Ry) is used.
    ScriptedHIDUtilities::Device& pad =
        oLayer.AddPad({HIDUtilities::kUsageZ, HIDUtilities::kUsageRx, HIDUtilities::kUsageRy}, 0);
    ASSERT_TRUE(oDevice.EnableJoypadHandling());
    Set(pad, HIDUtilities::kUsageRx, -64);
    // Rx -64 / 128 gives -0.5, and Ry, centred on 128 like Rz, gives (128 - 192) / 128 = -0.5.
    Set(pad, HIDUtilities::kUsageRy, 192);
    oDevice.Update();
    EXPECT_EQ(oDevice.GetJoypadStickAxis(0, 1), Vector2(-0.5f, -0.5f));
    // Without Z the pair (Rx, Ry) is not taken: the stick keeps its value.
    pad.Find(HIDUtilities::kUsagePageGenericDesktop, HIDUtilities::kUsageZ)->bValid = false;
    // If Rx were still read, this would bring the horizontal axis to 0; the unchanged -0.5 shows
    // that it is not.
    Set(pad, HIDUtilities::kUsageRx, 0);
    oDevice.Update();
    EXPECT_EQ(oDevice.GetJoypadStickAxis(0, 1), Vector2(-0.5f, -0.5f));
}

TEST_F(ScriptedJoypadTest, SixteenButtonsAreBoundInOrderAndLaterOnesIgnored) {
    ScriptedHIDUtilities::Device& pad = oLayer.AddPad({HIDUtilities::kUsageX}, 20);
    ASSERT_TRUE(oDevice.EnableJoypadHandling());
    // Element 0 is the axis, so button n is element 1 + n. Giving the axis a value too shows that
    // it takes no button slot.
    for (auto& element : pad.aElements) element.iValue = 1;  // all 20 down, the axis too
    pad.aElements[1 + 3].iValue = 0;                           // button 3 up
    oDevice.Update();
    for (u8 button = 0; button < 16; ++button)
        EXPECT_EQ(oDevice.IsJoypadButtonDown(0, button), button != 3) << "button " << int(button);
    // Button 16 is down in the script but lies past the sixteen slots, so it reads as up.
    EXPECT_FALSE(oDevice.IsJoypadButtonDown(0, 16));
    EXPECT_FALSE(oDevice.IsJoypadButtonDown(1, 0)) << "only joypad 0";
    // An element that went invalid keeps its last state.
    pad.aElements[1 + 5].bValid = false;
    // The value behind the invalid element now says up, so the button can only still read as down
    // if the value is not fetched.
    pad.aElements[1 + 5].iValue = 0;
    oDevice.Update();
    EXPECT_TRUE(oDevice.IsJoypadButtonDown(0, 5));
}

TEST_F(ScriptedJoypadTest, EnumerationOnceWhileOnAndAgainFromSlotZeroAfterDisabling) {
    // Without axes the two buttons are elements 0 and 1, the same numbers as the slots they are
    // expected in.
    ScriptedHIDUtilities::Device& pad = oLayer.AddPad({}, 2);
    ASSERT_TRUE(oDevice.EnableJoypadHandling());
    ASSERT_TRUE(oDevice.EnableJoypadHandling());
    EXPECT_EQ(oLayer.iBuilds, 1) << "a second call while handling is on enumerates nothing";
    oDevice.DisableJoypadHandling();
    EXPECT_EQ(oDevice.GetJoypadType(0), 0u);
    for (auto& slot : oDevice.oHID.aJoyPad0_Buttons) EXPECT_EQ(slot, nullptr);
    ASSERT_TRUE(oDevice.EnableJoypadHandling());
    EXPECT_EQ(oLayer.iBuilds, 2);
    EXPECT_EQ(oDevice.oHID.aJoyPad0_Buttons[0], &pad.aElements[0].oRecord);
    EXPECT_EQ(oDevice.oHID.aJoyPad0_Buttons[1], &pad.aElements[1].oRecord);
    // Had the slot counter kept running through the disabling, the buttons would now sit in slots
    // 2 and 3.
    EXPECT_EQ(oDevice.oHID.aJoyPad0_Buttons[2], nullptr);
    // Unplugged: handling goes off at the next frame, and enabling enumerates again.
    pad.bValid = false;
    oDevice.Update();
    EXPECT_FALSE(oDevice.IsJoypadHandled());
    EXPECT_FALSE(oDevice.EnableJoypadHandling());
    // The failed attempt still built a list; it found the same pad, now invalid, and refused it.
    EXPECT_EQ(oLayer.iBuilds, 3);
}

TEST_F(ScriptedJoypadTest, EnumerationFailsWithoutListPadOrWithARejectedDevice) {
    // Each row breaks one condition. In the last one the pad itself is good and listed first, yet
    // one invalid device beside it fails the whole enumeration.
    const struct {
        const char* pName;
        bool bList;
        bool bPad;
        bool bRejectOther;
    } kCases[] = {
        {"no device list", false, true, false},
        {"no game pad", true, false, false},
        {"a rejected device that is not a pad", true, true, true},
    };
    for (const auto& c : kCases) {
        // This frees the records of the previous case, which is possible because that case left
        // handling off and pJoyPad0 null.
        oLayer.aDevices.clear();
        oLayer.bListAvailable = c.bList;
        if (c.bPad) oLayer.AddPad({HIDUtilities::kUsageX}, 1);
        oLayer.AddDevice(HIDUtilities::kUsagePageGenericDesktop, HIDUtilities::kUsageJoystick).bValid = !c.bRejectOther;
        EXPECT_FALSE(oDevice.EnableJoypadHandling()) << c.pName;
        EXPECT_FALSE(oDevice.IsJoypadHandled()) << c.pName;
        EXPECT_EQ(oDevice.oHID.pJoyPad0, nullptr) << c.pName;
    }
}

TEST_F(ScriptedJoypadTest, EnumerationLogsTheDevicesAndEveryElementFound) {
    oLayer.AddDevice(HIDUtilities::kUsagePageGenericDesktop, HIDUtilities::kUsageJoystick);
    // Seventeen usages and three buttons make the 20 inputs in the expected log. 0x37 is there as
    // a usage the log has no name for, so it appears as a hexadecimal number.
    oLayer.AddPad({0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x39, 0x05, 0x90, 0x91, 0x92, 0x93, 0x40, 0x41, 0x42, 0x37},
                  3);
    // The capture must exist before handling is enabled, since the lines are written during the
    // enumeration.
    AIStackTest::LogLines log;
    ASSERT_TRUE(oDevice.EnableJoypadHandling());
    const char* const kLines[] = {
        "INPDevice : 2 devices found",        "INPDevice : 1 gamepad devices found",
        "INPDevice : --> inputs count : 20",  "INPDevice : --> axis count : 17",
        "INPDevice : --> button count : 3",   "INPDevice : --> found X",
        "INPDevice : --> found Y",            "INPDevice : --> found Z",
        "INPDevice : --> found Rx",           "INPDevice : --> found Ry",
        "INPDevice : --> found Rz",           "INPDevice : --> found Slider",
        "INPDevice : --> found Hatswitch",    "INPDevice : --> found GamePad",
        "INPDevice : --> found DPadUp",       "INPDevice : --> found DPadDown",
        "INPDevice : --> found DPadRight",    "INPDevice : --> found DPadLeft",
        "INPDevice : --> found Vx",           "INPDevice : --> found Vy",
        "INPDevice : --> found Vz",           "INPDevice : --> found 0x0037",
    };
    // Exactly one match is required, so a line logged twice fails just as a missing one does.
    for (const char* line : kLines) EXPECT_EQ(log.Count(line), 1) << line << "\n" << log.All();
}

// The platform's own layer over SDL, fed by SDL's virtual joystick.
class SDLJoypadTest : public InputTest::SDLWindowFixture {
protected:
    void SetUp() override {
        SDLWindowFixture::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    // Attaches a virtual game controller of 6 axes and 16 buttons; returns its device index.
    int Attach() {
        // SDL returns a device index, or a negative number on failure. The virtual axes and
        // buttons are set through an opened joystick, so the index alone is not enough.
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 16, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        pJoystick = SDL_JoystickOpen(index);
        EXPECT_NE(pJoystick, nullptr) << SDL_GetError();
        return index;
    }
    void Detach(int index) {
        // The handle is closed while its device still exists, and cleared so that a later Attach
        // starts afresh.
        SDL_JoystickClose(pJoystick);
        pJoystick = nullptr;
        SDL_JoystickDetachVirtual(index);
    }
    SDL_Joystick* pJoystick = nullptr;
};

TEST_F(SDLJoypadTest, AVirtualControllerFeedsJoypadZeroUntilDetached) {
    EXPECT_FALSE(oDevice.EnableJoypadHandling()) << "no pad yet";
    EXPECT_EQ(oDevice.GetJoypadType(0), 0u);
    int index = Attach();
    ASSERT_TRUE(oDevice.EnableJoypadHandling());
    EXPECT_EQ(oDevice.GetJoypadType(0), static_cast<u32>(INPDevice::kJoypadTypeStandard));
    EXPECT_FALSE(oDevice.aHasForceFeedback[0]) << "a pad does not vibrate";
    // The expected values fit a reading of SDL's 16 bits in steps of 256: -32768 becomes -128 and
    // then -1, while 32767 becomes 127 and then, turned up, -127/128. Virtual values take effect
    // at SDL's next joystick update, hence the Update before the checks.
    SDL_JoystickSetVirtualAxis(pJoystick, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    SDL_JoystickSetVirtualAxis(pJoystick, SDL_CONTROLLER_AXIS_LEFTY, 32767);
    SDL_JoystickSetVirtualAxis(pJoystick, SDL_CONTROLLER_AXIS_RIGHTX, 16384);
    SDL_JoystickSetVirtualAxis(pJoystick, SDL_CONTROLLER_AXIS_RIGHTY, -32768);
    SDL_JoystickSetVirtualButton(pJoystick, 3, SDL_PRESSED);
    oDevice.Update();
    EXPECT_FLOAT_EQ(oDevice.GetJoypadStickAxis(0, 0).x, -1.0f);
    EXPECT_FLOAT_EQ(oDevice.GetJoypadStickAxis(0, 0).y, -127.0f / 128.0f) << "down is negative";
    EXPECT_FLOAT_EQ(oDevice.GetJoypadStickAxis(0, 1).x, 0.5f);
    EXPECT_FLOAT_EQ(oDevice.GetJoypadStickAxis(0, 1).y, 1.0f) << "the right stick pushed up";
    // The whole mask is compared, so a stray second button would fail too.
    EXPECT_EQ(oDevice.oJoypad0_ButtonStates, 1u << 3);
    // The right stick's vertical axis is read off a centre its readers take away again: at rest both axes read 0.
    const struct {
        const char* sName;
        Sint16 iRawX, iRawY;
        float fX, fY;
    } rightStick[] = {
        {"at rest", 0, 0, 0.0f, 0.0f},
        {"pulled down and left", -16384, 32767, -0.5f, -127.0f / 128.0f},
        {"one step below the centre", 0, 256, 0.0f, -1.0f / 128.0f},
    };
    // For the vertical axis, 256 is one step, read as 129 around the centre 128, and (128 - 129) /
    // 128 = -1/128. At rest it reads 128, which gives 0.
    for (const auto& c : rightStick) {
        SDL_JoystickSetVirtualAxis(pJoystick, SDL_CONTROLLER_AXIS_RIGHTX, c.iRawX);
        SDL_JoystickSetVirtualAxis(pJoystick, SDL_CONTROLLER_AXIS_RIGHTY, c.iRawY);
        oDevice.Update();
        EXPECT_FLOAT_EQ(oDevice.GetJoypadStickAxis(0, 1).x, c.fX) << c.sName;
        EXPECT_FLOAT_EQ(oDevice.GetJoypadStickAxis(0, 1).y, c.fY) << c.sName;
    }
    Detach(index);
    oDevice.Update();
    EXPECT_FALSE(oDevice.IsJoypadHandled());
    EXPECT_EQ(oDevice.GetJoypadType(0), 0u);
    // The new device may get another index, so it is taken again for the final Detach. Handling
    // does not resume by itself and has to be enabled once more.
    index = Attach();
    ASSERT_TRUE(oDevice.EnableJoypadHandling());
    SDL_JoystickSetVirtualButton(pJoystick, 0, SDL_PRESSED);
    oDevice.Update();
    // Only bit 0 is set: button 3, held when the first pad went away, has left nothing behind.
    EXPECT_EQ(oDevice.oJoypad0_ButtonStates, 1u << 0);
    Detach(index);
}

// The pad's buttons and both sticks, as the frame reads them.
struct PadReading {
    u16 iButtons;
    Vector2 vLeft, vRight;
    bool operator==(const PadReading& other) const {
        return iButtons == other.iButtons && vLeft == other.vLeft && vRight == other.vRight;
    }
};
// Lets a failed comparison print the buttons and sticks as numbers instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const PadReading& r) {
    return out << r.iButtons << " (" << r.vLeft.x << ", " << r.vLeft.y << ") (" << r.vRight.x << ", " << r.vRight.y
               << ")";
}

// Joypad 0 lets its buttons go and brings both sticks to rest when the window loses the focus or the pad goes away,
// and reads the pad again when the focus comes back.
TEST_F(SDLJoypadTest, LosingTheFocusOrThePadLetsTheButtonsGoAndRestsTheSticks) {
    // Reads the stored fields directly, so one comparison covers the buttons and both sticks.
    const auto read = [this] {
        return PadReading{oDevice.oJoypad0_ButtonStates, Vector2(oDevice.fJoypad0_LAxisX, oDevice.fJoypad0_LAxisY),
                          Vector2(oDevice.fJoypad0_RAxisX, oDevice.fJoypad0_RAxisY)};
    };
    // All four axes are pushed half way, 16384 / 256 / 128 = 0.5. Both vertical ones are turned
    // up, so +16384 on the left gives -0.5 and -16384 on the right gives 0.5.
    const PadReading held = {1u << 3, Vector2(0.5f, -0.5f), Vector2(-0.5f, 0.5f)};
    const PadReading rest = {0, Vector2(0.0f, 0.0f), Vector2(0.0f, 0.0f)};
    const int index = Attach();
    ASSERT_TRUE(oDevice.EnableJoypadHandling());
    SDL_JoystickSetVirtualAxis(pJoystick, SDL_CONTROLLER_AXIS_LEFTX, 16384);
    SDL_JoystickSetVirtualAxis(pJoystick, SDL_CONTROLLER_AXIS_LEFTY, 16384);
    SDL_JoystickSetVirtualAxis(pJoystick, SDL_CONTROLLER_AXIS_RIGHTX, -16384);
    SDL_JoystickSetVirtualAxis(pJoystick, SDL_CONTROLLER_AXIS_RIGHTY, -16384);
    SDL_JoystickSetVirtualButton(pJoystick, 3, SDL_PRESSED);
    oDevice.Update();
    // Without this the later checks for rest could pass on a pad that was never read.
    ASSERT_EQ(read(), held);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    oDevice.Update();
    EXPECT_EQ(read(), rest) << "the focus lost";
    // No pad value is set again, so the held reading can only come from reading the pad afresh.
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    oDevice.Update();
    EXPECT_EQ(read(), held) << "the focus back";
    Detach(index);
    oDevice.Update();
    EXPECT_FALSE(oDevice.IsJoypadHandled());
    EXPECT_EQ(read(), rest) << "the pad gone";
}

}  // namespace JoypadTest
