#pragma once

#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Veltane {
namespace EngineCore {

class File;
class GFXMeshInstance;
class GFXTexture;
class Scene;

// The precomputed lighting images of a scene's shape objects, one per object,
// keyed by object ID. Each becomes a texture that the object's mesh instance
// draws with its lightmap coordinates. The pixels come from the scene file or
// a TGA image; in the editing mode they are also kept, so that the scene can
// save them again and export them.
class SceneLightmapManager : public CategoryAllocated<0> {
public:
    // How a lightmap's pixels are stored.
    enum LightmapFormat : u8 {
        kFormatRGB24 = 0,   // red, green, blue bytes
        kFormatR5G6B5 = 1,  // one little-endian 16-bit word: red in the top 5 bits, green 6, blue the low 5
    };
    // One object's lightmap.
    struct Lightmap {
        u8 iFormat = kFormatRGB24;    // LightmapFormat; other values are kept but get no texture
        u16 iWidth = 0;
        u16 iHeight = 0;
        u8* pPixels = nullptr;        // a copy in the entry's format, editing mode only; byte count in front
        GFXTexture* pTexture = nullptr;  // a temporary texture, one reference held
    };

    // The version of the records Save writes.
    static constexpr u8 kRecordVersion = 2;

    // A manager without scene or lightmap.
    SceneLightmapManager();
    // Frees the lightmaps.
    virtual ~SceneLightmapManager();

    // Links the manager to its scene.
    void SetScene(Scene* scene) { pScene = scene; }
    // Replaces the object's lightmap with width × height pixels of the format (null: no image); false, the old
    // one removed all the same, when the object is not a shape with a mesh.
    bool AddLightmap(u32 objectId, LightmapFormat format, u16 width, u16 height, const void* pixels);
    // Frees the object's lightmap, if any; its mesh instance keeps the texture it holds.
    void RemoveLightmap(u32 objectId);
    // Removes every lightmap whose object no longer draws one (gone, no mesh, or no lightmap coordinates).
    void RemoveUnusedLightmaps();
    // Writes the object's kept pixels as a run-length 24-bit TGA; false without kept pixels or on a write error.
    bool ExportLightmapToFile(u32 objectId, const String& fileName);
    // Replaces the object's lightmap with a 24-bit TGA image, kept as RGB24; false, the present one kept, when the
    // file cannot be read or is not 24-bit.
    bool ImportLightmapFromFile(u32 objectId, const String& fileName);
    // Frees every lightmap.
    virtual void Clear();
    // Reads the lightmap record inside the section the caller opened, adding to the lightmaps; true.
    virtual bool Load(File& file);
    // Drops unused lightmaps, then writes the record inside the section the caller opened; true.
    virtual bool Save(File& file);

    // Returns the number of lightmaps.
    u32 GetLightmapCount() const { return oLightmaps.GetCount(); }
    // Returns the object's lightmap, or null.
    const Lightmap* GetLightmap(u32 objectId) const { return oLightmaps.Get(objectId); }
    // Returns the bytes of a width × height image of the format: 3 a pixel for RGB24, 2 for R5G6B5, else 1.
    static u64 GetPixelByteCount(u8 format, u16 width, u16 height);

    Scene* pScene;  // the owning scene; not held

private:
    SceneLightmapManager(const SceneLightmapManager&) = delete;
    SceneLightmapManager& operator=(const SceneLightmapManager&) = delete;

    // Fills the entry's texture from the pixels and hands it to the mesh instance (see AddLightmap).
    void CreateTexture(Lightmap& lightmap, const void* pixels, GFXMeshInstance& instance);
    // Reads one lightmap of the record; false when the rest of the record cannot be read.
    bool LoadLightmap(File& file, u8 version);

    IntegerHashTable<Lightmap, 0> oLightmaps;  // by object ID, ascending
};

}  // namespace EngineCore
}  // namespace Veltane
