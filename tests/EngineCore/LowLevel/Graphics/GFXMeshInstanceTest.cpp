/*
 * Checks how a mesh instance loads, saves, optimises, copies and draws its mesh reference,
 * materials, colour and lightmap streams and overrides. Records are built byte by byte from nested
 * helpers, passed through an in-memory file to Load with a version number, and compared with what
 * the instance then holds or saves back. Names in a record resolve through the factory of a world
 * object, so that world must be alive and filled before a load. The device and the pack name are
 * shared through the kernel singleton, and each is put back by a destructor, even when an
 * assertion ends a test early.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterialTestSupport.h"
#include "EngineCore/LowLevel/Graphics/MeshTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Veltane {
namespace EngineCore {
namespace {

using BufferTestSupport::BlockFile;
using BufferTestSupport::ComponentAt;
using BufferTestSupport::GetFloats;
using BufferTestSupport::MakeVertexBuffer;
using BufferTestSupport::SetFloats;
using BufferTestSupport::VertexBufferPtr;
using MeshTestSupport::Bytes;
using ResourceTestSupport::LogRecorder;
typedef GFXVertexBuffer VB;
typedef GFXMeshInstance MI;

// Points the kernel at a device for the life of the object.
class ScopedDevice {
public:
    // The old device pointer is read in the initialiser list, before the body overwrites it, so
    // nested or successive objects each put back what they found.
    explicit ScopedDevice(bool multitexture) : pPrevious(Kernel::GetInstance()->pGFXDevice) {
        oDevice.oCaps.bMultitexture = multitexture;
        Kernel::GetInstance()->pGFXDevice = &oDevice;
    }
    // The destructor body runs before oDevice is destroyed, so the kernel stops pointing at the
    // device while it still exists.
    ~ScopedDevice() { Kernel::GetInstance()->pGFXDevice = pPrevious; }
    GFXDevice oDevice;

private:
    GFXDevice* pPrevious;
};

// A colour buffer of `count` vertices, vertex i coloured (r + i, g, b, a).
VertexBufferPtr ColorBuffer(u32 count, GFXColor color) {
    VertexBufferPtr buffer = MakeVertexBuffer(VB::kVertexFormatC, count);
    for (u32 i = 0; i < count; ++i) {
        // The index is added to the top byte, which holds red: 0x11223344 becomes 0x13223344 for
        // vertex 2. A carry out of that byte is lost instead of reaching the other channels, and
        // each vertex gets its own value, so a copy that mixes up vertices is noticed.
        const GFXColor c = color + (GFXColor(i) << 24);
        std::memcpy(ComponentAt(*buffer, i, VB::kComponentColor), &c, 4);
    }
    return buffer;
}

// The colour of vertex i of a buffer that has colours.
GFXColor ColorAt(GFXVertexBuffer& buffer, u32 vertex) {
    GFXColor c;
    // The colour is copied out as bytes because a component pointer into packed vertex data need
    // not be aligned for a 32-bit read.
    std::memcpy(&c, ComponentAt(buffer, vertex, VB::kComponentColor), 4);
    return c;
}

// A lightmap buffer of `count` vertices, vertex i at (i, 0.5).
VertexBufferPtr LightMapBuffer(u32 count) {
    VertexBufferPtr buffer = MakeVertexBuffer(VB::kVertexFormatT0, count);
    // The first coordinate equals the vertex index, so tests can tell copied vertices from each
    // other and from the (0, 0) of a vertex added by a resize.
    for (u32 i = 0; i < count; ++i) SetFloats(*buffer, i, VB::kComponentTexCoord0, {float(i), 0.5f});
    return buffer;
}

// The block a buffer's own writer saves.
std::vector<u8> BlockOf(GFXVertexBuffer& buffer) { return BufferTestSupport::SaveBlock(buffer); }

// Appends a length-framed section holding `inner`.
Bytes& Section(Bytes& bytes, const Bytes& inner) {
    // The length counts only the inner bytes, not its own four. An empty slot list framed this way
    // therefore takes 8 bytes: the length 4, then the count 0.
    bytes.U32(u32(inner.v.size()));
    bytes.v.insert(bytes.v.end(), inner.v.begin(), inner.v.end());
    return bytes;
}
// Appends raw bytes.
Bytes& Append(Bytes& bytes, const std::vector<u8>& more) {
    bytes.v.insert(bytes.v.end(), more.begin(), more.end());
    return bytes;
}

// A list of slots as the records keep them: the count, then per slot 0 or 255 and its payload.
Bytes SlotList(const std::vector<std::vector<u8>>& slots) {
    Bytes list;
    list.U32(u32(slots.size()));
    for (const std::vector<u8>& slot : slots) {
        // An empty vector stands for an unused slot, so a used slot with no payload cannot be
        // expressed here. A used slot with an empty name is still possible, because a stored
        // string has bytes of its own besides its characters.
        if (slot.empty()) {
            list.U8(0);
        } else {
            list.U8(255);
            Append(list, slot);
        }
    }
    return list;
}
// The payload of a named material slot.
std::vector<u8> Named(const std::string& name) { return Bytes().Str(name).v; }

// Meshes, materials and map objects registered by name in a factory, with a work folder for files.
class InstanceWorld : public MaterialTestSupport::MaterialWorld {
public:
    InstanceWorld() {
        Crc32::Init();
        // Puts an empty file in the mesh folder, so that the folder exists by the time a test
        // saves a mesh into it.
        FileManagerTestSupport::WriteFile(oFolder / "Resources/Meshes/.keep", "");
        // The factory makes resources through these two creators, both for the Add methods below
        // and for names that a loaded record refers to.
        oFactory.SetResourceCreator(Resource::kTypeMesh, CreateMesh);
        oFactory.SetResourceCreator(Resource::kTypeMaterial, CreateMaterial);
    }
    // Pops whatever pack names a test pushed. The stack belongs to the kernel and outlives the
    // test, so a name left behind would change how the next test's names resolve.
    ~InstanceWorld() {
        while (Kernel::GetInstance()->GetPackName().GetLength()) Kernel::GetInstance()->PopPackName();
    }

    // A registered mesh with one subset of `format` per vertex count.
    GFXMesh* AddMesh(const char* name, const std::vector<u32>& vertexCounts, u32 format = VB::kVertexFormatPNT0) {
        GFXMesh* mesh = static_cast<GFXMesh*>(oFactory.CreatePersistantResource(Resource::kTypeMesh, String(name)));
        aHeld.push_back(mesh);
        // The pointer made here is a temporary that ends with the statement, so from then on the
        // buffer lives by the subset's own reference.
        for (u32 count : vertexCounts) mesh->CreateSubset()->SetVB(MakeVertexBuffer(format, count).get());
        return mesh;
    }
    // A registered material with the flag bits set and the effect type.
    GFXMaterial* AddMaterial(const char* name, u32 flags = 0, u8 effectType = 0) {
        GFXMaterial* material =
            static_cast<GFXMaterial*>(oFactory.CreatePersistantResource(Resource::kTypeMaterial, String(name)));
        aHeld.push_back(material);
        // Only the five flags tested here have an effect; other bits passed in are ignored. They
        // go through the material's own setters, and the type 2 bit is reached through
        // SetPreLightingType instead of a switch of its own.
        if (flags & GFXMaterial::kFlagDynLightingShadowCaster) material->SetDynLightingShadowCaster(true);
        if (flags & GFXMaterial::kFlagDynLightingShadowReceiver) material->SetDynLightingShadowReceiver(true);
        if (flags & GFXMaterial::kFlagDynLightingReceiver) material->SetDynLightingReceiver(true);
        if (flags & GFXMaterial::kFlagPreLightingReceiver) material->SetPreLightingReceiver(true);
        if (flags & GFXMaterial::kFlagPreLightingType2) material->SetPreLightingType(GFXMaterial::kPreLightingType2);
        material->SetTextureEffectType(effectType);
        return material;
    }

private:
    static bool CreateMesh(Resource*& resource) {
        // A derived pointer cannot bind to the Resource*& that the factory passes, so the object
        // is created through a local of the exact type and then handed over as its base.
        GFXMesh* mesh = nullptr;
        const bool created = GFXMesh::Create(mesh);
        resource = mesh;
        return created;
    }
    static bool CreateMaterial(Resource*& resource) {
        GFXMaterial* material = nullptr;
        const bool created = GFXMaterial::Create(material);
        resource = material;
        return created;
    }
};

// Saves an instance into bytes.
std::vector<u8> SaveBytes(MI& instance, bool expected = true) {
    BlockFile file;
    // Saving is not a read-only step: it trims slots beyond the mesh's subsets and optimises the
    // streams, which is why the instance is taken by non-const reference. The bytes are returned
    // whatever the result was.
    EXPECT_EQ(expected, instance.Save(file));
    return file.Bytes();
}

// Loads bytes of a record version into the instance.
bool LoadBytes(MI& instance, const std::vector<u8>& bytes, u8 version) {
    // The version is handed to Load apart from the bytes, because the section itself does not
    // store it. Reading the same bytes under another version means another layout.
    BlockFile file(bytes);
    return instance.Load(file, version);
}

// The golden section: flags 0, opacity 255, the mesh "quad", one slot "quadMat", two empty stream lists.
std::vector<u8> GoldenSection() {
    Bytes bytes;
    // The order is fixed for version 40: flags, opacity, then four framed parts for mesh name,
    // materials, colours and lightmaps. The test below also expects Save to produce exactly these
    // bytes.
    bytes.U32(0).U8(255);
    Section(bytes, Bytes().Str("quad"));
    Section(bytes, SlotList({Named("quadMat")}));
    Section(bytes, SlotList({}));
    Section(bytes, SlotList({}));
    return bytes.v;
}

TEST(GFXMeshInstanceTest, GoldenSectionRoundTripsThroughTheFiles) {
    InstanceWorld world;
    {
        // The files on disk, written by the mesh's and material's own savers.
        MeshTestSupport::MeshPtr quad = MeshTestSupport::QuadMesh();
        quad->SetName(String("quad"));
        ASSERT_TRUE(quad->Save());
        GFXMaterial* material = nullptr;
        ASSERT_TRUE(GFXMaterial::Create(material));
        material->SetName(String("quadMat"));
        ASSERT_TRUE(material->Save());
        // With the block's end both writers' references are gone, so the load below has to find
        // the mesh and the material by name and read them from their files.
        material->Release();
    }
    // The sum is 5 for flags and opacity, 12 for the mesh section, 20 for the material section and
    // 8 for each empty list: 5 + 12 + 20 + 8 + 8 = 53. Each string takes four bytes more than its
    // characters, so "quad" is 8 and "quadMat" is 11.
    ASSERT_EQ(53u, GoldenSection().size());

    MI instance;
    LogRecorder log;
    ASSERT_TRUE(LoadBytes(instance, GoldenSection(), 40));
    EXPECT_TRUE(log.Lines().empty());
    ASSERT_NE(nullptr, instance.GetMesh());
    EXPECT_STREQ("quad", instance.GetMesh()->GetName().CStr());
    EXPECT_EQ(1u, instance.GetMesh()->GetSubsetCount());
    ASSERT_EQ(1u, instance.GetMaterialCount());
    ASSERT_NE(nullptr, instance.GetMaterialAt(0));
    EXPECT_STREQ("quadMat", instance.GetMaterialAt(0)->GetName().CStr());
    EXPECT_EQ(255, instance.GetOpacity());

    const std::vector<u8> first = SaveBytes(instance);
    // Compares with the hand-built bytes first, which pins the layout itself. The second round
    // trip alone would also pass if Load and Save shared the same mistake.
    EXPECT_EQ(GoldenSection(), first);
    MI again;
    ASSERT_TRUE(LoadBytes(again, first, 40));
    EXPECT_EQ(first, SaveBytes(again));

    // A mesh that is nowhere warns; the materials after it still load.
    Bytes missing;
    missing.U32(0).U8(255);
    Section(missing, Bytes().Str("nothere"));
    Section(missing, SlotList({Named("quadMat")}));
    Section(missing, SlotList({}));
    Section(missing, SlotList({}));
    MI other;
    log.Lines().clear();
    // An unknown mesh name is not a failed load. Load returns true with a null mesh, so callers
    // have to check GetMesh as well as the result.
    EXPECT_TRUE(LoadBytes(other, missing.v, 40));
    EXPECT_TRUE(log.Has("3 Trying to load a mesh instance with unknown mesh name"));
    EXPECT_EQ(nullptr, other.GetMesh());
    ASSERT_EQ(1u, other.GetMaterialCount());
    EXPECT_NE(nullptr, other.GetMaterialAt(0));
}

TEST(GFXMeshInstanceTest, NamesResolveUnderThePackNameAndBadSlotsWarn) {
    InstanceWorld world;
    // The resources are registered under their full names while the record holds the short ones,
    // so they are found only if the pushed prefix "pk/" is put in front during the load.
    GFXMesh* mesh = world.AddMesh("pk/quad", {4, 4});
    GFXMaterial* material = world.AddMaterial("pk/quadMat");
    Kernel::GetInstance()->PushPackName(String("pk/"));
    Bytes bytes;
    bytes.U32(0).U8(255);
    Section(bytes, Bytes().Str("quad"));
    // Four slots, one good and three that end up null for different reasons: an empty name, a name
    // nobody registered, and a slot marked unused. The first two warn. All of them keep their
    // place, so the count is 4 and later slots do not move up to other subsets.
    Section(bytes, SlotList({Named("quadMat"), Named(""), Named("gone"), {}}));
    Section(bytes, SlotList({}));
    Section(bytes, SlotList({}));
    MI instance;
    LogRecorder log;
    EXPECT_TRUE(LoadBytes(instance, bytes.v, 40));
    EXPECT_EQ(mesh, instance.GetMesh());
    ASSERT_EQ(4u, instance.GetMaterialCount());
    EXPECT_EQ(material, instance.GetMaterialAt(0));
    for (u32 i = 1; i < 4; ++i) EXPECT_EQ(nullptr, instance.GetMaterialAt(i)) << i;
    EXPECT_TRUE(log.Has("3 Null material name, discarding it."));
    EXPECT_TRUE(log.Has("3 Invalid material 'gone', discarding it."));

    // An empty mesh name warns and keeps the mesh.
    Bytes empty;
    empty.U32(0).U8(255);
    Section(empty, Bytes().Str(""));
    log.Lines().clear();
    // The result is not checked because this record stops after the mesh section. Only the
    // handling of the empty name matters here: the mesh from the earlier load must still be there.
    LoadBytes(instance, empty.v, 40);
    EXPECT_TRUE(log.Has("3 Trying to load a mesh instance with empty mesh name"));
    EXPECT_EQ(mesh, instance.GetMesh());

    // Saving trims the materials to the subsets; references follow.
    const u32 references = material->GetRefCount();
    MI trimmed;
    trimmed.SetMesh(mesh);
    trimmed.SetMaterial(0, material);
    // Slot 3 lies beyond the mesh's two subsets. The list grows to 4 slots and the material gains
    // two references; saving cuts the list to 2 slots and gives back the one held by slot 3.
    trimmed.SetMaterial(3, material);
    EXPECT_EQ(references + 2, material->GetRefCount());
    SaveBytes(trimmed);
    EXPECT_EQ(2u, trimmed.GetMaterialCount());
    EXPECT_EQ(references + 1, material->GetRefCount());
}

// One record version: the bytes up to that version's layout, and what the instance holds afterwards.
struct VersionCase {
    u8 iVersion;
    // Up to version 32 only the bits of 0x12 survive a load, so a stored 0x13 becomes 0x13 & 0x12
    // = 0x12. From version 33 on the stored value is kept in full.
    u32 iStoredFlags;
    float fStoredOpacity;  // versions 9 and 10 store a float; later versions the byte 200
    u32 iFlags;
    u8 iOpacity;
    bool bMesh;
    u32 iMaterialCount;
    u32 iColorCount;
    bool bLightMapKept;  // the lightmap buffer set before the load is still there
    u32 iLightMapCount;
};

// Writes a record of the version by the layout table, with the mesh "quad" (one subset of 4 vertices), the
// material "lmMat", one colour buffer (given) and one lightmap buffer of 4 vertices.
std::vector<u8> VersionRecord(const VersionCase& c, const std::vector<u8>& colors) {
    const u8 v = c.iVersion;
    Bytes bytes;
    // This condition holds for every version the tests use. The chain of conditions below must
    // stay in this order, since it is the byte order of the record.
    if (v >= 2) bytes.U32(c.iStoredFlags);
    if (v >= 11) bytes.U8(200);
    // Filler bytes that the reader has to skip: two for versions 11 to 13 and one for version 14.
    // Their value differs from the opacity of 200, and a reader that skipped the wrong number
    // would take the following section length from the wrong place.
    if (v >= 11 && v <= 14) bytes.U8(0xEE);
    if (v >= 11 && v <= 13) bytes.U8(0xEE);
    // The second float has no counterpart among the expected values. It is there because the
    // reader has to move past it to reach the mesh section.
    if (v == 9 || v == 10) bytes.F32(c.fStoredOpacity).F32(7.0f);
    if (v >= 5) Section(bytes, Bytes().Str("quad"));
    if (v >= 4) Section(bytes, SlotList({Named("lmMat")}));
    const Bytes colorList = SlotList({colors});
    // Version 2 stores the colour list bare, without the length in front; from version 4 on it is
    // framed like the other lists.
    if (v >= 4)
        Section(bytes, colorList);
    else
        Append(bytes, colorList.v);
    if (v >= 23) Section(bytes, SlotList({BlockOf(*LightMapBuffer(4))}));
    return bytes.v;
}

TEST(GFXMeshInstanceTest, RecordVersionsReadTheirOwnLayout) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The rows sit on both sides of each layout change. For the float opacity, 0.5 gives 127
    // because 0.5 * 255 = 127.5 is cut down, 1.5 and NaN end at 255, and -1 ends at 0. Versions 2
    // and 4 store no opacity and keep the default of 255.
    const VersionCase cases[] = {
        // v, stored flags, stored opacity, flags, opacity, mesh, materials, colours, lightmap kept, lightmaps
        {2, 0xFFFFFFFF, 0, 0x12, 255, false, 0, 1, true, 1},    // colour list without a section
        {4, 0x13, 0, 0x12, 255, false, 1, 1, true, 1},          // materials, no mesh
        {9, 0, 0.5f, 0, 127, true, 1, 1, true, 1},
        {10, 0, 1.5f, 0, 255, true, 1, 1, true, 1},
        {10, 0, nan, 0, 255, true, 1, 1, true, 1},
        {10, 0, -1.0f, 0, 0, true, 1, 1, true, 1},
        {11, 0, 0, 0, 200, true, 1, 1, true, 1},                // two bytes skipped
        {13, 0, 0, 0, 200, true, 1, 1, true, 1},
        {14, 0, 0, 0, 200, true, 1, 1, true, 1},                // one byte skipped
        {20, 0xFFFFFFFF, 0, 0x12, 200, true, 1, 1, true, 1},
        {22, 0, 0, 0, 200, true, 1, 1, true, 1},                // lightmaps untouched
        {23, 0, 0, 0, 200, true, 1, 1, false, 1},               // lightmaps read
        {32, 0xFFFFFFFF, 0, 0x12, 200, true, 1, 1, false, 1},
        {33, 0xFFFFFFFF, 0, 0xFFFFFFFF, 200, true, 1, 1, false, 1},
        {40, 0x5, 0, 0x5, 200, true, 1, 1, false, 1},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << int(c.iVersion) << " opacity " << c.fStoredOpacity);
        InstanceWorld world;
        world.AddMesh("quad", {4});
        // Pre-lit of type 2: the lightmaps survive the optimisation of old records.
        // A dynamic-lighting receiver: its colours are not analysed for pre-lighting.
        world.AddMaterial("lmMat",
                          GFXMaterial::kFlagPreLightingReceiver | GFXMaterial::kFlagPreLightingType2 |
                              GFXMaterial::kFlagDynLightingReceiver,
                          3);
        MI instance;
        // The test keeps its own reference, so the buffer stays alive even when a load replaces
        // it. A new buffer therefore cannot get the same address and pass the pointer comparison
        // below by accident.
        VertexBufferPtr before = LightMapBuffer(4);
        instance.SetLightMapVB(0, before.get());
        LogRecorder log;
        ASSERT_TRUE(LoadBytes(instance, VersionRecord(c, BlockOf(*ColorBuffer(4, 0x000000FF))), c.iVersion));
        EXPECT_EQ(c.iFlags, instance.GetInstanceFlags());
        EXPECT_EQ(c.iOpacity, instance.GetOpacity());
        EXPECT_EQ(c.bMesh, instance.GetMesh() != nullptr);
        EXPECT_EQ(c.iMaterialCount, instance.GetMaterialCount());
        EXPECT_EQ(c.iColorCount, instance.GetColorVBCount());
        ASSERT_EQ(c.iLightMapCount, instance.GetLightMapVBCount());
        EXPECT_EQ(c.bLightMapKept, instance.GetLightMapVBAt(0) == before.get());
        // The message is evaluated only when the check fails, that is when there is at least one
        // line, so indexing the first line is valid.
        EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0];
    }
}

TEST(GFXMeshInstanceTest, OldRecordsMakePreLitMaterialsOfColouredStreams) {
    struct Case {
        u8 iVersion;
        GFXColor iColor;      // of the one stored vertex
        u32 iMaterialFlags;
        bool bPreLit;         // the material became a type-1 pre-lit receiver
        bool bKept;           // the colour buffer survived
        u8 iAlpha;            // of the first vertex afterwards
    };
    // Version 23 is the last one treated this way and 24 the first taken as stored, so a 0x80
    // alpha stays 0x80 there. Black is judged by red, green and blue alone: 0x00000080 counts as
    // black. A material that stays plain then loses the stream, as nothing uses it.
    const Case cases[] = {
        {20, 0x40000080, 0, true, true, 255},   // not all black: pre-lit type 1, Optimize forces alpha
        {23, 0x00100080, 0, true, true, 255},
        {24, 0x40000080, 0, false, true, 0x80},  // newer records are taken as they are, not optimised
        {20, 0x00000080, 0, false, false, 0},   // all black, whatever the alpha
        {20, 0x40000080, GFXMaterial::kFlagDynLightingReceiver, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << int(c.iVersion) << " colour " << std::hex << c.iColor);
        InstanceWorld world;
        world.AddMesh("quad", {1});
        GFXMaterial* material = world.AddMaterial("lmMat", c.iMaterialFlags);
        // Only the version, flags and opacity of this record reach VersionRecord. The remaining
        // fields are expectations of the other test and are just filled in.
        const VersionCase record = {c.iVersion, 0, 0, 0, 0, true, 1, 1, false, 0};
        MI instance;
        ASSERT_TRUE(LoadBytes(instance, VersionRecord(record, BlockOf(*ColorBuffer(1, c.iColor))), c.iVersion));
        const bool preLit = (material->GetMaterialFlags() & GFXMaterial::kFlagPreLightingReceiver) != 0;
        EXPECT_EQ(c.bPreLit, preLit);
        // The conversion changes a material other instances may share, so it has to be marked as
        // modified exactly when it was converted. The flags that AddMaterial set beforehand must
        // not leave that mark.
        EXPECT_EQ(c.bPreLit, (material->GetFlags() & Resource::kFlagModified) != 0);
        EXPECT_EQ(0u, material->GetMaterialFlags() & GFXMaterial::kFlagPreLightingType2);
        GFXVertexBuffer* colors = instance.GetColorVBCount() ? instance.GetColorVBAt(0) : nullptr;
        ASSERT_EQ(c.bKept, colors != nullptr);
        if (colors) {
            EXPECT_EQ(c.iAlpha, GetGFXColorAlpha(ColorAt(*colors, 0)));
        }
    }
}

TEST(GFXMeshInstanceTest, OverridesGrowOnDemandAndHoldTheirMaps) {
    InstanceWorld world;
    MI instance;
    EXPECT_EQ(255, instance.GetOpacity());
    EXPECT_EQ(nullptr, instance.GetOverriddenBaseMapTexture(0, 0.0f));

    ASSERT_TRUE(instance.SetOverriddenOpacity(3, 0.2f, 0.5f));
    EXPECT_EQ(MI::kStateFlagOverrides, instance.GetStateFlags() & MI::kStateFlagOverrides);
    ASSERT_EQ(4u, instance.GetMaterialOverrideCount());
    // Setting slot 3 creates slots 0 to 2 as well. They must change nothing when drawn: weights of
    // zero leave the material's values alone, while the UV scales have to be 1, since zero would
    // collapse the coordinates.
    for (u32 i = 0; i < 3; ++i) {
        const MI::MaterialOverride& neutral = instance.GetMaterialOverrideAt(i);
        EXPECT_EQ(0.0f, neutral.fOpacityWeight);
        EXPECT_EQ(0u, neutral.iDiffuseColor);
        EXPECT_EQ(0, neutral.iBaseMapKind);
        EXPECT_EQ(Vector2(1.0f, 1.0f), neutral.vBaseMapUVScale);
        EXPECT_EQ(Vector2(1.0f, 1.0f), neutral.vEffectMapUVScale);
    }
    EXPECT_EQ(0.2f, instance.GetMaterialOverrideAt(3).fOpacity);
    EXPECT_EQ(0.5f, instance.GetMaterialOverrideAt(3).fOpacityWeight);

    // Each kind of map object shows its texture; null after the movie releases it and gives the material's own
    // map back.
    GFXTexture* texture = world.Get<GFXTexture>(Resource::kTypeTexture, "tex");
    GFXTextureClip* clip = world.Get<GFXTextureClip>(Resource::kTypeTextureClip, "clip2");
    GFXRenderMap* renderMap = world.Get<GFXRenderMap>(Resource::kTypeRenderMap, "rmap");
    MOVMovie* movie = world.Get<MOVMovie>(Resource::kTypeMovie, "film");
    GFXPixelMap* pixelMap = world.Get<GFXPixelMap>(Resource::kTypePixelMap, "pix");
    // The rows run one after another on the same slot, so each row also replaces the object of the
    // row before. The null row has to be last because each later row reads its predecessor's
    // object. Its cast picks one of the pointer overloads, between which a bare nullptr could not
    // choose.
    const struct {
        u8 iKind;
        std::function<void()> fSet;
        GFXTexture* pShown;
        Resource* pObject;
    } maps[] = {
        {1, [&] { instance.SetOverriddenBaseMap(1, texture); }, texture, texture},
        {2, [&] { instance.SetOverriddenBaseMap(1, clip); }, clip->GetTextureAt(1), clip},
        {3, [&] { instance.SetOverriddenBaseMap(1, renderMap); }, renderMap->GetColorTexture(), renderMap},
        {5, [&] { instance.SetOverriddenBaseMap(1, pixelMap); }, pixelMap->GetTexture(), pixelMap},
        {4, [&] { instance.SetOverriddenBaseMap(1, movie); }, movie->GetTexture(), movie},
        {0, [&] { instance.SetOverriddenBaseMap(1, static_cast<GFXTexture*>(nullptr)); }, nullptr, nullptr},
    };
    u32 before[6] = {};
    for (u32 k = 0; k < 6; ++k) {
        const auto& map = maps[k];
        SCOPED_TRACE(int(map.iKind));
        // Read before the setter runs, so the instance's own reference shows up as exactly one
        // more. The next round compares with the same number to see that this reference was given
        // back.
        before[k] = map.pObject ? map.pObject->GetRefCount() : 0;
        map.fSet();
        EXPECT_EQ(map.iKind, instance.GetMaterialOverrideAt(1).iBaseMapKind);
        // The time matters only to kinds that change with it: at 0.75 the clip is expected to show
        // its texture 1.
        EXPECT_EQ(map.pShown, instance.GetOverriddenBaseMapTexture(1, 0.75f));
        if (map.pObject) {
            EXPECT_EQ(before[k] + 1, map.pObject->GetRefCount());
        }
        // The object the record held before is released.
        if (k > 0) {
            EXPECT_EQ(before[k - 1], maps[k - 1].pObject->GetRefCount());
        }
    }

    // The effect map keeps its own record; copying an instance leaves its overrides behind.
    instance.SetOverriddenEffectMap(0, movie);
    EXPECT_EQ(movie->GetTexture(), instance.GetOverriddenEffectMapTexture(0, 0.0f));
    EXPECT_EQ(nullptr, instance.GetOverriddenBaseMapTexture(0, 0.0f));
    // Slot 9 has no record. Asking for it gives null, as for a slot without a map, and is no
    // error.
    EXPECT_EQ(nullptr, instance.GetOverriddenBaseMapTexture(9, 0.0f));
    MI copy;
    ASSERT_TRUE(copy.Copy(&instance));
    EXPECT_EQ(0u, copy.GetMaterialOverrideCount());
    EXPECT_EQ(0, copy.GetStateFlags() & MI::kStateFlagOverrides);

    // The base map slot ended on null above, so the effect map of slot 0 is the one reference to
    // the movie that the overrides still hold, and clearing must drop the count by exactly one.
    const u32 movieReferences = movie->GetRefCount();
    instance.ClearOverrides();
    EXPECT_EQ(movieReferences - 1, movie->GetRefCount());
    EXPECT_EQ(0u, instance.GetMaterialOverrideCount());
    // The bit stays set after clearing although no records are left, so it does not tell whether
    // any exist; the count does.
    EXPECT_EQ(MI::kStateFlagOverrides, instance.GetStateFlags() & MI::kStateFlagOverrides);
}

TEST(GFXMeshInstanceTest, MaterialSlotsKeepTheShadowCounters) {
    InstanceWorld world;
    GFXMaterial* caster = world.AddMaterial("caster", GFXMaterial::kFlagDynLightingShadowCaster);
    GFXMaterial* both = world.AddMaterial(
        "both", GFXMaterial::kFlagDynLightingShadowCaster | GFXMaterial::kFlagDynLightingShadowReceiver);
    GFXMaterial* plain = world.AddMaterial("plain");
    MI instance;
    // The counters are kept up to date by each SetMaterial: the outgoing material is subtracted
    // and the new one added. Replacing the caster in slot 5 by the plain material takes casters
    // from 2 to 1 and leaves the receiver of slot 0 counted. Setting a slot to null does not
    // shorten the list here, as slot 5 is still in use.
    const struct {
        u32 iSlot;
        GFXMaterial* pMaterial;
        u32 iCount;
        u16 iCasters;
        u16 iReceivers;
    } steps[] = {
        {5, caster, 6, 1, 0},    // five empty slots before it
        {5, caster, 6, 1, 0},    // the same material again changes nothing
        {0, both, 6, 2, 1},
        {5, plain, 6, 1, 1},     // a caster replaced by a plain material
        {0, nullptr, 6, 0, 0},
    };
    for (const auto& step : steps) {
        instance.SetMaterial(step.iSlot, step.pMaterial);
        EXPECT_EQ(step.iCount, instance.GetMaterialCount());
        EXPECT_EQ(step.iCasters, instance.GetDynShadowCasterCount());
        EXPECT_EQ(step.iReceivers, instance.GetDynShadowReceiverCount());
    }
    for (u32 i = 1; i < 5; ++i) EXPECT_EQ(nullptr, instance.GetMaterialAt(i));
    instance.SetMaterial(1, both);
    // Changing a material that is already in a slot does not tell the instance, so its counters
    // are out of date until RebuildDynShadowProperties counts the slots again.
    both->SetDynLightingShadowReceiver(false);
    instance.RebuildDynShadowProperties();
    EXPECT_EQ(1, instance.GetDynShadowCasterCount());
    EXPECT_EQ(0, instance.GetDynShadowReceiverCount());
    const u32 references = plain->GetRefCount();
    instance.ClearMaterials();
    EXPECT_EQ(references - 1, plain->GetRefCount());
    EXPECT_EQ(0u, instance.GetMaterialCount());
    EXPECT_EQ(0, instance.GetDynShadowCasterCount());
    // A slot no heap can reach is refused whole.
    instance.SetMaterial(0xFFFFFFFF, plain);
    EXPECT_EQ(0u, instance.GetMaterialCount());
    EXPECT_FALSE(instance.SetOverriddenDiffuse(0xFFFFFFFF, 0xFF0000FF));
    EXPECT_EQ(0u, instance.GetMaterialOverrideCount());
}

TEST(GFXMeshInstanceTest, LoadedStreamsAreCheckedAgainstTheSubsets) {
    struct Case {
        const char* sStream;
        u32 iSlot;         // stored in this slot of a three-subset mesh
        u32 iVertices;     // stored vertex count (the subsets have 12)
        bool bKept;
        const char* sWarning;
    };
    // Loading repairs what it can. A stream for a subset that does not exist is dropped, and one
    // of the wrong length is resized to the subset. Slot 4 is given the right 12 vertices, so only
    // its index can be the cause of the drop.
    const Case cases[] = {
        {"colors", 4, 12, false, "3 Invalid mesh instance vertex colors : discarded (tri.msh)"},
        {"colors", 1, 10, true, "3 Invalid mesh instance vertex colors : fixed (tri.msh)"},
        {"lightmap", 4, 12, false, "3 Invalid mesh instance lightmap UVs : discarded (tri.msh)"},
        {"lightmap", 1, 10, true, "3 Invalid mesh instance lightmap UVs : fixed (tri.msh)"},
        {"colors", 1, 12, true, nullptr},
        // A stream of another layout is refused as unreadable.
        {"colors-as-lightmap", 1, 12, false, "3 Could not load mesh instance vertex colors (tri.msh)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sStream << " slot " << c.iSlot << " vertices " << c.iVertices);
        InstanceWorld world;
        world.AddMesh("tri", {12, 12, 12});
        const std::string stream = c.sStream;
        const bool lightMap = stream == "lightmap";
        // The slots before the tested one stay empty vectors, which SlotList writes as unused.
        std::vector<std::vector<u8>> slots(c.iSlot + 1);
        slots[c.iSlot] = lightMap || stream == "colors-as-lightmap" ? BlockOf(*LightMapBuffer(c.iVertices))
                                                                    : BlockOf(*ColorBuffer(c.iVertices, 0x102030FF));
        Bytes bytes;
        bytes.U32(0).U8(255);
        Section(bytes, Bytes().Str("tri"));
        Section(bytes, SlotList({}));
        Section(bytes, lightMap ? SlotList({}) : SlotList(slots));
        Section(bytes, lightMap ? SlotList(slots) : SlotList({}));
        MI instance;
        LogRecorder log;
        // Version 40 is read without optimisation, so the streams stay although the record names
        // no materials. The load also succeeds in the rows that drop a stream.
        EXPECT_TRUE(LoadBytes(instance, bytes.v, 40));
        EXPECT_TRUE(LogRecorder::Matches(c.sWarning)) << (log.Lines().empty() ? "" : log.Lines()[0]);
        const u32 count = lightMap ? instance.GetLightMapVBCount() : instance.GetColorVBCount();
        // A dropped stream leaves a null in its slot; the list is not shortened, so slot 4 still
        // gives a count of 5.
        ASSERT_EQ(c.iSlot + 1, count);
        GFXVertexBuffer* buffer = lightMap ? instance.GetLightMapVBAt(c.iSlot) : instance.GetColorVBAt(c.iSlot);
        ASSERT_EQ(c.bKept, buffer != nullptr);
        if (!buffer) continue;
        ASSERT_EQ(12u, buffer->GetVertexCount());
        // The stored vertices stay; the vertices a resize added are zero.
        for (u32 v = 9; v < 12; ++v) {
            const bool stored = v < c.iVertices;
            if (lightMap)
                EXPECT_EQ(stored ? (std::vector<float>{float(v), 0.5f}) : (std::vector<float>{0.0f, 0.0f}),
                          GetFloats(*buffer, v, VB::kComponentTexCoord0, 2));
            else
                EXPECT_EQ(stored ? 0x102030FFu + (v << 24) : 0u, ColorAt(*buffer, v));
        }
    }
}

// A stored stream of no vertices (which an empty buffer could never write back) is read as an empty slot: what
// was read whole is written whole, and the same again.
TEST(GFXMeshInstanceTest, AnEmptyStoredStreamReadsAsAnEmptySlot) {
    InstanceWorld world;
    const std::vector<u8> emptyColors = {0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0, 0, 4, 3};
    Bytes bytes;
    bytes.U32(0).U8(255);
    Section(bytes, Bytes().Str("nothere"));
    Section(bytes, SlotList({}));
    Section(bytes, SlotList({emptyColors}));
    Section(bytes, SlotList({}));
    MI instance;
    LogRecorder log;
    ASSERT_TRUE(LoadBytes(instance, bytes.v, 40));
    // Accepts either an empty list or a list with a null slot, because both mean that the subset
    // has no colours.
    EXPECT_EQ(nullptr, instance.GetColorVBCount() ? instance.GetColorVBAt(0) : nullptr);
    const std::vector<u8> first = SaveBytes(instance);
    MI again;
    ASSERT_TRUE(LoadBytes(again, first, 40));
    // The two saves are compared with each other and not with the bytes read first, since the
    // stored slot was marked as used and is not written back that way.
    EXPECT_EQ(first, SaveBytes(again));
}

TEST(GFXMeshInstanceTest, StreamSettersRefuseOtherLayoutsAndKeepTheirStateBit) {
    MI instance;
    VertexBufferPtr positions = MakeVertexBuffer(VB::kVertexFormatPNT0, 4);
    instance.SetColorVB(0, positions.get());
    // A refused buffer must not grow the list either, so the count is still 0 and not 1 with a
    // null slot.
    EXPECT_EQ(0u, instance.GetColorVBCount());
    instance.SetLightMapVB(0, ColorBuffer(4, 0).get());
    EXPECT_EQ(0u, instance.GetLightMapVBCount());

    VertexBufferPtr a = ColorBuffer(4, 0);
    VertexBufferPtr b = ColorBuffer(4, 0);
    instance.SetColorVB(1, a.get());
    instance.SetColorVB(2, b.get());
    EXPECT_EQ(3u, instance.GetColorVBCount());
    // One reference is the test's own and one the instance's, which goes back to a single one when
    // the slot is set to null.
    EXPECT_EQ(2u, a->GetRefCount());
    instance.SetColorVB(1, nullptr);
    EXPECT_EQ(1u, a->GetRefCount());
    EXPECT_EQ(MI::kStateFlagColorVBs, instance.GetStateFlags() & MI::kStateFlagColorVBs);
    instance.SetColorVB(2, nullptr);
    // Clearing the last buffer empties the whole list, from 3 slots to none, and only then does
    // the state bit go. After slot 1 alone was cleared the bit had to stay, as slot 2 was still
    // filled.
    EXPECT_EQ(0u, instance.GetColorVBCount());
    EXPECT_EQ(0, instance.GetStateFlags() & MI::kStateFlagColorVBs);

    // Setting the texture the instance already has (none) assigns nothing.
    instance.SetLightMapTexture(nullptr);
    EXPECT_EQ(0, instance.GetStateFlags() & MI::kStateFlagLightMapTexture);
}

TEST(GFXMeshInstanceTest, OptimizeKeepsOnlyWhatTheMaterialsUse) {
    struct Case {
        const char* sName;
        u32 iMaterialFlags;
        u8 iEffectType;
        bool bMaterial;
        u32 iColorVertices;    // the subset has 4
        GFXColor iAfter;       // colour of vertex 0 afterwards; 1: dropped
        bool bLightMapKept;
    };
    const u32 kPreLit = GFXMaterial::kFlagPreLightingReceiver;
    const u32 kType2 = GFXMaterial::kFlagPreLightingType2;
    // The value 1 marks a dropped stream. It works because none of the colours expected below
    // equals 1.
    const GFXColor kDropped = 1;
    // Each use of the stream protects its own channels. Type 1 pre-lighting needs red, green and
    // blue, and effect type 3 needs alpha. From 0x10203040 this leaves 0x102030FF, 0x10203040 when
    // both apply, 0x00000040 for the effect alone, and nothing when neither does. Only type 2
    // keeps the lightmap stream and texture.
    const Case cases[] = {
        {"pre-lit type 1", kPreLit, 0, true, 4, 0x10203040 | 0xFF, false},
        {"pre-lit type 1, vertex-colour effect", kPreLit, 3, true, 4, 0x10203040, false},
        {"effect type 3 only", 0, 3, true, 4, 0x00000040, false},
        {"plain material", 0, 0, true, 4, kDropped, false},
        {"no material", 0, 0, false, 4, kDropped, false},
        {"pre-lit type 2", kPreLit | kType2, 0, true, 4, kDropped, true},
        {"pre-lit type 2, vertex-colour effect", kPreLit | kType2, 3, true, 4, 0x00000040, true},
        {"wrong vertex count", kPreLit, 0, true, 3, kDropped, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        InstanceWorld world;
        GFXMesh* mesh = world.AddMesh("quad", {4});
        MI instance;
        instance.SetMesh(mesh);
        if (c.bMaterial) instance.SetMaterial(0, world.AddMaterial("m", c.iMaterialFlags, c.iEffectType));
        VertexBufferPtr colors = ColorBuffer(c.iColorVertices, 0x10203040);
        instance.SetColorVB(0, colors.get());
        instance.SetLightMapVB(0, LightMapBuffer(4).get());
        GFXTexture* lightMapTexture = world.Get<GFXTexture>(Resource::kTypeTexture, "lm");
        instance.SetLightMapTexture(lightMapTexture);
        instance.Optimize();
        if (c.iAfter == kDropped) {
            EXPECT_EQ(0u, instance.GetColorVBCount());
            EXPECT_EQ(0, instance.GetStateFlags() & MI::kStateFlagColorVBs);
        } else {
            ASSERT_EQ(1u, instance.GetColorVBCount());
            EXPECT_EQ(c.iAfter, ColorAt(*instance.GetColorVBAt(0), 0));
        }
        EXPECT_EQ(c.bLightMapKept, instance.GetLightMapVBCount() == 1);
        EXPECT_EQ(c.bLightMapKept ? lightMapTexture : nullptr, instance.GetLightMapTexture());
        // The bit was set when a texture was assigned and stays after Optimize has dropped the
        // texture, so the pointer, not the bit, tells whether there is one.
        EXPECT_EQ(MI::kStateFlagLightMapTexture, instance.GetStateFlags() & MI::kStateFlagLightMapTexture);
    }
}

TEST(GFXMeshInstanceTest, SaveTrimsStreamsToTheSubsets) {
    InstanceWorld world;
    GFXMesh* mesh = world.AddMesh("quad", {4});
    MI instance;
    instance.SetMesh(mesh);
    // Without a material that uses vertex colours the save would drop the stream altogether, and
    // there would be nothing left to trim.
    instance.SetMaterial(0, world.AddMaterial("m", GFXMaterial::kFlagPreLightingReceiver));
    VertexBufferPtr kept = ColorBuffer(4, 0x11223344);
    VertexBufferPtr extra = ColorBuffer(4, 0x11223344);
    instance.SetColorVB(0, kept.get());
    instance.SetColorVB(2, extra.get());
    const std::vector<u8> bytes = SaveBytes(instance);
    EXPECT_EQ(1u, instance.GetColorVBCount());
    // Only the test's reference is left on the buffer of slot 2, so the trim released it and did
    // not merely hide it behind a smaller count.
    EXPECT_EQ(1u, extra->GetRefCount());
    MI loaded;
    ASSERT_TRUE(LoadBytes(loaded, bytes, 40));
    ASSERT_EQ(1u, loaded.GetColorVBCount());
    // The alpha went from 0x44 to 0xFF. Version 40 is not optimised on loading, so the change was
    // made by the save, which writes the optimised stream.
    EXPECT_EQ(0x112233FFu, ColorAt(*loaded.GetColorVBAt(0), 0));
}

TEST(GFXMeshInstanceTest, CopyTakesMeshMaterialsAndColours) {
    InstanceWorld world;
    GFXMesh* mesh = world.AddMesh("quad", {4, 4});
    GFXMaterial* caster = world.AddMaterial("caster", GFXMaterial::kFlagDynLightingShadowCaster);
    MI source;
    source.SetMesh(mesh);
    source.SetInstanceFlags(0x11);
    source.SetOpacity(99);
    // Material and colours sit in slot 1 with slot 0 empty, so the copy has to keep the gap and
    // not pack the slots together.
    source.SetMaterial(1, caster);
    VertexBufferPtr colors = ColorBuffer(4, 0x55667788);
    source.SetColorVB(1, colors.get());
    source.SetLightMapVB(0, LightMapBuffer(4).get());

    // Runs once into a fresh instance and once into one that already has the caster in both slots.
    // In the second run slot 0 has to become null and the caster count has to fall from 2 to 1,
    // not add up to 3.
    for (u32 existing : {0u, 2u}) {
        SCOPED_TRACE(existing);
        MI copy;
        for (u32 i = 0; i < existing; ++i) copy.SetMaterial(i, caster);
        EXPECT_FALSE(copy.Copy(nullptr));
        ASSERT_TRUE(copy.Copy(&source));
        EXPECT_EQ(mesh, copy.GetMesh());
        EXPECT_EQ(0x11u, copy.GetInstanceFlags());
        EXPECT_EQ(99, copy.GetOpacity());
        ASSERT_EQ(2u, copy.GetMaterialCount());
        EXPECT_EQ(nullptr, copy.GetMaterialAt(0));
        EXPECT_EQ(caster, copy.GetMaterialAt(1));
        EXPECT_EQ(1, copy.GetDynShadowCasterCount());
        ASSERT_EQ(2u, copy.GetColorVBCount());
        EXPECT_EQ(nullptr, copy.GetColorVBAt(0));
        ASSERT_NE(nullptr, copy.GetColorVBAt(1));
        // The colours are duplicated, not shared, so later changes to one instance's stream leave
        // the other alone. Vertex 3 reads 0x55667788 + (3 << 24) = 0x58667788. Lightmap streams
        // are not taken over.
        EXPECT_NE(colors.get(), copy.GetColorVBAt(1));
        EXPECT_EQ(0x55667788u + (3u << 24), ColorAt(*copy.GetColorVBAt(1), 3));
        EXPECT_EQ(0u, copy.GetLightMapVBCount());
    }
}

TEST(GFXMeshInstanceTest, InterleavedBuffersFollowTheFormatTable) {
    struct Case {
        u32 iSourceFormat;
        bool bLightMap;
        u8 iWithMultitexture;
        u8 iWithout;
        u8 iLightMapSet;  // with multitexture
    };
    // The lightmap coordinates go into the first set the source leaves free: set 1 for PNT0 and
    // set 2 for PNT0T1. Format 8 appears for both sources, since its second set can hold either
    // kind. Without multitexture there is no second set, so the result depends only on whether the
    // source has weights.
    const Case cases[] = {
        {VB::kVertexFormatPNT0T1, false, 8, 15, 0},
        {VB::kVertexFormatPNT0T1, true, 11, 15, 2},
        {VB::kVertexFormatPNT0, true, 8, 15, 1},
        {VB::kVertexFormatPNT0, false, 15, 15, 0},
        {VB::kVertexFormatPNT0T1W, false, 13, 12, 0},
        {VB::kVertexFormatPNT0T1W, true, 14, 12, 2},
        {VB::kVertexFormatPNT0W, true, 13, 12, 1},
        {VB::kVertexFormatPNT0W, false, 12, 12, 0},
    };
    for (bool multitexture : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "source " << c.iSourceFormat << " lightmap " << c.bLightMap
                                            << " multitexture " << multitexture);
            // Declared before the world and the instance and therefore destroyed after them, so
            // the kernel's device is still in place while their buffers are released.
            ScopedDevice device(multitexture);
            InstanceWorld world;
            GFXMesh* mesh = world.AddMesh("m", {3}, c.iSourceFormat);
            GFXVertexBuffer* source = mesh->GetSubsetAt(0)->GetVB();
            SetFloats(*source, 2, VB::kComponentPosition, {1, 2, 3});
            SetFloats(*source, 2, VB::kComponentTexCoord0, {0.25f, 0.75f});
            if (source->GetComponentOffset(VB::kComponentTexCoord1) != VB::kNoComponent)
                SetFloats(*source, 2, VB::kComponentTexCoord1, {4, 5});
            if (source->GetComponentOffset(VB::kComponentWeights) != VB::kNoComponent) {
                // The last of the four weight and joint bytes is set, so a copy that handles fewer
                // than four is noticed.
                ComponentAt(*source, 2, VB::kComponentWeights)[3] = 128;
                ComponentAt(*source, 2, VB::kComponentJointIndices)[3] = 7;
            }
            MI instance;
            instance.SetMesh(mesh);
            VertexBufferPtr colors = ColorBuffer(3, 0x11223344);
            instance.SetColorVB(0, colors.get());
            if (c.bLightMap) instance.SetLightMapVB(0, LightMapBuffer(3).get());
            GFXVertexBuffer* drawn = instance.GetRuntimeInterleavedVB(0);
            ASSERT_NE(nullptr, drawn);
            ASSERT_NE(source, drawn);
            const u8 format = multitexture ? c.iWithMultitexture : c.iWithout;
            EXPECT_EQ(format, drawn->GetVertexFormat());
            EXPECT_EQ(drawn, instance.GetRuntimeInterleavedVB(0));  // built once
            // Vertex 2 is the last of three, so correct values there show that the stride of both
            // formats was followed. The extra parentheses keep the commas inside the braces from
            // splitting the macro's arguments.
            EXPECT_EQ((std::vector<float>{1, 2, 3}), GetFloats(*drawn, 2, VB::kComponentPosition, 3));
            EXPECT_EQ((std::vector<float>{0.25f, 0.75f}), GetFloats(*drawn, 2, VB::kComponentTexCoord0, 2));
            EXPECT_EQ(0x11223344u + (2u << 24), ColorAt(*drawn, 2));
            const bool secondSet = source->GetComponentOffset(VB::kComponentTexCoord1) != VB::kNoComponent;
            if (secondSet && multitexture) {
                EXPECT_EQ((std::vector<float>{4, 5}), GetFloats(*drawn, 2, VB::kComponentTexCoord1, 2));
            }
            if (drawn->GetComponentOffset(VB::kComponentWeights) != VB::kNoComponent) {
                EXPECT_EQ(128, ComponentAt(*drawn, 2, VB::kComponentWeights)[3]);
                EXPECT_EQ(7, ComponentAt(*drawn, 2, VB::kComponentJointIndices)[3]);
            }
            const u8 set = multitexture ? c.iLightMapSet : 0;
            EXPECT_EQ(set, drawn->GetLightMapTexCoordSet());
            if (set) {
                // The coordinate components are numbered in sequence, so adding the set number to
                // the first gives the component to read. Vertex 2 of the lightmap stream is (2,
                // 0.5).
                EXPECT_EQ((std::vector<float>{2.0f, 0.5f}), GetFloats(*drawn, 2, VB::kComponentTexCoord0 + set, 2));
            }
        }
    }
}

TEST(GFXMeshInstanceTest, InterleavingFollowsTheDeviceRequests) {
    ScopedDevice device(true);
    InstanceWorld world;
    GFXMesh* mesh = world.AddMesh("m", {3, 3});
    MI instance;
    instance.SetMesh(mesh);
    // Nothing to interleave: the subset's own buffer.
    EXPECT_EQ(mesh->GetSubsetAt(0)->GetVB(), instance.GetRuntimeInterleavedVB(0));
    EXPECT_EQ(nullptr, instance.GetRuntimeInterleavedVB(2));

    device.oDevice.bRequestReversedVertexFormats = true;
    // Both requests have to be set before the first buffer is built, since a built one is returned
    // again on later calls.
    device.oDevice.bRequestSwappedRedBlueColors = true;
    // A colour stream set by hand may be shorter than the subset: only what it holds is copied.
    VertexBufferPtr shortColors = ColorBuffer(2, 0x11223344);
    instance.SetColorVB(0, shortColors.get());
    GFXVertexBuffer* drawn = instance.GetRuntimeInterleavedVB(0);
    ASSERT_NE(nullptr, drawn);
    EXPECT_EQ(18, drawn->GetVertexFormat());
    // Red and blue exchanged; the third vertex, which the stream lacks, stays zero.
    EXPECT_EQ(0x33221144u, ColorAt(*drawn, 0));
    EXPECT_EQ(0x33221244u, ColorAt(*drawn, 1));
    EXPECT_EQ(0u, ColorAt(*drawn, 2));
    // The extra reference keeps the buffer alive past the clear, so its count can still be read. A
    // count of 1 then means that the instance gave up its own reference.
    drawn->AddRef();
    instance.ClearRuntimeInterleavedVB(0);
    EXPECT_EQ(1u, drawn->GetRefCount());
    drawn->Release();

    // Records of a device that asks for interleaved buffers build them while loading.
    device.oDevice.bRequestRuntimeInterleavedVBs = true;
    Bytes bytes;
    bytes.U32(0).U8(255);
    Section(bytes, Bytes().Str("m"));
    Section(bytes, SlotList({}));
    // Only subset 1 has colours, yet the expected count is 2, because the buffers are indexed by
    // subset. GetRuntimeInterleavedVB is not called on this instance, so the loading itself must
    // have built them.
    Section(bytes, SlotList({{}, BlockOf(*ColorBuffer(3, 0x000000FF))}));
    Section(bytes, SlotList({}));
    MI loaded;
    ASSERT_TRUE(LoadBytes(loaded, bytes.v, 40));
    EXPECT_EQ(2u, loaded.GetRuntimeInterleavedVBCount());
}

TEST(GFXMeshInstanceTest, SkinnedMeshesGetAPoseSet) {
    InstanceWorld world;
    GFXMesh* plain = world.AddMesh("plain", {3});
    GFXMesh* skinned = world.AddMesh("skinned", {3});
    GFXSkeleton* skeleton = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(skeleton));
    // The pose set is sized by the skeleton's joints, so this one joint is what the joint count of
    // 1 below comes from.
    skeleton->AddEmptyJoint(String("root"));
    skinned->SetSkeleton(skeleton);
    MI instance;
    instance.SetMesh(skinned);
    ASSERT_TRUE(instance.IsSkinned());
    ASSERT_NE(nullptr, instance.GetSkinningData());
    EXPECT_EQ(skeleton, instance.GetSkinningData()->GetSkeleton());
    EXPECT_EQ(1u, instance.GetSkinningData()->GetJointCount());
    // Changing to a mesh without a skeleton has to remove the old pose set; otherwise the instance
    // would keep joints that belong to another mesh.
    instance.SetMesh(plain);
    EXPECT_FALSE(instance.IsSkinned());
    EXPECT_EQ(nullptr, instance.GetSkinningData());
    // Gives back the reference the test got from Create. The mesh has used the skeleton until
    // here.
    skeleton->Release();
}

TEST(GFXMeshInstanceTest, DamagedRecordsFailCleanly) {
    InstanceWorld world;
    world.AddMesh("quad", {4});
    world.AddMaterial("quadMat");
    world.AddMaterial("lmMat");
    // Every proper prefix of every fixture is cut short.
    std::vector<std::pair<std::vector<u8>, u8>> fixtures = {{GoldenSection(), 40}};
    for (u8 version : {2, 4, 10, 13, 23, 40}) {
        // VersionRecord reads only the version, the flags and the opacity from this; the
        // expectations after them play no part in this test.
        const VersionCase record = {version, 0, 0.5f, 0, 0, true, 1, 1, false, 0};
        fixtures.push_back({VersionRecord(record, BlockOf(*ColorBuffer(4, 0x102030FF))), version});
    }
    LogRecorder log;
    for (const auto& fixture : fixtures) {
        // The sizes run from 0 to one byte short of the whole record. No layout has an optional
        // tail, so each of these cuts must make Load return false, including those that fall
        // exactly between two sections.
        for (size_t size = 0; size < fixture.first.size(); ++size) {
            SCOPED_TRACE(testing::Message() << "version " << int(fixture.second) << " size " << size);
            MI instance;
            EXPECT_FALSE(LoadBytes(instance, std::vector<u8>(fixture.first.begin(), fixture.first.begin() + size),
                                   fixture.second));
        }
    }

    // Slot counts no section can hold are refused before anything is reserved.
    for (int list = 0; list < 3; ++list) {
        SCOPED_TRACE(list);
        Bytes bytes;
        bytes.U32(0).U8(255);
        Section(bytes, Bytes().Str("quad"));
        // The list under test claims 4294967295 slots with a single byte behind the count. Each
        // slot takes at least one byte, so the bytes left in the section limit the count, and the
        // check must come before memory is set aside. The other two lists are valid and empty, so
        // the failure can only come from this one.
        for (int i = 0; i < 3; ++i) Section(bytes, i == list ? Bytes().U32(0xFFFFFFFF).U8(0) : SlotList({}));
        MI instance;
        log.Lines().clear();
        EXPECT_FALSE(LoadBytes(instance, bytes.v, 40));
        EXPECT_TRUE(log.Has("3 Mesh instance slot count 4294967295 exceeds the 1 bytes left"));
        EXPECT_EQ(0u, instance.GetMaterialCount());
        EXPECT_EQ(0u, instance.GetColorVBCount());
        EXPECT_EQ(0u, instance.GetLightMapVBCount());
    }
}

}  // namespace
}  // namespace EngineCore
}  // namespace Veltane
