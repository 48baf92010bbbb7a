/*
 * Turns the raw bytes a remote holds into calibrated floats. Each getter reads the current raw
 * state afresh and stores nothing, so a result is as recent as the driver's last bytes.
 * Accelerations are scaled between a zero-g and a one-g byte, while the stick and the infrared
 * points use fixed ranges. Results are not clamped.
 */
#include "EngineCore/LowLevel/Input/WiiRemote.h"

namespace Veltane {
namespace EngineCore {

namespace {

// A nunchuk stick's centre and the distance from it to either end.
const float kStickCentre = 128.0f;
const float kStickRange = 96.0f;
// A nunchuk whose calibration bytes are equal is taken with these.
const float kDefaultNunchukZero = 128.0f;
const float kDefaultNunchukRange = 48.0f;
// The camera's last column and row.
const float kIRMaxX = 1023.0f;
const float kIRMaxY = 767.0f;
const s32 kIRUnseenSize = 15;
const s32 kIRUnseenX = 1023;
const float kIRMaxSize = 15.0f;

// Acceleration of one axis from its raw byte and calibration; `level` when the calibration cannot scale.
float Acceleration(u8 raw, u8 zero, u8 one, float level) {
    // Equal bytes would divide by zero. Otherwise, with zero 128 and one 154, a raw 141 gives 13 /
    // 26 = 0.5 g.
    if (zero == one) return level;
    return (static_cast<float>(raw) - static_cast<float>(zero)) / (static_cast<float>(one) - static_cast<float>(zero));
}

// Without a nunchuk the answer is `level`, the axis's rest value: 0 for X and Y, 1 for Z. `axis`
// must be 0 to 2, as it indexes the arrays unchecked.
float NunchukAcceleration(const WiiRemote& remote, u32 axis, float level) {
    const WiiRemote::RawState& raw = remote.GetRawState();
    if (raw.iExtensionType != WiiRemote::kExtensionNunchuk) return level;
    const WiiRemote::Calibration& calibration = remote.GetNunchukCalibration();
    const u8 zeros[3] = {calibration.iZeroX, calibration.iZeroY, calibration.iZeroZ};
    const u8 ones[3] = {calibration.iOneX, calibration.iOneY, calibration.iOneZ};
    float zero = zeros[axis];
    float range = static_cast<float>(ones[axis]) - zero;
    // Unlike the remote's own axes, an axis that cannot be scaled still gives a live reading: raw
    // 176 becomes (176 - 128) / 48 = 1 g.
    if (zeros[axis] == ones[axis]) {
        zero = kDefaultNunchukZero;
        range = kDefaultNunchukRange;
    }
    return (static_cast<float>(raw.aNunchukAcceleration[axis]) - zero) / range;
}

float NunchukAxis(const WiiRemote& remote, u32 axis) {
    const WiiRemote::RawState& raw = remote.GetRawState();
    if (raw.iExtensionType != WiiRemote::kExtensionNunchuk) return 0.0f;
    // Raw 32 gives -1 and 224 gives +1; a byte beyond these goes past the range, so 255 gives
    // about 1.32.
    return (static_cast<float>(raw.aNunchukStick[axis]) - kStickCentre) / kStickRange;
}

bool IsIRPoint(int point) { return point >= 0 && point < static_cast<int>(WiiRemote::kIRPointCount); }

}  // namespace

float WiiRemote::getAccelX() const {
    const Calibration& c = GetCalibration();
    return Acceleration(GetRawState().aAcceleration[0], c.iZeroX, c.iOneX, 0.0f);
}

float WiiRemote::getAccelY() const {
    const Calibration& c = GetCalibration();
    return Acceleration(GetRawState().aAcceleration[1], c.iZeroY, c.iOneY, 0.0f);
}

float WiiRemote::getAccelZ() const {
    const Calibration& c = GetCalibration();
    return Acceleration(GetRawState().aAcceleration[2], c.iZeroZ, c.iOneZ, 1.0f);
}

float WiiRemote::getNunchukAxisX() const { return NunchukAxis(*this, 0); }

float WiiRemote::getNunchukAxisY() const { return NunchukAxis(*this, 1); }

float WiiRemote::getNunchukAccelX() const { return NunchukAcceleration(*this, 0, 0.0f); }

float WiiRemote::getNunchukAccelY() const { return NunchukAcceleration(*this, 1, 0.0f); }

float WiiRemote::getNunchukAccelZ() const { return NunchukAcceleration(*this, 2, 1.0f); }

float WiiRemote::getIRPointX(int point) const {
    if (!IsIRPoint(point)) return 0.0f;
    // Column 0 maps to -1 and column 1023 to +1. An unseen point is converted like any other, so
    // callers need getIRPointS to tell whether the position means anything.
    return 2.0f * (static_cast<float>(GetRawState().aIRPoints[point].iX) / kIRMaxX - 0.5f);
}

float WiiRemote::getIRPointY(int point) const {
    if (!IsIRPoint(point)) return 0.0f;
    return 2.0f * (static_cast<float>(GetRawState().aIRPoints[point].iY) / kIRMaxY - 0.5f);
}

float WiiRemote::getIRPointS(int point) const {
    if (!IsIRPoint(point)) return -1.0f;
    const IRPoint& raw = GetRawState().aIRPoints[point];
    // Either marker alone makes the point unseen. Size 15 is one of them, so the largest size
    // returned is 14 / 15, about 0.93; a raw 3 gives 0.2.
    if (raw.iSize == kIRUnseenSize || raw.iX == kIRUnseenX) return -1.0f;
    return static_cast<float>(raw.iSize) / kIRMaxSize;
}

}  // namespace EngineCore
}  // namespace Veltane
