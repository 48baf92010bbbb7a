/*
 * Lets scripts edit an AI table variable in place through a handle passed as the first argument.
 * Each script function resolves that handle with GetTable and, when it names no table, changes
 * nothing and answers with a default such as true, false or nil. Values cross between Lua and the
 * table in two places, StoreElement on the way in and PushElement on the way out, so type rules
 * belong there. Reordering works on the raw bytes of the elements through SwapElements. The record
 * list near the end ties the Lua names to the functions.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Table.h"

#include <lua.hpp>

#include <cstring>

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Math.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPIConventions Rules;
typedef AIVariable::Table Table;

// The table a handle argument names: only a table handle resolves (a handle of another kind is no table).
Table* GetTable(lua_State* state) { return Rules::GetHandleAs<Table>(state, 1, AIStack::kHandleTypeTable); }

// Exchanges two elements as raw bytes: elements survive being moved bitwise, so nothing is copied or released.
void SwapElements(Table& table, u32 first, u32 second) {
    // Raw storage rather than a third AIVariable: no destructor runs on these bytes, so whatever
    // the moved element owns is not released while it lives on in the table.
    alignas(AIVariable) unsigned char bytes[sizeof(AIVariable)];
    AIVariable* a = &table[first];
    AIVariable* b = &table[second];
    std::memcpy(bytes, static_cast<void*>(a), sizeof(AIVariable));
    std::memcpy(static_cast<void*>(a), static_cast<const void*>(b), sizeof(AIVariable));
    std::memcpy(static_cast<void*>(b), bytes, sizeof(AIVariable));
}

// Pushes the element at an index, or nil without a table or past the end.
int PushElementAt(lua_State* state, const Table* table, u32 index) {
    // The table test comes first, so callers may pass any index along with a null table, as
    // getLast does with 0.
    if (table && index < table->GetCount()) {
        AIScriptAPI_Table::PushElement(state, (*table)[index]);
    } else {
        lua_pushnil(state);
    }
    return 1;
}

// Appends a nil element and stores the value at `value` into it; a table that cannot grow stays as it was.
void AddElement(lua_State* state, Table& table, int value) {
    // StoreElement's result is ignored: a handle of another kind stores nothing, yet the appended
    // element stays and the count is still one higher.
    const u32 index = table.AddEmpty(1, true);
    if (index != Table::kInvalidIndex) AIScriptAPI_Table::StoreElement(state, value, table[index]);
}

// Whether an element matches the Lua value at `index`, by the value's Lua type.
class ElementMatcher {
public:
    // Reads the Lua value once, so that contains can test many elements without going back to the
    // stack. The text pointer belongs to Lua and holds only while the string stays on the stack,
    // so a matcher must not outlive the script call that built it. A missing argument counts as
    // nil.
    ElementMatcher(lua_State* state, int index)
        : iKind(kNothing), bBoolean(false), fNumber(0.0f), pObject(nullptr), pText(nullptr), iLength(0) {
        switch (lua_type(state, index)) {
            case LUA_TNONE:
            case LUA_TNIL:
                iKind = kNoObject;
                break;
            case LUA_TBOOLEAN:
                iKind = kBoolean;
                bBoolean = lua_toboolean(state, index) != 0;
                break;
            case LUA_TLIGHTUSERDATA:
                // Any light userdata that is not an object handle looks for an element naming no object.
                pObject = Rules::GetHandleAs<Object>(state, index, AIStack::kHandleTypeObject);
                iKind = pObject ? kObject : kNoObject;
                break;
            case LUA_TNUMBER:
                iKind = kNumber;
                // Elements hold single precision, so the searched number is narrowed the same way.
                // Compared as a double, 0.1 would not equal the 0.1f that StoreElement had put in
                // the table.
                fNumber = static_cast<float>(lua_tonumber(state, index));
                break;
            case LUA_TSTRING: {
                size_t length = 0;
                iKind = kString;
                pText = lua_tolstring(state, index, &length);
                iLength = length;
                break;
            }
            // Tables, functions, full userdata and threads stay kNothing and match no element,
            // although StoreElement accepts them as a reference to no object. After adding such a
            // value, a search for nil finds the element, while a search for the value itself does
            // not.
            default:
                break;
        }
    }

    // Types are compared before values and nothing is converted: the number 1 does not match the
    // string "1". A NaN matches nothing, since it is unequal even to itself.
    bool Matches(const AIVariable& element) const {
        switch (iKind) {
            case kNoObject:
                return element.GetType() == AIVariable::kTypeObject && !element.GetObjectValue();
            case kObject:
                return element.GetType() == AIVariable::kTypeObject && element.GetObjectValue() == pObject;
            case kBoolean:
                return element.GetType() == AIVariable::kTypeBoolean && element.GetBooleanValue() == bBoolean;
            case kNumber:
                return element.GetType() == AIVariable::kTypeNumber && element.GetNumberValue() == fNumber;
            case kString: {
                if (element.GetType() != AIVariable::kTypeString) return false;
                const String& text = element.GetStringValue();
                // Lengths are compared first, so memcmp reads only bytes that both texts have.
                return text.GetLength() == iLength && std::memcmp(text.CStr(), pText, iLength) == 0;
            }
            default:
                return false;
        }
    }

private:
    enum Kind { kNothing, kNoObject, kObject, kBoolean, kNumber, kString };
    Kind iKind;
    bool bBoolean;
    float fNumber;
    const Object* pObject;
    const char* pText;
    size_t iLength;
};

}  // namespace

// Callers rely on the element being untouched when this returns false: setAt then keeps the old
// value, and the adding functions keep their blank element.
bool AIScriptAPI_Table::StoreElement(lua_State* state, int index, AIVariable& element) {
    switch (lua_type(state, index)) {
        case LUA_TBOOLEAN:
            element.SetBooleanValue(lua_toboolean(state, index) != 0);
            return true;
        case LUA_TNUMBER:
            element.SetNumberValue(static_cast<float>(lua_tonumber(state, index)));
            return true;
        case LUA_TSTRING:
            element.SetStringValue(lua_tostring(state, index));
            return true;
        case LUA_TLIGHTUSERDATA: {
            const Object* object = Rules::GetHandleAs<Object>(state, index, AIStack::kHandleTypeObject);
            if (!object) return false;
            // Keeps the scene and object numbers instead of the pointer, so the object is looked
            // up again on reading. An object outside a scene is stored with scene number 0.
            element.SetObjectValue(object->pScene ? object->pScene->iID : 0, object->GetID());
            return true;
        }
        default:
            // Nil, tables, functions, full userdata and threads: an element that names no object reads as nil.
            element.SetObjectValue(0, 0);
            return true;
    }
}

// Every branch pushes exactly one value, which PushElementAt counts on when it reports one result
// to Lua.
void AIScriptAPI_Table::PushElement(lua_State* state, const AIVariable& element) {
    switch (element.GetType()) {
        case AIVariable::kTypeNumber:
            Rules::PushNumber(state, element.GetNumberValue());
            return;
        case AIVariable::kTypeString:
            Rules::PushString(state, element.GetStringValue());
            return;
        case AIVariable::kTypeBoolean:
            Rules::PushBoolean(state, element.GetBooleanValue());
            return;
        case AIVariable::kTypeObject:
            Rules::PushHandle(state, AIStack::kHandleTypeObject, element.GetObjectValue());
            return;
        default:
            lua_pushnil(state);
            return;
    }
}

int AIScriptAPI_Table_isEmpty(lua_State* state) {
    const Table* table = GetTable(state);
    Rules::PushBoolean(state, !table || table->GetCount() == 0);
    return 1;
}

int AIScriptAPI_Table_getSize(lua_State* state) {
    const Table* table = GetTable(state);
    if (table) {
        // An unresolved handle gives nil, not 0, so a script can tell it from an empty table;
        // isEmpty answers true for both.
        Rules::PushUnsigned(state, table->GetCount());
    } else {
        lua_pushnil(state);
    }
    return 1;
}

int AIScriptAPI_Table_getAt(lua_State* state) {
    return PushElementAt(state, GetTable(state), Rules::GetUnsignedInteger(state, 2));
}

int AIScriptAPI_Table_getLast(lua_State* state) {
    const Table* table = GetTable(state);
    // An empty table's count − 1 wraps to an index past the end.
    return PushElementAt(state, table, table ? table->GetCount() - 1 : 0);
}

int AIScriptAPI_Table_getFirst(lua_State* state) { return PushElementAt(state, GetTable(state), 0); }

int AIScriptAPI_Table_setAt(lua_State* state) {
    Table* table = GetTable(state);
    const u32 index = Rules::GetUnsignedInteger(state, 2);
    // Storing nil does not remove the element: the count stays the same and the element then reads
    // as nil.
    if (table && index < table->GetCount()) AIScriptAPI_Table::StoreElement(state, 3, (*table)[index]);
    return 0;
}

int AIScriptAPI_Table_empty(lua_State* state) {
    Table* table = GetTable(state);
    if (table) table->RemoveAll(false);
    return 0;
}

int AIScriptAPI_Table_add(lua_State* state) {
    Table* table = GetTable(state);
    if (table) AddElement(state, *table, 2);
    return 0;
}

int AIScriptAPI_Table_removeAt(lua_State* state) {
    Table* table = GetTable(state);
    // The index is not checked here, so ignoring one past the end is left to RemoveAt. The same
    // goes for removeFirst on an empty table.
    if (table) table->RemoveAt(Rules::GetUnsignedInteger(state, 2), 1);
    return 0;
}

int AIScriptAPI_Table_removeLast(lua_State* state) {
    Table* table = GetTable(state);
    // Without the count test, an empty table would pass 0 − 1, which wraps to 4294967295, as the
    // index to remove.
    if (table && table->GetCount()) table->RemoveAt(table->GetCount() - 1, 1);
    return 0;
}

int AIScriptAPI_Table_removeFirst(lua_State* state) {
    Table* table = GetTable(state);
    if (table) table->RemoveAt(0, 1);
    return 0;
}

int AIScriptAPI_Table_insertAt(lua_State* state) {
    Table* table = GetTable(state);
    const u32 index = Rules::GetUnsignedInteger(state, 2);
    // With three elements, indices 0 to 2 insert before an existing element, 3 appends through
    // AddElement, and 4 or more does nothing. Further down, a blank element is inserted first and
    // then overwritten with the value.
    if (!table || index > table->GetCount()) return 0;
    if (index == table->GetCount()) {
        AddElement(state, *table, 3);
        return 0;
    }
    // A table that cannot grow stays as it was.
    if (table->InsertAt(index, AIVariable())) AIScriptAPI_Table::StoreElement(state, 3, (*table)[index]);
    return 0;
}

int AIScriptAPI_Table_contains(lua_State* state) {
    const Table* table = GetTable(state);
    bool found = false;
    if (table) {
        const ElementMatcher matcher(state, 2);
        // Stops at the first match, so duplicates cost nothing extra.
        for (u32 i = 0; i < table->GetCount() && !found; ++i) found = matcher.Matches((*table)[i]);
    }
    Rules::PushBoolean(state, found);
    return 1;
}

int AIScriptAPI_Table_shuffle(lua_State* state) {
    Table* table = GetTable(state);
    if (!table) return 0;
    const u32 count = table->GetCount();
    // One draw per element, a single element included, so that the generator's sequence does not depend on
    // whether anything moved.
    for (u32 i = 0; i < count; ++i) {
        const float position = Math::Rand() * (static_cast<float>(count) - 1e-6f);
        // The cast drops the fraction: with 4 elements, a draw of 0.6 gives about 2.4 and so index
        // 2. The clamp below matters for larger tables, where single precision swallows the 1e-6:
        // with 100 elements a draw of 1 would give 100, which is brought back to 99. The count is
        // at least 1 inside the loop, so count − 1 cannot wrap.
        u32 j = static_cast<u32>(position);
        if (j > count - 1) j = count - 1;
        // An element is not swapped with itself because memcpy must not be given overlapping
        // ranges.
        if (j != i) SwapElements(*table, i, j);
    }
    return 0;
}

int AIScriptAPI_Table_reverse(lua_State* state) {
    Table* table = GetTable(state);
    if (!table) return 0;
    const u32 count = table->GetCount();
    // Stops at half the count, or the second half would undo the first. With 5 elements it swaps 0
    // with 4 and 1 with 3, and leaves 2 in the middle; with none or one the loop does not run.
    for (u32 i = 0; i < count / 2; ++i) SwapElements(*table, i, count - 1 - i);
    return 0;
}

int AIScriptAPI_Table_swap(lua_State* state) {
    Table* table = GetTable(state);
    const u32 first = Rules::GetUnsignedInteger(state, 2);
    const u32 second = Rules::GetUnsignedInteger(state, 3);
    // SwapElements checks nothing itself, so both bounds and the distinctness of the indices have
    // to be settled here.
    if (table && first != second && first < table->GetCount() && second < table->GetCount()) {
        SwapElements(*table, first, second);
    }
    return 0;
}

int AIScriptAPI_Table_reserve(lua_State* state) {
    Table* table = GetTable(state);
    if (!table) {
        Rules::PushBoolean(state, false);
        return 1;
    }
    // Counted in 64 bits: a huge request must not wrap round to a size that "already suffices".
    const u64 needed = static_cast<u64>(table->GetCount()) + Rules::GetUnsignedInteger(state, 2);
    // Room already present counts as success without allocating. With 5 elements, a capacity of 8
    // and a request for 10, 15 are needed and Grow is asked for 7. That difference is never above
    // the request, because the count does not exceed the capacity, so the cast back to 32 bits
    // loses nothing.
    bool done = true;
    // Exactly the room asked for, without the growth steps; the array refuses what it cannot address or get.
    if (needed > table->GetCapacity()) done = table->Grow(static_cast<u32>(needed - table->GetCapacity()));
    Rules::PushBoolean(state, done);
    return 1;
}

// The header declares the array with kFunctionsCount + 1 entries, the closing empty record
// included, so adding or removing a function means changing that constant too.
const ScriptAPIFunctionDesc AIScriptAPI_Table::aTheFunctions[] = {
    {"isEmpty", AIScriptAPI_Table_isEmpty, "", "", "", 0},
    {"getSize", AIScriptAPI_Table_getSize, "", "", "", 0},
    {"getAt", AIScriptAPI_Table_getAt, "", "", "", 0},
    {"getLast", AIScriptAPI_Table_getLast, "", "", "", 0},
    {"getFirst", AIScriptAPI_Table_getFirst, "", "", "", 0},
    {"setAt", AIScriptAPI_Table_setAt, "", "", "", 0},
    {"empty", AIScriptAPI_Table_empty, "", "", "", 0},
    {"add", AIScriptAPI_Table_add, "", "", "", 0},
    {"removeAt", AIScriptAPI_Table_removeAt, "", "", "", 0},
    {"removeLast", AIScriptAPI_Table_removeLast, "", "", "", 0},
    {"removeFirst", AIScriptAPI_Table_removeFirst, "", "", "", 0},
    {"insertAt", AIScriptAPI_Table_insertAt, "", "", "", 0},
    {"contains", AIScriptAPI_Table_contains, "", "", "", 0},
    {"shuffle", AIScriptAPI_Table_shuffle, "", "", "", 0},
    {"reverse", AIScriptAPI_Table_reverse, "", "", "", 0},
    {"swap", AIScriptAPI_Table_swap, "", "", "", 0},
    {"reserve", AIScriptAPI_Table_reserve, "", "", "", 0},
    {},
};
// C++ has no arrays of length zero, so a package without constants still holds the closing record.
const ScriptAPIConstantDesc AIScriptAPI_Table::aTheConstants[] = {{}};
AIScriptAPI_Table oAIScriptAPI_Table;

}  // namespace EngineCore
}  // namespace Veltane
