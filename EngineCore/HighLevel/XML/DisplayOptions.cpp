/*
 * Defines the shared writer layout, storing only entityDefault's address, which needs no
 * constructed table.
 */
#include "EngineCore/HighLevel/XML/DisplayOptions.h"

#include "EngineCore/HighLevel/XML/XMLEntityTable.h"

namespace Veltane {
namespace EngineCore {

DisplayOptions optDefault = {true, true, '"', &entityDefault, 0};

}  // namespace EngineCore
}  // namespace Veltane
