// The stream set-up and the clean-up that every draw path runs around its
// primitives: the least that immediate drawing needs of them.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

// Turns the vertex sources in oInputDatas into per-stream records in the current context, then
// takes the per-draw state down again. SetupVPU_Streams fills the records and raises
// bVertexColorStream; PostDrawCleanup lowers it and drops the programs and opacity that the draw
// relied on, so it must run after the primitives. Both tolerate having no current context.
typedef GFXDeviceContext Context;

// Points a stream at a component: into the buffer's GL copy when it has one, else into its memory.
void BindStream(Context& context, u32 stream, const GFXVertexBuffer& buffer, u32 component) {
    const u8 offset = buffer.GetComponentOffset(component);
    // A missing component leaves its record as the caller cleared it: null data, buffer 0, stride
    // 0.
    if (offset == GFXVertexBuffer::kNoComponent) return;
    const u32 name = buffer.GetHardwareBuffer();
    // The offset is stored apart from the base in both cases, so a null base with a non-zero
    // buffer name means an offset into that buffer.
    context.apStreamData[stream] = name ? nullptr : buffer.GetVertexData();
    context.aiStreamBuffer[stream] = name;
    context.aiStreamStride[stream] = buffer.GetStride();
    context.aiStreamOffset[stream] = offset;
}

}  // namespace

bool GFXDevice::SetupVPU_Streams() {
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context) return true;
    // BindStream skips absent components, so without this clearing a stream would keep the
    // previous draw's pointer.
    std::memset(context->apStreamData, 0, sizeof(context->apStreamData));
    std::memset(context->aiStreamBuffer, 0, sizeof(context->aiStreamBuffer));
    std::memset(context->aiStreamStride, 0, sizeof(context->aiStreamStride));
    std::memset(context->aiStreamOffset, 0, sizeof(context->aiStreamOffset));
    const GFXVertexBuffer* source = oInputDatas.pVertexSource;
    bVertexColorStream = false;
    if (source) {
        BindStream(*context, Context::kStreamPosition, *source, GFXVertexBuffer::kComponentPosition);
        BindStream(*context, Context::kStreamNormal, *source, GFXVertexBuffer::kComponentNormal);
        BindStream(*context, Context::kStreamTexCoord0, *source, GFXVertexBuffer::kComponentTexCoord0);
        BindStream(*context, Context::kStreamTexCoord1, *source, GFXVertexBuffer::kComponentTexCoord1);
        // Colours may come from another buffer than the positions, with its own stride, but are
        // ignored when there is no vertex source.
        const GFXVertexBuffer* colours = oInputDatas.pColorSource;
        bVertexColorStream =
            colours && colours->GetComponentOffset(GFXVertexBuffer::kComponentColor) != GFXVertexBuffer::kNoComponent;
        if (bVertexColorStream) BindStream(*context, Context::kStreamColor, *colours, GFXVertexBuffer::kComponentColor);
    }
    // Requested outside the source test, so a draw without colours also turns off an earlier
    // request.
    context->Request(context->bColorMaterial, bVertexColorStream, Context::kDirtyColorMaterial);
    return true;
}

void GFXDevice::PostDrawCleanup() {
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (context) {
        if (oInputDatas.bUseVertexPrograms) context->iVertexProgram = 0;
        if (oInputDatas.bUseFragmentPrograms) context->iFragmentProgram = 0;
        context->Request(context->bColorMaterial, false, Context::kDirtyColorMaterial);
    }
    // Needs no context; a fixed-function draw leaves its configuration in place.
    if (oInputDatas.bUseVertexPrograms) std::memset(&oVPUConfig, 0, sizeof(oVPUConfig));
    if (oInputDatas.bUseFragmentPrograms) std::memset(&oFPUConfig, 0, sizeof(oFPUConfig));
    // The next draw must set its opacity before SetupFPU: left at 0.0, OpacityByte yields alpha 0.
    oInputDatas.fEffectiveOpacity = 0.0f;
    bSkinning = false;
    bGPUSkinning = false;
    bVertexColorStream = false;
}

}  // namespace EngineCore
}  // namespace Veltane
