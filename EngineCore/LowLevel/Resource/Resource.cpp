#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstring>
#include <utility>

#include "EngineCore/EditionLevel/EditionData.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSourceFile = "EngineCore/LowLevel/Resource/Resource";

// The magic is stored as a length-prefixed string of exactly this many characters.
const u32 kMagicLength = 3;
// The whole header: the magic's 32-bit length, the magic and the version byte.
const u32 kHeaderSize = 4 + kMagicLength + 1;

// The three magics, in the order a header is compared with them, and the kind each one means.
struct HeaderMagic {
    const char* pMagic;
    u8 iKind;
};
const HeaderMagic kHeaderMagics[] = {
    {"QmX", Resource::kHeaderKindX},
    {"QmI", Resource::kHeaderKindI},
    {"QmP", Resource::kHeaderKindP},
};

// Write buffer reserved for a resource file being saved.
const u32 kSaveReserve = 1048576;

// Extension of the edition data file beside a resource.
const char* const kEditionDataExtension = "edf";

}  // namespace

// ---------------------------------------------------------------------------
// Engine file header

bool Resource::ReadFileHeader(File& file, u8& kind, u8& version) {
    char magic[kMagicLength];
    u8 fileVersion = 0;
    u32 available = 0;
    const u8* bytes = file.PeekBytes(available);
    if (file.IsBinary() && !file.HasReadError() && available >= kHeaderSize) {
        // A whole header is read in place: every resource load starts here.
        const u32 length = static_cast<u32>(bytes[0]) | static_cast<u32>(bytes[1]) << 8 |
                           static_cast<u32>(bytes[2]) << 16 | static_cast<u32>(bytes[3]) << 24;
        if (length != kMagicLength) {
            file.SkipBytes(sizeof(length));
            return false;
        }
        std::memcpy(magic, bytes + sizeof(length), kMagicLength);
        fileVersion = bytes[sizeof(length) + kMagicLength];
        file.SkipBytes(kHeaderSize);
    } else {
        u32 length = 0;
        file >> length;
        if (file.HasReadError() || length != kMagicLength) return false;
        file.ReadBuffer(magic, 1, kMagicLength);
        file >> fileVersion;
        // A header cut short is as unreadable as a wrong magic.
        if (file.HasReadError()) return false;
    }
    for (const HeaderMagic& candidate : kHeaderMagics) {
        if (std::memcmp(magic, candidate.pMagic, kMagicLength) != 0) continue;
        kind = candidate.iKind;
        version = fileVersion;
        return true;
    }
    return false;
}

void Resource::WriteFileHeader(File& file, u8 kind, u8 version) {
    const char* magic = kHeaderMagics[0].pMagic;  // any other kind is written as the current one
    for (const HeaderMagic& candidate : kHeaderMagics) {
        if (candidate.iKind == kind) magic = candidate.pMagic;
    }
    file << String(magic) << version;
}

// ---------------------------------------------------------------------------
// Lifecycle

Resource::Resource(Type type)
    : iType(type),
      iFlags(0),
      pEditionData(nullptr),
      iHeaderKind(static_cast<u8>(Kernel::GetInstance()->iDefaultHeaderKind)) {
    if (Kernel::GetInstance()->GetMode() != Kernel::kModeEditor) return;
    EditionData* data = nullptr;
    if (Memory::Alloc(data, true, kSourceFile, __LINE__, 0)) pEditionData = data;
}

Resource::~Resource() {
    ResourceFactory* factory = GetFactory();
    if (factory) {
        if (iFlags & kFlagPersistant) {
            factory->RemovePersistantResource(this);
        } else {
            factory->RemoveTemporaryResource(this);
        }
    }
    if (pEditionData) {
        pEditionData->~EditionData();
        Memory::OptimizedFree(pEditionData, sizeof(EditionData));
        pEditionData = nullptr;
    }
    oName.Empty();
}

ResourceFactory* Resource::GetFactory() const { return Kernel::GetInstance()->pResourceFactory; }

Resource* Resource::GetPackResource(Type type, const String& name) {
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel->pResourceFactory;
    if (!factory) return nullptr;
    Resource* found = factory->GetResource(type, kernel->GetPackName() + name);
    if (found && found->GetType() != type) {
        found->Release();
        return nullptr;
    }
    return found;
}

// ---------------------------------------------------------------------------
// Base behaviour of the virtual operations

bool Resource::HasBeenModified() const { return (iFlags & kFlagModified) != 0; }

bool Resource::SearchReferencedResources(Type, Array<ResourceRef, 0>&, bool, bool) const { return false; }

bool Resource::ListReference(const Resource* resource, Type filter, Array<ResourceRef, 0>& references,
                            bool modifiedOnly) {
    if (!resource || (filter != kTypeAll && filter != resource->iType)) return false;
    if (modifiedOnly && !resource->HasBeenModified()) return false;
    ResourceRef reference;
    reference.iType = static_cast<u8>(resource->iType);
    reference.oName = resource->GetName();
    return references.AddIfNotPresent(reference);
}

u32 Resource::ComputeDeviceMemoryUsed() const { return 0; }

u32 Resource::ComputeSystemMemoryUsed() const { return sizeof(Resource); }

bool Resource::Load() {
    File file;
    return OpenForLoad(file, true, nullptr);
}

bool Resource::Reload() { return Load(); }

bool Resource::Save() {
    // Writing a file from a resource that never read its body would replace the file's content by nothing.
    Log::WarningF(kLogCategoryLoadSave, "Cannot save resource '%s': its format cannot be written yet", oName.CStr());
    return false;
}

bool Resource::FinishLoading() { return true; }

void Resource::SetName(const String& name) { oName = name; }

bool Resource::CheckIntegrity(bool) { return true; }

bool Resource::Duplicate(const String&) const { return false; }

String Resource::WithoutImportPrefix(const String& name) {
    const u32 prefixLength = static_cast<u32>(std::strlen(kImportPrefix));
    if (!name.BeginsBy(String(kImportPrefix))) return name;
    String rest;
    rest.AddData(name.GetLength() - prefixLength, name.CStr() + prefixLength);
    return rest;
}

String Resource::GetNameForSave() const { return WithoutImportPrefix(oName); }

// ---------------------------------------------------------------------------
// Paths

bool Resource::BuildPath(const String& name, const char* extension, String& path) const {
    return ResourceFactory::BuildResourcePath(iType, String(), name, extension, path);
}

bool Resource::BuildLoadPath(const char* extension, String& path) const {
    // One pass over the name finds its folder part and checks, as BuildResourcePath would, that no part of it
    // leads out of the work path: every load builds this path.
    const char* name = oName.CStr();
    const u32 length = oName.GetLength();
    bool inside = name[0] != '/';
    u32 partStart = 0;
    u32 lastSlash = String::kNotFound;
    for (u32 i = 0; inside && i <= length; ++i) {
        if (i < length && name[i] != '/') continue;
        inside = !(i - partStart == 2 && name[partStart] == '.' && name[partStart + 1] == '.');
        if (i < length) lastSlash = i;
        partStart = i + 1;
    }
    if (!inside) {
        Log::ErrorF(kLogCategoryLoadSave, "Refused resource name '%s': it leaves the resources folder", name);
        return false;
    }
    // A name may start with the folder of the model or scene that refers to it: that folder holds its own
    // resources root. A name ending with '/' has no file part and is taken whole after that folder.
    if (lastSlash == String::kNotFound) {
        ResourceFactory::JoinResourcePath(iType, "", 0, name, length, extension, path);
    } else {
        const u32 folderLength = lastSlash + 1;
        const bool hasFile = folderLength < length;
        ResourceFactory::JoinResourcePath(iType, name, folderLength, hasFile ? name + folderLength : name,
                                          hasFile ? length - folderLength : length, extension, path);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Opening files

bool Resource::OpenForLoad(File& file, bool binary, const char* extension) {
    if (oName.IsEmpty()) {
        Log::Warning(kLogCategoryLoadSave, "Trying to load a resource file with an empty name");
        return false;
    }
    String path;
    if (!BuildLoadPath(extension, path)) return false;
    const bool stream = ResourceFactory::CanResourceTypeBeStreamed(iType);
    // The file takes the path over; it keeps it as its name.
    if (!file.OpenForLoad(std::move(path), binary, "", false, nullptr, stream)) {
        Log::WarningF(kLogCategoryLoadSave, "Cannot open resource file '%s' for load", file.GetName().CStr());
        return false;
    }
    if (file.GetDataSize() == 0) {
        file.Close();
        return false;
    }
    return true;
}

bool Resource::OpenForLoadAndCheckHeader(File& file, u8& version, u8 highestVersion) {
    if (!OpenForLoad(file, true, nullptr)) return false;
    u8 kind = 0;
    if (!ReadFileHeader(file, kind, version)) {
        Log::WarningF(kLogCategoryLoadSave, "Trying to load corrupted resource file '%s'", oName.CStr());
        return false;
    }
    iHeaderKind = kind;
    if (version > highestVersion) {
        Log::WarningF(kLogCategoryLoadSave,
                      "Trying to load resource file '%s' which has been saved in a more recent format", oName.CStr());
    }
    return true;
}

bool Resource::OpenForSave(File& file, bool binary) {
    if (oName.IsEmpty()) {
        Log::Warning(kLogCategoryLoadSave, "Trying to save a resource with no file name");
        return false;
    }
    if (!(iFlags & kFlagCanBeSaved)) {
        Log::Warning(kLogCategoryLoadSave, "Trying to save a resource that cannot be saved");
        return false;
    }
    String path;
    if (!BuildPath(GetNameForSave(), nullptr, path)) return false;
    return file.OpenForSave(path.CStr(), binary, kSaveReserve);
}

bool Resource::OpenForSaveAndSaveHeader(File& file, u8 version) {
    if (!OpenForSave(file, true)) return false;
    WriteFileHeader(file, iHeaderKind, version);
    return true;
}

bool Resource::CloseSavedFile(File& file, bool written, const char* kind) {
    file.Close();
    if (!written || file.HasWriteError()) {
        if (kind) Log::WarningF(kLogCategoryLoadSave, "Could not save %s '%s'", kind, oName.CStr());
        return false;
    }
    ClearFlags(kFlagModified);
    return true;
}

// ---------------------------------------------------------------------------
// Edition data

bool Resource::SaveEditionData() {
    if (!pEditionData) return false;
    String path;
    if (!BuildPath(GetNameForSave(), kEditionDataExtension, path)) return false;
    if (pEditionData->GetEntryCount() > 0) return pEditionData->Save(path);
    // Nothing to keep: a file left from an earlier save would bring stale entries back.
    if (FileUtils::FileExists(path)) FileUtils::DeleteFile(path);
    return true;
}

bool Resource::LoadEditionData() {
    if (!pEditionData) return false;
    String path;
    if (!BuildPath(oName, kEditionDataExtension, path)) return false;
    return pEditionData->Load(path);
}

}  // namespace EngineCore
}  // namespace Veltane
