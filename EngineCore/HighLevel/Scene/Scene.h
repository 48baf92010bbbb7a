#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable64.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <atomic>

namespace Veltane {
namespace EngineCore {

class File;
class Frustum;
class GFXMeshInstance;
class GFXVertexBuffer;
class GFXTexture;
class IFFTransform;
class Object;
class ObjectModel;
class Ray3;
class SceneDynamicsManager;
class SceneEditionManager;
class SceneFactory;
class SceneLightmapManager;
class SceneNavigationManager;
class SceneSectorManager;
class SceneSoundManager;
class Sphere;
class Terrain;

// One world of a game: the objects placed in it, keyed by ID, the tags that
// name some of them, the users present, the active camera, the render
// settings and six managers. It holds one reference on each of its objects,
// one more on the active camera and one more per tag. Shared by the scene
// factory (which holds no reference), the games that reference it and their
// users. Main thread only, but for the particle updater thread, which asks
// without a lock whether the scene has colliders.
class Scene : public RefCounter {
public:
    // Version of the scene files Save writes; a reader warns above it.
    static const u8 kFileVersion = 33;
    // Scene flags.
    enum Flag : u32 {
        kFlagLoaded = 0x02,
        kFlagPersistent = 0x04,
        kFlagModified = 0x08,
        kFlagPaused = 0x10,
    };
    // Extension of scene files, which live in the scene factory's folder.
    static constexpr const char* kFileExtension = "scn";
    // Object IDs with this bit belong to the game's runtime objects: they keep their ID and count as temporary.
    static const u32 kRuntimeObjectIDBit = 0x80000000u;

    // The scene's objects filed by kind: ten tables by attribute block and five by controller, keyed by the
    // object's address. The tables hold no reference.
    class ObjectFastAccessCache {
    public:
        // The tables, in their fixed order.
        enum Table : u32 {
            kCameras,
            kGroups,
            kLights,
            kSfx,
            kShapes,
            kSensors,
            kOccluders,
            kColliders,
            kReflectors,
            kProjectors,
            kAIControllers,
            kAnimControllers,
            kDYNControllers,
            kNAVControllers,
            kSoundControllers,
            kTableCount
        };
        typedef IntegerHashTable64<Object*> ObjectTable;

        // Fifteen empty tables.
        ObjectFastAccessCache();
        // Frees the tables.
        ~ObjectFastAccessCache();

        // Puts the object in exactly the tables its type and controller bits select.
        void Update(Object* object);
        // Takes the object's address out of every table; sound after the object was destroyed.
        void Remove(const Object* object);
        // Empties every table and frees its storage.
        void Clear();
        // Returns one table.
        const ObjectTable& GetTable(Table table) const { return aTables[table]; }
        // Returns the table of a single type bit (Object::kTypeCamera to kTypeProjector), or null for any other mask.
        const ObjectTable* GetTableOfType(u32 typeMask) const;
        // Returns whether the scene has collider objects; safe from the particle updater thread.
        bool HasColliders() const { return bHasColliders.load(std::memory_order_acquire); }

    private:
        ObjectFastAccessCache(const ObjectFastAccessCache&) = delete;
        ObjectFastAccessCache& operator=(const ObjectFastAccessCache&) = delete;

        // Publishes whether the collider table holds anything, for the particle updater thread.
        void PublishColliders();

        ObjectTable aTables[kTableCount];
        std::atomic<bool> bHasColliders;  // the collider table is not empty
    };

    // An empty scene with ID 0, no camera, the default settings and its managers.
    Scene();
    // Stops preloading, clears the scene, destroys the managers and leaves the scene factory's registry.
    ~Scene() override;

    // Objects -------------------------------------------------------------------------------------------------------

    // Puts an object into the scene under the next ID when `newID`, else under its own; false for ID 0 (with a
    // warning), a taken ID (silently) or a group child refused. A refusal still uses up the ID.
    bool AddObject(Object* object, bool newID);
    // Puts an object into the scene: a runtime object (ID bit 31) keeps its ID, any other gets a new one.
    bool AddObject(Object* object);
    // Puts an object back under its own ID.
    bool RestoreObject(Object* object) { return AddObject(object, false); }
    // Adds a group's children in order, stopping at the first refused; false, with a warning, when one was.
    bool AddGroupObjectSubObjects(Object* group, bool newID);
    // Takes an object, its tags and, with `removeSubObjects`, its children out of the scene (else its children stay
    // as roots); the object dies if nothing else holds it. False for null or an object not in the scene.
    bool RemoveObject(Object* object, bool removeSubObjects);
    // Lets go of every object and tag and restarts the IDs at 1; true.
    bool RemoveAllObjects();
    // Removes the root objects that are temporary or runtime ones; true when every removal succeeded.
    bool RemoveAllTemporaryObjects();
    // Removes the root objects marked imported by the editor; true when every removal succeeded.
    bool RemoveAllImportedObjects();
    // Returns whether the scene holds at least one object of the type mask. The answer for the collider bit alone is
    // safe from the particle updater thread; the others are main thread.
    bool ContainsObjectsOfType(u32 type) const;
    // Makes an object of that type and adds it under a new ID; null when it cannot be made or added.
    Object* CreateObject(u32 type);
    // Makes a copy of an object and adds it under a new ID; null when it cannot be made or added.
    Object* CreateObject(const Object* source);
    // Makes an object from a model and adds it under a new ID; null when it cannot be made or added.
    Object* CreateObject(ObjectModel* model);
    // Sets the next ID above every ID in use.
    void ComputeNextValidObjectID();
    // Returns the object of that ID, or null.
    Object* GetObject(u32 id) const;
    // Checks that every object is stored under its own ID, setting the ID from the key when `repair`; false when a
    // mismatch is left.
    bool CheckIntegrity(bool repair);
    // Clears the active flag of every object, telling each one.
    void DeactivateAllObjects();

    // Names and models (editing tools) ---------------------------------------------------------------------------

    // Returns a name no object of the scene uses yet, made from `base`: "New Object" for an empty base; else the
    // base less a trailing " (n)", itself when no object's name begins with it, or it followed by " (n)" one above
    // the largest number such names carry.
    String GenerateValidObjectName(const String& base);
    // Gives every object with edition data its model's name, when it has a model, then, in ID order, a name of
    // GenerateValidObjectName, so that every name ends with its own number.
    void RebuildObjectsNames();
    // Makes one object model of the root objects that are neither temporary nor kept out of models: the object's
    // own new model when there is one, else a group model holding them all in ID order, moved out of the scene at
    // their world placement. Returns it with a reference for the caller; null, with a warning, when there is no
    // such object, a single one already has a model, or no model can be made.
    ObjectModel* CreateObjectModel();

    // Fast access -----------------------------------------------------------------------------------------------

    // Files an object again under its current type and controller bits after they changed.
    void UpdateFastAccessCacheForObject(Object* object);
    // Takes an object's address out of every kind table.
    void RemoveFastAccessCacheForObject(const Object* object);
    // Empties every kind table.
    void ClearFastAccessCacheForObject();

    // Tags ------------------------------------------------------------------------------------------------------

    // Names an object of the scene by a tag, which holds a reference; true when the tag already names it, false
    // (with a warning) when it names another object, false silently when no object has the ID.
    bool AddObjectTag(const String& tag, u32 objectID);
    // Drops a tag and its reference; nothing when it is absent.
    void RemoveObjectTag(const String& tag);
    // Drops every tag and its reference.
    void RemoveAllObjectTags();
    // Returns the object a tag names, or null.
    Object* GetTaggedObject(const String& tag) const;
    // Returns the tag the scene keeps for an object (its first), or null when it has none here.
    const String* GetObjectTag(const Object* object) const;
    // Drops every tag that names the object.
    void RemoveObjectTags(const Object* object);

    // Users -----------------------------------------------------------------------------------------------------

    // Records that a user is in the scene.
    void AddPlayer(u32 userID) { oPlayers.Add(userID, userID); }
    // Records that a user left the scene.
    void RemovePlayer(u32 userID) { oPlayers.Remove(userID); }
    // Returns whether a user is in the scene.
    bool HasPlayer(u32 userID) const { return oPlayers.Get(userID) != nullptr; }
    // Forgets every user in the scene.
    void RemoveAllPlayers() { oPlayers.RemoveAll(true); }

    // Camera ----------------------------------------------------------------------------------------------------

    // Holds a camera object (or none) as the viewpoint, releasing the previous one, and completes the clipping
    // fades for it; nothing for the current camera. An object without the camera block is refused with a warning.
    void SetActiveCamera(Object* camera);
    // Returns the active camera, or null.
    Object* GetActiveCamera() const { return pActiveCamera; }

    // Frame -----------------------------------------------------------------------------------------------------

    // Runs one frame of `frameTime` seconds: dynamics, activation, clipping and controllers of the objects, the
    // camera, sensors, ocean and music; only the music while paused.
    virtual void RunOneFrame(float frameTime);
    // Brings every moved root object up to date and files it and its direct children in their sectors again.
    void UpdateAllObjects();
    // Completes at once the clipping fades of every clipped object but cameras, sensors, occluders and colliders.
    void ForceDistanceClippingHardUpdate();
    // Files every object in its sector again.
    void ForceUpdateAllObjectsSectors();
    // Sets or clears the paused flag.
    void SetPaused(bool paused);
    // Returns whether the scene is paused.
    bool IsPaused() const { return (iFlags & kFlagPaused) != 0; }
    // Advances the sea by `frameTime` seconds: the waves, the grid under the camera, the normals or colours;
    // nothing without a sea.
    void UpdateOcean(float frameTime);
    // Destroys the sea and everything it owns, the foam map too unless `keepFoamMap`; settings and time stay.
    void DestroyOcean(bool keepFoamMap);

    // Sensors, rays and searches ------------------------------------------------------------------------------
    // The searches walk the objects a SceneObjectIterator yields for the type mask (Object::kTypeAll: every object,
    // 0: the objects without blocks) and append to the caller's array without emptying it.

    // Lets the sensor objects found active this frame meet: queues "onSensorCollision" for the AI models of the
    // objects whose taking-part sensors overlap. Nothing without a current game with a message manager.
    void UpdateSensors();
    // The pass's qsort order of object pointers: by the distance from the origin to the nearest point of the
    // bounding sphere; equal keys answer 0.
    static int SensorObject_SortFunc(const void* a, const void* b);
    // Finds the nearest taking-part sensor of an active object that the ray hits: the object, the squared distance
    // and the sensor's ID (none, the largest float and 0 without a hit); true on a hit.
    bool GetFirstHitSensorObject(const Ray3& ray, Object*& hit, float& distance, u8& sensorID);
    // The same among the sensors of that ID.
    bool GetFirstHitSensorObjectWithID(const Ray3& ray, Object*& hit, float& distance, u8 sensorID);
    // The same among the sensors whose ID lies between `lowest` and `highest`, both included.
    bool GetFirstHitSensorObjectWithIDInRange(const Ray3& ray, Object*& hit, float& distance, u8& sensorID,
                                              u8 lowest, u8 highest);
    // Finds the nearest mesh hit within the ray among the shape objects of the mask whose bounding sphere it meets:
    // the object, and when asked the point along the ray and the normal (0, 1, 0). False, `hit` untouched, without
    // one; objects without a shape block are skipped.
    bool LaunchRay(u32 type, const Ray3& ray, Object*& hit, Vector3* point, Vector3* normal);
    // Appends the objects of the mask whose bounding sphere overlaps the object's (itself included, unless its
    // radius is 0), the sphere's, or meets the ray; true when anything was appended.
    bool SearchCollidingObjects(u32 type, const Object& object, Array<Object*>& found) const;
    bool SearchCollidingObjects(u32 type, const Sphere& sphere, Array<Object*>& found) const;
    bool SearchCollidingObjects(u32 type, const Ray3& ray, Array<Object*>& found) const;
    // Brings the objects up to date and returns a sphere around the bounding spheres of the mask's objects (the
    // active camera left out when asked): centred on their mean, then grown axis by axis. Not the smallest sphere.
    Sphere ComputeBoundingSphere(u32 type, bool leaveOutCamera);
    // Returns the number of objects of the mask.
    u32 SearchObjectCount(u32 type) const;
    // Returns the number of objects of the mask that are temporary (status flag or runtime ID).
    u32 SearchTemporaryObjectCount(u32 type) const;
    // Returns the number of objects of the mask inside a group.
    u32 SearchInGroupObjectCount(u32 type) const;
    // Returns the number of objects of the mask that a save writes: neither temporary nor inside a group.
    u32 SearchSaveableObjectCount(u32 type) const;
    // Appends every object of the mask; true when anything was appended.
    bool SearchAllObjects(u32 type, Array<Object*>& found) const;
    // Appends the objects of the mask in the frustum; true when the mask selects any object, in view or not.
    bool SearchAllObjectsInFrustum(u32 type, const Frustum& frustum, Array<Object*>& found) const;
    // Returns the first object of the mask whose editor name is `name`, or null; objects without editor data have
    // no name.
    Object* SearchObjectWithName(u32 type, const String& name);
    // Append the objects of the mask whose editor name contains, or begins with, `text` (compared in lower case
    // unless `caseSensitive`); false for an empty text or when nothing was appended.
    bool SearchObjectsWitchNameContains(u32 type, const String& text, Array<Object*>& found, bool caseSensitive) const;
    bool SearchObjectsWitchNameBeginsWith(u32 type, const String& text, Array<Object*>& found,
                                          bool caseSensitive) const;

    // Whole scene -----------------------------------------------------------------------------------------------

    // Returns the scene to an empty, unloaded state; the name, ID, file kind and managers stay.
    virtual void Clear();
    // Does nothing: the scene keeps no structure that could be compacted.
    void Optimize() {}
    // Makes the scene persistent under `name` through the kernel's scene factory; false when the name is listed.
    bool SetPersistant(const String& name);
    // Returns the kernel's scene factory.
    static SceneFactory* GetFactory();
    // Returns the editor's manager of the scene (none outside editing mode).
    SceneEditionManager* GetEditionManager() const { return pEditionManager; }
    // Returns the next new object ID and moves past it.
    u32 GenerateValidObjectID() { return iNextObjectID++; }

    // File --------------------------------------------------------------------------------------------------------

    // Loads the scene from its file unless it is loaded already (true, with a warning); false, the scene cleared,
    // when the file cannot be opened, has a bad header or is damaged.
    bool Load();
    // Reads the scene's file again, whether or not it was loaded.
    bool Reload();
    // Opens the scene's file and reads its header, setting the file kind and `version`; false for a nameless
    // scene, a refused name, a missing file or a bad magic. A version above `highestVersion` only warns.
    bool OpenForLoadAndCheckHeader(File& file, u8& version, u8 highestVersion);
    // Reads the body of a file of `version`; false when it is cut short or holds impossible counts.
    bool Load(File& file, u8 version);
    // Writes the scene's file in the current format; false for a nameless scene, a failed integrity check, a
    // refused name or a lost write.
    bool Save();
    // Writes the body in the current format; false when an object record could not be written whole or a write
    // was lost.
    bool Save(File& file);
    // Returns whether the scene is loaded.
    bool IsLoaded() const { return (iFlags & kFlagLoaded) != 0; }
    // Re-initialises every object and files it in its sector again, then the dynamics and the music.
    virtual void Reinit();

    // Reads the object list of a file of version 7 or later; objects whose ID collides get new ones.
    bool LoadObjects(File& file, u8 version);
    // Reads one of the seven object lists of a file older than version 7 (`type` only names the list).
    bool LoadObjects(u32 type, File& file, u8 version);
    // Writes the saveable objects: the count, then one section per object.
    bool SaveObjects(File& file);
    // Reads the tag section; tags of absent objects are dropped.
    bool LoadObjectTags(File& file, u8 version);
    // Writes the tag section in tag order.
    bool SaveObjectTags(File& file);
    // Readers and writers of the manager sections: each opens its section around the manager's part.
    bool LoadNavigationData(File& file, u8 version);
    bool SaveNavigationData(File& file);
    bool LoadSoundData(File& file, u8 version);
    bool SaveSoundData(File& file);
    bool LoadLightmapData(File& file, u8 version);
    bool SaveLightmapData(File& file);
    bool LoadTerrainData(File& file, u8 version);
    bool SaveTerrainData(File& file);
    bool LoadSectoringData(File& file, u8 version);
    bool SaveSectoringData(File& file);
    bool LoadEditionData(File& file, u8 version);
    bool SaveEditionData(File& file);
    // Skips the referenced-resources section of a file of version 24 or later.
    bool SkipReferencedResources(File& file, u8 version);
    // Replaces the terrain with a new, empty one; false when it cannot be allocated.
    bool CreateTerrain();
    // Destroys the terrain, if any.
    void DestroyTerrain();
    // Reads the sea's settings section of a file of `version` and builds the sea when the section says one was
    // present; false when the section cannot be opened.
    bool LoadOceanSettings(File& file, u8 version);
    // Writes the sea's settings section; false when a write was lost.
    bool SaveOceanSettings(File& file);

    // Sea -------------------------------------------------------------------------------------------------------

    // Largest grid side the sea accepts: its arrays and its three transforms a frame grow with the square of the
    // side. At 512 a frame's update already takes about a tenth of a second; a scene asking for 2048 stalled its
    // load for seconds, took hundreds of MiB and then a second and a half every frame.
    static const u16 kMaxOceanGridSize = 512;
    // Builds the sea: a grid of `gridSize` squared vertices `cellSize` apart, its waves from a spectrum tiled every
    // `patchSize`, a reflector and, with programs, a normal map. The old sea goes first (its foam map stays).
    // False, with no sea, for a side that is 0, not a power of two or above kMaxOceanGridSize, or sizes that are
    // not positive and finite; else whether the grid could be made.
    bool CreateOcean(u16 gridSize, float cellSize, float patchSize);
    // Returns whether the scene has a sea.
    bool HasOcean() const { return pOceanMeshInstance != nullptr; }
    // Returns the displacement of the waves at the global point (x, z) inside the grid, or the mean height
    // outside it (on its border, or for a coordinate that is not a number).
    float GetOceanHeightAtPoint(float x, float z) const;
    // Returns the unnormalised surface normal at the point, weighted as the height; (0, 1, 0) outside the grid
    // or without normals in the grid.
    Vector3 GetOceanNormalAtPoint(float x, float z) const;
    // Holds the foam map (none allowed), one reference of its own.
    void SetOceanFoamMap(GFXTexture* texture);
    // Plain stores, unclamped.
    void SetOceanFoamMapTiling(float value) { fOceanFoamMapTiling = value; }
    void SetOceanNormalMapTiling(float value) { fOceanNormalMapTiling = value; }
    void SetOceanReflectorOffset(float value) { fOceanReflectorOffset = value; }
    // Store the value and hand it to the sea's reflector when there is one.
    void SetOceanUnderwaterFogDensity(float value);
    void SetOceanReflectionColor(GFXColor colour);
    void SetOceanUnderwaterFogColor(GFXColor colour);

    // Render settings -------------------------------------------------------------------------------------------

    // The range a clamped setter holds its member to. A scene file's values are stored as read, so the renderer
    // holds each one to the same range where it uses it.
    struct SettingRange {
        float fLow, fHigh;
        // Returns `value` held to the range; anything not above the low end, NaN included, gives the low end.
        float Clamp(float value) const {
            if (!(value > fLow)) return fLow;
            return value >= fHigh ? fHigh : value;
        }
    };
    static constexpr SettingRange kUnitSettingRange = {0.0f, 1.0f};
    static constexpr SettingRange kBloomExposureRange = {0.0f, 3.0f};
    static constexpr SettingRange kBloomKernelSizeRange = {1.0f, 3.0f};
    static constexpr SettingRange kLevelsChannelRange = {0.0f, 2.0f};
    static constexpr SettingRange kContrastRange = {-1.0f, 100.0f};

    // Clamped setters: each stores the value held to the member's range (NaN stores the low end).
    void SetBloomExposure(float value);
    void SetBloomThreshold(float value);
    void SetBloomKernelSize(float value);
    void SetBloomColoring(float value);
    void SetBloomMotionBlur(float value);
    void SetLevelsMaster(float value);
    void SetLevelsRed(float value);
    void SetLevelsGreen(float value);
    void SetLevelsBlue(float value);
    void SetSaturationMaster(float value);
    void SetSaturationRed(float value);
    void SetSaturationGreen(float value);
    void SetSaturationBlue(float value);
    void SetContrastMaster(float value);
    void SetMonochromeMaster(float value);
    void SetMonochromeRed(float value);
    void SetMonochromeGreen(float value);
    void SetMonochromeBlue(float value);
    void SetSSAOMaster(float value);
    void SetSSAORed(float value);
    void SetSSAOGreen(float value);
    void SetSSAOBlue(float value);
    void SetSSAODistance(float value);
    void SetDepthOutlineMaster(float value);
    void SetDepthOutlineRed(float value);
    void SetDepthOutlineGreen(float value);
    void SetDepthOutlineBlue(float value);
    void SetDepthOutlineDistance(float value);
    // Texture setters: each slot holds one reference on its texture (none allowed); the caller keeps its own.
    void SetBackgroundTexture(GFXTexture* texture);
    void SetSkyBoxTexturePositiveX(GFXTexture* texture);
    void SetSkyBoxTextureNegativeX(GFXTexture* texture);
    void SetSkyBoxTexturePositiveY(GFXTexture* texture);
    void SetSkyBoxTextureNegativeY(GFXTexture* texture);
    void SetSkyBoxTexturePositiveZ(GFXTexture* texture);
    void SetSkyBoxTextureNegativeZ(GFXTexture* texture);
    // Plain setters of the background texture's placement and of the sky box colour.
    void SetBackgroundTextureUVOffset(const Vector2& offset) { oBackgroundTextureUVOffset = offset; }
    void SetBackgroundTextureUVScale(const Vector2& scale) { oBackgroundTextureUVScale = scale; }
    void SetBackgroundTextureWrapU(u8 mode) { iBackgroundTextureWrapU = mode; }
    void SetBackgroundTextureWrapV(u8 mode) { iBackgroundTextureWrapV = mode; }
    void SetBackgroundTextureFilteringMode(u8 mode) { iBackgroundTextureFilteringMode = mode; }
    void SetSkyBoxColor(GFXColor colour) { oSkyBoxColor = colour; }
    // Record readers (given the file version) and writers of the settings sections; each opens and closes its
    // section and reads only what the section holds.
    bool LoadVisibilitySettings(File& file, u8 version);
    bool SaveVisibilitySettings(File& file);
    bool LoadFogSettings(File& file, u8 version);
    bool SaveFogSettings(File& file);
    bool LoadLevelsSettings(File& file, u8 version);
    bool SaveLevelsSettings(File& file);
    bool LoadSaturationSettings(File& file, u8 version);
    bool SaveSaturationSettings(File& file);
    bool LoadContrastSettings(File& file, u8 version);
    bool SaveContrastSettings(File& file);
    bool LoadBloomSettings(File& file, u8 version);
    bool SaveBloomSettings(File& file);
    bool LoadMonochromeSettings(File& file, u8 version);
    bool SaveMonochromeSettings(File& file);
    bool LoadSSAOSettings(File& file, u8 version);
    bool SaveSSAOSettings(File& file);
    bool LoadDepthOutlineSettings(File& file, u8 version);
    bool SaveDepthOutlineSettings(File& file);
    bool LoadAmbientSettings(File& file, u8 version);
    bool SaveAmbientSettings(File& file);
    bool LoadShadowSettings(File& file, u8 version);
    bool SaveShadowSettings(File& file);
    bool LoadBackgroundSettings(File& file, u8 version);
    bool SaveBackgroundSettings(File& file);
    bool LoadSkyBoxSettings(File& file, u8 version);
    bool SaveSkyBoxSettings(File& file);

    // Preloading ------------------------------------------------------------------------------------------------

    // Reads the scene file's resource list into the preloading queue; false when the scene is loaded or its file
    // cannot be opened.
    bool StartPreloading();
    // Handles at most one queued resource, the last, and returns the progress.
    virtual float StepPreloading();
    // Releases what preloading holds and empties the queue.
    void StopPreloading();
    // Returns how far preloading has come: 1 when the scene is loaded or nothing is left, else at most 0.99.
    float GetPreloadingStatus() const;
    // Reads the resource list section of a file of `version` into the queue; false for an impossible count.
    bool LoadReferencedResources(File& file, u8 version);
    // Writes the resource list section: every resource the objects and settings use, without the import prefix.
    bool SaveReferencedResources(File& file);

    // Appends the resources of that type (Resource::kTypeAll: any) used by the objects of that type
    // (Object::kTypeAll: any), the music, the background and sky box and, unless `skipTerrain`, the terrain, each
    // once; true when anything was appended.
    bool SearchReferencedResources(u32 objectType, Resource::Type type, Array<ResourceRef>& references,
                                   bool onlyModified, bool skipModels, bool skipTerrain) const;
    // The same search with every flag clear, then keeps the found entries whose name contains `text`.
    bool SearchReferencedResourcesWitchNameContains(u32 objectType, Resource::Type type, const String& text,
                                                    Array<ResourceRef>& references, bool caseSensitive) const;
    // The same search with every flag clear, then keeps the found entries whose name begins with `text`.
    bool SearchReferencedResourcesWitchNameBeginsWith(u32 objectType, Resource::Type type, const String& text,
                                                      Array<ResourceRef>& references, bool caseSensitive) const;
    // Appends the object models referred to by the scene's objects of that type (unless `skipObjects`) and by its
    // terrain, each once; true when anything was appended.
    bool SearchReferencedObjectModels(u32 objectType, Array<ObjectModel*>& models, bool skipObjects) const;
    // The model search, then keeps the found models whose name contains `text`.
    bool SearchReferencedObjectModelsWitchNameContains(u32 objectType, const String& text,
                                                       Array<ObjectModel*>& models, bool caseSensitive) const;
    // The model search, then keeps the found models whose name begins with `text`.
    bool SearchReferencedObjectModelsWitchNameBeginsWith(u32 objectType, const String& text,
                                                         Array<ObjectModel*>& models, bool caseSensitive) const;

    String oName;
    u32 iID;                                  // CRC-32 of the name when persistent, else 0
    u32 iNextObjectID;                        // given to the next object added with a new ID
    Object* pActiveCamera;                    // holds a reference
    IntegerHashTable<Object*> oObjects;       // by object ID; one reference each
    StringHashTable<Object*> oTagObjects;     // tag to object; one reference each
    IntegerHashTable64<String> oObjectTags;   // object address to its first tag
    Array<Object*> aWorkObjects;              // scratch, never relied on between calls
    Array<Object*> aFrameSensors;             // the sensor objects active in the current frame
    // One entry of the sensor pass's order: an object and its sort key, computed once a frame.
    struct SensorSortEntry {
        float fKey;
        Object* pObject;
    };
    Array<SensorSortEntry> aSensorSortEntries;  // the sensor pass's scratch, kept for its capacity
    IntegerHashTable<u32> oPlayers;           // IDs of the users in the scene
    ObjectFastAccessCache oFastAccessCache;   // objects by kind
    SceneNavigationManager* pNavigationManager;
    SceneSectorManager* pSectorManager;
    SceneEditionManager* pEditionManager;     // editing mode only
    SceneSoundManager* pSoundManager;
    SceneDynamicsManager* pDynamicsManager;
    SceneLightmapManager* pLightmapManager;
    Terrain* pTerrain;                        // owned; none until loaded or made

    // Render settings.
    float fFogDensity;
    GFXColor oFogColor;
    u8 iFogFlags;
    float fFogParameter;
    float fBloomExposure, fBloomThreshold, fBloomKernelSize, fBloomColoring, fBloomMotionBlur;
    float fLevelsMaster, fLevelsRed, fLevelsGreen, fLevelsBlue;
    float fSaturationMaster, fSaturationRed, fSaturationGreen, fSaturationBlue;
    float fContrastMaster;
    float fMonochromeMaster, fMonochromeRed, fMonochromeGreen, fMonochromeBlue;
    float fSSAOMaster, fSSAORed, fSSAOGreen, fSSAOBlue, fSSAODistance;
    float fDepthOutlineMaster, fDepthOutlineRed, fDepthOutlineGreen, fDepthOutlineBlue, fDepthOutlineDistance;
    GFXColor oAmbientColor;
    GFXColor oShadowAmbientColor;
    GFXColor oBackgroundColor;
    GFXTexture* pBackgroundTexture;  // holds a reference
    Vector2 oBackgroundTextureUVOffset;
    Vector2 oBackgroundTextureUVScale;
    u8 iBackgroundTextureWrapU, iBackgroundTextureWrapV, iBackgroundTextureFilteringMode;
    GFXColor oSkyBoxColor;
    GFXTexture* pSkyBoxTexturePositiveX;  // each sky box texture holds a reference
    GFXTexture* pSkyBoxTextureNegativeX;
    GFXTexture* pSkyBoxTexturePositiveY;
    GFXTexture* pSkyBoxTextureNegativeY;
    GFXTexture* pSkyBoxTexturePositiveZ;
    GFXTexture* pSkyBoxTextureNegativeZ;
    float fVisibilityThreshold1, fVisibilityThreshold2, fVisibilityThreshold3, fVisibilityThreshold4;
    float fPerPixelLightingMinScreenSize;
    float fSpecularLightingFadeScreenSize, fSpecularLightingMinScreenSize;
    float fNormalMappingFadeScreenSize, fNormalMappingMinScreenSize;
    float fDynamicShadowsFadeDistance, fDynamicShadowsMaxDistance;

    // The sea. It exists exactly when its mesh instance does; the settings stay when it goes.
    Vector3 oOceanOrigin;                        // x, z: the grid's centre, following the camera; y: mean height
    float fOceanWavesAmplitude = 2.0f;
    float fOceanPatchSize = 4.0f;                // size of the tile the spectrum repeats over
    GFXMeshInstance* pOceanMeshInstance = nullptr;  // owned
    float fOceanCellSize = 1.0f;                 // distance between neighbouring vertices
    u16 iOceanGridSize = 128;                    // vertices per side, a power of two
    Vector2 oOceanWind = Vector2(0.70710677f, 0.70710677f);
    float fOceanWavesFrequency = 0.2f;
    IFFTransform* pOceanHeightTransform = nullptr;  // owned
    Vector2* pOceanInitialSpectrum = nullptr;    // h0, N x N, made once a sea
    Vector2* pOceanCurrentSpectrum = nullptr;    // h(t), made every frame
    float* pOceanAngularFrequencies = nullptr;   // one per spectrum cell
    float fOceanTime = 0.0f;                     // never reset
    Object* pOceanReflector = nullptr;           // one reference; not in the object table
    float fOceanReflectorOffset = 0.0f;          // above the mean height
    GFXColor oOceanReflectionColor = 0xFFFFFF7Fu;  // red, green, blue: surface colour; alpha: its factor
    GFXColor oOceanUnderwaterFogColor = 0x405060FFu;
    float fOceanUnderwaterFogDensity = 0.05f;
    GFXTexture* pOceanNormalMap = nullptr;       // one reference; with programs only
    u8* pOceanNormalMapTexels = nullptr;         // staging copy of the normal map
    IFFTransform* pOceanSlopeTransformX = nullptr;  // owned
    IFFTransform* pOceanSlopeTransformZ = nullptr;  // owned
    Vector2* pOceanSlopeSpectrumX = nullptr;
    Vector2* pOceanSlopeSpectrumZ = nullptr;
    float fOceanNormalMapTiling = 0.05f;
    GFXTexture* pOceanFoamMap = nullptr;         // one reference; survives rebuilds
    float fOceanFoamMapTiling = 0.25f;
    float fOceanFresnelPower = 8.0f;
    float fOceanFresnelBias = 0.1f;
    float fOceanReflectionNoiseScale = 0.1f;
    float fOceanRefractionNoiseScale = 0.1f;
    float fOceanSurfaceColorMaxDistance = 1000.0f;

    Array<ResourceRef> aPreloadPending;  // resources still to preload, consumed from the end
    Array<Resource*> aPreloadDone;       // resources preloaded so far; one reference each

    u32 iFlags;    // Flag bits
    u8 iFileKind;  // header kind read from the scene file and written back

private:
    // A clipping step this long, in seconds, ends every fade at once.
    static constexpr float kHardClippingStep = 1000.0f;

    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Returns whether a save writes the object: neither temporary nor a runtime object, and not inside a group.
    static bool IsSaveable(const Object& object);
    // Returns whether the object is temporary or a runtime object.
    static bool IsTemporary(const Object& object);
    // Returns the number of objects less the temporary ones, as the load and save messages give it.
    int CountNonTemporaryObjects() const;
    // Returns whether the object is in the scene under its own ID.
    bool IsInScene(const Object* object) const;
    // Builds the sector tree when the file brought none.
    void SectorizeWhenWithoutSectors();
    // Returns whether the sector manager holds a tree whose root has an extent along every axis.
    bool HasUsableSectorTree() const;
    // The body's steps between pushing and popping the scene's folder.
    bool LoadBody(File& file, u8 version);
    // Reads the settings sections that a file of `version` holds.
    bool LoadRenderSettings(File& file, u8 version);
    // Reads the manager sections that a file of `version` holds.
    bool LoadManagerSections(File& file, u8 version);
    // Reads the active camera's ID and holds that object when it is a camera.
    void LoadActiveCamera(File& file);
    // Reads one object section into a new object with the creation reference; null for an empty section or a
    // damaged record (`whole` then false).
    Object* ReadObjectSection(File& file, bool& whole);
    // Stores a texture in a settings slot, the slot holding one reference of its own.
    static void SetTextureSlot(GFXTexture*& slot, GFXTexture* texture);
    // Looks a texture named in the file up under the scene's folder and stores it in the slot; warns and keeps
    // the slot when it cannot be found.
    static void LoadTextureSlot(const String& name, GFXTexture*& slot, const char* warning);
    // Writes a settings slot's texture name, without the import prefix, or an empty name.
    static void SaveTextureSlot(File& file, const GFXTexture* slot);

    // Returns whether the file stage of a queued resource has ended: its file was read ahead by the file manager,
    // or needs no reading ahead; asks the file manager to read it otherwise.
    bool IsPreloadedFileReady(Resource::Type type, const String& name, const String& packName) const;
    // Releases the preloaded resources and empties their list.
    void ReleasePreloadedResources();

    // Creates the managers, each linked back to the scene; one that cannot be allocated stays none.
    void CreateManagers();
    // Destroys the managers in their teardown order.
    void DestroyManagers();
    // Sets the render settings that Clear resets to their values after Clear.
    void ResetRenderSettings();
    // Releases the background and sky box textures.
    void ReleaseTextures();
    // Removes the root objects that `selected` picks; true when every removal succeeded.
    bool RemoveRootObjectsWhere(bool (*selected)(const Object&));
    // Adds a freshly made object under a new ID and gives up the creation reference; null, with the object
    // released, when it cannot be added.
    Object* AdoptCreatedObject(Object* object);
    // Decides whether one object is active under the camera, tells it of a change and steps it when active.
    void StepObjectUnderCamera(Object* object, const Object* camera, const Vector3& eye, const Frustum* frustum,
                               float frameTime);
    // Steps the camera after every other object and brings its hierarchy up to date.
    void StepCamera(Object* camera, float frameTime);
    // Files the object in its sector.
    void UpdateObjectSector(Object* object);
    // Puts the frame's sensor objects in the pass's order, by SensorObject_SortFunc's key.
    void SortFrameSensors();
    // Returns the sort key of the sorted frame sensor at `index`.
    float FrameSensorKey(u32 index) const;
    // Returns the camera's position in the world.
    static Vector3 ComputeWorldPosition(const Object& camera);
    // Sea steps: see Scene_Ocean.
    bool CreateOceanSpectrum();
    void CreateOceanMesh(bool withPrograms);
    void CreateOceanReflector(bool withPrograms);
    void CreateOceanNormalMap();
    void FreeOceanNormalMap();
    void CopyOceanSettingsToReflector();
    void UpdateOceanSpectrum();
    void UpdateOceanHeights(u8* vertices, u32 stride, const Vector3& eye);
    void UpdateOceanNormalMap();
    void UpdateOceanSurface(u8* vertices, const GFXVertexBuffer& buffer, const Object& camera, const Vector3& eye,
                            bool withPrograms, bool swapRedBlue);
    // Returns the sea's vertex buffer, or null.
    GFXVertexBuffer* GetOceanVertexBuffer() const;
    // Interpolates a three-float component of the grid's vertices at the point; false outside the grid.
    bool SampleOcean(float x, float z, u32 component, Vector3& value) const;
    // Returns the distance from `eye` to the centre of the object's bounding sphere.
    static float ComputeDistance(const Vector3& eye, const Object& object);
};

// The sea's wave model. Returns a normally distributed number from two values of the C library's rand() (the
// polar method, first value of the pair); the kernel seeds the generator.
float SceneOcean_GetGaussianRandomFloat();
// Returns the Phillips spectrum at the wave vector k for the wind; 0 for wave numbers below 0.1 and without wind.
float SceneOcean_GetPhillipsSpectrum(const Vector2& k, const Vector2& wind, float exponent, float amplitude);

}  // namespace EngineCore
}  // namespace Veltane
