#pragma once

#include "EngineCore/LowLevel/Core/IntegerHashTable64.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// Gives each element tag of a template the tag the loading rule gives it: the tag itself when no earlier tag holds
// it, else the tag with the fewest "0" appended that none holds; an empty tag is never free. Trying one more "0"
// at a time makes n elements that share a tag cost n² searches of ever longer tags. Here a tag and the tags made
// from it by appending zeros form one chain, named by the tag without its trailing zeros; each chain keeps, for
// every zero count held, a count further on that may be free, and a walk shortens what it walked, so that n tags
// cost about n searches.
class HUDTagFinder {
public:
    // A finder that holds only the empty tag.
    HUDTagFinder();

    // Marks a tag as held, as a tag already in the table is; false when memory is short.
    bool Hold(const String& tag);
    // Sets `freeTag` to the tag's free form and marks that form held; false when memory is short.
    bool Take(const String& tag, String& freeTag);
    // Returns the number of table searches made so far.
    u64 GetSearchCount() const { return iSearchCount; }

private:
    HUDTagFinder(const HUDTagFinder&) = delete;
    HUDTagFinder& operator=(const HUDTagFinder&) = delete;

    // Finds the free zero count of a chain from `count` on and marks it held; false when memory is short.
    bool TakeCount(u32 chain, u32 count, u32& freeCount);
    // Returns the number of the chain named `root`, adding the chain when it is new; false when memory is short.
    bool FindChain(const String& root, u32& chain);
    // Returns the next-count entry of a held zero count, or null when the count is free.
    u32* HeldEntry(u32 chain, u32 count);
    // Makes sZeros at least `count` zeros long; false when memory is short.
    bool GrowZeros(u32 count);

    StringHashTable<u32> aChains;           // chain name -> chain number
    IntegerHashTable64<u32> aNextCounts;    // chain number << 32 | zero count held -> a count that may be free
    String sZeros;                          // zeros to append from
    u64 iSearchCount;
};

}  // namespace EngineCore
}  // namespace Veltane
