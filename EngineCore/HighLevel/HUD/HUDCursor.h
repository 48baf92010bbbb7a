#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A cursor resource ("Cursors/", extension "cur"). This player chooses the mouse pointer's shape through the HUD
// tree and reads no cursor image: a cursor loads nothing, saves an empty file and takes no animated-cursor file.
class HUDCursor : public Resource {
public:
    // Allocates an empty HUDCursor with one reference; false, with a null pointer and a logged error, when memory
    // is short.
    static bool Create(HUDCursor*& resource);

    // Forms the cursor's file path and fails without opening the file: there is no cursor format to read.
    bool Load() override;
    // Loads again through Load, so it fails as well.
    bool Reload() override;
    // Writes an empty file at the cursor's path; false, with a warning naming the path, when it cannot be written.
    bool Save() override;
    // Takes nothing from an animated-cursor file: false, the cursor unchanged.
    bool CreateFromFileANI(const String& fileName);

protected:
    // An empty resource of its type.
    HUDCursor();
};

}  // namespace EngineCore
}  // namespace Veltane
