/*
 * Keeps one controller and a set of file-level copies of its readings, so the getters answer from
 * memory without asking the controller. Init builds the controller on the driver's single
 * instance, Update refreshes the copies while a remote is available, and Shutdown destroys the
 * controller but leaves the copies as they are. The functions that reach the controller check that
 * it exists first, so they do nothing before Init and after Shutdown.
 */
#include "EngineCore/LowLevel/Input/INPDevice_WiiRemote.h"

#include <new>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Input/WiiRemoteController.h"

namespace Veltane {
namespace EngineCore {

namespace {

const int kButtonCount = 13;
const int kIRPointCount = 4;

// A negative size marks a point that is not seen; the array below starts with all four points in
// that state.
struct CachedIRPoint {
    float fX, fY, fSize;
};

// Null until Init succeeds and again after Shutdown.
WiiRemoteController* wiiRemoteController = nullptr;
bool aWiiRemoteButtonStates[kButtonCount] = {};
float fWiiRemoteAccelerationX = 0.0f;
float fWiiRemoteAccelerationY = 0.0f;
// One g on Z and none on X and Y is the rest reading, the same values EnableMotionSensors restores
// when it switches off.
float fWiiRemoteAccelerationZ = 1.0f;
float fWiiRemoteNunchukAxisX = 0.0f;
float fWiiRemoteNunchukAxisY = 0.0f;
float fWiiRemoteNunchukAccelerationX = 0.0f;
float fWiiRemoteNunchukAccelerationY = 0.0f;
float fWiiRemoteNunchukAccelerationZ = 1.0f;
CachedIRPoint aWiiRemoteIRPoints[kIRPointCount] = {{0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, -1.0f}};

bool IsButton(int button) { return button >= 0 && button < kButtonCount; }
bool IsIRPoint(int point) { return point >= 0 && point < kIRPointCount; }

}  // namespace

int INPDevice_WiiRemote_Init() {
    // A second start keeps the controller it has.
    if (!wiiRemoteController) {
        void* storage =
            Memory::OptimizedMalloc(static_cast<u32>(sizeof(WiiRemoteController)), 0, __FILE__, __LINE__);
        // Placement new, because the memory comes from the engine's allocator. If the allocation
        // fails the pointer stays null, and the rest of the glue behaves as it does with no
        // remote, though the result is still 1.
        if (storage) wiiRemoteController = ::new (storage) WiiRemoteController(*WiiRemoteDriver::GetInstance());
    }
    // Runs on a repeated start too, so a button held at that moment reads as up until the next
    // Update.
    for (bool& state : aWiiRemoteButtonStates) state = false;
    return 1;
}

void INPDevice_WiiRemote_Shutdown() {
    if (!wiiRemoteController) return;
    WiiRemoteController* controller = wiiRemoteController;
    // Cleared before the destructor runs, so a call into this glue during the teardown finds no
    // controller instead of a half-destroyed one.
    wiiRemoteController = nullptr;
    controller->~WiiRemoteController();
    // The destructor was called by hand above, so only the memory is left to give back, with the
    // same size that Init asked for.
    Memory::OptimizedFree(controller, static_cast<u32>(sizeof(WiiRemoteController)));
}

bool INPDevice_WiiRemote_IsAvailable() { return wiiRemoteController && wiiRemoteController->isWiiRemoteAvailable(); }

bool INPDevice_WiiRemote_IsNunchukAvailable() { return true; }

void INPDevice_WiiRemote_Update() {
    if (!INPDevice_WiiRemote_IsAvailable()) return;
    const WiiRemoteController& remote = *wiiRemoteController;
    for (int i = 0; i < kButtonCount; ++i)
        aWiiRemoteButtonStates[i] = remote.isWiiRemoteButtonPressed(static_cast<u16>(i));
    // With the accelerometers off the copies are not touched, which lets the rest values written
    // by EnableMotionSensors stand.
    if (remote.isMotionSensorsEnabled()) {
        fWiiRemoteAccelerationX = remote.getWiiRemoteAccelX();
        fWiiRemoteAccelerationY = remote.getWiiRemoteAccelY();
        fWiiRemoteAccelerationZ = remote.getWiiRemoteAccelZ();
        fWiiRemoteNunchukAccelerationX = remote.getWiiRemoteNunchukAccelX();
        fWiiRemoteNunchukAccelerationY = remote.getWiiRemoteNunchukAccelY();
        fWiiRemoteNunchukAccelerationZ = remote.getWiiRemoteNunchukAccelZ();
    }
    // The stick does not depend on the accelerometer switch, so it is read on every update that
    // finds a remote.
    fWiiRemoteNunchukAxisX = remote.getWiiRemoteNunchukAxisX();
    fWiiRemoteNunchukAxisY = remote.getWiiRemoteNunchukAxisY();
    if (remote.isIRSensorsEnabled()) {
        for (int i = 0; i < kIRPointCount; ++i) {
            aWiiRemoteIRPoints[i].fX = remote.getWiiRemoteIRPointX(i);
            aWiiRemoteIRPoints[i].fY = remote.getWiiRemoteIRPointY(i);
            aWiiRemoteIRPoints[i].fSize = remote.getWiiRemoteIRPointS(i);
        }
    }
}

void INPDevice_WiiRemote_EnableMotionSensors(bool enable) {
    if (!INPDevice_WiiRemote_IsAvailable()) return;
    wiiRemoteController->setMotionSensorsEnabled(enable);
    // Switching on leaves the copies alone; the next Update fills them once the remote reports its
    // sensors as on.
    if (enable) return;
    fWiiRemoteAccelerationX = fWiiRemoteAccelerationY = 0.0f;
    fWiiRemoteAccelerationZ = 1.0f;
    fWiiRemoteNunchukAccelerationX = fWiiRemoteNunchukAccelerationY = 0.0f;
    fWiiRemoteNunchukAccelerationZ = 1.0f;
    fWiiRemoteNunchukAxisX = fWiiRemoteNunchukAxisY = 0.0f;
}

void INPDevice_WiiRemote_EnableIRMotionSensors(bool enable) {
    if (INPDevice_WiiRemote_IsAvailable()) wiiRemoteController->setIRSensorsEnabled(enable);
}

// Needs only a controller, not an available remote, unlike the two sensor switches.
void INPDevice_WiiRemote_EnableVibrations(bool enable) {
    if (wiiRemoteController) wiiRemoteController->setForceFeedbackEnabled(enable);
}

// The range test comes first and short-circuits, so -1 or 13 gives false without indexing the
// array.
bool INPDevice_WiiRemote_IsButtonPressed(int button) { return IsButton(button) && aWiiRemoteButtonStates[button]; }

float INPDevice_WiiRemote_GetAccelerationX() { return fWiiRemoteAccelerationX; }
float INPDevice_WiiRemote_GetAccelerationY() { return fWiiRemoteAccelerationY; }
float INPDevice_WiiRemote_GetAccelerationZ() { return fWiiRemoteAccelerationZ; }
float INPDevice_WiiRemote_GetNunchukAxisX() { return fWiiRemoteNunchukAxisX; }
float INPDevice_WiiRemote_GetNunchukAxisY() { return fWiiRemoteNunchukAxisY; }
float INPDevice_WiiRemote_GetNunchukAccelerationX() { return fWiiRemoteNunchukAccelerationX; }
float INPDevice_WiiRemote_GetNunchukAccelerationY() { return fWiiRemoteNunchukAccelerationY; }
float INPDevice_WiiRemote_GetNunchukAccelerationZ() { return fWiiRemoteNunchukAccelerationZ; }

float INPDevice_WiiRemote_GetIRPointX(int point) { return IsIRPoint(point) ? aWiiRemoteIRPoints[point].fX : 0.0f; }
float INPDevice_WiiRemote_GetIRPointY(int point) { return IsIRPoint(point) ? aWiiRemoteIRPoints[point].fY : 0.0f; }
float INPDevice_WiiRemote_GetIRPointS(int point) {
    return IsIRPoint(point) ? aWiiRemoteIRPoints[point].fSize : -1.0f;
}

}  // namespace EngineCore
}  // namespace Veltane
