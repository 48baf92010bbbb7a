/*
 * Copies the rest of an open section into a buffer and later writes it back unchanged.
 */
#include "EngineCore/HighLevel/Scene/SceneSectionBytes.h"

#include "EngineCore/LowLevel/Core/File.h"

namespace Veltane {
namespace EngineCore {

bool SceneSectionBytes::Load(File& file) {
    // The old size is dropped first, so an empty section leaves no bytes of an earlier load.
    oBytes.SetDataSize(0);
    const u32 size = file.GetReadableSize();
    if (size == 0) return true;
    if (!oBytes.Reserve(size)) return false;
    oBytes.SetDataSize(size);
    file.ReadBuffer(oBytes.GetData(), 1, size);
    return !file.HasReadError();
}

bool SceneSectionBytes::Save(File& file) const {
    if (oBytes.GetSize()) file.WriteBuffer(oBytes.GetData(), 1, oBytes.GetSize());
    return !file.HasWriteError();
}

}  // namespace EngineCore
}  // namespace Veltane
