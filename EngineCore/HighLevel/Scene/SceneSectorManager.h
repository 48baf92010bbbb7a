#pragma once

#include "EngineCore/HighLevel/Scene/SceneSectionBytes.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class Box;
class File;
class Object;
class Scene;
class Vector3;

// The sector tree of one scene, which files every object under the smallest
// sector holding its box. Without a tree every object lies outside it; the
// scene file's sector section is kept as read and written back.
class SceneSectorManager : public CategoryAllocated<18> {
public:
    // A manager without scene or sector.
    SceneSectorManager();
    // Frees the sector tree.
    virtual ~SceneSectorManager();

    // Links the manager to its scene.
    void SetScene(Scene* scene) { pScene = scene; }
    // Forgets the sector tree.
    virtual void Clear();
    // Files the object under the smallest sector holding `box`, or its own box when `box` is null.
    virtual void UpdateObject(Object* object, const Box* box);
    // Keeps the content of the scene file's sector section (the caller opened it) of a file of `version`; false
    // when it cannot be held.
    virtual bool Load(File& file, u8 version);
    // Writes back what Load kept, inside the section the caller opened; false when a write was lost.
    virtual bool Save(File& file);
    // Builds the sector tree from the scene's objects; false, since this build makes no tree.
    virtual bool Sectorize();
    // Returns the number of sectors of the tree; none until one is built.
    u32 GetSectorCount() const { return 0; }

    // Returns the index of the sector that holds the point, or Object::kNoSector when none does.
    virtual u32 FindSector(const Vector3& point) const;
    // Returns the sector's visibility bits (bit i in byte i / 8, least significant first: sector i can be seen
    // from it), or null when the sector has none.
    virtual const u8* GetSectorVisibility(u32 sector) const;

    SceneSectionBytes oSectionBytes;  // the section as read, written back unchanged; Clear drops it
    Scene* pScene;  // the owning scene; not held

private:
    SceneSectorManager(const SceneSectorManager&) = delete;
    SceneSectorManager& operator=(const SceneSectorManager&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
