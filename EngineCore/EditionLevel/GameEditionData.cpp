#include "EngineCore/EditionLevel/GameEditionData.h"

namespace Veltane {
namespace EngineCore {

GameEditionData::GameEditionData() {}

GameEditionData::~GameEditionData() {}

}  // namespace EngineCore
}  // namespace Veltane
