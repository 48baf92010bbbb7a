#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The first version whose joints carry keys instead of names, and the first that keeps the names too.
const u8 kVersionWithKeys = 2;
const u8 kVersionWithNames = 3;
// Every joint section begins with its size word, so a count above bytes / 4 cannot be there.
const u32 kMinJointSectionBytes = 4;
// The stored word and the joint count.
const u32 kHeadBytes = 8;

// Returns q(rotation) followed by q(orientation), normalised.
Quaternion CombinedRotation(const GFXSkeleton::Joint& joint) {
    Quaternion combined = joint.qRotation * joint.qOrientation;
    combined.Normalize();
    return combined;
}

// Rotates `v` by `q` as joints do: the vector part of q* ⊗ v ⊗ q.
Vector3 Rotate(const Quaternion& q, const Vector3& v) { return q.GetConjugate().TransformVector(v); }

}  // namespace

GFXSkeleton::GFXSkeleton() : Resource(kTypeSkeleton), iStoredWord(0) {
    SetFlags(kFlagCanBeSaved);
}

GFXSkeleton::~GFXSkeleton() {
    aJoints.RemoveAll(true);
}

bool GFXSkeleton::Create(GFXSkeleton*& resource) {
    resource = new GFXSkeleton;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate skeleton");
    return resource != nullptr;
}

bool GFXSkeleton::AddEmptyJoint(const String& name) {
    if (aJoints.GetCount() >= kMaxJointCount) return false;
    const u32 key = Crc32::Compute(name);
    if (!aJoints.AddEmpty(key)) return false;
    aJoints.Get(key)->oName = name;
    return true;
}

void GFXSkeleton::ComputeAbsoluteValues() {
    const u32 count = aJoints.GetCount();
    for (u32 i = 0; i < count; ++i) {
        Joint& joint = aJoints.GetValueAt(i);
        joint.vAbsoluteTranslation = joint.vTranslation;
        joint.qAbsoluteRotation = CombinedRotation(joint);
        joint.vAbsoluteScale = joint.vScale;
    }
    for (u32 i = 0; i < count; ++i) {
        Joint& joint = aJoints.GetValueAt(i);
        // Editing can still make a loop of parents: no walk is longer than the joints there are.
        u32 parentKey = joint.iParentKey;
        for (u32 step = 0; step < count && parentKey != kNoParent; ++step) {
            const Joint* parent = aJoints.Get(parentKey);
            if (!parent) break;
            const Quaternion parentRotation = CombinedRotation(*parent);
            joint.qAbsoluteRotation = joint.qAbsoluteRotation * parentRotation;
            joint.qAbsoluteRotation.Normalize();
            joint.vAbsoluteTranslation = Rotate(parentRotation, joint.vAbsoluteTranslation) + parent->vTranslation;
            parentKey = parent->iParentKey;
        }
    }
}

bool GFXSkeleton::HasParentLoop() const {
    const u32 count = aJoints.GetCount();
    for (u32 i = 0; i < count; ++i) {
        // A chain without a loop reaches a root (or an unknown parent) within `count` steps.
        u32 parentKey = aJoints.GetValueAt(i).iParentKey;
        u32 steps = 0;
        for (; parentKey != kNoParent && steps <= count; ++steps) {
            const Joint* parent = aJoints.Get(parentKey);
            if (!parent) break;
            parentKey = parent->iParentKey;
        }
        if (steps > count) return true;
    }
    return false;
}

bool GFXSkeleton::Load() {
    File file;
    u8 version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion)) return false;
    const bool loaded = LoadContent(file, version);
    file.Close();
    ClearFlags(kFlagModified);
    return loaded;
}

bool GFXSkeleton::Reload() { return Load(); }

void GFXSkeleton::LoadJoint(File& file, u8 version, u32& key, Joint& joint) {
    if (version < kVersionWithKeys) {
        String parentName;
        file >> joint.oName >> joint.vTranslation >> joint.qRotation >> joint.qOrientation >> joint.vScale >>
            parentName;
        key = Crc32::Compute(joint.oName);
        // A root stores an empty parent name, whose key 0 names no joint.
        joint.iParentKey = Crc32::Compute(parentName);
        joint.oName.Empty();
        return;
    }
    file >> key >> joint.vTranslation >> joint.qRotation >> joint.qOrientation >> joint.vScale >> joint.iParentKey;
    if (version >= kVersionWithNames) file >> joint.oName;
}

bool GFXSkeleton::LoadContent(File& file, u8 version) {
    aJoints.RemoveAll(true);
    if (file.GetReadableSize() < kHeadBytes) {
        Log::ErrorF(kLogCategoryLoadSave, "Skeleton '%s' is cut inside its header", oName.CStr());
        return false;
    }
    u32 count = 0;
    file >> iStoredWord >> count;
    if (count > kMaxJointCount) {
        Log::ErrorF(kLogCategoryLoadSave, "Skeleton '%s' has %u joints, more than %u", oName.CStr(), count,
                    kMaxJointCount);
        return false;
    }
    if (u64(count) * kMinJointSectionBytes > file.GetReadableSize()) {
        Log::ErrorF(kLogCategoryLoadSave, "Skeleton '%s' declares %u joints, more than its data holds", oName.CStr(),
                    count);
        return false;
    }
    if (count > 0) {
        aJoints.GetKeys().Grow(count);
        aJoints.GetValues().Grow(count);
    }
    for (u32 i = 0; i < count; ++i) {
        if (file.BeginReadSection()) {
            u32 key = 0;
            Joint joint;
            LoadJoint(file, version, key, joint);
            // A key already in the table keeps its first joint.
            aJoints.Add(key, joint);
        }
        file.EndReadSection();
    }
    if (HasParentLoop()) {
        Log::ErrorF(kLogCategoryLoadSave, "Skeleton '%s' has a joint that is its own ancestor", oName.CStr());
        aJoints.RemoveAll(true);
        return false;
    }
    ComputeAbsoluteValues();
    return true;
}

bool GFXSkeleton::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion)) return false;
    SaveContent(file);
    return CloseSavedFile(file, true, "skeleton");
}

void GFXSkeleton::SaveContent(File& file) const {
    const u32 count = aJoints.GetCount();
    file << iStoredWord << count;
    for (u32 i = 0; i < count; ++i) {
        const Joint& joint = aJoints.GetValueAt(i);
        file.BeginWriteSection();
        file << aJoints.GetKeyAt(i) << joint.vTranslation << joint.qRotation << joint.qOrientation << joint.vScale
             << joint.iParentKey << joint.oName;
        file.EndWriteSection();
    }
}

}  // namespace EngineCore
}  // namespace Veltane
