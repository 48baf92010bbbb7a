#pragma once

#include <string>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {
namespace MaterialTestSupport {

// Map objects that load without files: a name holding "missing" fails to load, any other loads. A clip whose
// name ends in a digit n loads n frames, the textures "<clip name>#0" to "#n-1"; a movie shows a texture of its
// own.
inline bool Loads(const String& name) { return std::string(name.CStr()).find("missing") == std::string::npos; }

struct FakeTexture : GFXTexture {
    static bool Make(Resource*& resource) { return (resource = new FakeTexture) != nullptr; }
    bool Load() override { return Loads(oName); }
};

struct FakeClip : GFXTextureClip {
    static bool Make(Resource*& resource) { return (resource = new FakeClip) != nullptr; }
    bool Load() override {
        if (!Loads(oName)) return false;
        const char last = oName.IsEmpty() ? 0 : oName.CStr()[oName.GetLength() - 1];
        const int frames = last >= '0' && last <= '9' ? last - '0' : 0;
        for (int i = 0; i < frames; ++i) {
            String frameName(oName);
            frameName += '#';
            frameName += static_cast<char>('0' + i);
            Resource* texture = GetFactory()->GetResource(kTypeTexture, frameName);
            AddTexture(static_cast<GFXTexture*>(texture));
            texture->Release();
        }
        return true;
    }
};

struct FakeRenderMap : GFXRenderMap {
    static bool Make(Resource*& resource) { return (resource = new FakeRenderMap) != nullptr; }
    bool Load() override { return Loads(oName); }
};

struct FakePixelMap : GFXPixelMap {
    static bool Make(Resource*& resource) { return (resource = new FakePixelMap) != nullptr; }
    bool Load() override { return Loads(oName); }
};

struct FakeMovie : MOVMovie {
    static bool Make(Resource*& resource) { return (resource = new FakeMovie) != nullptr; }
    FakeMovie() { pTexture = static_cast<GFXTexture*>(GetFactory()->CreateTemporaryResource(kTypeTexture)); }
    bool Load() override { return Loads(oName); }
};

// A work folder with the materials folder, the kernel's work path and mode, and a factory whose map types are
// the fakes above, for one test or one fuzz run. Without files on disk, the fakes stand for every map kind.
class MaterialWorld {
public:
    explicit MaterialWorld(Kernel::Mode mode = Kernel::kModeEditor) {
        Kernel* kernel = Kernel::GetInstance();
        iOldMode = kernel->iMode;
        kernel->iMode = mode;
        kernel->SetWorkPath(String((oFolder.Path() + "/").c_str()));
        kernel->pResourceFactory = &oFactory;
        FileManagerTestSupport::WriteFile(oFolder / "Resources/Materials/.keep", "");
        oFactory.SetResourceCreator(Resource::kTypeTexture, FakeTexture::Make);
        oFactory.SetResourceCreator(Resource::kTypeTextureClip, FakeClip::Make);
        oFactory.SetResourceCreator(Resource::kTypeRenderMap, FakeRenderMap::Make);
        oFactory.SetResourceCreator(Resource::kTypePixelMap, FakePixelMap::Make);
        oFactory.SetResourceCreator(Resource::kTypeMovie, FakeMovie::Make);
    }
    ~MaterialWorld() {
        for (Resource* resource : aHeld) resource->Release();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pResourceFactory = nullptr;
        kernel->SetWorkPath(String());
        kernel->iMode = iOldMode;
    }

    // Returns the resource of that type and name, loaded and registered; the world keeps a reference.
    template <class T>
    T* Get(Resource::Type type, const char* name) {
        Resource* resource = oFactory.GetResource(type, String(name));
        if (resource) aHeld.push_back(resource);
        return static_cast<T*>(resource);
    }
    // Returns a new material named `name`; the world keeps its reference.
    GFXMaterial* NewMaterial(const char* name) {
        GFXMaterial* material = nullptr;
        GFXMaterial::Create(material);
        material->SetName(String(name));
        aHeld.push_back(material);
        return material;
    }
    // Returns the path of the material's file.
    std::string MaterialPath(const char* name) const { return oFolder / ("Resources/Materials/" + std::string(name) + ".mat"); }

    FileManagerTestSupport::TempFolder oFolder;
    ResourceFactory oFactory;
    Kernel::Mode iOldMode;
    std::vector<Resource*> aHeld;
};

}  // namespace MaterialTestSupport
}  // namespace EngineCore
}  // namespace Veltane
