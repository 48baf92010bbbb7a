#pragma once

#include "ClientCore/Cache/CacheEntry.h"

namespace Veltane {
namespace ClientCore {

// The cache entry of one file of the current game. It adds nothing to the
// entry: the type says who owns it (the game entry's table).
class CacheFileEntry : public CacheEntry {};

}  // namespace ClientCore
}  // namespace Veltane
