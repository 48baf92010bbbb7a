#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"

namespace Veltane {
namespace EngineCore {

namespace {
const GFXColor kDefaultColor = 0x7F7F7FFFu;
}  // namespace

ObjectProjectorAttributes::ObjectProjectorAttributes() : iColor(kDefaultColor), iMapType(0) {}

ObjectProjectorAttributes::~ObjectProjectorAttributes() {}

bool ObjectProjectorAttributes::Load(File&, u8) { return true; }

bool ObjectProjectorAttributes::Save(File&) { return true; }

bool ObjectProjectorAttributes::ComputeBoundingBox(Box&) const { return false; }

}  // namespace EngineCore
}  // namespace Veltane
