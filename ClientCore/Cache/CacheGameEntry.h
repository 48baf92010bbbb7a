#pragma once

#include "ClientCore/Cache/CacheEntry.h"
#include "ClientCore/Cache/CacheFileEntry.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

namespace Veltane {
namespace ClientCore {

// The current game's own entry: its cache name holds the game key, and it
// owns the entries of the game's files, keyed by cache name.
class CacheGameEntry : public CacheEntry {
public:
    // No file entries.
    CacheGameEntry() {}
    // Destroys every file entry.
    ~CacheGameEntry();

    // Returns the file entry registered under exactly that name, or null.
    CacheFileEntry* GetCacheFile(const String& name);
    // Returns the file entry registered under exactly that name, or null.
    const CacheFileEntry* GetCacheFile(const String& name) const;
    // Returns the number of file entries.
    u32 GetCacheFileCount() const { return oFiles.GetCount(); }
    // Returns the file entry at a position of the table (names by length, then bytes), or null past the end.
    CacheFileEntry* GetCacheFileAt(u32 index) const {
        return index < oFiles.GetCount() ? oFiles.GetValueAt(index) : nullptr;
    }
    // Registers the entry under the name, replacing the entry registered there (which is not destroyed);
    // false when the table cannot grow.
    bool AddCacheFile(const String& name, CacheFileEntry* entry);
    // Unregisters and destroys the entry registered under the name; false when there is none.
    bool RemoveCacheFile(const String& name);

private:
    EngineCore::StringHashTable<CacheFileEntry*, 0> oFiles;
};

}  // namespace ClientCore
}  // namespace Veltane
