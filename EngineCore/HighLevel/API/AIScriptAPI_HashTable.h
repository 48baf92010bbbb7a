#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

struct lua_State;

namespace Veltane {
namespace EngineCore {

// The "hashtable" script package: scripts look up, set, add and remove the entries of a hash table variable in
// place, through a hashtable handle, and enumerate them by position in key order. Values are stored and read as
// the table package stores and reads its elements.
class AIScriptAPI_HashTable : public ScriptAPIStaticPackage<AIScriptAPI_HashTable> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "hashtable";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 10;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 0;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_HashTable oAIScriptAPI_HashTable;

// isEmpty(htTable): true when the table holds no entry, or the handle resolves to nothing.
int AIScriptAPI_HashTable_isEmpty(lua_State* state);
// getSize(htTable): the number of entries; nil for an unresolved handle.
int AIScriptAPI_HashTable_getSize(lua_State* state);
// get(htTable, sKey): the value of the key; nil when absent.
int AIScriptAPI_HashTable_get(lua_State* state);
// getAt(htTable, nPosition): the value at the position in key order; nil past the end.
int AIScriptAPI_HashTable_getAt(lua_State* state);
// getKeyAt(htTable, nPosition): the key at the position in key order; nil past the end.
int AIScriptAPI_HashTable_getKeyAt(lua_State* state);
// set(htTable, sKey, vValue): replaces the value of a present key; never adds one.
int AIScriptAPI_HashTable_set(lua_State* state);
// empty(htTable): removes every entry and keeps the memory.
int AIScriptAPI_HashTable_empty(lua_State* state);
// add(htTable, sKey, vValue): adds an absent key with the value; never replaces one.
int AIScriptAPI_HashTable_add(lua_State* state);
// remove(htTable, sKey): removes the key's entry.
int AIScriptAPI_HashTable_remove(lua_State* state);
// contains(htTable, sKey): true when the key is present.
int AIScriptAPI_HashTable_contains(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
