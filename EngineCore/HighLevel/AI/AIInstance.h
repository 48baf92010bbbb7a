#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class AIArguments;
class AIModel;
class AIStack;
class File;
class GamePlayer;
class Object;

// One AI model running for one object or one user: the model, the instance's
// own variable values, its current state and whether it started and runs. It
// starts itself on first use (onInit, onActivate, the initial state), runs a
// frame (onEnterFrame, the current state's onLoop), calls handlers, functions
// and state scripts on request, and saves its stored values. Every call into
// Lua goes through the running-instance stack, through which the script
// packages find the instance whose code runs.
//
// An instance removed while a call or a controller's frame is in progress
// leaves service at once (no further call reaches it, it is no longer the
// running instance) and is destroyed when the outermost call or frame ends:
// a script may remove its own model, and its code is still running.
class AIInstance {
public:
    // Flag bits.
    enum Flag : u32 {
        kFlagInitialized = 0x01,  // the start-up calls have run
        kFlagActive = 0x02,       // the controller runs its frames
        kFlagRemoved = 0x100,     // out of service, destroyed when the outermost call or frame ends
    };
    // The current state when there is none.
    static constexpr u32 kNoState = 0xFFFFFFFFu;
    // Calls into instances that may nest.
    static constexpr int kMaxRunningInstances = 16;
    // The most stored values an instance record holds: its count is one byte.
    static constexpr u32 kMaxSavedValues = 255;

    // While any scope lives, removed instances are only taken out of service; the last scope to end destroys
    // them. Every call into an instance and every controller loop over its instances holds one.
    class RemovalScope {
    public:
        // Enters a scope.
        RemovalScope() { ++iRemovalScopeDepth; }
        // Leaves it; the outermost destroys the removed instances.
        ~RemovalScope();

    private:
        RemovalScope(const RemovalScope&) = delete;
        RemovalScope& operator=(const RemovalScope&) = delete;
    };

    // An active, not initialised instance without state, owners or stored values, running `model` (none for null).
    explicit AIInstance(AIModel* model = nullptr);
    // Releases the model and frees the values.
    virtual ~AIInstance();
    // Destroys the instance now, or, while a call or a frame is in progress, takes it out of service at once and
    // destroys it when the outermost one ends. Nothing for null.
    static void Destroy(AIInstance* instance);

    // Runs `model` (one reference taken, the old one released): the current state becomes the model's initial
    // state and the current values are rebuilt. Nothing when it already runs that model.
    void SetModel(AIModel* model);
    // Returns the model, null only for an instance that was given none.
    AIModel* GetModel() const { return pModel; }
    // The start-up calls: leaves a state left over from before Reinit, then onInit, onActivate (an object's
    // instance only) and the initial state. True.
    bool Initialize();
    // Makes the next frame, call or state change start the instance again; true.
    virtual bool Reinit();
    // Sets or clears the active flag: an inactive instance skips its frames but still takes calls.
    void Enable(bool enable);
    // Returns whether the controller runs the instance's frames.
    bool IsActive() const { return (iFlags & kFlagActive) != 0; }
    // Returns whether the start-up calls have run.
    bool IsInitialized() const { return (iFlags & kFlagInitialized) != 0; }
    // Returns whether the instance was removed and waits to be destroyed.
    bool IsRemoved() const { return (iFlags & kFlagRemoved) != 0; }
    // One frame: the start-up calls on the first, then onEnterFrame and the current state's onLoop. True.
    virtual bool RunOneFrame();
    // The owner object became active: onActivate, or the start-up calls when the instance has not started.
    virtual void OnObjectActivate();
    // The owner object became inactive: onDeactivate when the instance has started.
    virtual void OnObjectDeactivate();

    // Calls a handler of the model with the arguments, starting the instance first; false when it could not be
    // called or raised an error.
    virtual bool CallHandler(const char* name, u8 argc, const AIVariable* args);
    // As above, the arguments pushed by their holder.
    virtual bool CallHandler(const char* name, const AIArguments& arguments);
    // Calls a function of the model with the arguments, starting the instance first; false as CallHandler.
    bool CallFunction(const char* name, u8 argc, const AIVariable* args);
    // Switches to a state of the model: leaves the current one, then enters the new one with the arguments. True
    // when it already is the current state; false for a name that is no state, when leaving failed (the state
    // stays) or when entering failed (the state has changed).
    virtual bool CallState(const char* name, u8 argc, const AIVariable* args);
    // Calls the enter script of a state with the arguments; false as CallHandler. Does not start the instance.
    bool CallStateOnEnter(const char* state, u8 argc, const AIVariable* args);
    // Calls the loop script of a state; false as CallHandler.
    bool CallStateOnLoop(const char* state);
    // Calls the leave script of a state; false as CallHandler.
    bool CallStateOnLeave(const char* state);
    // Enters a call into Lua: pushes the instance on the running-instance stack, registers its model in the game's
    // AI stack when needed and prepares the stack for it. False, with nothing pushed, without a current game, for
    // an instance without model or out of service, or when 16 calls are nested already.
    bool CallBegin();
    // Leaves the call CallBegin entered; the caller's instance, if any, is prepared for its script to go on.
    void CallEnd();

    // Rebuilds the current values from the model's variables: a stored value of the same name, else the initial
    // value. True.
    bool RebuildVariablesMapping();
    // Returns the current value at a position of the model's variable order, or null past the end.
    AIVariable* GetVariableAt(u32 index) { return index < aVariables.GetCount() ? &aVariables[index] : nullptr; }
    // Writes the instance record: the stored values (at most kMaxSavedValues, with a warning past it); false when
    // the file lost a write.
    bool Save(File& file);
    // Reads an instance record of a controller section of `version` into the stored values; false, logged, at a
    // name the model has no variable for, a repeated name or a damaged value (what was read stays).
    bool Load(File& file, u8 version);
    // Replaces the stored values with copies of the other instance's; false for null.
    bool Copy(const AIInstance* other);

    // Returns the instance whose call is in progress, or null when none is or it was removed meanwhile.
    static AIInstance* GetRunningInstance();
    // Pushes an instance on the running-instance stack; false for null or a full stack.
    static bool PushRunningInstance(AIInstance* instance);
    // Pops the top of the running-instance stack; nothing when it is empty.
    static void PopRunningInstance();

    // What a frame reads comes first, within a few words of one another.
    AIModel* pModel;                                   // holds a reference; may be null
    u32 iFlags;                                        // Flag bits
    u32 iCurrentState;                                 // index in the model's states, or kNoState

private:
    u32 iCallableHandlerIndex;              // the index in the model's handlers of the name below
    const char* pCallableHandlerName;       // the name IsHandlerCallable found last, compared by address only
    Array<String, 11> aStateFunctionNames;  // kStatePartCount names per state index, built when first called

public:
    Object* pOwnerObject;                              // the object whose controller holds the instance, or null
    GamePlayer* pOwnerPlayer;                          // the user whose controller holds the instance, or null
    Array<AIVariable, 11> aVariables;                  // current values, in the model's variable order
    StringHashTable<AIVariable, 11> aStoredVariables;  // values by name that replace the initial values

private:
    AIInstance(const AIInstance&) = delete;
    AIInstance& operator=(const AIInstance&) = delete;

    // The scripts of a state, in the order of their name suffixes.
    enum StatePart : u32 {
        kStatePartOnEnter = 0,
        kStatePartOnLoop = 1,
        kStatePartOnLeave = 2,
        kStatePartCount = 3,
    };

    // Returns whether the current state names a state of the model (a model reloaded smaller may have lost it).
    bool HasCurrentState() const;
    // Returns the index of the model's handler of that name, or AIStack::kNoMemberSlot.
    u32 FindHandler(const char* name);
    // Returns whether the model's handler of that name is built in, present and not empty.
    bool IsHandlerCallable(const char* name);
    // Returns the member slot of the handler of that name: its index in the model's handlers, or kNoMemberSlot.
    u32 GetHandlerSlot(const char* name);
    // Changes to the state at `index` as CallState does once the name is known.
    bool ChangeState(u32 index, u8 argc, const AIVariable* args);
    // Calls one script of the state at `index` under its cached function name.
    bool CallStateScript(u32 index, StatePart part, u8 argc, const AIVariable* args);
    // Returns the Lua name of a script of the state at `index`, built once and kept while the state keeps its
    // name; null when memory is short.
    const char* GetStateFunctionName(u32 index, StatePart part);
    // Starts the instance when it has not started, then calls the member of that name.
    bool StartAndCall(const char* name, u32 slot, const AIArguments& arguments);
    // Calls a member of the model's table between CallBegin and CallEnd; `slot` numbers the member for the AI
    // stack's kept names (handlers by index, then the states' scripts), or is kNoMemberSlot.
    bool CallModelMember(const char* function, u32 slot, const AIArguments& arguments);
    // As above, with arguments held as AI variables.
    bool CallModelMember(const char* function, u32 slot, u8 argc, const AIVariable* args);
    // CallBegin, answering the game's AI stack prepared for the call, or null.
    AIStack* EnterCall();
    // Reads one list of stored values; false as Load.
    bool LoadStoredValues(File& file);

    // Destroys the instances removed while scopes were open.
    static void DestroyRemovedInstances();
    // Returns whether a call of the instance is in progress.
    static bool IsOnRunningInstanceStack(const AIInstance* instance);

    String sHandlerKey;                    // handler lookups reuse its buffer: a frame allocates nothing
    AIInstance* pNextRemoved;               // the next instance waiting to be destroyed

    static AIInstance* aRunningInstanceStack[kMaxRunningInstances];  // calls in progress, innermost last
    static int iRunningInstanceIndex;                                // top entry; -1 when empty
    static u32 iRemovalScopeDepth;                                   // RemovalScope objects alive
    static AIInstance* pRemovedInstances;                            // waiting for the outermost scope to end
};

}  // namespace EngineCore
}  // namespace Veltane
