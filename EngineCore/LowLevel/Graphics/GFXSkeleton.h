#pragma once

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class File;

// A skeleton: the joints that skinned meshes follow, each with a parent, a
// bind pose relative to that parent and the bind pose in model space derived
// from its chain of parents. Joints are keyed by the CRC-32 of their names and
// kept in ascending key order; a joint's position in that order is the joint
// index that subsets, pose sets and skinning use, which is why a skeleton
// holds at most 255 joints (joint indices are 8-bit, 255 meaning none).
class GFXSkeleton : public Resource {
public:
    // The file version this system writes.
    static constexpr u8 kFileVersion = 3;
    // The parent key of a root joint.
    static constexpr u32 kNoParent = 0xFFFFFFFF;
    // Most joints a skeleton holds.
    static constexpr u32 kMaxJointCount = 255;

    // One joint: its bind pose relative to its parent and the derived pose in model space.
    struct Joint {
        Vector3 vTranslation;                                    // bind translation relative to the parent
        Quaternion qRotation;                                    // bind rotation relative to the parent
        Quaternion qOrientation;                                 // fixed rotation applied after the rotation
        Vector3 vScale = Vector3(1.0f, 1.0f, 1.0f);              // bind scale
        Vector3 vAbsoluteTranslation;                            // bind position in model space
        Quaternion qAbsoluteRotation;                            // bind rotation in model space
        Vector3 vAbsoluteScale = Vector3(1.0f, 1.0f, 1.0f);      // a copy of the scale
        u32 iParentKey = kNoParent;                              // key of the parent joint
        String oName;                                            // empty for joints read from version 1 files
    };

    // Allocates an empty skeleton with one reference; false, with a null pointer, when memory is short.
    static bool Create(GFXSkeleton*& resource);
    // Empties the joint table.
    ~GFXSkeleton() override;

    // Reads the skeleton's file; false, with the table empty, when the file is refused.
    bool Load() override;
    // Reads the skeleton's file again.
    bool Reload() override;
    // Writes the skeleton's file in the newest version.
    bool Save() override;
    // Reads the body that follows the file header of the given version; false, logged, for a joint count the
    // data cannot hold, more than 255 joints or a loop of parents (the table is then left empty).
    bool LoadContent(File& file, u8 version);
    // Writes the body that follows the file header.
    void SaveContent(File& file) const;

    // Adds a joint with default values under the key of `name`; false when that key is present or the skeleton
    // already holds 255 joints.
    bool AddEmptyJoint(const String& name);
    // Derives every joint's pose in model space from its local pose and its chain of parents.
    void ComputeAbsoluteValues();

    // Returns the number of joints.
    u32 GetJointCount() const { return aJoints.GetCount(); }
    // Returns the key of the joint at an index below the count.
    u32 GetJointKeyAt(u32 index) const { return aJoints.GetKeyAt(index); }
    // Returns the joint at an index below the count.
    Joint& GetJointAt(u32 index) { return aJoints.GetValueAt(index); }
    // Returns the joint at an index below the count.
    const Joint& GetJointAt(u32 index) const { return aJoints.GetValueAt(index); }
    // Finds a joint's index by key; false, with `index` untouched, when no joint has the key.
    bool SearchJointIndex(u32 key, u32& index) const { return aJoints.SearchIndex(key, index); }
    // Returns the word carried from file to file.
    u32 GetStoredWord() const { return iStoredWord; }

protected:
    // An empty resource of its type, which can be saved.
    GFXSkeleton();

private:
    // Reads one joint in the form of the file's version, with its key.
    static void LoadJoint(File& file, u8 version, u32& key, Joint& joint);
    // Returns whether some joint is its own ancestor.
    bool HasParentLoop() const;

    u32 iStoredWord;                     // carried unchanged between files
    IntegerHashTable<Joint, 0> aJoints;  // keyed by the CRC-32 of the joint names, ascending
};

}  // namespace EngineCore
}  // namespace Veltane
