#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectOccluderAttributes.h"

namespace Veltane {
namespace EngineCore {

ObjectOccluderAttributes::ObjectOccluderAttributes() {}

ObjectOccluderAttributes::~ObjectOccluderAttributes() {}

bool ObjectOccluderAttributes::Load(File&, u8) { return true; }

bool ObjectOccluderAttributes::Save(File&) { return true; }

bool ObjectOccluderAttributes::ComputeBoundingBox(Box&) const { return false; }

}  // namespace EngineCore
}  // namespace Veltane
