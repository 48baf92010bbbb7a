#include "EngineCore/HighLevel/AI/AIInstance.h"

#include "EngineCore/HighLevel/AI/AIModel.h"

namespace Veltane {
namespace EngineCore {

AIInstance::AIInstance(AIModel* model) : pModel(model), iFlags(kFlagActive) {
    pModel->AddRef();
    const Array<AIVariableTemplate, 11>& initial = pModel->aVariables.GetValues();
    for (u32 i = 0; i < initial.GetCount(); ++i) aVariables.Add(initial[i].oInitValue);
}

AIInstance::~AIInstance() { pModel->Release(); }

bool AIInstance::CallHandler(const char*, u8, const AIVariable*) { return false; }

bool AIInstance::CallState(const char*, u8, const AIVariable*) { return false; }

// Without a script host there is no state to run or to start again.
bool AIInstance::RunOneFrame(float) { return true; }

bool AIInstance::Reinit() { return true; }

}  // namespace EngineCore
}  // namespace Veltane
