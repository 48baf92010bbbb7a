#pragma once

#include "EngineCore/HighLevel/AI/AIFunction.h"
#include "EngineCore/HighLevel/AI/AIHandler.h"
#include "EngineCore/HighLevel/AI/AIState.h"
#include "EngineCore/HighLevel/AI/AIVariableTemplate.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class AIStack;
struct AIStackModelRecord;
class File;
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
    // The version of the model file that Save writes.
    static constexpr u8 kFileVersion = 9;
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
    // The same for a name already held as engine text, which asks for no memory.
    bool HasEventHandler(const String& name) const;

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

    // Writes the model file (version kFileVersion); false when it cannot be opened for writing.
    bool Save() override;
    // Reads the model file of any version; false when it cannot be opened or its header is refused. A file of
    // version 4 or older read in editing mode is written back in the current version once all its scripts
    // were carried over to their current names.
    bool Load() override;
    // Unregisters the model from the first game's AI stack, empties its members and loads it again.
    bool Reload() override;
    // Writes the body of the file after its header.
    void SaveContent(File& file);
    // Reads the body of a file of `version` after its header; returns whether every script of an older file was
    // carried over to its current name (always true for version 5 and later, and in the runtime mode).
    bool LoadContent(File& file, u8 version);

    // Recomputes the empty bits of the states and handlers from their scripts' bodies.
    void Optimize();
    // True when the model itself or one of its scripts was changed since its last load or save.
    bool HasBeenModified() const override;
    // Appends the scripts of the states (enter, loop, leave), functions and handlers, each once, for kTypeScript or
    // kTypeAll; with `modifiedOnly`, only the modified ones. True when anything was appended.
    bool SearchReferencedResources(Type filter, Array<ResourceRef, 0>& references, bool modifiedOnly,
                                   bool skipModels) const override;

    // Copies the model file to one named `name` and every script to a name made from `name` and the script's own
    // member suffix, each copy declaring its function on the new model, then gives the new model its new scripts.
    // True once the new model could be had. False, logged, in runtime mode (the player writes no game files);
    // false when the model file cannot be copied, with nothing else done. A script not named after this model is
    // skipped with a warning.
    bool Duplicate(const String& name) const override;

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
    u32 iLuaNameSerial;                                   // changes whenever sLuaName and aLuaNamespaces are recomputed
    AIStack* pRecordStack;                                // the AI stack that registered the model last, or null
    AIStackModelRecord* pStackRecord;                     // that stack's record of the model; owned by the stack

protected:
    // An empty resource of its type, which can be saved.
    AIModel();

private:
    // Writes the variable list.
    void SaveVariables(File& file);
    // Writes the function list.
    void SaveFunctions(File& file);
    // Writes the state list and the initial state.
    void SaveStates(File& file);
    // Writes the handler list.
    void SaveHandlers(File& file);
    // Reads the variable list (version 5 and later).
    bool LoadVariables(File& file, u8 version);
    // Reads the function list (version 5 and later).
    bool LoadFunctions(File& file, u8 version);
    // Reads the state list and the initial state (version 5 and later).
    bool LoadStates(File& file, u8 version);
    // Reads the handler list (version 5 and later).
    bool LoadHandlers(File& file, u8 version);
    // Reads the older layout's base variables.
    bool LoadBaseVariables(File& file, u8 version);
    // Reads the older layout's base functions; false when a script could not be carried over.
    bool LoadBaseFunctions(File& file, u8 version);
    // Reads the older layout's base states and the initial state; false as LoadBaseFunctions.
    bool LoadBaseStates(File& file, u8 version);
    // Reads the older layout's base (true) or meta function list; false as LoadBaseFunctions.
    bool LoadOlderFunctions(File& file, u8 version, bool base);
    // Reads the older layout's meta variables.
    bool LoadMetaVariables(File& file, u8 version);
    // Reads the older layout's meta functions; false as LoadBaseFunctions.
    bool LoadMetaFunctions(File& file, u8 version);
    // Reads the older layout's meta handlers; false as LoadBaseFunctions.
    bool LoadMetaHandlers(File& file, u8 version);
    // Reads one variable record of either layout into the table (a present name keeps its first record).
    void LoadVariableRecord(File& file, u8 version, bool olderLayout);
    // Reads a list count; false, logged, when that many records cannot fit in the bytes left.
    static bool ReadRecordCount(File& file, const char* list, u32& count);
    // Fetches a member's script by its current name (version 5 and later).
    Script* GetMemberScript(const char* format, const String& member) const;
    // Fetches an older file's member script: under its older name at run time, or carried over to its current name
    // in editing mode (null, with `carried` cleared and a warning, when that fails).
    Script* GetOlderMemberScript(const char* olderFormat, const char* format, const String& member,
                                 bool& carried) const;
    // Gives `copy` the duplicated script in the member of this model the script declares; false when the script
    // declares no function.
    bool TakeDuplicatedScript(AIModel& copy, Script* script) const;
    // Sets the initial state from the name read, emptied when no state has that name.
    void SetInitialStateRead(const String& name);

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
