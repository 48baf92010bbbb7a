#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

namespace Veltane {
namespace EngineCore {

class AIInstance;
class AIModel;
class GamePlayer;
class Object;

// The AI of one object or one user: the instances of the AI models it runs.
// Exactly one of its owners is set.
class AIController {
public:
    // A controller without instances or owner.
    AIController();
    // Frees the instances.
    ~AIController();

    // Adds an instance of the model; false when it cannot be allocated.
    bool AddAIInstance(AIModel* model);
    // Returns the number of instances.
    u32 GetAIInstanceCount() const { return aInstances.GetCount(); }
    // Returns the instance at a position below the count.
    AIInstance* GetAIInstanceAt(u32 index) const { return aInstances[index]; }
    // Runs one frame of every active instance in order; true when every one succeeded (also without instances).
    bool RunOneFrame(float seconds);
    // Re-initialises every instance; true when every one succeeded.
    bool Reinit();

    Object* pOwnerObject;      // the object whose AI this is, or null
    GamePlayer* pOwnerPlayer;  // the user whose AI this is, or null
    Array<AIInstance*, 11> aInstances;  // owned, in the order they were added

private:
    AIController(const AIController&) = delete;
    AIController& operator=(const AIController&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
