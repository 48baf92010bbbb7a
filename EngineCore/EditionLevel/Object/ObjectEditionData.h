#pragma once

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class File;

// What the editor keeps about one object: its editor flags and its name. Only
// objects made outside runtime mode have one.
class ObjectEditionData {
public:
    // Editor flag bits that a copy never keeps: the copy is neither selected nor imported.
    static const u16 kFlagsClearedByCopy = 0x1 | 0x2 | 0x4;

    // No flags, the name "Unknown".
    ObjectEditionData();

    // Reads the record; true.
    bool Load(File& file);
    // Writes the record; true.
    bool Save(File& file) const;
    // Takes the other record's flags (less kFlagsClearedByCopy) and name; true.
    bool Copy(const ObjectEditionData& other);

    u16 iFlags;    // editor flag bits
    String oName;  // the object's name

private:
    ObjectEditionData(const ObjectEditionData&) = delete;
    ObjectEditionData& operator=(const ObjectEditionData&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
