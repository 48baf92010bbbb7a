#pragma once

#include <atomic>

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Vector4.h"

namespace Veltane {
namespace EngineCore {

// "DVProcessorThread": keeps the named zones of the captured image with their
// trackers, and once a second hands the captured image to a frame analysis
// (empty in this player) over a private copy of the zones.
class DVProcessorThread : public Thread {
public:
    // A zone of the image and its trackers; tracker types are 1 to 5, bit 1 << type of each mask.
    struct Zone {
        Vector2 oFirst;
        Vector2 oSecond;
        u8 iTrackerMask = 0;
        u8 iStartedMask = 0;
        u8 iPausedMask = 0;
        u8 iReadyMask = 0;
        Vector3 oValue1;
        float fValue2 = 0.0f;
        Vector2 oValue3;
        Vector4 oValue4;
        Vector3 oValue5;
    };

    // The first and last tracker types.
    static constexpr u8 kFirstTrackerType = 1;
    static constexpr u8 kLastTrackerType = 5;

    // A thread that is not running, with no zone.
    DVProcessorThread();
    // Asks the thread to end and waits for it, then frees the zones.
    ~DVProcessorThread() override;

    // The loop: an analysis pass at most once a second until asked to end.
    int Run() override;

    // Adds a zone; false when one of that name exists.
    bool AddZone(const String& name, const Vector2& first, const Vector2& second);
    // Removes the zone if it exists.
    void RemoveZone(const String& name);
    // Removes every zone and frees the table.
    void RemoveAllZones();
    // Adds a tracker of the type to the zone when it has none; false in every case.
    bool AddZoneTracker(const String& name, unsigned char type);
    // Removes the tracker, clearing its value and bits.
    void RemoveZoneTracker(const String& name, unsigned char type);
    // Marks the tracker started; true in every case.
    bool StartZoneTracker(const String& name, unsigned char type);
    // Marks the tracker paused.
    void PauseZoneTracker(const String& name, unsigned char type);
    // Clears the tracker's pause.
    void ResumeZoneTracker(const String& name, unsigned char type);
    // Clears the tracker's start and pause.
    void StopZoneTracker(const String& name, unsigned char type);
    // Returns whether the analysis gave the tracker a value.
    bool IsZoneTrackerReady(const String& name, unsigned char type);
    // Returns whether the tracker was started.
    bool IsZoneTrackerStarted(const String& name, unsigned char type);
    // Returns whether the tracker is paused.
    bool IsZoneTrackerPaused(const String& name, unsigned char type);
    // The value of a ready tracker of type 2.
    bool GetZoneTrackerValue(const String& name, unsigned char type, float& value);
    // The value of a ready tracker of type 3.
    bool GetZoneTrackerValue(const String& name, unsigned char type, Vector2& value);
    // The value of a ready tracker of type 1 or 5.
    bool GetZoneTrackerValue(const String& name, unsigned char type, Vector3& value);
    // The value of a ready tracker of type 4.
    bool GetZoneTrackerValue(const String& name, unsigned char type, Vector4& value);

    // Pauses (true) or resumes (false) the analysis.
    void Pause(bool pause) { bPaused.store(pause ? 1 : 0, std::memory_order_release); }
    // Returns whether the analysis is paused.
    bool IsPaused() const { return bPaused.load(std::memory_order_acquire) != 0; }
    // Asks the thread to end; it does within one sleep slice.
    void Stop() { bExit.store(1, std::memory_order_release); }

    // Copies into the cache every zone it does not hold yet.
    void UpdateCacheFromZones(StringHashTable<Zone>& cache);
    // Copies the cached results (ready mask and values) back into the zones still present under their names.
    void UpdateZonesFromCache(StringHashTable<Zone>& cache);
    // Analyses one captured image over the cached zones; empty in this player.
    void RunOneFrame(unsigned short width, unsigned short height, unsigned char const* image,
                     StringHashTable<Zone>& cache);
    // Returns how many zones there are.
    u32 GetZoneCount();

private:
    // The bit of a tracker type, or 0 for a type outside 1 to 5.
    static u8 TrackerBit(unsigned char type);
    // Runs `change` on the named zone under the zone mutex when it exists and the type is a tracker type.
    template <class Change>
    void ChangeZone(const String& name, unsigned char type, Change change);
    // Reads the named zone's mask under the zone mutex: the type's bit, false for an unknown zone or type.
    bool ReadZoneBit(const String& name, unsigned char type, u8 Zone::*mask);
    // Sleeps up to a second in short slices, returning early when asked to end.
    void SleepWatchingExit();

    std::atomic<u32> bExit;
    std::atomic<u32> bPaused;
    float fProcessingPeriod;
    Timer oTimer;
    Thread::Mutex oZoneMutex;
    StringHashTable<Zone> oZones;
};

}  // namespace EngineCore
}  // namespace Veltane
