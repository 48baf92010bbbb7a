/*
 * Keeps a table of lightmaps by object ID and turns their pixels into textures for the objects'
 * mesh instances. Pixels arrive from a scene record or a TGA image, are checked and decoded into a
 * temporary buffer, and then pass through AddLightmap, which fills the table. The scene must be
 * set before that, because objects are looked up through it and without one nothing is added. In
 * the editing mode a copy of the pixels stays in the entry, and saving and exporting work from
 * that copy. Pixel buffers and texture references are released by hand, since the entries have no
 * destructor.
 */
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

const char kSourceFile[] = "SceneLightmapManager.cpp";
// Pixels of older records are stored raw, from this version on as a zlib block.
const u8 kFirstVersionCompressed = 2;
// Deflate never packs more than about 1032 bytes into one: a larger inflated size cannot be behind the block.
const u64 kMaxInflateRatio = 1032;
// The pixel format CreateColor24 is given for RGB bytes.
const u32 kTexturePixelFormatRGB = 1;
const u32 kRGBBytes = 3;

u8* AllocatePixels(u64 byteCount) {
    // Sizes are computed in 64 bits and refused here if the cast below would cut them: 65535 ×
    // 65535 RGB pixels need 12,884,508,675 bytes.
    if (byteCount == 0 || byteCount > UINT32_MAX) return nullptr;
    const u32 bytes = static_cast<u32>(byteCount);
    // The byte count is passed a second time as the header word, which FreePixels reads back to
    // free the block.
    return static_cast<u8*>(Memory::OptimizedMallocWithHeader(bytes, bytes, 0, kSourceFile, __LINE__));
}

void FreePixels(u8*& pixels) {
    if (pixels) Memory::OptimizedFreeWithHeader(pixels, Memory::GetHeaderWord(pixels));
    // The caller's pointer is reset through the reference, so freeing the same variable again does
    // nothing.
    pixels = nullptr;
}

// Record words are little-endian; a big-endian host turns them round after reading.
void WordsToHostOrder(u8* pixels, u64 byteCount) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (u64 i = 0; i + 1 < byteCount; i += 2) std::swap(pixels[i], pixels[i + 1]);
#else
    (void)pixels;
    (void)byteCount;
#endif
}

// An RGB24 copy of width × height R5G6B5 words, or null when memory is short.
u8* ExpandR5G6B5(const void* words, u16 width, u16 height) {
    // The caller owns the result and must give it to FreePixels. A zero width or height also
    // yields null, because AllocatePixels refuses zero bytes.
    u8* image = AllocatePixels(u64(width) * height * kRGBBytes);
    if (image) ImageUtils::DecompressR5G6B5(width, height, kRGBBytes, static_cast<const u16*>(words), image);
    return image;
}

// The mesh instance of the object when it is a shape whose instance has a mesh, else null.
GFXMeshInstance* GetShapeMeshInstance(const Scene* scene, u32 objectId) {
    const Object* object = scene ? scene->GetObject(objectId) : nullptr;
    // The kind is tested before the attributes are fetched, because the static_cast below checks
    // nothing itself.
    if (!object || !object->IsKindOf(Object::kTypeShape)) return nullptr;
    const ObjectShapeAttributes* shape =
        static_cast<const ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
    GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    return instance && instance->GetMesh() ? instance : nullptr;
}

// Whether the instance holds a lightmap coordinate buffer for one of its mesh's subsets.
bool HasLightmapCoordinates(const GFXMeshInstance& instance) {
    if (!(instance.GetStateFlags() & GFXMeshInstance::kStateFlagLightMapVBs)) return false;
    const u32 subsets = instance.GetMesh()->GetSubsetCount();
    // Both counts bound the loop, so an instance with fewer buffers than its mesh has subsets is
    // not read past its end.
    for (u32 i = 0; i < subsets && i < instance.GetLightMapVBCount(); ++i) {
        if (instance.GetLightMapVBAt(i)) return true;
    }
    return false;
}

bool InEditingMode() { return Kernel::GetInstance()->GetMode() == Kernel::kModeEditor; }

}  // namespace

SceneLightmapManager::SceneLightmapManager() : pScene(nullptr) {}

// Inside a destructor the virtual call resolves to this class's Clear, so an override in a derived
// class does not run here.
SceneLightmapManager::~SceneLightmapManager() { Clear(); }

u64 SceneLightmapManager::GetPixelByteCount(u8 format, u16 width, u16 height) {
    // Widening comes before the multiplication: two u16 values would be multiplied as int, which
    // 65535 × 65535 overflows. A 256 × 128 image gives 98,304 bytes as RGB24 and 65,536 as R5G6B5.
    const u64 pixels = u64(width) * height;
    if (format == kFormatRGB24) return pixels * kRGBBytes;
    if (format == kFormatR5G6B5) return pixels * 2;
    return pixels;
}

// Lightmaps ---------------------------------------------------------------------------------------------------------

bool SceneLightmapManager::AddLightmap(u32 objectId, LightmapFormat format, u16 width, u16 height,
                                       const void* pixels) {
    RemoveLightmap(objectId);
    GFXMeshInstance* instance = GetShapeMeshInstance(pScene, objectId);
    if (!instance) return false;
    Lightmap entry;
    entry.iFormat = format;
    entry.iWidth = width;
    entry.iHeight = height;
    if (!oLightmaps.Add(objectId, entry)) return false;
    // The table holds its own copy of the entry, so the texture and pixels must be set on that one
    // and not on the local variable.
    Lightmap& lightmap = *oLightmaps.Get(objectId);
    CreateTexture(lightmap, pixels, *instance);
    // The entry counts as added even if no texture could be made. Outside the editing mode it
    // keeps no pixels, so Save later writes it with a byte count of 0 and ExportLightmapToFile
    // refuses it.
    if (!InEditingMode() || !pixels) return true;
    const u64 byteCount = GetPixelByteCount(format, width, height);
    lightmap.pPixels = AllocatePixels(byteCount);
    if (lightmap.pPixels) std::memcpy(lightmap.pPixels, pixels, static_cast<size_t>(byteCount));
    return true;
}

// The texture takes 24-bit colour, so RGB24 pixels are passed as they are and R5G6B5 ones through
// an expanded copy. Other formats leave image null, and the entry then holds a texture without
// content.
void SceneLightmapManager::CreateTexture(Lightmap& lightmap, const void* pixels, GFXMeshInstance& instance) {
    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    lightmap.pTexture =
        factory ? static_cast<GFXTexture*>(factory->CreateTemporaryResource(Resource::kTypeTexture)) : nullptr;
    if (!lightmap.pTexture || !pixels) return;
    const u8* image = nullptr;
    u8* expanded = nullptr;
    if (lightmap.iFormat == kFormatRGB24) {
        image = static_cast<const u8*>(pixels);
    } else if (lightmap.iFormat == kFormatR5G6B5 && lightmap.iWidth && lightmap.iHeight) {
        image = expanded = ExpandR5G6B5(pixels, lightmap.iWidth, lightmap.iHeight);
    }
    // The mesh instance is given the texture after the image was created in it; if that fails, the
    // instance keeps what it had.
    if (image && lightmap.pTexture->CreateColor24(lightmap.iWidth, lightmap.iHeight, 0, 0, image,
                                                  kTexturePixelFormatRGB, false))
        instance.SetLightMapTexture(lightmap.pTexture);
    // For RGB24 this pointer is still null, so the caller's pixels are not freed.
    FreePixels(expanded);
}

void SceneLightmapManager::RemoveLightmap(u32 objectId) {
    u32 index;
    if (!oLightmaps.SearchIndex(objectId, index)) return;
    Lightmap& lightmap = oLightmaps.GetValueAt(index);
    FreePixels(lightmap.pPixels);
    // This gives back the entry's own reference, and must happen before RemoveAt discards the
    // pointer.
    if (lightmap.pTexture) lightmap.pTexture->Release();
    oLightmaps.RemoveAt(index);
}

void SceneLightmapManager::RemoveUnusedLightmaps() {
    // The index advances just for entries that stay. With objects 5, 8 and 9, removing 5 puts 8 at
    // index 0, and stepping on would skip it.
    for (u32 i = 0; i < oLightmaps.GetCount();) {
        const u32 objectId = oLightmaps.GetKeyAt(i);
        const GFXMeshInstance* instance = GetShapeMeshInstance(pScene, objectId);
        if (instance && HasLightmapCoordinates(*instance)) {
            ++i;
            continue;
        }
        RemoveLightmap(objectId);  // the next entry moves into this place
    }
}

void SceneLightmapManager::Clear() {
    for (u32 i = 0; i < oLightmaps.GetCount(); ++i) {
        // Buffers and textures go first, because emptying the table would drop the last pointers
        // to them.
        Lightmap& lightmap = oLightmaps.GetValueAt(i);
        FreePixels(lightmap.pPixels);
        if (lightmap.pTexture) lightmap.pTexture->Release();
    }
    oLightmaps.RemoveAll(true);
}

// TGA files ---------------------------------------------------------------------------------------------------------

bool SceneLightmapManager::ExportLightmapToFile(u32 objectId, const String& fileName) {
    const Lightmap* lightmap = oLightmaps.Get(objectId);
    if (!lightmap || !lightmap->pPixels) return false;
    const char* path = fileName.CStr() ? fileName.CStr() : "";
    if (lightmap->iFormat == kFormatRGB24)
        return ImageUtils::WriteTGA(path, lightmap->iWidth, lightmap->iHeight, kRGBBytes, lightmap->pPixels, true,
                                    false);
    if (lightmap->iFormat != kFormatR5G6B5) return false;
    // The kept pixels stay in their 16-bit form; the TGA is written from a temporary RGB copy.
    u8* expanded = ExpandR5G6B5(lightmap->pPixels, lightmap->iWidth, lightmap->iHeight);
    if (!expanded) return false;
    const bool written =
        ImageUtils::WriteTGA(path, lightmap->iWidth, lightmap->iHeight, kRGBBytes, expanded, true, false);
    FreePixels(expanded);
    return written;
}

// The present lightmap is removed after the file has been opened, checked and decoded, so a bad
// image leaves it in place. If the object has no shape with a mesh, AddLightmap fails after that
// removal and the object ends up without a lightmap.
bool SceneLightmapManager::ImportLightmapFromFile(u32 objectId, const String& fileName) {
    File file;
    if (fileName.IsEmpty() || !file.OpenForLoad(fileName.CStr(), true, "", true, nullptr, false)) return false;
    const u8* data = file.GetStream().GetData();
    const u32 size = file.GetDataSize();
    u32 width = 0, height = 0, bytesPerPixel = 0;
    if (!ImageUtils::ReadHeaderInfosTGA(data, size, width, height, bytesPerPixel) || bytesPerPixel != kRGBBytes)
        return false;
    // The picture is allocated from the header's sizes: a header that promises more than the file holds would
    // have a few bytes ask gigabytes.
    if (!ImageUtils::CanHoldTGA(data, size)) {
        Log::ErrorF(kLogCategoryLoadSave, "Lightmap image '%s' is shorter than its %ux%u pixels", fileName.CStr(),
                    width, height);
        return false;
    }
    u8* pixels = AllocatePixels(u64(width) * height * kRGBBytes);
    if (!pixels) return false;
    bool added = false;
    if (ImageUtils::DecompressTGA(data, size, width, height, pixels)) {
        // TGA headers store width and height in 16 bits each, so the casts below lose nothing.
        RemoveLightmap(objectId);
        // The image holds RGB bytes whatever the present lightmap's format: taken as words they would be noise.
        added = AddLightmap(objectId, kFormatRGB24, static_cast<u16>(width), static_cast<u16>(height), pixels);
    }
    // This buffer is temporary in both outcomes, as AddLightmap makes its own copy when it needs
    // one.
    FreePixels(pixels);
    return added;
}

// Record ------------------------------------------------------------------------------------------------------------

bool SceneLightmapManager::Load(File& file) {
    u8 version = 0;
    u32 count = 0;
    file >> version >> count;
    // The count comes from the file, so a read error must end the loop too. A record cut short
    // still returns true, with the lightmaps read so far kept.
    for (u32 i = 0; i < count && !file.HasReadError(); ++i) {
        if (!LoadLightmap(file, version)) break;
    }
    return true;
}

// Returning true means that the next entry can be read, not that this one was added. An entry with
// a known end is skipped and loading goes on; otherwise the rest is given up.
bool SceneLightmapManager::LoadLightmap(File& file, u8 version) {
    u32 objectId = 0, byteCount = 0;
    u8 format = 0;
    u16 width = 0, height = 0;
    file >> objectId >> format >> width >> height >> byteCount;
    if (file.HasReadError()) return false;
    // Save writes 0 for an entry without kept pixels and puts no data behind it, so the next entry
    // follows directly.
    if (byteCount == 0) return true;

    const bool compressed = version >= kFirstVersionCompressed;
    // The bytes behind the header: the raw pixels or the zlib block with its length, counted in 64 bits so that a
    // block length near 2^32 cannot wrap to a few bytes and pass the checks below.
    u64 stored = byteCount;
    if (compressed) {
        u32 available = 0;
        // Peeking leaves the length in the stream, where ReadCompressedBuffer still needs it.
        const u8* next = file.PeekBytes(available);
        if (available < 4) return false;
        // The length is little-endian and excludes its own 4 bytes: 10 27 00 00 in hex is 10,000,
        // so stored becomes 10,004.
        stored = 4 + u64(u32(next[0]) | u32(next[1]) << 8 | u32(next[2]) << 16 | u32(next[3]) << 24);
    }
    // A compressed entry has at least 4 stored bytes, so the subtraction cannot wrap. A block of
    // 100 bytes can account for at most 103,200 pixel bytes; a larger claim is refused before
    // memory is allocated for it.
    if (stored > file.GetReadableSize() || (compressed && byteCount > (stored - 4) * kMaxInflateRatio)) {
        Log::ErrorF(kLogCategoryLoadSave, "Lightmap of object %#.8x runs past its section", objectId);
        // The claimed length cannot be believed, so the start of the next entry is unknown and the
        // remaining bytes are passed over.
        file.SkipBytes(file.GetReadableSize());
        return false;
    }
    const u64 needed = GetPixelByteCount(format, width, height);
    // AddLightmap works out the size from format, width and height, so a shorter buffer would be
    // read past its end. A 64 × 64 RGB24 image needs 12,288 bytes. Surplus bytes are accepted and
    // ignored.
    if (byteCount < needed) {
        Log::ErrorF(kLogCategoryLoadSave, "Lightmap of object %#.8x holds %u bytes for %ux%u pixels", objectId,
                    byteCount, width, height);
        file.SkipBytes(static_cast<u32>(stored));  // at most the readable size, checked above
        return true;
    }
    // The buffer is sized by the record's count, not by needed, because the read below fills
    // byteCount bytes.
    u8* pixels = AllocatePixels(byteCount);
    if (!pixels) {
        file.SkipBytes(static_cast<u32>(stored));  // at most the readable size, checked above
        return true;
    }
    if (compressed) file.ReadCompressedBuffer(pixels, 1, byteCount);
    else file.ReadBuffer(pixels, 1, byteCount);
    if (!file.HasReadError()) {
        // The words must be in host order before AddLightmap, which expands them as u16 values.
        if (format == kFormatR5G6B5) WordsToHostOrder(pixels, byteCount);
        // The result is ignored on purpose of the return value: an object that is gone or has no
        // mesh costs its own lightmap, not the rest of the record.
        AddLightmap(objectId, static_cast<LightmapFormat>(format), width, height, pixels);
    }
    FreePixels(pixels);
    return !file.HasReadError();
}

bool SceneLightmapManager::Save(File& file) {
    // Removal must come before the count is written, or the count would not match the entries that
    // follow.
    RemoveUnusedLightmaps();
    file << kRecordVersion << oLightmaps.GetCount();
    for (u32 i = 0; i < oLightmaps.GetCount(); ++i) {
        const Lightmap& lightmap = oLightmaps.GetValueAt(i);
        // The cast cannot cut the size, because AllocatePixels made the kept buffer and refuses
        // more than 32 bits.
        const u32 byteCount =
            lightmap.pPixels ? static_cast<u32>(GetPixelByteCount(lightmap.iFormat, lightmap.iWidth, lightmap.iHeight))
                             : 0;
        // LoadLightmap reads these fields in the same order, so a change here needs the same
        // change there and a new record version.
        file << oLightmaps.GetKeyAt(i) << lightmap.iFormat << lightmap.iWidth << lightmap.iHeight << byteCount;
        if (byteCount) file.WriteCompressedBuffer(lightmap.pPixels, byteCount, 1);
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
