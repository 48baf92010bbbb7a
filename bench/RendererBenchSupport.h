#pragma once
// What the renderer's frame benchmarks share: a renderer that counts the draws it hands the device, and an
// initialised device on the headless window, in the kernel with an object and a resource factory.
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstdlib>

namespace RendererBenchSupport {

using namespace Veltane::EngineCore;

// The renderer, counting the draws it hands the device.
struct CountingRenderer : Renderer {
    bool DrawCurrentGeometry(bool wireframe, bool invert, u32 pass, float opacity, float depthOffset,
                             float lineWidth) override {
        ++iDraws;
        return Renderer::DrawCurrentGeometry(wireframe, invert, pass, opacity, depthOffset, lineWidth);
    }
    u64 iDraws = 0;
};

// The device on llvmpipe (two rasteriser threads unless the environment says otherwise) at the size, made the
// kernel's with the factories; bReady tells whether it started.
class KernelDevice {
public:
    KernelDevice(u16 width, u16 height) : iWidth(width), iHeight(height) {
        setenv("GALLIUM_DRIVER", "llvmpipe", 0);
        setenv("LP_NUM_THREADS", "2", 0);
        Crc32::Init();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pObjectFactory = &oObjects;
        kernel->pResourceFactory = &oResources;
        kernel->pGFXDevice = &oDevice;
        bReady = oDevice.Init(0, 0, width, height, false, true, 0, false, GFXDeviceGL_EGL::GetHeadlessWindow(), false,
                              false);
    }
    ~KernelDevice() {
        oDevice.Shutdown();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pGFXDevice = nullptr;
        kernel->pResourceFactory = nullptr;
        kernel->pObjectFactory = nullptr;
    }
    KernelDevice(const KernelDevice&) = delete;
    KernelDevice& operator=(const KernelDevice&) = delete;

    u16 iWidth, iHeight;
    ObjectFactory oObjects;
    ResourceFactory oResources;
    GFXDevice oDevice;
    bool bReady = false;
};

// A material of one flat colour: emissive only, no fog; the caller releases it.
inline GFXMaterial* FlatMaterial(GFXColor colour) {
    GFXMaterial* material = nullptr;
    GFXMaterial::Create(material);
    material->SetEmissiveColor(colour);
    material->SetAmbientColor(0x000000FFu);
    material->SetDiffuseColor(0x000000FFu);
    material->SetSpecularColor(0x000000FFu);
    material->SetUseFog(false);
    return material;
}

}  // namespace RendererBenchSupport
