/*
 * Keeps a table of named zones whose tracker states are bit masks, and runs a loop that analyses
 * captured images over a private copy of that table. Callers change or read zones under
 * oZoneMutex, while the loop holds that mutex only to copy zones into its cache and results back,
 * so capture and analysis never block callers. Stopping and pausing go through atomic flags that
 * the loop polls.
 */
#include "EngineCore/LowLevel/Video/DVProcessorThread.h"

#include <unistd.h>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The analysis runs at most this often.
const float kProcessingPeriod = 0.15f;
// A pass sleeps a second, in slices short enough that a shutdown never waits for the rest of it.
const u32 kPassSleepSlices = 100;
// 100 slices of 10000 microseconds make up the one second.
const useconds_t kSliceMicroseconds = 10000;
// How often the destructor looks whether the thread has ended.
const useconds_t kWaitMicroseconds = 10000;
// Bytes of a captured pixel handed to the analysis.
const u32 kImageTexelSize = 3;

}  // namespace

DVProcessorThread::DVProcessorThread() : bExit(0), bPaused(0), fProcessingPeriod(kProcessingPeriod) {
    SetName("DVProcessorThread");
}

// The order matters: the exit flag must be set first or the loop would not end, and the zones are
// freed only after the thread has finished, because Run reads and writes them.
DVProcessorThread::~DVProcessorThread() {
    Stop();
    while (IsRunning()) usleep(kWaitMicroseconds);
    Wait();
    oZones.RemoveAll(true);
}

// Type 3 gives 1 << 3 = 8 and type 5 gives 32, while 0 and 6 give 0. No valid type maps to 0, so
// callers use it as the mark of a bad type.
u8 DVProcessorThread::TrackerBit(unsigned char type) {
    return type >= kFirstTrackerType && type <= kLastTrackerType ? u8(1u << type) : 0;
}

// The change runs with oZoneMutex held, so it should stay short and work only on the zone it is
// given. An unknown name is silently ignored.
template <class Change>
void DVProcessorThread::ChangeZone(const String& name, unsigned char type, Change change) {
    const u8 bit = TrackerBit(type);
    // A type outside 1 to 5 names no tracker: nothing changes.
    if (!bit) return;
    oZoneMutex.Lock();
    if (Zone* zone = oZones.Get(name)) change(*zone, bit);
    oZoneMutex.Unlock();
}

// The mask to read is chosen by a pointer to member, so one lookup serves the ready, started and
// paused queries. The result is computed before unlocking because another thread may remove the
// zone afterwards.
bool DVProcessorThread::ReadZoneBit(const String& name, unsigned char type, u8 Zone::*mask) {
    const u8 bit = TrackerBit(type);
    if (!bit) return false;
    oZoneMutex.Lock();
    const Zone* zone = oZones.Get(name);
    const bool set = zone && (zone->*mask & bit);
    oZoneMutex.Unlock();
    return set;
}

bool DVProcessorThread::AddZone(const String& name, const Vector2& first, const Vector2& second) {
    Zone zone;
    zone.oFirst = first;
    zone.oSecond = second;
    oZoneMutex.Lock();
    const bool added = oZones.Add(name, zone);
    oZoneMutex.Unlock();
    return added;
}

void DVProcessorThread::RemoveZone(const String& name) {
    oZoneMutex.Lock();
    oZones.Remove(name);
    oZoneMutex.Unlock();
}

void DVProcessorThread::RemoveAllZones() {
    oZoneMutex.Lock();
    oZones.RemoveAll(true);
    oZoneMutex.Unlock();
}

// The count is a snapshot; another thread may add or remove zones as soon as the mutex is
// released.
u32 DVProcessorThread::GetZoneCount() {
    oZoneMutex.Lock();
    const u32 count = oZones.GetCount();
    oZoneMutex.Unlock();
    return count;
}

// The value field of a tracker type, zeroed when the tracker comes or goes.
static void ClearTrackerValue(DVProcessorThread::Zone& zone, u8 bit) {
    // The default case is type 5, bit 32: ChangeZone has already turned away types that give no
    // bit.
    switch (bit) {
        case 1u << 1: zone.oValue1 = Vector3(); break;
        case 1u << 2: zone.fValue2 = 0.0f; break;
        case 1u << 3: zone.oValue3 = Vector2(); break;
        case 1u << 4: zone.oValue4 = Vector4(); break;
        default: zone.oValue5 = Vector3(); break;
    }
}

bool DVProcessorThread::AddZoneTracker(const String& name, unsigned char type) {
    ChangeZone(name, type, [](Zone& zone, u8 bit) {
        // Adding a tracker twice leaves the existing one with its state and value.
        if (zone.iTrackerMask & bit) return;
        zone.iTrackerMask |= bit;
        // Starting and pausing do not look at iTrackerMask, so these bits may already be set;
        // clearing them gives the new tracker a fresh state. The cast is there because ~ widens to
        // int: for bit 8 the mask becomes 0xF7.
        zone.iStartedMask &= u8(~bit);
        zone.iPausedMask &= u8(~bit);
        zone.iReadyMask &= u8(~bit);
        ClearTrackerValue(zone, bit);
    });
    return false;
}

void DVProcessorThread::RemoveZoneTracker(const String& name, unsigned char type) {
    ChangeZone(name, type, [](Zone& zone, u8 bit) {
        if (!(zone.iTrackerMask & bit)) return;
        zone.iTrackerMask &= u8(~bit);
        zone.iStartedMask &= u8(~bit);
        zone.iPausedMask &= u8(~bit);
        zone.iReadyMask &= u8(~bit);
        ClearTrackerValue(zone, bit);
    });
}

bool DVProcessorThread::StartZoneTracker(const String& name, unsigned char type) {
    ChangeZone(name, type, [](Zone& zone, u8 bit) { zone.iStartedMask |= bit; });
    return true;
}

void DVProcessorThread::PauseZoneTracker(const String& name, unsigned char type) {
    ChangeZone(name, type, [](Zone& zone, u8 bit) { zone.iPausedMask |= bit; });
}

void DVProcessorThread::ResumeZoneTracker(const String& name, unsigned char type) {
    ChangeZone(name, type, [](Zone& zone, u8 bit) { zone.iPausedMask &= u8(~bit); });
}

void DVProcessorThread::StopZoneTracker(const String& name, unsigned char type) {
    // The ready bit and the value stay, so the last result can still be read after a stop.
    ChangeZone(name, type, [](Zone& zone, u8 bit) { zone.iStartedMask &= u8(~(bit)); zone.iPausedMask &= u8(~bit); });
}

bool DVProcessorThread::IsZoneTrackerReady(const String& name, unsigned char type) {
    return ReadZoneBit(name, type, &Zone::iReadyMask);
}

bool DVProcessorThread::IsZoneTrackerStarted(const String& name, unsigned char type) {
    return ReadZoneBit(name, type, &Zone::iStartedMask);
}

bool DVProcessorThread::IsZoneTrackerPaused(const String& name, unsigned char type) {
    return ReadZoneBit(name, type, &Zone::iPausedMask);
}

// Each overload accepts only the types whose value field it can return, and leaves the output
// untouched when it returns false. The readiness check releases the mutex before the value is
// read, so the zone is looked up again and may be gone by then.
bool DVProcessorThread::GetZoneTrackerValue(const String& name, unsigned char type, float& value) {
    if (type != 2 || !IsZoneTrackerReady(name, type)) return false;
    oZoneMutex.Lock();
    const Zone* zone = oZones.Get(name);
    if (zone) value = zone->fValue2;
    oZoneMutex.Unlock();
    return zone != nullptr;
}

bool DVProcessorThread::GetZoneTrackerValue(const String& name, unsigned char type, Vector2& value) {
    if (type != 3 || !IsZoneTrackerReady(name, type)) return false;
    oZoneMutex.Lock();
    const Zone* zone = oZones.Get(name);
    if (zone) value = zone->oValue3;
    oZoneMutex.Unlock();
    return zone != nullptr;
}

bool DVProcessorThread::GetZoneTrackerValue(const String& name, unsigned char type, Vector3& value) {
    // Types 1 and 5 both hold a Vector3, so the type also selects the field below.
    if ((type != 1 && type != 5) || !IsZoneTrackerReady(name, type)) return false;
    oZoneMutex.Lock();
    const Zone* zone = oZones.Get(name);
    if (zone) value = type == 1 ? zone->oValue1 : zone->oValue5;
    oZoneMutex.Unlock();
    return zone != nullptr;
}

bool DVProcessorThread::GetZoneTrackerValue(const String& name, unsigned char type, Vector4& value) {
    if (type != 4 || !IsZoneTrackerReady(name, type)) return false;
    oZoneMutex.Lock();
    const Zone* zone = oZones.Get(name);
    if (zone) value = zone->oValue4;
    oZoneMutex.Unlock();
    return zone != nullptr;
}

void DVProcessorThread::UpdateCacheFromZones(StringHashTable<Zone>& cache) {
    oZoneMutex.Lock();
    for (u32 i = 0; i < oZones.GetCount(); ++i) {
        if (!cache.Get(oZones.GetKeyAt(i))) cache.Add(oZones.GetKeyAt(i), oZones.GetValueAt(i));
    }
    oZoneMutex.Unlock();
}

// Only the ready mask and values are written back. The tracker, started and paused masks belong to
// the callers, whose changes during the analysis would otherwise be overwritten. Zones removed
// meanwhile are skipped.
void DVProcessorThread::UpdateZonesFromCache(StringHashTable<Zone>& cache) {
    oZoneMutex.Lock();
    for (u32 i = 0; i < cache.GetCount(); ++i) {
        Zone* zone = oZones.Get(cache.GetKeyAt(i));
        if (!zone) continue;
        const Zone& result = cache.GetValueAt(i);
        zone->iReadyMask = result.iReadyMask;
        zone->oValue1 = result.oValue1;
        zone->fValue2 = result.fValue2;
        zone->oValue3 = result.oValue3;
        zone->oValue4 = result.oValue4;
        zone->oValue5 = result.oValue5;
    }
    oZoneMutex.Unlock();
}

void DVProcessorThread::RunOneFrame(unsigned short, unsigned short, unsigned char const*, StringHashTable<Zone>&) {}

void DVProcessorThread::SleepWatchingExit() {
    for (u32 slice = 0; slice < kPassSleepSlices && !bExit.load(std::memory_order_acquire); ++slice)
        usleep(kSliceMicroseconds);
}

// The cache and the image buffer are local to the loop and live across passes, so they need no
// lock.
int DVProcessorThread::Run() {
    StringHashTable<Zone> cache;
    Buffer image;
    while (!bExit.load(std::memory_order_acquire)) {
        if (!IsPaused()) {
            oTimer.Update();
            if (oTimer.GetElapsed() >= fProcessingPeriod) {
                // Resetting before the capture means a failed capture also waits out the period
                // before the next try.
                oTimer.Reset();
                UpdateCacheFromZones(cache);
                VIDDevice* video = Kernel::GetInstance()->pVIDDevice;
                unsigned short width = 0, height = 0;
                if (cache.GetCount() && video && video->CaptureGetImageSize(width, height)) {
                    // Widening the first factor makes the whole product 64-bit: 65535 x 65535 x 3
                    // is 12884508675, which would not fit in 32 bits. The next test rejects such
                    // sizes before the narrowing cast.
                    const u64 bytes = u64(width) * height * kImageTexelSize;
                    if (bytes <= UINT32_MAX && image.Reserve(u32(bytes)) &&
                        video->CaptureGetImageData(image.GetData())) {
                        RunOneFrame(width, height, image.GetData(), cache);
                        UpdateZonesFromCache(cache);
                    }
                }
            }
        }
        // Sleeping outside the pause test keeps a paused loop from spinning.
        SleepWatchingExit();
    }
    cache.RemoveAll(true);
    return 0;
}

}  // namespace EngineCore
}  // namespace Veltane
