#pragma once

namespace Veltane {
namespace EngineCore {

// The Lua state of one game, in which its AI models run.
class AIStack {
public:
    // A stack with no script package registered yet.
    AIStack();
    // Closes the state.
    ~AIStack();

private:
    AIStack(const AIStack&) = delete;
    AIStack& operator=(const AIStack&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
