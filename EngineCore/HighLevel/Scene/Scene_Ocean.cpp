#include "EngineCore/HighLevel/Scene/Scene.h"

#include "EngineCore/LowLevel/Core/File.h"

namespace Veltane {
namespace EngineCore {

// A scene has no sea yet: there is nothing to advance or to destroy, and its settings section is kept as it was
// read so that a save writes it back whole.

void Scene::UpdateOcean(float) {}

void Scene::DestroyOcean(bool) {}

bool Scene::LoadOceanSettings(File& file, u8) {
    file.BeginReadSection();
    oOceanSettings.Load(file);
    file.EndReadSection();
    return !file.HasReadError();
}

bool Scene::SaveOceanSettings(File& file) {
    file.BeginWriteSection();
    oOceanSettings.Save(file);
    file.EndWriteSection();
    return !file.HasWriteError();
}

}  // namespace EngineCore
}  // namespace Veltane
