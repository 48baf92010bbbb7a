#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"

namespace Veltane {
namespace EngineCore {

ObjectColliderAttributes::ObjectColliderAttributes() {}

ObjectColliderAttributes::~ObjectColliderAttributes() {}

bool ObjectColliderAttributes::Load(File&, u8) { return true; }

bool ObjectColliderAttributes::Save(File&) { return true; }

bool ObjectColliderAttributes::ComputeBoundingBox(Box&) const { return false; }

}  // namespace EngineCore
}  // namespace Veltane
