// The object record: how an object is written into, and read back from, scene
// files, object model files and the records of the groups that hold it.

#include "EngineCore/HighLevel/Object/Object.h"

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Navigation/NAVController.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

// Versions at which fields joined the record.
const u8 kFirstVersionWithTypeMasks = 8;
const u8 kFirstVersionWithTransformFlags = 10;
const u8 kLastVersionWithName = 16;
const u8 kLastVersionWithoutDerivedTransformFlags = 19;
const u8 kFirstVersionWithActivationDistance = 21;
const u8 kFirstVersionWithClippingNear = 22;
const u8 kFirstVersionWithClippingFar = 26;
const u8 kFirstVersionWithShear = 35;

// The far clipping distance of records that carry none, and of those whose far distance lies before the near one.
const float kClippingFarMargin = 5.0f;

// Older records number their kind instead of masking their blocks: kinds 1 to 7 become these masks.
const u32 kNumberedKindMasks[] = {
    0,                      // not a numbered kind
    Object::kTypeCamera,    // 1
    Object::kTypeShape,     // 2
    Object::kTypeGroup,     // 3
    0,                      // 4, a dummy
    Object::kTypeLight,     // 5
    Object::kTypeSfx,       // 6
    Object::kTypeSensor,    // 7
};
const u32 kNumberedKindCount = sizeof(kNumberedKindMasks) / sizeof(kNumberedKindMasks[0]);

const u32 kAllControllers = Object::kControllerAI | Object::kControllerAnim | Object::kControllerNAV |
                            Object::kControllerDYN | Object::kControllerSound;

// A run of fixed-size fields taken from the file in one read, then decoded one by one: a scene holds thousands of
// records, and a call into the file per number costs more than the numbers. Record files are binary, numbers
// little-endian. Fields past the end of a short file read as 0, as they do one at a time.
class RecordFields {
public:
    // The most numbers in one run: the settings and transform of the newest records.
    static const u32 kMaxWords = 18;

    // Reads `bytes` bytes, at most kMaxWords words.
    RecordFields(File& file, u32 bytes) : iNext(0) {
        const u32 start = file.GetCursor();
        file.ReadBuffer(aBytes, 1, bytes);
        u32 whole = file.GetCursor() - start;
        if (whole < bytes) {
            whole -= whole % kWordBytes;
            std::memset(aBytes + whole, 0, bytes - whole);
        }
    }
    u8 U8() { return aBytes[iNext++]; }
    u16 U16() {
        const u16 value = static_cast<u16>(aBytes[iNext] | aBytes[iNext + 1] << 8);
        iNext += 2;
        return value;
    }
    u32 U32() {
        const u8* b = aBytes + iNext;
        iNext += kWordBytes;
        return static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8 | static_cast<u32>(b[2]) << 16 |
               static_cast<u32>(b[3]) << 24;
    }
    float F32() {
        const u32 bits = U32();
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
    Vector3 V3() {
        const float x = F32(), y = F32();
        return Vector3(x, y, F32());
    }

private:
    static const u32 kWordBytes = 4;

    u8 aBytes[kMaxWords * kWordBytes];
    u32 iNext;
};

// Bytes of a record's header: type, version and the two reserved fields.
const u32 kHeaderBytes = 8;
// Bytes of the ID and the status flags.
const u32 kIdentityBytes = 8;

// Bytes of the settings and transform a record of `version` carries.
u32 SettingsBytes(u8 version) {
    u32 words = 3 + 4 + 3;  // translation, rotation, scale
    if (version >= kFirstVersionWithActivationDistance) words += 1;
    if (version >= kFirstVersionWithClippingNear) words += version >= kFirstVersionWithClippingFar ? 3 : 1;
    if (version >= kFirstVersionWithTransformFlags) words += 1;
    if (version >= kFirstVersionWithShear) words += 3;
    return words * 4;
}

}  // namespace

// Writing ------------------------------------------------------------------------------------------------------------

bool Object::Save(File& file) {
    CheckIntegrity(true);
    file << iType << kRecordVersion << static_cast<u8>(0) << static_cast<u16>(0);
    file << iID << iStatusFlags;
    file << fActivationDistance << fClippingNearDistance << fClippingFarDistance << fClippingFadeTime;
    file << oTransform.flags << oTransform.translation << oTransform.rotation << oTransform.scale << oTransform.shear;
    file << (pModel ? pModel->GetName() : String());
    // A part that fails leaves its section half written, and every later part would be read out of step: the
    // record is lost, so the save stops there and says so.
    return SaveEditionData(file) && SaveControllers(file) && SaveBlocks(file) && !file.HasWriteError();
}

bool Object::SaveEditionData(File& file) {
    file.BeginWriteSection();
    const bool saved = !pEditionData || pEditionData->Save(file);
    file.EndWriteSection();
    return saved;
}

bool Object::SaveControllers(File& file) {
    return (!pAIController || pAIController->Save(file)) && (!pAnimController || pAnimController->Save(file)) &&
           (!pNAVController || pNAVController->Save(file)) && (!pDYNController || pDYNController->Save(file)) &&
           (!pSoundController || pSoundController->Save(file));
}

bool Object::SaveBlocks(File& file) {
    for (u32 slot = 0; slot < kAttributesSlotCount; ++slot) {
        if (aAttributes[slot] && !aAttributes[slot]->Save(file)) return false;
    }
    return true;
}

bool Object::CheckIntegrity(bool) {
    for (u32 slot = 0; slot < kAttributesSlotCount; ++slot) {
        const u32 bit = 1u << slot;
        if ((iType & bit) && !aAttributes[slot]) DestroyAttributes(bit);
    }
    return true;
}

// Reading ------------------------------------------------------------------------------------------------------------

bool Object::LoadHeader(File& file, FileHeader& header) {
    RecordFields fields(file, kHeaderBytes);
    header.iType = fields.U32();
    header.iVersion = fields.U8();
    header.iReserved = fields.U8();
    header.iReserved2 = fields.U16();
    if (header.iVersion < kFirstVersionWithTypeMasks && header.iType > 0 && header.iType < kNumberedKindCount) {
        header.iType = kNumberedKindMasks[header.iType];
    }
    return !file.HasReadError();
}

bool Object::Load(File& file) {
    FileHeader header;
    if (!LoadHeader(file, header)) return false;
    if (header.iVersion > kRecordVersion) {
        Log::WarningF(kLogCategoryLoadSave, "Object record of version %u is newer than %u", header.iVersion,
                      kRecordVersion);
    }
    DestroyAttributes(kTypeAll);
    CreateAttributes(header.iType);
    return Load(file, header.iVersion);
}

bool Object::Load(File& file, u8 version) {
    DestroyAllControllers();
    RecordFields identity(file, kIdentityBytes);
    iID = identity.U32();
    const u32 statusFlags = identity.U32();
    // The record's parent bit is not trusted: the bit follows the link, so that walks up the parents never meet a
    // parent the object does not have. Controller bits follow the controllers created below.
    iStatusFlags = (statusFlags & ~(kAllControllers | kStatusHasParent)) | (pParent ? kStatusHasParent : 0u);
    if (version <= kLastVersionWithName) {
        String ignoredName;
        file >> ignoredName;
    }
    LoadSettings(file, version);
    LoadModel(file);
    bool whole = file.BeginReadSection();
    if (whole && pEditionData && file.GetCurrentSectionSize()) whole = pEditionData->Load(file);
    file.EndReadSection();
    oTransform.flags |= Transform::kDirty;
    // Every part is read, so that the cursor ends where the record does, but one refused part refuses the record:
    // an object missing its shape or a member would otherwise come back as if whole.
    whole = LoadControllers(file, version, statusFlags & kAllControllers) && whole;
    for (u32 slot = 0; slot < kAttributesSlotCount; ++slot) {
        if (aAttributes[slot] && !aAttributes[slot]->Load(file, version)) whole = false;
    }
    return whole && !file.HasReadError();
}

void Object::LoadSettings(File& file, u8 version) {
    RecordFields fields(file, SettingsBytes(version));
    if (version >= kFirstVersionWithActivationDistance) fActivationDistance = fields.F32();
    if (version >= kFirstVersionWithClippingNear) {
        fClippingNearDistance = fields.F32();
        if (version < kFirstVersionWithClippingFar) {
            fClippingFarDistance = fClippingNearDistance + kClippingFarMargin;
        } else {
            fClippingFarDistance = fields.F32();
            fClippingFadeTime = fields.F32();
            if (fClippingFarDistance < fClippingNearDistance) {
                fClippingFarDistance = fClippingNearDistance + kClippingFarMargin;
            }
        }
    }
    if (version >= kFirstVersionWithTransformFlags) {
        const u32 flags = fields.U32();
        // As with the status, the parent bit follows the transform's actual link.
        oTransform.flags = (flags & ~(Transform::kHasParent | Transform::kDirty)) |
                           (oTransform.parent ? Transform::kHasParent : 0);
    }
    if (version <= kLastVersionWithoutDerivedTransformFlags) {
        u32& flags = oTransform.flags;
        flags = (flags & ~Transform::kTranslationFollowsRotation) |
                ((flags & Transform::kInheritRotation) ? Transform::kTranslationFollowsRotation : 0);
        flags = (flags & ~Transform::kTranslationFollowsScale) |
                ((flags & Transform::kInheritScale) ? Transform::kTranslationFollowsScale : 0);
        flags |= Transform::kDirty;
    }
    oTransform.translation = fields.V3();
    const float x = fields.F32(), y = fields.F32(), z = fields.F32();
    oTransform.rotation = Quaternion(x, y, z, fields.F32());
    oTransform.scale = fields.V3();
    if (version >= kFirstVersionWithShear) oTransform.shear = fields.V3();
}

void Object::LoadModel(File& file) {
    String name;
    file >> name;
    if (name.IsEmpty()) return;
    Kernel* kernel = Kernel::GetInstance();
    ObjectModelFactory* factory = kernel->pObjectModelFactory;
    if (!factory) return;
    const String fullName = kernel->GetPackName() + name;
    ObjectModel* model = factory->GetObjectModel(fullName);
    // The player keeps the link even to a model it cannot find, so that the object saves under the same name.
    if (!model && kernel->GetMode() == Kernel::kModeRuntime) {
        model = factory->CreateObjectModel(0);
        if (model) model->SetName(fullName);
    }
    SetModel(model);
    if (model && pModel == model) model->Release();
}

namespace {

// A controller that could not be made: its section is skipped, so that the parts after it still read.
void SkipController(File& file, const char* kind, const char* objectName) {
    Log::WarningF(kLogCategoryLoadSave, "Unable to create %s when loading object '%s'", kind, objectName);
    file.BeginReadSection();
    file.EndReadSection();
}

}  // namespace

bool Object::LoadControllers(File& file, u8 version, u32 controllerBits) {
    // An AI controller without instance, or an animation or sound controller without bank, is dropped at once. A
    // controller that cannot be made is skipped (memory, not the record, failed); one that refuses its section
    // refuses the record.
    bool whole = true;
    if (controllerBits & kControllerAI) {
        if (!CreateAIController()) SkipController(file, "AIController", GetEditionName());
        else if (!pAIController->Load(file)) whole = false;
        else if (!pAIController->GetAIInstanceCount()) DestroyAIController();
    }
    if (controllerBits & kControllerAnim) {
        if (!CreateAnimController()) SkipController(file, "AnimController", GetEditionName());
        else if (!pAnimController->Load(file, version)) whole = false;
        else if (!pAnimController->pAnimBank) DestroyAnimController();
    }
    if (controllerBits & kControllerNAV) {
        if (!CreateNAVController()) SkipController(file, "NAVController", GetEditionName());
        else if (!pNAVController->Load(file)) whole = false;
    }
    if (controllerBits & kControllerDYN) {
        if (!CreateDYNController()) SkipController(file, "DYNController", GetEditionName());
        else if (!pDYNController->Load(file, version)) whole = false;
    }
    if (controllerBits & kControllerSound) {
        if (!CreateSoundController()) SkipController(file, "SoundController", GetEditionName());
        else if (!pSoundController->Load(file)) whole = false;
        else if (!pSoundController->pSoundBank) DestroySoundController();
    }
    return whole;
}

void Object::DestroyAllControllers() {
    if (pAIController) DestroyAIController();
    if (pAnimController) DestroyAnimController();
    if (pNAVController) DestroyNAVController();
    if (pDYNController) DestroyDYNController();
    if (pSoundController) DestroySoundController();
}

// Searches -----------------------------------------------------------------------------------------------------------

bool Object::SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references, bool onlyModified,
                                       bool skipModels) const {
    bool found = false;
    if (pModel && pModel->GetDefaultObject() != this && !skipModels) {
        found |= pModel->SearchReferencedResources(type, references, onlyModified, false);
    }
    if (pAIController) found |= pAIController->SearchReferencedResources(type, references, onlyModified);
    if (pAnimController) found |= pAnimController->SearchReferencedResources(type, references, onlyModified);
    if (pSoundController) found |= pSoundController->SearchReferencedResources(type, references, onlyModified);
    for (u32 slot = 0; slot < kAttributesSlotCount; ++slot) {
        if (aAttributes[slot]) {
            found |= aAttributes[slot]->SearchReferencedResources(type, references, onlyModified, skipModels);
        }
    }
    return found;
}

bool Object::SearchReferencedObjectModels(Object::Type type, Array<ObjectModel*>& models) const {
    bool found = false;
    if (pModel && pModel->GetDefaultObject() != this) {
        bool listed = false;
        for (u32 i = 0; i < models.GetCount() && !listed; ++i) listed = models[i] == pModel;
        if (!listed) {
            models.Add(pModel);
            pModel->SearchReferencedObjectModels(type, models);
            found = true;
        } else {
            found |= pModel->SearchReferencedObjectModels(type, models);
        }
    }
    for (u32 slot = 0; slot < kAttributesSlotCount; ++slot) {
        if (aAttributes[slot]) found |= aAttributes[slot]->SearchReferencedObjectModels(type, models);
    }
    return found;
}

}  // namespace EngineCore
}  // namespace Veltane
