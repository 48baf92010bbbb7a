#include "EngineCore/HighLevel/AI/AIVariable.h"

#include "EngineCore/LowLevel/Core/File.h"

namespace Veltane {
namespace EngineCore {

AIVariable::AIVariable() : iType(kTypeNil), iFlags(0), fNumber(0.0f), bBoolean(false), iObjectSceneID(0), iObjectID(0) {}

AIVariable::AIVariable(const AIVariable& other) : AIVariable() { *this = other; }

AIVariable::~AIVariable() {}

AIVariable& AIVariable::operator=(const AIVariable& other) {
    if (&other == this) return *this;
    SetType(kTypeNil);
    iType = other.iType;
    iFlags = other.iFlags;
    fNumber = other.fNumber;
    bBoolean = other.bBoolean;
    oString = other.oString;
    iObjectSceneID = other.iObjectSceneID;
    iObjectID = other.iObjectID;
    return *this;
}

void AIVariable::SetType(Type type) {
    iType = type;
    fNumber = 0.0f;
    bBoolean = false;
    oString.Empty();
    iObjectSceneID = 0;
    iObjectID = 0;
}

void AIVariable::SetObjectValue(u32 sceneID, u32 objectID) {
    SetType(kTypeObject);
    iObjectSceneID = sceneID;
    iObjectID = objectID;
}

bool AIVariable::Save(File& file) const {
    file << iType;
    switch (iType) {
        case kTypeNumber:
            file << fNumber;
            break;
        case kTypeString:
            file << oString;
            break;
        case kTypeBoolean:
            file << static_cast<u8>(bBoolean ? 1 : 0);
            break;
        default:
            break;
    }
    return true;
}

bool AIVariable::Load(File& file) {
    u8 type = kTypeNil;
    file >> type;
    SetType(static_cast<Type>(type));
    switch (type) {
        case kTypeNumber:
            file >> fNumber;
            break;
        case kTypeString:
            file >> oString;
            break;
        case kTypeBoolean: {
            u8 flag = 0;
            file >> flag;
            bBoolean = flag != 0;
            break;
        }
        case kTypeTable: {
            // Tables are not held yet: step over the elements so that the records behind stay readable.
            u32 count = 0;
            file >> count;
            for (u32 i = 0; i < count && file.BeginReadSection(); ++i) file.EndReadSection();
            SetType(kTypeNil);
            break;
        }
        case kTypeXML: {
            String text;
            file >> text;
            SetType(kTypeNil);
            break;
        }
        default:
            break;
    }
    return true;
}

void AIVariable::SetNumberValue(float value) {
    SetType(kTypeNumber);
    fNumber = value;
}

void AIVariable::SetStringValue(const String& value) {
    SetType(kTypeString);
    oString = value;
}

void AIVariable::SetBooleanValue(bool value) {
    SetType(kTypeBoolean);
    bBoolean = value;
}

}  // namespace EngineCore
}  // namespace Veltane
