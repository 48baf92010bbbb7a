#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class File;
class Object;
class XMLObject;

// A tagged script value: the values AI models, messages and user environments
// hold. It owns its string, table, hash table or XML document and copies them
// deeply; an object value names its object by scene and object ID and is looked
// up on each use, so a value never outlives what it names. Held in the engine's
// arrays, so it must survive having its bytes moved: it holds no pointer to itself.
class AIVariable {
public:
    // The value kinds; a record may carry a code above kTypeXML, which is kept and means nothing.
    enum Type : u8 {
        kTypeNil = 0,
        kTypeNumber = 1,
        kTypeString = 2,
        kTypeBoolean = 3,
        kTypeTable = 4,
        kTypeObject = 5,
        kTypeHashtable = 6,
        kTypeXML = 7,
    };
    // The elements of a table value.
    typedef Array<AIVariable, 0> Table;
    // The entries of a hash table value.
    typedef StringHashTable<AIVariable, 0> HashTable;

    // Records nested deeper than this load as nil: a hostile file must not exhaust the stack.
    static constexpr u32 kMaxLoadDepth = 256;

    // A nil value.
    AIVariable();
    // A deep copy of another value (see operator=).
    AIVariable(const AIVariable& other);
    // Frees the content. Inline because tables destroy their elements one by one: only tables, hash tables and
    // XML own something beyond the text, which the string member gives back itself.
    ~AIVariable() {
        if (iType >= kTypeTable) FreeValue();
    }
    // Deep copy of type and value; an object value is normalised to where its object is now. The source is read
    // before anything of this variable is freed, so it may be an element of this variable's own table.
    AIVariable& operator=(const AIVariable& other);

    // Frees the content and takes `type` with its empty content (0, false, "", an empty table or hash table, an xml
    // document with one empty "xml" element); nothing when the type already is `type`.
    void SetType(Type type);
    // Returns the kind of value held.
    Type GetType() const { return static_cast<Type>(iType); }
    // Makes the value a number.
    void SetNumberValue(float value);
    // Makes the value a string of that text; an empty text holds no buffer.
    void SetStringValue(const String& value);
    // Makes the value a string of a NUL-terminated text (null as ""), with no String in between.
    void SetStringValue(const char* value);
    // Makes the value a boolean.
    void SetBooleanValue(bool value);
    // Makes the value a table of copies of the given elements (none for null); `source` may lie inside this value.
    void SetTableValue(const Table* source);
    // Makes the value an xml document holding a copy of `source`'s (null: the document it holds, or a new one). A
    // value that already is xml keeps its object, which scripts may hold handles to; handles into the nodes it
    // replaces resolve to nothing from then on. `source` may lie inside this value.
    void SetXMLValue(const XMLObject* source);
    // Makes the value an object reference: the ID of the object's scene (0 for none) and the object's ID (0: no
    // object).
    void SetObjectValue(u32 sceneID, u32 objectID);
    // Returns the number held (0 for another kind).
    float GetNumberValue() const { return iType == kTypeNumber ? oValue.fNumber : 0.0f; }
    // Returns the text held (empty for another kind).
    const String& GetStringValue() const { return oString; }
    // Returns the boolean held (false for another kind).
    bool GetBooleanValue() const { return iType == kTypeBoolean && oValue.iBoolean != 0; }
    // Returns the elements of a table value (null for another kind).
    Table* GetTableValue() const { return iType == kTypeTable ? oValue.pTable : nullptr; }
    // Returns the entries of a hash table value (null for another kind).
    HashTable* GetHashTableValue() const { return iType == kTypeHashtable ? oValue.pHashTable : nullptr; }
    // Returns the document of an xml value (null for another kind).
    XMLObject* GetXMLObjectValue() const { return iType == kTypeXML ? oValue.pXMLObject : nullptr; }
    // Returns the object an object value names in the current game, or null (no game, no object, object gone).
    Object* GetObjectValue() const;
    // Returns the scene ID of an object value (0 for another kind).
    u32 GetObjectSceneID() const { return iType == kTypeObject ? oValue.oObject.iSceneID : 0; }
    // Returns the object ID of an object value (0 for another kind).
    u32 GetObjectID() const { return iType == kTypeObject ? oValue.oObject.iObjectID : 0; }
    // Sets the transfer status of a user environment variable, which the client keeps while it saves or loads it.
    void SetStatus(u16 status) { iStatus = status; }
    // Returns the transfer status (0 for a variable the client never touched).
    u16 GetStatus() const { return iStatus; }

    // Writes the value's record: its type byte, then its content by type. Object values and hash tables are not
    // persistent: their type byte is written alone. Returns true.
    bool Save(File& file) const;
    // Reads a record that Save wrote. False, logged, for a damaged record (a table count beyond the bytes left,
    // nesting deeper than kMaxLoadDepth); the variable is then nil.
    bool Load(File& file);
    // Writes the content of the current type alone, as Save writes it after the type byte. Returns true.
    bool SaveValue(File& file) const;
    // Reads the content of the current type alone, as SaveValue wrote it; false, logged, as Load (the variable is
    // then nil).
    bool LoadValue(File& file);

private:
    // The object an object value names.
    struct ObjectIDs {
        u32 iSceneID;
        u32 iObjectID;
    };
    // The content by type; a string lives in oString.
    union Value {
        float fNumber;
        u32 iBoolean;
        Table* pTable;
        HashTable* pHashTable;
        XMLObject* pXMLObject;
        ObjectIDs oObject;
    };

    // Frees the content of the current type (the type itself is left as it is).
    void FreeValue();
    // Creates the empty content of the current type.
    void CreateValue();
    // Deep copy from a value that shares nothing with this one.
    void CopyFrom(const AIVariable& other);
    // CopyFrom for a variable that is nil: nothing to free first.
    void CopyIntoNil(const AIVariable& other);
    // Copies the elements of `source` into this value's own (empty) table.
    void CopyTableFrom(const Table& source);
    // Frees this value and takes over the content of `other`, which becomes nil.
    void TakeFrom(AIVariable& other);
    // Load at a nesting depth.
    bool LoadRecord(File& file, u32 depth);
    // LoadValue at a nesting depth.
    bool LoadValueAt(File& file, u32 depth);

    u8 iType;        // Type code
    u16 iStatus;     // transfer status of an environment variable; belongs to the slot, not copied with the value
    Value oValue;    // content by type
    String oString;  // the text of a string value
};

}  // namespace EngineCore
}  // namespace Veltane
