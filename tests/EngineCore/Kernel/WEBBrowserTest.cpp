#include "EngineCore/Kernel/WEBBrowser.h"

#include <gtest/gtest.h>

using namespace Veltane::EngineCore;

namespace {

// This platform has no web view: a HUD web view element never gets an instance, a page or a texture.
TEST(WEBBrowserTest, EveryOperationAnswersItsEmptyResult) {
    WEBBrowser browser;
    EXPECT_FALSE(browser.Init());
    u16 id = WEBBrowser::kNoInstance;
    EXPECT_FALSE(browser.CreateInstance(id, 512, 512));
    EXPECT_EQ(id, WEBBrowser::kNoInstance) << "the ID is not written";
    EXPECT_FALSE(browser.OpenURL(id, String("http://localhost/")));
    EXPECT_FALSE(browser.GoBack(id));
    EXPECT_FALSE(browser.GoForward(id));
    EXPECT_FALSE(browser.GoHome(id));
    EXPECT_FALSE(browser.Refresh(id));
    EXPECT_EQ(browser.GetTexture(id), nullptr);
    browser.DestroyInstance(id);
    browser.Shutdown();
}

}  // namespace
