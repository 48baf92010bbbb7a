#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class WiiRemote;

// What the remote driver tells whoever it serves. Every callback but the
// discovery of a remote, its disconnection and the expansion notification is
// informative only: the engine polls a remote's state each frame instead.
class WiiRemoteDelegate {
public:
    virtual ~WiiRemoteDelegate() {}

    // A remote was found and connected; the delegate takes a reference when it keeps it.
    virtual void WiiRemoteDiscovered(WiiRemote* remote) = 0;
    // The remote's connection went.
    virtual void WiiRemoteDisconnected(WiiRemote* remote) = 0;
    // Something was attached to or taken from the port of `remote` (the notification names any remote).
    virtual void ExpansionPortChanged(WiiRemote* remote) = 0;
    // The discovery failed with the driver's code.
    virtual void WiiRemoteDiscoveryError(int) {}
    // The discovery is about to connect remotes.
    virtual void WillStartWiiRemoteConnections() {}
    // A button, the nunchuk stick, an accelerometer, an infrared point or the raw infrared data changed.
    virtual void ButtonChanged(WiiRemote*, u16, bool) {}
    virtual void JoystickChanged(WiiRemote*, u8, u8) {}
    virtual void AccelerationChanged(WiiRemote*, u8, u8, u8) {}
    virtual void IRPointMovedX(WiiRemote*, float, float) {}
    virtual void RawIRData(WiiRemote*, const void*) {}
};

// The driver's search for remotes. Reference counted.
class WiiRemoteDiscovery : public RefCounter {
public:
    // Sends the discovery's callbacks to the delegate (null: none).
    virtual void SetDelegate(WiiRemoteDelegate* delegate) = 0;
    // Starts looking for remotes.
    virtual void Start() = 0;
    // Stops looking.
    virtual void Stop() = 0;
};

// The Wii remote driver: it makes discoveries and posts the expansion port
// notification to its observers. One serves the engine; the platform's own
// stands in unless another is installed. On this platform the own driver
// finds no remote. Main thread only.
class WiiRemoteDriver {
public:
    virtual ~WiiRemoteDriver() {}

    // Returns a new discovery (the caller holds its one reference), or null.
    virtual WiiRemoteDiscovery* CreateDiscovery() = 0;
    // Registers an observer of the expansion port notification of any remote.
    virtual void AddExpansionPortObserver(WiiRemoteDelegate* observer) = 0;
    // Removes an observer.
    virtual void RemoveExpansionPortObserver(WiiRemoteDelegate* observer) = 0;

    // Returns the driver in use: the one installed, else the platform's own.
    static WiiRemoteDriver* GetInstance();
    // Installs a driver in place of the platform's own (null goes back to it); the caller keeps ownership.
    static void SetInstance(WiiRemoteDriver* driver);
};

}  // namespace EngineCore
}  // namespace Veltane
