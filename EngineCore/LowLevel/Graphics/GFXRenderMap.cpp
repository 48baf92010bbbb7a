#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

GFXRenderMap::GFXRenderMap() : Resource(kTypeRenderMap), pColorTexture(nullptr) {
    SetFlags(kFlagCanBeSaved);
    // The texture stays empty until the renderer sizes it to the frame buffer.
    if (ResourceFactory* factory = GetFactory())
        pColorTexture = static_cast<GFXTexture*>(factory->CreateTemporaryResource(kTypeTexture));
}

GFXRenderMap::~GFXRenderMap() {
    if (pColorTexture) pColorTexture->Release();
    pColorTexture = nullptr;
}

bool GFXRenderMap::Create(GFXRenderMap*& resource) {
    resource = new GFXRenderMap;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate render map.");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
