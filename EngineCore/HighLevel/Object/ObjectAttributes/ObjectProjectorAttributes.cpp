#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

namespace {
const GFXColor kDefaultColor = 0x7F7F7FFFu;
const float kDefaultMinClipDistance = 0.1f;
const float kDefaultMaxClipDistance = 50.0f;
}  // namespace

ObjectProjectorAttributes::ObjectProjectorAttributes()
    : iFlags(0),
      fMinClipDistance(kDefaultMinClipDistance),
      fMaxClipDistance(kDefaultMaxClipDistance),
      iColor(kDefaultColor),
      iBlendMode(0),
      iMapType(0),
      oProjectionMatrix(Matrix44::Identity()),
      pMap(nullptr) {}

ObjectProjectorAttributes::~ObjectProjectorAttributes() { SetMap(nullptr, 0); }

void ObjectProjectorAttributes::SetMap(Resource* map, u8 mapType) {
    iMapType = map ? mapType : 0;
    if (map == pMap) return;
    if (map) map->AddRef();
    if (pMap) pMap->Release();
    pMap = map;
}

bool ObjectProjectorAttributes::Load(File&, u8) { return true; }

bool ObjectProjectorAttributes::Save(File&) { return true; }

bool ObjectProjectorAttributes::ComputeBoundingBox(Box&) const { return false; }

}  // namespace EngineCore
}  // namespace Veltane
