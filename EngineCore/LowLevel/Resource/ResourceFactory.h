#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// The kernel's registry of resources. It knows the folder and file extensions
// of every resource type, creates a resource of any type through a per-type
// creator, finds loaded resources by type and name, loads a resource on its
// first request, keeps the unnamed temporary resources, and holds the pending
// resources whose loading a worker thread started and the main thread
// finishes. Its registrations are weak: it holds plain pointers, hands one
// reference to each requester, and a resource unregisters itself when its last
// reference goes.
class ResourceFactory {
public:
    // Number of type slots (type numbers 0 to 24).
    static constexpr u32 kTypeCount = 25;
    // Most extensions a type has.
    static constexpr u32 kMaxExtensionCount = 8;
    // Folder under the work path that holds the type folders.
    static constexpr const char* kResourcesRoot = "Resources/";
    // Folder and extension of a type outside 1 to 24.
    static constexpr const char* kUnknownFolder = "Unknown/";
    static constexpr const char* kUnknownExtension = "xxx";
    // Name of the resources made by CreateTemporaryResource.
    static constexpr const char* kTemporaryName = "Temporary resource";

    // Makes an empty resource of one type with one reference; false, with a null out pointer, when it cannot.
    typedef bool (*Creator)(Resource*& resource);
    // Told that a resource was loaded or unloaded: its type, its name and the user pointer.
    typedef void (*ResourceCallback)(Resource::Type type, const String& name, void* user);

    // Returns whether the type is one of 1 to 24.
    static bool IsKnownType(Resource::Type type);
    // Returns the type's folder ("Unknown/" with a warning for a type outside 1 to 24).
    static const char* GetTypeFolder(Resource::Type type);
    // Returns the type's extension of that rank ("xxx" with a warning for a type outside 1 to 24; empty for a
    // rank the type does not have).
    static const char* GetTypeExtension(Resource::Type type, u32 rank);
    // Returns how many extensions the type has.
    static u32 GetTypeExtensionCount(Resource::Type type);

    // Builds work path, folder, resources root, type folder, name, "." and extension (null: the type's first).
    // False, with an error, for a name that would leave its folder (absolute, or with a ".." component).
    static bool BuildResourcePath(Resource::Type type, const String& folder, const String& name,
                                  const char* extension, String& path);

    // Installs the creators of the engine's own classes; no callbacks; every list empty.
    ResourceFactory();
    // Frees the lists and tables; releases no resource.
    ~ResourceFactory();

    // Replaces the creator of a type (null: the type creates nothing); false for a type outside 0 to 24.
    bool SetResourceCreator(Resource::Type type, Creator creator);
    // Creates an empty resource of the type through its creator; null, with a warning, when nothing was created.
    Resource* CreateGenericResource(Resource::Type type);
    // Creates a named persistent resource, registered when asked; the caller owns its reference. Null for an
    // empty name.
    Resource* CreatePersistantResource(Resource::Type type, const String& name, bool registerIt);
    // Same, registered.
    Resource* CreatePersistantResource(Resource::Type type, const String& name);
    // Creates, loads and registers a resource; the caller owns its only reference. Null when it cannot be loaded.
    Resource* LoadResource(Resource::Type type, const String& name);
    // Returns the registered resource with one more reference, or loads it; the caller releases it.
    Resource* GetResource(Resource::Type type, const String& name);
    // Finds a resource of the type by name without loading it and without a reference.
    Resource* SearchResource(Resource::Type type, const String& name) const;
    // Copies a resource's file under a new name and returns the copy with one reference; null when it cannot.
    Resource* DuplicatePersistantResource(Resource::Type type, const String& source, const String& target);
    // Registers a resource under its name in the name table of its type (nothing when the name is taken).
    void AddPersistantResource(Resource* resource);
    // Unregisters a resource from the name table of its type, then tells the unloaded callback.
    void RemovePersistantResource(Resource* resource);
    // Creates a resource named "Temporary resource" kept in the temporary list of its type; the caller owns it.
    Resource* CreateTemporaryResource(Resource::Type type);
    // Appends a resource to the temporary list of its type.
    void AddTemporaryResource(Resource* resource);
    // Removes the first occurrence of a resource from the temporary list of its type, keeping the order.
    void RemoveTemporaryResource(Resource* resource);
    // Puts a resource on the pending list with a reference of the list's own, unless it is there already.
    void AddPendingResource(Resource* resource);
    // Takes a resource off the pending list and releases the list's reference; nothing when it is absent.
    void RemovePendingResource(Resource* resource);
    // Finishes what can be finished; returns how many resources remain pending.
    u32 FlushPendingResources();
    // Returns how many resources are pending.
    u32 GetPendingResourceCount() const { return aPendingResources.GetCount(); }
    // Returns the pending resource at a position of the list, or null past its end.
    Resource* GetPendingResourceAt(u32 index) const {
        return index < aPendingResources.GetCount() ? aPendingResources[index] : nullptr;
    }
    // Forgets every registration and releases the pending list's references.
    void ReleaseAllResources();
    // Installs the loaded callback (null removes it).
    void SetResourceLoadedCallback(ResourceCallback callback, void* user);
    // Installs the unloaded callback (null removes it).
    void SetResourceUnloadedCallback(ResourceCallback callback, void* user);
    // Returns the type of a three-letter extension (case-sensitive); 0 when none has it.
    static Resource::Type GetResourceTypeFromExtension(const String& extension);
    // Returns whether the name has the form "name.ext" (at least 5 characters, a dot fourth from the end) and
    // gives its three-character extension lower-cased.
    static bool GetLowerCaseExtension(const String& name, String& extension);
    // Returns the type of a "name.ext" file name (extension case-insensitive); 0 when none has it.
    static Resource::Type GetResourceTypeFromFileName(const String& name);
    // Returns whether resources of the type may refer to other resources.
    static bool CanResourceTypeHaveReferences(Resource::Type type);
    // Returns whether resources of the type are read as streams (movies only).
    static bool CanResourceTypeBeStreamed(Resource::Type type);
    // Returns whether the name can name a resource file (not empty).
    static bool CheckFileName(const String& name);
    // Logs the factory's banner.
    void DumpContent() const;

private:
    typedef Array<Resource*, 0> ResourceList;

    // The registered resources by type and name. Every load of a resource that refers to others looks them up
    // here, so the lookup is hashed: a few loads and one name comparison, whatever the number of resources.
    // Open addressing with linear probing, at most half full; a removal moves later entries of its run back, so
    // no slot is ever left marked as deleted.
    class NameTable {
    public:
        NameTable() = default;
        // Frees the slots.
        ~NameTable();
        // Returns the resource registered under the type and name, or null.
        Resource* Get(Resource::Type type, const String& name) const;
        // Registers a resource under the type and name; false, with nothing changed, when the name is taken for
        // the type or no memory is left.
        bool Add(Resource::Type type, const String& name, Resource* resource);
        // Unregisters the type and name; nothing when they are not registered.
        void Remove(Resource::Type type, const String& name);
        // Forgets every registration and frees the slots.
        void RemoveAll();

    private:
        // One slot: empty while pResource is null.
        struct Slot {
            String oName;
            Resource* pResource;
            u32 iType;
            u32 iHash;
        };

        // The hash of a type and a name.
        static u32 Hash(Resource::Type type, const String& name);
        // The slot holding the type and name, or kNotFound.
        u32 Find(Resource::Type type, const String& name, u32 hash) const;
        // Moves every entry into a block of `capacity` slots; false, with nothing changed, when it cannot be had.
        bool Rehash(u32 capacity);

        NameTable(const NameTable&) = delete;
        NameTable& operator=(const NameTable&) = delete;

        static constexpr u32 kNotFound = 0xFFFFFFFFu;
        Slot* pSlots = nullptr;  // iCapacity slots, a power of two
        u32 iCapacity = 0;
        u32 iCount = 0;
    };

    // A resource builds its own load path from a name it has already checked, in one pass.
    friend class Resource;

    // Builds work path, folder, resources root, type folder, name, "." and extension (null: the type's first) from
    // names already known to stay inside their folder.
    static void JoinResourcePath(Resource::Type type, const char* folder, u32 folderLength, const char* name,
                                 u32 nameLength, const char* extension, String& path);

    // Calls the loaded or unloaded callback, when set.
    static void Notify(ResourceCallback callback, void* user, Resource::Type type, const String& name);

    ResourceList aTemporaryResources[kTypeCount];                    // by type, in order of creation, no refs
    NameTable oPersistantResources;                                  // by type and name, no refs
    ResourceList aPendingResources;                                  // one reference each
    Creator aCreators[kTypeCount];                                   // by type; null creates nothing
    ResourceCallback pLoadedCallback;
    void* pLoadedCallbackUser;
    ResourceCallback pUnloadedCallback;
    void* pUnloadedCallbackUser;

    ResourceFactory(const ResourceFactory&) = delete;
    ResourceFactory& operator=(const ResourceFactory&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
