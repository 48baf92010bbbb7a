#pragma once

#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"
#include "tests/EngineCore/HighLevel/Object/ObjectRecordTestSupport.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace SceneFileTest {

using namespace Veltane::EngineCore;
using FileManagerTestSupport::ReadFile;
using FileManagerTestSupport::TempFolder;
using FileManagerTestSupport::WriteFile;
using ObjectRecordTest::Bytes;
using ObjectRecordTest::ByteVector;

// Every log line while it lives, messages included, as "<category> <text>".
using LogLines = ResourceTestSupport::LogRecorder;

// A work folder and the kernel's scene, resource and object model factories in the given mode, as the player has
// them when it loads scenes. Textures made with Texture are registered under their names.
struct SceneFileWorld {
    explicit SceneFileWorld(Kernel::Mode mode = Kernel::kModeRuntime) {
        Crc32::Init();
        ObjectTest::SharedFactory();
        sWork = oFolder / "work/";
        // Saving writes into the scene folders; it does not make them.
        WriteFile(sWork + "Scenes/Levels/.keep", "");
        Kernel* kernel = Kernel::GetInstance();
        iPreviousMode = kernel->iMode;
        kernel->iMode = mode;
        kernel->SetWorkPath(String(sWork.c_str()));
        kernel->pResourceFactory = &oResources;
        kernel->pSceneFactory = &oScenes;
        kernel->pObjectModelFactory = &oModels;
    }
    ~SceneFileWorld() {
        for (Resource* texture : aTextures) texture->Release();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pResourceFactory = nullptr;
        kernel->pSceneFactory = nullptr;
        kernel->pObjectModelFactory = nullptr;
        kernel->SetWorkPath(String());
        kernel->iMode = iPreviousMode;
    }

    // The path a scene of that name is read from.
    std::string ReadPath(const std::string& name) const {
        const size_t slash = name.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
        return sWork + folder + "Scenes/" + name.substr(folder.size()) + ".scn";
    }
    // The path a scene of that name is written to.
    std::string WritePath(const std::string& name) const { return sWork + "Scenes/" + name + ".scn"; }

    // Writes a scene file at the reading path: the header (magic as a string, version byte), then the body.
    void WriteScene(const std::string& name, const std::string& magic, u8 version, const ByteVector& body) const {
        Bytes bytes;
        bytes.Str(magic).U8(version).Raw(body);
        WriteFile(ReadPath(name), std::string(bytes.v.begin(), bytes.v.end()));
    }

    // A registered texture of that name; the world keeps the test's reference.
    GFXTexture* Texture(const char* name) {
        Resource* texture = oResources.CreatePersistantResource(Resource::kTypeTexture, String(name));
        aTextures.push_back(texture);
        return static_cast<GFXTexture*>(texture);
    }

    TempFolder oFolder;
    std::string sWork;
    ResourceFactory oResources;
    SceneFactory oScenes;
    ObjectModelFactory oModels;
    std::vector<Resource*> aTextures;
    Kernel::Mode iPreviousMode;
};

// The parts of a hand-made scene body; each item is written only when the version holds it, by the layout of the
// file format written out independently of the engine's reader.
struct BodyParts {
    std::vector<ByteVector> aObjects;    // object records, one list (or, before version 7, the first list)
    u32 iCamera = 0xFFFFFFFFu;
    std::vector<std::pair<std::string, u32>> aTags;
    float fFogDensity = 0.25f;
    float fContrast = 4.0f;
    u32 iAmbient = 0x11223344u;
    u32 iBackground = 0x55667788u;
    u32 iShadowAmbient = 0x99AABBCCu;
    ByteVector aEdition;
    // Counts written in place of the true ones, to show how a reader takes impossible ones.
    std::optional<u32> oObjectCount, oTagCount, oResourceCount;
};

// Writes a body of `version` holding exactly the items that version has, the objects in its first list.
inline ByteVector LegacyBody(u8 version, const BodyParts& p) {
    Bytes b;
    auto section = [&](const ByteVector& content) { b.Section(content); };
    auto floats = [](std::initializer_list<float> values) {
        Bytes content;
        for (float value : values) content.F32(value);
        return content.v;
    };
    if (version >= 24) section(Bytes().U32(p.oResourceCount.value_or(0)).v);
    if (version >= 10) section(floats({0.5f, 0.25f, 0.125f, 0.0625f}));
    section(Bytes().F32(p.fFogDensity).U32(0x10203040u).v);
    if (version >= 17) section(floats({0.1f, 1.1f, 1.2f, 1.3f}));
    if (version >= 17) section(floats({0.2f, 0.3f, 0.4f, 0.5f}));
    if (version >= 32) section(floats({p.fContrast, 1.0f, 1.0f}));
    if (version >= 13) section(floats({1.5f, 0.6f, 2.0f}));
    if (version >= 20) section(floats({0.7f, 0.8f, 0.9f, 0.4f}));
    if (version >= 29) section(floats({0.1f, 0.2f, 0.3f, 0.4f, 0.5f}));
    if (version >= 29) section(floats({0.6f, 0.7f, 0.8f, 0.9f, 0.15f}));
    if (version >= 2) section(Bytes().U32(p.iAmbient).v);
    if (version >= 3) section(Bytes().U32(p.iBackground).Str("").v);
    if (version >= 19) section(Bytes().U32(0x01020304u).Str("").Str("").Str("").Str("").Str("").Str("").v);
    if (version >= 31) section({});
    if (version >= 4) section(Bytes().U32(p.iShadowAmbient).v);
    const u32 lists = version >= 7 ? 1 : 7;
    for (u32 list = 0; list < lists; ++list) {
        const std::vector<ByteVector> none;
        const std::vector<ByteVector>& records = list == 0 ? p.aObjects : none;
        b.U32(list == 0 && p.oObjectCount ? *p.oObjectCount : u32(records.size()));
        for (const ByteVector& record : records) section(record);
    }
    if (version >= 6) b.U32(p.iCamera);
    if (version >= 12) {
        Bytes tags;
        tags.U32(p.oTagCount.value_or(u32(p.aTags.size())));
        for (const auto& tag : p.aTags) tags.Str(tag.first).U32(tag.second);
        section(tags.v);
    }
    for (u8 from : {8, 9, 16, 18, 22}) {
        if (version >= from) section({});
    }
    section(p.aEdition);
    return b.v;
}

// A bare object record of the current version with that ID, type, status and no blocks' parts.
inline ByteVector ObjectRecord(u32 id, u32 status = Object::kStatusVisible) {
    ObjectRecordTest::RecordFields fields;
    fields.iID = id;
    fields.iStatus = status;
    return ObjectRecordTest::RecordBytes(fields);
}

}  // namespace SceneFileTest
