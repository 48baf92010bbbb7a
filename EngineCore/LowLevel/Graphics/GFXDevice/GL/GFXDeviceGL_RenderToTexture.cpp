// The OpenGL bodies of drawing into textures, framebuffer objects and pixel
// buffers, and of occlusion queries.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Veltane {
namespace EngineCore {

namespace {

// A texture whose sides are not both powers of two was made as a rectangle texture.
GLenum TargetOf(const GFXTexture* texture) {
    return texture->IsPowerOfTwo() ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB;
}

bool IsRenderBuffer(const GFXTexture* texture) { return texture->GetUsage() == GFXTexture::kUsageRenderBuffer; }

// Colour and depth go together when the colour is made to be drawn into or the depth is a render buffer; GL's
// completeness check decides the rest.
bool IsDrawablePair(const GFXTexture* colour, const GFXTexture* depth) {
    return colour->GetUsage() == GFXTexture::kUsageRenderTarget || IsRenderBuffer(depth);
}

void BindFramebuffer(u32 framebuffer) { GLCALL(glBindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer); }

void AttachColor(const GFXTexture* colour) {
    GLCALL(glDrawBuffer)(GL_COLOR_ATTACHMENT0_EXT);
    GLCALL(glReadBuffer)(GL_COLOR_ATTACHMENT0_EXT);
    GLCALL(glFramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, TargetOf(colour),
                                      colour->GetDeviceHandle(), 0);
}

void DetachColor() {
    GLCALL(glFramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
}

// A render buffer name bound as a texture (or the reverse) would be another object of the same number.
void AttachDepth(const GFXTexture* depth) {
    if (IsRenderBuffer(depth))
        GLCALL(glFramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                             depth->GetDeviceHandle());
    else
        GLCALL(glFramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, TargetOf(depth),
                                          depth->GetDeviceHandle(), 0);
}

void DetachDepth(const GFXTexture* depth) {
    if (IsRenderBuffer(depth))
        GLCALL(glFramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 0);
    else
        GLCALL(glFramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, 0, 0);
}

void DetachTargets(const GFXTexture* colour, const GFXTexture* depth) {
    if (colour) DetachColor();
    if (depth) DetachDepth(depth);
}

// Binds the framebuffer object, making it first when it does not exist yet; false when GL gives no name.
bool BindOwnFramebuffer(u32& framebuffer) {
    if (framebuffer == 0) GLCALL(glGenFramebuffersEXT)(1, &framebuffer);
    if (framebuffer == 0) return false;
    BindFramebuffer(framebuffer);
    return true;
}

// Checks the attachments just made; an incomplete set is taken off again and `previous` bound back.
bool KeepIfComplete(const GFXTexture* colour, const GFXTexture* depth, u32 previous) {
    const GLenum status = GLCALL(glCheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT);
    if (status == GL_FRAMEBUFFER_COMPLETE_EXT) return true;
    DetachTargets(colour, depth);
    BindFramebuffer(previous);
    Log::WarningF(kLogCategoryRendering, "Could not draw into the texture: incomplete framebuffer (%#x)", status);
    return false;
}

}  // namespace

bool GFXDevice::EnableRenderToFramebuffer_GL(GFXTexture* colour, GFXTexture* depth) {
    InputDatas& in = oInputDatas;
    if (!colour || !depth || in.pTextureModeColor || in.pTextureModeDepth || !oCaps.bFramebufferObjects)
        return false;
    if (!IsDrawablePair(colour, depth)) return false;
    // The window is what the effects return to.
    iFramebufferModePrevious = 0;
    if (!BindOwnFramebuffer(iFramebufferModeFBO)) return false;
    AttachColor(colour);
    AttachDepth(depth);
    if (!KeepIfComplete(colour, depth, iFramebufferModePrevious)) return false;
    in.pFramebufferModeColor = colour;
    in.pFramebufferModeDepth = depth;
    return true;
}

bool GFXDevice::DisableRenderToFramebuffer_GL() {
    InputDatas& in = oInputDatas;
    // Without a target nothing was bound: the binding in force stays.
    if (oCaps.bFramebufferObjects && iFramebufferModeFBO != 0 && in.pFramebufferModeColor && in.pFramebufferModeDepth) {
        BindFramebuffer(iFramebufferModeFBO);
        DetachTargets(in.pFramebufferModeColor, in.pFramebufferModeDepth);
        BindFramebuffer(iFramebufferModePrevious);
        iFramebufferModePrevious = 0;
    }
    in.pFramebufferModeColor = nullptr;
    in.pFramebufferModeDepth = nullptr;
    return true;
}

bool GFXDevice::EnableRenderToTexture_GL(GFXTexture* colour, GFXTexture* depth) {
    InputDatas& in = oInputDatas;
    if ((!colour && !depth) || !oCaps.bFramebufferObjects) return false;
    // Every refusal is decided before the first GL call, so the binding in force stays as it was.
    if (colour && (!depth || !IsDrawablePair(colour, depth))) return false;
    if (!colour && depth->GetUsage() != GFXTexture::kUsageRenderTarget) return false;

    const u32 previous = in.pFramebufferModeColor ? iFramebufferModeFBO : 0;
    if (!BindOwnFramebuffer(iTextureModeFBO)) return false;
    if (colour) {
        AttachColor(colour);
    } else {
        // A depth-only target draws no colour, and a colour left attached by an earlier target would be drawn.
        GLCALL(glDrawBuffer)(GL_NONE);
        GLCALL(glReadBuffer)(GL_NONE);
        GLCALL(glFramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, TargetOf(depth), 0, 0);
    }
    AttachDepth(depth);
    if (!KeepIfComplete(colour, depth, previous)) return false;
    iTextureModePrevious = previous;
    in.pTextureModeColor = colour;
    in.pTextureModeDepth = depth;
    return true;
}

bool GFXDevice::DisableRenderToTexture_GL() {
    InputDatas& in = oInputDatas;
    if (oCaps.bFramebufferObjects && iTextureModeFBO != 0 && (in.pTextureModeColor || in.pTextureModeDepth)) {
        BindFramebuffer(iTextureModeFBO);
        DetachTargets(in.pTextureModeColor, in.pTextureModeDepth);
        BindFramebuffer(iTextureModePrevious);
        iTextureModePrevious = 0;
    }
    in.pTextureModeColor = nullptr;
    in.pTextureModeDepth = nullptr;
    return true;
}

bool GFXDevice::EnableRenderToPBuffer_GL(GFXPBuffer* buffer) {
    InputDatas& in = oInputDatas;
    // A second switch would keep the pixel buffer's own context as the one to return to: the window's would be lost.
    if (in.pCurrentPBuffer) {
        Log::Warning(kLogCategoryRendering, "Already drawing into a pixel buffer");
        return false;
    }
    GFXDeviceContext* context = buffer ? buffer->GetDeviceContext() : nullptr;
    if (!context || !context->GetDrawable()) return false;
    GFXDeviceContext* previous = GFXDeviceContext::GetCurrent();
    if (!GFXDeviceContext::SetCurrent(context)) {
        // A context that could not be bound is not left current in the cache's eyes.
        if (GFXDeviceContext::GetCurrent() != previous) GFXDeviceContext::SetCurrent(previous);
        return false;
    }
    pBackupContext = previous;
    in.pCurrentPBuffer = buffer;
    return true;
}

bool GFXDevice::DisableRenderToPBuffer_GL() {
    InputDatas& in = oInputDatas;
    if (in.pCurrentPBuffer && GFXDeviceContext::GetCurrent() == in.pCurrentPBuffer->GetDeviceContext())
        in.pCurrentPBuffer->CopyColorToTexture();
    const bool switched = pBackupContext ? GFXDeviceContext::SetCurrent(pBackupContext) : true;
    in.pCurrentPBuffer = nullptr;
    pBackupContext = nullptr;
    return switched;
}

bool GFXDevice::CreateOcclusionQuery_GL(u32& query) {
    query = 0;
    GLCALL(glGenQueriesARB)(1, &query);
    return query != 0;
}

void GFXDevice::DestroyOcclusionQuery_GL(u32 query) {
    if (query != 0) GLCALL(glDeleteQueriesARB)(1, &query);
}

bool GFXDevice::BeginOcclusionQuery_GL(u32 query) {
    if (query == 0) return false;
    GLCALL(glBeginQueryARB)(GL_SAMPLES_PASSED_ARB, query);
    return true;
}

void GFXDevice::EndOcclusionQuery_GL() { GLCALL(glEndQueryARB)(GL_SAMPLES_PASSED_ARB); }

bool GFXDevice::CheckOcclusionQuery_GL(u32 query, u32& samples) {
    if (query == 0) return false;
    GLuint available = 0;
    GLCALL(glGetQueryObjectuivARB)(query, GL_QUERY_RESULT_AVAILABLE_ARB, &available);
    if (!available) return false;
    GLuint result = 0;
    GLCALL(glGetQueryObjectuivARB)(query, GL_QUERY_RESULT_ARB, &result);
    samples = result;
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
