/*
 * Builds, edits, saves and loads AI models, whose members sit in four tables keyed by name. The
 * model file holds the variables in full, but for functions, states and handlers just names and
 * flags; their Lua text lives in separate scripts, found again through names joined from the
 * model's and the member's. Adding a member therefore creates and saves its script at once, while
 * the model itself is marked modified and waits for Save, which refreshes the empty bits before
 * writing. Load picks a layout by version: newer files have one list per kind of member, older
 * ones have base and meta lists that end up in the same tables. In the editor an older file is
 * rewritten once its scripts have been copied to their current names.
 */
#include "EngineCore/HighLevel/AI/AIModel.h"

#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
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
    // A member may have no script, so null simply counts as nothing appended, as does an
    // unmodified script when just modified ones are wanted.
    if (!script || (modifiedOnly && !script->HasBeenModified())) return false;
    ResourceRef reference;
    reference.iType = static_cast<u8>(Resource::kTypeScript);
    reference.oName = script->GetName();
    for (u32 i = 0; i < references.GetCount(); ++i) {
        if (references[i] == reference) return false;
    }
    // A reference that the array could not store is not reported as appended.
    return references.Add(reference) != Array<ResourceRef, 0>::kInvalidIndex;
}

// The format takes the full model name first, folder included: "%s_Function_%s" with
// "Enemies/Guard" and "open" gives "Enemies/Guard_Function_open".
String Joined(const char* format, const String& model, const String& member) {
    String name;
    name.Format(format, model.CStr(), member.CStr());
    return name;
}

// File versions at which the layout changed.
constexpr u8 kFirstVersionWithFlags = 4;
// Below this version LoadContent reads base and meta lists instead of the four current ones.
constexpr u8 kFirstCurrentLayoutVersion = 5;
// A version 5 record names the table type but holds no items after it.
constexpr u8 kFirstVersionWithTableItems = 6;
// From here on a variable's record ends with its view type, designer flags and view parameters.
constexpr u8 kFirstVersionWithDesignerFields = 7;
// Earlier records give an XML variable's type without its document.
constexpr u8 kFirstVersionWithXMLText = 8;
// From here on one byte of empty bits follows each state's name.
constexpr u8 kFirstVersionWithStateEmptyBits = 9;
// Older files up to this version carry extra strings that nothing reads any more.
constexpr u8 kLastVersionWithOlderExtras = 1;
// Older files from this version carry the handler flags byte.
constexpr u8 kFirstVersionWithHandlerFlags = 3;
// The four strings of an older state record that nothing reads any more.
constexpr u32 kOlderStateExtraStrings = 4;
// Every record is a section: it takes at least its size word.
constexpr u32 kMinRecordSize = 4;

// Script names of a state's three parts, current and older.
const char* const kStateFormats[] = {"%s_State_%s_onEnter", "%s_State_%s_onLoop", "%s_State_%s_onLeave"};
// Must stay in the same order as kStateFormats: LoadBaseStates uses one index for both, to pair
// each older script name with its current one.
const char* const kOlderStateFormats[] = {"%s_BaseState_%s_onEnter", "%s_BaseState_%s_onLoop",
                                          "%s_BaseState_%s_onLeave"};
// Holds the script of a state's part, numbered in the order of the formats.
void SetStatePartScript(AIState& state, u32 part, Script* script) {
    // Any part other than 0 and 1 is taken as the leave script, so callers keep the number within
    // 0 to 2.
    if (part == 0) {
        state.SetOnEnterScript(script);
    } else if (part == 1) {
        state.SetOnLoopScript(script);
    } else {
        state.SetOnLeaveScript(script);
    }
}

// Skips a string nothing reads any more.
void SkipString(File& file) {
    // The string has to be read to move the file on to the field behind it.
    String ignored;
    file >> ignored;
}

// Adds a member read from a file; null when the name is already present (the first record wins) or cannot be
// added.
template <class V>
V* AddMemberRead(StringHashTable<V, 11>& table, const String& name) {
    // The first search rejects a duplicate. AddEmpty reports no position, so a second search finds
    // where the new entry landed. The returned pointer refers to the entry inside the table, and
    // callers fill it before they add another.
    u32 index;
    if (table.SearchIndex(name, index) || !table.AddEmpty(name) || !table.SearchIndex(name, index)) return nullptr;
    return &table.GetValueAt(index);
}

// Enters a record's section; when it cannot be entered the damaged section is left again and false returned.
bool EnterRecord(File& file) {
    // After true the caller owes one EndReadSection on each path out of the record; after false
    // that has been done here, so the caller just moves on to the next record.
    if (file.BeginReadSection()) return true;
    file.EndReadSection();
    return false;
}

}  // namespace

// IsValidCustomHandlerName walks this list up to the null entry, so new names must go before it.
// LoadMetaHandlers also depends on the list to tell custom handlers apart in files that carry no
// flags byte.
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

// A new model belongs to no AI stack yet, so both record pointers start as null.
AIModel::AIModel()
    : Resource(kTypeAIModel), iModelFlags(0), iLuaNameSerial(0), pRecordStack(nullptr), pStackRecord(nullptr) {
    SetFlags(kFlagCanBeSaved);
}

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
    // The base class stores the name first because the Lua name is computed from oName. Scripts of
    // existing members are not renamed here, although later lookups build their names from the new
    // oName.
    Resource::SetName(name);
    ComputeLuaNameAndNamespaces();
}

void AIModel::ComputeLuaNameAndNamespaces() {
    // An AI stack that interned the old names must intern the new ones before its next call.
    ++iLuaNameSerial;
    // Emptied before the early return below, so that a name without a folder ends up with no
    // namespace rather than the previous one.
    aLuaNamespaces.RemoveAll(true);
    String folder, file;
    // "Enemies/Guard" gives the Lua name "Guard" and one namespace from the folder part. "Guard"
    // alone cannot be split and is used whole, as is an empty name.
    if (oName.IsEmpty() || !oName.SplitAfterLastSlash(folder, file, true)) {
        sLuaName = oName;
        return;
    }
    sLuaName = file;
    aLuaNamespaces.Add(folder);
}

bool AIModel::HasLuaName(const char* name, u32 length) const {
    // Lengths are compared first, so memcmp stays within both texts and `name` needs no
    // terminating null. With length 0 the pointer is not read at all.
    return sLuaName.GetLength() == length && (length == 0 || std::memcmp(sLuaName.GetBuffer(), name, length) == 0);
}

// Null is answered with false before a String would be built from it.
bool AIModel::HasEventHandler(const char* name) const { return name && HasEventHandler(String(name)); }

// A handler that is present but flagged custom is reported as absent: an "onInit" entry carrying
// kFlagCustom gives false.
bool AIModel::HasEventHandler(const String& name) const {
    u32 index;
    if (!aHandlers.SearchIndex(name, index)) return false;
    return (aHandlers.GetValueAt(index).iHandlerFlags & AIHandler::kFlagCustom) == 0;
}

// Compares with the built-in names one by one. An empty name passes here; AddHandler turns it away
// through IsFreeName.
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
    // The adders ask this before they create a script, so a refused name leaves no stray script
    // behind.
    u32 index;
    return !name.IsEmpty() && !table.SearchIndex(name, index);
}

// The caller owns the returned reference and releases it once the member has been given the
// script, or when the member cannot be added.
Script* AIModel::CreateMemberScript(const String& scriptName) const {
    ResourceFactory* factory = GetFactory();
    if (!factory) return nullptr;
    return static_cast<Script*>(factory->CreatePersistantResource(kTypeScript, scriptName));
}

// The rules and header lines start with two hyphens, which makes them Lua comments. `declaration`
// must bring its own newline, since a rule follows it directly. For the model "Enemies/Guard" and
// the declaration "open ( )" the code line reads "function Guard.open ( )".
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
    // The tab and newline added after the body keep the closing rule on a line of its own, even
    // when the body does not end with a newline.
    text += body;
    text += "\t\n";
    text += kRule;
    text += "end\n";
    text += kRule;
    return text;
}

// The script is written straight away because the model file holds no Lua text: a later Load can
// get it back just by looking up the script's name.
void AIModel::WriteMemberScript(Script* script, const String& text) {
    script->SetText(text);
    script->SetFlags(kFlagModified);
    script->Save();
}

// Creates the script before touching the table, so a failed creation leaves the model as it was.
// Adding "open" to "Guard" makes the script "Guard_Function_open", which declares "Guard.open (
// )".
bool AIModel::AddFunction(const String& name, const String& author, const String& body) {
    if (!IsFreeName(aFunctions, name)) return false;
    Script* script = CreateMemberScript(Joined("%s_Function_%s", oName, name));
    if (!script) return false;
    u32 index;
    // AddEmpty gives no position, hence the search. On failure the new script has no member to
    // hold it, and its reference is given back here.
    if (!aFunctions.AddEmpty(name) || !aFunctions.SearchIndex(name, index)) {
        script->Release();
        return false;
    }
    aFunctions.GetValueAt(index).SetScript(script);
    WriteMemberScript(script, BuildMemberText("--  Function......... : ", name, author, name + " ( )\n", body));
    // Ends the reference obtained at creation, now that the member has been given the script and
    // the text is written.
    script->Release();
    SetFlags(kFlagModified);
    return true;
}

// All three scripts must exist before the state enters the table, so a state is never added with
// some of its parts missing.
bool AIModel::AddState(const String& name, const String& author, const String& onEnterBody,
                       const String& onLoopBody, const String& onLeaveBody) {
    if (!IsFreeName(aStates, name)) return false;
    static const char* const kPartFormats[] = {"%s_State_%s_onEnter", "%s_State_%s_onLoop", "%s_State_%s_onLeave"};
    static const char* const kPartSuffixes[] = {"_onEnter ( )\n", "_onLoop ( )\n", "_onLeave ( )\n"};
    const String* bodies[] = {&onEnterBody, &onLoopBody, &onLeaveBody};
    // Starting from null lets the cleanup below release just the scripts that were created: the
    // loop stops at the first failure and leaves the later entries null.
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
    // For the state "Idle" of "Guard", part 1 fills the script "Guard_State_Idle_onLoop", which
    // declares "Guard.Idle_onLoop ( )".
    for (int part = 0; part < 3; ++part) {
        WriteMemberScript(scripts[part], BuildMemberText("--  State............ : ", name, author,
                                                         name + kPartSuffixes[part], *bodies[part]));
        scripts[part]->Release();
    }
    SetFlags(kFlagModified);
    return true;
}

// `custom` is taken from the caller and not checked against the built-in names. It matters later,
// because HasEventHandler ignores custom handlers.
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
    // The name "onHit" with the parameters "nDamage" becomes "onHit ( nDamage )"; empty parameters
    // leave just spaces between the parentheses.
    const String declaration = name + " ( " + parameters + " )\n";
    WriteMemberScript(script, BuildMemberText("--  Handler.......... : ", name, author, declaration, body));
    script->Release();
    SetFlags(kFlagModified);
    return true;
}

// ---------------------------------------------------------------------------
// Removing members

void AIModel::RemoveVariable(const String& name) {
    // The model is marked modified even when no variable had that name; the other removals by name
    // do the same.
    aVariables.Remove(name);
    SetFlags(kFlagModified);
}

void AIModel::RemoveFunction(const String& name) {
    aFunctions.Remove(name);
    SetFlags(kFlagModified);
}

// sInitialState may go on naming the removed state. SetInitialStateRead empties such a name the
// next time the model file is read.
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

// Reload calls this and the three functions below before Load, which clears the modified flag they
// set once the content has been read.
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

// Keeps the state's name rather than its position, so the choice does not depend on where the
// state sits in the table later.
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
    // The type comes first, so that the value has a hash table to copy into.
    value.SetType(AIVariable::kTypeHashtable);
    // Null leaves the table as SetType made it, and copying a table onto itself is skipped.
    if (value.GetHashTableValue() && table && table != value.GetHashTableValue()) {
        // Copied aside first: the given table may lie inside this very value.
        AIVariable::HashTable copy(*table);
        value.GetHashTableValue()->Copy(copy);
    }
    SetFlags(kFlagModified);
}

void AIModel::SetVariableXMLObjectInitValue(u32 index, const XMLObject* xml) {
    aVariables.GetValueAt(index).oInitValue.SetXMLValue(xml);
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
    // The stored bit means hidden, so exposing a variable clears it; the other designer flags are
    // kept.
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
    // When the analysis fails the part counts as not empty: a script that cannot be judged must
    // not be skipped.
    if (!script) return true;
    bool empty = false;
    return script->FindIfBodyIsEmpty(empty) && empty;
}

}  // namespace

// Works the bits out afresh from the scripts, replacing those read from a file. Save runs it
// first, so the flags written match the current bodies.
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
    // The list is scratch space; the answer is whether any modified script was appended to it.
    // Editing one member's script is thus enough to make the whole model count as modified.
    Array<ResourceRef, 0> modified;
    return SearchReferencedResources(kTypeAll, modified, true, false);
}

bool AIModel::SearchReferencedResources(Type filter, Array<ResourceRef, 0>& references, bool modifiedOnly,
                                        bool) const {
    if (filter != kTypeScript && filter != kTypeAll) return false;
    // The calls below are joined with |= rather than ||, so each script is visited even after one
    // has been appended. The result stays false when the scripts were already in the caller's
    // list.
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

// ---------------------------------------------------------------------------
// The model file

bool AIModel::Save() {
    Optimize();
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion)) return false;
    SaveContent(file);
    return CloseSavedFile(file, true, "AI model");
}

// The order of these writes is the file's layout, and LoadContent reads it back in the same order.
// A change here needs a new file version and a matching branch in the loaders.
void AIModel::SaveContent(File& file) {
    file << iModelFlags;
    SaveVariables(file);
    SaveFunctions(file);
    SaveStates(file);
    SaveHandlers(file);
}

void AIModel::SaveVariables(File& file) {
    const u32 count = aVariables.GetCount();
    file << count;
    for (u32 i = 0; i < count; ++i) {
        const AIVariableTemplate& variable = aVariables.GetValueAt(i);
        const AIVariable::Type type = variable.oInitValue.GetType();
        // The section lets a reader leave a record early, as LoadVariableRecord does for a
        // duplicate name, and still land on the next one.
        file.BeginWriteSection();
        file << aVariables.GetKeyAt(i) << static_cast<u32>(type) << variable.sDescription;
        // A hash table's entries are not kept: only an empty count stands for them.
        if (type == AIVariable::kTypeHashtable) {
            file << static_cast<u32>(0);
        } else {
            variable.oInitValue.SaveValue(file);
        }
        file << variable.iDesignerViewType << variable.iDesignerFlags << variable.sDesignerViewParams;
        file.EndWriteSection();
    }
}

// The name is enough: GetMemberScript rebuilds the script's name from it on loading.
void AIModel::SaveFunctions(File& file) {
    const u32 count = aFunctions.GetCount();
    file << count;
    for (u32 i = 0; i < count; ++i) {
        file.BeginWriteSection();
        file << aFunctions.GetKeyAt(i);
        file.EndWriteSection();
    }
}

void AIModel::SaveStates(File& file) {
    const u32 count = aStates.GetCount();
    file << count;
    for (u32 i = 0; i < count; ++i) {
        file.BeginWriteSection();
        file << aStates.GetKeyAt(i) << aStates.GetValueAt(i).iEmptyFlags;
        file.EndWriteSection();
    }
    // Stands after the list and outside any section, so it is written and read even when there are
    // no states.
    file << sInitialState;
}

void AIModel::SaveHandlers(File& file) {
    const u32 count = aHandlers.GetCount();
    file << count;
    for (u32 i = 0; i < count; ++i) {
        file.BeginWriteSection();
        file << aHandlers.GetKeyAt(i) << aHandlers.GetValueAt(i).iHandlerFlags;
        file.EndWriteSection();
    }
}

bool AIModel::Load() {
    File file;
    u8 version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion)) return false;
    // The result tells just whether the scripts of an older file were carried over. Load itself
    // returns true once the header is accepted, even if a list was cut short.
    const bool carried = LoadContent(file, version);
    // Emptying the tables while reading marks the model modified, although nothing differs from
    // the file.
    ClearFlags(kFlagModified);
    // Closed before the possible Save below, which opens the model's file for writing.
    file.Close();
    // The player never writes converted files back; the editor does once nothing of the model is lost by it.
    if (version < kFirstCurrentLayoutVersion && Kernel::GetInstance()->GetMode() == Kernel::kModeEditor) {
        // A version 3 file whose scripts were all copied is saved as version 9. If one copy
        // failed, the file stays at version 3 and the next load in the editor tries again. Files
        // of version 5 to 8 are not rewritten here.
        if (carried) {
            SetFlags(kFlagModified);
            Save();
        } else {
            Log::WarningF(kLogCategoryLoadSave, "AI model '%s' is kept in its older format", oName.CStr());
        }
    }
    return true;
}

bool AIModel::Reload() {
    const Kernel* kernel = Kernel::GetInstance();
    // Without a game there is no AI stack to inform, and the reload goes on.
    if (kernel->pGameFactory && kernel->pGameFactory->GetGameCount() > 0) {
        Game* game = kernel->pGameFactory->GetGameAt(0);
        if (game && game->pAIStack) game->pAIStack->UnregisterAIModel(this);
    }
    // Needed before Load because LoadVariables does not empty its table, unlike the other three
    // loaders: a variable still present would win over its record in the file. If Load then fails,
    // the model stays without members.
    RemoveAllVariables();
    RemoveAllFunctions();
    RemoveAllStates();
    RemoveAllHandlers();
    return Load();
}

bool AIModel::LoadContent(File& file, u8 version) {
    // Files before version 4 have no such field, so the flags keep the value they had.
    if (version >= kFirstVersionWithFlags) file >> iModelFlags;
    if (version >= kFirstCurrentLayoutVersion) {
        LoadVariables(file, version);
        LoadFunctions(file, version);
        LoadStates(file, version);
        LoadHandlers(file, version);
        return true;
    }
    // The older lists must be read in this order. Base and meta members share the same tables and
    // the first record of a name wins, so a base function hides a meta function of the same name.
    LoadBaseVariables(file, version);
    bool carried = LoadBaseFunctions(file, version);
    // The loader stands on the left of && so that it runs even when `carried` is already false.
    // Skipping it would leave its list unread, and the next loader would start in the wrong place.
    carried = LoadBaseStates(file, version) && carried;
    LoadMetaVariables(file, version);
    carried = LoadMetaFunctions(file, version) && carried;
    carried = LoadMetaHandlers(file, version) && carried;
    return carried;
}

bool AIModel::ReadRecordCount(File& file, const char* list, u32& count) {
    count = 0;
    file >> count;
    // Guards the loops against a damaged count: 1000 records need at least 4000 bytes, so with 100
    // left none is read. The product is taken in 64 bits because a count of 0x40000000 times 4
    // would wrap to 0 in 32.
    if (static_cast<u64>(count) * kMinRecordSize <= file.GetReadableSize()) return true;
    Log::ErrorF(kLogCategoryLoadSave, "AI model file holds %u %s records in %u bytes: none read", count, list,
                file.GetReadableSize());
    // Callers ignore the returned flag and rely on this zero to skip their loops.
    count = 0;
    return false;
}

// Fields come in the order name, type, description, one more byte in the older layout, value, then
// designer fields. The value's form depends on type and version, so each branch must consume just
// what that version wrote.
void AIModel::LoadVariableRecord(File& file, u8 version, bool olderLayout) {
    if (!EnterRecord(file)) return;
    String name;
    file >> name;
    AIVariableTemplate* variable = AddMemberRead(aVariables, name);
    if (!variable) {
        // For a duplicate name the rest of the record is passed over by leaving its section.
        file.EndReadSection();
        return;
    }
    u32 type = AIVariable::kTypeNil;
    file >> type >> variable->sDescription;
    if (olderLayout) {
        u8 ignored = 0;
        file >> ignored;
    }
    // Codes past a byte cannot name a type: they stand for no value at all.
    AIVariable& value = variable->oInitValue;
    value.SetType(static_cast<AIVariable::Type>(type <= 0xFF ? type : static_cast<u32>(AIVariable::kTypeNil)));
    // Switches on the type the value actually took, not on the code read from the file.
    switch (value.GetType()) {
        case AIVariable::kTypeNumber:
        case AIVariable::kTypeString:
        case AIVariable::kTypeBoolean:
            value.LoadValue(file);
            break;
        case AIVariable::kTypeTable:
            // Without stored items the table stays as SetType left it.
            if (!olderLayout && version >= kFirstVersionWithTableItems) value.LoadValue(file);
            break;
        case AIVariable::kTypeHashtable:
            if (!olderLayout) {
                // Takes in the entry count that SaveVariables writes as zero; the hash table stays
                // as SetType left it.
                u32 ignored = 0;
                file >> ignored;
            }
            break;
        case AIVariable::kTypeXML:
            if (!olderLayout && version >= kFirstVersionWithXMLText) value.LoadValue(file);
            break;
        default:
            break;
    }
    // For earlier files the three fields keep the values a new entry starts with.
    if (!olderLayout && version >= kFirstVersionWithDesignerFields) {
        file >> variable->iDesignerViewType >> variable->iDesignerFlags >> variable->sDesignerViewParams;
    }
    file.EndReadSection();
}

bool AIModel::LoadVariables(File& file, u8 version) {
    u32 count;
    ReadRecordCount(file, "variable", count);
    // A plausible count can still be followed by cut-off data, so the loop also stops at the first
    // read error. The other lists are read the same way.
    for (u32 i = 0; i < count && !file.HasReadError(); ++i) LoadVariableRecord(file, version, false);
    return true;
}

// The result may be null, in which case the loaders keep the member without a script. Otherwise
// the caller releases the reference.
Script* AIModel::GetMemberScript(const char* format, const String& member) const {
    ResourceFactory* factory = GetFactory();
    if (!factory) return nullptr;
    return static_cast<Script*>(factory->GetResource(kTypeScript, Joined(format, oName, member)));
}

Script* AIModel::GetOlderMemberScript(const char* olderFormat, const char* format, const String& member,
                                      bool& carried) const {
    ResourceFactory* factory = GetFactory();
    if (!factory) return nullptr;
    const String olderName = Joined(olderFormat, oName, member);
    // At run time the script is used under its older name and nothing is copied. `carried` stays
    // true then, which causes no rewrite because Load converts files in editor mode alone.
    if (Kernel::GetInstance()->GetMode() != Kernel::kModeEditor) {
        return static_cast<Script*>(factory->GetResource(kTypeScript, olderName));
    }
    // For the function "open" of "Guard" this copies "Guard_BaseFunction_open" to
    // "Guard_Function_open", the name that the current layout looks up.
    Script* copy = static_cast<Script*>(
        factory->DuplicatePersistantResource(kTypeScript, olderName, Joined(format, oName, member)));
    if (!copy) {
        // The flag is cleared here and never set again, so one failure among many members is
        // enough to keep the older file.
        carried = false;
        Log::WarningF(kLogCategoryLoadSave, "AI model '%s': script '%s' of member '%s' could not be carried over",
                      oName.CStr(), olderName.CStr(), member.CStr());
    }
    return copy;
}

// Must run after the states have been read, since the name is checked against their table.
void AIModel::SetInitialStateRead(const String& name) {
    u32 index;
    if (aStates.SearchIndex(name, index)) {
        sInitialState = name;
    } else {
        sInitialState.Empty();
    }
}

bool AIModel::LoadFunctions(File& file, u8 /*version*/) {
    // Entries left from before would win over the records of the same name in the file.
    if (aFunctions.GetCount()) RemoveAllFunctions();
    u32 count;
    ReadRecordCount(file, "function", count);
    for (u32 i = 0; i < count && !file.HasReadError(); ++i) {
        if (!EnterRecord(file)) continue;
        String name;
        file >> name;
        if (AIFunction* function = AddMemberRead(aFunctions, name)) {
            Script* script = GetMemberScript("%s_Function_%s", name);
            function->SetScript(script);
            if (script) script->Release();
        }
        file.EndReadSection();
    }
    return true;
}

bool AIModel::LoadStates(File& file, u8 version) {
    if (aStates.GetCount()) RemoveAllStates();
    u32 count;
    ReadRecordCount(file, "state", count);
    for (u32 i = 0; i < count && !file.HasReadError(); ++i) {
        if (!EnterRecord(file)) continue;
        String name;
        // Files of version 5 to 8 lack this byte; zero leaves the parts unmarked until Optimize
        // looks at the scripts.
        u8 emptyFlags = 0;
        file >> name;
        if (version >= kFirstVersionWithStateEmptyBits) file >> emptyFlags;
        if (AIState* state = AddMemberRead(aStates, name)) {
            for (u32 part = 0; part < 3; ++part) {
                Script* script = GetMemberScript(kStateFormats[part], name);
                SetStatePartScript(*state, part, script);
                if (script) script->Release();
            }
            // Set after the scripts, so that the bits from the file are the final ones.
            state->iEmptyFlags = emptyFlags;
        }
        file.EndReadSection();
    }
    String initialState;
    file >> initialState;
    SetInitialStateRead(initialState);
    return true;
}

bool AIModel::LoadHandlers(File& file, u8 /*version*/) {
    if (aHandlers.GetCount()) RemoveAllHandlers();
    u32 count;
    ReadRecordCount(file, "handler", count);
    for (u32 i = 0; i < count && !file.HasReadError(); ++i) {
        if (!EnterRecord(file)) continue;
        String name;
        u8 flags = 0;
        file >> name >> flags;
        if (AIHandler* handler = AddMemberRead(aHandlers, name)) {
            Script* script = GetMemberScript("%s_Handler_%s", name);
            handler->SetScript(script);
            if (script) script->Release();
            // As with states, the flags from the file go in last and replace whatever the entry
            // held.
            handler->iHandlerFlags = flags;
        }
        file.EndReadSection();
    }
    return true;
}

bool AIModel::LoadBaseVariables(File& file, u8 version) {
    u32 count;
    ReadRecordCount(file, "base variable", count);
    for (u32 i = 0; i < count && !file.HasReadError(); ++i) LoadVariableRecord(file, version, true);
    return true;
}

// Adds to the table that the base variables already filled, without emptying it.
bool AIModel::LoadMetaVariables(File& file, u8 version) {
    u32 count;
    ReadRecordCount(file, "meta variable", count);
    for (u32 i = 0; i < count && !file.HasReadError(); ++i) LoadVariableRecord(file, version, true);
    return true;
}

// Both older function lists share this loop. They differ in the byte that follows a base
// function's name and in the older script name, "_BaseFunction_" or "_MetaFunction_"; both kinds
// become plain functions.
bool AIModel::LoadOlderFunctions(File& file, u8 version, bool base) {
    bool carried = true;
    u32 count;
    ReadRecordCount(file, base ? "base function" : "meta function", count);
    for (u32 i = 0; i < count && !file.HasReadError(); ++i) {
        if (!EnterRecord(file)) continue;
        String name;
        file >> name;
        if (base) {
            u8 ignored = 0;
            file >> ignored;
        }
        if (version <= kLastVersionWithOlderExtras) SkipString(file);
        if (AIFunction* function = AddMemberRead(aFunctions, name)) {
            Script* script = GetOlderMemberScript(base ? "%s_BaseFunction_%s" : "%s_MetaFunction_%s",
                                                  "%s_Function_%s", name, carried);
            function->SetScript(script);
            if (script) script->Release();
        }
        file.EndReadSection();
    }
    return carried;
}

bool AIModel::LoadBaseFunctions(File& file, u8 version) { return LoadOlderFunctions(file, version, true); }

bool AIModel::LoadMetaFunctions(File& file, u8 version) { return LoadOlderFunctions(file, version, false); }

// Older records hold no empty bits, so none are set here; in the editor the Save that follows a
// full conversion works them out.
bool AIModel::LoadBaseStates(File& file, u8 version) {
    bool carried = true;
    u32 count;
    ReadRecordCount(file, "base state", count);
    for (u32 i = 0; i < count && !file.HasReadError(); ++i) {
        if (!EnterRecord(file)) continue;
        String name;
        file >> name;
        if (version <= kLastVersionWithOlderExtras) {
            for (u32 extra = 0; extra < kOlderStateExtraStrings; ++extra) SkipString(file);
        }
        if (AIState* state = AddMemberRead(aStates, name)) {
            for (u32 part = 0; part < 3; ++part) {
                Script* script = GetOlderMemberScript(kOlderStateFormats[part], kStateFormats[part], name, carried);
                SetStatePartScript(*state, part, script);
                if (script) script->Release();
            }
        }
        file.EndReadSection();
    }
    String initialState;
    file >> initialState;
    SetInitialStateRead(initialState);
    return carried;
}

bool AIModel::LoadMetaHandlers(File& file, u8 version) {
    bool carried = true;
    u32 count;
    ReadRecordCount(file, "meta handler", count);
    for (u32 i = 0; i < count && !file.HasReadError(); ++i) {
        if (!EnterRecord(file)) continue;
        String name;
        file >> name;
        if (version <= kLastVersionWithOlderExtras) SkipString(file);
        // Files before version 3 carry no flags, so they are derived from the name: "onInit" is
        // built in and gets 0, while "onHit" gets kFlagCustom. From version 3 on, the byte read
        // next replaces this guess.
        u8 flags = IsValidCustomHandlerName(name) ? static_cast<u8>(AIHandler::kFlagCustom) : static_cast<u8>(0);
        if (version >= kFirstVersionWithHandlerFlags) file >> flags;
        if (AIHandler* handler = AddMemberRead(aHandlers, name)) {
            Script* script = GetOlderMemberScript("%s_MetaHandler_%s", "%s_Handler_%s", name, carried);
            handler->SetScript(script);
            if (script) script->Release();
            handler->iHandlerFlags = flags;
        }
        file.EndReadSection();
    }
    return carried;
}

}  // namespace EngineCore
}  // namespace Veltane
