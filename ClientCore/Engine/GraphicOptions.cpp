/*
 * Gives a new set of graphic settings its starting values: windowed, normal render level, an
 * opaque black clear colour and no quality level chosen by the user.
 */
#include "ClientCore/Engine/GraphicOptions.h"

namespace Veltane {
namespace ClientCore {

namespace {
const u8 kOpaqueAlpha = 255;
}

// Of the application's levels, only anti-aliasing starts at a definite one, kAANone; its shadow,
// post-render and reflection levels start at no choice.
GraphicOptions::GraphicOptions()
    : iPosX(0),
      iPosY(0),
      iWidth(0),
      iHeight(0),
      iFullWidth(0),
      iFullHeight(0),
      iViewportRotation(0),
      bFullScreen(false),
      bAllowFullScreen(true),
      bForceFailsafe(false),
      bForceSoftRender(false),
      eRenderLevel(kRenderNormal),
      eAALevel(kAANoChoice),
      eShadowLevel(kShadowNoChoice),
      ePostRELevel(kPostRENoChoice),
      eReflectLevel(kReflectionNoChoice),
      iAppAALevel(kAANone),
      eAppShadowLevel(kShadowNoChoice),
      eAppPostRELevel(kPostRENoChoice),
      eAppReflectLevel(kReflectionNoChoice),
      aClearColor{0, 0, 0, kOpaqueAlpha},
      oCurrentDisplayMode{0, 0} {}

GraphicOptions::~GraphicOptions() {}

}  // namespace ClientCore
}  // namespace Veltane
