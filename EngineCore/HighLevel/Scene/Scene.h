#pragma once

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class File;
class Object;
class ObjectModel;

// A scene: a named set of objects viewed through its active camera. Shared by
// the scene factory, the games that reference it and their users.
class Scene : public RefCounter {
public:
    // Scene flags.
    enum Flag : u32 {
        kFlagLoaded = 0x02,
        kFlagPersistent = 0x04,
    };
    // Extension of scene files, which live in the scene factory's folder.
    static constexpr const char* kFileExtension = ".scn";

    // An empty scene with ID 0 and no camera.
    Scene();
    // Releases the objects and the active camera and leaves the scene factory's registry.
    ~Scene() override;

    // Holds `camera` with a reference as the camera the scene is viewed through, releasing the previous one;
    // nothing when it is already the active camera.
    void SetActiveCamera(Object* camera);
    // Returns the active camera, or null.
    Object* GetActiveCamera() const { return pActiveCamera; }

    // Opens the scene's file for loading; false when it is found nowhere.
    bool OpenFile(File& file) const;
    // Loads the scene's file unless the scene is loaded already; false when the file cannot be opened.
    bool Load();
    // Returns whether the scene is loaded.
    bool IsLoaded() const { return (iFlags & kFlagLoaded) != 0; }
    // Drops what was taken for preloading.
    void StopPreloading();
    // Removes and releases every object and sets the flags to 0; the kernel stops rendering the scene.
    virtual void Clear();

    // Puts an object into the scene, which takes a reference; false when it has no ID or the ID is taken.
    bool AddObject(Object* object);
    // Takes an object out of the scene and drops the scene's reference; nothing when it is not in the scene.
    void RemoveObject(Object* object);
    // Returns the object of that ID, or null.
    Object* GetObject(u32 id) const;

    // Records that a user is in the scene.
    void AddPlayer(u32 userID) { oPlayers.Add(userID, userID); }
    // Records that a user left the scene.
    void RemovePlayer(u32 userID) { oPlayers.Remove(userID); }
    // Returns whether a user is in the scene.
    bool HasPlayer(u32 userID) const { return oPlayers.Get(userID) != nullptr; }
    // Forgets every user in the scene.
    void RemoveAllPlayers() { oPlayers.RemoveAll(false); }
    // Clears the active flag of every object, telling each one.
    void DeactivateAllObjects();

    // Starts preloading the scene's resources; false when the scene is loaded or its file cannot be opened.
    bool StartPreloading();
    // Loads the next part of what is to be preloaded.
    virtual void StepPreloading();
    // Re-initialises every object of the scene for a new run of the game.
    virtual void Reinit();
    // Runs one frame of `seconds`: dynamics, object activation and controllers, sensors and sound.
    virtual void RunOneFrame(float seconds);
    // Returns how far preloading has come: 1 when the scene is loaded or nothing is left, else at most 0.99.
    float GetPreloadingStatus() const;

    // Appends the resources of that type referred to by the scene's objects of that object type
    // (Object::kTypeAll: any), each once; true when anything was appended.
    bool SearchReferencedResources(u32 objectType, Resource::Type type, Array<ResourceRef>& references,
                                   bool onlyModified, bool withEditionData, bool inSectors) const;
    // Appends the object models referred to by the scene's objects of that type (unless `skipObjects`) and by its
    // terrain, each once; true when anything was appended.
    bool SearchReferencedObjectModels(u32 objectType, Array<ObjectModel*>& models, bool skipObjects) const;

    String oName;
    u32 iID;                // CRC-32 of the name
    u32 iFlags;             // Flag bits
    Object* pActiveCamera;  // holds a reference
    IntegerHashTable<Object*> oObjects;  // by object ID; one reference each
    IntegerHashTable<u32> oPlayers;      // IDs of the users in the scene
};

}  // namespace EngineCore
}  // namespace Veltane
