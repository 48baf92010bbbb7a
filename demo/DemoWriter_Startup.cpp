// The loading game "Startup": no scene, only a HUD with a bar that fills as the data pack arrives. Its user AI
// installs and launches the pack the start-up document names, then shows the download's progress on the bar
// until the client opens the pack.
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "demo/DemoWriter.h"
#include "demo/DemoWriterSupport.h"

namespace Veltane {
namespace Demo {

using namespace EngineCore;

namespace {

const char kStartupGame[] = "Startup";
const char kStartupAI[] = "StartupAI";
const char kStartupHUD[] = "StartupHUD";
const char kTrackTag[] = "Track";
const char kBarTag[] = "Bar";

// The bar lies across the middle of the window (viewport units, -1 to 1, its centre given), over a dark track of
// the same size. HUD colours are on a half scale: on the screen the track is (32, 32, 32) and the bar
// (64, 224, 96).
const Vector2 kBarPosition(0.0f, 0.0f);
const Vector2 kBarSize(1.2f, 0.1f);
const GFXColor kTrackColor = MakeGFXColor(0x10, 0x10, 0x10, 0xFF);
const GFXColor kBarColor = MakeGFXColor(0x20, 0x70, 0x30, 0xFF);
const u8 kOpaque = 255;
// The progress type that fills a bar from its left.
const u8 kLeftToRight = 0;

void FillBarElement(HUDTemplate::ElementDesc& element, GFXColor colour, u8 zOrder) {
    element.iFlags = HUDElement::kFlagVisible | HUDElement::kFlagIgnoredByMouse;
    element.iOpacity = kOpaque;
    element.iZOrder = zOrder;
    element.oPosition = kBarPosition;
    element.oSize = kBarSize;
    element.oBackgroundColor = colour;
}

}  // namespace

bool DemoWriter::WriteStartup() {
    if (!BeginGame(kStartupGame)) return false;
    static const HandlerDesc kHandlers[] = {{"onInit", "", false}, {"onEnterFrame", "", false}};
    Held<AIModel> userAI(WriteAIModel(kStartupAI, kHandlers, 2));
    return userAI.Get() && WriteStartupHUD() && WriteGame(kStartupGame, userAI.Get(), nullptr);
}

bool DemoWriter::WriteStartupHUD() {
    Held<HUDTemplate> hud(static_cast<HUDTemplate*>(
        Resources()->CreatePersistantResource(Resource::kTypeHUDTemplate, String(kStartupHUD))));
    HUDTemplate::ElementDesc* track = hud.Get() ? hud.Get()->CreateElement(String(kTrackTag), HUDElement::kTypeLabel)
                                                : nullptr;
    HUDTemplate::ElementDesc* bar =
        track ? hud.Get()->CreateElement(String(kBarTag), HUDElement::kTypeProgress) : nullptr;
    if (!bar) return Fail("cannot fill the HUD template StartupHUD");
    FillBarElement(*track, kTrackColor, 0);
    // Empty until the user's AI hears of the first bytes; it fills from the left.
    FillBarElement(*bar, kBarColor, 1);
    bar->iProgressValue = 0;
    bar->iProgressType = kLeftToRight;
    return hud.Get()->Save() || Fail("cannot save the HUD template StartupHUD");
}

}  // namespace Demo
}  // namespace Veltane
