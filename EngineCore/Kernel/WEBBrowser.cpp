/*
 * Stateless stubs: no call reads its arguments and every returned result is a constant, so calls
 * may come in any order.
 */
#include "EngineCore/Kernel/WEBBrowser.h"

namespace Veltane {
namespace EngineCore {

// A caller that preset its ID to kNoInstance still holds that value afterwards.
bool WEBBrowser::CreateInstance(u16&, u16, u16) { return false; }

void WEBBrowser::DestroyInstance(u16) {}

bool WEBBrowser::OpenURL(u16, const String&) { return false; }

bool WEBBrowser::GoBack(u16) { return false; }

bool WEBBrowser::GoForward(u16) { return false; }

bool WEBBrowser::GoHome(u16) { return false; }

bool WEBBrowser::Refresh(u16) { return false; }

GFXTexture* WEBBrowser::GetTexture(u16) { return nullptr; }

}  // namespace EngineCore
}  // namespace Veltane
