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

const char* AIModel::GetLuaName() const {
    const String& full = GetName();
    const char* text = full.GetSize() ? full.GetBuffer() : "";
    const char* slash = std::strrchr(text, '/');
    return slash ? slash + 1 : text;
}

bool AIModel::HasEventHandler(const char* name) const {
    const u8* flags = oHandlers.Get(String(name));
    return flags && (*flags & kHandlerFlagCustom) == 0;
}

bool AIModel::HasLuaName(const char* name, u32 length) const {
    const char* luaName = GetLuaName();
    return std::strlen(luaName) == length && std::memcmp(luaName, name, length) == 0;
}

}  // namespace EngineCore
}  // namespace Veltane
