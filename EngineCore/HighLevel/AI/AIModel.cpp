#include "EngineCore/HighLevel/AI/AIModel.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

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

bool AIModel::HasLuaName(const char* name, u32 length) const {
    const String& full = GetName();
    const char* text = full.GetSize() ? full.GetBuffer() : "";
    const char* slash = std::strrchr(text, '/');
    const char* luaName = slash ? slash + 1 : text;
    return std::strlen(luaName) == length && std::memcmp(luaName, name, length) == 0;
}

}  // namespace EngineCore
}  // namespace Veltane
