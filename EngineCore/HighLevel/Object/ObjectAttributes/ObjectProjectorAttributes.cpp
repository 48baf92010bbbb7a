#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"

namespace Veltane {
namespace EngineCore {

ObjectProjectorAttributes::ObjectProjectorAttributes() {}

ObjectProjectorAttributes::~ObjectProjectorAttributes() {}

bool ObjectProjectorAttributes::Load(File&, u8) { return true; }

bool ObjectProjectorAttributes::Save(File&) { return true; }

bool ObjectProjectorAttributes::ComputeBoundingBox(Box&) const { return false; }

}  // namespace EngineCore
}  // namespace Veltane
