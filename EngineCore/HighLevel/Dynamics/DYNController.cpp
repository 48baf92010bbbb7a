#include "EngineCore/HighLevel/Dynamics/DYNController.h"

#include "EngineCore/LowLevel/Core/File.h"

namespace Veltane {
namespace EngineCore {

DYNController::DYNController() : pOwner(nullptr) {}

DYNController::~DYNController() {}

bool DYNController::Reinit() { return true; }

bool DYNController::Copy(const DYNController&) { return true; }

bool DYNController::Load(File& file, u8) {
    const bool entered = file.BeginReadSection();
    file.EndReadSection();
    return entered;
}

bool DYNController::Save(File& file) {
    file.BeginWriteSection();
    file.EndWriteSection();
    return !file.HasWriteError();
}

}  // namespace EngineCore
}  // namespace Veltane
