#include "EngineCore/HighLevel/Model/ObjectModel.h"

#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The magic is stored as a length-prefixed string of exactly this many characters.
const u32 kMagicLength = 3;

// The magics, in the order a header is compared with them, and the file kind each one means.
struct ModelMagic {
    const char* pMagic;
    u8 iKind;
};
const ModelMagic kModelMagics[] = {
    {"QmX", Resource::kHeaderKindX},
    {"QmI", Resource::kHeaderKindI},
    {"QmP", Resource::kHeaderKindP},
};

// Files of versions up to these carry fields that are read and dropped.
const u8 kLastVersionWithName = 3;
const u8 kLastVersionWithLegacyPlacement = 4;
// Files of versions up to this one are written again in the current format once read, by the editor only.
const u8 kLastVersionRewritten = 2;

// First buffer of a model file being written.
const u32 kSaveReserve = 0x100000;

}  // namespace

ObjectModel::ObjectModel(const String& name)
    : iValid(0),
      iFileKind(static_cast<u8>(Kernel::GetInstance()->iDefaultHeaderKind)),
      aExtraValues(),
      oName(name),
      pDefaultObject(nullptr),
      bSearching(false) {}

ObjectModel::~ObjectModel() {
    if (ObjectModelFactory* factory = GetFactory()) factory->RemoveObjectModel(this);
    DestroyDefaultObject();
    oName.Empty();
}

ObjectModelFactory* ObjectModel::GetFactory() { return Kernel::GetInstance()->pObjectModelFactory; }

// Default object ----------------------------------------------------------------------------------------------------

void ObjectModel::SetDefaultObject(Object* object) {
    if (object == pDefaultObject) return;
    Object* previous = pDefaultObject;
    // Unlinked while it is still the default object, the old one takes no count away from the model, and keeps
    // no link to a model that may go before it.
    if (previous) previous->SetModel(nullptr);
    pDefaultObject = object;
    if (object) {
        object->AddRef();
        object->SetModel(this);
    }
    if (previous) previous->Release();
}

bool ObjectModel::CreateDefaultObject(Object::Type type) {
    if (pDefaultObject) return true;
    ObjectFactory* factory = Object::GetFactory();
    Object* object = factory ? factory->CreateObject(type, 0) : nullptr;
    if (!object) return false;
    // The model takes over the creator's reference.
    pDefaultObject = object;
    object->SetModel(this);
    object->SetID(0);
    return true;
}

void ObjectModel::DestroyDefaultObject() { SetDefaultObject(nullptr); }

bool ObjectModel::UpdateDefaultObject(const Object& source) {
    if (!pDefaultObject || !pDefaultObject->Copy(source, false)) return false;
    pDefaultObject->oTransform.SetTranslation(Vector3(), kParentSpace);
    pDefaultObject->oTransform.SetRotation(Quaternion(), kGlobalSpace);
    pDefaultObject->iStatusFlags &= ~static_cast<u32>(Object::kStatusTemporary);
    pDefaultObject->SetID(0);
    return true;
}

bool ObjectModel::Copy(const ObjectModel& other) {
    iValid = other.iValid;
    aExtraValues[0] = other.aExtraValues[0];
    aExtraValues[1] = other.aExtraValues[1];
    oName = other.oName;
    if (!pDefaultObject || !other.pDefaultObject) return false;
    return pDefaultObject->Copy(*other.pDefaultObject, false);
}

// Writing -----------------------------------------------------------------------------------------------------------

bool ObjectModel::Save(File& file) {
    file << aExtraValues[0] << aExtraValues[1];
    return SaveDefaultObject(file);
}

bool ObjectModel::SaveDefaultObject(File& file) {
    if (!file.BeginWriteSection()) return false;
    bool saved = false;
    if (Object* object = pDefaultObject) {
        object->SetID(0);
        object->AddRef();
        // Unlinked, the record names no model: loading it never asks for the model being loaded.
        object->SetModel(nullptr);
        saved = object->Save(file);
        object->SetModel(this);
        object->Release();
    } else {
        Log::WarningF(kLogCategoryLoadSave, "Trying to save model '%s' without default object", oName.CStr());
    }
    file.EndWriteSection();
    return saved;
}

bool ObjectModel::BuildSavePath(String& path) const {
    // Model names come from scene files, model files and scripts: joined to the models folder they must stay in it.
    if (!FileUtils::StaysInsideFolder(oName.CStr())) {
        Log::ErrorF(kLogCategoryLoadSave, "Refused model name '%s': it leaves the models folder", oName.CStr());
        return false;
    }
    path = Kernel::GetInstance()->GetWorkPath();
    path += ObjectModelFactory::kModelsFolder;
    path += oName;
    path += ".";
    path += kFileExtension;
    return true;
}

bool ObjectModel::SaveToDisk() {
    String path;
    if (!BuildSavePath(path)) return false;
    File file;
    if (!file.OpenForSave(path.CStr(), true, kSaveReserve)) return false;
    const char* magic = kModelMagics[0].pMagic;  // any other kind is written as the current one
    for (const ModelMagic& candidate : kModelMagics) {
        if (candidate.iKind == iFileKind) magic = candidate.pMagic;
    }
    file << String(magic) << static_cast<u32>(0) << kFileVersion << static_cast<u8>(0) << static_cast<u16>(0);
    const bool saved = Save(file);
    file.Close();
    return saved && !file.HasWriteError();
}

// Reading -----------------------------------------------------------------------------------------------------------

bool ObjectModel::LoadHeader(File& file, FileHeader& header) {
    String magic;
    file.GetSecureString(magic, kMagicLength);
    bool known = false;
    for (const ModelMagic& candidate : kModelMagics) {
        if (magic.GetLength() == kMagicLength && magic == candidate.pMagic) {
            iFileKind = candidate.iKind;
            known = true;
        }
    }
    if (!known || file.HasReadError()) {
        Log::Warning(kLogCategoryLoadSave, "Trying to load a model file with a bad magic number");
        return false;
    }
    file >> header.iReserved >> header.iVersion >> header.iReserved2 >> header.iReserved3;
    return !file.HasReadError();
}

bool ObjectModel::Load(File& file, u8 version) {
    if (version == 0) {
        Log::Warning(kLogCategoryLoadSave, "Trying to load a model with an unknown file version number");
        return false;
    }
    if (version > kFileVersion) {
        Log::WarningF(kLogCategoryLoadSave, "Model '%s' was saved in a more recent format (%u)", oName.CStr(), version);
    }
    file >> aExtraValues[0] >> aExtraValues[1];
    if (version <= kLastVersionWithLegacyPlacement) {
        String name;
        Vector3 vector;
        float number = 0.0f;
        if (version <= kLastVersionWithName) file >> name;
        file >> vector >> number;
    }
    if (!LoadDefaultObject(file)) return false;
    // The player writes no game files: converting an old model on disk is the editor's work.
    if (version <= kLastVersionRewritten && Kernel::GetInstance()->GetMode() != Kernel::kModeRuntime) SaveToDisk();
    return true;
}

bool ObjectModel::LoadDefaultObject(File& file) {
    if (!file.BeginReadSection()) {
        file.EndReadSection();
        return false;
    }
    bool loaded = true;
    if (file.GetCurrentSectionSize() && pDefaultObject) {
        loaded = pDefaultObject->Load(file);
        pDefaultObject->SetID(0);
        pDefaultObject->SetModel(this);
    }
    file.EndReadSection();
    return loaded;
}

bool ObjectModel::Load(File& file) {
    // Names inside the default object are relative to the model's own folder.
    String folder = oName.TrimAfterLastSlash(false, true);
    Kernel* kernel = Kernel::GetInstance();
    kernel->PushPackName(folder);
    FileHeader header;
    const bool loaded = LoadHeader(file, header) && Load(file, header.iVersion);
    kernel->PopPackName();
    return loaded;
}

// Searches ----------------------------------------------------------------------------------------------------------

bool ObjectModel::SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references, bool onlyModified,
                                            bool) const {
    if (!pDefaultObject || bSearching) return false;
    bSearching = true;
    const bool found = pDefaultObject->SearchReferencedResources(type, references, onlyModified, false);
    bSearching = false;
    return found;
}

bool ObjectModel::SearchReferencedObjectModels(Object::Type type, Array<ObjectModel*>& models) const {
    if (!pDefaultObject || bSearching) return false;
    bSearching = true;
    const bool found = pDefaultObject->SearchReferencedObjectModels(type, models);
    bSearching = false;
    return found;
}

bool ObjectModel::CheckIntegrity(bool) { return true; }

}  // namespace EngineCore
}  // namespace Veltane
