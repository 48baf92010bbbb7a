#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"

namespace Veltane {
namespace EngineCore {

ObjectReflectorAttributes::ObjectReflectorAttributes() {}

ObjectReflectorAttributes::~ObjectReflectorAttributes() {}

bool ObjectReflectorAttributes::Load(File&, u8) { return true; }

bool ObjectReflectorAttributes::Save(File&) { return true; }

bool ObjectReflectorAttributes::ComputeBoundingBox(Box&) const { return false; }

}  // namespace EngineCore
}  // namespace Veltane
