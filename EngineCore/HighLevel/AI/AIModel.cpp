#include "EngineCore/HighLevel/AI/AIModel.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

AIModel::AIModel() : Resource(kTypeAIModel) {
    SetFlags(kFlagCanBeSaved);
}

bool AIModel::Create(AIModel*& resource) {
    resource = new AIModel;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate AIModel");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
