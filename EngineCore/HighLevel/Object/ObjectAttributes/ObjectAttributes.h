#pragma once

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class Box;
class File;

// The base of the ten attribute blocks an object carries, one per type bit.
// A block belongs to its owner object and is told, through the operations
// below, whenever the object is updated, moves, changes scene, parent or model.
// Blocks are made through a table of creators, one per type bit, so that a
// block kind can be replaced as a whole.
class ObjectAttributes {
public:
    // Makes a block of one kind (allocated in its memory category), or null when memory is short.
    typedef ObjectAttributes* (*Creator)();

    // A block without owner.
    ObjectAttributes();
    // Blocks are destroyed through the base.
    virtual ~ObjectAttributes();

    // Reads the block's part of an object record written with `version`; false when it cannot.
    virtual bool Load(File& file, u8 version) = 0;
    // Writes the block's part of an object record; false when it cannot.
    virtual bool Save(File& file) = 0;
    // Takes this block's settings from the same block of `source`; true.
    virtual bool Copy(const Object& source);
    // Appends the resources the block names (filtered by type, optionally only modified ones), each once; true
    // when anything was appended.
    virtual bool SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references, bool onlyModified,
                                           bool skipModels) const;
    // Appends the object models the block names; true when anything was appended.
    virtual bool SearchReferencedObjectModels(Object::Type type, Array<ObjectModel*>& models) const;
    // The owner's model link changed.
    virtual void OnObjectModelChanged();
    // The owner's parent link changed.
    virtual void OnObjectParentChanged();
    // The owner is about to leave its scene; the old scene is still set.
    virtual void OnObjectSceneWillChange();
    // The owner's scene link changed; the new scene is set.
    virtual void OnObjectSceneChanged();
    // The owner moved or changed.
    virtual void OnObjectUpdate();
    // The owner is re-initialised.
    virtual void OnObjectReinit();
    // The owner runs one frame of `frameTime` seconds.
    virtual void OnObjectRunOneFrame(float frameTime);
    // The block was just attached to its owner.
    virtual void OnObjectChanged();
    // Writes the block's world-space box; false when the block has none.
    virtual bool ComputeBoundingBox(Box& box) const = 0;

    // Returns a new block for one type bit (Object::kType...) through the installed creator; null for a value that
    // is not exactly one type bit, or when memory is short.
    static ObjectAttributes* Create(u32 typeBit);
    // Installs the creator of one type bit's blocks and returns the one it replaces (null for a value that is not
    // exactly one type bit, which installs nothing).
    static Creator SetCreator(u32 typeBit, Creator creator);

    Object* pOwner;  // set when the object attaches the block

protected:
    // Returns the world box of a box in the owner's local space: its eight corners through the owner's full
    // transform (translation, rotation, scale and shear). The owner must be set.
    Box PlaceLocalBox(const Box& local) const;

private:
    ObjectAttributes(const ObjectAttributes&) = delete;
    ObjectAttributes& operator=(const ObjectAttributes&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
