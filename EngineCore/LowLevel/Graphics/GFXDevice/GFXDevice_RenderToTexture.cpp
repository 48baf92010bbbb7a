// Front ends of drawing into textures, framebuffer objects and pixel buffers,
// and of occlusion queries. Only OpenGL draws; every other back end refuses.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Veltane {
namespace EngineCore {

// Passes each request to its _GL counterpart when eDriver is kDriverGL and hands back that result.
// The other drivers get false, or nothing happens where there is no result, and no device state
// changes on that path. A new back end needs a case in each switch and in the two plain driver
// tests. The static pBackupContext is shared by all devices and starts out null.
GFXDeviceContext* GFXDevice::pBackupContext = nullptr;

bool GFXDevice::EnableRenderToFramebuffer(GFXTexture* colour, GFXTexture* depth) {
    switch (eDriver) {
        case kDriverGL:
            return EnableRenderToFramebuffer_GL(colour, depth);
        default:
            return false;
    }
}

bool GFXDevice::DisableRenderToFramebuffer() {
    switch (eDriver) {
        case kDriverGL:
            return DisableRenderToFramebuffer_GL();
        default:
            return false;
    }
}

bool GFXDevice::EnableRenderToTexture(GFXTexture* colour, GFXTexture* depth) {
    switch (eDriver) {
        case kDriverGL:
            return EnableRenderToTexture_GL(colour, depth);
        default:
            return false;
    }
}

bool GFXDevice::DisableRenderToTexture() {
    switch (eDriver) {
        case kDriverGL:
            return DisableRenderToTexture_GL();
        default:
            return false;
    }
}

bool GFXDevice::EnableRenderToPBuffer(GFXPBuffer* buffer) {
    switch (eDriver) {
        case kDriverGL:
            return EnableRenderToPBuffer_GL(buffer);
        default:
            return false;
    }
}

bool GFXDevice::DisableRenderToPBuffer() {
    switch (eDriver) {
        case kDriverGL:
            return DisableRenderToPBuffer_GL();
        default:
            return false;
    }
}

bool GFXDevice::CreateOcclusionQuery(u32& query) {
    // The capability is checked only at creation; the other query calls test just the driver. On
    // refusal here the caller's query is not written, so it must not be used.
    if (!oCaps.bOcclusionQueries) return false;
    switch (eDriver) {
        case kDriverGL:
            return CreateOcclusionQuery_GL(query);
        default:
            return false;
    }
}

void GFXDevice::DestroyOcclusionQuery(u32 query) {
    if (eDriver == kDriverGL) DestroyOcclusionQuery_GL(query);
}

bool GFXDevice::BeginOcclusionQuery(u32 query) {
    switch (eDriver) {
        case kDriverGL:
            return BeginOcclusionQuery_GL(query);
        default:
            return false;
    }
}

// The identifier is ignored, because the GL call takes none and ends the query in progress. Begin
// and End must therefore pair up around one query at a time.
void GFXDevice::EndOcclusionQuery(u32) {
    if (eDriver == kDriverGL) EndOcclusionQuery_GL();
}

// With another driver samples keeps the caller's value, so read it only after a true result.
bool GFXDevice::CheckOcclusionQuery(u32 query, u32& samples) {
    switch (eDriver) {
        case kDriverGL:
            return CheckOcclusionQuery_GL(query, samples);
        default:
            return false;
    }
}

}  // namespace EngineCore
}  // namespace Veltane
