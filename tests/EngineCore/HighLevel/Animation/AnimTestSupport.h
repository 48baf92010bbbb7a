#pragma once

#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimCurve.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Graphics/MeshTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Veltane {
namespace EngineCore {
namespace AnimTestSupport {

using BufferTestSupport::BlockFile;
using BufferTestSupport::Releaser;
using MeshTestSupport::Bytes;
using MeshTestSupport::ZlibKey;
using ResourceTestSupport::LogRecorder;

typedef std::unique_ptr<AnimClip, Releaser> ClipPtr;
typedef std::unique_ptr<AnimBank, Releaser> BankPtr;

// Creates an empty clip, expecting success.
inline ClipPtr NewClip() {
    Crc32::Init();
    AnimClip* clip = nullptr;
    EXPECT_TRUE(AnimClip::Create(clip));
    return ClipPtr(clip);
}

// Creates an empty bank, expecting success.
inline BankPtr NewBank() {
    AnimBank* bank = nullptr;
    EXPECT_TRUE(AnimBank::Create(bank));
    return BankPtr(bank);
}

// A Vector3 curve section as the file stores it: the section size, key type 1, the block size, then each key's
// frame and components; `declared` replaces the block size when given.
inline Bytes& Vector3CurveSection(Bytes& b, const std::vector<std::pair<u32, Vector3>>& keys,
                                  u32 declared = 0xFFFFFFFE) {
    const u32 block = u32(keys.size()) * 16;
    b.U32(1 + 4 + block).U8(AnimCurve::kKeyTypeVector3).U32(declared == 0xFFFFFFFE ? block : declared);
    for (const auto& key : keys) b.U32(key.first).Vec(key.second.x, key.second.y, key.second.z);
    return b;
}

// Returns the bytes of a whole clip or bank file written by the resource's own writer.
template <class R>
std::vector<u8> SaveResourceBytes(const R& resource) {
    BlockFile file;
    Resource::WriteFileHeader(file, Resource::kHeaderKindX, R::kFileVersion);
    EXPECT_TRUE(resource.SaveContent(file));
    return file.Bytes();
}
inline std::vector<u8> SaveClipBytes(const AnimClip& clip) { return SaveResourceBytes(clip); }
inline std::vector<u8> SaveBankBytes(const AnimBank& bank) { return SaveResourceBytes(bank); }

// Reads a whole clip or bank file held in memory as Load reads the file it opened.
template <class R>
bool LoadResourceBytes(R& resource, const std::vector<u8>& bytes) {
    BlockFile file(bytes);
    u8 kind = 0, version = 0;
    return Resource::ReadFileHeader(file, kind, version) && resource.LoadContent(file, version);
}
inline bool LoadClipBytes(AnimClip& clip, const std::vector<u8>& bytes) { return LoadResourceBytes(clip, bytes); }
inline bool LoadBankBytes(AnimBank& bank, const std::vector<u8>& bytes) { return LoadResourceBytes(bank, bytes); }

// A work folder, the kernel's work path and a resource factory whose clip creator records every clip it makes,
// for one test.
class AnimWorld {
public:
    AnimWorld() {
        Crc32::Init();
        Made().clear();
        sWork = oFolder / "work/";
        Kernel* kernel = Kernel::GetInstance();
        kernel->SetWorkPath(String(sWork.c_str()));
        kernel->pResourceFactory = &oFactory;
        oFactory.SetResourceCreator(Resource::kTypeAnimClip, RecordingCreate);
        // Savers write into the type folders; they do not make them.
        for (Resource::Type type : {Resource::kTypeAnimClip, Resource::kTypeAnimBank}) {
            const std::string path = PathOf(type, "x");
            FileManagerTestSupport::WriteFile(path.substr(0, path.rfind('/') + 1) + ".keep", "");
        }
    }
    ~AnimWorld() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->pResourceFactory = nullptr;
        kernel->SetWorkPath(String());
    }
    // Returns the path of a resource file of the type under the work folder.
    std::string PathOf(Resource::Type type, const char* name) const {
        String path;
        EXPECT_TRUE(ResourceFactory::BuildResourcePath(type, String(), String(name), nullptr, path));
        return path.CStr();
    }
    // Makes a clip registered under `name`, with one key at `frame`; the caller owns the returned reference.
    AnimClip* RegisterClip(const char* name, u32 frame = 0) {
        AnimClip* clip = static_cast<AnimClip*>(oFactory.CreatePersistantResource(Resource::kTypeAnimClip, String(name)));
        EXPECT_NE(nullptr, clip);
        if (clip && clip->AddChannel(String("Root"))) {
            AnimChannel* channel = clip->GetChannel(Crc32::Compute(String("Root")));
            channel->AddTrack(AnimTrack::kTypeTranslation);
            AnimCurve& curve = channel->GetTrack(AnimTrack::kTypeTranslation)->GetCurve();
            curve.SetKeyType(AnimCurve::kKeyTypeVector3);
            curve.AddKey(frame, Vector3(1, 2, 3));
        }
        return clip;
    }
    // Every clip the factory's creator made since the world began, in order.
    static std::vector<Resource*>& Made() {
        static std::vector<Resource*> made;
        return made;
    }

    FileManagerTestSupport::TempFolder oFolder;
    std::string sWork;
    ResourceFactory oFactory;

private:
    static bool RecordingCreate(Resource*& resource) {
        AnimClip* clip = nullptr;
        const bool made = AnimClip::Create(clip);
        resource = clip;
        if (made) Made().push_back(clip);
        return made;
    }
};

}  // namespace AnimTestSupport
}  // namespace EngineCore
}  // namespace Veltane
