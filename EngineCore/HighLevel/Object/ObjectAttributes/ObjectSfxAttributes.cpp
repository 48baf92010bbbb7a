#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"

namespace Veltane {
namespace EngineCore {

ObjectSfxAttributes::ObjectSfxAttributes() {}

ObjectSfxAttributes::~ObjectSfxAttributes() {}

bool ObjectSfxAttributes::Load(File&, u8) { return true; }

bool ObjectSfxAttributes::Save(File&) { return true; }

bool ObjectSfxAttributes::ComputeBoundingBox(Box&) const { return false; }

}  // namespace EngineCore
}  // namespace Veltane
