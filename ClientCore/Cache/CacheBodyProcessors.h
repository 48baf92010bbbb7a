#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace ClientCore {

// The body callbacks the cache hands to its HTTP transfers: user1 is the
// CacheFileEntry, user2 the CacheManager. They run on the main thread, once
// per frame while the transfer runs, and answer 0 when the transfer is
// finished, kBodyNotTaken (kBodyNotTakenWorking while the disk writer moves)
// when the bytes must be offered again, kBodyFailed when it failed, else the
// received count + kProgressTokenOffset.

// Status: the bytes were not taken and stay with the request.
constexpr EngineCore::u32 kBodyNotTaken = 0xFFFFFFF0u;
// Status: the bytes were not taken, but the disk writer has written earlier ones since the last call.
constexpr EngineCore::u32 kBodyNotTakenWorking = 0xFFFFFFF1u;
// Status: the transfer failed.
constexpr EngineCore::u32 kBodyFailed = 0xFFFFFFFEu;
// Added to the received count to form the progress token.
constexpr EngineCore::u32 kProgressTokenOffset = 3;

// Buffers a download and feeds the disk writer; revalidates files other than memory files and streams.
EngineCore::u32 CacheProcessFile(const char* data, EngineCore::u32 size, EngineCore::u32 total, bool done,
                                 const char* header, void* entry, void* manager);
// As CacheProcessFile for packs: every kind is revalidated and a pack whose validators match must also be a
// well-formed pack, else it is fetched anew.
EngineCore::u32 CacheProcessPackFile(const char* data, EngineCore::u32 size, EngineCore::u32 total, bool done,
                                     const char* header, void* entry, void* manager);
// Follows an upload's progress into the entry's sent count.
EngineCore::u32 CacheSendProcessFile(const char* data, EngineCore::u32 size, EngineCore::u32 total, bool done,
                                     const char* header, void* entry, void* manager);

}  // namespace ClientCore
}  // namespace Veltane
