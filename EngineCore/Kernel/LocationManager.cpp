/*
 * Sets the starting values in the constructor; no method here changes them afterwards, since both
 * enable calls refuse whatever flag they are given.
 */
#include "EngineCore/Kernel/LocationManager.h"

namespace Veltane {
namespace EngineCore {

LocationManager::LocationManager()
    : fLastKnownLatitude(0.0f),
      fLastKnownLongitude(0.0f),
      fLastKnownAltitude(0.0f),
      fLastKnownHeading(kUnknownHeading),
      fLastKnownTrueHeading(kUnknownHeading),
      bLocationUpdatesSupported(0),
      bHeadingUpdatesSupported(0),
      bLocationUpdatesEnabled(0),
      bHeadingUpdatesEnabled(0) {
    // Runs last, so Init starts with every field already set.
    Init();
}

LocationManager::~LocationManager() { Shutdown(); }

bool LocationManager::EnableLocation(bool) { return false; }

bool LocationManager::EnableHeading(bool) { return false; }

}  // namespace EngineCore
}  // namespace Veltane
