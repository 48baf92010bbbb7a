#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cctype>
#include <cstring>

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

// Room for a joined resource path on the stack; a longer one is joined one name at a time.
const u32 kPathScratchSize = 512;

// Makes `path` the pieces joined. Every resource load builds its path: it is assembled in one block rather than
// grown (and copied) once per name.
void JoinPath(String& path, const char* const* pieces, u32 count) {
    char scratch[kPathScratchSize];
    u32 length = 0;
    for (u32 i = 0; i < count; ++i) {
        const size_t n = std::strlen(pieces[i]);
        if (n >= kPathScratchSize - length) {
            path.Empty();
            for (u32 j = 0; j < count; ++j) path += pieces[j];
            return;
        }
        std::memcpy(scratch + length, pieces[i], n);
        length += static_cast<u32>(n);
    }
    path.Empty();
    path.AddData(length, scratch);
}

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
    if (!IsKnownType(type)) Log::Warning(kLogCategoryNone, "Unknown resource type");
    const char* const pieces[] = {Kernel::GetInstance()->GetWorkPath().CStr(),
                                  folder.CStr(),
                                  kResourcesRoot,
                                  GetTypeFolder(type),
                                  name.CStr(),
                                  ".",
                                  extension ? extension : GetTypeExtension(type, 0)};
    JoinPath(path, pieces, sizeof(pieces) / sizeof(pieces[0]));
    return true;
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
    for (u32 type = 0; type < kTypeCount; ++type) {
        aTemporaryResources[type].RemoveAll(true);
        aPersistantResources[type].RemoveAll(true);
    }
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
    Resource* const* registered = aPersistantResources[type].Get(name);
    if (registered) return *registered;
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
    aPersistantResources[resource->GetType()].Add(resource->GetName(), resource);
}

void ResourceFactory::RemovePersistantResource(Resource* resource) {
    if (!resource || resource->GetType() >= kTypeCount) return;
    StringHashTable<Resource*, 0>& table = aPersistantResources[resource->GetType()];
    // The entry may be another resource of that name (one created without registration, or registered after
    // ReleaseAllResources forgot this one): only this resource's own entry goes.
    Resource* const* registered = table.Get(resource->GetName());
    if (registered && *registered == resource) table.Remove(resource->GetName());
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
    for (u32 type = 0; type < kTypeCount; ++type) {
        aTemporaryResources[type].RemoveAll(true);
        aPersistantResources[type].RemoveAll(true);
    }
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
