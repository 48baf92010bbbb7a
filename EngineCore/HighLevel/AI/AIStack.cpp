#include "EngineCore/HighLevel/AI/AIStack.h"

namespace Veltane {
namespace EngineCore {

AIStack::AIStack() {}

AIStack::~AIStack() {}

}  // namespace EngineCore
}  // namespace Veltane
