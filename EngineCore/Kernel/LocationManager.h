#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// The device's position and compass heading, as scripts ask for them. This
// platform has no location or heading sensor: the service reports both as
// unsupported and disabled, and nothing ever changes its values. The system
// script package reads the fields directly.
class LocationManager {
public:
    // What a heading reads while it is unknown.
    static constexpr float kUnknownHeading = -1.0f;

    // Location 0, 0, 0, headings unknown, nothing supported or enabled; then Init.
    LocationManager();
    // Shutdown.
    ~LocationManager();

    // Nothing to start.
    void Init() {}
    // Nothing to stop.
    void Shutdown() {}
    // Nothing to read: called once per engine frame.
    void Update() {}
    // False, leaving the enabled flag as it is: location updates cannot be turned on or off here.
    bool EnableLocation(bool enable);
    // False, leaving the enabled flag as it is: heading updates cannot be turned on or off here.
    bool EnableHeading(bool enable);

    float fLastKnownLatitude;
    float fLastKnownLongitude;
    float fLastKnownAltitude;
    float fLastKnownHeading;
    float fLastKnownTrueHeading;
    u32 bLocationUpdatesSupported;
    u32 bHeadingUpdatesSupported;
    u32 bLocationUpdatesEnabled;
    u32 bHeadingUpdatesEnabled;

private:
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
