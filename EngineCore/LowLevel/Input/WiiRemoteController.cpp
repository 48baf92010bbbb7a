/*
 * Keeps at most one remote in pRemote and sends the engine's requests and polling through that
 * pointer. The constructor signs the object up as expansion port observer and discovery delegate;
 * the driver's callbacks then set, switch or clear pRemote. DropRemote is the one place that gives
 * the reference back, shared by replacement, disconnection and destruction.
 */
#include "EngineCore/LowLevel/Input/WiiRemoteController.h"

#include <cstring>

#include "EngineCore/LowLevel/Input/WiiRemote.h"

namespace Veltane {
namespace EngineCore {

WiiRemoteController::WiiRemoteController(WiiRemoteDriver& driver)
    : oDriver(driver), pDiscovery(nullptr), pRemote(nullptr) {
    // Registration does not depend on a discovery, so the destructor can unregister
    // unconditionally. If CreateDiscovery gives null, pRemote simply stays null.
    oDriver.AddExpansionPortObserver(this);
    pDiscovery = oDriver.CreateDiscovery();
    if (!pDiscovery) return;
    pDiscovery->SetDelegate(this);
    pDiscovery->Start();
}

WiiRemoteController::~WiiRemoteController() {
    if (pDiscovery) {
        // The discovery is cut off first, so that no remote can be reported to an object already
        // being torn down.
        pDiscovery->Stop();
        pDiscovery->SetDelegate(nullptr);
    }
    oDriver.RemoveExpansionPortObserver(this);
    if (pRemote) {
        pRemote->SetMotionSensorEnabled(false);
        pRemote->SetExpansionPortEnabled(false);
        pRemote->SetIRSensorEnabled(false);
        pRemote->CloseConnection();
        DropRemote();
    }
    if (pDiscovery) pDiscovery->Release();
}

void WiiRemoteController::WiiRemoteDiscovered(WiiRemote* remote) {
    // A repeated report of the held remote must stop here: DropRemote would release it before
    // AddRef, possibly destroying it.
    if (!remote || remote == pRemote) return;
    // A second remote takes the place of the first, which hears from us no more.
    DropRemote();
    remote->AddRef();
    pRemote = remote;
    pRemote->SetDelegate(this);
    pRemote->SetLEDEnabled(true, false, false, false);
    pRemote->SetExpansionPortEnabled(true);
}

void WiiRemoteController::WiiRemoteDisconnected(WiiRemote* remote) {
    if (remote && remote == pRemote) DropRemote();
}

void WiiRemoteController::ExpansionPortChanged(WiiRemote* remote) {
    if (!remote || !pRemote) return;
    // Remotes are matched by address bytes rather than by pointer, so another object for the same
    // device also counts. The attached state comes from that object, but the switch goes to the
    // held one.
    if (std::memcmp(remote->GetAddress(), pRemote->GetAddress(), WiiRemote::kAddressSize) != 0) return;
    pRemote->SetExpansionPortEnabled(remote->IsExpansionPortAttached());
}

void WiiRemoteController::DropRemote() {
    if (!pRemote) return;
    // The delegate is cleared while our reference still keeps the remote alive; after Release it
    // must not be touched.
    pRemote->SetDelegate(nullptr);
    pRemote->Release();
    pRemote = nullptr;
}

bool WiiRemoteController::isWiiRemoteAvailable() const { return pRemote && pRemote->Available(); }

void WiiRemoteController::setForceFeedbackEnabled(bool enable) {
    if (pRemote) pRemote->SetForceFeedbackEnabled(enable);
}

void WiiRemoteController::setMotionSensorsEnabled(bool enable) {
    if (pRemote) pRemote->SetMotionSensorEnabled(enable);
}

void WiiRemoteController::setIRSensorsEnabled(bool enable) {
    if (pRemote) pRemote->SetIRSensorEnabled(enable);
}

bool WiiRemoteController::isWiiRemoteButtonPressed(u16 button) const {
    return pRemote && pRemote->IsButtonPressed(button);
}

bool WiiRemoteController::isMotionSensorsEnabled() const { return pRemote && pRemote->IsMotionSensorEnabled(); }

bool WiiRemoteController::isIRSensorsEnabled() const { return pRemote && pRemote->IsIRSensorEnabled(); }

float WiiRemoteController::Read(float (WiiRemote::*reading)() const, float neutral) const {
    return pRemote ? (pRemote->*reading)() : neutral;
}

float WiiRemoteController::getWiiRemoteAccelX() const { return Read(&WiiRemote::getAccelX, 0.0f); }
float WiiRemoteController::getWiiRemoteAccelY() const { return Read(&WiiRemote::getAccelY, 0.0f); }
float WiiRemoteController::getWiiRemoteAccelZ() const { return Read(&WiiRemote::getAccelZ, 1.0f); }
float WiiRemoteController::getWiiRemoteNunchukAxisX() const { return Read(&WiiRemote::getNunchukAxisX, 0.0f); }
float WiiRemoteController::getWiiRemoteNunchukAxisY() const { return Read(&WiiRemote::getNunchukAxisY, 0.0f); }
float WiiRemoteController::getWiiRemoteNunchukAccelX() const { return Read(&WiiRemote::getNunchukAccelX, 0.0f); }
float WiiRemoteController::getWiiRemoteNunchukAccelY() const { return Read(&WiiRemote::getNunchukAccelY, 0.0f); }
float WiiRemoteController::getWiiRemoteNunchukAccelZ() const { return Read(&WiiRemote::getNunchukAccelZ, 1.0f); }

float WiiRemoteController::getWiiRemoteIRPointX(int point) const { return pRemote ? pRemote->getIRPointX(point) : 0.0f; }
float WiiRemoteController::getWiiRemoteIRPointY(int point) const { return pRemote ? pRemote->getIRPointY(point) : 0.0f; }
// Read's member pointer type has no room for the index, so the point getters test pRemote
// themselves. Without a remote this one gives -1, while X and Y give 0.
float WiiRemoteController::getWiiRemoteIRPointS(int point) const {
    return pRemote ? pRemote->getIRPointS(point) : -1.0f;
}

}  // namespace EngineCore
}  // namespace Veltane
