#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"

namespace Veltane {
namespace EngineCore {

ObjectCameraAttributes::ObjectCameraAttributes() {
    // Until the camera is first set up, every plane is the ground plane facing up.
    for (Plane& plane : oFrustum.aPlanes) plane = Plane(0.0f, 1.0f, 0.0f, 0.0f);
}

ObjectCameraAttributes::~ObjectCameraAttributes() {}

bool ObjectCameraAttributes::Load(File&, u8) { return true; }

bool ObjectCameraAttributes::Save(File&) { return true; }

bool ObjectCameraAttributes::ComputeBoundingBox(Box&) const { return false; }

}  // namespace EngineCore
}  // namespace Veltane
