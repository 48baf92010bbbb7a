#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::s16;
using EngineCore::s32;
using EngineCore::u16;
using EngineCore::u32;
using EngineCore::u8;

// The window, full-screen and rendering settings: the user's levels, the
// levels the application asks for, the clear colour and the display modes.
class GraphicOptions {
public:
    // Render levels, lowest first.
    enum eRender { kRenderSoftware = 0, kRenderFailsafe = 1, kRenderNormal = 2 };
    // Anti-aliasing: 0 defers to the other side's level.
    enum eAA { kAANoChoice = 0, kAANone = 1, kAATwoSamples = 2, kAAFourSamples = 3 };
    // Shadows: 0 defers to the application.
    enum eShadow { kShadowNoChoice = 0, kShadowNone = 1 };
    // Post-render effects: 0 defers to the application.
    enum ePostRE { kPostRENoChoice = 0, kPostRENone = 1 };
    // Reflections: 0 defers to the application.
    enum eReflection { kReflectionNoChoice = 0, kReflectionNone = 1 };

    // Sets every field to its default.
    GraphicOptions();
    // Releases the display modes.
    ~GraphicOptions();

    s16 iPosX;
    s16 iPosY;
    u16 iWidth;
    u16 iHeight;
    u16 iFullWidth;                // 0: the current display mode's width
    u16 iFullHeight;               // 0: the current display mode's height
    s32 iViewportRotation;
    u32 bFullScreen;
    u32 bAllowFullScreen;
    u32 bForceFailsafe;
    u32 bForceSoftRender;
    eRender eRenderLevel;
    eAA eAALevel;
    eShadow eShadowLevel;
    ePostRE ePostRELevel;
    eReflection eReflectLevel;
    s16 iAppAALevel;               // an eAA value, or -1
    eShadow eAppShadowLevel;
    ePostRE eAppPostRELevel;
    eReflection eAppReflectLevel;
    u8 aClearColor[4];             // red, green, blue, alpha
    EngineCore::Array<EngineCore::GFXDevice::DisplayMode> aDisplayModes;
    EngineCore::GFXDevice::DisplayMode oCurrentDisplayMode;
};

}  // namespace ClientCore
}  // namespace Veltane
