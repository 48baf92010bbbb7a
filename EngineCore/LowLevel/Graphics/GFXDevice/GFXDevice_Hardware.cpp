// Front ends of the device objects that mirror the engine's vertex buffers,
// index buffers and textures. The caller owns every name handed out and
// passes it back for updates and destruction.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The back ends this platform lacks change nothing, the caller's names included; a device without a back end
// hands out no name.
bool RefuseCreation(u32 driver, u32& handle, u32* uploadBuffer = nullptr) {
    // Both paths return false, so the result alone does not tell the caller whether its names were
    // overwritten. Only 2D textures pass an uploadBuffer, having a second name to clear.
    if (GFXDevice::IsInactiveDriver(driver)) return false;
    handle = 0;
    if (uploadBuffer) *uploadBuffer = 0;
    return false;
}

}  // namespace

// The driver is chosen at run time, and GL is the one back end with an implementation to call.
// Another back end needs a case in each create and update function, and a branch in each destroy
// function, which test for GL with a plain if.
bool GFXDevice::CreateHardwareVertexBuffer(u32& handle, u32 vertexFormat, u32 size, u32 usage) {
    switch (eDriver) {
        case kDriverGL:
            return CreateHardwareVertexBuffer_GL(handle, vertexFormat, size, usage);
        default:
            return RefuseCreation(eDriver, handle);
    }
}

// The handle comes by value, so a refused update has no name to reset and simply returns false.
bool GFXDevice::UpdateHardwareVertexBuffer(u32 handle, u32 offset, u32 size, const void* data, u8 option) {
    switch (eDriver) {
        case kDriverGL:
            return UpdateHardwareVertexBuffer_GL(handle, offset, size, data, option);
        default:
            return false;
    }
}

// The caller's copy of the name is not cleared: after this call it still holds the old number and
// must not be used again. For drivers other than GL nothing happens.
void GFXDevice::DestroyHardwareVertexBuffer(u32 handle) {
    if (eDriver == kDriverGL) DestroyHardwareVertexBuffer_GL(handle);
}

bool GFXDevice::CreateHardwareIndexBuffer(u32& handle, u32 indexSize, u32 size, u32 usage) {
    switch (eDriver) {
        case kDriverGL:
            return CreateHardwareIndexBuffer_GL(handle, indexSize, size, usage);
        default:
            return RefuseCreation(eDriver, handle);
    }
}

bool GFXDevice::UpdateHardwareIndexBuffer(u32 handle, u32 offset, u32 size, const void* data, u8 option) {
    switch (eDriver) {
        case kDriverGL:
            return UpdateHardwareIndexBuffer_GL(handle, offset, size, data, option);
        default:
            return false;
    }
}

void GFXDevice::DestroyHardwareIndexBuffer(u32 handle) {
    if (eDriver == kDriverGL) DestroyHardwareIndexBuffer_GL(handle);
}

// Render buffers have no update function here, only creation and destruction, so a new size takes
// a new buffer.
bool GFXDevice::CreateHardwareRenderBuffer(u32& handle, u32 format, u16 width, u16 height) {
    switch (eDriver) {
        case kDriverGL:
            return CreateHardwareRenderBuffer_GL(handle, format, width, height);
        default:
            return RefuseCreation(eDriver, handle);
    }
}

void GFXDevice::DestroyHardwareRenderBuffer(u32 handle) {
    if (eDriver == kDriverGL) DestroyHardwareRenderBuffer_GL(handle);
}

// Two names come back, handle and uploadBuffer. The caller has to keep them together, since both
// the update and the destruction take the pair.
bool GFXDevice::CreateHardwareTexture2D(u32& handle, u32 format, u16 width, u16 height, u8 levelCount, u32 usage,
                                        const void* data, u32 dataFormat, u32& uploadBuffer, GFXColor borderColor) {
    switch (eDriver) {
        case kDriverGL:
            return CreateHardwareTexture2D_GL(handle, format, width, height, levelCount, usage, data, dataFormat,
                                              uploadBuffer, borderColor);
        default:
            // Passing both names keeps a device without a back end from leaving an old upload
            // buffer beside a zero handle.
            return RefuseCreation(eDriver, handle, &uploadBuffer);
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

// Takes the upload buffer too, as it was handed out with the texture and no other function here
// destroys it.
void GFXDevice::DestroyHardwareTexture2D(u32 handle, u32 uploadBuffer) {
    if (eDriver == kDriverGL) DestroyHardwareTexture2D_GL(handle, uploadBuffer);
}

// One size serves as width and height, because the faces of a cube map are square. There is no
// upload buffer, so a refusal has only the handle to clear.
bool GFXDevice::CreateHardwareTextureCUBE(u32& handle, u32 format, u16 size, u8 levelCount,
                                          const void* const* faceData, u32 dataFormat) {
    switch (eDriver) {
        case kDriverGL:
            return CreateHardwareTextureCUBE_GL(handle, format, size, levelCount, faceData, dataFormat);
        default:
            return RefuseCreation(eDriver, handle);
    }
}

// Differs from the 2D update in taking an array of data pointers, and neither a row length nor an
// upload buffer.
bool GFXDevice::UpdateHardwareTextureCUBE(u32 handle, u32 level, u16 x, u16 y, u16 width, u16 height,
                                          const void* const* faceData, u32 dataFormat) {
    switch (eDriver) {
        case kDriverGL:
            return UpdateHardwareTextureCUBE_GL(handle, level, x, y, width, height, faceData, dataFormat);
        default:
            return false;
    }
}

void GFXDevice::DestroyHardwareTextureCUBE(u32 handle) {
    if (eDriver == kDriverGL) DestroyHardwareTextureCUBE_GL(handle);
}

}  // namespace EngineCore
}  // namespace Veltane
