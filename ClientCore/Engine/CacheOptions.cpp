/*
 * Gives the download cache's settings their starting values, so that each of the three fields is
 * defined from construction on.
 */
#include "ClientCore/Engine/CacheOptions.h"

namespace Veltane {
namespace ClientCore {

namespace {
const EngineCore::u16 kDefaultCacheSizeInMB = 100;
const EngineCore::u16 kDefaultDownloadChannels = 1;
}  // namespace

CacheOptions::CacheOptions()
    : bEmptyCacheOnQuit(false), iCacheSizeInMB(kDefaultCacheSizeInMB), iDownloadChannel(kDefaultDownloadChannels) {}

CacheOptions::~CacheOptions() {}

}  // namespace ClientCore
}  // namespace Veltane
