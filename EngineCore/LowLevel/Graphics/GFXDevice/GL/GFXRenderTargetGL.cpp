// The OpenGL bodies of the render target: copies of what was drawn.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The internal format a copy gives a texture of the format; 0 copies nothing.
GLenum CopyFormat(u32 format) {
    switch (format) {
        case 0: return 0;
        // A depth internal format makes glCopyTexImage2D take its pixels from the depth buffer
        // instead of the colour buffer.
        case 14: case 15: case 16: case 17: return GL_DEPTH_COMPONENT;
        case 3: case 5: case 7: case 9: case 12: case 13: case 20: case 21: return GL_RGBA;
        // Every number not listed above lands here and is copied without alpha.
        default: return GL_RGB;
    }
}

// Maps a pixel buffer's format to the one glReadPixels takes; 0 marks a format the caller has to
// refuse.
GLenum ReadFormat(u32 pixelFormat) {
    switch (pixelFormat) {
        case GFXPixelBuffer::kPixelFormatRGB: return GL_RGB;
        case GFXPixelBuffer::kPixelFormatRGBA: return GL_RGBA;
        case GFXPixelBuffer::kPixelFormatBGR: return GL_BGR;
        case GFXPixelBuffer::kPixelFormatBGRA: return GL_BGRA;
        default: return 0;
    }
}

}  // namespace

// Makes the target current through its device for the length of a copy, then puts the device's target back.
class GFXRenderTarget::CurrentScope {
public:
    explicit CurrentScope(GFXRenderTarget* target)
        : pDevice(target->pDeviceContext ? target->pDeviceContext->pDevice : nullptr),
          pPrevious(pDevice ? pDevice->oInputDatas.pRenderTarget : nullptr) {
        // The scope's own reference keeps the previous target alive until the destructor has
        // handed it back to the device.
        if (pPrevious) pPrevious->AddRef();
        if (pDevice) pDevice->SetRenderTarget(target);
    }
    ~CurrentScope() {
        if (pDevice) pDevice->SetRenderTarget(pPrevious);
        if (pPrevious) pPrevious->Release();
    }

private:
    // Declared before pPrevious: members are initialised in this order, and pPrevious is read
    // through pDevice.
    GFXDevice* pDevice;
    GFXRenderTarget* pPrevious;
};

bool GFXRenderTarget::CopyToTexture_GL(GFXTexture* texture) {
    if (!texture || !pDeviceContext) return false;
    CurrentScope current(this);
    GFXDeviceContext::ForgetTextureBindings_GL();
    // The entry point is tested first because a driver without multitexturing has only the one
    // unit.
    if (glDriver[kGLSlot_glActiveTextureARB]) GLCALL(glActiveTextureARB)(GL_TEXTURE0);
    const GLenum target = texture->bRectangle ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
    // Fixed-function GL prefers the rectangle target when both are enabled on a unit, so the other
    // one is switched off.
    GLCALL(glDisable)(texture->bRectangle ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB);
    GLCALL(glEnable)(target);
    GLCALL(glBindTexture)(target, texture->iGLName);
    const u16 width = pDeviceContext->iWidth;
    const u16 height = pDeviceContext->iHeight;
    // Equal sizes let the copy define level 0 anew, in the internal format chosen for the texture.
    if (texture->iWidth == width && texture->iHeight == height) {
        const GLenum format = CopyFormat(texture->eFormat);
        if (format != 0) GLCALL(glCopyTexImage2D)(target, 0, format, 0, 0, width, height, 0);
    } else {
        // Only the lower-left part that both hold is copied.
        const u16 copyWidth = texture->iWidth < width ? texture->iWidth : width;
        const u16 copyHeight = texture->iHeight < height ? texture->iHeight : height;
        // Writes into the storage the texture already has: a 1024x512 texture and an 800x600
        // target copy 800x512, and the remaining texels stay as they were.
        GLCALL(glCopyTexSubImage2D)(target, 0, 0, 0, 0, 0, copyWidth, copyHeight);
    }
    return true;
}

bool GFXRenderTarget::CopyToPixelBuffer_GL(GFXPixelBuffer* buffer, u16 x, u16 y, u16 width, u16 height) {
    if (!buffer || !pDeviceContext) return false;
    const GLenum format = ReadFormat(buffer->GetPixelFormat());
    if (format == 0) {
        Log::ErrorF(kLogCategoryRendering, "Unsupported pixel buffer format : %u", buffer->GetPixelFormat());
        return false;
    }
    // Clamped without sign: a region starting at or past an edge holds nothing to read.
    const u16 targetWidth = pDeviceContext->iWidth;
    const u16 targetHeight = pDeviceContext->iHeight;
    // With a target 800 wide, x = 600 and width = 300 read 200 columns; x = 800 reads none, which
    // counts as success below.
    const u32 readWidth = x < targetWidth ? (width < targetWidth - x ? width : targetWidth - x) : 0;
    const u32 readHeight = y < targetHeight ? (height < targetHeight - y ? height : targetHeight - y) : 0;
    if (readWidth == 0 || readHeight == 0) return true;
    // The clamped size is what must fit, and rows are stored readWidth pixels apart, not width.
    if (!buffer->GetPixelData() || u64(buffer->GetPixelCount()) < u64(readWidth) * readHeight) {
        Log::ErrorF(kLogCategoryRendering, "Pixel buffer too small for a %ux%u read", readWidth, readHeight);
        return false;
    }
    CurrentScope current(this);
    // GL's default alignment of 4 would pad RGB rows: 5 pixels take 15 bytes but would advance 16,
    // running past a buffer sized by its pixel count.
    GLCALL(glPixelStorei)(GL_PACK_ALIGNMENT, 1);
    // GL counts y from the bottom, so the lowest row comes first in the buffer.
    GLCALL(glReadPixels)(GLint(x), GLint(y), GLsizei(readWidth), GLsizei(readHeight), format, GL_UNSIGNED_BYTE,
                         buffer->GetPixelData());
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
