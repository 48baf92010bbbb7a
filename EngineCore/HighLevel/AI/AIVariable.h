#pragma once

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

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
    // Returns the number held (0 for another kind).
    float GetNumberValue() const { return iType == kTypeNumber ? fNumber : 0.0f; }
    // Returns the text held (empty for another kind).
    const String& GetStringValue() const { return oString; }
    // Returns the boolean held (false for another kind).
    bool GetBooleanValue() const { return iType == kTypeBoolean && bBoolean; }

    u8 iType;    // Type
    u8 iFlags;   // copied with the value
    float fNumber;
    bool bBoolean;
    String oString;
};

}  // namespace EngineCore
}  // namespace Veltane
