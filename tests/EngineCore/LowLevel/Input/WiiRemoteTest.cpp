// The Wii remote as joypad 0: a driver installed by the test finds a remote whose raw bytes the test writes, and
// the glue, the controller and the device turn them into joypad 0's state; the platform's own driver finds none.

#include "EngineCore/LowLevel/Input/HIDUtilities.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Input/INPDevice_WiiRemote.h"
#include "EngineCore/LowLevel/Input/WiiRemote.h"
#include "EngineCore/LowLevel/Input/WiiRemoteDriver.h"
#include "INPDeviceSDLTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace WiiRemoteTest {

using namespace Veltane::EngineCore;

// A remote whose raw state the test writes; it records what it is asked.
class FakeRemote : public WiiRemote {
public:
    // A new remote has no extension, no button down and no IR point in view.
    FakeRemote() {
        std::memset(&oRaw, 0, sizeof(oRaw));
        std::memset(&oCalibration, 0, sizeof(oCalibration));
        // Zeros make the calibration bytes of each axis equal, and the nunchuk then reads with
        // centre 128 and range 48. The tests below count on it: raw 176 gives (176 - 128) / 48 =
        // 1.
        std::memset(&oNunchukCalibration, 0, sizeof(oNunchukCalibration));
        // Size 15 marks a point as unseen; it reads back with z at -1.
        for (IRPoint& point : oRaw.aIRPoints) point = IRPoint{0, 0, 15};
    }
    void SetDelegate(WiiRemoteDelegate* delegate) override { pDelegate = delegate; }
    void SetLEDEnabled(bool a, bool b, bool c, bool d) override {
        // The four flags become digits in order, so the first LED alone gives "leds 1000".
        aCommands.push_back(std::string("leds ") + (a ? "1" : "0") + (b ? "1" : "0") + (c ? "1" : "0") + (d ? "1" : "0"));
    }
    void SetExpansionPortEnabled(bool enable) override { aCommands.push_back(enable ? "port on" : "port off"); }
    // Follows the raw extension type, so a test plugs a nunchuk in by writing that one field.
    bool IsExpansionPortAttached() const override { return oRaw.iExtensionType == kExtensionNunchuk; }
    void SetForceFeedbackEnabled(bool enable) override { aCommands.push_back(enable ? "rumble on" : "rumble off"); }
    void SetMotionSensorEnabled(bool enable) override {
        // The state is kept as well as the command, so that IsMotionSensorEnabled answers what was
        // last asked for.
        bMotion = enable;
        aCommands.push_back(enable ? "motion on" : "motion off");
    }
    void SetIRSensorEnabled(bool enable) override {
        bIR = enable;
        aCommands.push_back(enable ? "ir on" : "ir off");
    }
    bool IsMotionSensorEnabled() const override { return bMotion; }
    bool IsIRSensorEnabled() const override { return bIR; }
    void CloseConnection() override { aCommands.push_back("close"); }
    bool Available() const override { return bAvailable; }
    // The range is checked before the shift, so a button number of 16 or more reads as up and
    // never reaches the shift.
    bool IsButtonPressed(u16 button) const override { return button < 16 && (iButtons >> button) & 1; }
    const u8* GetAddress() const override { return aAddress; }
    const RawState& GetRawState() const override { return oRaw; }
    const Calibration& GetCalibration() const override { return oCalibration; }
    const Calibration& GetNunchukCalibration() const override { return oNunchukCalibration; }

    // Returns the commands since the last look.
    std::vector<std::string> Take() {
        std::vector<std::string> commands;
        commands.swap(aCommands);
        return commands;
    }

    RawState oRaw;
    Calibration oCalibration;
    Calibration oNunchukCalibration;
    // A second remote must differ here to count as another one.
    u8 aAddress[kAddressSize] = {1, 2, 3, 4, 5, 6};
    u16 iButtons = 0;
    bool bMotion = true;
    bool bIR = true;
    bool bAvailable = true;
    WiiRemoteDelegate* pDelegate = nullptr;
    std::vector<std::string> aCommands;
};

// Finds nothing by itself: it notes whether it runs and whom to tell, and the test reports a
// remote through pDelegate.
class FakeDiscovery : public WiiRemoteDiscovery {
public:
    void SetDelegate(WiiRemoteDelegate* delegate) override { pDelegate = delegate; }
    void Start() override { bRunning = true; }
    void Stop() override { bRunning = false; }
    WiiRemoteDelegate* pDelegate = nullptr;
    bool bRunning = false;
};

// A driver whose discovery and notification the test fires.
class FakeDriver : public WiiRemoteDriver {
public:
    WiiRemoteDiscovery* CreateDiscovery() override {
        // Each start of the glue gets a new discovery, and the pointer follows the latest one. It
        // is kept for the test to look at, not to delete.
        pDiscovery = new FakeDiscovery();
        return pDiscovery;
    }
    void AddExpansionPortObserver(WiiRemoteDelegate* observer) override { pObserver = observer; }
    void RemoveExpansionPortObserver(WiiRemoteDelegate* observer) override {
        // Only the registered observer can remove itself; a call with another pointer changes
        // nothing.
        if (pObserver == observer) pObserver = nullptr;
    }
    FakeDiscovery* pDiscovery = nullptr;  // the controller holds it
    WiiRemoteDelegate* pObserver = nullptr;
};

// A focused device on a dummy window whose glue runs over the fake driver.
class FakeRemoteTest : public InputTest::SDLWindowFixture {
protected:
    void SetUp() override {
        // Installed before the base fixture touches its device, so that the fake is in place for
        // whatever that sets going.
        WiiRemoteDriver::SetInstance(&oDriver);
        SDLWindowFixture::SetUp();
        // The glue is shared: start it again over the fake driver whatever device started it first.
        INPDevice_WiiRemote_Shutdown();
        INPDevice_WiiRemote_Init();
        // Shows that starting the glue asked the fake driver for a discovery; Discover goes
        // through this pointer.
        ASSERT_NE(oDriver.pDiscovery, nullptr);
        // The fixture owns the first reference and gives it back in TearDown. The controller takes
        // its own on discovery.
        pRemote = new FakeRemote();
    }
    void TearDown() override {
        // The device shuts down first, while the remote and the driver still exist.
        SDLWindowFixture::TearDown();
        pRemote->Release();
        // The driver is a member of the fixture and dies with it, so the shared instance must stop
        // pointing at it before the glue starts again for later tests.
        WiiRemoteDriver::SetInstance(nullptr);
        INPDevice_WiiRemote_Init();
    }
    // The driver finds the remote.
    void Discover() {
        ASSERT_TRUE(oDriver.pDiscovery->bRunning);
        // The call a driver would make. The delegate is the controller, which also becomes the
        // remote's own delegate.
        oDriver.pDiscovery->pDelegate->WiiRemoteDiscovered(pRemote);
    }

    FakeDriver oDriver;
    FakeRemote* pRemote = nullptr;
};

TEST_F(FakeRemoteTest, DiscoveryLightsLedOneAndEnablesThePortThenTheRemoteIsJoypadZero) {
    EXPECT_FALSE(INPDevice_WiiRemote_IsAvailable());
    Discover();
    EXPECT_EQ(pRemote->Take(), (std::vector<std::string>{"leds 1000", "port on"}));
    EXPECT_EQ(pRemote->pDelegate, oDriver.pDiscovery->pDelegate);
    // One reference is the fixture's, the other the controller's.
    EXPECT_EQ(pRemote->GetRefCount(), 2u) << "the controller holds a reference";
    // Discovery alone does not change the device; it takes the remote over as joypad 0 in its next
    // Update.
    oDevice.Update();
    EXPECT_TRUE(oDevice.IsJoypadHandled());
    EXPECT_EQ(oDevice.GetJoypadType(0), static_cast<u32>(INPDevice::kJoypadTypeWiimote));
    // The notification enables or disables the port for the same remote only.
    FakeRemote other;
    other.aAddress[5] = 9;
    oDriver.pObserver->ExpansionPortChanged(&other);
    EXPECT_TRUE(pRemote->Take().empty());
    oDriver.pObserver->ExpansionPortChanged(pRemote);
    // The port goes off because the raw state shows no nunchuk, so IsExpansionPortAttached answers
    // false.
    EXPECT_EQ(pRemote->Take(), (std::vector<std::string>{"port off"}));
}

TEST_F(FakeRemoteTest, RawBytesReadCalibrated) {
    Discover();
    // With the zero byte equal to the one g byte there is no range to divide by, and the axis
    // reads as at rest, (0, 0, 1), despite the raw 200.
    pRemote->oCalibration = WiiRemote::Calibration{128, 128, 128, 128, 128, 128};
    pRemote->oRaw.aAcceleration[0] = 200;
    pRemote->oRaw.aNunchukStick[0] = 224;
    pRemote->oRaw.aNunchukAcceleration[2] = 10;
    // Raw x 0 reads as -1 and raw y 767 as 1. Size is divided by 15, so 3 gives 0.2, while 15
    // gives z -1 for unseen. The first point has a valid size but x 1023, which alone makes it
    // unseen.
    pRemote->oRaw.aIRPoints[0] = WiiRemote::IRPoint{1023, 100, 3};
    pRemote->oRaw.aIRPoints[1] = WiiRemote::IRPoint{0, 767, 15};
    pRemote->oRaw.aIRPoints[2] = WiiRemote::IRPoint{0, 767, 3};
    // Bit 13 is one past the 13 buttons and must not reach the device. Bit 15 is set on the device
    // beforehand, to show that the update replaces the low 13 bits and leaves the rest.
    pRemote->iButtons = (1u << 0) | (1u << 12) | (1u << 13);
    oDevice.oJoypad0_ButtonStates = 1u << 15;
    oDevice.Update();
    EXPECT_EQ(oDevice.GetJoypadAxis(0, 0), Vector3(0.0f, 0.0f, 1.0f)) << "equal calibration bytes";
    EXPECT_EQ(oDevice.GetJoypadStickAxis(0, 0), Vector2(0.0f, 0.0f)) << "no nunchuk";
    EXPECT_EQ(oDevice.GetJoypadAxis(0, 1), Vector3(0.0f, 0.0f, 1.0f)) << "no nunchuk";
    EXPECT_EQ(oDevice.GetJoypadIRPoint(0, 0, 0).z, -1.0f) << "x 1023 is unseen whatever its size";
    EXPECT_EQ(oDevice.GetJoypadIRPoint(0, 0, 1), Vector3(-1.0f, 1.0f, -1.0f));
    EXPECT_EQ(oDevice.GetJoypadIRPoint(0, 0, 2), Vector3(-1.0f, 1.0f, 0.2f));
    EXPECT_EQ(oDevice.oJoypad0_ButtonStates, (1u << 0) | (1u << 12) | (1u << 15))
        << "13 buttons; bits above them kept";
    // With a nunchuk: its stick and its calibration (equal bytes: centre 128, range 48).
    pRemote->oRaw.iExtensionType = WiiRemote::kExtensionNunchuk;
    // The first three bytes are the zero points and the last three the one g points, so a raw 200
    // reads (200 - 100) / 50 = 2.
    pRemote->oCalibration = WiiRemote::Calibration{100, 100, 100, 150, 150, 150};
    // The stick reaches full deflection 96 steps from the centre: (224 - 128) / 96 = 1 and (32 -
    // 128) / 96 = -1.
    const struct {
        u8 iRaw;
        float fExpected;
    } kStick[] = {{224, 1.0f}, {32, -1.0f}, {128, 0.0f}};
    for (const auto& c : kStick) {
        pRemote->oRaw.aNunchukStick[1] = c.iRaw;
        oDevice.Update();
        EXPECT_FLOAT_EQ(oDevice.GetJoypadStickAxis(0, 0).y, c.fExpected) << "stick byte " << int(c.iRaw);
    }
    EXPECT_FLOAT_EQ(oDevice.GetJoypadAxis(0, 0).x, 2.0f) << "(200 - 100) / (150 - 100)";
    // About -2.46: acceleration is not clamped to one g.
    EXPECT_FLOAT_EQ(oDevice.GetJoypadAxis(0, 1).z, (10.0f - 128.0f) / 48.0f);
}

TEST_F(FakeRemoteTest, SensorsOffResetTheMotionAxesFromTheNextFrame) {
    Discover();
    pRemote->oRaw.iExtensionType = WiiRemote::kExtensionNunchuk;
    pRemote->oCalibration = WiiRemote::Calibration{100, 100, 100, 150, 150, 150};
    // Both accelerations start at exactly 1 on x, (150 - 100) / 50 and (176 - 128) / 48, so a
    // later reset to (0, 0, 1) cannot be mistaken for an unchanged value.
    pRemote->oRaw.aAcceleration[0] = 150;
    pRemote->oRaw.aNunchukAcceleration[0] = 176;
    oDevice.Update();
    EXPECT_FLOAT_EQ(oDevice.GetJoypadAxis(0, 0).x, 1.0f);
    EXPECT_FLOAT_EQ(oDevice.GetJoypadAxis(0, 1).x, 1.0f);
    pRemote->Take();
    oDevice.EnableJoypadMotionSensors(0, false);
    oDevice.EnableJoypadIRMotionSensors(0, false);
    oDevice.EnableJoypadMotionSensors(1, true);  // only joypad 0 has sensors
    EXPECT_EQ(pRemote->Take(), (std::vector<std::string>{"motion off", "ir off"}));
    // The raw bytes still hold 150 and 176. The second frame shows that an update with the sensors
    // off does not compute the axes from them again.
    for (int frame = 0; frame < 2; ++frame) {
        oDevice.Update();
        EXPECT_EQ(oDevice.GetJoypadAxis(0, 0), Vector3(0.0f, 0.0f, 1.0f)) << "frame " << frame;
        EXPECT_EQ(oDevice.GetJoypadAxis(0, 1), Vector3(0.0f, 0.0f, 1.0f)) << "frame " << frame;
    }
}

TEST_F(FakeRemoteTest, VibrationFollowsTheMagnitudeOnlyWhenItChanges) {
    EXPECT_FALSE(oDevice.SetForceFeedbackMagnitude(0, 1.0f)) << "no remote, no force feedback";
    Discover();
    // The device learns in this frame that joypad 0 has force feedback; before it the magnitude
    // would be refused.
    oDevice.Update();
    // The cases run in order on one device, each a change from the one before. Rumble needs a size
    // above 0.5, whatever the sign, so 0.5 itself sends off. A repeated 0.6 sends nothing, but
    // -0.6 is a new value and sends on again.
    const struct {
        float fMagnitude;
        std::vector<std::string> aSent;
    } kCases[] = {
        {0.5f, {"rumble off"}}, {0.6f, {"rumble on"}}, {0.6f, {}}, {-0.6f, {"rumble on"}}, {0.0f, {"rumble off"}},
    };
    pRemote->Take();
    for (const auto& c : kCases) {
        EXPECT_TRUE(oDevice.SetForceFeedbackMagnitude(0, c.fMagnitude));
        oDevice.Update();
        EXPECT_EQ(pRemote->Take(), c.aSent) << "magnitude " << c.fMagnitude;
    }
}

TEST_F(FakeRemoteTest, TheRemoteWinsOverAPadAndHandsBackOnDisconnection) {
    // A HID layer with a single game pad whose single button is held down, so the pad reads as
    // button mask 1. The null answers for the next device and element end the enumeration.
    struct OnePad : public HIDUtilities {
        HIDDevice oPad{kUsagePageGenericDesktop, kUsageGamePad, 1, 0, 1};
        HIDElement oButton{kHIDElementTypeButton, kUsagePageButton, 1};
        bool HIDBuildDeviceList(u32, u32) override { return true; }
        bool HIDHaveDeviceList() const override { return true; }
        u32 HIDCountDevices() const override { return 1; }
        HIDDevice* HIDGetFirstDevice() override { return &oPad; }
        HIDDevice* HIDGetNextDevice(HIDDevice*) override { return nullptr; }
        bool HIDIsValidDevice(HIDDevice* device) const override { return device == &oPad; }
        HIDElement* HIDGetFirstDeviceElement(HIDDevice*, u32) override { return &oButton; }
        HIDElement* HIDGetNextDeviceElement(HIDElement*, u32) override { return nullptr; }
        bool HIDIsValidElement(HIDDevice*, HIDElement* element) const override { return element == &oButton; }
        s32 HIDGetElementValue(HIDDevice*, HIDElement*) const override { return 1; }
        void HIDReleaseDeviceList() override {}
    } pad;
    // The pad is a local of this test, so the device's list and the shared instance must both let
    // go of it before the test returns.
    HIDUtilities::SetInstance(&pad);
    ASSERT_TRUE(oDevice.EnableJoypadHandling());
    oDevice.Update();
    EXPECT_EQ(oDevice.GetJoypadType(0), static_cast<u32>(INPDevice::kJoypadTypeStandard));
    EXPECT_EQ(oDevice.oJoypad0_ButtonStates, 1u);
    Discover();
    // Button 4 on the remote against button 0 on the pad: the mask tells which of the two was
    // read.
    pRemote->iButtons = 1u << 4;
    oDevice.Update();
    EXPECT_EQ(oDevice.GetJoypadType(0), static_cast<u32>(INPDevice::kJoypadTypeWiimote));
    EXPECT_EQ(oDevice.oJoypad0_ButtonStates, 1u << 4) << "the pad is not read";
    // Disabling lasts until the next frame finds the remote again.
    oDevice.DisableJoypadHandling();
    EXPECT_EQ(oDevice.GetJoypadType(0), 0u);
    oDevice.Update();
    EXPECT_EQ(oDevice.GetJoypadType(0), static_cast<u32>(INPDevice::kJoypadTypeWiimote));
    // The remote has switched handling on again, so this call succeeds without binding the pad.
    // That is why joypad 0 is gone once the remote disconnects below.
    ASSERT_TRUE(oDevice.EnableJoypadHandling()) << "on already";
    // A disconnected remote is let go; the pad, bound again, is joypad 0.
    pRemote->pDelegate->WiiRemoteDisconnected(pRemote);
    EXPECT_EQ(pRemote->GetRefCount(), 1u);
    oDevice.Update();
    EXPECT_FALSE(oDevice.IsJoypadHandled()) << "the pad was unbound by the disabling";
    ASSERT_TRUE(oDevice.EnableJoypadHandling());
    oDevice.Update();
    EXPECT_EQ(oDevice.GetJoypadType(0), static_cast<u32>(INPDevice::kJoypadTypeStandard));
    EXPECT_EQ(oDevice.oJoypad0_ButtonStates & 1u, 1u) << "the pad's one button";
    // The pad gives no force feedback, and what the remote offered does not outlast it.
    EXPECT_FALSE(oDevice.SetForceFeedbackMagnitude(0, 1.0f));
    // The layer goes before the device: its list is let go first.
    oDevice.oHID.Shutdown();
    HIDUtilities::SetInstance(nullptr);
}

TEST_F(FakeRemoteTest, ShuttingDownSwitchesTheRemoteOffAndLetsItGo) {
    Discover();
    // Drops the commands sent on discovery, so that the next look holds the shutdown's alone.
    pRemote->Take();
    INPDevice_WiiRemote_Shutdown();
    // The sensors and the port are switched off before the connection closes, since nothing can be
    // sent after that.
    EXPECT_EQ(pRemote->Take(), (std::vector<std::string>{"motion off", "port off", "ir off", "close"}));
    // What remains is the fixture's reference, which TearDown releases.
    EXPECT_EQ(pRemote->GetRefCount(), 1u);
    EXPECT_EQ(oDriver.pObserver, nullptr);
    EXPECT_FALSE(INPDevice_WiiRemote_IsAvailable());
    INPDevice_WiiRemote_EnableVibrations(true);  // nothing without a controller
    EXPECT_TRUE(pRemote->Take().empty());
}

// Uses no fixture, so no fake driver is installed and the glue runs over the platform's. The
// device has no window either, and Update must cope with both.
TEST(WiiRemoteDefaultDriverTest, ThePlatformsDriverFindsNoRemote) {
    INPDevice device;
    device.Update();
    EXPECT_FALSE(INPDevice_WiiRemote_IsAvailable());
    EXPECT_FALSE(device.SetForceFeedbackMagnitude(0, 0.7f));
    EXPECT_EQ(device.GetJoypadType(0), 0u);
}

}  // namespace WiiRemoteTest
