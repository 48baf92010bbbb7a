#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/HUD/HUDCursor.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureCube.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSourceFile = "EngineCore/LowLevel/Resource/ResourceFactory";

// Folder and extensions of each type number; types 0, 6 and 7 have none.
struct TypeInfo {
    const char* pFolder;
    u32 iExtensionCount;
    const char* aExtensions[4];
};
const TypeInfo kTypeInfos[ResourceFactory::kTypeCount] = {
    {"", 0, {}},
    {"Textures/", 4, {"tga", "jpg", "dds", "ddz"}},
    {"Meshes/", 1, {"msh"}},
    {"Materials/", 1, {"mat"}},
    {"Fonts/", 1, {"fnt"}},
    {"Scripts/", 2, {"lua", "lub"}},
    {"", 0, {}},
    {"", 0, {}},
    {"AIModels/", 1, {"aim"}},
    {"AnimClips/", 1, {"ani"}},
    {"AnimBanks/", 1, {"anb"}},
    {"Skeletons/", 1, {"ske"}},
    {"Sounds/", 1, {"snd"}},
    {"Musics/", 1, {"mus"}},
    {"Particles/", 1, {"par"}},
    {"Cursors/", 1, {"cur"}},
    {"Movies/", 1, {"ogg"}},
    {"TextureClips/", 1, {"txc"}},
    {"SoundBanks/", 1, {"snb"}},
    {"HUD/", 1, {"hud"}},
    {"Trails/", 1, {"tra"}},
    {"TextureCubes/", 1, {"tcm"}},
    {"RenderMaps/", 1, {"rmp"}},
    {"HeightMaps/", 1, {"hmp"}},
    {"PixelMaps/", 1, {"pmp"}},
};

// Highest type number the factory knows.
const u32 kLastType = Resource::kTypePixelMap;

// Extension length of "name.ext" file names.
const u32 kExtensionLength = 3;

// Extensions in the order they are compared, with their types. The texture and script extensions come first,
// the skeleton's ahead of the AI model's, as the engine has always compared them.
struct ExtensionType {
    const char* pExtension;
    Resource::Type iType;
};
const ExtensionType kExtensionTypes[] = {
    {"tga", Resource::kTypeTexture},        {"jpg", Resource::kTypeTexture},       {"dds", Resource::kTypeTexture},
    {"ddz", Resource::kTypeTexture},        {"msh", Resource::kTypeMesh},          {"mat", Resource::kTypeMaterial},
    {"fnt", Resource::kTypeFont},           {"lua", Resource::kTypeScript},        {"lub", Resource::kTypeScript},
    {"ske", Resource::kTypeSkeleton},       {"aim", Resource::kTypeAIModel},       {"ani", Resource::kTypeAnimClip},
    {"anb", Resource::kTypeAnimBank},       {"snd", Resource::kTypeSound},         {"mus", Resource::kTypeMusic},
    {"par", Resource::kTypeParticleSystem}, {"cur", Resource::kTypeCursor},        {"ogg", Resource::kTypeMovie},
    {"txc", Resource::kTypeTextureClip},    {"snb", Resource::kTypeSoundBank},     {"hud", Resource::kTypeHUDTemplate},
    {"tra", Resource::kTypePolygonTrail},   {"tcm", Resource::kTypeTextureCube},   {"rmp", Resource::kTypeRenderMap},
    {"hmp", Resource::kTypeHeightMap},      {"pmp", Resource::kTypePixelMap},
};

// Types whose resources refer to no other resource: none, texture, script, animation clip, skeleton, sound,
// music, cursor, movie, render map, height map and pixel map, one bit per type number.
const u32 kTypesWithoutReferences = 0x1C1BA23;

// Adapts a class's own creator to the factory's table.
template <class T>
bool CreateThrough(Resource*& resource) {
    T* created = nullptr;
    const bool ok = T::Create(created);
    resource = created;
    return ok && created;
}

bool CreateTexture(Resource*& resource) {
    GFXTexture* texture = nullptr;
    const bool ok = GFXTexture::CreateEmpty(texture);
    resource = texture;
    return ok && texture;
}

bool CreateFont(Resource*& resource) {
    // Load sets the real type from the file.
    GFXFont* font = nullptr;
    const bool ok = GFXFont::Create(GFXFont::kFontTypeTexture, font);
    resource = font;
    return ok && font;
}

const ResourceFactory::Creator kDefaultCreators[ResourceFactory::kTypeCount] = {
    nullptr,
    CreateTexture,
    CreateThrough<GFXMesh>,
    CreateThrough<GFXMaterial>,
    CreateFont,
    CreateThrough<Script>,
    nullptr,
    nullptr,
    CreateThrough<AIModel>,
    CreateThrough<AnimClip>,
    CreateThrough<AnimBank>,
    CreateThrough<GFXSkeleton>,
    CreateThrough<SNDSound>,
    CreateThrough<SNDMusic>,
    CreateThrough<GFXParticleSystem>,
    CreateThrough<HUDCursor>,
    CreateThrough<MOVMovie>,
    CreateThrough<GFXTextureClip>,
    CreateThrough<SoundBank>,
    CreateThrough<HUDTemplate>,
    CreateThrough<GFXPolygonTrail>,
    CreateThrough<GFXTextureCube>,
    CreateThrough<GFXRenderMap>,
    CreateThrough<TerrainHeightMap>,
    CreateThrough<GFXPixelMap>,
};

// Room for a joined resource path on the stack; a longer one is joined on the heap.
const u32 kPathScratchSize = 512;

// Joins the names of a path. Every resource load builds its path: it is assembled on the stack and stored with
// one allocation, rather than grown (and copied) once per name. The result is handed over only at the end, so a
// name may be the very string that receives the path.
class PathJoiner {
public:
    PathJoiner() : iLength(0), bSpilled(false) {}
    // Appends `length` characters of `text`.
    void Add(const char* text, u32 length) {
        if (!bSpilled && length < kPathScratchSize - iLength) {
            std::memcpy(aScratch + iLength, text, length);
            iLength += length;
            return;
        }
        if (!bSpilled) oLong.AddData(iLength, aScratch);
        bSpilled = true;
        oLong.AddData(length, text);
    }
    // Makes `path` the joined names.
    void Finish(String& path) {
        if (!bSpilled) oLong.AddData(iLength, aScratch);
        path.Swap(oLong);
    }

private:
    char aScratch[kPathScratchSize];
    u32 iLength;
    bool bSpilled;
    String oLong;  // the path once it outgrows the scratch, then the path's old text
};

// Names are equal when they have the same size and the same characters.
bool SameName(const String& a, const String& b) { return a == b; }

// Index of a resource in a list, or kInvalidIndex.
u32 FindInList(const Array<Resource*, 0>& list, const Resource* resource) {
    for (u32 i = 0; i < list.GetCount(); ++i) {
        if (list[i] == resource) return i;
    }
    return Array<Resource*, 0>::kInvalidIndex;
}

}  // namespace

// ---------------------------------------------------------------------------
// Type tables

bool ResourceFactory::IsKnownType(Resource::Type type) { return type >= Resource::kTypeTexture && type <= kLastType; }

const char* ResourceFactory::GetTypeFolder(Resource::Type type) {
    return IsKnownType(type) ? kTypeInfos[type].pFolder : kUnknownFolder;
}

const char* ResourceFactory::GetTypeExtension(Resource::Type type, u32 rank) {
    if (!IsKnownType(type)) return kUnknownExtension;
    return rank < kTypeInfos[type].iExtensionCount ? kTypeInfos[type].aExtensions[rank] : "";
}

u32 ResourceFactory::GetTypeExtensionCount(Resource::Type type) {
    return IsKnownType(type) ? kTypeInfos[type].iExtensionCount : 0;
}

bool ResourceFactory::BuildResourcePath(Resource::Type type, const String& folder, const String& name,
                                        const char* extension, String& path) {
    // Resource names come from packs, games and scripts: joined to the work path they must stay inside it.
    if (!FileUtils::StaysInsideFolder(folder.CStr()) || !FileUtils::StaysInsideFolder(name.CStr())) {
        Log::ErrorF(kLogCategoryLoadSave, "Refused resource name '%s%s': it leaves the resources folder",
                    folder.CStr(), name.CStr());
        return false;
    }
    JoinResourcePath(type, folder.CStr(), folder.GetLength(), name.CStr(), name.GetLength(), extension, path);
    return true;
}

void ResourceFactory::JoinResourcePath(Resource::Type type, const char* folder, u32 folderLength, const char* name,
                                       u32 nameLength, const char* extension, String& path) {
    if (!IsKnownType(type)) Log::Warning(kLogCategoryNone, "Unknown resource type");
    const String& workPath = Kernel::GetInstance()->GetWorkPath();
    const char* typeFolder = GetTypeFolder(type);
    if (!extension) extension = GetTypeExtension(type, 0);
    PathJoiner joiner;
    joiner.Add(workPath.CStr(), workPath.GetLength());
    joiner.Add(folder, folderLength);
    joiner.Add(kResourcesRoot, static_cast<u32>(std::char_traits<char>::length(kResourcesRoot)));
    joiner.Add(typeFolder, static_cast<u32>(std::strlen(typeFolder)));
    joiner.Add(name, nameLength);
    joiner.Add(".", 1);
    joiner.Add(extension, static_cast<u32>(std::strlen(extension)));
    joiner.Finish(path);
}

// ---------------------------------------------------------------------------
// The name table

namespace {

// The least block of slots, and the largest: past it the table refuses new names rather than overflow the 32-bit
// size of its block.
const u32 kNameTableFirstCapacity = 16;
const u32 kNameTableMaxCapacity = 1u << 26;

// Mixes 64 bits so that every input bit reaches the high half.
u64 MixBits(u64 value) {
    value ^= value >> 33;
    value *= 0xFF51AFD7ED558CCDull;
    value ^= value >> 33;
    return value;
}

}  // namespace

ResourceFactory::NameTable::~NameTable() { RemoveAll(); }

u32 ResourceFactory::NameTable::Hash(Resource::Type type, const String& name) {
    // Eight bytes at a time: resource names are paths that often share long folder parts.
    const char* text = name.CStr();
    u32 left = name.GetLength();
    u64 hash = (static_cast<u64>(left) << 32 | type) * 0x9E3779B97F4A7C15ull;
    for (; left >= sizeof(u64); left -= sizeof(u64), text += sizeof(u64)) {
        u64 word;
        std::memcpy(&word, text, sizeof(word));
        hash = MixBits(hash ^ word);
    }
    u64 tail = 0;
    std::memcpy(&tail, text, left);
    return static_cast<u32>(MixBits(hash ^ tail) >> 32);
}

u32 ResourceFactory::NameTable::Find(Resource::Type type, const String& name, u32 hash) const {
    if (!iCapacity) return kNotFound;
    const u32 mask = iCapacity - 1;
    for (u32 i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = pSlots[i];
        if (!slot.pResource) return kNotFound;
        if (slot.iHash == hash && slot.iType == type && slot.oName == name) return i;
    }
}

Resource* ResourceFactory::NameTable::Get(Resource::Type type, const String& name) const {
    const u32 at = Find(type, name, Hash(type, name));
    return at == kNotFound ? nullptr : pSlots[at].pResource;
}

bool ResourceFactory::NameTable::Rehash(u32 capacity) {
    static_assert(sizeof(Slot) * u64(kNameTableMaxCapacity) <= UINT32_MAX, "the largest block fits a 32-bit size");
    Slot* slots = static_cast<Slot*>(
        Memory::OptimizedMalloc(static_cast<u32>(capacity * sizeof(Slot)), 0, kSourceFile, __LINE__));
    if (!slots) return false;
    for (u32 i = 0; i < capacity; ++i) new (&slots[i]) Slot{String(), nullptr, 0, 0};
    const u32 mask = capacity - 1;
    for (u32 i = 0; i < iCapacity; ++i) {
        Slot& old = pSlots[i];
        if (!old.pResource) continue;
        u32 at = old.iHash & mask;
        while (slots[at].pResource) at = (at + 1) & mask;
        // The name changes hands without a copy.
        slots[at].oName.Swap(old.oName);
        slots[at].pResource = old.pResource;
        slots[at].iType = old.iType;
        slots[at].iHash = old.iHash;
    }
    Slot* previous = pSlots;
    const u32 previousCapacity = iCapacity;
    pSlots = slots;
    iCapacity = capacity;
    if (previous) {
        for (u32 i = 0; i < previousCapacity; ++i) previous[i].~Slot();
        Memory::OptimizedFree(previous, static_cast<u32>(previousCapacity * sizeof(Slot)));
    }
    return true;
}

bool ResourceFactory::NameTable::Add(Resource::Type type, const String& name, Resource* resource) {
    if (!resource) return false;
    const u32 hash = Hash(type, name);
    if (Find(type, name, hash) != kNotFound) return false;
    // At most half full, so that runs stay short.
    if (2 * (iCount + 1) > iCapacity) {
        if (iCapacity >= kNameTableMaxCapacity) return false;
        if (!Rehash(iCapacity ? 2 * iCapacity : kNameTableFirstCapacity)) return false;
    }
    const u32 mask = iCapacity - 1;
    u32 at = hash & mask;
    while (pSlots[at].pResource) at = (at + 1) & mask;
    Slot& slot = pSlots[at];
    slot.oName = name;
    // A name the string pools could not hold would be found under another: the registration is refused.
    if (slot.oName != name) {
        slot.oName.Empty();
        return false;
    }
    slot.pResource = resource;
    slot.iType = type;
    slot.iHash = hash;
    ++iCount;
    return true;
}

void ResourceFactory::NameTable::Remove(Resource::Type type, const String& name) {
    u32 hole = Find(type, name, Hash(type, name));
    if (hole == kNotFound) return;
    const u32 mask = iCapacity - 1;
    pSlots[hole].oName.Empty();
    pSlots[hole].pResource = nullptr;
    --iCount;
    // Later entries of the run whose home lies at or before the hole move back into it, so that every entry
    // stays reachable from its home without crossing an empty slot.
    for (u32 i = (hole + 1) & mask; pSlots[i].pResource; i = (i + 1) & mask) {
        const u32 home = pSlots[i].iHash & mask;
        const bool reachable = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
        if (reachable) continue;
        pSlots[hole].oName.Swap(pSlots[i].oName);
        pSlots[hole].pResource = pSlots[i].pResource;
        pSlots[hole].iType = pSlots[i].iType;
        pSlots[hole].iHash = pSlots[i].iHash;
        pSlots[i].pResource = nullptr;
        hole = i;
    }
}

void ResourceFactory::NameTable::RemoveAll() {
    if (pSlots) {
        for (u32 i = 0; i < iCapacity; ++i) pSlots[i].~Slot();
        Memory::OptimizedFree(pSlots, static_cast<u32>(iCapacity * sizeof(Slot)));
    }
    pSlots = nullptr;
    iCapacity = 0;
    iCount = 0;
}

// ---------------------------------------------------------------------------
// Lifecycle

ResourceFactory::ResourceFactory()
    : pLoadedCallback(nullptr),
      pLoadedCallbackUser(nullptr),
      pUnloadedCallback(nullptr),
      pUnloadedCallbackUser(nullptr) {
    for (u32 type = 0; type < kTypeCount; ++type) aCreators[type] = kDefaultCreators[type];
}

ResourceFactory::~ResourceFactory() {
    for (u32 type = 0; type < kTypeCount; ++type) aTemporaryResources[type].RemoveAll(true);
    oPersistantResources.RemoveAll();
    aPendingResources.RemoveAll(true);
}

bool ResourceFactory::SetResourceCreator(Resource::Type type, Creator creator) {
    if (type >= kTypeCount) return false;
    aCreators[type] = creator;
    return true;
}

// ---------------------------------------------------------------------------
// Creating, loading and finding

Resource* ResourceFactory::CreateGenericResource(Resource::Type type) {
    Resource* resource = nullptr;
    if (type < kTypeCount && aCreators[type] && !aCreators[type](resource)) resource = nullptr;
    if (!resource) Log::Warning(kLogCategoryNone, "Cannot allocate memory for a resource");
    return resource;
}

Resource* ResourceFactory::CreatePersistantResource(Resource::Type type, const String& name, bool registerIt) {
    if (!CheckFileName(name)) {
        Log::Warning(kLogCategoryLoadSave, "Bad resource file name");
        return nullptr;
    }
    Resource* resource = CreateGenericResource(type);
    if (!resource) return nullptr;
    resource->SetName(name);
    resource->SetFlags(Resource::kFlagPersistant);
    if (registerIt) AddPersistantResource(resource);
    return resource;
}

Resource* ResourceFactory::CreatePersistantResource(Resource::Type type, const String& name) {
    return CreatePersistantResource(type, name, true);
}

Resource* ResourceFactory::LoadResource(Resource::Type type, const String& name) {
    if (type == Resource::kTypeNone) {
        Log::Warning(kLogCategoryLoadSave, "Could not load resource : unknown file extension");
        return nullptr;
    }
    Resource* resource = CreatePersistantResource(type, name, false);
    if (!resource) return nullptr;
    if (!resource->Load()) {
        // Its destructor unregisters it, which tells the unloaded callback.
        resource->Release();
        return nullptr;
    }
    resource->SetFlags(Resource::kFlagLoaded);
    AddPersistantResource(resource);
    Notify(pLoadedCallback, pLoadedCallbackUser, type, name);
    return resource;
}

Resource* ResourceFactory::GetResource(Resource::Type type, const String& name) {
    if (!CheckFileName(name)) {
        Log::Warning(kLogCategoryLoadSave, "Bad resource file name");
        return nullptr;
    }
    Resource* resource = SearchResource(type, name);
    if (resource) {
        resource->AddRef();
        return resource;
    }
    resource = LoadResource(type, name);
    if (!resource) Log::WarningF(kLogCategoryLoadSave, "Cannot load Resource '%s'", name.CStr());
    return resource;
}

Resource* ResourceFactory::SearchResource(Resource::Type type, const String& name) const {
    // Only the requested type is searched, temporary resources included: a resource of another type is another
    // class, and handing it out would have the caller use it as the wrong one.
    if (type >= kTypeCount) return nullptr;
    Resource* registered = oPersistantResources.Get(type, name);
    if (registered) return registered;
    const ResourceList& temporaries = aTemporaryResources[type];
    for (u32 i = 0; i < temporaries.GetCount(); ++i) {
        if (SameName(temporaries[i]->GetName(), name)) return temporaries[i];
    }
    return nullptr;
}

Resource* ResourceFactory::DuplicatePersistantResource(Resource::Type type, const String& source,
                                                       const String& target) {
    if (SameName(source, target)) return nullptr;
    if (type == Resource::kTypeAIModel) {
        Resource* original = GetResource(type, source);
        if (original) {
            const bool duplicated = original->Duplicate(target);
            original->Release();
            if (duplicated) return GetResource(type, target);
        }
    }
    // Only the first extension is copied: a texture stored in another format has no such file.
    String sourcePath, targetPath;
    if (!BuildResourcePath(type, String(), source, nullptr, sourcePath)) return nullptr;
    if (!BuildResourcePath(type, String(), target, nullptr, targetPath)) return nullptr;
    // An existing file under the new name is kept rather than overwritten.
    if (!FileUtils::CopyFile(sourcePath, targetPath, false)) return nullptr;
    return GetResource(type, target);
}

// ---------------------------------------------------------------------------
// Registrations

void ResourceFactory::AddPersistantResource(Resource* resource) {
    if (!resource || resource->GetType() >= kTypeCount) return;
    oPersistantResources.Add(resource->GetType(), resource->GetName(), resource);
}

void ResourceFactory::RemovePersistantResource(Resource* resource) {
    if (!resource || resource->GetType() >= kTypeCount) return;
    // The entry may be another resource of that name (one created without registration, or registered after
    // ReleaseAllResources forgot this one): only this resource's own entry goes.
    if (oPersistantResources.Get(resource->GetType(), resource->GetName()) == resource)
        oPersistantResources.Remove(resource->GetType(), resource->GetName());
    Notify(pUnloadedCallback, pUnloadedCallbackUser, resource->GetType(), resource->GetName());
}

Resource* ResourceFactory::CreateTemporaryResource(Resource::Type type) {
    Resource* resource = CreateGenericResource(type);
    if (!resource) return nullptr;
    resource->SetName(String(kTemporaryName));
    AddTemporaryResource(resource);
    return resource;
}

void ResourceFactory::AddTemporaryResource(Resource* resource) {
    if (!resource || resource->GetType() >= kTypeCount) return;
    aTemporaryResources[resource->GetType()].Add(resource);
}

void ResourceFactory::RemoveTemporaryResource(Resource* resource) {
    if (!resource || resource->GetType() >= kTypeCount) return;
    ResourceList& list = aTemporaryResources[resource->GetType()];
    const u32 index = FindInList(list, resource);
    if (index != ResourceList::kInvalidIndex) list.RemoveAt(index, 1);
}

// ---------------------------------------------------------------------------
// Pending resources

void ResourceFactory::AddPendingResource(Resource* resource) {
    if (!resource || FindInList(aPendingResources, resource) != ResourceList::kInvalidIndex) return;
    // The list's reference is taken only once the entry is in.
    if (aPendingResources.Add(resource) != ResourceList::kInvalidIndex) resource->AddRef();
}

void ResourceFactory::RemovePendingResource(Resource* resource) {
    const u32 index = FindInList(aPendingResources, resource);
    if (index == ResourceList::kInvalidIndex) return;
    aPendingResources.RemoveAt(index, 1);
    resource->Release();
}

u32 ResourceFactory::FlushPendingResources() {
    for (u32 i = 0; i < aPendingResources.GetCount();) {
        Resource* resource = aPendingResources[i];
        if (!resource->FinishLoading()) {
            ++i;
            continue;
        }
        aPendingResources.RemoveAt(i, 1);
        resource->Release();
    }
    return aPendingResources.GetCount();
}

void ResourceFactory::ReleaseAllResources() {
    // The temporary lists and name tables hold no references: their resources belong to their holders, who
    // release them later. Only the pending list's own references are the factory's to give back.
    for (u32 type = 0; type < kTypeCount; ++type) aTemporaryResources[type].RemoveAll(true);
    oPersistantResources.RemoveAll();
    // Each entry leaves the list before its release, which may destroy the resource.
    while (aPendingResources.GetCount()) {
        const u32 last = aPendingResources.GetCount() - 1;
        Resource* resource = aPendingResources[last];
        aPendingResources.RemoveAt(last, 1);
        resource->Release();
    }
    aPendingResources.RemoveAll(true);
}

void ResourceFactory::SetResourceLoadedCallback(ResourceCallback callback, void* user) {
    pLoadedCallback = callback;
    pLoadedCallbackUser = user;
}

void ResourceFactory::SetResourceUnloadedCallback(ResourceCallback callback, void* user) {
    pUnloadedCallback = callback;
    pUnloadedCallbackUser = user;
}

void ResourceFactory::Notify(ResourceCallback callback, void* user, Resource::Type type, const String& name) {
    if (callback) callback(type, name, user);
}

// ---------------------------------------------------------------------------
// Types from names

Resource::Type ResourceFactory::GetResourceTypeFromExtension(const String& extension) {
    if (extension.GetLength() != kExtensionLength) {
        Log::WarningF(kLogCategoryLoadSave, "Invalid file extension ( '%s' )", extension.CStr());
        return Resource::kTypeNone;
    }
    for (const ExtensionType& entry : kExtensionTypes) {
        if (extension == entry.pExtension) return entry.iType;
    }
    return Resource::kTypeNone;
}

bool ResourceFactory::GetLowerCaseExtension(const String& name, String& extension) {
    const u32 length = name.GetLength();
    if (length < kExtensionLength + 2 || name[length - kExtensionLength - 1] != '.') return false;
    char lower[kExtensionLength + 1];
    for (u32 i = 0; i < kExtensionLength; ++i) {
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[length - kExtensionLength + i])));
    }
    lower[kExtensionLength] = '\0';
    extension = lower;
    return true;
}

Resource::Type ResourceFactory::GetResourceTypeFromFileName(const String& name) {
    String extension;
    if (!GetLowerCaseExtension(name, extension)) {
        Log::WarningF(kLogCategoryLoadSave, "Invalid file name ( '%s' ) : format must be 'filename.ext'", name.CStr());
        return Resource::kTypeNone;
    }
    return GetResourceTypeFromExtension(extension);
}

bool ResourceFactory::CanResourceTypeHaveReferences(Resource::Type type) {
    // Numbers past the mask's last type are answered without shifting past the word.
    if (type > kLastType) return true;
    return ((kTypesWithoutReferences >> type) & 1u) == 0;
}

bool ResourceFactory::CanResourceTypeBeStreamed(Resource::Type type) { return type == Resource::kTypeMovie; }

bool ResourceFactory::CheckFileName(const String& name) { return !name.IsEmpty(); }

void ResourceFactory::DumpContent() const {
    Log::Message(kLogCategoryNone, "==========================");
    Log::Message(kLogCategoryNone, "Dumping Resource Factory :");
    Log::Message(kLogCategoryNone, "==========================");
    Log::Message(kLogCategoryNone, "==========================");
}

}  // namespace EngineCore
}  // namespace Veltane
