#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"

namespace Veltane {
namespace EngineCore {

ObjectCameraAttributes::ObjectCameraAttributes() {}

ObjectCameraAttributes::~ObjectCameraAttributes() {}

bool ObjectCameraAttributes::Load(File&, u8) { return true; }

bool ObjectCameraAttributes::Save(File&) { return true; }

bool ObjectCameraAttributes::ComputeBoundingBox(Box&) const { return false; }

}  // namespace EngineCore
}  // namespace Veltane
