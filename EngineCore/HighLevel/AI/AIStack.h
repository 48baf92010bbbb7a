#pragma once

#include "EngineCore/HighLevel/AI/AIArguments.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable64.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Types.h"

struct lua_State;

namespace Veltane {
namespace EngineCore {

class AIArguments;
class AIInstance;
class AIModel;
class AIVariable;
class Script;
class ScriptAPI;
class XMLNode;
class ScriptAPIPackage;

// A member name interned in an AI stack's Lua state and held in its registry. Models share it: every model's
// onEnterFrame is called by the same string, so a frame over many models reads one name and one reference.
struct AIStackMemberName {
    String sName;    // the name
    int iKeyRef;     // its registry reference
};

// What an AI stack keeps of a model it registered: the model's names interned
// in its Lua state and held in the registry, so that a call reaches the model's
// table and members through raw reads by those strings instead of hashing the
// texts again each time. Only names are kept, never the tables or functions
// they lead to: every call still reads the globals as they are now, so a script
// that replaces a member, a namespace or the model's table is seen at once.
struct AIStackModelRecord {
    AIModel* pModel;                  // holds the registration's reference
    u32 iLuaNameSerial;               // the model's name serial when aPathKeys were interned
    int iRootNameKeyRef = -2;         // the Lua name's reference for a model at the root of the globals
    Array<const AIStackMemberName*, 11> aMemberKeys;  // by member slot, as the caller numbers its members; null: none
    Array<int, 11> aPathKeys;         // registry references of the namespaces' names, then of the Lua name
};

// The script host of one game: its Lua state with the script packages loaded,
// the table of temporary handles through which scripts name engine things,
// and the AI models registered in the state. Every call the engine makes into
// Lua is a protected call with the engine's message handler: a script that
// raises an error, breaks a global or leaves values behind is reported in the
// log and the call answers false; the Lua stack is left as it was found.
class AIStack {
public:
    // One entry of the handle table.
    struct Handle {
        u32 iType;        // HandleType
        void* pPointer;   // the thing itself; the stack holds no reference on it
    };
    // The kinds of things handed to scripts.
    enum HandleType : u32 {
        kHandleTypeObject = 2,
        kHandleTypeUser = 3,
        kHandleTypeScene = 4,
        kHandleTypeHUDComponent = 5,
        kHandleTypeHUDAction = 6,
        kHandleTypeHUDTimer = 7,
        kHandleTypeTable = 8,
        kHandleTypeServer = 9,
        kHandleTypeSession = 10,
        kHandleTypeHashTable = 11,
        kHandleTypeXML = 12,
        kHandleTypeXMLElement = 13,
        kHandleTypeXMLAttribute = 14,
        kHandleTypePixelMap = 15,
    };
    // What CreateTemporaryHandle answers when it cannot add the handle.
    static constexpr u32 kInvalidHandle = 0xFFFFFFFFu;
    // The member slot of a call whose member name is not kept interned.
    static constexpr u32 kNoMemberSlot = 0xFFFFFFFFu;

    // Opens a state with the base and string functions; no package is loaded until LoadAPI.
    AIStack();
    // Unregisters every model and closes the state.
    virtual ~AIStack();

    // Unregisters every model, closes the state and opens a new one, loading the packages of the API last given to
    // LoadAPI; false, with no state, when the state cannot be opened.
    virtual bool Reinit();
    // Remembers the API and loads each of its packages into the state; false, logged, when a package cannot be
    // loaded (the others still are).
    bool LoadAPI(ScriptAPI* api);
    // Adds a handle and returns its key (1, 2, 3 ... since the last reset), or kInvalidHandle.
    u32 CreateTemporaryHandle(u32 type, void* pointer) {
        const u32 count = aHandles.GetCount();
        if (count == aHandles.GetCapacity()) return AddHandleGrowing(type, pointer);
        const Handle handle = {type, pointer};
        aHandles.Add(handle);
        return count + 1;
    }
    // Returns the entry of a handle key, or null when the key names nothing.
    const Handle* GetHandle(u32 key) const {
        // Keys are handed out as 1, 2, 3 ... and never removed one by one: a key sits at its own value minus one
        // (key 0 wraps past every index).
        const u32 index = key - 1;
        return index < aHandles.GetCount() ? &aHandles[index] : nullptr;
    }
    // Clears the pointer of every handle naming `pointer`, in every AI stack: the thing is being freed, and a
    // handle to it must resolve to nothing from now on.
    static void ForgetHandlesTo(const void* pointer);
    // Clears the pointer of every handle of `type`, in every AI stack, for which `doomed(pointer, context)` is
    // true: many things are being freed at once, and one pass over the tables costs less than one per thing.
    static void ForgetHandlesWhere(u32 type, bool (*doomed)(const void* pointer, void* context), void* context);
    // Clears every element and attribute handle into the XML subtree of `root` (the root included), in every AI
    // stack: the subtree is about to be destroyed or replaced.
    static void ForgetXMLHandlesInto(const XMLNode* root);
    // Empties the Lua stack and the handle table.
    void Reset();
    // Returns the instance set up for the call in progress (it stays set after the call).
    AIInstance* GetAIInstance() const { return pAIInstance; }
    // Runs a full garbage collection now.
    void CallGC();
    // Returns the kilobytes Lua has in use.
    u32 GetGCCount() const;
    // Returns the kilobytes at which Lua collects next: twice what a full collection leaves.
    u32 GetGCThreshold() const;
    // Appends "<separator><n><separator><text>" to the call-stack description.
    void AddCallstackDescr(int n, const char* text, char separator);
    // Appends "<separator><n><separator><value as %f>".
    void AddCallstackDescr(int n, float value, char separator);
    // Appends "<separator><n><separator>0x<address of the entry>".
    void AddCallstackDescr(int n, Handle* handle, char separator);
    // Returns the call-stack description.
    const String& GetCallstackDescr() const { return sCallstackDescr; }
    // Empties the call-stack description.
    void ClearCallstackDescr() { sCallstackDescr.Empty(); }
    // Returns the Lua state, null only when opening it failed; "this" is bound as the last SetupAIInstance asked.
    lua_State* GetLuaState() const {
        if (pPendingThis) CompleteSetup();
        return pLuaState;
    }
    // Binds "this" now when the last SetupAIInstance left it to the call that follows: needed before Lua code goes
    // on without a call from the stack (a script resuming after a nested call).
    void CompleteSetup() const;

    // Builds the model's tables, runs its glue and all its scripts and adds it to the registry with a reference;
    // false, logged, when a script fails, when its name is taken by a global that registration did not make, or
    // when it is registered already.
    bool RegisterAIModel(AIModel* model);
    // Removes the model from the registry and releases it; its Lua tables stay. Nothing for a model not registered.
    void UnregisterAIModel(AIModel* model);
    // Unregisters every model and forgets the namespace roots.
    void UnregisterAllAIModels();
    // Returns whether the model is in the registry.
    bool IsAIModelRegistered(const AIModel* model) const;
    // Prepares a call into the instance: empties the handle table, makes it the current instance and binds the
    // global "this" to its model's table; false, logged, when the table cannot be reached. For a model at the root
    // of the globals the binding is left to the next call, which reads the table anyway, and made first by
    // anything else that runs Lua code or reaches the state.
    bool SetupAIInstance(AIInstance* instance);
    // Calls the member `function` of the model's table, found as the call by names below finds it. `slot` numbers
    // the member for the caller (kNoMemberSlot for none): the member's interned name is kept under it and used
    // while the slot still names `function`. A model not registered here is called by its names.
    bool CallFunction(const AIModel* model, u32 slot, const char* function, const AIArguments& arguments);
    // As above, with `argc` arguments held as AI variables.
    bool CallFunction(const AIModel* model, u32 slot, const char* function, u8 argc, const AIVariable* args) {
        return CallFunction(model, slot, function, AIVariableArguments(argc, args));
    }
    // Calls `function` of the table `table` (inside the namespaces), or the global `function` when `table` is null,
    // with `argc` arguments; results are dropped. True when it ran without error; an error is logged.
    bool CallFunction(const Array<String, 0>& namespaces, const char* table, const char* function, u8 argc,
                      const AIVariable* args);
    // As above, the arguments pushed by their holder.
    bool CallFunction(const Array<String, 0>& namespaces, const char* table, const char* function,
                      const AIArguments& arguments);
    // Loads and runs one script of the model (byte code, else text); with a namespace the chunk runs in the
    // namespace table. False, logged, when it does not load or fails; the kernel then keeps the script as the last
    // one in error.
    bool RunScript(Script* script, const AIModel* model);
    // Compiles and runs a text chunk; true for an empty text. False, logged, when it does not compile or fails.
    bool RunCommand(const char* text);

private:
    AIStack(const AIStack&) = delete;
    AIStack& operator=(const AIStack&) = delete;

    // CreateTemporaryHandle when the table is full.
    u32 AddHandleGrowing(u32 type, void* pointer);
    // Runs `step` inside a protected call with the message handler; the Lua stack is left as found. False, with
    // the error text in `error`, when it raised an error.
    bool RunProtected(void (*step)(lua_State* state, void* data), void* data, String& error);
    // Opens the state's libraries and keeps the message handler and the protected-call entry in its registry.
    bool OpenLibraries();
    // Closes the state, if there is one, once the time limit no longer reaches it.
    void CloseState();
    // Loads one package; false, logged, when it cannot.
    bool LoadPackage(const ScriptAPIPackage* package);
    // Runs a full collection in a protected call.
    bool CollectGarbage();
    // Builds the tables of the model, whose full name `fullName` names it in the log; false, logged, when it may
    // not or cannot.
    bool BuildModelTables(const AIModel* model, const String& fullName);
    // Runs the glue commands that give the model its variable and messaging accessors.
    void RunModelGlue(const AIModel* model, const String& fullName);
    // Runs every script of the model; false when one failed (all still run).
    bool RunModelScripts(AIModel* model, const String& fullName);

    // Returns the record of a model registered here, or null: the one the model keeps when this stack used it
    // last, else the one searched for.
    inline AIStackModelRecord* FindModelRecord(const AIModel* model) const;
    // Searches the records for the model's and makes the model keep it; null when it is not registered here.
    AIStackModelRecord* SearchModelRecord(const AIModel* model) const;
    // Returns whether the record's interned names are the model's names as they are now.
    static inline bool IsModelRecordCurrent(const AIStackModelRecord* record, const AIModel* model);
    // Returns the record of a model registered here with its names interned as they are now, or null.
    inline AIStackModelRecord* GetCurrentModelRecord(const AIModel* model);
    // As above, interning the names again when the model was renamed; null when that fails.
    AIStackModelRecord* RefreshModelRecord(const AIModel* model);
    // Adds the record of a model being registered; false when memory is short.
    bool AddModelRecord(AIModel* model);
    // Binds "this" through the model's record; false, with the stack as found, when the protected path must.
    bool BindThisToRecord(const AIStackModelRecord* record) const;
    // Calls a member through the model's record when no metamethod can run on the way and pushing the arguments
    // cannot raise; answers the lua_pcall status (an error logged), or -2 with the stack as found when the
    // protected path must make the call.
    int CallMemberDirectly(AIStackModelRecord* record, u32 slot, const char* function, const AIArguments& arguments);
    // Logs a failed call of `function` in the table named by `table` inside the namespaces.
    static void LogCallError(const Array<String, 0>& namespaces, const char* table, const char* function,
                             const String& error);
    // Interns the model's names into the record's path keys; false, logged, when memory is short.
    bool InternModelPath(AIStackModelRecord* record);
    // Returns the registry reference of the member name kept under `slot`, interning `function` there first when
    // the slot does not name it; LUA_NOREF when it cannot.
    inline int GetMemberKey(AIStackModelRecord* record, u32 slot, const char* function);
    // GetMemberKey when the slot does not name `function` yet.
    int InternMemberKey(AIStackModelRecord* record, u32 slot, const char* function);
    // Returns the shared member name `function`, interning it first when no call used it yet; null when it
    // cannot be interned.
    const AIStackMemberName* FindMemberName(const char* function);
    // Forgets the shared member names; their references go with the state.
    void ForgetMemberNames();
    // Binds "this" (or leaves the binding owed) when SetupAIInstance cannot do so at once; false, logged, when the
    // model's table cannot be reached.
    bool BindThis(const AIModel* model);
    // CallFunction by a model when the common call does not apply: any model, member, arguments or globals.
    bool CallMember(const AIModel* model, u32 slot, const char* function, const AIArguments& arguments);
    // Calls a member of a registered model through a protected lookup, when the direct path cannot.
    bool CallMemberProtected(const AIModel* model, const char* function, const AIArguments& arguments);
    // Logs the failed call of a member of the model with the error text on top of the Lua stack, and drops the
    // `count` values from the top.
    void LogMemberCallError(const AIModel* model, const char* function, int count);
    // Pushes the arguments above the function, which sits on the model's table and the message handler, and makes
    // the call; answers the lua_pcall status with those two dropped, or logs the error and drops all three.
    inline int PushArgumentsAndCall(const AIModel* model, const char* function, const AIArguments& arguments, int argc);
    // Releases the registry references of a record and forgets it on its model.
    void ReleaseModelRecord(AIStackModelRecord* record);
    // Pushes the model's table by raw reads of the interned names when every namespace is a plain table (the
    // globals must be); false, with the stack as found, when the protected path must do it.
    bool PushModelTableDirectly(const AIStackModelRecord* record) const;

    // Logged once, at the panic that ends the process: an error raised outside every protected call.
    static int OnLuaInterpretorPanic(lua_State* state);
    // Returns whether the globals have no metatable, asking Lua only when a script may have given them one since
    // the last time it was asked.
    inline bool AreGlobalsKnownPlain();
    // Puts setmetatable and setfenv, the two ways a script gives the globals a metatable or replaces them, in the
    // state in forms that make the stack ask again; false when they cannot be.
    bool WatchGlobals();
    // The base library's setmetatable and setfenv, with the same checks and messages, each first making the stack
    // its first upvalue names ask whether the globals are plain at its next call.
    static int SetMetatableWatched(lua_State* state);
    static int SetEnvironmentWatched(lua_State* state);
    static int WatchGlobalsStep(lua_State* state);

    AIInstance* pAIInstance;                           // the instance of the call in progress; not owned
    String sCallstackDescr;                            // appended by AddCallstackDescr
    Array<Handle, 11> aHandles;                        // temporary handles, the key of each its index plus one
    ScriptAPI* pAPI;                                   // the packages to load; not owned
    lua_State* pLuaState;                              // null only when opening failed
    IntegerHashTable64<AIStackModelRecord*, 11> aRegisteredModels;  // by model address; owned, one reference each
    StringHashTable<String, 11> aNamespaceRoots;       // global tables registration made, by name
    StringHashTable<AIStackMemberName*, 11> aMemberNames;  // member names interned for calls; owned, live with the state
    int iMessageHandlerRef;                            // registry slot of the message handler
    int iProtectedEntryRef;                            // registry slot of the protected-call entry
    int iThisKeyRef;                                   // registry slot of the interned name "this"
    mutable const AIStackModelRecord* pPendingThis;    // the model "this" is owed to, or null
    bool bGlobalsKnownPlain;                           // no metatable on the globals, and no script could add one since
    AIStack* pNextStack;                               // the next live stack, for ForgetHandlesTo

    static AIStack* pFirstStack;  // every live stack, linked through pNextStack
};

}  // namespace EngineCore
}  // namespace Veltane
