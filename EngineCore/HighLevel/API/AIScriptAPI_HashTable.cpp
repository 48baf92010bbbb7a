/*
 * Lets Lua scripts read and change the entries of a hash table in place, by key or by position.
 * The first argument of each call is resolved to the table again, so no state is kept between
 * calls. Key lookups share one search helper, while the positional reads check their bound against
 * the current count. Values cross between Lua and the table through the table package's push and
 * store helpers. The record array at the end ties script names to the functions.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_HashTable.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Table.h"
#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPIConventions Rules;
typedef AIVariable::HashTable Entries;

// The hash table a handle argument names: only a hashtable handle resolves.
Entries* GetHashTable(lua_State* state) {
    return Rules::GetHandleAs<Entries>(state, 1, AIStack::kHandleTypeHashTable);
}

// The value of the key argument's entry, or null without a table or entry. A key that is neither a string nor
// a number is the empty key.
AIVariable* FindValue(lua_State* state) {
    Entries* table = GetHashTable(state);
    u32 index = 0;
    // The null test must come first, and index means something only once the search has succeeded.
    if (!table || !table->SearchIndex(Rules::GetText(state, 2), index)) return nullptr;
    // This is the address of the table's own value, not of a copy, which is what lets set write
    // through it.
    return &table->GetValueAt(index);
}

}  // namespace

int AIScriptAPI_HashTable_isEmpty(lua_State* state) {
    const Entries* table = GetHashTable(state);
    // An unresolved handle looks the same as an empty table here; getSize tells them apart with
    // nil against 0.
    Rules::PushBoolean(state, !table || table->GetCount() == 0);
    return 1;
}

int AIScriptAPI_HashTable_getSize(lua_State* state) {
    const Entries* table = GetHashTable(state);
    if (table) {
        Rules::PushUnsigned(state, table->GetCount());
    } else {
        lua_pushnil(state);
    }
    return 1;
}

int AIScriptAPI_HashTable_get(lua_State* state) {
    const AIVariable* value = FindValue(state);
    if (value) {
        AIScriptAPI_Table::PushElement(state, *value);
    } else {
        lua_pushnil(state);
    }
    return 1;
}

int AIScriptAPI_HashTable_getAt(lua_State* state) {
    const Entries* table = GetHashTable(state);
    const u32 position = Rules::GetUnsignedInteger(state, 2);
    // Positions count from zero: with 3 entries, 0 to 2 give a value and 3 gives nil.
    if (table && position < table->GetCount()) {
        AIScriptAPI_Table::PushElement(state, table->GetValueAt(position));
    } else {
        lua_pushnil(state);
    }
    return 1;
}

int AIScriptAPI_HashTable_getKeyAt(lua_State* state) {
    const Entries* table = GetHashTable(state);
    const u32 position = Rules::GetUnsignedInteger(state, 2);
    if (table && position < table->GetCount()) {
        Rules::PushString(state, table->GetKeyAt(position));
    } else {
        lua_pushnil(state);
    }
    return 1;
}

int AIScriptAPI_HashTable_set(lua_State* state) {
    AIVariable* value = FindValue(state);
    // The 3 is the stack index of the new value. With an absent key nothing is stored, and the
    // script gets no result to tell it so.
    if (value) AIScriptAPI_Table::StoreElement(state, 3, *value);
    return 0;
}

int AIScriptAPI_HashTable_empty(lua_State* state) {
    Entries* table = GetHashTable(state);
    if (table) table->RemoveAll(false);
    return 0;
}

int AIScriptAPI_HashTable_add(lua_State* state) {
    Entries* table = GetHashTable(state);
    if (!table) return 0;
    // Kept in a local because the insertion and the search after it must use the same key.
    const String key = Rules::GetText(state, 2);
    u32 index = 0;
    // AddEmpty refuses a present key, so a value is never replaced; the new entry is found again by its key.
    if (table->AddEmpty(key) && table->SearchIndex(key, index)) {
        AIScriptAPI_Table::StoreElement(state, 3, table->GetValueAt(index));
    }
    return 0;
}

int AIScriptAPI_HashTable_remove(lua_State* state) {
    Entries* table = GetHashTable(state);
    if (table) table->Remove(Rules::GetText(state, 2));
    return 0;
}

int AIScriptAPI_HashTable_contains(lua_State* state) {
    // Tests for the entry, not its content, so a key counts as present whatever value it holds.
    Rules::PushBoolean(state, FindValue(state) != nullptr);
    return 1;
}

// The empty last record is the extra element in the declared size, so a new function needs both a
// record here and a higher kFunctionsCount.
const ScriptAPIFunctionDesc AIScriptAPI_HashTable::aTheFunctions[] = {
    {"isEmpty", AIScriptAPI_HashTable_isEmpty, "", "", "", 0},
    {"getSize", AIScriptAPI_HashTable_getSize, "", "", "", 0},
    {"get", AIScriptAPI_HashTable_get, "", "", "", 0},
    {"getAt", AIScriptAPI_HashTable_getAt, "", "", "", 0},
    {"getKeyAt", AIScriptAPI_HashTable_getKeyAt, "", "", "", 0},
    {"set", AIScriptAPI_HashTable_set, "", "", "", 0},
    {"empty", AIScriptAPI_HashTable_empty, "", "", "", 0},
    {"add", AIScriptAPI_HashTable_add, "", "", "", 0},
    {"remove", AIScriptAPI_HashTable_remove, "", "", "", 0},
    {"contains", AIScriptAPI_HashTable_contains, "", "", "", 0},
    {},
};
const ScriptAPIConstantDesc AIScriptAPI_HashTable::aTheConstants[] = {{}};
AIScriptAPI_HashTable oAIScriptAPI_HashTable;

}  // namespace EngineCore
}  // namespace Veltane
