#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <cstdint>

namespace Veltane {
namespace EngineCore {

namespace {

// Keeps the shuffle's index below the list's size even for a random value a hair below 1.
const float kShuffleMargin = 0.000001f;

u64 KeyOf(const Object* object) { return u64(reinterpret_cast<uintptr_t>(object)); }

// Widens the cones' test a hair, so that rounding never parts two cones that touch.
const float kConeMargin = 0.00001f;

// Whether the cones from the eye around the two boxes' bounding spheres meet: only then can one box hide a part of
// the other. True as well for an eye inside either sphere and for boxes that are not finite.
bool ConesMeet(const Vector3& eye, const Box& a, const Box& b) {
    const Vector3 toA = a.GetCentre() - eye;
    const Vector3 toB = b.GetCentre() - eye;
    const float distanceA = toA.GetLength();
    const float distanceB = toB.GetLength();
    const float radiusA = (a.max - a.min).GetLength() * 0.5f;
    const float radiusB = (b.max - b.min).GetLength() * 0.5f;
    if (!(distanceA > radiusA) || !(distanceB > radiusB)) return true;
    const float sinA = radiusA / distanceA;
    const float sinB = radiusB / distanceB;
    // The angle between the centres against the sum of the half angles, through their cosines: the sum stays below
    // a half turn, where the cosine falls all the way.
    const float cosSum = Math::Sqrt(1.0f - sinA * sinA) * Math::Sqrt(1.0f - sinB * sinB) - sinA * sinB;
    return !(toA.Dot(toB) < (cosSum - kConeMargin) * distanceA * distanceB);
}

}  // namespace

RendererOcclusionManager* RendererOcclusionManager::pFirstManager = nullptr;

RendererOcclusionManager::RendererOcclusionManager()
    : pRenderer(nullptr),
      bEnabled(1),
      bHasOccluders(0),
      bResultsPending(0),
      iNextResult(0),
      iRoundsIssued(0),
      pBoxMesh(nullptr),
      pBoxMaterial(nullptr),
      pNextManager(pFirstManager) {
    pFirstManager = this;
    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    if (!factory) return;
    pBoxMesh = static_cast<GFXMesh*>(factory->CreateTemporaryResource(Resource::kTypeMesh));
    if (pBoxMesh) {
        GFXMeshSubset* subset = pBoxMesh->CreateSubset();
        if (subset) GFXMeshGenerator::GetInstance()->GenerateBox(subset, Vector3(1, 1, 1), Vector3(0, 0, 0));
    }
    pBoxMaterial = static_cast<GFXMaterial*>(factory->CreateTemporaryResource(Resource::kTypeMaterial));
    if (pBoxMaterial) {
        pBoxMaterial->SetUseDepthWrite(false);
        pBoxMaterial->SetDoubleSided(true);
    }
}

RendererOcclusionManager::~RendererOcclusionManager() {
    for (RendererOcclusionManager** link = &pFirstManager; *link; link = &(*link)->pNextManager) {
        if (*link == this) {
            *link = pNextManager;
            break;
        }
    }
    if (pBoxMesh) pBoxMesh->Release();
    if (pBoxMaterial) pBoxMaterial->Release();
    // A device already shut down took its context, and the query names with it.
    GFXDevice* device = pRenderer ? pRenderer->pGFXDevice : nullptr;
    if (device && device->IsInitialized())
        for (u32 i = 0; i < aQueryPool.GetCount(); ++i) device->DestroyOcclusionQuery(aQueryPool[i]);
}

void RendererOcclusionManager::AddOccluder(Object*) {
    if (!bResultsPending) bHasOccluders = 1;
}

void RendererOcclusionManager::AddQuery(Object* object) {
    if (!bResultsPending) aObjectsToQuery.Add(object);
}

u32 RendererOcclusionManager::GetOccludedCount(const Object* object) const {
    const u32* count = oOccludedCounts.Get(KeyOf(object));
    return count ? *count : 0;
}

// Counts are kept by address: an object that goes must take its count and its query along, or a new object made
// at the same address would inherit them and be culled in its first frames though it stands in full view.
void RendererOcclusionManager::ForgetObject(const Object* object) {
    const u64 key = KeyOf(object);
    oOccludedCounts.Remove(key);
    u32 index = 0;
    if (oQueriesInFlight.SearchIndex(key, index)) {
        // The collection resumes at iNextResult: an entry removed before it moves the rest down by one.
        oQueriesInFlight.RemoveAt(index);
        if (index < iNextResult) --iNextResult;
    }
    for (u32 i = aObjectsToQuery.GetCount(); i-- > 0;)
        if (aObjectsToQuery[i] == object) aObjectsToQuery.RemoveAt(i, 1);
    // An occluder that leaves is gone now: a new object made at its address, in the same box, could otherwise pass
    // for it at the next comparison though it fills the depth differently.
    if (oWatchedOccluders.SearchIndex(key, index)) {
        AddGoneOccluder(oWatchedOccluders.GetValueAt(index).oBox);
        oWatchedOccluders.RemoveAt(index);
    }
}

void RendererOcclusionManager::ForgetObjectEverywhere(const Object* object) {
    for (RendererOcclusionManager* manager = pFirstManager; manager; manager = manager->pNextManager)
        manager->ForgetObject(object);
}

void RendererOcclusionManager::WatchOccluder(const Object* object, const GFXMesh* mesh, u64 meshStamp,
                                             u64 depthMask) {
    oWatchedOccluders.Add(KeyOf(object), WatchedOccluder{object->oBoundingBox, mesh, meshStamp,
                                                         object->oTransform.globalMatrix, depthMask});
}

void RendererOcclusionManager::AddGoneOccluder(const Box& box) {
    // Without counts, or a round that will bring some, nothing can be culled behind it.
    if (oOccludedCounts.GetCount() == 0 && oQueriesInFlight.GetCount() == 0) return;
    if (aGoneOccluders.GetCount() >= kGoneOccluderLimit) {
        // Frames without rounds (flat display modes), an occluder that flickers or moves while a round waits, or
        // thousands that go at once would otherwise grow the list, and the test of every culled object, without
        // bound. Forgotten counts cull nothing: a round still in flight brings each at most to one, below the
        // limit, and the rounds after it measure the depth as it is.
        oOccludedCounts.RemoveAll(false);
        aGoneOccluders.RemoveAll(false);
        return;
    }
    aGoneOccluders.Add(GoneOccluder{box, iRoundsIssued});
}

bool RendererOcclusionManager::MayBeRevealed(const Object* object, const Vector3& eye) const {
    for (u32 i = 0; i < aGoneOccluders.GetCount(); ++i)
        if (ConesMeet(eye, aGoneOccluders[i].oBox, object->oBoundingBox)) return true;
    return false;
}

void RendererOcclusionManager::SkipRound() {
    aObjectsToQuery.RemoveAll(false);
    if (!bResultsPending) ForgetCounts();
}

void RendererOcclusionManager::ForgetCounts() {
    oOccludedCounts.RemoveAll(false);
    if (oQueriesInFlight.GetCount() == 0) aGoneOccluders.RemoveAll(false);
}

void RendererOcclusionManager::ResetRound() {
    oQueriesInFlight.RemoveAll(false);
    bResultsPending = 0;
    bHasOccluders = 0;
    iNextResult = 0;
}

void RendererOcclusionManager::CollectResults() {
    // The candidates of a view set up without a submitted round (a frame whose shapes were not drawn, a view set up
    // twice) are not carried over: the culling that follows gathers this round's, one entry an object.
    aObjectsToQuery.RemoveAll(false);
    // The culling that follows watches the occluders of this frame; the renderer has compared the last ones.
    oWatchedOccluders.RemoveAll(false);
    GFXDevice* device = pRenderer ? pRenderer->pGFXDevice : nullptr;
    if (!device || !device->oCaps.bOcclusionQueries) {
        ResetRound();
        return;
    }
    for (u32 i = iNextResult; i < oQueriesInFlight.GetCount(); ++i) {
        u32 samples = 0;
        if (!device->CheckOcclusionQuery(oQueriesInFlight.GetValueAt(i), samples)) {
            // Never wait for the driver: the rest of the round is taken in by a later frame.
            iNextResult = i;
            bResultsPending = 1;
            return;
        }
        const u64 key = oQueriesInFlight.GetKeyAt(i);
        if (key == 0) continue;
        if (samples != 0) {
            oOccludedCounts.Remove(key);
        } else if (u32* count = oOccludedCounts.Get(key)) {
            ++*count;
        } else {
            oOccludedCounts.Add(key, 1);
        }
    }
    // The round was issued after every occluder gone since the one before it: its depth holds without them.
    for (u32 i = aGoneOccluders.GetCount(); i-- > 0;)
        if (aGoneOccluders[i].iRound != iRoundsIssued) aGoneOccluders.RemoveAt(i, 1);
    ResetRound();
}

void RendererOcclusionManager::SubmitQueries() {
    GFXDevice* device = pRenderer ? pRenderer->pGFXDevice : nullptr;
    if (!device || !device->oCaps.bOcclusionQueries) {
        aObjectsToQuery.RemoveAll(false);
        return;
    }
    if (bResultsPending) return;
    const u32 count = aObjectsToQuery.GetCount();
    if (!bEnabled || !bHasOccluders || count == 0) {
        // Without a round every object counts as visible again.
        ForgetCounts();
        aObjectsToQuery.RemoveAll(false);
        return;
    }
    ++iRoundsIssued;

    // A random order each round, so that no object always waits behind the same ones.
    for (u32 i = 0; i < count; ++i) {
        const u32 j = u32((float(count) - kShuffleMargin) * Math::Rand());
        if (j == i || j >= count) continue;
        Object* swapped = aObjectsToQuery[i];
        aObjectsToQuery[i] = aObjectsToQuery[j];
        aObjectsToQuery[j] = swapped;
    }

    // Plain boxes: no joints, lights, extra streams, overrides, fog or projectors.
    GFXDevice::InputDatas& in = device->oInputDatas;
    in.aSkinningMatrices.RemoveAll(false);
    device->RemoveAllLights();
    device->SetColorSource(nullptr);
    device->SetTangentSource(nullptr);
    device->SetLightMapSource(nullptr);
    device->SetLightMap(nullptr);
    device->SetMaterial(pBoxMaterial);
    device->ResetMaterialOverrides();
    in.bDrawFog = false;
    in.bDrawProjectors = false;
    const bool vertexPrograms = in.bUseVertexPrograms;
    const bool fragmentPrograms = in.bUseFragmentPrograms;
    in.bUseVertexPrograms = device->oCaps.bVertexPrograms;
    in.bUseFragmentPrograms = device->oCaps.bFragmentPrograms;

    for (u32 i = 0; i < count; ++i) {
        Object* object = aObjectsToQuery[i];
        const u64 key = KeyOf(object);
        if (oQueriesInFlight.Get(key)) continue;
        const u32 slot = oQueriesInFlight.GetCount();
        u32 query = 0;
        if (slot < aQueryPool.GetCount()) {
            query = aQueryPool[slot];
        } else {
            if (!device->CreateOcclusionQuery(query)) break;
            aQueryPool.Add(query);
        }
        if (!device->BeginOcclusionQuery(query)) continue;
        DrawObjectAABox(object);
        oQueriesInFlight.Add(key, query);
        device->EndOcclusionQuery(query);
    }

    // The switches come back as they were: the player's shader quality choice stands.
    in.bUseVertexPrograms = vertexPrograms;
    in.bUseFragmentPrograms = fragmentPrograms;
    ForgetCountsNotQueried();
    aObjectsToQuery.RemoveAll(false);
}

void RendererOcclusionManager::ForgetCountsNotQueried() {
    for (u32 i = oOccludedCounts.GetCount(); i-- > 0;) {
        u32 index = 0;
        if (!oQueriesInFlight.SearchIndex(oOccludedCounts.GetKeyAt(i), index)) oOccludedCounts.RemoveAt(i);
    }
}

void RendererOcclusionManager::DrawObjectAABox(Object* object) {
    // A box mesh whose subset could not be made has nothing to draw.
    if (!pBoxMesh || pBoxMesh->GetSubsetCount() == 0 || !pRenderer || !pRenderer->pGFXDevice) return;
    GFXDevice* device = pRenderer->pGFXDevice;
    GFXMeshSubset* box = pBoxMesh->GetSubsetAt(0);
    const Vector3& min = object->oBoundingBox.min;
    const Vector3& max = object->oBoundingBox.max;
    const Vector3 size(std::fabs(max.x - min.x), std::fabs(max.y - min.y), std::fabs(max.z - min.z));
    Matrix44 model;
    model.CreateTransfo((min + max) * 0.5f, Quaternion(), size);
    device->SetModelMatrix(&model, nullptr);
    device->oInputDatas.iPrimitiveType = box->GetPrimitiveType();
    device->SetVertexSource(box->GetVB());
    device->SetIndexSource(box->GetIB());
    device->Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f);
}

}  // namespace EngineCore
}  // namespace Veltane
