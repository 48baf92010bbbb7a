#include "EngineCore/HighLevel/AI/AIInstance.h"

#include <cstring>
#include <string>

#include "EngineCore/External/LUA/LUAMemoryWrapper.h"
#include "EngineCore/HighLevel/AI/AIArguments.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char kOnInit[] = "onInit";
const char kOnActivate[] = "onActivate";
const char kOnDeactivate[] = "onDeactivate";
const char kOnEnterFrame[] = "onEnterFrame";

// The suffixes that make a state's script names, in StatePart order.
const char* const kStatePartSuffixes[] = {"_onEnter", "_onLoop", "_onLeave"};
// Controller sections up to this version hold two lists of stored values per instance.
const u8 kLastVersionWithTwoLists = 2;

// Returns the AI stack of the game being processed, or null.
AIStack* GetGameAIStack() {
    // The kernel never moves: asked once rather than on every call into an instance.
    static Kernel* const kernel = Kernel::GetInstance();
    Game* game = kernel->pCurrentGame;
    return game ? game->pAIStack : nullptr;
}

// Their lengths.
const u32 kStatePartSuffixLengths[] = {static_cast<u32>(std::char_traits<char>::length("_onEnter")),
                                       static_cast<u32>(std::char_traits<char>::length("_onLoop")),
                                       static_cast<u32>(std::char_traits<char>::length("_onLeave"))};

// Returns whether `name`, empty or built as some state's name followed by the suffix of `part`, was built from
// `state`: the suffix is always the part's own, so only the length and the state's name are compared.
bool IsStateFunctionName(const String& name, const String& state, u32 part) {
    const u32 stateLength = state.GetLength();
    return name.GetLength() == stateLength + kStatePartSuffixLengths[part] &&
           std::memcmp(name.CStr(), state.CStr(), stateLength) == 0;
}

// Returns whether the text of `key` is `name`.
bool IsKeyNamed(const String& key, const char* name) { return std::strcmp(key.CStr(), name) == 0; }

}  // namespace

AIInstance* AIInstance::aRunningInstanceStack[kMaxRunningInstances] = {};
int AIInstance::iRunningInstanceIndex = -1;
u32 AIInstance::iRemovalScopeDepth = 0;
AIInstance* AIInstance::pRemovedInstances = nullptr;

// ---------------------------------------------------------------------------
// Life and removal

AIInstance::AIInstance(AIModel* model)
    : pModel(nullptr),
      iFlags(kFlagActive),
      iCurrentState(kNoState),
      iCallableHandlerIndex(0),
      pCallableHandlerName(nullptr),
      pOwnerObject(nullptr),
      pOwnerPlayer(nullptr),
      pNextRemoved(nullptr) {
    SetModel(model);
}

AIInstance::~AIInstance() {
    // The game's stack keeps the last instance it prepared a call for: it must not name one that is gone.
    AIStack* stack = GetGameAIStack();
    if (stack && stack->GetAIInstance() == this) stack->SetupAIInstance(nullptr);
    SetModel(nullptr);
}

AIInstance::RemovalScope::~RemovalScope() {
    if (--iRemovalScopeDepth == 0) DestroyRemovedInstances();
}

bool AIInstance::IsOnRunningInstanceStack(const AIInstance* instance) {
    for (int i = 0; i <= iRunningInstanceIndex; ++i) {
        if (aRunningInstanceStack[i] == instance) return true;
    }
    return false;
}

void AIInstance::Destroy(AIInstance* instance) {
    if (!instance || instance->IsRemoved()) return;
    if (iRemovalScopeDepth == 0 && !IsOnRunningInstanceStack(instance)) {
        delete instance;
        return;
    }
    instance->iFlags |= kFlagRemoved;
    instance->pNextRemoved = pRemovedInstances;
    pRemovedInstances = instance;
}

void AIInstance::DestroyRemovedInstances() {
    // An instance called through CallBegin alone, outside every scope, waits until it has left the stack.
    AIInstance** link = &pRemovedInstances;
    while (AIInstance* instance = *link) {
        if (IsOnRunningInstanceStack(instance)) {
            link = &instance->pNextRemoved;
            continue;
        }
        *link = instance->pNextRemoved;
        delete instance;
    }
}

void AIInstance::SetModel(AIModel* model) {
    if (model == pModel) return;
    if (model) model->AddRef();
    if (pModel) pModel->Release();
    pModel = model;
    iCurrentState = kNoState;
    u32 index;
    if (model && model->aStates.SearchIndex(model->sInitialState, index)) iCurrentState = index;
    aStateFunctionNames.RemoveAll(true);
    RebuildVariablesMapping();
}

bool AIInstance::HasCurrentState() const { return pModel && iCurrentState < pModel->aStates.GetCount(); }

void AIInstance::Enable(bool enable) { iFlags = enable ? (iFlags | kFlagActive) : (iFlags & ~kFlagActive); }

bool AIInstance::Reinit() {
    iFlags &= ~kFlagInitialized;
    return true;
}

bool AIInstance::RebuildVariablesMapping() {
    aVariables.RemoveAll(false);
    if (!pModel) return true;
    const u32 count = pModel->aVariables.GetCount();
    aVariables.Grow(count);
    for (u32 i = 0; i < count; ++i) {
        const u32 index = aVariables.AddEmpty(1, true);
        if (index == Array<AIVariable, 11>::kInvalidIndex) break;
        const AIVariable* stored = aStoredVariables.Get(pModel->aVariables.GetKeyAt(i));
        aVariables[index] = stored ? *stored : pModel->aVariables.GetValueAt(i).oInitValue;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Starting and frames

u32 AIInstance::FindHandler(const char* name) {
    if (!pModel || !name) return AIStack::kNoMemberSlot;
    // Assigning a name of the length the key already has reuses its buffer.
    sHandlerKey = name;
    u32 index;
    return pModel->aHandlers.SearchIndex(sHandlerKey, index) ? index : AIStack::kNoMemberSlot;
}

bool AIInstance::IsHandlerCallable(const char* name) {
    // The handler found last for the same name is checked where it was before the search: a frame asks for the
    // same handler each time.
    u32 index = iCallableHandlerIndex;
    if (name != pCallableHandlerName || !pModel || index >= pModel->aHandlers.GetCount() ||
        !IsKeyNamed(pModel->aHandlers.GetKeyAt(index), name)) {
        index = FindHandler(name);
        if (index == AIStack::kNoMemberSlot) return false;
    }
    // The call that usually follows finds its member slot here rather than searching again.
    pCallableHandlerName = name;
    iCallableHandlerIndex = index;
    return (pModel->aHandlers.GetValueAt(index).iHandlerFlags & (AIHandler::kFlagCustom | AIHandler::kFlagEmpty)) == 0;
}

u32 AIInstance::GetHandlerSlot(const char* name) {
    // A slot only guides the stack to a kept name, which it checks: a stale one costs a search, never a wrong call.
    if (name == pCallableHandlerName) return iCallableHandlerIndex;
    return FindHandler(name);
}

bool AIInstance::Initialize() {
    if (IsInitialized()) return true;
    RemovalScope scope;
    iFlags |= kFlagInitialized;
    RebuildVariablesMapping();
    if (HasCurrentState() && !pModel->sInitialState.IsEmpty() &&
        !(pModel->aStates.GetValueAt(iCurrentState).iEmptyFlags & AIState::kEmptyOnLeave)) {
        CallStateScript(iCurrentState, kStatePartOnLeave, 0, nullptr);
    }
    iCurrentState = kNoState;
    if (IsHandlerCallable(kOnInit)) CallHandler(kOnInit, 0, nullptr);
    if (pOwnerObject && IsHandlerCallable(kOnActivate)) CallHandler(kOnActivate, 0, nullptr);
    // An empty initial state matches no state: the instance then has none.
    if (pModel) CallState(pModel->sInitialState.CStr(), 0, nullptr);
    return true;
}

bool AIInstance::RunOneFrame() {
    RemovalScope scope;
    if (!IsInitialized()) return Initialize();
    if (IsHandlerCallable(kOnEnterFrame)) CallHandler(kOnEnterFrame, 0, nullptr);
    if (HasCurrentState() && !(pModel->aStates.GetValueAt(iCurrentState).iEmptyFlags & AIState::kEmptyOnLoop)) {
        CallStateScript(iCurrentState, kStatePartOnLoop, 0, nullptr);
    }
    return true;
}

void AIInstance::OnObjectActivate() {
    RemovalScope scope;
    if (!IsInitialized()) {
        Initialize();
    } else if (IsHandlerCallable(kOnActivate)) {
        CallHandler(kOnActivate, 0, nullptr);
    }
}

void AIInstance::OnObjectDeactivate() {
    RemovalScope scope;
    if (IsInitialized() && IsHandlerCallable(kOnDeactivate)) CallHandler(kOnDeactivate, 0, nullptr);
}

// ---------------------------------------------------------------------------
// Calls

bool AIInstance::CallBegin() { return EnterCall() != nullptr; }

AIStack* AIInstance::EnterCall() {
    AIStack* stack = GetGameAIStack();
    if (!stack || !pModel || IsRemoved()) return nullptr;
    if (!PushRunningInstance(this)) return nullptr;
    // The model's scripts may already look for the running instance while they are registered. A model keeps the
    // stack that holds its record, which answers without a search.
    if (pModel->pRecordStack != stack && !stack->IsAIModelRegistered(pModel)) stack->RegisterAIModel(pModel);
    if (stack->SetupAIInstance(this)) return stack;
    PopRunningInstance();
    return nullptr;
}

void AIInstance::CallEnd() {
    PopRunningInstance();
    // A nested call bound "this" to its own model and filled the handle table with its own handles: the caller's
    // script goes on with its model again, and handles it kept from before resolve to nothing rather than to
    // what the nested call handed out under the same keys.
    if (iRunningInstanceIndex < 0) return;
    AIStack* stack = GetGameAIStack();
    if (!stack) return;
    stack->SetupAIInstance(aRunningInstanceStack[iRunningInstanceIndex]);
    // The caller's script goes on by itself, with no call from the stack to bind "this" on the way.
    stack->CompleteSetup();
}

bool AIInstance::CallModelMember(const char* function, u32 slot, const AIArguments& arguments) {
    RemovalScope scope;
    // A call made from a script's call: a refused growth between the two would unwind through this very function,
    // past CallEnd. The call itself holds to the limit again.
    const LUAMemoryLimitScope engineSteps(false);
    AIStack* stack = EnterCall();
    if (!stack) return false;
    const bool result = stack->CallFunction(pModel, slot, function, arguments);
    CallEnd();
    return result;
}

bool AIInstance::CallModelMember(const char* function, u32 slot, u8 argc, const AIVariable* args) {
    return CallModelMember(function, slot, AIVariableArguments(argc, args));
}

bool AIInstance::StartAndCall(const char* name, u32 slot, const AIArguments& arguments) {
    if (!name) return false;
    RemovalScope scope;
    if (!IsInitialized()) Initialize();
    return CallModelMember(name, slot, arguments);
}

bool AIInstance::CallHandler(const char* name, u8 argc, const AIVariable* args) {
    return StartAndCall(name, GetHandlerSlot(name), AIVariableArguments(argc, args));
}

bool AIInstance::CallHandler(const char* name, const AIArguments& arguments) {
    return StartAndCall(name, GetHandlerSlot(name), arguments);
}

bool AIInstance::CallFunction(const char* name, u8 argc, const AIVariable* args) {
    return StartAndCall(name, AIStack::kNoMemberSlot, AIVariableArguments(argc, args));
}

bool AIInstance::CallStateOnEnter(const char* state, u8 argc, const AIVariable* args) {
    if (!state) return false;
    String function(state);
    function += kStatePartSuffixes[kStatePartOnEnter];
    return CallModelMember(function.CStr(), AIStack::kNoMemberSlot, argc, args);
}

bool AIInstance::CallStateOnLoop(const char* state) {
    if (!state) return false;
    String function(state);
    function += kStatePartSuffixes[kStatePartOnLoop];
    return CallModelMember(function.CStr(), AIStack::kNoMemberSlot, 0, nullptr);
}

bool AIInstance::CallStateOnLeave(const char* state) {
    if (!state) return false;
    String function(state);
    function += kStatePartSuffixes[kStatePartOnLeave];
    return CallModelMember(function.CStr(), AIStack::kNoMemberSlot, 0, nullptr);
}

const char* AIInstance::GetStateFunctionName(u32 index, StatePart part) {
    const u32 slot = index * kStatePartCount + part;
    const u32 count = aStateFunctionNames.GetCount();
    if (slot >= count && aStateFunctionNames.AddEmpty(slot + 1 - count, true) == Array<String, 11>::kInvalidIndex) {
        return nullptr;
    }
    // Kept, not rebuilt, while the state keeps its name: a nested call of the same script must not free the text
    // that the outer call still names.
    String& name = aStateFunctionNames[slot];
    const String& state = pModel->aStates.GetKeyAt(index);
    if (!IsStateFunctionName(name, state, part)) {
        name = state;
        name += kStatePartSuffixes[part];
    }
    return name.CStr();
}

bool AIInstance::CallStateScript(u32 index, StatePart part, u8 argc, const AIVariable* args) {
    RemovalScope scope;
    if (!pModel || index >= pModel->aStates.GetCount()) return false;
    const char* function = GetStateFunctionName(index, part);
    // State scripts take the member slots after the handlers'.
    const u32 slot = pModel->aHandlers.GetCount() + index * kStatePartCount + part;
    return function && CallModelMember(function, slot, argc, args);
}

bool AIInstance::CallState(const char* name, u8 argc, const AIVariable* args) {
    if (!name || !pModel) return false;
    u32 index;
    if (!pModel->aStates.SearchIndex(String(name), index)) return false;
    RemovalScope scope;
    if (!IsInitialized()) Initialize();
    return ChangeState(index, argc, args);
}

bool AIInstance::ChangeState(u32 index, u8 argc, const AIVariable* args) {
    if (index == iCurrentState) return true;
    if (HasCurrentState() && !(pModel->aStates.GetValueAt(iCurrentState).iEmptyFlags & AIState::kEmptyOnLeave) &&
        !CallStateScript(iCurrentState, kStatePartOnLeave, 0, nullptr)) {
        return false;
    }
    iCurrentState = index;
    // The leave script may have reloaded the model.
    if (!HasCurrentState()) return false;
    if (pModel->aStates.GetValueAt(index).iEmptyFlags & AIState::kEmptyOnEnter) return true;
    return CallStateScript(index, kStatePartOnEnter, argc, args);
}

// ---------------------------------------------------------------------------
// The running-instance stack

AIInstance* AIInstance::GetRunningInstance() {
    if (iRunningInstanceIndex < 0) return nullptr;
    AIInstance* instance = aRunningInstanceStack[iRunningInstanceIndex];
    return instance->IsRemoved() ? nullptr : instance;
}

bool AIInstance::PushRunningInstance(AIInstance* instance) {
    if (!instance || iRunningInstanceIndex >= kMaxRunningInstances - 1) return false;
    aRunningInstanceStack[++iRunningInstanceIndex] = instance;
    return true;
}

void AIInstance::PopRunningInstance() {
    if (iRunningInstanceIndex != -1) --iRunningInstanceIndex;
}

// ---------------------------------------------------------------------------
// Records

bool AIInstance::Save(File& file) {
    u32 count = aStoredVariables.GetCount();
    if (count > kMaxSavedValues) {
        Log::WarningF(kLogCategoryLoadSave, "AI instance of '%s' saves %u of its %u stored values",
                      pModel ? pModel->GetName().CStr() : "", kMaxSavedValues, count);
        count = kMaxSavedValues;
    }
    file << static_cast<u8>(count);
    for (u32 i = 0; i < count; ++i) {
        file << aStoredVariables.GetKeyAt(i);
        aStoredVariables.GetValueAt(i).Save(file);
    }
    return !file.HasWriteError();
}

bool AIInstance::Load(File& file, u8 version) {
    if (!pModel) return false;
    const u32 lists = version <= kLastVersionWithTwoLists ? 2 : 1;
    for (u32 list = 0; list < lists; ++list) {
        if (!LoadStoredValues(file)) return false;
    }
    return true;
}

bool AIInstance::LoadStoredValues(File& file) {
    u8 count = 0;
    file >> count;
    for (u32 i = 0; i < count && !file.HasReadError(); ++i) {
        String name;
        file >> name;
        u32 index;
        if (file.HasReadError()) break;
        if (!pModel->aVariables.SearchIndex(name, index)) {
            Log::WarningF(kLogCategoryLoadSave, "AI model '%s' has no variable '%s': the rest of the record is skipped",
                          pModel->GetName().CStr(), name.CStr());
            return false;
        }
        if (!aStoredVariables.AddEmpty(name)) {
            Log::WarningF(kLogCategoryLoadSave, "AI instance record of '%s' repeats '%s': the rest is skipped",
                          pModel->GetName().CStr(), name.CStr());
            return false;
        }
        if (!aStoredVariables.Get(name)->Load(file)) return false;
    }
    if (!file.HasReadError()) return true;
    Log::ErrorF(kLogCategoryLoadSave, "AI instance record of '%s' runs past its data", pModel->GetName().CStr());
    return false;
}

bool AIInstance::Copy(const AIInstance* other) {
    if (!other) return false;
    if (other == this) return true;
    return aStoredVariables.Copy(other->aStoredVariables);
}

}  // namespace EngineCore
}  // namespace Veltane
