#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace ClientCore {

// The download cache's settings.
class CacheOptions {
public:
    // Sets the defaults: keep the cache, 100 MB, one download at a time.
    CacheOptions();
    // Nothing to release.
    ~CacheOptions();

    EngineCore::u32 bEmptyCacheOnQuit;
    EngineCore::u16 iCacheSizeInMB;
    EngineCore::u16 iDownloadChannel;  // simultaneous downloads
};

}  // namespace ClientCore
}  // namespace Veltane
