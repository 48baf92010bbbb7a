/*
 * Publishes the state of a long operation to other threads and carries stop requests back.
 * Counters and the stop flag are atomics; texts and the child list are changed under the busy
 * flag, a spin lock that does not nest, so no method here takes it twice. A stop request lands on
 * the newest child, and RemoveProgressChild copies it up one level as it pops that child.
 */
#include "EngineCore/LowLevel/Core/ProgressData.h"

#include <sched.h>

namespace Veltane {
namespace EngineCore {

ProgressData::ProgressData()
    : iCurrent(0), iTotal(0), iPhase(0), iValue(0), pParent(nullptr), bBusy(0), bStop(0), pNotification(nullptr) {
    // The initialiser list must already have zeroed bBusy: ResetProgress takes the flag and would
    // otherwise wait forever.
    ResetProgress();
}

ProgressData::~ProgressData() {
    RaiseBusy();
    GetActiveProgress()->bStop.store(1, std::memory_order_release);
    aChildren.RemoveAll(true);
    LowerBusy();
}

// The busy flag is taken, not merely raised: whoever waits for it to come
// down (a stop request, a reset) then holds it while it acts, so a producer
// cannot start changing the children in between.
void ProgressData::RaiseBusy() {
    u32 idle = 0;
    while (!bBusy.compare_exchange_weak(idle, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        // A failed exchange writes the value it saw into idle; without this reset the next try
        // would expect 1 and succeed while another thread holds the flag.
        idle = 0;
        sched_yield();
    }
}

void ProgressData::LowerBusy() { bBusy.store(0, std::memory_order_release); }

ProgressData* ProgressData::GetActiveProgress() {
    const u32 count = aChildren.GetCount();
    // Looks one level down only: with two children this is index 1, and that child's own children
    // are not searched.
    return count ? aChildren[count - 1] : this;
}

void ProgressData::Notify() const {
    if (pNotification) pNotification();
}

void ProgressData::ResetProgress() {
    RaiseBusy();
    iTotal.store(0, std::memory_order_relaxed);
    iPhase.store(0, std::memory_order_relaxed);
    bStop.store(0, std::memory_order_release);
    iCurrent.store(0, std::memory_order_relaxed);
    aTexts.RemoveAll(true);
    oCurrentItem.Empty();
    oTitle.Empty();
    oText.Empty();
    iValue = 0;
    aChildren.RemoveAll(true);
    LowerBusy();
}

void ProgressData::AddProgressChild(ProgressData* child) {
    if (!child) return;
    child->pParent = this;
    RaiseBusy();
    aChildren.Add(child);
    LowerBusy();
}

void ProgressData::RemoveProgressChild() {
    RaiseBusy();
    // Read before the removal, since afterwards the last element is another record or none.
    bStop.store(GetActiveProgress()->bStop.load(std::memory_order_acquire), std::memory_order_release);
    const u32 count = aChildren.GetCount();
    if (count) aChildren.RemoveAt(count - 1, 1);
    LowerBusy();
}

void ProgressData::StopProgress() {
    RaiseBusy();
    GetActiveProgress()->bStop.store(1, std::memory_order_release);
    LowerBusy();
}

void ProgressData::SetProgressCurrent(u32 current) {
    iCurrent.store(current, std::memory_order_relaxed);
    Notify();
}

void ProgressData::SetProgressTotal(u32 total) {
    iTotal.store(total, std::memory_order_relaxed);
    Notify();
}

void ProgressData::SetProgressTitle(const String& title) {
    RaiseBusy();
    oTitle = title;
    // Lowered before Notify, so a callback that reads the title does not wait on a flag its own
    // thread holds.
    LowerBusy();
    Notify();
}

void ProgressData::SetProgressCurrentItem(const String& item) {
    RaiseBusy();
    oCurrentItem = item;
    LowerBusy();
    Notify();
}

String ProgressData::GetProgressTitle() {
    RaiseBusy();
    const String title = oTitle;
    LowerBusy();
    return title;
}

String ProgressData::GetProgressCurrentItem() {
    RaiseBusy();
    const String item = oCurrentItem;
    LowerBusy();
    return item;
}

}  // namespace EngineCore
}  // namespace Veltane
