#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"

namespace Veltane {
namespace EngineCore {

ObjectLightAttributes::ObjectLightAttributes() {}

ObjectLightAttributes::~ObjectLightAttributes() {}

bool ObjectLightAttributes::Load(File&, u8) { return true; }

bool ObjectLightAttributes::Save(File&) { return true; }

bool ObjectLightAttributes::ComputeBoundingBox(Box&) const { return false; }

}  // namespace EngineCore
}  // namespace Veltane
