/*
 * Supplies the default behaviour of attribute blocks and makes new blocks from a table of creator
 * functions. Create and SetCreator both find their table entry through SlotOf, so they accept the
 * same type bits; replacing an entry affects later Create calls and leaves existing blocks alone.
 * The default notifications do nothing and the default searches append nothing, so a block kind
 * overrides only what concerns it. PlaceLocalBox gives derived blocks a world box from a local
 * one.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectOccluderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/Box.h"

namespace Veltane {
namespace EngineCore {

namespace {

template <class T>
ObjectAttributes* CreateBlock() {
    // Every kind is returned through the base pointer, so one function pointer type serves the
    // whole table.
    return new T;
}

// In bit order, camera first.
ObjectAttributes::Creator aCreators[Object::kAttributesSlotCount] = {
    &CreateBlock<ObjectCameraAttributes>,   &CreateBlock<ObjectGroupAttributes>,
    &CreateBlock<ObjectLightAttributes>,    &CreateBlock<ObjectSfxAttributes>,
    &CreateBlock<ObjectShapeAttributes>,    &CreateBlock<ObjectSensorAttributes>,
    &CreateBlock<ObjectOccluderAttributes>, &CreateBlock<ObjectColliderAttributes>,
    &CreateBlock<ObjectReflectorAttributes>, &CreateBlock<ObjectProjectorAttributes>,
};

// The slot of a single type bit, or kAttributesSlotCount for anything else.
u32 SlotOf(u32 typeBit) {
    // The value must match a bit exactly: 4 gives slot 2, while 0 or the combined bits 3 match
    // nothing and end at the count.
    for (u32 slot = 0; slot < Object::kAttributesSlotCount; ++slot) {
        if (typeBit == (1u << slot)) return slot;
    }
    return Object::kAttributesSlotCount;
}

}  // namespace

ObjectAttributes::ObjectAttributes() : pOwner(nullptr) {}

ObjectAttributes::~ObjectAttributes() {}

bool ObjectAttributes::Copy(const Object&) { return true; }

Box ObjectAttributes::PlaceLocalBox(const Box& local) const {
    const Transform& transform = pOwner->oTransform;
    Box placed;
    for (int corner = 0; corner < 8; ++corner) {
        // The bits of corner choose min or max per axis: corner 5 (binary 101) takes max.x, min.y
        // and max.z. All eight are needed because a rotation can make any of them the outermost.
        Vector3 point((corner & 1) ? local.max.x : local.min.x, (corner & 2) ? local.max.y : local.min.y,
                      (corner & 4) ? local.max.z : local.min.z);
        transform.LocalToGlobal(point, true, true, true, true);
        // The first corner seeds the box, so the result never includes whatever a default Box
        // holds.
        if (corner == 0) placed = Box(point, point);
        else placed.Merge(Box(point, point));
    }
    return placed;
}

bool ObjectAttributes::SearchReferencedResources(Resource::Type, Array<ResourceRef>&, bool, bool) const {
    return false;
}

bool ObjectAttributes::SearchReferencedObjectModels(Object::Type, Array<ObjectModel*>&) const { return false; }

void ObjectAttributes::OnObjectModelChanged() {}

void ObjectAttributes::OnObjectParentChanged() {}

void ObjectAttributes::OnObjectSceneWillChange() {}

void ObjectAttributes::OnObjectSceneChanged() {}

void ObjectAttributes::OnObjectUpdate() {}

void ObjectAttributes::OnObjectReinit() {}

void ObjectAttributes::OnObjectRunOneFrame(float) {}

void ObjectAttributes::OnObjectChanged() {}

ObjectAttributes* ObjectAttributes::Create(u32 typeBit) {
    const u32 slot = SlotOf(typeBit);
    // An entry is null after SetCreator was given a null creator; that kind then cannot be made.
    if (slot == Object::kAttributesSlotCount || !aCreators[slot]) return nullptr;
    return aCreators[slot]();
}

ObjectAttributes::Creator ObjectAttributes::SetCreator(u32 typeBit, Creator creator) {
    const u32 slot = SlotOf(typeBit);
    if (slot == Object::kAttributesSlotCount) return nullptr;
    // Passing the returned creator back to SetCreator restores the earlier entry.
    Creator previous = aCreators[slot];
    aCreators[slot] = creator;
    return previous;
}

}  // namespace EngineCore
}  // namespace Veltane
