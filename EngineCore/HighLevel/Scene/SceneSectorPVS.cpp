/*
 * Holds each set as one heap block whose header word stores its byte count. Reads and writes are
 * checked against that count, so a set without a block ignores writes and reads as all visible.
 */
#include "EngineCore/HighLevel/Scene/SceneSectorPVS.h"

#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {
const u8 kAllVisible = 0xFF;
const char kSourceFile[] = "EngineCore/HighLevel/Scene/SceneSectorPVS";
}  // namespace

bool SceneSectorPVS::Create(u32 sectorCount) {
    // The old bits go first, so a failed call leaves the set seeing everything.
    Destroy();
    if (sectorCount < kMinSectorCount) return false;
    const u32 byteCount = ComputeByteCount(sectorCount);
    pBits = static_cast<u8*>(Memory::OptimizedMallocWithHeader(byteCount, byteCount, 0, kSourceFile, __LINE__));
    if (!pBits) return false;
    std::memset(pBits, kAllVisible, byteCount);
    return true;
}

void SceneSectorPVS::Destroy() {
    if (!pBits) return;
    Memory::OptimizedFreeWithHeader(pBits, GetByteCount());
    pBits = nullptr;
}

u32 SceneSectorPVS::GetByteCount() const { return pBits ? Memory::GetHeaderWord(pBits) : 0; }

void SceneSectorPVS::SetSectorVisible(u32 sector, bool visible) {
    // Sector 10 is bit 2 of byte 1. The limit is in whole bytes, so spare bits of the last byte
    // pass too.
    if (sector / 8 >= GetByteCount()) return;
    const u8 bit = static_cast<u8>(1u << (sector % 8));
    if (visible) pBits[sector / 8] |= bit;
    else pBits[sector / 8] &= static_cast<u8>(~bit);
}

bool SceneSectorPVS::IsSectorVisible(u32 sector) const {
    if (sector / 8 >= GetByteCount()) return true;
    return (pBits[sector / 8] >> (sector % 8)) & 1;
}

}  // namespace EngineCore
}  // namespace Veltane
