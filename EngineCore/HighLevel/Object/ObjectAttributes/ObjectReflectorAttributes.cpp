#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"

#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

namespace Veltane {
namespace EngineCore {

namespace {

void HoldMap(GFXRenderMap*& slot, GFXRenderMap* map) {
    if (slot == map) return;
    if (slot) slot->Release();
    slot = map;
    if (map) map->AddRef();
}

}  // namespace

ObjectReflectorAttributes::ObjectReflectorAttributes() {}

ObjectReflectorAttributes::~ObjectReflectorAttributes() {
    HoldMap(pReflectionRenderMap, nullptr);
    HoldMap(pRefractionRenderMap, nullptr);
}

bool ObjectReflectorAttributes::Load(File&, u8) { return true; }

bool ObjectReflectorAttributes::Save(File&) { return true; }

bool ObjectReflectorAttributes::ComputeBoundingBox(Box&) const { return false; }

void ObjectReflectorAttributes::SetReflectionRenderMap(GFXRenderMap* map) { HoldMap(pReflectionRenderMap, map); }

void ObjectReflectorAttributes::SetRefractionRenderMap(GFXRenderMap* map) { HoldMap(pRefractionRenderMap, map); }

}  // namespace EngineCore
}  // namespace Veltane
