/*
 * Checks how the lightmap manager reads and writes its record in a scene file, and how it takes
 * and gives lightmaps as TGA images. The tests build records with a writer of their own, load them
 * through the manager and compare its pixels and its saved bytes with what that writer gives.
 * Damaged records and images have their bytes changed at known offsets, to show that bad sizes are
 * refused before memory is requested for them. The fixture links the manager to a scene with three
 * shapes, since a lightmap belongs to an object id that the scene must know.
 */
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "EngineCore/LowLevel/Core/ContainerTestSupport.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Graphics/BufferTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterialTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/MeshTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace Veltane::EngineCore;
using BufferTestSupport::BlockFile;
using MaterialTestSupport::MaterialWorld;
using ResourceTestSupport::LogRecorder;
typedef SceneLightmapManager LM;

// One lightmap of a record as a writer of its version lays it out; `pixels` empty writes S = 0 and no pixels.
struct Entry {
    // The byte count is kept apart from the pixels, so that a test can write a count of 0 beside
    // pixels that exist.
    u32 iObject;
    u8 iFormat;
    u16 iWidth, iHeight;
    std::vector<u8> aPixels;
    u32 iByteCount;  // S as written
};

// The record starts with 5 bytes, the version and a 32-bit count. An entry's header takes 13: id
// 4, format 1, width 2, height 2, byte count 4. The pixels follow, raw in version 1; from version
// 2 they are a compressed block that begins with its own 4-byte length. The tests below that patch
// bytes rely on these offsets.
std::vector<u8> Record(u8 version, const std::vector<Entry>& entries) {
    BlockFile file;
    file << version << u32(entries.size());
    for (const Entry& e : entries) {
        file << e.iObject << e.iFormat << e.iWidth << e.iHeight << e.iByteCount;
        // A count of 0 ends the entry, with no block after it, even if the entry has pixels.
        if (!e.iByteCount) continue;
        if (version >= 2) file.WriteCompressedBuffer(e.aPixels.data(), u32(e.aPixels.size()), 1);
        else file.WriteBuffer(e.aPixels.data(), u32(e.aPixels.size()), 1);
    }
    return file.Bytes();
}

// Fills the pixels with a pattern that wraps at 256, so that different seeds tell lightmaps apart:
// 2 x 2 in RGB24 with seed 1 gives 12 bytes starting 1, 8, 15.
Entry Lightmap(u32 object, u8 format, u16 width, u16 height, u8 seed) {
    Entry e{object, format, width, height, {}, 0};
    e.aPixels.resize(size_t(LM::GetPixelByteCount(format, width, height)));
    for (size_t i = 0; i < e.aPixels.size(); ++i) e.aPixels[i] = u8(seed + i * 7);
    e.iByteCount = u32(e.aPixels.size());
    return e;
}

// Copies the pixels, so the result outlives a Clear of the manager. A missing entry and an entry
// without pixels both come out empty; a test that has to tell them apart looks at the entry
// itself.
std::vector<u8> Pixels(const LM::Lightmap* lightmap) {
    if (!lightmap || !lightmap->pPixels) return {};
    const u64 n = LM::GetPixelByteCount(lightmap->iFormat, lightmap->iWidth, lightmap->iHeight);
    return std::vector<u8>(lightmap->pPixels, lightmap->pPixels + n);
}

// A heap that records the largest block asked of it and refuses any above 64 MiB.
struct LargestBlock {
    static inline size_t iSize = 0;
    static void* Alloc(size_t size) {
        // The size is noted before the limit is applied, so a refused request still counts. The
        // value is static and has to be set to 0 before each measurement.
        iSize = size > iSize ? size : iSize;
        return size > (64u << 20) ? nullptr : std::malloc(size);
    }
};

// A file that cannot be opened gives an empty vector, which is why callers check the size before
// indexing.
std::vector<u8> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scene holding shapes whose mesh instances carry lightmap coordinates, and a manager linked to it.
class Lightmaps : public ::testing::Test {
protected:
    // In editor mode the manager keeps the pixels after loading, which comparing, saving and
    // exporting them needs.
    explicit Lightmaps(Kernel::Mode mode = Kernel::kModeEditor) : oWorld(mode) {}
    void SetUp() override {
        pMesh = MeshTestSupport::QuadMesh();
        for (int i = 0; i < 3; ++i) aShapes.push_back(AddShape(true));
        // The manager looks up object ids in this scene, so the link has to be there before a test
        // loads or adds a lightmap.
        oManager.SetScene(oScene.pScene);
    }
    Object* AddShape(bool coordinates) {
        Object* object = oScene.Add(Object::kTypeShape);
        ObjectShapeAttributes* shape = static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
        // An EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a
        // function that returns a pointer.
        EXPECT_TRUE(shape->CreateMeshInstance(pMesh.get()));
        if (coordinates) SetCoordinates(object, true);
        return object;
    }
    static GFXMeshInstance* InstanceOf(Object* object) {
        return static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape))->GetMeshInstance();
    }
    static void SetCoordinates(Object* object, bool on) {
        GFXMeshInstance* instance = InstanceOf(object);
        if (!on) {
            instance->ClearLightMapVBs();
            return;
        }
        GFXVertexBuffer* buffer = nullptr;
        // Four vertices, one for each corner of the quad mesh that the shapes share.
        ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatT0, GFXVertexBuffer::kUsageStatic, 4, buffer));
        instance->SetLightMapVB(0, buffer);
        // The instance keeps a reference of its own, so the creator's is given up here.
        buffer->Release();
    }
    u32 Id(int shape) const { return aShapes[shape]->GetID(); }
    // Expects success even for damaged records: the manager drops what it cannot use and still
    // returns true.
    void Load(const std::vector<u8>& bytes) {
        BlockFile file(bytes);
        EXPECT_TRUE(oManager.Load(file));
    }
    // Saving also changes the manager: an entry whose shape has no lightmap coordinates is
    // removed, not just left out of the bytes.
    std::vector<u8> Save() {
        BlockFile file;
        EXPECT_TRUE(oManager.Save(file));
        return file.Bytes();
    }

    // Members are destroyed in reverse order, so the manager goes before the scene it points to,
    // and the world goes last.
    MaterialWorld oWorld;
    SceneTest::SceneWorld oScene;
    MeshTestSupport::MeshPtr pMesh;
    std::vector<Object*> aShapes;
    SceneLightmapManager oManager;
};

// The same shapes and manager in runtime mode, where pixels are not kept after loading.
class RuntimeLightmaps : public Lightmaps {
protected:
    RuntimeLightmaps() : Lightmaps(Kernel::kModeRuntime) {}
};

TEST_F(Lightmaps, RawAndCompressedRecordsLoadAndSaveAgain) {
    const Entry a = Lightmap(Id(0), LM::kFormatRGB24, 4, 2, 1);
    const Entry b = Lightmap(Id(1), LM::kFormatR5G6B5, 3, 3, 50);
    // Read as version 1 and saved as version 2: loading an old record and saving it converts it,
    // with the entries in the same order.
    Load(Record(1, {a, b}));
    ASSERT_EQ(oManager.GetLightmapCount(), 2u);
    EXPECT_EQ(Pixels(oManager.GetLightmap(Id(0))), a.aPixels);
    EXPECT_EQ(Pixels(oManager.GetLightmap(Id(1))), b.aPixels);
    EXPECT_EQ(oManager.GetLightmap(Id(1))->iWidth, 3);
    ASSERT_NE(oManager.GetLightmap(Id(0))->pTexture, nullptr) << "a temporary texture, empty without a device";

    // The manager's own writer: version 2, compressed, the same bytes as the test's writer of version 2.
    const std::vector<u8> saved = Save();
    EXPECT_EQ(saved, Record(2, {a, b}));
    oManager.Clear();
    EXPECT_EQ(oManager.GetLightmapCount(), 0u);
    Load(saved);
    EXPECT_EQ(Pixels(oManager.GetLightmap(Id(1))), b.aPixels);
    // Loading what was saved and saving again changes no byte.
    EXPECT_EQ(Save(), saved);
}

TEST_F(Lightmaps, EntriesTheSceneCannotTakeAreDropped) {
    LogRecorder log;
    Object* light = oScene.Add(Object::kTypeLight);
    Object* bare = AddShape(false);  // a shape without lightmap coordinates still takes one at load
    Entry tooShort = Lightmap(Id(1), LM::kFormatRGB24, 4, 4, 3);
    // One byte less than the 4 x 4 x 3 = 48 that the size calls for. The count agrees with the
    // pixels written, so the reader can still find the entry after it.
    tooShort.aPixels.resize(47);
    tooShort.iByteCount = 47;
    Entry zero = Lightmap(Id(2), LM::kFormatRGB24, 2, 2, 3);
    zero.iByteCount = 0;
    // Only the last two of the six are taken. The good one stands at the end on purpose: its
    // pixels come out right only if the reader moved past the skipped entries by exactly their
    // length.
    const std::vector<Entry> entries = {Lightmap(0x7777, LM::kFormatRGB24, 2, 2, 9),  // no such object
                                        Lightmap(light->GetID(), LM::kFormatRGB24, 2, 2, 9),
                                        tooShort,
                                        zero,
                                        Lightmap(bare->GetID(), LM::kFormatRGB24, 1, 1, 4),
                                        Lightmap(Id(0), LM::kFormatR5G6B5, 2, 1, 5)};
    for (u8 version : {u8(1), u8(2)}) {
        SCOPED_TRACE(int(version));
        oManager.Clear();
        Load(Record(version, entries));
        EXPECT_EQ(oManager.GetLightmapCount(), 2u);
        EXPECT_NE(oManager.GetLightmap(bare->GetID()), nullptr);
        EXPECT_EQ(Pixels(oManager.GetLightmap(Id(0))), entries.back().aPixels) << "read on after the skipped ones";
        EXPECT_TRUE(LogRecorder::Has("holds 47 bytes for 4x4 pixels"));
    }
    // Saving drops the shape without coordinates, then the one that lost them: one fewer each time.
    EXPECT_EQ(Save(), Record(2, {entries.back()}));
    SetCoordinates(aShapes[0], false);
    // Once its coordinates are gone the last entry is dropped too, which leaves a record with a
    // count of 0.
    EXPECT_EQ(Save(), Record(2, {}));
    EXPECT_EQ(oManager.GetLightmapCount(), 0u);
}

TEST_F(Lightmaps, RecordsRunningPastTheirSectionStopTheReading) {
    const Entry good = Lightmap(Id(0), LM::kFormatRGB24, 2, 2, 1);
    const u32 kKeepFive = 0xFFFFFFFFu;
    struct Case {
        const char* sName;
        u8 iVersion;
        u32 iCut;  // bytes dropped from the end; kKeepFive: all but the first five bytes of the second entry
        u32 iCompressedSize;  // replaces the block's length when not 0
    };
    const Case cases[] = {
        {"raw pixels past the end", 1, 2, 0},
        {"compressed block past the end", 2, 2, 0},
        {"compressed length past the end", 2, 0, 0x7FFFFFF0u},
        {"header cut", 2, kKeepFive, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        LogRecorder log;
        oManager.Clear();
        Entry big = Lightmap(Id(1), LM::kFormatRGB24, 8, 8, 2);
        std::vector<u8> bytes = Record(c.iVersion, {good, big});
        if (c.iCompressedSize) {
            // A record with the first entry alone is as long as everything ahead of the second
            // one. The second one's 13 header bytes follow, so this is where its compressed length
            // starts.
            const size_t at = Record(c.iVersion, {good}).size() + 13;
            for (int i = 0; i < 4; ++i) bytes[at + i] = u8(c.iCompressedSize >> (8 * i));
        }
        // Five bytes of the second entry are its id and its format, so the reading stops inside
        // the header, before the width.
        bytes.resize(c.iCut == kKeepFive ? Record(c.iVersion, {good}).size() + 5 : bytes.size() - c.iCut);
        Load(bytes);
        // The entry read before the damage is kept.
        EXPECT_EQ(oManager.GetLightmapCount(), 1u);
        EXPECT_EQ(Pixels(oManager.GetLightmap(Id(0))), good.aPixels);
    }
    // An inflated size the block cannot hold is refused before anything is allocated.
    Entry huge = Lightmap(Id(1), LM::kFormatRGB24, 2, 2, 2);
    std::vector<u8> bytes = Record(2, {huge});
    const u32 claimed = 0xF0000000u;
    // Past the record's 5 bytes and the 9 of id, format, width and height lies the byte count. It
    // now claims 0xF0000000 bytes for an image of 12.
    for (int i = 0; i < 4; ++i) bytes[5 + 9 + i] = u8(claimed >> (8 * i));
    LogRecorder log;
    oManager.Clear();
    Load(bytes);
    EXPECT_EQ(oManager.GetLightmapCount(), 0u);
    EXPECT_TRUE(LogRecorder::Has("runs past its section"));

    // A block length at the top of its 32 bits, whose sum with the length field itself wraps to a few bytes: the
    // claimed size is refused as well, and nothing near it is asked of the heap.
    for (u32 length : {0xFFFFFFFCu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        std::vector<u8> wrapped = Record(2, {huge});
        for (int i = 0; i < 4; ++i) wrapped[5 + 9 + i] = u8(claimed >> (8 * i));
        for (int i = 0; i < 4; ++i) wrapped[5 + 13 + i] = u8(length >> (8 * i));
        LogRecorder wrappedLog;
        oManager.Clear();
        LargestBlock::iSize = 0;
        {
            // The recording heap covers the load alone, so the checks below do not add to its
            // figure.
            ContainerTest::ScopedHeap heap(&LargestBlock::Alloc, nullptr);
            Load(wrapped);
        }
        EXPECT_EQ(oManager.GetLightmapCount(), 0u);
        EXPECT_TRUE(LogRecorder::Has("runs past its section"));
        EXPECT_LT(LargestBlock::iSize, size_t(1) << 20);
    }
}

TEST_F(Lightmaps, ReplacingAndEmptyLightmaps) {
    const std::vector<u8> first = {1, 2, 3}, second = {4, 5, 6};
    ASSERT_TRUE(oManager.AddLightmap(Id(0), LM::kFormatRGB24, 1, 1, first.data()));
    ASSERT_TRUE(oManager.AddLightmap(Id(0), LM::kFormatRGB24, 1, 1, second.data()));
    EXPECT_EQ(oManager.GetLightmapCount(), 1u) << "a replacement keeps one entry";
    EXPECT_EQ(Pixels(oManager.GetLightmap(Id(0))), second);
    EXPECT_FALSE(oManager.AddLightmap(0x7777, LM::kFormatRGB24, 1, 1, first.data()));

    // Width 0: an empty texture and no pixels, so S = 0 on save and the entry is skipped at the next load.
    ASSERT_TRUE(oManager.AddLightmap(Id(1), LM::kFormatRGB24, 0, 4, first.data()));
    const LM::Lightmap* empty = oManager.GetLightmap(Id(1));
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(empty->pTexture, nullptr);
    EXPECT_EQ(empty->pTexture->GetWidth(), 0);
    EXPECT_EQ(empty->pPixels, nullptr);
    Entry zero{Id(1), LM::kFormatRGB24, 0, 4, {}, 0};
    Entry kept = Lightmap(Id(0), LM::kFormatRGB24, 1, 1, 0);
    kept.aPixels = second;
    const std::vector<u8> saved = Save();
    // The replaced lightmap still comes first: the replacement did not move it behind the later
    // one.
    EXPECT_EQ(saved, Record(2, {kept, zero}));
    oManager.Clear();
    Load(saved);
    EXPECT_EQ(oManager.GetLightmapCount(), 1u);
    oManager.RemoveLightmap(Id(0));
    EXPECT_EQ(oManager.GetLightmapCount(), 0u);
}

TEST_F(RuntimeLightmaps, KeepNoPixelsAndExportNothing) {
    Load(Record(2, {Lightmap(Id(0), LM::kFormatRGB24, 2, 2, 1)}));
    ASSERT_EQ(oManager.GetLightmapCount(), 1u);
    EXPECT_EQ(oManager.GetLightmap(Id(0))->pPixels, nullptr);
    EXPECT_FALSE(oManager.ExportLightmapToFile(Id(0), String((oWorld.oFolder / "out.tga").c_str())));
    // The size and format are saved, but with a byte count of 0, as there are no pixels left to
    // write. The manager skips such an entry when it loads it.
    EXPECT_EQ(Save(), Record(2, {Entry{Id(0), LM::kFormatRGB24, 2, 2, {}, 0}}));
}

// R5G6B5 0xF800 and 0x001F expand to 248, 0, 0 and 0, 0, 248 in a run-length 24-bit TGA an outside reader takes.
TEST_F(Lightmaps, ExportExpandsWordsIntoARunLengthTGA) {
    // The top five bits of 0xF800 are red, 31, and 31 shifted left by 3 is 248. The low bits stay
    // 0, so full red does not become 255.
    const u8 words[4] = {0x00, 0xF8, 0x1F, 0x00};  // little-endian
    ASSERT_TRUE(oManager.AddLightmap(Id(0), LM::kFormatR5G6B5, 2, 1, words));
    const std::string path = oWorld.oFolder / "red-blue.tga";
    ASSERT_TRUE(oManager.ExportLightmapToFile(Id(0), String(path.c_str())));
    EXPECT_FALSE(oManager.ExportLightmapToFile(Id(1), String(path.c_str()))) << "no lightmap";
    const std::vector<u8> file = ReadBytes(path);
    // A TGA header is 18 bytes long; the two fields read next, image type and bits per pixel, lie
    // within it.
    ASSERT_GE(file.size(), 18u);
    EXPECT_EQ(file[2], 10) << "run-length true colour";
    EXPECT_EQ(file[16], 24);
    u32 width = 0, height = 0, bytes = 0;
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosTGA(file.data(), u32(file.size()), width, height, bytes));
    std::vector<u8> decoded(6);
    ASSERT_TRUE(ImageUtils::DecompressTGA(file.data(), u32(file.size()), 2, 1, decoded.data()));
    EXPECT_EQ(decoded, (std::vector<u8>{248, 0, 0, 0, 0, 248}));

    // The checks with the engine's own decoder have run by now, so a machine without the tool
    // skips only the comparison with an outside reader.
    if (std::system("convert -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick's convert is missing";
    const std::string raw = oWorld.oFolder / "red-blue.rgb";
    ASSERT_EQ(std::system(("convert '" + path + "' -depth 8 'rgb:" + raw + "'").c_str()), 0);
    EXPECT_EQ(ReadBytes(raw), (std::vector<u8>{248, 0, 0, 0, 0, 248}));
}

TEST_F(Lightmaps, ImportTakesOnly24BitImages) {
    const u8 rgb[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    const u8 rgba[16] = {};
    const std::string image24 = oWorld.oFolder / "in24.tga", image32 = oWorld.oFolder / "in32.tga";
    ASSERT_TRUE(ImageUtils::WriteTGA(image24.c_str(), 2, 2, 3, rgb, true, false));
    ASSERT_TRUE(ImageUtils::WriteTGA(image32.c_str(), 2, 2, 4, rgba, false, false));
    // A lightmap in another format and size is present first, so the checks after the refused
    // imports can tell that it was not touched.
    const u8 words[2] = {0x1F, 0x00};
    ASSERT_TRUE(oManager.AddLightmap(Id(0), LM::kFormatR5G6B5, 1, 1, words));

    EXPECT_FALSE(oManager.ImportLightmapFromFile(Id(0), String(image32.c_str())));
    EXPECT_FALSE(oManager.ImportLightmapFromFile(Id(0), String((oWorld.oFolder / "none.tga").c_str())));
    EXPECT_FALSE(oManager.ImportLightmapFromFile(Id(0), String()));
    EXPECT_EQ(Pixels(oManager.GetLightmap(Id(0))), (std::vector<u8>{0x1F, 0x00})) << "the present one kept";

    // A successful import replaces the entry's format and size along with its pixels: 1 x 1 in
    // R5G6B5 becomes 2 x 2 in RGB24.
    ASSERT_TRUE(oManager.ImportLightmapFromFile(Id(0), String(image24.c_str())));
    const LM::Lightmap* imported = oManager.GetLightmap(Id(0));
    EXPECT_EQ(imported->iFormat, LM::kFormatRGB24) << "imported pixels are RGB24";
    EXPECT_EQ(Pixels(imported), std::vector<u8>(rgb, rgb + 12));
    EXPECT_FALSE(oManager.ImportLightmapFromFile(0x7777, String(image24.c_str()))) << "no such object";
}


// The picture is allocated from the header's sizes: a header that claims more pixels than its data can carry
// (raw, or 128 pixels to a 4-byte run packet) is refused before that, and a cut file before the decoder reads on.
TEST_F(Lightmaps, ImportRefusesAHeaderThatPromisesMoreThanTheFileHolds) {
    const u8 rgb[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    const std::string raw = oWorld.oFolder / "raw.tga", packed = oWorld.oFolder / "packed.tga";
    ASSERT_TRUE(ImageUtils::WriteTGA(raw.c_str(), 2, 2, 3, rgb, false, false));
    ASSERT_TRUE(ImageUtils::WriteTGA(packed.c_str(), 2, 2, 3, rgb, true, false));
    const auto variant = [&](const std::string& from, const char* name, u16 width, u16 height, size_t cut) {
        std::vector<u8> bytes = ReadBytes(from);
        // A TGA header holds the width at byte 12 and the height at byte 14, both little-endian.
        // The rest of the file stays as written, so only the claimed size changes.
        bytes[12] = u8(width), bytes[13] = u8(width >> 8), bytes[14] = u8(height), bytes[15] = u8(height >> 8);
        bytes.resize(bytes.size() - cut);
        const std::string path = oWorld.oFolder / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    };
    // 30000 x 30000 pixels would need 2.7 billion bytes raw. Even at 128 pixels to a 4-byte packet
    // they take 28,125,000 bytes, far more than these files hold. The last two cases keep the true
    // size and lose bytes from the end instead.
    const struct {
        const char* pWhat;
        std::string sPath;
    } cases[] = {
        {"raw 30000 x 30000 in 30 bytes", variant(raw, "huge-raw.tga", 30000, 30000, 0)},
        {"run-length 30000 x 30000 in a few packets", variant(packed, "huge-packed.tga", 30000, 30000, 0)},
        {"raw 2 x 2 one byte short", variant(raw, "short-raw.tga", 2, 2, 1)},
        {"run-length 2 x 2 short of its last packet's pixel", variant(packed, "short-packed.tga", 2, 2, 3)},
    };
    const u8 words[2] = {0x1F, 0x00};
    ASSERT_TRUE(oManager.AddLightmap(Id(0), LM::kFormatR5G6B5, 1, 1, words));
    for (const auto& c : cases) {
        LogRecorder log;
        const ContainerTest::ScopedHeap heap = ContainerTest::ScopedHeap::RecordingLargest();
        EXPECT_FALSE(oManager.ImportLightmapFromFile(Id(0), String(c.sPath.c_str()))) << c.pWhat;
        // The limit of 1 MiB leaves room for small requests such as strings, while a picture of
        // the claimed size would go far beyond it.
        EXPECT_LT(ContainerTest::LargestRequestHeap::sLargest.load(), 1u << 20) << c.pWhat << ": nothing allocated";
        EXPECT_TRUE(LogRecorder::Has("is shorter than its")) << c.pWhat;
    }
    EXPECT_EQ(Pixels(oManager.GetLightmap(Id(0))), (std::vector<u8>{0x1F, 0x00})) << "the present one kept";
    // The uncut run-length file is accepted, so the size check does not turn away a file that
    // holds just what its header promises.
    ASSERT_TRUE(oManager.ImportLightmapFromFile(Id(0), String(packed.c_str())));
    EXPECT_EQ(Pixels(oManager.GetLightmap(Id(0))), std::vector<u8>(rgb, rgb + 12)) << "the whole file is taken";
}

}  // namespace
