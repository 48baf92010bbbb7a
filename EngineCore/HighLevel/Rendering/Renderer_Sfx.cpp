// The effects that are not meshes: the particle systems and polygon trails of
// the visible sfx objects, sorted by priority and drawn over the solid scene,
// and the curves of the visible shapes.
#include "EngineCore/HighLevel/Rendering/Renderer.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

#include <algorithm>

namespace Veltane {
namespace EngineCore {

namespace {

// Every trail sorts at this priority: trails are ordered by object alone.
const u16 kTrailPriority = 127;
// A rotation speed at or below this does not turn the particles.
const float kNoRotation = 1e-6f;

// The instance is kept in the slot shape records use for the mesh instance.
template <class T>
RenderInfo MakeSfxRenderInfo(u16 priority, Object* object, T* instance, float fade) {
    RenderInfo info = RenderInfo();
    info.iPriority = priority;
    info.pObject = object;
    info.pMeshInstance = reinterpret_cast<GFXMeshInstance*>(instance);
    info.fOpacity = fade;
    return info;
}

// Undoes the cast of MakeSfxRenderInfo. The record does not say which type it holds, so T must
// match the list it came from: GFXParticleSystemInstance for aParticleRenderInfos,
// GFXPolygonTrailInstance for aTrailRenderInfos.
template <class T>
T* InstanceOf(const RenderInfo& info) {
    return reinterpret_cast<T*>(info.pMeshInstance);
}

// Compare is a three-way function: a negative result puts a before b. Equal records give 0, hence
// false both ways, as std::sort requires, and may come out in either order because the sort is not
// stable.
template <int (*Compare)(const RenderInfo&, const RenderInfo&)>
void SortSfxList(Array<RenderInfo>& list) {
    RenderInfo* first = list.GetData();
    std::sort(first, first + list.GetCount(), [](const RenderInfo& a, const RenderInfo& b) { return Compare(a, b) < 0; });
}

}  // namespace

// Rebuilds both lists that DrawSfxObjects reads, so it has to run first. The records hold plain
// pointers: objects and instances must outlive the drawing. An object with two live emitters, one
// empty emitter and one live trail adds two particle records and one trail record.
bool Renderer::SortSfxObjects(Object*) {
    // Emptied before the loop, so that with no visible sfx object the earlier records are not
    // drawn again.
    aParticleRenderInfos.RemoveAll(false);
    aTrailRenderInfos.RemoveAll(false);
    for (u32 i = 0; i < aSfxObjects.GetCount(); ++i) {
        Object* object = aSfxObjects[i];
        const ObjectSfxAttributes* sfx = static_cast<const ObjectSfxAttributes*>(object->GetAttributes(Object::kTypeSfx));
        if (!sfx) continue;
        // Computed once per object and shared by the records of all its emitters and trails.
        const float fade = ComputeFadeFactor(object);
        for (u32 e = 0; e < sfx->GetParticleEmitterCount(); ++e) {
            GFXParticleSystemInstance* emitter = sfx->GetParticleEmitterAt(e);
            const GFXParticleSystem* system = emitter ? emitter->GetParticleSystem() : nullptr;
            // A null emitter leaves system null, so the count is not asked of it. DrawSfxObjects
            // uses the system without testing it and relies on this filter.
            if (!system || emitter->GetParticleCount() == 0) continue;
            aParticleRenderInfos.Add(MakeSfxRenderInfo(system->GetParameters().iPriority, object, emitter, fade));
        }
        for (u32 t = 0; t < sfx->GetPolygonTrailCount(); ++t) {
            GFXPolygonTrailInstance* trail = sfx->GetPolygonTrailAt(t);
            if (!trail || trail->GetSegmentCount() == 0) continue;
            aTrailRenderInfos.Add(MakeSfxRenderInfo(kTrailPriority, object, trail, fade));
        }
    }
    if (aParticleRenderInfos.GetCount() > 1) SortSfxList<RenderInfo_SortFunc_Particles>(aParticleRenderInfos);
    if (aTrailRenderInfos.GetCount() > 1) SortSfxList<RenderInfo_SortFunc_Trails>(aTrailRenderInfos);
    return true;
}

// Trails are drawn before particles whatever their priorities, since each list is sorted on its
// own.
bool Renderer::DrawSfxObjects(Object*, bool) {
    // With nothing to draw, the device state is left untouched.
    if (!pGFXDevice || (aTrailRenderInfos.GetCount() == 0 && aParticleRenderInfos.GetCount() == 0)) return true;
    // Blended effects over the solid scene: tested against its depth without writing their own.
    pGFXDevice->SetColorBufferAcces(true);
    pGFXDevice->SetDepthBufferAcces(true, false);
    // Shape drawing sets this flag for each subset and its clean-up does not reset it, so the last
    // subset's choice could still stand here.
    pGFXDevice->oInputDatas.bDrawFog = false;
    pGFXDevice->SetMaterial(nullptr);
    pGFXDevice->RemoveAllLights();
    pGFXDevice->RemoveAllProjectors();

    // The identity is its own inverse, so it serves as both arguments. Being static, it keeps its
    // address valid after the return.
    static const Matrix44 kIdentity = Matrix44::Identity();
    // Trail segments are laid in world space.
    if (aTrailRenderInfos.GetCount() && pGFXDevice->DrawTrailBegin()) {
        pGFXDevice->SetModelMatrix(&kIdentity, &kIdentity);
        for (u32 i = 0; i < aTrailRenderInfos.GetCount(); ++i) {
            const RenderInfo& info = aTrailRenderInfos[i];
            GFXPolygonTrailInstance* trail = InstanceOf<GFXPolygonTrailInstance>(info);
            trail->UpdateRenderingTime();
            pGFXDevice->DrawTrail(trail, info.fOpacity);
        }
        // Reached only when DrawTrailBegin succeeded, which keeps the two calls paired.
        pGFXDevice->DrawTrailEnd();
    }
    if (aParticleRenderInfos.GetCount() && pGFXDevice->DrawParticlesBegin()) {
        for (u32 i = 0; i < aParticleRenderInfos.GetCount(); ++i) {
            const RenderInfo& info = aParticleRenderInfos[i];
            GFXParticleSystemInstance* emitter = InstanceOf<GFXParticleSystemInstance>(info);
            GFXParticleSystem* system = emitter->GetParticleSystem();
            const u32 flags = system->GetSystemFlags();
            const bool objectSpace = (flags & GFXParticleSystem::kFlagObjectTransform) != 0;
            emitter->UpdateRenderingTime();
            // Set again for each emitter, because neighbours in the sorted list may differ in
            // space and would otherwise inherit the previous matrix.
            if (objectSpace)
                pGFXDevice->SetModelMatrix(&info.pObject->oTransform.globalMatrix,
                                           &info.pObject->oTransform.inverseGlobalMatrix);
            else
                pGFXDevice->SetModelMatrix(&kIdentity, &kIdentity);
            // Only whether the particles turn is passed on here, not the speed.
            const bool rotating = GFXColorChannelToFloat(system->GetParameters().iRotationSpeed) > kNoRotation;
            // The objectSpace argument must agree with the model matrix chosen just above.
            pGFXDevice->DrawParticles(emitter->GetParticles(), emitter->GetParticleCount(), system->GetTexture(),
                                      (flags & GFXParticleSystem::kFlagAdditiveBlending) != 0, objectSpace,
                                      info.fOpacity, (flags & GFXParticleSystem::kFlagFacingUpParticles) != 0,
                                      rotating);
        }
        pGFXDevice->DrawParticlesEnd();
    }
    return true;
}

// Curves are drawn in list order, without sorting. A failed DrawCurveBegin returns before any
// matrix is set and without calling DrawCurveEnd.
bool Renderer::DrawCurves(Object*, bool) {
    if (!pGFXDevice || !pGFXDevice->DrawCurveBegin()) return true;
    for (u32 i = 0; i < aCurveRenderInfos.GetCount(); ++i) {
        const CurveRenderInfo& info = aCurveRenderInfos[i];
        // The object supplies the matrices and the fade, and the curve is dereferenced below, so a
        // record lacking either is skipped.
        if (!info.pObject || !info.pCurve) continue;
        pGFXDevice->SetModelMatrix(&info.pObject->oTransform.globalMatrix,
                                   &info.pObject->oTransform.inverseGlobalMatrix);
        pGFXDevice->DrawCurve(*info.pCurve, false, ComputeFadeFactor(info.pObject));
    }
    pGFXDevice->DrawCurveEnd();
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
