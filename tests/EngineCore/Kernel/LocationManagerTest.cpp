/*
 * Checks that a location manager without sensors keeps its starting values, by running the same
 * field checks before and after a round of requests and an update.
 */
#include "EngineCore/Kernel/LocationManager.h"

#include <gtest/gtest.h>

using namespace Veltane::EngineCore;

namespace {

void ExpectNothingKnown(const LocationManager& location) {
    EXPECT_EQ(location.fLastKnownLatitude, 0.0f);
    EXPECT_EQ(location.fLastKnownLongitude, 0.0f);
    EXPECT_EQ(location.fLastKnownAltitude, 0.0f);
    // The headings start at -1 and the position at 0, so an object merely filled with zeros would
    // fail here.
    EXPECT_EQ(location.fLastKnownHeading, -1.0f);
    EXPECT_EQ(location.fLastKnownTrueHeading, -1.0f);
    EXPECT_EQ(location.bLocationUpdatesSupported, 0u);
    EXPECT_EQ(location.bHeadingUpdatesSupported, 0u);
    EXPECT_EQ(location.bLocationUpdatesEnabled, 0u);
    EXPECT_EQ(location.bHeadingUpdatesEnabled, 0u);
}

// No sensor here: scripts see both services unsupported and disabled, whatever they ask.
TEST(LocationManagerTest, NothingIsSupportedAndEnablingChangesNothing) {
    LocationManager location;
    ExpectNothingKnown(location);
    for (bool enable : {true, false}) {
        EXPECT_FALSE(location.EnableLocation(enable));
        EXPECT_FALSE(location.EnableHeading(enable));
    }
    location.Update();
    ExpectNothingKnown(location);
}

}  // namespace
