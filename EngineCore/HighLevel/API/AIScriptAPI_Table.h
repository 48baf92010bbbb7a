#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

struct lua_State;

namespace Veltane {
namespace EngineCore {

class AIVariable;

// The "table" script package: scripts read, write, insert, remove and reorder the elements of a table variable
// in place, through a table handle that the packages reading AI variables give them. Indices count from 0.
class AIScriptAPI_Table : public ScriptAPIStaticPackage<AIScriptAPI_Table> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "table";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 17;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 0;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];

    // Stores the Lua value at `index` into an element by the value's Lua type: booleans, numbers (single
    // precision) and strings (copied) as themselves, an object handle as a reference to its object, nil and every
    // other non-handle value as a reference to no object. False, with the element as it was, for any other
    // handle. The hashtable package stores its values the same way.
    static bool StoreElement(lua_State* state, int index, AIVariable& element);
    // Pushes an element's value: numbers, strings and booleans as themselves, an object value as a new handle
    // while its object exists; nil for everything else (nested tables, hash tables and documents included).
    static void PushElement(lua_State* state, const AIVariable& element);
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Table oAIScriptAPI_Table;

// isEmpty(hTable): true when the table holds no element, or the handle resolves to nothing.
int AIScriptAPI_Table_isEmpty(lua_State* state);
// getSize(hTable): the number of elements; nil for an unresolved handle.
int AIScriptAPI_Table_getSize(lua_State* state);
// getAt(hTable, nIndex): the element at the index; nil past the end.
int AIScriptAPI_Table_getAt(lua_State* state);
// getLast(hTable): the last element; nil when empty.
int AIScriptAPI_Table_getLast(lua_State* state);
// getFirst(hTable): the first element; nil when empty.
int AIScriptAPI_Table_getFirst(lua_State* state);
// setAt(hTable, nIndex, vValue): stores the value into the element at the index; nothing past the end.
int AIScriptAPI_Table_setAt(lua_State* state);
// empty(hTable): removes every element and keeps the memory.
int AIScriptAPI_Table_empty(lua_State* state);
// add(hTable, vValue): appends the value.
int AIScriptAPI_Table_add(lua_State* state);
// removeAt(hTable, nIndex): removes the element at the index; nothing past the end.
int AIScriptAPI_Table_removeAt(lua_State* state);
// removeLast(hTable): removes the last element.
int AIScriptAPI_Table_removeLast(lua_State* state);
// removeFirst(hTable): removes the first element.
int AIScriptAPI_Table_removeFirst(lua_State* state);
// insertAt(hTable, nIndex, vValue): inserts the value before the index; the count appends, past it nothing.
int AIScriptAPI_Table_insertAt(lua_State* state);
// contains(hTable, vValue): true when an element holds the value.
int AIScriptAPI_Table_contains(lua_State* state);
// shuffle(hTable): reorders the elements at random, one draw of the uniform generator per element.
int AIScriptAPI_Table_shuffle(lua_State* state);
// reverse(hTable): reverses the order of the elements.
int AIScriptAPI_Table_reverse(lua_State* state);
// swap(hTable, nIndex1, nIndex2): exchanges two distinct elements below the count.
int AIScriptAPI_Table_swap(lua_State* state);
// reserve(hTable, nCount): makes room for that many more elements; false when the memory cannot be had.
int AIScriptAPI_Table_reserve(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
