#include "EngineCore/LowLevel/Input/WiiRemoteDriver.h"

namespace Veltane {
namespace EngineCore {

namespace {

// This platform has no Bluetooth back end for remotes: the search runs and never finds one.
class IdleDiscovery : public WiiRemoteDiscovery {
public:
    void SetDelegate(WiiRemoteDelegate*) override {}
    void Start() override {}
    void Stop() override {}
};

class PlatformDriver : public WiiRemoteDriver {
public:
    WiiRemoteDiscovery* CreateDiscovery() override { return new IdleDiscovery(); }
    void AddExpansionPortObserver(WiiRemoteDelegate*) override {}
    void RemoveExpansionPortObserver(WiiRemoteDelegate*) override {}
};

PlatformDriver oPlatformDriver;
WiiRemoteDriver* pInstalledDriver = nullptr;

}  // namespace

WiiRemoteDriver* WiiRemoteDriver::GetInstance() { return pInstalledDriver ? pInstalledDriver : &oPlatformDriver; }

void WiiRemoteDriver::SetInstance(WiiRemoteDriver* driver) { pInstalledDriver = driver; }

}  // namespace EngineCore
}  // namespace Veltane
