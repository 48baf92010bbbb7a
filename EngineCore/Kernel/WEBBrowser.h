#pragma once

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class GFXTexture;

// The web pages that HUD web view elements show as textures. This platform
// has no web view: every operation answers at once with its empty result, and
// callers must cope with that.
class WEBBrowser {
public:
    // The ID a web view element keeps while it has no instance.
    static constexpr u16 kNoInstance = 0xFFFF;

    // Nothing to set up.
    WEBBrowser() {}
    // Nothing to free.
    ~WEBBrowser() {}

    // False: there is no web view to start.
    bool Init() { return false; }
    // Nothing to stop.
    void Shutdown() {}
    // False, leaving `id` unwritten: no instance of width x height can be made.
    bool CreateInstance(u16& id, u16 width, u16 height);
    // Nothing to destroy.
    void DestroyInstance(u16 id);
    // False: no page can be opened.
    bool OpenURL(u16 id, const String& url);
    // False: there is no history to go back in.
    bool GoBack(u16 id);
    // False: there is no history to go forward in.
    bool GoForward(u16 id);
    // False: there is no home page.
    bool GoHome(u16 id);
    // False: there is no page to refresh.
    bool Refresh(u16 id);
    // Null: no page is ever drawn into a texture.
    GFXTexture* GetTexture(u16 id);

private:
    WEBBrowser(const WEBBrowser&) = delete;
    WEBBrowser& operator=(const WEBBrowser&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
