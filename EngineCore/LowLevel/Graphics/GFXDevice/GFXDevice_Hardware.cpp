// Front ends of the device objects that mirror the engine's textures.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Veltane {
namespace EngineCore {

bool GFXDevice::CreateHardwareTexture2D(u32& handle, u32 format, u16 width, u16 height, u8 levelCount, u32 usage,
                                        const void* data, u32 dataFormat, u32& uploadBuffer, GFXColor borderColor) {
    switch (eDriver) {
        case kDriverGL:
            return CreateHardwareTexture2D_GL(handle, format, width, height, levelCount, usage, data, dataFormat,
                                              uploadBuffer, borderColor);
        default:
            return false;
    }
}

bool GFXDevice::UpdateHardwareTexture2D(u32 handle, u32 level, u16 x, u16 y, u16 width, u16 height,
                                        u16 rowLength, const void* data, u32 dataFormat, u32 uploadBuffer) {
    switch (eDriver) {
        case kDriverGL:
            return UpdateHardwareTexture2D_GL(handle, level, x, y, width, height, rowLength, data, dataFormat,
                                              uploadBuffer);
        default:
            return false;
    }
}

void GFXDevice::DestroyHardwareTexture2D(u32 handle, u32 uploadBuffer) {
    if (eDriver == kDriverGL) DestroyHardwareTexture2D_GL(handle, uploadBuffer);
}

bool GFXDevice::CreateHardwareRenderBuffer(u32& handle, u32 format, u16 width, u16 height) {
    switch (eDriver) {
        case kDriverGL:
            return CreateHardwareRenderBuffer_GL(handle, format, width, height);
        default:
            return false;
    }
}

void GFXDevice::DestroyHardwareRenderBuffer(u32 handle) {
    if (eDriver == kDriverGL) DestroyHardwareRenderBuffer_GL(handle);
}

}  // namespace EngineCore
}  // namespace Veltane
