#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"

namespace Veltane {
namespace EngineCore {

ObjectEditionData::ObjectEditionData() : iFlags(0), oName("Unknown") {}

bool ObjectEditionData::Load(File&) { return true; }

bool ObjectEditionData::Save(File&) const { return true; }

bool ObjectEditionData::Copy(const ObjectEditionData& other) {
    iFlags = static_cast<u16>(other.iFlags & ~kFlagsClearedByCopy);
    oName = other.oName;
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
