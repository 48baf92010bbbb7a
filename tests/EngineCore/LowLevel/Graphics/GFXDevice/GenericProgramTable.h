#pragma once

// Pipeline configurations as draws produce them, packed into identifiers:
// every texture effect, 0 to 3 lights of each kind, per-pixel lighting with
// and without normal and specular maps, 1 to 4 bone influences, distance and
// height fog, lightmaps, Fresnel terms, the four coordinate generation modes
// with and without texture matrices, and the largest configurations. The
// program compilation tests and the generation benchmark share it.

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <string>
#include <vector>

namespace Veltane {
namespace EngineCore {
namespace GenericProgramTable {

struct Draw {
    std::string sName;
    GFXDevice::VPUConfig oVertex;
    GFXDevice::FPUConfig oFragment;
};

// The configuration of an unlit draw of a base map with vertex colour, as every fragment record carries.
inline Draw Plain(const std::string& name) {
    Draw draw;
    draw.sName = name;
    draw.oVertex = GFXDevice::VPUConfig();
    draw.oFragment = GFXDevice::FPUConfig();
    draw.oFragment.iTextureEffect = 1;
    draw.oFragment.bVertexColor = true;
    return draw;
}

// Lights a draw per vertex or per pixel, with the fragment maps and specular term that per-pixel lighting allows.
inline void Light(Draw& draw, u8 directional, u8 point, bool perPixel, bool normalMap, bool specularMap) {
    draw.oVertex.iDirLightCount = directional;
    draw.oVertex.iPointLightCount = point;
    draw.oVertex.bPerPixelLighting = perPixel;
    draw.oVertex.bTangentFrame = perPixel && normalMap;
    if (!perPixel) return;
    GFXDevice::FPUConfig& f = draw.oFragment;
    f.iDirLightCount = directional;
    f.iPointLightCount = point;
    f.bSpecular = true;
    f.bNormalMap = normalMap;
    f.bSpecularMap = specularMap;
}

// The largest vertex configuration: four influences, three lights of each kind lit per vertex, height fog,
// vertex colour and alpha, a second set, the eye normal and sphere maps through texture matrices on every stage.
inline GFXDevice::VPUConfig LargestVertex() {
    GFXDevice::VPUConfig v = GFXDevice::VPUConfig();
    v.iBoneInfluences = 4;
    v.iDirLightCount = 3;
    v.iPointLightCount = 3;
    v.bVertexColor = v.bVertexColorAlpha = true;
    v.bFog = v.bHeightFog = true;
    v.bTexCoord1 = v.bEyeNormal = v.bEyePosition = true;
    for (u32 i = 0; i < 4; ++i) {
        v.aTexGenMode[i] = 1;
        v.aTexMatrix[i] = true;
    }
    return v;
}

// The largest fragment configuration: the overlay effect weighted by base alpha and intensity, a lightmap,
// three lights of each kind through a two-channel normal map with a specular map, sharp lighting, Fresnel
// colour and inverse opacity, and fog.
inline GFXDevice::FPUConfig LargestFragment() {
    GFXDevice::FPUConfig f = GFXDevice::FPUConfig();
    f.iTextureEffect = 9;
    f.iDirLightCount = 3;
    f.iPointLightCount = 3;
    f.bVertexColor = f.bFog = f.bLightMap = true;
    f.bSpecular = f.bSpecularMap = f.bNormalMap = f.bNormalMapTwoChannel = f.bNormalMapIntensity = true;
    f.bSharpLighting = f.bEffectByBaseAlpha = f.bEffectIntensity = true;
    f.bFresnelColor = f.bFresnelOpacity = f.bFresnelInvOpacity = true;
    return f;
}

inline std::vector<Draw> Draws() {
    std::vector<Draw> draws;
    for (u8 effect = 0; effect <= 9; ++effect) {
        for (int variant = 0; variant < 2; ++variant) {
            Draw draw = Plain("effect " + std::to_string(effect) + (variant ? " by base alpha, intensity" : ""));
            draw.oFragment.iTextureEffect = effect;
            draw.oFragment.bEffectByBaseAlpha = variant;
            draw.oFragment.bEffectIntensity = variant;
            draw.oVertex.bVertexColorAlpha = effect == 3;
            draws.push_back(draw);
        }
    }
    for (u8 directional = 0; directional <= 3; ++directional) {
        for (u8 point = 0; point <= 3; ++point) {
            for (int perPixel = 0; perPixel < 2; ++perPixel) {
                if (directional + point == 0 && perPixel) continue;
                Draw draw = Plain(std::to_string(directional) + " directional, " + std::to_string(point) + " point" +
                                  (perPixel ? " per pixel" : " per vertex"));
                Light(draw, directional, point, perPixel, false, false);
                draws.push_back(draw);
            }
        }
    }
    const bool maps[][2] = {{true, false}, {false, true}, {true, true}};
    for (const auto& m : maps) {
        for (int extras = 0; extras < 2; ++extras) {
            Draw draw = Plain(std::string("per pixel") + (m[0] ? " normal map" : "") + (m[1] ? " specular map" : "") +
                              (extras ? " two-channel, base UVs, sharp, intensity" : ""));
            Light(draw, 2, 2, true, m[0], m[1]);
            GFXDevice::FPUConfig& f = draw.oFragment;
            f.bNormalMapTwoChannel = extras && m[0];
            f.bNormalMapBaseUV = extras && m[0];
            f.bSpecularMapBaseUV = extras && m[1];
            f.bNormalMapIntensity = extras && m[0];
            f.bSharpLighting = extras;
            draws.push_back(draw);
        }
    }
    for (u8 influences = 1; influences <= 4; ++influences) {
        for (int lit = 0; lit < 2; ++lit) {
            Draw draw = Plain(std::to_string(influences) + " influences" + (lit ? " lit, tangent frame" : ""));
            draw.oVertex.iBoneInfluences = influences;
            if (lit) Light(draw, 1, 1, true, true, false);
            draws.push_back(draw);
        }
    }
    for (int height = 0; height < 2; ++height) {
        Draw draw = Plain(height ? "height fog" : "distance fog");
        draw.oVertex.bFog = draw.oFragment.bFog = true;
        draw.oVertex.bHeightFog = height;
        draws.push_back(draw);
    }
    for (int second = 0; second < 2; ++second) {
        Draw draw = Plain(second ? "lightmap, second set, modulate" : "lightmap");
        draw.oVertex.bLightMap = draw.oFragment.bLightMap = true;
        draw.oVertex.bTexCoord1 = second;
        if (second) draw.oFragment.iTextureEffect = 2;
        draws.push_back(draw);
    }
    for (int mode = 0; mode < 4; ++mode) {
        Draw draw = Plain("Fresnel " + std::to_string(mode));
        draw.oVertex.bEyeNormal = true;
        draw.oFragment.bFresnelColor = mode != 1;
        draw.oFragment.bFresnelOpacity = mode >= 1;
        draw.oFragment.bFresnelInvOpacity = mode == 3;
        if (mode == 2) Light(draw, 1, 1, true, true, false);
        draws.push_back(draw);
    }
    for (u8 mode = 0; mode < 4; ++mode) {
        for (int matrix = 0; matrix < 2; ++matrix) {
            Draw draw = Plain("generation mode " + std::to_string(mode) + (matrix ? " with matrices" : ""));
            for (u32 stage = 0; stage < 4; ++stage) {
                draw.oVertex.aTexGenMode[stage] = mode;
                draw.oVertex.aTexMatrix[stage] = matrix;
            }
            draws.push_back(draw);
        }
    }
    Draw largest = Plain("largest");
    largest.oVertex = LargestVertex();
    largest.oFragment = LargestFragment();
    draws.push_back(largest);
    return draws;
}

}  // namespace GenericProgramTable
}  // namespace EngineCore
}  // namespace Veltane
