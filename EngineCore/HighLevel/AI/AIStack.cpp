#include "EngineCore/HighLevel/AI/AIStack.h"

#include <lua.hpp>

#include <cstdint>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "EngineCore/External/LUA/LUAChunkCheck.h"
#include "EngineCore/External/LUA/LUAMemoryWrapper.h"
#include "EngineCore/External/LUA/LUAPatternGuard.h"
#include "EngineCore/External/LUA/LUARunError.h"
#include "EngineCore/External/LUA/LUAStringRepeat.h"
#include "EngineCore/External/LUA/LUATimeLimit.h"
#include "EngineCore/HighLevel/AI/AIArguments.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/API/ScriptAPI.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char kBinaryChunkRefused[] = "binary chunks are not accepted";
// The handle table's size from which it doubles when full.
constexpr u32 kHandleTableDoublingFrom = 1024;

// The glue that gives every model its messaging accessors, each appended to the model's full name. Arguments pass
// as "...", so that a nil argument keeps its place.
const char* const kModelGlue[] = {
    ".getObject=function()return ai.getLinkedObject()end\n",
    ".getUser=function()return ai.getLinkedUser()end\n",
    ".sendEvent=function(...)return ai.sendEvent(...)end\n",
    ".postEvent=function(...)return ai.postEvent(...)end\n",
    ".postStateChange=function(...)return ai.postStateChange(...)end\n",
    ".sendStateChange=function(...)return ai.sendStateChange(...)end\n",
    ".setBaseVariable=function(_a_,_b_)return ai.setBaseVariable(_a_,_b_)end\n",
};

// ---------------------------------------------------------------------------
// Protected calls

typedef void (*ProtectedStep)(lua_State* state, void* data);

// What the protected-call entry runs, handed over as a light userdata.
struct StepCall {
    ProtectedStep pStep;
    void* pData;
};

int ProtectedEntry(lua_State* state) {
    StepCall* call = static_cast<StepCall*>(lua_touserdata(state, 1));
    lua_settop(state, 0);
    call->pStep(state, call->pData);
    return 0;
}

// Returns whether `count` more values fit on the stack, growing it when they might not. Lua gives every C function
// it calls, and the host at the top level, LUA_MINSTACK free slots above the base of its frame: values that stay
// within them need no asking, which costs a call on every call into a model.
inline bool HasRoomFor(lua_State* state, int count) {
    return lua_gettop(state) + count <= LUA_MINSTACK || lua_checkstack(state, count);
}

// Copies the value at the top of the stack as an error text.
void TakeErrorText(lua_State* state, String& error) {
    if (lua_type(state, -1) == LUA_TSTRING) {
        error = lua_tostring(state, -1);
    } else {
        error.Format("(error object is a %s value)", lua_typename(state, lua_type(state, -1)));
    }
}

// ---------------------------------------------------------------------------
// Base library: loading text only

int PushLoadResult(lua_State* state, int status) {
    if (status == 0) return 1;
    lua_pushnil(state);
    lua_insert(state, -2);
    return 2;
}

// loadstring(text [, name]): byte code could be hand-made to break the interpreter, so only text is compiled.
int LoadStringRefusingBinary(lua_State* state) {
    size_t length = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    const char* name = luaL_optstring(state, 2, text);
    if (length && text[0] == LUA_SIGNATURE[0]) {
        lua_pushnil(state);
        lua_pushstring(state, kBinaryChunkRefused);
        return 2;
    }
    return PushLoadResult(state, luaL_loadbuffer(state, text, length, name));
}

struct PieceReader {
    bool bFirstPiece;
};

// Reads the next piece from the function at index 1, keeping it alive in slot 3; refuses a binary first piece.
const char* ReadPiece(lua_State* state, void* data, size_t* size) {
    PieceReader* reader = static_cast<PieceReader*>(data);
    luaL_checkstack(state, 2, "too many nested functions");
    lua_pushvalue(state, 1);
    lua_call(state, 0, 1);
    if (lua_isnil(state, -1)) {
        *size = 0;
        return nullptr;
    }
    if (!lua_isstring(state, -1)) luaL_error(state, "reader function must return a string");
    lua_replace(state, 3);
    const char* piece = lua_tolstring(state, 3, size);
    if (reader->bFirstPiece && *size) {
        reader->bFirstPiece = false;
        if (piece[0] == LUA_SIGNATURE[0]) luaL_error(state, kBinaryChunkRefused);
    }
    return piece;
}

// load(reader [, name]), refusing byte code as loadstring does.
int LoadRefusingBinary(lua_State* state) {
    const char* name = luaL_optstring(state, 2, "=(load)");
    luaL_checktype(state, 1, LUA_TFUNCTION);
    lua_settop(state, 3);
    PieceReader reader = {true};
    return PushLoadResult(state, lua_load(state, ReadPiece, &reader, name));
}

// Lua's own texts for a coroutine it cannot resume and for an error while handling an error.
const char* const kUnprotectedLuaMessages[] = {"C stack overflow", "cannot resume non-suspended coroutine",
                                               "error in error handling"};

struct LibrarySlots {
    int iMessageHandlerRef;
    int iProtectedEntryRef;
    int iThisKeyRef;
};

// Base and string functions only, without the two that read local files and the one that makes finalisers.
int OpenLibrariesStep(lua_State* state) {
    LibrarySlots* slots = static_cast<LibrarySlots*>(lua_touserdata(state, 1));
    lua_pushcfunction(state, luaopen_base);
    lua_call(state, 0, 0);
    lua_pushcfunction(state, luaopen_string);
    lua_call(state, 0, 0);
    lua_getglobal(state, "string");
    LUAPatternGuard_GuardStringLibrary(state);
    LUAStringRepeat_GuardStringLibrary(state);
    lua_pop(state, 1);
    lua_pushnil(state);
    lua_setfield(state, LUA_GLOBALSINDEX, "dofile");
    lua_pushnil(state);
    lua_setfield(state, LUA_GLOBALSINDEX, "loadfile");
    // newproxy is a script's only way to give an object a finaliser, and Lua runs finalisers with every hook off:
    // one that never returns would hold the player where the call time limit cannot reach it.
    lua_pushnil(state);
    lua_setfield(state, LUA_GLOBALSINDEX, "newproxy");
    lua_pushcfunction(state, LoadStringRefusingBinary);
    lua_setfield(state, LUA_GLOBALSINDEX, "loadstring");
    lua_pushcfunction(state, LoadRefusingBinary);
    lua_setfield(state, LUA_GLOBALSINDEX, "load");
    lua_pushcfunction(state, LUATimeLimit::ProtectedCallWithHandler);
    lua_setfield(state, LUA_GLOBALSINDEX, "xpcall");
    // The time limit's watchdog must know which coroutine runs, to stop it.
    lua_getglobal(state, "coroutine");
    lua_pushcfunction(state, LUATimeLimit::ResumeCoroutine);
    lua_setfield(state, -2, "resume");
    lua_pushcfunction(state, LUATimeLimit::WrapCoroutine);
    lua_setfield(state, -2, "wrap");
    lua_pop(state, 1);
    // Kept in the registry so that a call needs no new closure: calls into Lua allocate nothing once warm.
    lua_pushcfunction(state, LUARunError_MessageHandler);
    slots->iMessageHandlerRef = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_pushcfunction(state, ProtectedEntry);
    slots->iProtectedEntryRef = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_pushliteral(state, "this");
    slots->iThisKeyRef = luaL_ref(state, LUA_REGISTRYINDEX);
    // Lua makes these texts where no protected call catches a refusal: on a coroutine before resuming it (nested
    // too deep), and after a protected call has ended (an error while handling an error). With the script's memory
    // all taken, a refused text there would reach the panic function and end the player; held by the registry,
    // they are only looked up.
    for (const char* text : kUnprotectedLuaMessages) {
        lua_pushstring(state, text);
        luaL_ref(state, LUA_REGISTRYINDEX);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Steps run inside protected calls

void CollectGarbageStep(lua_State* state, void*) { lua_gc(state, LUA_GCCOLLECT, 0); }

struct PackageLoad {
    const ScriptAPIPackage* pPackage;
    const luaL_Reg* pFunctions;
};

void LoadPackageStep(lua_State* state, void* data) {
    const PackageLoad* load = static_cast<const PackageLoad*>(data);
    const ScriptAPIPackage* package = load->pPackage;
    luaL_register(state, package->GetName(), load->pFunctions);
    // Each push of a C function makes a new closure: an alias takes the value of the first name of its function,
    // so that both names are one function.
    for (const luaL_Reg* entry = load->pFunctions; entry->name; ++entry) {
        for (const luaL_Reg* earlier = load->pFunctions; earlier != entry; ++earlier) {
            if (earlier->func != entry->func) continue;
            lua_getfield(state, -1, earlier->name);
            lua_setfield(state, -2, entry->name);
            break;
        }
    }
    for (u32 i = 0; i < package->GetConstantsCount(); ++i) {
        const ScriptAPIConstantDesc* constant = package->GetConstantAt(i);
        if (!constant || !constant->pName) continue;
        lua_pushstring(state, constant->pName);
        if (constant->iType == ScriptAPIConstantDesc::kTypeNumber) {
            lua_pushnumber(state, constant->oValue.fNumber);
        } else if (constant->iType == ScriptAPIConstantDesc::kTypeString && constant->oValue.pString) {
            lua_pushstring(state, constant->oValue.pString);
        } else {
            lua_pushnil(state);
        }
        lua_settable(state, -3);
    }
}

// Pushes the global named by the first namespace, then each further namespace's field in turn.
void PushNamespaceTable(lua_State* state, const Array<String, 0>& namespaces) {
    lua_getfield(state, LUA_GLOBALSINDEX, namespaces[0].CStr());
    for (u32 i = 1; i < namespaces.GetCount(); ++i) {
        lua_getfield(state, -1, namespaces[i].CStr());
        lua_remove(state, -2);
    }
}

// Pushes the model's table: the field named by its Lua name inside its namespace, or the global of that name.
void PushModelTable(lua_State* state, const AIModel* model) {
    if (model->aLuaNamespaces.GetCount() == 0) {
        lua_getfield(state, LUA_GLOBALSINDEX, model->sLuaName.CStr());
        return;
    }
    PushNamespaceTable(state, model->aLuaNamespaces);
    lua_getfield(state, -1, model->sLuaName.CStr());
    lua_remove(state, -2);
}

struct ModelTables {
    Array<String, 11> aComponents;  // the namespaces, then the Lua name, each whole as calls look them up
    bool bKnownRoot;                // the first component is a root registration made before
    bool bRefused;                  // the first component names a global registration did not make
};

void BuildModelTablesStep(lua_State* state, void* data) {
    ModelTables* tables = static_cast<ModelTables*>(data);
    const char* root = tables->aComponents[0].CStr();
    if (tables->bKnownRoot) {
        lua_getfield(state, LUA_GLOBALSINDEX, root);
    } else {
        // A package, "this" or a script's global must not be replaced by a model's table.
        lua_pushstring(state, root);
        lua_rawget(state, LUA_GLOBALSINDEX);
        if (!lua_isnil(state, -1)) {
            tables->bRefused = true;
            return;
        }
        lua_pop(state, 1);
        lua_newtable(state);
    }
    // Each later component is a table inside the one before, as calls find them: a namespace keeps the table it
    // has, the model itself gets a fresh one. The root stays at the bottom.
    const u32 last = tables->aComponents.GetCount() - 1;
    for (u32 i = 1; i <= last; ++i) {
        const String& component = tables->aComponents[i];
        lua_pushlstring(state, component.CStr(), component.GetLength());
        if (i < last) {
            lua_pushvalue(state, -1);
            lua_gettable(state, -3);
            if (lua_istable(state, -1)) {
                lua_remove(state, -2);
                continue;
            }
            lua_pop(state, 1);
        }
        lua_newtable(state);
        lua_pushvalue(state, -2);
        lua_pushvalue(state, -2);
        lua_settable(state, -5);
        lua_remove(state, -2);
    }
    lua_settop(state, 1);
    if (!tables->bKnownRoot) lua_setfield(state, LUA_GLOBALSINDEX, root);
}

void BindThisStep(lua_State* state, void* data) {
    PushModelTable(state, static_cast<const AIModel*>(data));
    lua_setfield(state, LUA_GLOBALSINDEX, "this");
}

// Interns one name and keeps it in the registry: under the reference given, or under a new one.
struct NameIntern {
    const char* pText;
    int iKeyRef;  // LUA_NOREF for a new reference
};

void InternNameStep(lua_State* state, void* data) {
    NameIntern* intern = static_cast<NameIntern*>(data);
    lua_pushstring(state, intern->pText);
    if (intern->iKeyRef == LUA_NOREF) {
        intern->iKeyRef = luaL_ref(state, LUA_REGISTRYINDEX);
    } else {
        lua_rawseti(state, LUA_REGISTRYINDEX, intern->iKeyRef);
    }
}

// Interns the names a model's table is found by: its namespaces, then its Lua name.
struct PathIntern {
    const AIModel* pModel;
    Array<int, 11>* pKeys;
};

void InternPathStep(lua_State* state, void* data) {
    const PathIntern* intern = static_cast<const PathIntern*>(data);
    const AIModel* model = intern->pModel;
    const u32 count = model->aLuaNamespaces.GetCount();
    for (u32 i = 0; i <= count; ++i) {
        // Read as the calls by name read them: up to the first zero.
        lua_pushstring(state, i < count ? model->aLuaNamespaces[i].CStr() : model->sLuaName.CStr());
        const int key = luaL_ref(state, LUA_REGISTRYINDEX);
        if (intern->pKeys->Add(key) == Array<int, 11>::kInvalidIndex) {
            luaL_unref(state, LUA_REGISTRYINDEX, key);
            luaL_error(state, "not enough memory");
        }
    }
}

struct FunctionCall {
    AIStack* pStack;
    const Array<String, 0>* pNamespaces;
    const char* pTable;
    const char* pFunction;
    const AIArguments* pArguments;
};

void CallFunctionStep(lua_State* state, void* data) {
    const FunctionCall* call = static_cast<const FunctionCall*>(data);
    if (call->pTable) {
        if (call->pNamespaces->GetCount()) {
            PushNamespaceTable(state, *call->pNamespaces);
            lua_getfield(state, -1, call->pTable);
            lua_remove(state, -2);
        } else {
            lua_getfield(state, LUA_GLOBALSINDEX, call->pTable);
        }
        // The member itself is read raw: a model's table answers only what it holds.
        if (lua_istable(state, -1)) {
            lua_pushstring(state, call->pFunction);
            lua_rawget(state, -2);
        } else {
            lua_pushnil(state);
        }
        lua_remove(state, -2);
    } else {
        lua_getfield(state, LUA_GLOBALSINDEX, call->pFunction);
    }
    const int count = call->pArguments->GetCount();
    luaL_checkstack(state, count, "too many arguments");
    call->pArguments->Push(state, *call->pStack);
    lua_call(state, count, 0);
}

// A chunk to load and run; a load failure is reported in the fields, a run failure as a Lua error.
struct ChunkRun {
    const char* pBytes;
    size_t iSize;
    const Array<String, 0>* pNamespaces;  // the chunk's environment, or null for the globals
    bool bLoadFailed;
    String sLoadError;
};

void RunChunkStep(lua_State* state, void* data) {
    ChunkRun* run = static_cast<ChunkRun*>(data);
    // Lua runs compiled chunks unchecked, and a pack's come from outside.
    std::string refusal;
    if (LUAChunkCheck::IsCompiled(run->pBytes, run->iSize) &&
        !LUAChunkCheck::Verify(run->pBytes, run->iSize, refusal)) {
        run->bLoadFailed = true;
        run->sLoadError = ("compiled chunk refused: " + refusal).c_str();
        return;
    }
    // A null name: a compiled chunk keeps the source name in its byte code, text is named "?".
    if (luaL_loadbuffer(state, run->pBytes, run->iSize, nullptr) != 0) {
        run->bLoadFailed = true;
        TakeErrorText(state, run->sLoadError);
        return;
    }
    if (run->pNamespaces && run->pNamespaces->GetCount()) {
        PushNamespaceTable(state, *run->pNamespaces);
        if (!lua_istable(state, -1)) luaL_error(state, "namespace '%s' is not a table", (*run->pNamespaces)[0].CStr());
        lua_setfenv(state, -2);
    }
    lua_call(state, 0, 0);
}

// Gives every function of the model's table the ordinary globals, whatever environment created it.
void ResetEnvironmentsStep(lua_State* state, void* data) {
    const AIModel* model = static_cast<const AIModel*>(data);
    PushModelTable(state, model);
    if (!lua_istable(state, -1)) luaL_error(state, "the table of '%s' is gone", model->sLuaName.CStr());
    lua_pushnil(state);
    while (lua_next(state, -2)) {
        lua_pushvalue(state, LUA_GLOBALSINDEX);
        lua_setfenv(state, -2);
        lua_pop(state, 1);
    }
}

// ---------------------------------------------------------------------------
// Direct access, for the calls made every frame. Reading and writing tables
// without metatables runs no Lua code and so raises no error (short of memory
// for a new name); a string argument could start the collector, which may run
// a script's finaliser. Anything else takes the protected path.

// What a value on the stack is, for direct access.
enum TableKind { kNotATable, kPlainTable, kWatchedTable };

// Tells a table that no metamethod watches from one with a metatable and from any other value.
TableKind GetTableKind(lua_State* state, int index) {
    if (lua_type(state, index) != LUA_TTABLE) return kNotATable;
    if (!lua_getmetatable(state, index)) return kPlainTable;
    lua_pop(state, 1);
    return kWatchedTable;
}

// Whether the globals, always a table, have no metatable.
bool AreGlobalsPlain(lua_State* state) {
    if (!lua_getmetatable(state, LUA_GLOBALSINDEX)) return true;
    lua_pop(state, 1);
    return false;
}

// Pushes the table named by the namespaces, each a plain table; false when one is not. Either way one value is
// left on the stack, for the caller to use or drop.
bool PushPlainNamespaceTable(lua_State* state, const Array<String, 0>& namespaces) {
    lua_getfield(state, LUA_GLOBALSINDEX, namespaces[0].CStr());
    for (u32 i = 1; i < namespaces.GetCount(); ++i) {
        if (GetTableKind(state, -1) != kPlainTable) return false;
        lua_getfield(state, -1, namespaces[i].CStr());
        lua_replace(state, -2);
    }
    return GetTableKind(state, -1) == kPlainTable;
}

// Binds the global "this" to the model's table when nothing on the way has a metatable; false, with the stack as
// found, when the protected path must do it.
bool BindThisDirectly(lua_State* state, const AIModel* model) {
    if (!lua_checkstack(state, 2) || !AreGlobalsPlain(state)) return false;
    if (model->aLuaNamespaces.GetCount() == 0) {
        lua_getfield(state, LUA_GLOBALSINDEX, model->sLuaName.CStr());
    } else {
        if (!PushPlainNamespaceTable(state, model->aLuaNamespaces)) {
            lua_pop(state, 1);
            return false;
        }
        lua_getfield(state, -1, model->sLuaName.CStr());
        lua_replace(state, -2);
    }
    lua_setfield(state, LUA_GLOBALSINDEX, "this");
    return true;
}

// Pushes the function to call as CallFunctionStep finds it, when that needs no metamethod; false otherwise. The
// globals must be plain. The model's table may stay below the function: the caller's lua_settop drops it.
bool PushFunctionDirectly(lua_State* state, const FunctionCall& call) {
    if (!call.pTable) {
        lua_getfield(state, LUA_GLOBALSINDEX, call.pFunction);
        return true;
    }
    if (call.pNamespaces->GetCount()) {
        if (!PushPlainNamespaceTable(state, *call.pNamespaces)) return false;
        lua_getfield(state, -1, call.pTable);
    } else {
        lua_getfield(state, LUA_GLOBALSINDEX, call.pTable);
    }
    switch (GetTableKind(state, -1)) {
        case kPlainTable:
            lua_getfield(state, -1, call.pFunction);
            return true;
        case kNotATable:
            lua_pushnil(state);
            return true;
        default:
            return false;
    }
}

// What CallDirectly answers when the protected path must make the call.
const int kNotCalledDirectly = -2;

// Calls as CallFunctionStep does, without a protected lookup, when no metamethod can run on the way and pushing the
// arguments cannot raise; answers the lua_pcall status, or kNotCalledDirectly with the stack as found.
int CallDirectly(lua_State* state, int messageHandlerRef, const FunctionCall& call, String& error) {
    call.pStack->CompleteSetup();
    const AIArguments& arguments = *call.pArguments;
    if (arguments.PushMayRaise()) return kNotCalledDirectly;
    const int top = lua_gettop(state);
    // The handler, the namespace and model tables, the function and the arguments.
    if (!lua_checkstack(state, arguments.GetCount() + 4) || !AreGlobalsPlain(state)) return kNotCalledDirectly;
    lua_rawgeti(state, LUA_REGISTRYINDEX, messageHandlerRef);
    if (!PushFunctionDirectly(state, call)) {
        lua_settop(state, top);
        return kNotCalledDirectly;
    }
    arguments.Push(state, *call.pStack);
    int status;
    try {
        const LUATimedCall timed(state);
        status = lua_pcall(state, arguments.GetCount(), 0, top + 1);
    } catch (...) {
        status = -1;
    }
    if (status != 0) TakeErrorText(state, error);
    lua_settop(state, top);
    return status;
}

// The glue F.member=function(...)return ai.<function>("member",...)end, which hands a call on to the ai package with
// the member's name in front of its arguments.
String BuildForwardingGlue(const String& fullName, const String& member, const char* function) {
    String command = fullName;
    command += ".";
    command += member;
    command += "=function(...)return ai.";
    command += function;
    command += "(\"";
    command += member;
    command += "\",...)end\n";
    return command;
}

String BuildFullName(const Array<String, 0>& namespaces, const char* name) {
    String fullName;
    for (u32 i = 0; i < namespaces.GetCount(); ++i) {
        fullName += namespaces[i];
        fullName += ".";
    }
    fullName += name;
    return fullName;
}

// Compares two texts: the library's comparison reads a member name in a few wide steps rather than byte by byte.
inline bool IsSameText(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

u64 RegistryKey(const AIModel* model) { return static_cast<u64>(reinterpret_cast<uintptr_t>(model)); }

}  // namespace

// ---------------------------------------------------------------------------
// The records of the models, on every call's path

inline AIStackModelRecord* AIStack::FindModelRecord(const AIModel* model) const {
    // The model keeps the record of the stack that used it last: a frame over many models searches nothing.
    if (model && model->pRecordStack == this) return model->pStackRecord;
    return SearchModelRecord(model);
}

inline bool AIStack::IsModelRecordCurrent(const AIStackModelRecord* record, const AIModel* model) {
    return record->iLuaNameSerial == model->iLuaNameSerial && record->aPathKeys.GetCount() != 0;
}

inline AIStackModelRecord* AIStack::GetCurrentModelRecord(const AIModel* model) {
    AIStackModelRecord* record = FindModelRecord(model);
    if (record && IsModelRecordCurrent(record, model)) return record;
    return RefreshModelRecord(model);
}

inline int AIStack::GetMemberKey(AIStackModelRecord* record, u32 slot, const char* function) {
    if (slot < record->aMemberKeys.GetCount()) {
        const AIStackMemberName* key = record->aMemberKeys[slot];
        if (key && IsSameText(key->sName.CStr(), function)) return key->iKeyRef;
    }
    return InternMemberKey(record, slot, function);
}

// ---------------------------------------------------------------------------
// The state

AIStack* AIStack::pFirstStack = nullptr;

AIStack::AIStack()
    : pAIInstance(nullptr), pAPI(nullptr), pLuaState(nullptr), iMessageHandlerRef(LUA_NOREF),
      iProtectedEntryRef(LUA_NOREF), iThisKeyRef(LUA_NOREF), pPendingThis(nullptr), bGlobalsKnownPlain(false),
      pNextStack(pFirstStack) {
    pFirstStack = this;
    Reinit();
}

AIStack::~AIStack() {
    for (AIStack** link = &pFirstStack; *link; link = &(*link)->pNextStack) {
        if (*link == this) {
            *link = pNextStack;
            break;
        }
    }
    UnregisterAllAIModels();
    ForgetMemberNames();
    CloseState();
}

bool AIStack::Reinit() {
    UnregisterAllAIModels();
    ForgetMemberNames();
    aHandles.RemoveAll(false);
    pPendingThis = nullptr;
    CloseState();
    pLuaState = lua_newstate(LUAMemoryWrapper_alloc, nullptr);
    if (!pLuaState) {
        Log::Error(kLogCategoryScripting, "Unable to open the LUA state");
        return false;
    }
    lua_atpanic(pLuaState, OnLuaInterpretorPanic);
    LUATimeLimit::Watch(pLuaState);
    if (!OpenLibraries()) {
        Log::Error(kLogCategoryScripting, "Unable to open the LUA libraries");
        CloseState();
        return false;
    }
    if (pAPI) LoadAPI(pAPI);
    CollectGarbage();
    return true;
}

void AIStack::CloseState() {
    if (!pLuaState) return;
    LUATimeLimit::Forget(pLuaState);
    lua_close(pLuaState);
    pLuaState = nullptr;
}

bool AIStack::OpenLibraries() {
    LibrarySlots slots = {LUA_NOREF, LUA_NOREF, LUA_NOREF};
    if (lua_cpcall(pLuaState, OpenLibrariesStep, &slots) != 0) return false;
    iMessageHandlerRef = slots.iMessageHandlerRef;
    iProtectedEntryRef = slots.iProtectedEntryRef;
    iThisKeyRef = slots.iThisKeyRef;
    return WatchGlobals();
}

// ---------------------------------------------------------------------------
// Whether the globals are plain

// A call into a model reads the globals raw, which is sound only while they have no metatable: asking Lua costs
// a call on every call into a model. Scripts have two ways to give the globals a metatable (setmetatable on them,
// setfenv making a table with one the thread's globals), and both now make the next call ask again; the engine
// itself never gives them one.

inline bool AIStack::AreGlobalsKnownPlain() {
    if (!bGlobalsKnownPlain) bGlobalsKnownPlain = AreGlobalsPlain(pLuaState);
    return bGlobalsKnownPlain;
}

int AIStack::SetMetatableWatched(lua_State* state) {
    static_cast<AIStack*>(lua_touserdata(state, lua_upvalueindex(1)))->bGlobalsKnownPlain = false;
    const int type = lua_type(state, 2);
    luaL_checktype(state, 1, LUA_TTABLE);
    luaL_argcheck(state, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table expected");
    if (luaL_getmetafield(state, 1, "__metatable")) luaL_error(state, "cannot change a protected metatable");
    lua_settop(state, 2);
    lua_setmetatable(state, 1);
    return 1;
}

int AIStack::SetEnvironmentWatched(lua_State* state) {
    static_cast<AIStack*>(lua_touserdata(state, lua_upvalueindex(1)))->bGlobalsKnownPlain = false;
    luaL_checktype(state, 2, LUA_TTABLE);
    if (lua_isfunction(state, 1)) {
        lua_pushvalue(state, 1);
    } else {
        lua_Debug frame;
        const int level = luaL_checkint(state, 1);
        luaL_argcheck(state, level >= 0, 1, "level must be non-negative");
        if (lua_getstack(state, level, &frame) == 0) luaL_argerror(state, 1, "invalid level");
        lua_getinfo(state, "f", &frame);
        if (lua_isnil(state, -1)) luaL_error(state, "no function environment for tail call at level %d", level);
    }
    lua_pushvalue(state, 2);
    if (lua_isnumber(state, 1) && lua_tonumber(state, 1) == 0) {
        // Level 0: the environment of the running thread, its globals.
        lua_pushthread(state);
        lua_insert(state, -2);
        lua_setfenv(state, -2);
        return 0;
    }
    if (lua_iscfunction(state, -2) || lua_setfenv(state, -2) == 0) {
        luaL_error(state, "'setfenv' cannot change environment of given object");
    }
    return 1;
}

int AIStack::WatchGlobalsStep(lua_State* state) {
    void* stack = lua_touserdata(state, 1);
    lua_pushlightuserdata(state, stack);
    lua_pushcclosure(state, SetMetatableWatched, 1);
    lua_setfield(state, LUA_GLOBALSINDEX, "setmetatable");
    lua_pushlightuserdata(state, stack);
    lua_pushcclosure(state, SetEnvironmentWatched, 1);
    lua_setfield(state, LUA_GLOBALSINDEX, "setfenv");
    return 0;
}

bool AIStack::WatchGlobals() {
    bGlobalsKnownPlain = false;
    return lua_cpcall(pLuaState, WatchGlobalsStep, this) == 0;
}

int AIStack::OnLuaInterpretorPanic(lua_State*) {
    Log::Error(kLogCategoryScripting, "Panic in LUA !");
    return 1;
}

bool AIStack::RunProtected(void (*step)(lua_State* state, void* data), void* data, String& error) {
    if (pPendingThis) CompleteSetup();
    lua_State* state = pLuaState;
    const int top = lua_gettop(state);
    if (!lua_checkstack(state, 3)) {
        error = "stack overflow";
        return false;
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, iMessageHandlerRef);
    lua_rawgeti(state, LUA_REGISTRYINDEX, iProtectedEntryRef);
    StepCall call = {step, data};
    lua_pushlightuserdata(state, &call);
    int status;
    try {
        const LUATimedCall timed(state);
        status = lua_pcall(state, 1, 0, top + 1);
    } catch (...) {
        status = -1;
    }
    if (status != 0) TakeErrorText(state, error);
    lua_settop(state, top);
    return status == 0;
}

bool AIStack::CollectGarbage() {
    if (!pLuaState) return false;
    String error;
    if (RunProtected(CollectGarbageStep, nullptr, error)) return true;
    Log::WarningF(kLogCategoryScripting, "Error while collecting LUA garbage: %s", error.CStr());
    return false;
}

void AIStack::CallGC() { CollectGarbage(); }

u32 AIStack::GetGCCount() const { return pLuaState ? static_cast<u32>(lua_gc(pLuaState, LUA_GCCOUNT, 0)) : 0; }

u32 AIStack::GetGCThreshold() const { return 2 * GetGCCount(); }

// ---------------------------------------------------------------------------
// Packages

bool AIStack::LoadAPI(ScriptAPI* api) {
    pAPI = api;
    if (!pLuaState) return false;
    if (!api) return true;
    bool loaded = true;
    for (u32 i = 0; i < api->GetPackageCount(); ++i) {
        if (!LoadPackage(api->GetPackageAt(i))) loaded = false;
    }
    return loaded;
}

bool AIStack::LoadPackage(const ScriptAPIPackage* package) {
    if (!package || !package->GetName()) return false;
    // As long as the package needs: no package is refused for its size.
    Array<luaL_Reg, 11> functions;
    const u32 count = package->GetFunctionsCount();
    functions.Grow(count + 1);
    for (u32 i = 0; i < count; ++i) {
        const ScriptAPIFunctionDesc* record = package->GetFunctionAt(i);
        // A null name would end the list early; a null function could not be called.
        if (!record || !record->pName || !record->pFunction) continue;
        const luaL_Reg entry = {record->pName, record->pFunction};
        functions.Add(entry);
    }
    const luaL_Reg end = {nullptr, nullptr};
    if (functions.Add(end) == Array<luaL_Reg, 11>::kInvalidIndex) {
        Log::ErrorF(kLogCategoryScripting, "Not enough memory to load the script package '%s'", package->GetName());
        return false;
    }
    PackageLoad load = {package, &functions[0]};
    String error;
    if (RunProtected(LoadPackageStep, &load, error)) return true;
    Log::WarningF(kLogCategoryScripting, "Unable to load the script package '%s': %s", package->GetName(),
                  error.CStr());
    return false;
}

// ---------------------------------------------------------------------------
// Handles and the call-stack description

u32 AIStack::AddHandleGrowing(u32 type, void* pointer) {
    const u32 key = aHandles.GetCount() + 1;
    if (key == kInvalidHandle) return kInvalidHandle;
    // Past 1024 entries the container rule adds 1024 slots at a time, each time moving the whole table: a call
    // making 10^6 handles would spend its time copying. The table doubles instead (a failed doubling leaves the
    // container's own step to try).
    if (aHandles.GetCount() == aHandles.GetCapacity() && aHandles.GetCapacity() >= kHandleTableDoublingFrom) {
        aHandles.Grow(aHandles.GetCapacity());
    }
    const Handle handle = {type, pointer};
    if (aHandles.Add(handle) == Array<Handle, 11>::kInvalidIndex) return kInvalidHandle;
    return key;
}

void AIStack::ForgetHandlesTo(const void* pointer) {
    if (!pointer) return;
    for (AIStack* stack = pFirstStack; stack; stack = stack->pNextStack) {
        Array<Handle, 11>& handles = stack->aHandles;
        for (u32 i = 0; i < handles.GetCount(); ++i) {
            // Server and session handles carry a key, not an address.
            const u32 type = handles[i].iType;
            if (handles[i].pPointer == pointer && type != kHandleTypeServer && type != kHandleTypeSession) {
                handles[i].pPointer = nullptr;
            }
        }
    }
}

void AIStack::ForgetHandlesWhere(u32 type, bool (*doomed)(const void* pointer, void* context), void* context) {
    for (AIStack* stack = pFirstStack; stack; stack = stack->pNextStack) {
        Array<Handle, 11>& handles = stack->aHandles;
        for (u32 i = 0; i < handles.GetCount(); ++i) {
            Handle& handle = handles[i];
            if (handle.iType == type && handle.pPointer && doomed(handle.pPointer, context)) handle.pPointer = nullptr;
        }
    }
}

namespace {

// An XML subtree about to go, as the handle tables are swept for it. The subtree's elements and attributes are
// gathered once, the first time one is asked about, so that a sweep costs the tree's size plus the handles: walking
// each handle's ancestry instead would cost handles times depth.
struct DoomedXMLTree {
    const XMLNode* pRoot;
    bool bGathered = false;
    std::unordered_set<const void*> oElements;
    std::unordered_set<const void*> oAttrs;

    static bool HoldsElement(const void* pointer, void* context) {
        return static_cast<DoomedXMLTree*>(context)->Gathered().oElements.count(pointer) != 0;
    }
    static bool HoldsAttribute(const void* pointer, void* context) {
        return static_cast<DoomedXMLTree*>(context)->Gathered().oAttrs.count(pointer) != 0;
    }
    // Walks the subtree without recursion: hand-built trees can be deeper than the stack.
    DoomedXMLTree& Gathered() {
        if (bGathered) return *this;
        bGathered = true;
        std::vector<const XMLNode*> pending(1, pRoot);
        while (!pending.empty()) {
            const XMLNode* node = pending.back();
            pending.pop_back();
            oElements.insert(node);
            for (u32 i = 0; i < node->GetAttrCount(); ++i) oAttrs.insert(node->GetAttr(i));
            for (u32 i = 0; i < node->GetChildCount(); ++i) pending.push_back(node->GetChild(i));
        }
        return *this;
    }
};

}  // namespace

void AIStack::ForgetXMLHandlesInto(const XMLNode* root) {
    if (!root) return;
    DoomedXMLTree tree;
    tree.pRoot = root;
    ForgetHandlesWhere(kHandleTypeXMLElement, &DoomedXMLTree::HoldsElement, &tree);
    ForgetHandlesWhere(kHandleTypeXMLAttribute, &DoomedXMLTree::HoldsAttribute, &tree);
}

void AIStack::Reset() {
    if (pLuaState) lua_settop(pLuaState, 0);
    aHandles.RemoveAll(false);
}

void AIStack::AddCallstackDescr(int n, const char* text, char separator) {
    String item;
    item.Format("%c%i%c", separator, n, separator);
    sCallstackDescr += item;
    sCallstackDescr += text ? text : "";
}

void AIStack::AddCallstackDescr(int n, float value, char separator) {
    String item;
    item.Format("%c%i%c%f", separator, n, separator, value);
    sCallstackDescr += item;
}

void AIStack::AddCallstackDescr(int n, Handle* handle, char separator) {
    // The whole address: a 64-bit one cut to 32 bits would name something else.
    String item;
    item.Format("%c%i%c0x%llx", separator, n, separator,
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
    sCallstackDescr += item;
}

// ---------------------------------------------------------------------------
// Models

bool AIStack::IsAIModelRegistered(const AIModel* model) const { return FindModelRecord(model) != nullptr; }

AIStackModelRecord* AIStack::SearchModelRecord(const AIModel* model) const {
    if (!model) return nullptr;
    u32 index;
    if (!aRegisteredModels.SearchIndex(RegistryKey(model), index)) return nullptr;
    AIStackModelRecord* record = aRegisteredModels.GetValueAt(index);
    record->pModel->pRecordStack = const_cast<AIStack*>(this);
    record->pModel->pStackRecord = record;
    return record;
}

bool AIStack::InternModelPath(AIStackModelRecord* record) {
    // A binding still owed is made while the names it was meant with are kept.
    if (pPendingThis) CompleteSetup();
    for (u32 i = 0; i < record->aPathKeys.GetCount(); ++i) {
        luaL_unref(pLuaState, LUA_REGISTRYINDEX, record->aPathKeys[i]);
    }
    record->aPathKeys.RemoveAll(false);
    record->iRootNameKeyRef = LUA_NOREF;
    PathIntern intern = {record->pModel, &record->aPathKeys};
    String error;
    if (!RunProtected(InternPathStep, &intern, error)) {
        // No part of the path is kept: the record is not current until every name is interned.
        for (u32 i = 0; i < record->aPathKeys.GetCount(); ++i) {
            luaL_unref(pLuaState, LUA_REGISTRYINDEX, record->aPathKeys[i]);
        }
        record->aPathKeys.RemoveAll(false);
        Log::WarningF(kLogCategoryScripting, "Unable to keep the names of AIModel '%s': %s",
                      record->pModel->GetName().CStr(), error.CStr());
        return false;
    }
    record->iLuaNameSerial = record->pModel->iLuaNameSerial;
    if (record->aPathKeys.GetCount() == 1) record->iRootNameKeyRef = record->aPathKeys[0];
    return true;
}

AIStackModelRecord* AIStack::RefreshModelRecord(const AIModel* model) {
    AIStackModelRecord* record = FindModelRecord(model);
    if (!record) return nullptr;
    // Renamed since its names were interned (or interning failed): the names as they are now.
    if (!IsModelRecordCurrent(record, model) && !InternModelPath(record)) return nullptr;
    return record;
}

int AIStack::InternMemberKey(AIStackModelRecord* record, u32 slot, const char* function) {
    if (slot == kNoMemberSlot) return LUA_NOREF;
    typedef Array<const AIStackMemberName*, 11> MemberKeys;
    while (record->aMemberKeys.GetCount() <= slot) {
        if (record->aMemberKeys.Add(nullptr) == MemberKeys::kInvalidIndex) return LUA_NOREF;
    }
    // The slot is new, or names another member now (the model was reloaded).
    const AIStackMemberName* key = FindMemberName(function);
    record->aMemberKeys[slot] = key;
    return key ? key->iKeyRef : LUA_NOREF;
}

const AIStackMemberName* AIStack::FindMemberName(const char* function) {
    const String name(function);
    AIStackMemberName* const* found = aMemberNames.Get(name);
    if (found) return *found;
    NameIntern intern = {function, LUA_NOREF};
    String error;
    if (!RunProtected(InternNameStep, &intern, error)) return nullptr;
    AIStackMemberName* entry = new (std::nothrow) AIStackMemberName{name, intern.iKeyRef};
    if (entry && aMemberNames.Add(name, entry)) return entry;
    delete entry;
    luaL_unref(pLuaState, LUA_REGISTRYINDEX, intern.iKeyRef);
    return nullptr;
}

void AIStack::ForgetMemberNames() {
    for (u32 i = 0; i < aMemberNames.GetCount(); ++i) delete aMemberNames.GetValueAt(i);
    aMemberNames.RemoveAll(true);
}

void AIStack::ReleaseModelRecord(AIStackModelRecord* record) {
    // A binding owed to the model is made while its names are still kept.
    if (pPendingThis == record) CompleteSetup();
    if (pLuaState) {
        for (u32 i = 0; i < record->aPathKeys.GetCount(); ++i) {
            luaL_unref(pLuaState, LUA_REGISTRYINDEX, record->aPathKeys[i]);
        }
    }
    AIModel* model = record->pModel;
    if (model->pStackRecord == record) {
        model->pRecordStack = nullptr;
        model->pStackRecord = nullptr;
    }
    delete record;
}

bool AIStack::PushModelTableDirectly(const AIStackModelRecord* record) const {
    lua_State* state = pLuaState;
    lua_rawgeti(state, LUA_REGISTRYINDEX, record->aPathKeys[0]);
    lua_rawget(state, LUA_GLOBALSINDEX);
    for (u32 i = 1; i < record->aPathKeys.GetCount(); ++i) {
        if (GetTableKind(state, -1) != kPlainTable) {
            lua_pop(state, 1);
            return false;
        }
        lua_rawgeti(state, LUA_REGISTRYINDEX, record->aPathKeys[i]);
        lua_rawget(state, -2);
        lua_replace(state, -2);
    }
    return true;
}

bool AIStack::RegisterAIModel(AIModel* model) {
    if (!model || !pLuaState) return false;
    if (model->sLuaName.IsEmpty()) model->ComputeLuaNameAndNamespaces();
    const String fullName = BuildFullName(model->aLuaNamespaces, model->sLuaName.CStr());
    bool registered = BuildModelTables(model, fullName);
    if (registered) {
        RunModelGlue(model, fullName);
        registered = RunModelScripts(model, fullName);
        CollectGarbage();
    }
    if (registered && !AddModelRecord(model)) registered = false;
    if (!registered) {
        Log::WarningF(kLogCategoryScripting, "Failed Registering AIModel '%s'", fullName.CStr());
        return false;
    }
    model->AddRef();
    Log::MessageF(kLogCategoryScripting, "Registered AIModel '%s'", fullName.CStr());
    return true;
}

bool AIStack::BuildModelTables(const AIModel* model, const String& fullName) {
    // The names are not split at their dots: a dot inside a model's or a folder's name is part of that name for
    // the calls, so it must be for the tables too.
    ModelTables tables;
    for (u32 i = 0; i < model->aLuaNamespaces.GetCount(); ++i) tables.aComponents.Add(model->aLuaNamespaces[i]);
    tables.aComponents.Add(model->sLuaName);
    u32 index;
    tables.bKnownRoot = aNamespaceRoots.SearchIndex(tables.aComponents[0], index);
    tables.bRefused = false;
    String error;
    if (!RunProtected(BuildModelTablesStep, &tables, error)) {
        Log::WarningF(kLogCategoryScripting, "Unable to build the tables of AIModel '%s': %s", fullName.CStr(),
                      error.CStr());
        return false;
    }
    if (tables.bRefused) return false;
    if (!tables.bKnownRoot) aNamespaceRoots.Add(tables.aComponents[0], tables.aComponents[0]);
    return true;
}

void AIStack::RunModelGlue(const AIModel* model, const String& fullName) {
    // Each command is built to its own length: no name is too long for it.
    for (u32 i = 0; i < model->aVariables.GetCount(); ++i) {
        RunCommand(BuildForwardingGlue(fullName, model->aVariables.GetKeyAt(i), "set").CStr());
    }
    String command;
    for (const char* glue : kModelGlue) {
        command = fullName;
        command += glue;
        RunCommand(command.CStr());
    }
}

bool AIStack::RunModelScripts(AIModel* model, const String& fullName) {
    bool succeeded = true;
    for (u32 i = 0; i < model->aFunctions.GetCount(); ++i) {
        Script* script = model->aFunctions.GetValueAt(i).pScript;
        if (script && !RunScript(script, model)) succeeded = false;
    }
    for (u32 i = 0; i < model->aStates.GetCount(); ++i) {
        const AIState& state = model->aStates.GetValueAt(i);
        for (Script* script : {state.pOnEnterScript, state.pOnLoopScript, state.pOnLeaveScript}) {
            if (script && !RunScript(script, model)) succeeded = false;
        }
        // this.S() switches the running instance to the state S.
        RunCommand(BuildForwardingGlue(fullName, model->aStates.GetKeyAt(i), "sendStateChange").CStr());
    }
    for (u32 i = 0; i < model->aHandlers.GetCount(); ++i) {
        Script* script = model->aHandlers.GetValueAt(i).pScript;
        if (script && !RunScript(script, model)) succeeded = false;
    }
    return succeeded;
}

bool AIStack::AddModelRecord(AIModel* model) {
    AIStackModelRecord* record = new (std::nothrow) AIStackModelRecord;
    if (!record) return false;
    record->pModel = model;
    record->iLuaNameSerial = model->iLuaNameSerial;
    if (!aRegisteredModels.Add(RegistryKey(model), record)) {
        delete record;
        return false;
    }
    // Without its names interned the model is still called, by its names.
    InternModelPath(record);
    return true;
}

void AIStack::UnregisterAIModel(AIModel* model) {
    u32 index;
    if (!model || !aRegisteredModels.SearchIndex(RegistryKey(model), index)) return;
    AIStackModelRecord* record = aRegisteredModels.GetValueAt(index);
    aRegisteredModels.RemoveAt(index);
    Log::MessageF(kLogCategoryScripting, "Unregistered AIModel '%s'", model->GetName().CStr());
    ReleaseModelRecord(record);
    model->Release();
}

void AIStack::UnregisterAllAIModels() {
    while (aRegisteredModels.GetCount()) UnregisterAIModel(aRegisteredModels.GetValueAt(0)->pModel);
    aNamespaceRoots.RemoveAll(true);
    Log::Message(kLogCategoryScripting, "Unregistered All AIModels");
}

// ---------------------------------------------------------------------------
// Calls

bool AIStack::SetupAIInstance(AIInstance* instance) {
    // The Lua stack stays as it is: a nested call runs inside a script function whose arguments are still there.
    if (aHandles.GetCount()) aHandles.RemoveAll(false);
    if (pPendingThis) CompleteSetup();
    pAIInstance = instance;
    const AIModel* model = instance ? instance->GetModel() : nullptr;
    if (!pLuaState || !model) return false;
    // A model at the root of plain globals, whose names are kept as they are now: a raw read of the globals
    // cannot fail, so the binding is sure and is left to whatever comes next.
    if (model->pRecordStack == this) {
        const AIStackModelRecord* record = model->pStackRecord;
        if (record->iRootNameKeyRef != LUA_NOREF && record->iLuaNameSerial == model->iLuaNameSerial &&
            AreGlobalsKnownPlain()) {
            pPendingThis = record;
            return true;
        }
    }
    return BindThis(model);
}

bool AIStack::BindThis(const AIModel* model) {
    const AIStackModelRecord* record = GetCurrentModelRecord(model);
    if (record && record->iRootNameKeyRef != LUA_NOREF && AreGlobalsPlain(pLuaState)) {
        pPendingThis = record;
        return true;
    }
    if (record ? BindThisToRecord(record) : BindThisDirectly(pLuaState, model)) return true;
    String error;
    if (RunProtected(BindThisStep, const_cast<AIModel*>(model), error)) return true;
    const String fullName = BuildFullName(model->aLuaNamespaces, model->sLuaName.CStr());
    Log::WarningF(kLogCategoryScripting, "Unable to bind this to AIModel '%s': %s", fullName.CStr(), error.CStr());
    return false;
}

void AIStack::CompleteSetup() const {
    const AIStackModelRecord* record = pPendingThis;
    if (!record) return;
    pPendingThis = nullptr;
    // Nothing ran since the setup found the globals plain; only a stack filled meanwhile stops the binding.
    if (!BindThisToRecord(record)) {
        Log::WarningF(kLogCategoryScripting, "Unable to bind this to AIModel '%s': stack overflow",
                      record->pModel->GetName().CStr());
    }
}

bool AIStack::BindThisToRecord(const AIStackModelRecord* record) const {
    lua_State* state = pLuaState;
    // "this", the namespace being walked and the next name.
    if (!HasRoomFor(state, 3) || !AreGlobalsPlain(state)) return false;
    lua_rawgeti(state, LUA_REGISTRYINDEX, iThisKeyRef);
    if (!PushModelTableDirectly(record)) {
        lua_pop(state, 1);
        return false;
    }
    lua_rawset(state, LUA_GLOBALSINDEX);
    return true;
}

__attribute__((always_inline)) inline int AIStack::PushArgumentsAndCall(const AIModel* model, const char* function,
                                                                       const AIArguments& arguments, int argc) {
    lua_State* state = pLuaState;
    if (argc) arguments.Push(state, *this);
    // Below the function and its arguments: the model's table, then the handler.
    int status;
    try {
        const LUATimedCall timed(state);
        status = lua_pcall(state, argc, 0, -(argc + 3));
    } catch (...) {
        status = -1;
    }
    if (status == 0) {
        lua_settop(state, -3);
        return 0;
    }
    LogMemberCallError(model, function, 3);
    return status;
}

int AIStack::CallMemberDirectly(AIStackModelRecord* record, u32 slot, const char* function,
                                const AIArguments& arguments) {
    if (arguments.PushMayRaise()) return kNotCalledDirectly;
    lua_State* state = pLuaState;
    const int argc = arguments.GetCount();
    // Interning a new name runs a protected call of its own, which makes any binding owed: before anything else.
    const int key = GetMemberKey(record, slot, function);
    // The handler, the model's table ("this" and it again, or the namespace being walked and the next name), the
    // function and the arguments.
    if (!HasRoomFor(state, argc + 5)) return kNotCalledDirectly;
    // The binding owed to this model is made here, from the table the call reads anyway; nothing ran since its
    // setup found the globals plain. Any other binding owed is made first.
    const bool bindThis = pPendingThis == record;
    if (bindThis) {
        pPendingThis = nullptr;
    } else {
        CompleteSetup();
        if (!AreGlobalsPlain(state)) return kNotCalledDirectly;
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, iMessageHandlerRef);
    if (record->iRootNameKeyRef != LUA_NOREF) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, record->iRootNameKeyRef);
        lua_rawget(state, LUA_GLOBALSINDEX);
    } else if (!PushModelTableDirectly(record)) {
        lua_pop(state, 1);
        return kNotCalledDirectly;
    }
    if (bindThis) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, iThisKeyRef);
        lua_pushvalue(state, -2);
        lua_rawset(state, LUA_GLOBALSINDEX);
    }
    // The member is read raw, as the protected path reads it; a name not kept interned is read as a field of a
    // table that no metamethod watches.
    if (lua_type(state, -1) != LUA_TTABLE) {
        lua_pushnil(state);
    } else if (key != LUA_NOREF) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, key);
        lua_rawget(state, -2);
    } else if (GetTableKind(state, -1) == kPlainTable) {
        lua_getfield(state, -1, function);
    } else {
        lua_pop(state, 2);
        return kNotCalledDirectly;
    }
    return PushArgumentsAndCall(record->pModel, function, arguments, argc);
}

void AIStack::LogMemberCallError(const AIModel* model, const char* function, int count) {
    String error;
    TakeErrorText(pLuaState, error);
    lua_pop(pLuaState, count);
    LogCallError(model->aLuaNamespaces, model->sLuaName.CStr(), function, error);
}

bool AIStack::CallFunction(const AIModel* model, u32 slot, const char* function, const AIArguments& arguments) {
    lua_State* state = pLuaState;
    if (!state || !function || !model) return false;
    // The common call, made without leaving this function: a model at the root of the globals, kept by this stack
    // with its names as they are now, a member whose name the slot keeps, and arguments that cannot raise.
    AIStackModelRecord* record = model->pRecordStack == this ? model->pStackRecord : nullptr;
    const int argc = arguments.GetCount();
    if (!record || record->iRootNameKeyRef == LUA_NOREF || record->iLuaNameSerial != model->iLuaNameSerial ||
        slot >= record->aMemberKeys.GetCount() || arguments.PushMayRaise()) {
        return CallMember(model, slot, function, arguments);
    }
    const AIStackMemberName* key = record->aMemberKeys[slot];
    // The handler, the model's table, "this" and the table again, the function and the arguments.
    if (!key || !IsSameText(key->sName.CStr(), function) || !HasRoomFor(state, argc + 5)) {
        return CallMember(model, slot, function, arguments);
    }
    // The binding owed to this model is made here, from the table the call reads anyway; nothing ran since its
    // setup found the globals plain. Any other binding owed is made first.
    const bool bindThis = pPendingThis == record;
    if (bindThis) {
        pPendingThis = nullptr;
    } else {
        if (pPendingThis) CompleteSetup();
        if (!AreGlobalsKnownPlain()) return CallMember(model, slot, function, arguments);
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, iMessageHandlerRef);
    lua_rawgeti(state, LUA_REGISTRYINDEX, record->iRootNameKeyRef);
    lua_rawget(state, LUA_GLOBALSINDEX);
    if (bindThis) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, iThisKeyRef);
        lua_pushvalue(state, -2);
        lua_rawset(state, LUA_GLOBALSINDEX);
    }
    // The member is read raw, as the protected path reads it.
    if (lua_type(state, -1) == LUA_TTABLE) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, key->iKeyRef);
        lua_rawget(state, -2);
    } else {
        lua_pushnil(state);
    }
    return PushArgumentsAndCall(model, function, arguments, argc) == 0;
}

bool AIStack::CallMember(const AIModel* model, u32 slot, const char* function, const AIArguments& arguments) {
    AIStackModelRecord* record = GetCurrentModelRecord(model);
    if (!record) return CallFunction(model->aLuaNamespaces, model->sLuaName.CStr(), function, arguments);
    const int status = CallMemberDirectly(record, slot, function, arguments);
    if (status != kNotCalledDirectly) return status == 0;
    return CallMemberProtected(model, function, arguments);
}

bool AIStack::CallMemberProtected(const AIModel* model, const char* function, const AIArguments& arguments) {
    FunctionCall call = {this, &model->aLuaNamespaces, model->sLuaName.CStr(), function, &arguments};
    String error;
    if (RunProtected(CallFunctionStep, &call, error)) return true;
    LogCallError(model->aLuaNamespaces, model->sLuaName.CStr(), function, error);
    return false;
}

void AIStack::LogCallError(const Array<String, 0>& namespaces, const char* table, const char* function,
                           const String& error) {
    const String tableName = table ? BuildFullName(namespaces, table) : String();
    Log::WarningF(kLogCategoryScripting, "Error calling '%s%s%s': %s", tableName.CStr(), table ? "." : "", function,
                  error.CStr());
}

bool AIStack::CallFunction(const Array<String, 0>& namespaces, const char* table, const char* function, u8 argc,
                           const AIVariable* args) {
    return CallFunction(namespaces, table, function, AIVariableArguments(argc, args));
}

bool AIStack::CallFunction(const Array<String, 0>& namespaces, const char* table, const char* function,
                           const AIArguments& arguments) {
    if (!pLuaState || !function) return false;
    FunctionCall call = {this, &namespaces, table, function, &arguments};
    String error;
    int status = CallDirectly(pLuaState, iMessageHandlerRef, call, error);
    if (status == kNotCalledDirectly) status = RunProtected(CallFunctionStep, &call, error) ? 0 : 1;
    if (status == 0) return true;
    LogCallError(namespaces, table, function, error);
    return false;
}

bool AIStack::RunScript(Script* script, const AIModel* model) {
    if (!script || !pLuaState) return false;
    ChunkRun run = {nullptr, 0, model ? &model->aLuaNamespaces : nullptr, false, String()};
    const Buffer& byteCode = script->GetByteCode();
    if (byteCode.GetSize()) {
        run.pBytes = reinterpret_cast<const char*>(byteCode.GetData());
        run.iSize = byteCode.GetSize();
    } else if (!script->GetText().IsEmpty()) {
        run.pBytes = script->GetText().CStr();
        run.iSize = script->GetText().GetLength();
    } else {
        return true;
    }
    String error;
    bool succeeded = RunProtected(RunChunkStep, &run, error) && !run.bLoadFailed;
    if (run.bLoadFailed) {
        Log::Warning(kLogCategoryScripting, "LUA Error ! Unable to load buffer");
        Log::WarningF(kLogCategoryScripting, "Script '%s': %s", script->GetName().CStr(), run.sLoadError.CStr());
        Kernel::GetInstance()->SetLastAIErrorScript(script);
        return false;
    }
    if (!succeeded) {
        Log::WarningF(kLogCategoryScripting, "Error running script '%s': %s", script->GetName().CStr(), error.CStr());
        Kernel::GetInstance()->SetLastAIErrorScript(script);
    }
    if (model && model->aLuaNamespaces.GetCount()) {
        String walkError;
        if (!RunProtected(ResetEnvironmentsStep, const_cast<AIModel*>(model), walkError)) {
            Log::WarningF(kLogCategoryScripting, "Error running script '%s': %s", script->GetName().CStr(),
                          walkError.CStr());
            succeeded = false;
        }
    }
    return succeeded;
}

bool AIStack::RunCommand(const char* text) {
    if (!text || !*text) return true;
    if (!pLuaState) return false;
    ChunkRun run = {text, std::strlen(text), nullptr, false, String()};
    String error;
    const bool ran = RunProtected(RunChunkStep, &run, error);
    if (run.bLoadFailed) {
        Log::Warning(kLogCategoryScripting, run.sLoadError.CStr());
        return false;
    }
    if (!ran) Log::WarningF(kLogCategoryScripting, "Error running command: %s", error.CStr());
    return ran;
}

}  // namespace EngineCore
}  // namespace Veltane
