#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class WiiRemoteDelegate;

// A Wii remote as the remote driver hands it over: the driver connects it,
// keeps its raw bytes (buttons, accelerometers, calibration, extension data
// and infrared points) up to date and carries out what it is asked (LEDs,
// extension port, rumble, sensors, closing). Reference counted: whoever keeps
// a remote holds a reference. The calibrated readings are the engine's own,
// computed from the raw bytes. Main thread only.
class WiiRemote : public RefCounter {
public:
    // Zero-g and one-g accelerometer bytes of each axis.
    struct Calibration {
        u8 iZeroX, iZeroY, iZeroZ;
        u8 iOneX, iOneY, iOneZ;
    };
    // One infrared point as the camera reports it: x 0 to 1023, y 0 to 767, size 0 to 15.
    struct IRPoint {
        s32 iX, iY, iSize;
    };
    // The bytes the driver keeps.
    struct RawState {
        u8 aAcceleration[3];         // x, y, z
        u16 iExtensionType;          // kExtensionNunchuk with a nunchuk attached
        u8 aNunchukStick[2];         // x, y
        u8 aNunchukAcceleration[3];  // x, y, z
        IRPoint aIRPoints[4];
    };
    // Extension type of a nunchuk.
    static constexpr u16 kExtensionNunchuk = 1;
    // Infrared points the camera reports.
    static constexpr u32 kIRPointCount = 4;
    // Bytes of a Bluetooth address.
    static constexpr u32 kAddressSize = 6;

    // Sends the remote's callbacks to the delegate (null: none).
    virtual void SetDelegate(WiiRemoteDelegate* delegate) = 0;
    // Lights or darkens LEDs 1 to 4.
    virtual void SetLEDEnabled(bool led1, bool led2, bool led3, bool led4) = 0;
    // Enables or disables the extension port.
    virtual void SetExpansionPortEnabled(bool enable) = 0;
    // Returns whether an extension is attached to the port.
    virtual bool IsExpansionPortAttached() const = 0;
    // Switches the rumble.
    virtual void SetForceFeedbackEnabled(bool enable) = 0;
    // Switches the accelerometers.
    virtual void SetMotionSensorEnabled(bool enable) = 0;
    // Switches the infrared camera.
    virtual void SetIRSensorEnabled(bool enable) = 0;
    // Returns whether the accelerometers are on.
    virtual bool IsMotionSensorEnabled() const = 0;
    // Returns whether the infrared camera is on.
    virtual bool IsIRSensorEnabled() const = 0;
    // Closes the connection.
    virtual void CloseConnection() = 0;
    // Returns whether the remote is connected and ready.
    virtual bool Available() const = 0;
    // Returns whether button 0 to 12 (the input package's numbers) is pressed.
    virtual bool IsButtonPressed(u16 button) const = 0;
    // Returns the remote's Bluetooth address, kAddressSize bytes.
    virtual const u8* GetAddress() const = 0;
    // Returns the raw bytes.
    virtual const RawState& GetRawState() const = 0;
    // Returns the remote's accelerometer calibration.
    virtual const Calibration& GetCalibration() const = 0;
    // Returns the nunchuk's accelerometer calibration.
    virtual const Calibration& GetNunchukCalibration() const = 0;

    // The remote's acceleration in units of gravity; 0 (1 for Z) when an axis's calibration bytes are equal.
    float getAccelX() const;
    float getAccelY() const;
    float getAccelZ() const;
    // The nunchuk stick, (raw - 128) / 96; 0 without a nunchuk.
    float getNunchukAxisX() const;
    float getNunchukAxisY() const;
    // The nunchuk's acceleration in units of gravity; 0 (1 for Z) without a nunchuk.
    float getNunchukAccelX() const;
    float getNunchukAccelY() const;
    float getNunchukAccelZ() const;
    // Infrared point 0 to 3: x and y from -1 to +1, size from 0 to 1, -1 when unseen. Another point is unseen.
    float getIRPointX(int point) const;
    float getIRPointY(int point) const;
    float getIRPointS(int point) const;
};

}  // namespace EngineCore
}  // namespace Veltane
