#include "EngineCore/HighLevel/AI/AIVariable.h"

namespace Veltane {
namespace EngineCore {

AIVariable::AIVariable() : iType(kTypeNil), iFlags(0), fNumber(0.0f), bBoolean(false) {}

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
    return *this;
}

void AIVariable::SetType(Type type) {
    iType = type;
    fNumber = 0.0f;
    bBoolean = false;
    oString.Empty();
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
