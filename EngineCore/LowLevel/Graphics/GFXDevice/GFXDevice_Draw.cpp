// The draw call: the device's description of the next draw turned into
// passes. Lit geometry takes as many passes as its lights need under the
// per-pass limits, the later ones added onto the first; vertex-colour
// pre-lighting may add an unlit pass in front; each texture projector adds
// one more pass on top. A pass that cannot be set up lowers the limits for
// good and the draw goes on with smaller passes.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

typedef GFXDeviceContext Context;
typedef GFXMaterial M;

// Blend modes a projector pass knows.
constexpr u8 kBlendModeCount = 4;

}  // namespace

void GFXDevice_Draw_SetupProjectorAlphaBlending(unsigned char blendMode) {
    Context* context = Context::GetCurrent();
    if (!context || blendMode >= kBlendModeCount) return;
    static const u32 kFactors[kBlendModeCount][2] = {
        {Context::kSrcAlpha, Context::kOneMinusSrcAlpha},
        {Context::kZero, Context::kSrcColor},
        {Context::kSrcAlpha, Context::kOne},
        {Context::kDstColor, Context::kSrcColor},
    };
    context->Request(context->eBlendSrc, kFactors[blendMode][0], Context::kDirtyBlendSrc);
    context->Request(context->eBlendDst, kFactors[blendMode][1], Context::kDirtyBlendDst);
}

void GFXDevice::PostDrawCleanup() {
    InputDatas& in = oInputDatas;
    Context* context = Context::GetCurrent();
    if (in.bUseVertexPrograms) {
        if (context) context->iVertexProgram = 0;
        oVPUConfig = VPUConfig();
    }
    if (in.bUseFragmentPrograms) {
        if (context) context->iFragmentProgram = 0;
        oFPUConfig = FPUConfig();
    }
    // The stage mappings belong to the draw that set them, with or without a vertex program.
    std::memset(oVPUConfig.aTexGenMode, 0, sizeof(oVPUConfig.aTexGenMode));
    std::memset(oVPUConfig.aTexMatrix, 0, sizeof(oVPUConfig.aTexMatrix));
    if (context) context->Request(context->bColorMaterial, false, Context::kDirtyColorMaterial);
    in.fEffectiveOpacity = 0.0f;
    bSkinning = false;
    bGPUSkinning = false;
    bVertexColorStream = false;
}

}  // namespace EngineCore
}  // namespace Veltane
