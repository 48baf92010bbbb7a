#pragma once

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// Editing data kept beside a resource in its own ".edf" file: a table of
// named entries that only the editor fills. The runtime player never makes one.
class EditionData {
public:
    // An empty table; files are written with the kernel's default header kind.
    EditionData();
    // Frees every entry.
    virtual ~EditionData();

    // Returns the number of entries.
    u32 GetEntryCount() const { return oEntries.GetCount(); }
    // Writes the edition data file at the path (engine file header first); true on success.
    bool Save(const String& path);
    // Empties the table and reads the edition data file at the path; false when it cannot be opened or does
    // not begin with an engine file header.
    bool Load(const String& path);

private:
    StringHashTable<String, 0> oEntries;  // by entry name
    u8 iHeaderKind;                       // magic the file is written with
};

}  // namespace EngineCore
}  // namespace Veltane
