#pragma once

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class AIController;
class AnimController;
class DYNController;
class File;
class Frustum;
class NAVController;
class ObjectAttributes;
class ObjectEditionData;
class ObjectFactory;
class ObjectGroupAttributes;
class ObjectModel;
class Scene;
class SoundController;

// A scene object: a placement, world-space bounds, up to ten attribute blocks
// chosen by its type bits and up to five controllers chosen by its status
// bits, with links to its scene, its parent group and its model. Objects come
// from the ObjectFactory's pool and are reference counted: the creator holds
// the first reference, the scene link and the parent link one each, and so
// does every other holder; the last Release hands the object back to the
// factory. Main thread only.
class Object {
public:
    // Type bits: which attribute blocks the object has. Bit order, camera first, is the order of every walk over
    // the blocks except the bounding box.
    enum Type : u32 {
        kTypeCamera = 0x001,
        kTypeGroup = 0x002,
        kTypeLight = 0x004,
        kTypeSfx = 0x008,
        kTypeShape = 0x010,
        kTypeSensor = 0x020,
        kTypeOccluder = 0x040,
        kTypeCollider = 0x080,
        kTypeReflector = 0x100,
        kTypeProjector = 0x200,
        kTypeAll = 0x7FFFFFFF,  // every block, present and future
    };
    // Status bits: settings, the parent bit and the controller bits.
    enum StatusFlag : u32 {
        kStatusVisible = 0x0001,                // drawn when it and every ancestor are visible
        kStatusActivationByDistance = 0x0002,   // active only while the camera is nearer than the activation distance
        kStatusTemporary = 0x0004,              // the scene neither saves nor keeps the object
        kStatusDistanceClipping = 0x0008,       // fades in and out with the camera distance
        kStatusNotInModels = 0x0010,            // left out when a scene's objects make a model
        kStatusHasParent = 0x0020,              // follows the parent link; never copied
        kStatusNeverOccluded = 0x0800,          // no occlusion queries
        kStatusNotReflectable = 0x1000,         // kept out of reflections, with everything below it
        kStatusNotRefractable = 0x2000,         // kept out of refractions, with everything below it
        kStatusActivationByFrustum = 0x4000,    // active only while its bounds meet the camera frustum
    };
    // Controller bits, kept among the status bits: which controllers the object has.
    enum ControllerFlag : u32 {
        kControllerAI = 0x040,
        kControllerAnim = 0x080,
        kControllerNAV = 0x100,
        kControllerDYN = 0x200,
        kControllerSound = 0x400,
    };
    // Runtime bits: per-frame state.
    enum StateFlag : u32 {
        kStateActive = 0x01,
        kStateDestructionPending = 0x02,    // scenes leave the object out of their frame
        kStateBoundingBoxOutOfDate = 0x04,  // a block's bounds moved without the object moving
    };
    // Number of attribute-block slots, one per type bit.
    static const u32 kAttributesSlotCount = 10;
    // The status bits that copying and models carry over; the others follow the links and the controllers.
    static const u32 kSettingsStatusFlags = kStatusVisible | kStatusTemporary | kStatusNotInModels |
                                            kStatusActivationByDistance | kStatusActivationByFrustum |
                                            kStatusDistanceClipping | kStatusNeverOccluded | kStatusNotReflectable |
                                            kStatusNotRefractable;

    // The first fields of an object record: the type, the record's version and two reserved fields.
    struct FileHeader {
        u32 iType;      // Type bits, older numbered kinds already mapped
        u8 iVersion;    // version the record was written with
        u8 iReserved;   // written as 0
        u16 iReserved2; // written as 0
    };
    // The version of the records Save writes.
    static constexpr u8 kRecordVersion = 40;

    // A fresh object: no block, no controller, active, one reference. Only the ObjectFactory makes objects.
    Object();
    // Frees the blocks, controllers and editor record; the links are already gone. Only the ObjectFactory unmakes
    // objects, when their last reference goes.
    ~Object();

    // Returns the kernel's object factory, or null.
    static ObjectFactory* GetFactory();

    // Adds one reference.
    void AddRef() { ++iRefCount; }
    // Drops one reference; the last one hands the object back to the factory.
    void Release();
    // Returns the number of references.
    u32 GetRefCount() const { return iRefCount; }

    // Returns whether every bit of `type` is set in the object's type.
    bool IsKindOf(u32 type) const { return (iType & type) == type; }
    // Sets the object's ID.
    void SetID(u32 id) { iID = id; }
    // Returns the object's ID.
    u32 GetID() const { return iID; }
    // Takes the settings bits of the status from `other`; true.
    bool CopyStatusFlags(const Object& other);

    // Adds, in bit order, a block for each bit of `mask` the object lacks, telling each new block once; a block that
    // cannot be allocated is left out. Recomputes the box; true.
    bool CreateAttributes(u32 mask);
    // Destroys, in bit order, the blocks of `mask` the object has, then recomputes the box.
    void DestroyAttributes(u32 mask);
    // Returns the block of one type bit, or null.
    ObjectAttributes* GetAttributes(u32 typeBit) const;
    // Returns the group block, or null.
    ObjectGroupAttributes* GetGroupAttributes() const;

    // Each creator makes its controller and sets its bit; false, with the bit clear, when memory is short.
    bool CreateAIController();
    bool CreateAnimController();
    bool CreateNAVController();
    bool CreateDYNController();
    bool CreateSoundController();
    // Each destroyer frees its controller if there is one and clears its bit in any case.
    void DestroyAIController();
    void DestroyAnimController();
    void DestroyNAVController();
    void DestroyDYNController();
    void DestroySoundController();
    // Returns the AI controller, or null.
    AIController* GetAIController() const { return pAIController; }

    // Makes the editor record, allowing every tool axis; true.
    bool CreateEditionData();
    // Frees the editor record.
    void DestroyEditionData();
    // Copies the other object's editor record when both have one; true.
    bool CopyEditionData(const Object& other);
    // Returns the editor name, or "" when the object has none.
    const char* GetEditionName() const;

    // Links the object to a parent group (null: none), which holds a reference; keeps the world placement when
    // `keepGlobalTransform`. Dropping the parent may destroy the object. Nothing for the current parent.
    void SetParent(Object* parent, bool keepGlobalTransform);
    // Links the object to a scene (null: none), which holds a reference. Dropping the scene may destroy the object.
    // Nothing for the current scene.
    void SetScene(Scene* scene);
    // Returns whether this object is the other's parent, or its parent's parent, and so on.
    bool IsAncestorOf(const Object& other) const;
    // The parent link changed: the transform and box are brought up to date, then every block is told.
    void OnParentChanged();
    // Every block is told the scene is about to change.
    void OnSceneWillChange();
    // Every block is told the scene changed, then the controllers are re-initialised.
    void OnSceneChanged();
    // Every block is told the model changed.
    void OnModelChanged();

    // Links the object to a model (null: none), which counts the link unless this is its default object; true.
    bool SetModel(ObjectModel* model);
    // Drops the model link.
    void DetachModel() { SetModel(nullptr); }
    // Makes a new model from this object and links to it; warns and changes nothing when there is a model already.
    // False when the model cannot be made.
    bool CreateModel();
    // Takes the settings, blocks and controllers of the model's default object and updates; false without a model
    // or default object.
    bool UpdateFromModel();

    // Takes `source`'s settings, placement, box, controllers, blocks and editor record, and its model too when
    // `linkModel`; never its ID, links or references. True.
    bool Copy(const Object& source, bool linkModel);
    // Gives the object the blocks `source` has, no more, and copies each one's settings; true.
    bool CopyAttributes(const Object& source);
    // Gives the object the controllers `source` has, no more, and copies each one; true.
    bool CopyControllers(const Object& source);

    // Drops the type bits of missing blocks (CheckIntegrity), then writes the object's record: settings, editor
    // record, controllers, blocks. False, with the rest left unwritten, when a part could not be written whole or
    // the file lost a write.
    bool Save(File& file);
    // Reads a whole record (header, then body) into the object, whose blocks become those of the record's type;
    // false when the record is cut short or damaged or a controller or block refused its part, the object keeping
    // what was read.
    bool Load(File& file);
    // Reads the body of a record of `version` into an object whose blocks already match the record's type; false
    // when the record is cut short or damaged. The caller brings the object up to date once it is in place.
    bool Load(File& file, u8 version);
    // Reads a record's header, mapping the numbered kinds of records older than version 8; false when cut short.
    bool LoadHeader(File& file, FileHeader& header);
    // Drops every type bit whose block is missing, so that a record never names a block it does not hold; true.
    bool CheckIntegrity(bool repair);
    // Appends the resources the object's model, controllers and blocks name (filtered by type, optionally only
    // modified ones; the model is skipped with `skipModels`), each once; true when anything was appended.
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references, bool onlyModified,
                                   bool skipModels) const;
    // Appends the object's model (whatever the filter) and the models its blocks name; true when anything was
    // found.
    bool SearchReferencedObjectModels(Object::Type type, Array<ObjectModel*>& models) const;

    // Brings the transform, the sub-objects and the box up to date (the transform in any case when `force`); true
    // when anything was updated.
    bool Update(bool force);
    // Tells every block, then the sound controller, that the object moved or changed.
    void OnUpdate();
    // Recomputes the world-space box and sphere from the blocks.
    void UpdateBoundingBox();
    // Runs the controllers and the sfx block for one frame of `frameTime` seconds, seen from `camera`.
    void RunOneFrame(float frameTime, const Object* camera);
    // Re-initialises the controllers, then every block.
    void Reinit();
    // The scene activated the object.
    void OnActivate();
    // The scene deactivated the object.
    void OnDeactivate();
    // Advances the distance-clipping fade for a camera at `distance`, over `frameTime` seconds.
    void UpdateDistanceClipping(float distance, float frameTime);
    // Returns whether the bounds are not entirely outside the frustum.
    bool IsInFrustum(const Frustum& frustum) const;
    // Returns whether the object and every ancestor are visible.
    bool IsVisible() const;
    // Returns whether neither the object nor any ancestor is kept out of reflections.
    bool IsReflectable() const;
    // Returns whether neither the object nor any ancestor is kept out of refractions.
    bool IsRefractable() const;
    // Returns whether the transform and the box are up to date, with every sub-object's when `recursive`.
    bool IsUpToDate(bool recursive) const;

    u32 iType;                   // Type bits
    u32 iStatusFlags;            // StatusFlag and ControllerFlag bits
    u32 iStateFlags;             // StateFlag bits
    u32 iRefCount;               // the creator's, the scene's, the parent's and every other holder's
    u32 iID;                     // 0 until numbered; runtime objects have bit 31 set
    u32 iSector;                 // smallest scene sector holding the box; kNoSector when outside
    float fActivationDistance;   // with kStatusActivationByDistance
    float fClippingNearDistance; // at or below: fade in
    float fClippingFarDistance;  // at or beyond: fade out
    float fClippingFadeTime;     // seconds of a whole fade; at most kNoFadeTime switches at once
    float fClippingFadeTimer;    // positive fading in, negative fading out
    float fClippingOpacity;      // 0 hidden to 1 shown
    ObjectModel* pModel;         // counted unless this is the model's default object
    Object* pParent;             // set with kStatusHasParent; holds a reference on this object
    Scene* pScene;               // holds a reference on this object
    Transform oTransform;        // relative to the parent
    Box oBoundingBox;            // world space, sub-objects included
    Sphere oBoundingSphere;      // around the box
    ObjectAttributes* aAttributes[kAttributesSlotCount];  // owned; one per type bit
    AIController* pAIController;        // owned; with kControllerAI
    AnimController* pAnimController;    // owned; with kControllerAnim
    NAVController* pNAVController;      // owned; with kControllerNAV
    DYNController* pDYNController;      // owned; with kControllerDYN
    SoundController* pSoundController;  // owned; with kControllerSound
    ObjectEditionData* pEditionData;    // owned; only outside runtime mode

    // Sector index of an object outside the sector tree.
    static const u32 kNoSector = 0xFFFFFFFFu;
    // A fade time at or below this switches without fading.
    static constexpr float kNoFadeTime = 1e-6f;

private:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Asks the blocks for their boxes into the object's box, merging all but the first; false when none had one.
    bool GatherBlockBoxes();
    // Destroys the blocks of `mask` in bit order, and nothing more.
    void DestroyBlocks(u32 mask);
    // Runs one sub-object walk of Update and returns whether a sub-object was updated.
    bool UpdateSubObjects(bool force);
    // When an ancestor moved, updates the hierarchy from the moved ancestors down and returns true; else false.
    bool UpdateMovedAncestors();
    // Tells the scene's fast-access cache that the blocks or controllers changed, when in a scene.
    void NotifyScene();
    // The common tail of the controller destroyers.
    void OnControllerDestroyed(u32 bit);
    // Walks up while `flag` is clear and the parent bit is set; false when an object on the way has `flag` set.
    bool NoAncestorHas(u32 flag) const;
    // Destroys every controller, in the order AI, animation, navigation, dynamics, sound.
    void DestroyAllControllers();
    // Reads the record's distances and transform for `version`.
    void LoadSettings(File& file, u8 version);
    // Reads the record's model name and links the object to that model.
    void LoadModel(File& file);
    // Creates and reads the controllers `controllerBits` names, dropping those that come out empty; false when a
    // controller refused its section.
    bool LoadControllers(File& file, u8 version, u32 controllerBits);
    // The parts of Save after the settings: each false when a part could not be written whole.
    bool SaveEditionData(File& file);
    bool SaveControllers(File& file);
    bool SaveBlocks(File& file);
};

}  // namespace EngineCore
}  // namespace Veltane
