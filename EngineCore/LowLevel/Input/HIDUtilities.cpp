#include "EngineCore/LowLevel/Input/HIDUtilities.h"

#include <new>

#include "EngineCore/LowLevel/Input/HIDUtilities_SDL.h"

namespace Veltane {
namespace EngineCore {

namespace {

HIDUtilities* pInstalledUtilities = nullptr;

// The platform's utilities, made on first use and never destroyed: a device list still open at exit would
// otherwise be closed after SDL itself has gone.
HIDUtilities* PlatformUtilities() {
    alignas(HIDUtilities_SDL) static unsigned char storage[sizeof(HIDUtilities_SDL)];
    static HIDUtilities* utilities = ::new (static_cast<void*>(storage)) HIDUtilities_SDL();
    return utilities;
}

}  // namespace

HIDUtilities* HIDUtilities::GetInstance() { return pInstalledUtilities ? pInstalledUtilities : PlatformUtilities(); }

void HIDUtilities::SetInstance(HIDUtilities* utilities) { pInstalledUtilities = utilities; }

}  // namespace EngineCore
}  // namespace Veltane
