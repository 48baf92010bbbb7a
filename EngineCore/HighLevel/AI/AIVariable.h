#pragma once

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class File;

// A tagged script value: the values AI models, messages and user environments
// hold. Held in the engine's arrays, so it must survive having its bytes moved.
class AIVariable {
public:
    // The value kinds.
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

    // A nil value.
    AIVariable();
    // A copy of another value (operator=).
    AIVariable(const AIVariable& other);
    // Frees the content.
    ~AIVariable();
    // Frees the old content, then copies the type, the flags and the content of `other`.
    AIVariable& operator=(const AIVariable& other);

    // Frees the content and takes `type` with its default content (0, false, the empty string).
    void SetType(Type type);
    // Returns the kind of value held.
    Type GetType() const { return static_cast<Type>(iType); }
    // Makes the value a number.
    void SetNumberValue(float value);
    // Makes the value a string of that text.
    void SetStringValue(const String& value);
    // Makes the value a boolean.
    void SetBooleanValue(bool value);
    // Makes the value an object reference: the ID of the object's scene (0 for none) and the object's ID (0: no
    // object). The object itself is looked up on each use, so a value never outlives what it names.
    void SetObjectValue(u32 sceneID, u32 objectID);
    // Returns the number held (0 for another kind).
    float GetNumberValue() const { return iType == kTypeNumber ? fNumber : 0.0f; }
    // Returns the text held (empty for another kind).
    const String& GetStringValue() const { return oString; }
    // Returns the boolean held (false for another kind).
    bool GetBooleanValue() const { return iType == kTypeBoolean && bBoolean; }

    // Returns the scene ID of an object value (0 for another kind).
    u32 GetObjectSceneID() const { return iType == kTypeObject ? iObjectSceneID : 0; }
    // Returns the object ID of an object value (0 for another kind).
    u32 GetObjectID() const { return iType == kTypeObject ? iObjectID : 0; }

    // Writes the value's record: its type byte, then its content by type. Object values are not persistent: their
    // type byte is written alone.
    bool Save(File& file) const;
    // Reads a record that Save wrote; an object value loads as an object for none.
    bool Load(File& file);

    u8 iType;    // Type
    u8 iFlags;   // copied with the value
    float fNumber;
    bool bBoolean;
    String oString;
    u32 iObjectSceneID;
    u32 iObjectID;
};

}  // namespace EngineCore
}  // namespace Veltane
