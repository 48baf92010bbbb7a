#pragma once

namespace Veltane {
namespace ClientCore {

class ClientEngine;

// The player's context menu. It offers nothing yet: it only knows its engine.
class MenuContext {
public:
    // No engine.
    MenuContext() : pEngine(nullptr) {}
    MenuContext(const MenuContext&) = delete;
    MenuContext& operator=(const MenuContext&) = delete;

    // Keeps the engine whose options the menu will change.
    void InitControls(ClientEngine* engine) { pEngine = engine; }
    // Shows the menu over the window; it offers nothing yet.
    void ShowMenuContext(void*) {}

private:
    ClientEngine* pEngine;
};

}  // namespace ClientCore
}  // namespace Veltane
