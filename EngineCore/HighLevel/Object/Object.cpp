#include "EngineCore/HighLevel/Object/Object.h"

namespace Veltane {
namespace EngineCore {

Object::Object(u32 type)
    : iType(type),
      iStatusFlags(0),
      iControllerFlags(0),
      iStateFlags(kStateActive),
      iID(0),
      pScene(nullptr),
      pParent(nullptr) {}

}  // namespace EngineCore
}  // namespace Veltane
