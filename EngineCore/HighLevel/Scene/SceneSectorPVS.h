#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// The potentially visible set of one sector: one bit per sector of the tree
// (bit k is bit k % 8 of byte k / 8), set when that sector may be seen from
// this one. A sector without bits sees every sector; small trees never get
// bits, since culling them would not pay for the sets.
class SceneSectorPVS {
public:
    // Trees with fewer sectors than this keep no sets.
    static const u32 kMinSectorCount = 8;

    // A set without bits: every sector is visible.
    SceneSectorPVS() : pBits(nullptr) {}
    // Frees the bits.
    ~SceneSectorPVS() { Destroy(); }

    // Makes the bits of a tree of `sectorCount` sectors, all set, in place of any there were; false, without bits,
    // for a tree too small to keep sets or when memory is short.
    bool Create(u32 sectorCount);
    // Frees the bits: every sector is visible again.
    void Destroy();
    // Sets or clears the bit of `sector`; nothing without bits or for a sector beyond them.
    void SetSectorVisible(u32 sector, bool visible);
    // Returns whether `sector` may be seen: true without bits or for a sector beyond them.
    bool IsSectorVisible(u32 sector) const;
    // Returns the bits, or null when the set has none.
    const u8* GetBits() const { return pBits; }
    // Returns the number of bytes of bits, 0 without bits.
    u32 GetByteCount() const;
    // Returns the byte count a tree of `sectorCount` sectors needs.
    static u32 ComputeByteCount(u32 sectorCount) { return (sectorCount + 7) / 8; }

    u8* pBits;  // ComputeByteCount(sectors) bytes behind a header word holding their count; null: sees all

private:
    SceneSectorPVS(const SceneSectorPVS&) = delete;
    SceneSectorPVS& operator=(const SceneSectorPVS&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
