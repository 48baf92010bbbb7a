#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"

namespace Veltane {
namespace EngineCore {

ObjectShapeAttributes::ObjectShapeAttributes() {}

ObjectShapeAttributes::~ObjectShapeAttributes() {}

bool ObjectShapeAttributes::Load(File&, u8) { return true; }

bool ObjectShapeAttributes::Save(File&) { return true; }

bool ObjectShapeAttributes::ComputeBoundingBox(Box&) const { return false; }

}  // namespace EngineCore
}  // namespace Veltane
