// Drawing again without setting up: a draw that differs from the last kept
// one only in its model matrix puts the context's requested state back as
// that draw had it, sends the new matrices and lights, and repeats the call.
// Everything else the set-up reads is compared against what it read last.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstring>
#include <utility>

namespace Veltane {
namespace EngineCore {

namespace {

typedef GFXDevice::RedrawRecord Record;

GFXDevice::RedrawBuffer KeyOf(const GFXVertexBuffer* buffer) {
    GFXDevice::RedrawBuffer key;
    std::memset(&key, 0, sizeof(key));
    if (!buffer) return key;
    key.pBuffer = buffer;
    key.pData = buffer->GetVertexData();
    key.iHardware = buffer->GetHardwareBuffer();
    key.iCount = buffer->GetVertexCount();
    key.iUsed = buffer->GetUsedVertexCount();
    key.aiLayout[0] = buffer->GetStride();
    key.aiLayout[1] = u32(buffer->GetVertexFormat()) | u32(buffer->GetUsage()) << 8 |
                      u32(buffer->GetLightMapTexCoordSet()) << 16 | u32(buffer->GetMaxSkinningWeights()) << 24;
    key.aiLayout[2] = buffer->IsUsingFixedPointValues() ? 1 : 0;
    return key;
}

GFXDevice::RedrawBuffer KeyOf(const GFXIndexBuffer* buffer) {
    GFXDevice::RedrawBuffer key;
    std::memset(&key, 0, sizeof(key));
    if (!buffer) return key;
    key.pBuffer = buffer;
    key.pData = buffer->GetIndexData();
    key.iHardware = buffer->GetHardwareBuffer();
    key.iCount = buffer->GetIndexCount();
    key.iUsed = buffer->GetUsedIndexCount();
    key.aiLayout[0] = buffer->GetIndexSize();
    key.aiLayout[1] = buffer->GetMinIndex();
    key.aiLayout[2] = buffer->GetMaxIndex();
    return key;
}

void KeyBuffers(const GFXDevice::InputDatas& in, GFXDevice::RedrawBuffer keys[Record::kBufferCount]) {
    keys[0] = KeyOf(in.pVertexSource);
    keys[1] = KeyOf(in.pColorSource);
    keys[2] = KeyOf(in.pTangentSource);
    keys[3] = KeyOf(in.pLightMapSource);
    keys[4] = KeyOf(in.pIndexSource);
}

// The four light lists one after another, as the set-up reads them; false when they hold more than a record
// keeps.
bool ListLights(const GFXDevice::InputDatas& in, const GFXLight** lights, u32& count) {
    const Array<GFXLight*>* lists[4] = {&in.aDirectionalLights, &in.aPointLights, &in.aPassDirectionalLights,
                                        &in.aPassPointLights};
    count = 0;
    for (const Array<GFXLight*>* list : lists) {
        if (list->GetCount() > Record::kMaxLights - count) return false;
        for (u32 i = 0; i < list->GetCount(); ++i) lights[count++] = (*list)[i];
    }
    return true;
}

// Whether the inputs are byte for byte those kept, but for the model matrix and its inverse.
bool SameInputsButModel(const GFXDevice::InputDatas& in, const u8* kept) {
    const u8* live = reinterpret_cast<const u8*>(&in);
    size_t first = size_t(reinterpret_cast<const u8*>(&in.mModel) - live);
    size_t second = size_t(reinterpret_cast<const u8*>(&in.mModelInv) - live);
    if (second < first) std::swap(first, second);
    const size_t skip = sizeof(Matrix44);
    return std::memcmp(live, kept, first) == 0 &&
           std::memcmp(live + first + skip, kept + first + skip, second - first - skip) == 0 &&
           std::memcmp(live + second + skip, kept + second + skip, sizeof(GFXDevice::InputDatas) - second - skip) == 0;
}

}  // namespace

void GFXDevice::RecordPassForRedraw() {
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    // The shared skinning buffer is written anew for every skinned draw.
    if (context && !oRedraw.bVolatile && !bSkinning) context->RecordNextDraw();
}

void GFXDevice::KeepForRedraw() {
    RedrawRecord& r = oRedraw;
    r.bValid = false;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context || r.bVolatile || !context->SettleRecordedDraw()) return;
    const InputDatas& in = oInputDatas;
    if (!ListLights(in, r.apLights, r.iLightCount)) return;
    for (u32 i = 0; i < r.iLightCount; ++i) r.aLights[i] = *r.apLights[i];
    std::memcpy(r.aInputs, &in, sizeof(InputDatas));
    r.oSettings = GetRedrawSettings();
    KeyBuffers(in, r.aBuffers);
    r.oVPUConfig = oVPUConfig;
    r.oFPUConfig = oFPUConfig;
    r.bValid = true;
}

GFXDevice::RedrawRecord::Settings GFXDevice::GetRedrawSettings() const {
    RedrawRecord::Settings settings;
    // Cleared first: the record is compared byte for byte, padding included.
    std::memset(&settings, 0, sizeof(settings));
    settings.pContext = GFXDeviceContext::GetCurrent();
    settings.iMaterialRevision = oInputDatas.pMaterial->GetRevision();
    settings.aiLimits[0] = iMaxDirLightsPerPass;
    settings.aiLimits[1] = iMaxPointLightsPerPass;
    settings.aiLimits[2] = iMaxLightsPerPass;
    const bool modes[6] = {bInShadow, bIn2D, bInParticles, bInTrail, bInGrass, bInCurve};
    std::memcpy(settings.abModes, modes, sizeof(modes));
    DecideCulling(settings.bCullFront, settings.bNormalize);
    return settings;
}

bool GFXDevice::Redraw() {
    RedrawRecord& r = oRedraw;
    if (!r.bValid || !bRedrawUnchangedDraws) return false;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    const InputDatas& in = oInputDatas;
    if (!context) return false;
    // The inputs first: the material is read only once its pointer is known to be the same.
    if (!SameInputsButModel(in, r.aInputs)) return false;
    const RedrawRecord::Settings settings = GetRedrawSettings();
    if (std::memcmp(&settings, &r.oSettings, sizeof(settings)) ||
        std::memcmp(&oVPUConfig, &r.oVPUConfig, sizeof(VPUConfig)) ||
        std::memcmp(&oFPUConfig, &r.oFPUConfig, sizeof(FPUConfig)))
        return false;
    const GFXLight* lights[RedrawRecord::kMaxLights];
    u32 lightCount;
    if (!ListLights(in, lights, lightCount) || lightCount != r.iLightCount ||
        std::memcmp(lights, r.apLights, lightCount * sizeof(lights[0])))
        return false;
    for (u32 i = 0; i < lightCount; ++i)
        if (std::memcmp(lights[i], &r.aLights[i], sizeof(GFXLight))) return false;
    RedrawBuffer buffers[RedrawRecord::kBufferCount];
    KeyBuffers(in, buffers);
    if (std::memcmp(buffers, r.aBuffers, sizeof(buffers)) || !context->CanRedraw()) return false;

    // The steps of the set-up that read the model matrix; the culling it decides was compared above.
    context->BeginRedraw();
    SetupRS_Matrices();
    SetupRS_Lights();
    context->EndRedraw();
    PostDrawCleanup();
    r.bValid = context->SettleRecordedDraw();
    ++iRedrawCount;
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
