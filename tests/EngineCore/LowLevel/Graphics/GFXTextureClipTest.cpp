// Texture clips, cube textures and render maps as files: the bytes they write,
// what they read back, and the clip's frame for a time.
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureCube.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterialTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ResourceTestSupport::LogRecorder;

namespace TextureClipTest {
namespace {

// Low byte first: 512 becomes the bytes 00 02. The braces build the string from a list of
// characters, so zero bytes are kept instead of ending it.
std::string U16(u16 value) { return std::string{char(value & 0xFF), char(value >> 8)}; }
// The low half goes first, so 0x01020304 is laid out as 04 03 02 01.
std::string U32(u32 value) { return U16(u16(value & 0xFFFF)) + U16(u16(value >> 16)); }
// A length of four bytes, then the characters with no terminator: "bb" takes six bytes.
std::string Name(const std::string& name) { return U32(u32(name.size())) + name; }
// The magic is itself a length-prefixed name, so a header takes 4 + 3 + 1 = 8 bytes.
std::string Header(u8 version) { return Name("QmX") + char(version); }

// The name has to be set before Save or Load, since the file's path comes from it: a clip named
// "clip" is stored as TextureClips/clip.txc. The caller owns the returned reference and must
// release it.
template <class T>
T* NewNamed(const char* name) {
    T* resource = nullptr;
    EXPECT_TRUE(T::Create(resource));
    resource->SetName(String(name));
    return resource;
}

// A work folder with the kernel's factory, and the textures "a", "bb" and "c" registered in it.
class ClipWorld : public ResourceTestSupport::ResourceWorld {
public:
    ClipWorld() {
        // These must be created while the factory still has its texture creator, which is taken
        // away just below. After that only these three names can be found.
        for (const char* name : {"a", "bb", "c"})
            aTextures.push_back(static_cast<GFXTexture*>(oFactory.CreatePersistantResource(Resource::kTypeTexture,
                                                                                            String(name))));
        // A name nobody registered is not looked for on the disk.
        oFactory.SetResourceCreator(Resource::kTypeTexture, nullptr);
        // Saving writes into existing folders only.
        for (const char* folder : {"TextureClips", "TextureCubes", "RenderMaps"})
            Write((std::string(folder) + "/.keep").c_str(), "");
    }
    // Gives back the references taken in the constructor. This body runs before the base class is
    // torn down, so the factory still exists.
    ~ClipWorld() {
        for (GFXTexture* texture : aTextures) texture->Release();
    }
    void Write(const char* folderAndName, const std::string& bytes) const {
        ResourceTestSupport::WriteFile(sWork + "Resources/" + folderAndName, bytes);
    }
    std::string Read(const char* folderAndName) const {
        return ResourceTestSupport::ReadFile(sWork + "Resources/" + folderAndName);
    }
    // Tests pick textures by position: 0 is "a", 1 is "bb" and 2 is "c".
    std::vector<GFXTexture*> aTextures;
};

// Names in frame order; a texture used by two frames is listed twice.
std::vector<std::string> FrameNames(const GFXTextureClip* clip) {
    std::vector<std::string> names;
    for (u32 i = 0; i < clip->GetTextureCount(); ++i) names.push_back(clip->GetTextureAt(i)->GetName().CStr());
    return names;
}

TEST(GFXTextureClipTest, TheFrameForATimeIsTheFractionalPartTimesTheCount) {
    ClipWorld world;
    GFXTextureClip* clip = NewNamed<GFXTextureClip>("clip");
    EXPECT_EQ(nullptr, clip->GetTextureAtTime(0.5f)) << "an empty clip";
    // The same texture may fill several frames, and each one counts.
    GFXTexture* frames[4] = {world.aTextures[0], world.aTextures[1], world.aTextures[2], world.aTextures[0]};
    for (GFXTexture* frame : frames) ASSERT_TRUE(clip->AddTexture(frame));
    EXPECT_FALSE(clip->AddTexture(nullptr));
    EXPECT_EQ(4u, clip->GetTextureCount());
    // With four frames, 7.5 has the fraction 0.5, and 0.5 * 4 gives frame 2. Negative times wrap
    // from the end: -0.01 counts as 0.99, and 3.96 is cut down to frame 3.
    const struct {
        float fTime;
        u32 iFrame;
    } cases[] = {{0.0f, 0}, {0.24f, 0}, {0.25f, 1}, {0.99f, 3}, {1.0f, 0}, {-0.01f, 3}, {7.5f, 2}};
    for (const auto& c : cases) EXPECT_EQ(frames[c.iFrame], clip->GetTextureAtTime(c.fTime)) << c.fTime;
    clip->Release();
}

TEST(GFXTextureClipTest, RemovingADoubledTextureDropsBothFramesAndBothReferences) {
    ClipWorld world;
    GFXTexture* a = world.aTextures[0];
    GFXTexture* bb = world.aTextures[1];
    // Other owners already hold references, so the test compares against this starting count, not
    // a fixed number.
    const u32 before = a->GetRefCount();
    GFXTextureClip* clip = NewNamed<GFXTextureClip>("clip");
    ASSERT_TRUE(clip->AddTexture(a));
    ASSERT_TRUE(clip->AddTexture(bb, 7));
    ASSERT_TRUE(clip->AddTexture(a));
    EXPECT_EQ(before + 2, a->GetRefCount());
    // Removal goes by texture, not by frame: both frames of "a" go, and the two references taken
    // by AddTexture go with them.
    clip->RemoveTexture(a);
    EXPECT_EQ(before, a->GetRefCount());
    EXPECT_EQ(std::vector<std::string>{"bb"}, FrameNames(clip));
    clip->RemoveTextureAt(5);  // past the end: nothing
    EXPECT_EQ(1u, clip->GetTextureCount());
    clip->Release();
}

TEST(GFXTextureClipTest, WritesAndReadsItsFile) {
    ClipWorld world;
    GFXTextureClip* clip = NewNamed<GFXTextureClip>("clip");
    ASSERT_TRUE(clip->AddTexture(world.aTextures[1]));
    ASSERT_TRUE(clip->AddTexture(world.aTextures[0]));
    ASSERT_TRUE(clip->Save());
    // Frames are written in the order they were added, "bb" before "a", which is not the order of
    // registration.
    EXPECT_EQ(Header(1) + U32(2) + Name("bb") + Name("a"), world.Read("TextureClips/clip.txc"));
    clip->Release();

    // Four frames listed, one of them missing: left out with a warning.
    world.Write("TextureClips/four.txc", Header(1) + U32(4) + Name("a") + Name("gone") + Name("bb") + Name("c"));
    // The recorder has to exist before Load for the warning to be caught.
    LogRecorder log;
    GFXTextureClip* four = NewNamed<GFXTextureClip>("four");
    ASSERT_TRUE(four->Load());
    EXPECT_EQ((std::vector<std::string>{"a", "bb", "c"}), FrameNames(four));
    EXPECT_TRUE(log.Has("3 Could not load texture"));
    // Load appends; Reload empties first.
    ASSERT_TRUE(four->Load());
    // The second Load adds its three frames to the three already there.
    EXPECT_EQ(6u, four->GetTextureCount());
    ASSERT_TRUE(four->Reload());
    EXPECT_EQ(3u, four->GetTextureCount());
    four->Release();
}

TEST(GFXTextureClipTest, ADamagedFileAddsNoFrame) {
    // Each body breaks one length. The first announces three frames but holds two names; the third
    // has a name claiming 100 bytes with two left; the last has two bytes where the count needs
    // four.
    const struct {
        const char* sName;
        std::string sBody;
    } cases[] = {
        {"more frames than bytes", U32(3) + Name("a") + Name("bb")},
        {"the largest count", U32(0xFFFFFFFFu) + Name("a")},
        {"a name past the end", U32(2) + Name("a") + U32(100) + "bb"},
        {"no count", U16(1)},
    };
    for (const auto& c : cases) {
        // A new world for each case, so no file or resource carries over from the one before.
        ClipWorld world;
        world.Write("TextureClips/bad.txc", Header(1) + c.sBody);
        LogRecorder log;
        GFXTextureClip* clip = NewNamed<GFXTextureClip>("bad");
        EXPECT_FALSE(clip->Load()) << c.sName;
        // Loading is all or nothing: the first three bodies start with a readable "a", and even
        // that frame must not stay in the clip.
        EXPECT_EQ(0u, clip->GetTextureCount()) << c.sName;
        EXPECT_TRUE(log.Has("is damaged")) << c.sName;
        clip->Release();
    }
}

TEST(GFXTextureCubeTest, ItsFileIsTheHeaderAlone) {
    ClipWorld world;
    GFXTextureCube* cube = NewNamed<GFXTextureCube>("cube");
    ASSERT_TRUE(cube->Save());
    EXPECT_EQ(Header(1), world.Read("TextureCubes/cube.tcm"));
    EXPECT_FALSE(cube->CreateNormalizationCubemap(64, 0));
    Array<ResourceRef, 0> references;
    EXPECT_FALSE(cube->SearchReferencedResources(Resource::kTypeAll, references, false, false));
    cube->Release();

    // Bytes after the header are ignored, by Load and Reload alike.
    world.Write("TextureCubes/extra.tcm", Header(1) + "extra bytes after the header");
    // The magic lacks its length prefix here, so its own characters stand where the length
    // belongs.
    world.Write("TextureCubes/bad.tcm", "QmZ" + std::string(1, '\1'));
    GFXTextureCube* extra = NewNamed<GFXTextureCube>("extra");
    EXPECT_TRUE(extra->Load());
    EXPECT_TRUE(extra->Reload());
    extra->Release();
    LogRecorder log;
    GFXTextureCube* bad = NewNamed<GFXTextureCube>("bad");
    EXPECT_FALSE(bad->Load());
    EXPECT_TRUE(log.Has("corrupted"));
    bad->Release();
}

TEST(GFXRenderMapTest, WritesAndReadsItsFlagsAndDesiredSize) {
    ClipWorld world;
    // Maps make their textures through the factory.
    world.oFactory.SetResourceCreator(Resource::kTypeTexture, MaterialTestSupport::FakeTexture::Make);
    GFXRenderMap* map = NewNamed<GFXRenderMap>("map");
    // Four different bytes, and below two different sides, so a swapped byte order or swapped
    // width and height would show in the file.
    map->SetRenderMapFlags(0x01020304u);
    map->SetDesiredWidth(512);
    map->SetDesiredHeight(128);
    ASSERT_TRUE(map->Save());
    const std::string golden = Header(1) + U32(0x01020304u) + U16(512) + U16(128);
    EXPECT_EQ(golden, world.Read("RenderMaps/map.rmp"));
    map->Release();

    // The same name as the released map, so Load reads the file just saved.
    GFXRenderMap* loaded = NewNamed<GFXRenderMap>("map");
    ASSERT_TRUE(loaded->Load());
    EXPECT_EQ(0x01020304u, loaded->GetRenderMapFlags());
    EXPECT_EQ(512, loaded->GetDesiredWidth());
    EXPECT_EQ(128, loaded->GetDesiredHeight());
    Array<ResourceRef, 0> references;
    EXPECT_FALSE(loaded->SearchReferencedResources(Resource::kTypeAll, references, false, false));
    // Reload starts again from an empty colour texture and no depth texture.
    const GFXTexture* colour = loaded->GetColorTexture();
    ASSERT_NE(nullptr, colour);
    ASSERT_TRUE(loaded->Reload());
    ASSERT_NE(nullptr, loaded->GetColorTexture());
    EXPECT_EQ(0, loaded->GetColorTexture()->GetWidth());
    EXPECT_EQ(nullptr, loaded->GetDepthTexture());
    loaded->Release();

    // Cut short: refused, the map keeps its values.
    world.Write("RenderMaps/short.rmp", Header(1) + U32(7) + U16(64));
    LogRecorder log;
    GFXRenderMap* cut = NewNamed<GFXRenderMap>("short");
    EXPECT_FALSE(cut->Load());
    // The flags value 7 is complete in the file and only the height is missing, yet the flags stay
    // 0: nothing is applied until the whole body has been read.
    EXPECT_EQ(0u, cut->GetRenderMapFlags());
    EXPECT_EQ(GFXRenderMap::kDefaultDesiredSide, cut->GetDesiredWidth());
    EXPECT_TRUE(log.Has("is damaged"));
    cut->Release();
}

}  // namespace
}  // namespace TextureClipTest
