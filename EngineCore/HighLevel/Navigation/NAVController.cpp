#include "EngineCore/HighLevel/Navigation/NAVController.h"

#include "EngineCore/LowLevel/Core/File.h"

namespace Veltane {
namespace EngineCore {

NAVController::NAVController() : pOwner(nullptr) {}

NAVController::~NAVController() {}

bool NAVController::RunOneFrame(float) { return true; }

bool NAVController::Reinit() { return true; }

bool NAVController::Load(File& file) {
    const bool entered = file.BeginReadSection();
    file.EndReadSection();
    return entered;
}

bool NAVController::Save(File& file) {
    file.BeginWriteSection();
    file.EndWriteSection();
    return !file.HasWriteError();
}

}  // namespace EngineCore
}  // namespace Veltane
