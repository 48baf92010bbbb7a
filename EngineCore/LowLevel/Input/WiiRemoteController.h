#pragma once

#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Input/WiiRemoteDriver.h"

namespace Veltane {
namespace EngineCore {

class WiiRemote;

// Owns the search for a remote and the remote it connects: it answers the
// driver's callbacks (a remote found is lit on LED 1 with its extension port
// enabled; a disconnected one is forgotten) and forwards the engine's requests
// to the connected remote. A request with no remote does nothing; readings
// with no remote are neutral. Main thread only.
class WiiRemoteController : public WiiRemoteDelegate {
public:
    // Observes the expansion port notification, then creates and starts the driver's discovery.
    explicit WiiRemoteController(WiiRemoteDriver& driver);
    // Stops the discovery and stops observing; a connected remote has its sensors and port switched off and its
    // connection closed; both references go.
    ~WiiRemoteController() override;

    void WiiRemoteDiscovered(WiiRemote* remote) override;
    void WiiRemoteDisconnected(WiiRemote* remote) override;
    // Enables the connected remote's port when the notifying remote is the same one and has an extension attached,
    // disables it when the same one has none.
    void ExpansionPortChanged(WiiRemote* remote) override;

    // Returns whether a remote is connected and the driver reports it available.
    bool isWiiRemoteAvailable() const;
    // Switch requests to the connected remote.
    void setForceFeedbackEnabled(bool enable);
    void setMotionSensorsEnabled(bool enable);
    void setIRSensorsEnabled(bool enable);
    // States and readings of the connected remote.
    bool isWiiRemoteButtonPressed(u16 button) const;
    bool isMotionSensorsEnabled() const;
    bool isIRSensorsEnabled() const;
    float getWiiRemoteAccelX() const;
    float getWiiRemoteAccelY() const;
    float getWiiRemoteAccelZ() const;
    float getWiiRemoteNunchukAxisX() const;
    float getWiiRemoteNunchukAxisY() const;
    float getWiiRemoteNunchukAccelX() const;
    float getWiiRemoteNunchukAccelY() const;
    float getWiiRemoteNunchukAccelZ() const;
    float getWiiRemoteIRPointX(int point) const;
    float getWiiRemoteIRPointY(int point) const;
    float getWiiRemoteIRPointS(int point) const;

private:
    WiiRemoteController(const WiiRemoteController&) = delete;
    WiiRemoteController& operator=(const WiiRemoteController&) = delete;

    // Returns a reading of the connected remote, or `neutral` with none.
    float Read(float (WiiRemote::*reading)() const, float neutral) const;
    // Drops the connected remote.
    void DropRemote();

    WiiRemoteDriver& oDriver;
    WiiRemoteDiscovery* pDiscovery;  // counted
    WiiRemote* pRemote;              // counted; null when none is connected
};

}  // namespace EngineCore
}  // namespace Veltane
