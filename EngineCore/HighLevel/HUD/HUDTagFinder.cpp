#include "EngineCore/HighLevel/HUD/HUDTagFinder.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Splits a tag into its chain's name (the tag without its trailing zeros) and the number of those zeros.
void SplitTag(const String& tag, String& root, u32& zeros) {
    const u32 length = tag.GetLength();
    zeros = 0;
    while (zeros < length && tag[length - 1 - zeros] == '0') ++zeros;
    root = tag.Left(length - zeros);
}

u64 CountKey(u32 chain, u32 count) { return (u64(chain) << 32) | count; }

}  // namespace

HUDTagFinder::HUDTagFinder() : iSearchCount(0) { Hold(String()); }

bool HUDTagFinder::Hold(const String& tag) {
    String root;
    u32 zeros = 0;
    SplitTag(tag, root, zeros);
    u32 chain = 0;
    if (!FindChain(root, chain)) return false;
    return HeldEntry(chain, zeros) || aNextCounts.Add(CountKey(chain, zeros), zeros + 1);
}

bool HUDTagFinder::Take(const String& tag, String& freeTag) {
    String root;
    u32 zeros = 0;
    SplitTag(tag, root, zeros);
    u32 chain = 0;
    u32 freeCount = 0;
    if (!FindChain(root, chain) || !TakeCount(chain, zeros, freeCount)) return false;
    if (freeCount == zeros) {
        freeTag = tag;
        return true;
    }
    // One more allocation for the whole tag, not one per zero appended.
    if (!GrowZeros(freeCount - zeros)) return false;
    freeTag = tag;
    freeTag.AddData(freeCount - zeros, sZeros.CStr());
    return freeTag.GetLength() == root.GetLength() + freeCount;
}

bool HUDTagFinder::TakeCount(u32 chain, u32 count, u32& freeCount) {
    // Walk the held counts to the first free one...
    u32 found = count;
    for (u32* entry = HeldEntry(chain, found); entry; entry = HeldEntry(chain, found)) found = *entry;
    // ...which becomes held, pointing past itself.
    if (!aNextCounts.Add(CountKey(chain, found), found + 1)) return false;
    // Every count walked now points past it, so that the next walk from any of them is one step.
    for (u32 walked = count; walked != found;) {
        u32* entry = HeldEntry(chain, walked);
        walked = *entry;
        *entry = found + 1;
    }
    freeCount = found;
    return true;
}

bool HUDTagFinder::FindChain(const String& root, u32& chain) {
    ++iSearchCount;
    const u32* known = aChains.Get(root);
    if (known) {
        chain = *known;
        return true;
    }
    chain = aChains.GetCount();
    return aChains.Add(root, chain);
}

u32* HUDTagFinder::HeldEntry(u32 chain, u32 count) {
    ++iSearchCount;
    return aNextCounts.Get(CountKey(chain, count));
}

bool HUDTagFinder::GrowZeros(u32 count) {
    while (sZeros.GetLength() < count) {
        const u32 before = sZeros.GetLength();
        if (before == 0) {
            sZeros = "0";
        } else {
            sZeros += sZeros;
        }
        if (sZeros.GetLength() == before) return false;
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
