#include "EngineCore/HighLevel/AI/AIController.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <new>

namespace Veltane {
namespace EngineCore {

AIController::AIController() : pOwnerObject(nullptr), pOwnerPlayer(nullptr) {}

AIController::~AIController() {
    for (u32 i = 0; i < aInstances.GetCount(); ++i) delete aInstances[i];
    aInstances.RemoveAll(true);
}

bool AIController::AddAIInstance(AIModel* model) {
    if (!model) return false;
    AIInstance* instance = new (std::nothrow) AIInstance(model);
    if (!instance) {
        Log::Error(kLogCategoryScripting, "Not enough memory to allocate an AI instance");
        return false;
    }
    if (aInstances.Add(instance) == Array<AIInstance*, 11>::kInvalidIndex) {
        delete instance;
        return false;
    }
    return true;
}

bool AIController::RunOneFrame(float seconds) {
    bool result = true;
    // The count is read on every pass: a script may add instances during the frame, and they run in it too.
    for (u32 i = 0; i < aInstances.GetCount(); ++i) {
        AIInstance* instance = aInstances[i];
        if (instance->IsActive() && !instance->RunOneFrame(seconds)) result = false;
    }
    return result;
}

bool AIController::Reinit() {
    bool result = true;
    for (u32 i = 0; i < aInstances.GetCount(); ++i) {
        if (!aInstances[i]->Reinit()) result = false;
    }
    return result;
}

}  // namespace EngineCore
}  // namespace Veltane
