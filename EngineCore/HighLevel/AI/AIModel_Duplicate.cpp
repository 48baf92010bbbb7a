#include "EngineCore/HighLevel/AI/AIModel.h"

#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

// The suffixes that name a state's three scripts, in the order they are tried.
const char* const kStatePartSuffixes[] = {"_onEnter", "_onLoop", "_onLeave"};
const u32 kStatePartCount = 3;

// Sets `suffix` to what follows the model's name in a script's name; false when the script is not named after
// the model.
bool MemberSuffix(const String& scriptName, const String& modelName, String& suffix) {
    const u32 modelLength = modelName.GetLength();
    if (scriptName.GetLength() < modelLength ||
        std::memcmp(scriptName.CStr(), modelName.CStr(), modelLength) != 0)
        return false;
    suffix.Empty();
    suffix.AddData(scriptName.GetLength() - modelLength, scriptName.CStr() + modelLength);
    return true;
}

// Returns the position of the key in the table, or kNotFound.
template <class V>
u32 IndexOf(const StringHashTable<V, 11>& table, const String& key) {
    u32 index = 0;
    return table.SearchIndex(key, index) ? index : String::kNotFound;
}

}  // namespace

bool AIModel::Duplicate(const String& name) const {
    if (Kernel::GetInstance()->GetMode() == Kernel::kModeRuntime) {
        Log::ErrorF(kLogCategoryLoadSave, "Cannot duplicate AI model '%s': the player writes no game files",
                    oName.CStr());
        return false;
    }
    ResourceFactory* factory = GetFactory();
    String source, target;
    if (!factory || !BuildPath(oName, nullptr, source) || !BuildPath(name, nullptr, target)) return false;
    if (!FileUtils::CopyFile(source, target, false)) return false;

    Array<ResourceRef, 0> scripts;
    SearchReferencedResources(kTypeScript, scripts, false, false);
    Array<String, 0> suffixes;  // one per script, empty for a script not named after the model
    for (u32 i = 0; i < scripts.GetCount(); ++i) {
        String suffix;
        if (!MemberSuffix(scripts[i].oName, oName, suffix)) {
            Log::WarningF(kLogCategoryLoadSave, "AI model '%s': script '%s' is not named after it and is not duplicated",
                          oName.CStr(), scripts[i].oName.CStr());
        } else if (Resource* copy = factory->DuplicatePersistantResource(kTypeScript, scripts[i].oName, name + suffix)) {
            // A script that cannot be copied leaves the new model what its loader finds.
            copy->Release();
        }
        suffixes.Add(suffix);
    }

    AIModel* copy = static_cast<AIModel*>(factory->GetResource(kTypeAIModel, name));
    if (!copy) return false;
    for (u32 i = 0; i < scripts.GetCount(); ++i) {
        if (suffixes[i].IsEmpty()) continue;
        Script* script = static_cast<Script*>(factory->GetResource(kTypeScript, name + suffixes[i]));
        if (!script) continue;
        // Declared on the Lua name, as new members are: a folder in the name is no part of a Lua identifier.
        script->ReplaceFunctionMetatable(copy->GetLuaName());
        script->Save();
        TakeDuplicatedScript(*copy, script);
        script->Release();
    }
    copy->Release();
    return true;
}

bool AIModel::TakeDuplicatedScript(AIModel& copy, Script* script) const {
    String function;
    if (!script->FindFunctionName(function)) return false;
    const u32 ownFunction = IndexOf(aFunctions, function);
    const u32 copyFunction = IndexOf(copy.aFunctions, function);
    if (ownFunction != String::kNotFound && copyFunction != String::kNotFound) {
        copy.aFunctions.GetValueAt(copyFunction).SetScript(script);
        return true;
    }
    const u32 ownHandler = IndexOf(aHandlers, function);
    const u32 copyHandler = IndexOf(copy.aHandlers, function);
    if (ownHandler != String::kNotFound && copyHandler != String::kNotFound) {
        copy.aHandlers.GetValueAt(copyHandler).SetScript(script);
        return true;
    }
    u32 part = 0;
    String state = function;
    for (; part < kStatePartCount; ++part) {
        if (!function.EndsBy(String(kStatePartSuffixes[part]))) continue;
        state = function.Left(function.GetLength() - static_cast<u32>(std::strlen(kStatePartSuffixes[part])));
        break;
    }
    const u32 copyState = IndexOf(copy.aStates, state);
    if (part == kStatePartCount || IndexOf(aStates, state) == String::kNotFound || copyState == String::kNotFound)
        return true;
    AIState& target = copy.aStates.GetValueAt(copyState);
    if (part == 0) target.SetOnEnterScript(script);
    if (part == 1) target.SetOnLoopScript(script);
    if (part == 2) target.SetOnLeaveScript(script);
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
