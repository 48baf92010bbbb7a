#pragma once

namespace Veltane {
namespace EngineCore {

// The AI message queue of one game.
class MessageManager {
public:
    // An empty queue.
    MessageManager();
    // Frees the queued messages.
    ~MessageManager();

private:
    MessageManager(const MessageManager&) = delete;
    MessageManager& operator=(const MessageManager&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
