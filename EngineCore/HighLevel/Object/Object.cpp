#include "EngineCore/HighLevel/Object/Object.h"

#include "EngineCore/HighLevel/AI/AIController.h"

#include <new>

namespace Veltane {
namespace EngineCore {

Object::Object(u32 type)
    : iType(type),
      iStatusFlags(0),
      iControllerFlags(0),
      iStateFlags(kStateActive),
      iID(0),
      pScene(nullptr),
      pParent(nullptr),
      pAIController(nullptr) {}

Object::~Object() { delete pAIController; }

bool Object::CreateAIController() {
    if (!pAIController) {
        pAIController = new (std::nothrow) AIController;
        if (!pAIController) return false;
        pAIController->pOwnerObject = this;
    }
    iControllerFlags |= kControllerAI;
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
