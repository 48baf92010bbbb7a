#pragma once

namespace Veltane {
namespace EngineCore {

class GamePlayer;
class Object;

// The AI of one object or one user: the instances of the AI models it runs.
// Exactly one of its owners is set.
class AIController {
public:
    // A controller without instances or owner.
    AIController();

    Object* pOwnerObject;      // the object whose AI this is, or null
    GamePlayer* pOwnerPlayer;  // the user whose AI this is, or null

private:
    AIController(const AIController&) = delete;
    AIController& operator=(const AIController&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
