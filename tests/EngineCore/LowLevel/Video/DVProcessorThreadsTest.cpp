// The video processor's zones and trackers, its thread's exchange of zones
// with the analysis, and the thread's life from construction to shutdown.
#include "EngineCore/LowLevel/Video/DVProcessor.h"

#include <gtest/gtest.h>

namespace Veltane {
namespace EngineCore {
namespace {

// The calls go straight to the processor's thread object, and each result is checked at once, with
// no image supplied. Further down the test plays the analysis itself, by editing a cache of zones
// by hand.
TEST(DVProcessorThreads, ZonesAndTheirTrackers) {
    DVProcessor processor;
    DVProcessorThread& zones = processor.GetThread();
    const String name("hand");
    EXPECT_TRUE(zones.AddZone(name, Vector2(1.0f, 2.0f), Vector2(3.0f, 4.0f)));
    // The refused call must also leave the first zone alone: the cache copied from the zones below
    // still reads 1.0 for its first corner, not 9.0.
    EXPECT_FALSE(zones.AddZone(name, Vector2(9.0f, 9.0f), Vector2(9.0f, 9.0f))) << "a second zone of the name";
    EXPECT_FALSE(zones.AddZoneTracker(name, 2)) << "false in every case";
    EXPECT_TRUE(zones.StartZoneTracker(name, 2));
    EXPECT_TRUE(zones.IsZoneTrackerStarted(name, 2));
    zones.PauseZoneTracker(name, 2);
    EXPECT_TRUE(zones.IsZoneTrackerPaused(name, 2));
    zones.ResumeZoneTracker(name, 2);
    EXPECT_FALSE(zones.IsZoneTrackerPaused(name, 2));
    EXPECT_TRUE(zones.StartZoneTracker(String("nowhere"), 2)) << "true in every case";
    EXPECT_FALSE(zones.IsZoneTrackerStarted(String("nowhere"), 2));

    // Tracker types outside 1 to 5 change nothing and read as unset.
    for (unsigned char type : {0, 6, 7, 8, 255}) {
        // The cast makes the trace show a number; an unsigned char would be printed as a
        // character.
        SCOPED_TRACE(int(type));
        // The results of these two calls are ignored because they are the same whether or not the
        // type is valid, so only the state queries below can tell.
        zones.AddZoneTracker(name, type);
        zones.StartZoneTracker(name, type);
        zones.PauseZoneTracker(name, type);
        EXPECT_FALSE(zones.IsZoneTrackerStarted(name, type));
        EXPECT_FALSE(zones.IsZoneTrackerPaused(name, type));
    }
    EXPECT_TRUE(zones.IsZoneTrackerStarted(name, 2)) << "type 2 untouched";

    // The analysis's results reach only zones still present under their names.
    StringHashTable<DVProcessorThread::Zone> cache;
    zones.UpdateCacheFromZones(cache);
    ASSERT_EQ(cache.GetCount(), 1u);
    EXPECT_EQ(cache.Get(name)->oFirst.x, 1.0f);
    EXPECT_TRUE(zones.AddZone(String("gone"), Vector2(), Vector2()));
    // A second update into the same cache adds the new zone beside the one already there, which
    // gives 2 entries and no duplicate of the first.
    zones.UpdateCacheFromZones(cache);
    EXPECT_EQ(cache.GetCount(), 2u);
    zones.RemoveZone(String("gone"));
    // Both entries get results, including the zone removed just above, which the cache still
    // holds. Bit 2 of the mask marks tracker type 2 as ready, so type 1 stays not ready.
    for (u32 i = 0; i < cache.GetCount(); ++i) {
        cache.GetValueAt(i).iReadyMask = 1u << 2;
        cache.GetValueAt(i).fValue2 = 0.75f;
        cache.GetValueAt(i).oFirst = Vector2(7.0f, 7.0f);
    }
    // Copying back must not bring the removed zone to life again: the cache has 2 entries, yet the
    // count stays 1.
    zones.UpdateZonesFromCache(cache);
    EXPECT_EQ(zones.GetZoneCount(), 1u);
    float value = 0.0f;
    EXPECT_TRUE(zones.GetZoneTrackerValue(name, 2, value));
    EXPECT_EQ(value, 0.75f);
    Vector3 vector;
    EXPECT_FALSE(zones.GetZoneTrackerValue(name, 1, vector)) << "no value for a tracker that is not ready";
    EXPECT_FALSE(zones.GetZoneTrackerValue(name, 3, value)) << "a float only for type 2";
    zones.RemoveZoneTracker(name, 2);
    EXPECT_FALSE(zones.IsZoneTrackerReady(name, 2));
    EXPECT_FALSE(zones.IsZoneTrackerStarted(name, 2));

    // The first zone was never removed, only its tracker, so the count of 0 comes from the reset.
    processor.Reset();
    EXPECT_EQ(zones.GetZoneCount(), 0u);
}

TEST(DVProcessorThreads, TheThreadRunsFromConstructionUntilShutdown) {
    {
        DVProcessor processor;
        EXPECT_TRUE(processor.IsInitialized());
        EXPECT_TRUE(processor.GetThread().IsRunning());
        processor.Pause(true);
        EXPECT_TRUE(processor.IsPaused());
        processor.Pause(false);
        // A zone is present when the shutdown comes, so stopping is tested with a zone still held.
        processor.GetThread().AddZone(String("zone"), Vector2(), Vector2());
        processor.Shutdown();
        EXPECT_FALSE(processor.IsInitialized());
    }
}

}  // namespace
}  // namespace EngineCore
}  // namespace Veltane
