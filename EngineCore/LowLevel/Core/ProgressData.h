#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

#include <atomic>

namespace Veltane {
namespace EngineCore {

// The progress record of a long operation (building a pack, parsing XML,
// generating a mesh): its producer advances it and tests the stop flag between
// steps; an observer on another thread reads it and may ask it to stop.
// Records nest: a sub-operation's record is pushed as the active child, and a
// stop request reaches that child, then travels back up when it is removed.
class ProgressData {
public:
    // Called by the producer after each change of the counters, the title or the current item.
    typedef void (*Notification)();

    // An idle record: everything zero, empty or null.
    ProgressData();
    // Asks the active child (itself without one) to stop; the children themselves are not touched.
    virtual ~ProgressData();

    // Clears the counters, the stop flag, the texts and the children (whose parent links stay).
    void ResetProgress();
    // Pushes a sub-operation's record as the active child and makes this record its parent.
    void AddProgressChild(ProgressData* child);
    // Pops the active child, first copying its stop flag (this record's own without one) into this record.
    void RemoveProgressChild();
    // Asks the active child to stop, or this record when it has none.
    void StopProgress();
    // Returns the parent record, or null.
    ProgressData* GetParentProgress() const { return pParent; }

    // Returns how far the operation has come, in the producer's unit.
    u32 GetProgressCurrent() const { return iCurrent.load(std::memory_order_relaxed); }
    // Returns the stage of the operation, in the producer's numbering.
    u32 GetProgressPhase() const { return iPhase.load(std::memory_order_relaxed); }
    // Returns the value the current count reaches at completion.
    u32 GetProgressTotal() const { return iTotal.load(std::memory_order_relaxed); }
    // Returns whether this record was asked to stop.
    bool IsProgressStopped() const { return bStop.load(std::memory_order_acquire) != 0; }
    // Returns a copy of what the operation is, taken while no change is under way.
    String GetProgressTitle();
    // Returns a copy of what is being worked on, taken while no change is under way.
    String GetProgressCurrentItem();
    // Returns the number of children.
    u32 GetProgressChildCount() const { return aChildren.GetCount(); }
    // Installs the notification (null for none).
    void SetProgressNotification(Notification notification) { pNotification = notification; }

protected:
    // Sets the current count, then notifies.
    void SetProgressCurrent(u32 current);
    // Sets the stage without notifying: the total that follows it notifies.
    void SetProgressPhase(u32 phase) { iPhase.store(phase, std::memory_order_relaxed); }
    // Sets the total, then notifies.
    void SetProgressTotal(u32 total);
    // Sets what the operation is, then notifies.
    void SetProgressTitle(const String& title);
    // Sets what is being worked on, then notifies.
    void SetProgressCurrentItem(const String& item);
    // Raises the busy flag, waiting while another thread holds it.
    void RaiseBusy();
    // Lowers the busy flag.
    void LowerBusy();

    std::atomic<u32> iCurrent;       // how far the operation has come
    std::atomic<u32> iTotal;         // the current count at completion
    std::atomic<u32> iPhase;         // the stage of the operation
    Array<String, 0> aTexts;         // free texts of an observer's
    String oCurrentItem;             // what is being worked on
    u32 iValue;                      // a free number of an observer's
    String oTitle;                   // what the operation is
    String oText;                    // a free text of an observer's
    Array<ProgressData*, 0> aChildren;  // nested records, not owned; the last is active
    ProgressData* pParent;           // set by the parent's AddProgressChild
    std::atomic<u32> bBusy;          // the texts or the children are changing
    std::atomic<u32> bStop;          // a request to stop
    Notification pNotification;      // null by default

private:
    ProgressData(const ProgressData&) = delete;
    ProgressData& operator=(const ProgressData&) = delete;

    // Returns the active child, or this record without one; the busy flag must be held.
    ProgressData* GetActiveProgress();
    // Calls the notification when one is installed.
    void Notify() const;
};

}  // namespace EngineCore
}  // namespace Veltane
