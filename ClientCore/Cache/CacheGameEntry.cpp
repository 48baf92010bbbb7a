/*
 * Keeps the game's file entries as raw pointers in a table: lookups hand out borrowed pointers,
 * which dangle once the entry is removed or the game entry destroyed.
 */
#include "ClientCore/Cache/CacheGameEntry.h"

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::Memory;

CacheGameEntry::~CacheGameEntry() {
    for (u32 i = 0; i < oFiles.GetCount(); ++i) Memory::Free(oFiles.GetValueAt(i));
    oFiles.RemoveAll(true);
}

CacheFileEntry* CacheGameEntry::GetCacheFile(const String& name) {
    CacheFileEntry** entry = oFiles.Get(name);
    return entry ? *entry : nullptr;
}

const CacheFileEntry* CacheGameEntry::GetCacheFile(const String& name) const {
    CacheFileEntry* const* entry = oFiles.Get(name);
    return entry ? *entry : nullptr;
}

bool CacheGameEntry::AddCacheFile(const String& name, CacheFileEntry* entry) {
    CacheFileEntry** registered = oFiles.Get(name);
    // CreateCacheFile registers again the entry it found, so the same pointer may come back here.
    if (registered) {
        *registered = entry;
        return true;
    }
    // On failure the caller still owns the entry and must free it.
    return oFiles.Add(name, entry);
}

bool CacheGameEntry::RemoveCacheFile(const String& name) {
    // The pointer is taken first, as removing the name drops the table's record of it.
    CacheFileEntry* entry = GetCacheFile(name);
    if (!entry) return false;
    oFiles.Remove(name);
    Memory::Free(entry);
    return true;
}

}  // namespace ClientCore
}  // namespace Veltane
