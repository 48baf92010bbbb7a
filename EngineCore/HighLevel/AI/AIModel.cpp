#include "EngineCore/HighLevel/AI/AIModel.h"

#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

// The rule between the header and the code of a generated script: 80 hyphens and a newline.
const char kRule[] =
    "--------------------------------------------------------------------------------\n";

// Appends a copy of each script not yet listed; returns whether it appended any.
bool AppendScriptReference(const Script* script, Array<ResourceRef, 0>& references, bool modifiedOnly) {
    if (!script || (modifiedOnly && !script->HasBeenModified())) return false;
    ResourceRef reference;
    reference.iType = static_cast<u8>(Resource::kTypeScript);
    reference.oName = script->GetName();
    for (u32 i = 0; i < references.GetCount(); ++i) {
        if (references[i] == reference) return false;
    }
    return references.Add(reference) != Array<ResourceRef, 0>::kInvalidIndex;
}

String Joined(const char* format, const String& model, const String& member) {
    String name;
    name.Format(format, model.CStr(), member.CStr());
    return name;
}

}  // namespace

const char* const AIModel::kBuiltInHandlerNames[] = {
    "onInit",
    "onEnterFrame",
    "onMouseMove",
    "onMouseWheel",
    "onMouseButtonDown",
    "onMouseButtonUp",
    "onKeyboardKeyDown",
    "onKeyboardKeyUp",
    "onJoypadStickMove",
    "onJoypadButtonDown",
    "onJoypadButtonUp",
    "onJoypadMove",
    "onJoypadIRMove",
    "onSensorCollision",
    "onActivate",
    "onDeactivate",
    "onUserEnterSession",
    "onUserLeaveSession",
    "onUserEnterScene",
    "onUserLeaveScene",
    "onTouchSequenceBegin",
    "onTouchSequenceChange",
    "onTouchSequenceEnd",
    "onApplicationWillQuit",
    nullptr,
};

AIModel::AIModel() : Resource(kTypeAIModel), iModelFlags(0) { SetFlags(kFlagCanBeSaved); }

AIModel::~AIModel() {
    RemoveAllFunctions();
    RemoveAllStates();
    RemoveAllHandlers();
    RemoveAllVariables();
    aLuaNamespaces.RemoveAll(true);
    sLuaName.Empty();
    sInitialState.Empty();
}

bool AIModel::Create(AIModel*& resource) {
    resource = new AIModel;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate AIModel");
    return resource != nullptr;
}

// ---------------------------------------------------------------------------
// Names

void AIModel::SetName(const String& name) {
    Resource::SetName(name);
    ComputeLuaNameAndNamespaces();
}

void AIModel::ComputeLuaNameAndNamespaces() {
    aLuaNamespaces.RemoveAll(true);
    String folder, file;
    if (oName.IsEmpty() || !oName.SplitAfterLastSlash(folder, file, true)) {
        sLuaName = oName;
        return;
    }
    sLuaName = file;
    aLuaNamespaces.Add(folder);
}

bool AIModel::HasLuaName(const char* name, u32 length) const {
    return sLuaName.GetLength() == length && (length == 0 || std::memcmp(sLuaName.GetBuffer(), name, length) == 0);
}

bool AIModel::HasEventHandler(const char* name) const {
    u32 index;
    if (!name || !aHandlers.SearchIndex(String(name), index)) return false;
    return (aHandlers.GetValueAt(index).iHandlerFlags & AIHandler::kFlagCustom) == 0;
}

bool AIModel::IsValidCustomHandlerName(const String& name) {
    for (const char* const* builtIn = kBuiltInHandlerNames; *builtIn; ++builtIn) {
        if (name == *builtIn) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Adding members

template <class V>
bool AIModel::IsFreeName(const StringHashTable<V, 11>& table, const String& name) {
    u32 index;
    return !name.IsEmpty() && !table.SearchIndex(name, index);
}

Script* AIModel::CreateMemberScript(const String& scriptName) const {
    ResourceFactory* factory = GetFactory();
    if (!factory) return nullptr;
    return static_cast<Script*>(factory->CreatePersistantResource(kTypeScript, scriptName));
}

String AIModel::BuildMemberText(const char* kind, const String& name, const String& author,
                                const String& declaration, const String& body) const {
    String text;
    text += kRule;
    text += kind;
    text += name;
    text += "\n--  Author........... : ";
    text += author;
    text += "\n--  Description...... : \n";
    text += kRule;
    text += "\n";
    text += kRule;
    // Declared on the Lua name: a folder in the model's name is no part of a Lua identifier.
    text += "function ";
    text += sLuaName;
    text += ".";
    text += declaration;
    text += kRule;
    text += "\t\n";
    text += body;
    text += "\t\n";
    text += kRule;
    text += "end\n";
    text += kRule;
    return text;
}

void AIModel::WriteMemberScript(Script* script, const String& text) {
    script->SetText(text);
    script->SetFlags(kFlagModified);
    script->Save();
}

bool AIModel::AddFunction(const String& name, const String& author, const String& body) {
    if (!IsFreeName(aFunctions, name)) return false;
    Script* script = CreateMemberScript(Joined("%s_Function_%s", oName, name));
    if (!script) return false;
    u32 index;
    if (!aFunctions.AddEmpty(name) || !aFunctions.SearchIndex(name, index)) {
        script->Release();
        return false;
    }
    aFunctions.GetValueAt(index).SetScript(script);
    WriteMemberScript(script, BuildMemberText("--  Function......... : ", name, author, name + " ( )\n", body));
    script->Release();
    SetFlags(kFlagModified);
    return true;
}

bool AIModel::AddState(const String& name, const String& author, const String& onEnterBody,
                       const String& onLoopBody, const String& onLeaveBody) {
    if (!IsFreeName(aStates, name)) return false;
    static const char* const kPartFormats[] = {"%s_State_%s_onEnter", "%s_State_%s_onLoop", "%s_State_%s_onLeave"};
    static const char* const kPartSuffixes[] = {"_onEnter ( )\n", "_onLoop ( )\n", "_onLeave ( )\n"};
    const String* bodies[] = {&onEnterBody, &onLoopBody, &onLeaveBody};
    Script* scripts[3] = {nullptr, nullptr, nullptr};
    bool created = true;
    for (int part = 0; part < 3 && created; ++part) {
        scripts[part] = CreateMemberScript(Joined(kPartFormats[part], oName, name));
        created = scripts[part] != nullptr;
    }
    u32 index = 0;
    if (!created || !aStates.AddEmpty(name) || !aStates.SearchIndex(name, index)) {
        for (Script* script : scripts) {
            if (script) script->Release();
        }
        return false;
    }
    AIState& state = aStates.GetValueAt(index);
    state.SetOnEnterScript(scripts[0]);
    state.SetOnLoopScript(scripts[1]);
    state.SetOnLeaveScript(scripts[2]);
    for (int part = 0; part < 3; ++part) {
        WriteMemberScript(scripts[part], BuildMemberText("--  State............ : ", name, author,
                                                         name + kPartSuffixes[part], *bodies[part]));
        scripts[part]->Release();
    }
    SetFlags(kFlagModified);
    return true;
}

bool AIModel::AddHandler(const String& name, const String& parameters, bool custom, const String& author,
                         const String& body) {
    if (!IsFreeName(aHandlers, name)) return false;
    Script* script = CreateMemberScript(Joined("%s_Handler_%s", oName, name));
    if (!script) return false;
    u32 index;
    if (!aHandlers.AddEmpty(name) || !aHandlers.SearchIndex(name, index)) {
        script->Release();
        return false;
    }
    AIHandler& handler = aHandlers.GetValueAt(index);
    handler.SetAsCustom(custom);
    handler.SetScript(script);
    const String declaration = name + " ( " + parameters + " )\n";
    WriteMemberScript(script, BuildMemberText("--  Handler.......... : ", name, author, declaration, body));
    script->Release();
    SetFlags(kFlagModified);
    return true;
}

// ---------------------------------------------------------------------------
// Removing members

void AIModel::RemoveVariable(const String& name) {
    aVariables.Remove(name);
    SetFlags(kFlagModified);
}

void AIModel::RemoveFunction(const String& name) {
    aFunctions.Remove(name);
    SetFlags(kFlagModified);
}

void AIModel::RemoveState(const String& name) {
    aStates.Remove(name);
    SetFlags(kFlagModified);
}

void AIModel::RemoveHandler(const String& name) {
    aHandlers.Remove(name);
    SetFlags(kFlagModified);
}

void AIModel::RemoveFunctionAt(u32 index) {
    aFunctions.RemoveAt(index);
    SetFlags(kFlagModified);
}

void AIModel::RemoveStateAt(u32 index) {
    aStates.RemoveAt(index);
    SetFlags(kFlagModified);
}

void AIModel::RemoveHandlerAt(u32 index) {
    aHandlers.RemoveAt(index);
    SetFlags(kFlagModified);
}

void AIModel::RemoveAllVariables() {
    aVariables.RemoveAll(true);
    SetFlags(kFlagModified);
}

void AIModel::RemoveAllFunctions() {
    aFunctions.RemoveAll(true);
    SetFlags(kFlagModified);
}

void AIModel::RemoveAllStates() {
    aStates.RemoveAll(true);
    SetFlags(kFlagModified);
}

void AIModel::RemoveAllHandlers() {
    aHandlers.RemoveAll(true);
    SetFlags(kFlagModified);
}

void AIModel::SetStateAsInitial(u32 index) { sInitialState = aStates.GetKeyAt(index); }

void AIModel::SetAutoDisableWhenObjectInvisible(bool disable) {
    iModelFlags = disable ? (iModelFlags | kFlagAutoDisableWhenObjectInvisible)
                          : (iModelFlags & ~kFlagAutoDisableWhenObjectInvisible);
    SetFlags(kFlagModified);
}

// ---------------------------------------------------------------------------
// Variables

void AIModel::SetVariableType(u32 index, AIVariable::Type type) {
    aVariables.GetValueAt(index).oInitValue.SetType(type);
    SetFlags(kFlagModified);
}

void AIModel::SetVariableNumberInitValue(u32 index, float value) {
    aVariables.GetValueAt(index).oInitValue.SetNumberValue(value);
    SetFlags(kFlagModified);
}

void AIModel::SetVariableBooleanInitValue(u32 index, bool value) {
    aVariables.GetValueAt(index).oInitValue.SetBooleanValue(value);
    SetFlags(kFlagModified);
}

void AIModel::SetVariableStringInitValue(u32 index, const String& value) {
    aVariables.GetValueAt(index).oInitValue.SetStringValue(value);
    SetFlags(kFlagModified);
}

void AIModel::SetVariableTableInitValue(u32 index, AIVariable::Table* items) {
    aVariables.GetValueAt(index).oInitValue.SetTableValue(items);
    SetFlags(kFlagModified);
}

void AIModel::SetVariableHashTableInitValue(u32 index, AIVariable::HashTable* table) {
    AIVariable& value = aVariables.GetValueAt(index).oInitValue;
    value.SetType(AIVariable::kTypeHashtable);
    if (value.GetHashTableValue() && table && table != value.GetHashTableValue()) {
        // Copied aside first: the given table may lie inside this very value.
        AIVariable::HashTable copy(*table);
        value.GetHashTableValue()->Copy(copy);
    }
    SetFlags(kFlagModified);
}

void AIModel::SetVariableXMLObjectInitValue(u32 index, const XMLObject* xml) {
    AIVariable& value = aVariables.GetValueAt(index).oInitValue;
    value.SetType(AIVariable::kTypeXML);
    if (value.GetXMLObjectValue() && xml && xml != value.GetXMLObjectValue()) {
        value.GetXMLObjectValue()->GetDocument()->Copy(xml->GetDocument());
    }
    SetFlags(kFlagModified);
}

void AIModel::SetVariableDescription(u32 index, const String& description) {
    aVariables.GetValueAt(index).sDescription = description;
    SetFlags(kFlagModified);
}

void AIModel::SetVariableDesignerViewType(u32 index, u8 type) {
    aVariables.GetValueAt(index).iDesignerViewType = type;
    SetFlags(kFlagModified);
}

void AIModel::SetVariableDesignerViewParams(u32 index, const String& params) {
    aVariables.GetValueAt(index).sDesignerViewParams = params;
    SetFlags(kFlagModified);
}

void AIModel::SetVariableExposedToDesigners(u32 index, bool exposed) {
    u8& flags = aVariables.GetValueAt(index).iDesignerFlags;
    flags = exposed ? static_cast<u8>(flags & ~AIVariableTemplate::kDesignerFlagHidden)
                    : static_cast<u8>(flags | AIVariableTemplate::kDesignerFlagHidden);
    SetFlags(kFlagModified);
}

// ---------------------------------------------------------------------------
// Empty bodies, modified state and referenced scripts

namespace {

// Whether a part may be skipped: no script, or one whose body the analysis finds empty.
bool IsEmptyPart(const Script* script) {
    if (!script) return true;
    bool empty = false;
    return script->FindIfBodyIsEmpty(empty) && empty;
}

}  // namespace

void AIModel::Optimize() {
    for (u32 i = 0; i < aStates.GetCount(); ++i) {
        AIState& state = aStates.GetValueAt(i);
        state.SetOnEnterScriptAsEmpty(IsEmptyPart(state.pOnEnterScript));
        state.SetOnLoopScriptAsEmpty(IsEmptyPart(state.pOnLoopScript));
        state.SetOnLeaveScriptAsEmpty(IsEmptyPart(state.pOnLeaveScript));
    }
    for (u32 i = 0; i < aHandlers.GetCount(); ++i) {
        AIHandler& handler = aHandlers.GetValueAt(i);
        handler.SetAsEmpty(IsEmptyPart(handler.pScript));
    }
}

bool AIModel::HasBeenModified() const {
    if (Resource::HasBeenModified()) return true;
    Array<ResourceRef, 0> modified;
    return SearchReferencedResources(kTypeAll, modified, true, false);
}

bool AIModel::SearchReferencedResources(Type filter, Array<ResourceRef, 0>& references, bool modifiedOnly,
                                        bool) const {
    if (filter != kTypeScript && filter != kTypeAll) return false;
    bool appended = false;
    for (u32 i = 0; i < aStates.GetCount(); ++i) {
        const AIState& state = aStates.GetValueAt(i);
        appended |= AppendScriptReference(state.pOnEnterScript, references, modifiedOnly);
        appended |= AppendScriptReference(state.pOnLoopScript, references, modifiedOnly);
        appended |= AppendScriptReference(state.pOnLeaveScript, references, modifiedOnly);
    }
    for (u32 i = 0; i < aFunctions.GetCount(); ++i) {
        appended |= AppendScriptReference(aFunctions.GetValueAt(i).pScript, references, modifiedOnly);
    }
    for (u32 i = 0; i < aHandlers.GetCount(); ++i) {
        appended |= AppendScriptReference(aHandlers.GetValueAt(i).pScript, references, modifiedOnly);
    }
    return appended;
}

}  // namespace EngineCore
}  // namespace Veltane
