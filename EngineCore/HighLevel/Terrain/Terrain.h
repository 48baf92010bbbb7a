#pragma once

#include "EngineCore/HighLevel/Scene/SceneSectionBytes.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class File;
class Object;
class ObjectModel;
class Scene;

// The terrain of a scene, owned by the scene. It reads no chunks yet: the
// scene file's terrain section is kept as read and written back.
class Terrain : public CategoryAllocated<0> {
public:
    // An empty terrain without scene.
    Terrain();
    // Frees the chunks and layers.
    virtual ~Terrain();

    // Links the terrain to its scene.
    void SetScene(Scene* scene) { pScene = scene; }
    // Keeps the content of the scene file's section (the caller opened it) until a fuller reader exists; false
    // when it cannot be held.
    virtual bool Load(File& file);
    // Writes back what Load kept, inside the section the caller opened; false when a write was lost.
    virtual bool Save(File& file);
    // Appends the resources of that type the terrain uses, each once; true when anything was appended. The kept
    // terrain names none yet.
    bool SearchReferencedResources(u32 type, Array<ResourceRef>& references, bool onlyModified,
                                   bool skipModels) const;
    // Appends the object models the terrain's vegetation uses; true when anything was found. None yet.
    bool SearchReferencedObjectModels(u32 objectType, Array<ObjectModel*>& models) const;

    // Prepares the terrain for a view from the camera (null: none): levels of detail and the active chunks.
    virtual void Update(Object* camera);
    // Gives the height and surface normal at (x, z); false when the place lies outside the terrain. The kept
    // terrain has no chunk yet and answers false everywhere. Particle updates call it from the updater thread.
    virtual bool GetHeightAndNormal(float x, float z, float& height, Vector3& normal) const;

    // Sets the URL the chunk textures are downloaded from in place of the pack (empty: the pack).
    void SetDatasURL(const String& url) { oDatasURL = url; }
    // Returns the URL the chunk textures are downloaded from, or an empty text for the pack.
    const String& GetDatasURL() const { return oDatasURL; }

    SceneSectionBytes oSectionBytes;  // the section as read, written back unchanged
    Scene* pScene;                    // the owning scene; not held
    String oDatasURL;                 // where node textures come from when not empty

private:
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
