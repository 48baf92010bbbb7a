#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"

namespace Veltane {
namespace EngineCore {

ObjectSensorAttributes::ObjectSensorAttributes() {}

ObjectSensorAttributes::~ObjectSensorAttributes() {}

bool ObjectSensorAttributes::Load(File&, u8) { return true; }

bool ObjectSensorAttributes::Save(File&) { return true; }

bool ObjectSensorAttributes::ComputeBoundingBox(Box&) const { return false; }

}  // namespace EngineCore
}  // namespace Veltane
