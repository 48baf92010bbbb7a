#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"

#include <cstdint>

namespace Veltane {
namespace EngineCore {

RendererOcclusionManager::RendererOcclusionManager() : pRenderer(nullptr), bEnabled(1) {}

RendererOcclusionManager::~RendererOcclusionManager() {}

void RendererOcclusionManager::CollectResults() {
    // No query reaches the device yet, so there are no results to take in; the lists keep their storage.
    aQueries.RemoveAll(false);
    aOccluders.RemoveAll(false);
}

void RendererOcclusionManager::AddQuery(Object* object) { aQueries.Add(object); }

void RendererOcclusionManager::AddOccluder(Object* object) { aOccluders.Add(object); }

u32 RendererOcclusionManager::GetOccludedCount(const Object* object) const {
    const u32* count = oOccludedCounts.Get(u64(reinterpret_cast<uintptr_t>(object)));
    return count ? *count : 0;
}

}  // namespace EngineCore
}  // namespace Veltane
