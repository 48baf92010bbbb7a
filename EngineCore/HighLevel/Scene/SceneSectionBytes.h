#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class File;

// The content of one scene file section that this build keeps without reading
// it: whatever the section held is written back byte for byte, so that saving
// a scene never loses what a fuller reader will understand.
class SceneSectionBytes {
public:
    // No bytes.
    SceneSectionBytes() {}

    // Takes every byte left in the open section; false when they cannot be held.
    bool Load(File& file);
    // Writes the kept bytes at the cursor (inside the section the caller opened); false when a write was lost.
    bool Save(File& file) const;
    // Forgets the bytes.
    void Clear() {
        oBytes.SetDataSize(0);
        oBytes.FreeExtra();
    }
    // Returns whether no byte is kept.
    bool IsEmpty() const { return oBytes.GetSize() == 0; }

    Buffer oBytes;  // the section's content as it was read

private:
    SceneSectionBytes(const SceneSectionBytes&) = delete;
    SceneSectionBytes& operator=(const SceneSectionBytes&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
