// The demo's network session: the label of the HUD where the user's AI shows who else is in the session and what
// they said. The session itself is the user's AI's work (DemoAI_onEnterFrame.lua and the session handlers): the
// network configuration the player is given decides whether it hosts or joins.
#include "demo/DemoWriter.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

namespace Veltane {
namespace Demo {

using namespace EngineCore;

namespace {

const char kSessionTag[] = "Session";
// Top right, beside the title and clear of the window's corners, hidden until the user's AI takes part in a
// session: slate while the user is alone in it (the user's AI turns it green while another user is there), the
// last message received in white. The HUD draws its colours on a half scale: (64, 96, 160) on the screen.
const float kSessionX = 0.79f, kSessionY = 0.91f, kSessionWidth = 0.36f, kSessionHeight = 0.08f;
const GFXColor kSessionSlate = MakeGFXColor(0x20, 0x30, 0x50, 0xFF);
const GFXColor kSessionText = MakeGFXColor(0x80, 0x80, 0x80, 0xFF);
const u8 kSessionOpaque = 255;
const float kSessionTextHeight = 0.6f;

}  // namespace

bool DemoWriter::WriteHUDSession(HUDTemplate& hud, GFXFont* font) {
    HUDTemplate::ElementDesc* label = hud.CreateElement(String(kSessionTag), HUDElement::kTypeLabel);
    if (!label) return Fail("cannot fill the HUD template's session label");
    label->iFlags = HUDElement::kFlagIgnoredByMouse | HUDElement::kFlagTextAntialiasing;
    label->iOpacity = kSessionOpaque;
    label->oPosition = Vector2(kSessionX, kSessionY);
    label->oSize = Vector2(kSessionWidth, kSessionHeight);
    label->oBackgroundColor = kSessionSlate;
    label->oForegroundColor = kSessionText;
    label->oLabel.fHeight = kSessionTextHeight;
    label->oLabel.iAlignmentH = HUDElement::kAlignCenter;
    label->oLabel.iAlignmentV = HUDElement::kAlignCenter;
    // The setter takes a reference of its own.
    label->SetLabelFont(font);
    return true;
}

}  // namespace Demo
}  // namespace Veltane
