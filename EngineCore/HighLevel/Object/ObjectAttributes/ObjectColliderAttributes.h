#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"

namespace Veltane {
namespace EngineCore {

// The collider block: makes the object's shape mesh a static obstacle for the
// rigid bodies of its scene. The geometry lives in the scene's dynamics
// manager, one per triangle-list subset; the block keeps the ids of the
// geometries made from its owner, which is the only way back from the object
// to them. It asks for them when the owner enters a scene, moves them when the
// owner moves, and has them removed before the owner leaves or when the block
// goes. Its part of the object record is an empty section.
class ObjectColliderAttributes : public ObjectAttributes, public CategoryAllocated<13> {
public:
    // A block without geometry.
    ObjectColliderAttributes();
    // Has the owner's geometry removed when the owner is in a scene and has any, then frees the list.
    ~ObjectColliderAttributes() override;

    // Opens the block's section and skips whatever it holds; false only when no section can be opened.
    bool Load(File& file, u8 version) override;
    // Writes an empty section; false when it cannot be written.
    bool Save(File& file) override;
    // Copies nothing and returns true: geometry is made per scene, never copied.
    bool Copy(const Object& source) override;
    // Has the new scene's dynamics manager build the owner's geometry.
    void OnObjectSceneChanged() override;
    // Has the old scene's dynamics manager remove the owner's geometry, when there is any.
    void OnObjectSceneWillChange() override;
    // Moves every geometry of the owner, in list order, to the owner's world position and rotation.
    void OnObjectUpdate() override;
    // Zeroes the box and returns true; the object's own box never asks this block.
    bool ComputeBoundingBox(Box& box) const override;

    // Appends the id unless the list holds it already. Called by the dynamics manager only.
    void AddSceneStaticGeomID(u32 id);
    // Removes the first equal id, keeping the order of the others; nothing when it is absent. Called by the
    // dynamics manager only.
    void RemoveSceneStaticGeomID(u32 id);
    // Returns the number of geometry ids.
    u32 GetSceneStaticGeomIDCount() const { return aSceneStaticGeomIDs.GetCount(); }
    // Returns the id at a position below the count.
    u32 GetSceneStaticGeomIDAt(u32 index) const { return aSceneStaticGeomIDs[index]; }

private:
    // Asks the owner's scene, when it has one and the list is not empty, to remove the owner's geometry.
    void RemoveGeometry();

    Array<u32, 0> aSceneStaticGeomIDs;  // no duplicates, in the order added
};

}  // namespace EngineCore
}  // namespace Veltane
