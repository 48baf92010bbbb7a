#pragma once

namespace Veltane {
namespace EngineCore {

// What the editor keeps beside a game: its test-script commands.
class GameEditionData {
public:
    // Empty edition data.
    GameEditionData();
    // Frees the commands.
    ~GameEditionData();

private:
    GameEditionData(const GameEditionData&) = delete;
    GameEditionData& operator=(const GameEditionData&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
