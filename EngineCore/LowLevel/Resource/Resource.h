#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class EditionData;
class File;
class ResourceFactory;

// One resource that another refers to: its type and its name. Reference searches collect each one once.
struct ResourceRef {
    u8 iType;      // Resource::Type number
    String oName;  // resource name

    // Same type byte and same name.
    bool operator==(const ResourceRef& other) const { return iType == other.iType && oName == other.oName; }
};

// The base of every loadable asset: textures, meshes, materials, scripts, AI
// models, sounds, HUD templates and the other resource types. A resource is
// shared by reference count, carries its type, its name and its flags, finds
// its own file from its type and name, and reads and writes the engine file
// header every engine file begins with. The resource factory creates and
// registers resources; a resource unregisters itself when it is destroyed.
class Resource : public RefCounter {
public:
    // Resource type numbers; 6 and 7 are not used.
    enum Type : u32 {
        kTypeNone = 0,
        kTypeTexture = 1,
        kTypeMesh = 2,
        kTypeMaterial = 3,
        kTypeFont = 4,
        kTypeScript = 5,
        kTypeAIModel = 8,
        kTypeAnimClip = 9,
        kTypeAnimBank = 10,
        kTypeSkeleton = 11,
        kTypeSound = 12,
        kTypeMusic = 13,
        kTypeParticleSystem = 14,
        kTypeCursor = 15,
        kTypeMovie = 16,
        kTypeTextureClip = 17,
        kTypeSoundBank = 18,
        kTypeHUDTemplate = 19,
        kTypePolygonTrail = 20,
        kTypeTextureCube = 21,
        kTypeRenderMap = 22,
        kTypeHeightMap = 23,
        kTypePixelMap = 24,
        kTypeAll = 0x7FFFFFFF,  // reference searches: every type
    };

    // Flag bits.
    enum Flag : u32 {
        kFlagLoaded = 1,      // loaded through the factory
        kFlagCanBeSaved = 2,  // the class can write its file
        kFlagModified = 4,    // edited since the last load or save
        kFlagPersistant = 8,  // named and registered in the factory's name table
    };

    // Header kinds: which magic a file carries.
    enum HeaderKind : u8 {
        kHeaderKindP = 1,  // "QmP"
        kHeaderKindI = 2,  // "QmI"
        kHeaderKindX = 3,  // "QmX"
    };

    // Marks an imported resource name; names are saved without it.
    static constexpr const char* kImportPrefix = "@@ImPOrT@@";

    // Returns the name without the import prefix.
    static String WithoutImportPrefix(const String& name);
    // Reads an engine file header at the cursor: true, with the kind and version set, when it carries one of
    // the three magics and is whole; false (nothing logged, arguments untouched) otherwise.
    static bool ReadFileHeader(File& file, u8& kind, u8& version);
    // Writes an engine file header: the magic of the kind ("QmX" for an unknown kind), then the version byte.
    static void WriteFileHeader(File& file, u8 kind, u8 version);

    // One reference, the type, an empty name, no flags, the kernel's default header kind; edition data in the
    // editor mode only.
    explicit Resource(Type type);
    // Unregisters from the factory, then frees the edition data and the name.
    ~Resource() override;

    // Returns whether the resource was edited since its last load or save.
    virtual bool HasBeenModified() const;
    // Appends the resources this one refers to, filtered by type (kTypeAll: every type), each once; true when
    // anything was appended. The base refers to nothing.
    virtual bool SearchReferencedResources(Type filter, Array<ResourceRef, 0>& references, bool recursive,
                                           bool withEditionData) const;
    // Appends a reference to `resource` when it is not null, its type passes `filter` (kTypeAll: every type) and,
    // with `modifiedOnly`, it was modified; true when a reference was appended (none for one already listed).
    static bool ListReference(const Resource* resource, Type filter, Array<ResourceRef, 0>& references,
                             bool modifiedOnly);
    // Returns the bytes the resource holds on the graphics device.
    virtual u32 ComputeDeviceMemoryUsed() const;
    // Returns the bytes the resource holds in system memory.
    virtual u32 ComputeSystemMemoryUsed() const;
    // Reads the resource's file under its name. A class without a reader of its own only finds its file.
    virtual bool Load();
    // Reads the resource's file again (the base: Load).
    virtual bool Reload();
    // Writes the resource's file under its name. A class without a writer of its own refuses.
    virtual bool Save();
    // Completes on the main thread a load that a worker thread started; false while that worker still runs.
    virtual bool FinishLoading();
    // Renames the resource.
    virtual void SetName(const String& name);
    // Checks the resource's content.
    virtual bool CheckIntegrity(bool repair);
    // Writes a copy of the resource under another name; the base cannot.
    virtual bool Duplicate(const String& name) const;

    // Returns the kernel's resource factory (null when the kernel has none).
    ResourceFactory* GetFactory() const;
    // Returns the factory's resource of that type named by the kernel's current pack name followed by `name`,
    // loading it when needed, with the factory's reference for the caller; null when there is none or the name
    // holds a resource of another type.
    static Resource* GetPackResource(Type type, const String& name);
    // Returns the resource type.
    Type GetType() const { return iType; }
    // Returns the name.
    const String& GetName() const { return oName; }
    // Returns the flag bits.
    u32 GetFlags() const { return iFlags; }
    // Sets the given flag bits.
    void SetFlags(u32 flags) { iFlags |= flags; }
    // Clears the given flag bits.
    void ClearFlags(u32 flags) { iFlags &= ~flags; }
    // Returns the header kind the resource's file carries (and is written back with).
    u8 GetHeaderKind() const { return iHeaderKind; }
    // Returns the edition data (null in the runtime player).
    EditionData* GetEditionData() const { return pEditionData; }
    // Returns the name without the import prefix.
    String GetNameForSave() const;

    // Opens the resource's file for load: its folder part, the resources root, the type folder, its file part
    // and the extension (null: the type's first). False, logged, for an empty or refused name or a missing file;
    // false for an empty file.
    bool OpenForLoad(File& file, bool binary, const char* extension);
    // Opens the file in binary and reads the header; on true the cursor stands after it and `version` holds the
    // file's version (a version above `highestVersion` is read with a warning).
    bool OpenForLoadAndCheckHeader(File& file, u8& version, u8 highestVersion);
    // Opens the resource's file for save under the name without the import prefix. False, logged, for an empty
    // or refused name or a resource that cannot be saved.
    bool OpenForSave(File& file, bool binary);
    // Opens for save in binary and writes the header with the resource's header kind and `version`.
    bool OpenForSaveAndSaveHeader(File& file, u8 version);
    // Closes a file a Save wrote. Content that could not be written or a file that never reached the disk leaves
    // the resource modified and answers false, with "Could not save <kind> '<name>'" when `kind` is given.
    bool CloseSavedFile(File& file, bool written, const char* kind);
    // Writes the edition data beside the file, or removes a stale one when there are no entries; false without
    // edition data.
    bool SaveEditionData();
    // Reads the edition data beside the file; false without edition data.
    bool LoadEditionData();

protected:
    // Builds the path of the resource's file for load (work path, folder part, root, type folder, file part).
    bool BuildLoadPath(const char* extension, String& path) const;
    // Builds a path from the work path, the root, the type folder, `name` and `extension` (null: the type's first).
    bool BuildPath(const String& name, const char* extension, String& path) const;

    Type iType;                  // fixed at construction
    String oName;                // relative to the type folder, maybe with a folder part and the import prefix
    u32 iFlags;                  // Flag bits
    EditionData* pEditionData;   // owned; editor mode only
    u8 iHeaderKind;              // HeaderKind read from the file and written back

private:
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
