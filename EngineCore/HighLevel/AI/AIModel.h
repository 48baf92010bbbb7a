#pragma once

#include "EngineCore/HighLevel/AI/AIFunction.h"
#include "EngineCore/HighLevel/AI/AIHandler.h"
#include "EngineCore/HighLevel/AI/AIState.h"
#include "EngineCore/HighLevel/AI/AIVariableTemplate.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class Script;
class XMLObject;

// An AI model: one kind of behaviour, made of typed variables with initial
// values, functions, states (enter, per-frame and leave scripts) and event
// handlers, each member's Lua code a script resource of its own named after the
// model. The model runs nothing itself: AI instances run it, registered in Lua
// under its Lua name (its name after the last "/").
class AIModel : public Resource {
public:
    // Model flag bit: instances are disabled while their object is invisible.
    static constexpr u32 kFlagAutoDisableWhenObjectInvisible = 1;
    // The built-in handler names, ended by a null entry.
    static const char* const kBuiltInHandlerNames[];

    // Allocates an empty AIModel with one reference; false, with a null pointer, when memory is short.
    static bool Create(AIModel*& resource);
    // Releases the members' scripts and destroys the variables.
    ~AIModel() override;

    // Stores the name and recomputes the Lua name and namespaces; the model is not marked modified.
    void SetName(const String& name) override;
    // Recomputes sLuaName (the name after its last "/") and aLuaNamespaces (the part before it, if any).
    void ComputeLuaNameAndNamespaces();
    // Returns whether `name` is the model's Lua name, compared exactly.
    bool HasLuaName(const char* name, u32 length) const;
    // Returns false for the built-in handler names (case matters), true for every other name.
    static bool IsValidCustomHandlerName(const String& name);
    // Returns whether the model has the named handler and it is not a custom one (engine events call only those).
    bool HasEventHandler(const char* name) const;

    // Adds a function whose new script declares it with `body`; false for an empty or present name, or when the
    // script cannot be created.
    bool AddFunction(const String& name, const String& author, const String& body);
    // Adds a state with its three new scripts; false as AddFunction.
    bool AddState(const String& name, const String& author, const String& onEnterBody, const String& onLoopBody,
                  const String& onLeaveBody);
    // Adds a handler taking `parameters` (Lua text) with its new script; false as AddFunction.
    bool AddHandler(const String& name, const String& parameters, bool custom, const String& author,
                    const String& body);
    // Removes the variable of that name, if any.
    void RemoveVariable(const String& name);
    // Removes the function of that name, if any, releasing its script.
    void RemoveFunction(const String& name);
    // Removes the state of that name, if any, releasing its scripts; the initial state's name stays.
    void RemoveState(const String& name);
    // Removes the handler of that name, if any, releasing its script.
    void RemoveHandler(const String& name);
    // Removes the function at a position (the caller keeps it in range).
    void RemoveFunctionAt(u32 index);
    // Removes the state at a position (the caller keeps it in range).
    void RemoveStateAt(u32 index);
    // Removes the handler at a position (the caller keeps it in range).
    void RemoveHandlerAt(u32 index);
    // Removes every variable.
    void RemoveAllVariables();
    // Removes every function.
    void RemoveAllFunctions();
    // Removes every state.
    void RemoveAllStates();
    // Removes every handler.
    void RemoveAllHandlers();
    // Makes the state at a position the initial state; the model is not marked modified.
    void SetStateAsInitial(u32 index);
    // Sets or clears kFlagAutoDisableWhenObjectInvisible.
    void SetAutoDisableWhenObjectInvisible(bool disable);

    // Sets the type of the variable at a position (the caller keeps every position below in range).
    void SetVariableType(u32 index, AIVariable::Type type);
    // Makes the variable a number of that initial value.
    void SetVariableNumberInitValue(u32 index, float value);
    // Makes the variable a boolean of that initial value.
    void SetVariableBooleanInitValue(u32 index, bool value);
    // Makes the variable a string of that initial value.
    void SetVariableStringInitValue(u32 index, const String& value);
    // Makes the variable a table of copies of `items` (none for null).
    void SetVariableTableInitValue(u32 index, AIVariable::Table* items);
    // Makes the variable a hash table copied from `table` (empty for null).
    void SetVariableHashTableInitValue(u32 index, AIVariable::HashTable* table);
    // Makes the variable an xml document copied from `xml` (the default document for null).
    void SetVariableXMLObjectInitValue(u32 index, const XMLObject* xml);
    // Sets the variable's description.
    void SetVariableDescription(u32 index, const String& description);
    // Sets the variable's editor widget code.
    void SetVariableDesignerViewType(u32 index, u8 type);
    // Sets the variable's editor widget parameters.
    void SetVariableDesignerViewParams(u32 index, const String& params);
    // Shows (true) or hides the variable from designers.
    void SetVariableExposedToDesigners(u32 index, bool exposed);

    // Recomputes the empty bits of the states and handlers from their scripts' bodies.
    void Optimize();
    // True when the model itself or one of its scripts was changed since its last load or save.
    bool HasBeenModified() const override;
    // Appends the scripts of the states (enter, loop, leave), functions and handlers, each once, for kTypeScript or
    // kTypeAll; with `modifiedOnly`, only the modified ones. True when anything was appended.
    bool SearchReferencedResources(Type filter, Array<ResourceRef, 0>& references, bool modifiedOnly,
                                   bool skipModels) const override;

    // Returns the name the model is registered under in Lua.
    const String& GetLuaName() const { return sLuaName; }
    // Returns the model's namespaces: none, or the folder part of its name.
    const Array<String, 0>& GetLuaNamespaces() const { return aLuaNamespaces; }
    // Returns the model flags.
    u32 GetModelFlags() const { return iModelFlags; }

    u32 iModelFlags;                                      // kFlagAutoDisableWhenObjectInvisible; others kept
    String sLuaName;                                      // name in Lua
    Array<String, 0> aLuaNamespaces;                      // empty, or the folder part of the name
    StringHashTable<AIVariableTemplate, 11> aVariables;   // by name
    StringHashTable<AIFunction, 11> aFunctions;           // by name
    StringHashTable<AIState, 11> aStates;                 // by name
    StringHashTable<AIHandler, 11> aHandlers;             // by name
    String sInitialState;                                 // empty when none

protected:
    // An empty resource of its type, which can be saved.
    AIModel();

private:
    // Makes a script for a new member under that name; null, logged by the factory, when it cannot.
    Script* CreateMemberScript(const String& scriptName) const;
    // The generated Lua text of a new member: header, declaration line and body.
    String BuildMemberText(const char* kind, const String& name, const String& author, const String& declaration,
                           const String& body) const;
    // Stores the generated text in a new script, marks it modified and saves it.
    static void WriteMemberScript(Script* script, const String& text);
    // Whether a new member of that name may enter `table`.
    template <class V>
    static bool IsFreeName(const StringHashTable<V, 11>& table, const String& name);
};

}  // namespace EngineCore
}  // namespace Veltane
