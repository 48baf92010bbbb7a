// The steps of a frame that deal with the whole screen rather than with
// objects: the scene's background texture and sky box, the translation of the
// scene's and the camera's post-effect settings into the render target's
// full-screen effects, and the overlay movie shown in place of the scene.
#include "EngineCore/HighLevel/Rendering/Renderer.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef GFXRenderTarget Target;

// 2D colours are on a half scale: this grey draws a texture as it is.
const GFXColor kNeutral2DColor = 0x808080FFu;
const GFXColor kOpaqueBlack = 0x000000FFu;
const u8 kBlendModeAlpha = 0;
const u8 kClamp = 1;
const u8 kBilinear = 1;

// Every test of the effect settings uses this threshold.
const float kEffectEpsilon = 1e-6f;
// The depth-blur focus never starts closer than this beyond the near plane.
const float kMinFocusBeyondNear = 0.01f;

const Vector2 kScreenMin(-1.0f, -1.0f);
const Vector2 kScreenMax(1.0f, 1.0f);

// The full-screen effect parameters the renderer writes, by their index.
enum EffectParameter : Target::FSFXParameter {
    kBloomExposure = 0, kBloomThreshold = 1, kBloomKernelSize = 2, kBloomColoring = 3, kBloomMotionBlur = 4,
    kLevelsMaster = 5, kLevelsRed = 6, kLevelsGreen = 7, kLevelsBlue = 8,
    kSaturationMaster = 9, kSaturationRed = 10, kSaturationGreen = 11, kSaturationBlue = 12,
    kMotionBlurFactor = 13,
    kMonochromeMaster = 14, kMonochromeRed = 15, kMonochromeGreen = 16, kMonochromeBlue = 17,
    kDepthBlurFactor = 18, kDepthBlurFocusMin = 19, kDepthBlurFocusMax = 20, kDepthBlurNear = 21, kDepthBlurFar = 22,
    kSSAOMaster = 23, kSSAODistance = 24, kSSAORed = 25, kSSAOGreen = 26, kSSAOBlue = 27, kSSAONear = 28, kSSAOFar = 29,
    kDistortionFactor = 30, kDistortionAmplitude = 31, kDistortionFrequency = 32, kDistortionTiling = 33,
    kDepthOutlineMaster = 34, kDepthOutlineDistance = 35, kDepthOutlineRed = 36, kDepthOutlineGreen = 37,
    kDepthOutlineBlue = 38, kDepthOutlineNear = 39, kDepthOutlineFar = 40,
    kContrastMaster = 41,
    kVelocityBlurFactor = 44,
};

ObjectCameraAttributes* GetCameraAttributes(Object* camera) {
    return camera ? static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera)) : nullptr;
}

// Switches one effect and, when it is on, writes its parameters (index, value pairs).
struct EffectSetter {
    Target& rTarget;
    bool Enable(Target::FSFXType type, bool enable) {
        rTarget.EnableFSFX(type, enable);
        return enable;
    }
    void Set(std::initializer_list<std::pair<Target::FSFXParameter, float>> parameters) {
        for (const auto& parameter : parameters) rTarget.SetFSFXParameter(parameter.first, parameter.second);
    }
};

// The place of the depth-blur focus bound in the view range, 0 at near; 0 when the range is too thin to
// divide by (the blur is then off: see PrepareFSFX).
float FocusFraction(float bound, float nearDistance, float range) {
    const float start = bound > nearDistance + kMinFocusBeyondNear ? bound : nearDistance + kMinFocusBeyondNear;
    return (start - nearDistance) / range;
}

// A scene setting held to the range its setter holds it to: a scene file's values are stored as read, and a
// hostile one (a kernel size of 2e9 costs a blur pass per unit, NaN has no pass count) must not reach the effects.
float Unit(float value) { return Scene::kUnitSettingRange.Clamp(value); }
float LevelsChannel(float value) { return Scene::kLevelsChannelRange.Clamp(value); }

// The scene's effects, each on or off with its parameters, in the order the render target is told.
void PrepareSceneEffects(Target& target, const Scene& scene, const ObjectCameraAttributes* camera) {
    EffectSetter fx{target};
    const float nearDistance = camera ? camera->fNearDistance : 0.0f;
    const float farDistance = camera ? camera->fFarDistance : 0.0f;

    const float levels = Unit(scene.fLevelsMaster);
    if (fx.Enable(Target::kFSFXLevels, levels > kEffectEpsilon))
        fx.Set({{kLevelsMaster, levels}, {kLevelsRed, LevelsChannel(scene.fLevelsRed)},
                {kLevelsGreen, LevelsChannel(scene.fLevelsGreen)}, {kLevelsBlue, LevelsChannel(scene.fLevelsBlue)}});
    const float saturation = Unit(scene.fSaturationMaster);
    if (fx.Enable(Target::kFSFXSaturation, saturation > kEffectEpsilon))
        fx.Set({{kSaturationMaster, saturation}, {kSaturationRed, Unit(scene.fSaturationRed)},
                {kSaturationGreen, Unit(scene.fSaturationGreen)}, {kSaturationBlue, Unit(scene.fSaturationBlue)}});

    // A focus range covering the whole view leaves nothing to blur; a view range too thin to divide by has no
    // depth to blur along.
    const float range = farDistance - nearDistance;
    const bool depthBlur = camera && camera->fDepthBlurFactor > kEffectEpsilon && range >= kEffectEpsilon &&
                           (camera->fDepthBlurFocusRangeMin > nearDistance + kEffectEpsilon ||
                            camera->fDepthBlurFocusRangeMax < farDistance - kEffectEpsilon);
    if (fx.Enable(Target::kFSFXDepthBlur, depthBlur))
        fx.Set({{kDepthBlurFactor, camera->fDepthBlurFactor},
                {kDepthBlurFocusMin, FocusFraction(camera->fDepthBlurFocusRangeMin, nearDistance, range)},
                {kDepthBlurFocusMax, FocusFraction(camera->fDepthBlurFocusRangeMax, nearDistance, range)},
                {kDepthBlurNear, nearDistance}, {kDepthBlurFar, farDistance}});

    if (fx.Enable(Target::kFSFXDistortion, camera && camera->fDistortionFactor > kEffectEpsilon))
        fx.Set({{kDistortionFactor, camera->fDistortionFactor}, {kDistortionAmplitude, camera->fDistortionAmplitude},
                {kDistortionFrequency, camera->fDistortionFrequency}, {kDistortionTiling, camera->fDistortionTiling}});
    if (fx.Enable(Target::kFSFXVelocityBlur, camera && camera->fVelocityBlurFactor > kEffectEpsilon)) {
        fx.Set({{kVelocityBlurFactor, camera->fVelocityBlurFactor}});
        // The blur compares where the depth buffer's points were last frame: the whole camera transform.
        target.mFSFXCurrentCamera = camera->oViewProjectionMatrix;
    }
    if (fx.Enable(Target::kFSFXMotionBlur, camera && camera->fMotionBlurFactor > kEffectEpsilon))
        fx.Set({{kMotionBlurFactor, camera->fMotionBlurFactor}});

    const float exposure = Scene::kBloomExposureRange.Clamp(scene.fBloomExposure);
    const float threshold = Unit(scene.fBloomThreshold);
    if (fx.Enable(Target::kFSFXBloom, exposure > kEffectEpsilon && threshold < 1.0f - kEffectEpsilon))
        fx.Set({{kBloomExposure, exposure}, {kBloomThreshold, threshold},
                {kBloomKernelSize, Scene::kBloomKernelSizeRange.Clamp(scene.fBloomKernelSize)},
                {kBloomColoring, Unit(scene.fBloomColoring)}, {kBloomMotionBlur, Unit(scene.fBloomMotionBlur)}});
    const float monochrome = Unit(scene.fMonochromeMaster);
    if (fx.Enable(Target::kFSFXMonochrome, monochrome > kEffectEpsilon))
        fx.Set({{kMonochromeMaster, monochrome}, {kMonochromeRed, Unit(scene.fMonochromeRed)},
                {kMonochromeGreen, Unit(scene.fMonochromeGreen)}, {kMonochromeBlue, Unit(scene.fMonochromeBlue)}});
    const float contrast = Scene::kContrastRange.Clamp(scene.fContrastMaster);
    if (fx.Enable(Target::kFSFXContrast, std::fabs(contrast) > kEffectEpsilon)) fx.Set({{kContrastMaster, contrast}});
    const float ssao = Unit(scene.fSSAOMaster);
    if (fx.Enable(Target::kFSFXSSAO, ssao > kEffectEpsilon))
        fx.Set({{kSSAOMaster, ssao}, {kSSAODistance, Unit(scene.fSSAODistance)}, {kSSAORed, Unit(scene.fSSAORed)},
                {kSSAOGreen, Unit(scene.fSSAOGreen)}, {kSSAOBlue, Unit(scene.fSSAOBlue)}, {kSSAONear, nearDistance},
                {kSSAOFar, farDistance}});
    const float outline = Unit(scene.fDepthOutlineMaster);
    if (fx.Enable(Target::kFSFXDepthOutline, outline > kEffectEpsilon))
        fx.Set({{kDepthOutlineMaster, outline}, {kDepthOutlineDistance, Unit(scene.fDepthOutlineDistance)},
                {kDepthOutlineRed, Unit(scene.fDepthOutlineRed)}, {kDepthOutlineGreen, Unit(scene.fDepthOutlineGreen)},
                {kDepthOutlineBlue, Unit(scene.fDepthOutlineBlue)}, {kDepthOutlineNear, nearDistance},
                {kDepthOutlineFar, farDistance}});
}

// The device's view, inverse view and projection, put back when the scope ends.
class SavedMatrices {
public:
    explicit SavedMatrices(GFXDevice& device) : rDevice(device) {
        device.GetViewMatrix(&mView);
        device.GetViewMatrixInv(&mViewInv);
        device.GetProjMatrix(&mProj);
    }
    ~SavedMatrices() {
        rDevice.SetViewMatrix(&mView, &mViewInv);
        rDevice.SetProjMatrix(&mProj);
    }

private:
    GFXDevice& rDevice;
    Matrix44 mView, mViewInv, mProj;
};

// Draws a plain rectangle of the colour over the viewport box.
void DrawFilledBox(GFXDevice& device, const Vector2& minCorner, const Vector2& maxCorner, GFXColor colour,
                   const GFXTexture* texture, const Vector2& uvScale) {
    device.Draw2DRectangle(minCorner, maxCorner, 0.0f, true, colour, kBlendModeAlpha, texture, 0.0f, 0.0f, 0.0f, 0.0f,
                           0.0f, 0.0f, uvScale.x, uvScale.y, kClamp, kClamp, kBilinear);
}

// The half extent, along the screen's narrower fit, of a picture of aspect `movie` on a screen of aspect
// `screen`: (1, k) when the picture is wider, (k, 1) when narrower.
Vector2 FitPicture(float movie, float screen) {
    if (movie > screen) return Vector2(1.0f, std::fabs(movie) < kEffectEpsilon ? 0.0f : screen / movie);
    if (movie < screen) return Vector2(std::fabs(screen) < kEffectEpsilon ? 0.0f : movie / screen, 1.0f);
    return Vector2(1.0f, 1.0f);
}

}  // namespace

bool Renderer::PrepareFSFX(Object* camera) {
    GFXRenderTarget* target = pGFXDevice ? pGFXDevice->GetRenderTarget() : nullptr;
    if (!target) return true;
    if (pScene) {
        PrepareSceneEffects(*target, *pScene, GetCameraAttributes(camera));
    } else {
        for (u32 type = 0; type < GFXRenderTarget::kFSFXTypeCount; ++type)
            target->EnableFSFX(GFXRenderTarget::FSFXType(type), false);
    }
    target->PrepareFSFX();
    return true;
}

bool Renderer::DrawBackgroundTexture(Object*, bool) {
    GFXTexture* texture = pScene ? pScene->pBackgroundTexture : nullptr;
    if (!texture) return false;
    SavedMatrices saved(*pGFXDevice);
    pGFXDevice->SetColorBufferAcces(true);
    pGFXDevice->SetDepthBufferAcces(false, false);
    if (pGFXDevice->Draw2DBegin()) {
        const Scene& s = *pScene;
        pGFXDevice->Draw2DRectangle(kScreenMin, kScreenMax, 0.0f, true, kNeutral2DColor, kBlendModeAlpha, texture,
                                    0.0f, 0.0f, 0.0f, 0.0f, s.oBackgroundTextureUVOffset.x,
                                    s.oBackgroundTextureUVOffset.y, s.oBackgroundTextureUVScale.x,
                                    s.oBackgroundTextureUVScale.y, s.iBackgroundTextureWrapU,
                                    s.iBackgroundTextureWrapV, s.iBackgroundTextureFilteringMode);
        pGFXDevice->Draw2DEnd();
    }
    return true;
}

bool Renderer::DrawSkyBox(Object* camera, bool) {
    if (!pScene) return false;
    // In the order of the sky mesh's subsets: -Z, +X, +Z, -X, +Y, -Y.
    GFXTexture* const faces[6] = {pScene->pSkyBoxTextureNegativeZ, pScene->pSkyBoxTexturePositiveX,
                                  pScene->pSkyBoxTexturePositiveZ, pScene->pSkyBoxTextureNegativeX,
                                  pScene->pSkyBoxTexturePositiveY, pScene->pSkyBoxTextureNegativeY};
    bool anyFace = false;
    for (GFXTexture* face : faces) anyFace |= face != nullptr;
    const ObjectCameraAttributes* attributes = GetCameraAttributes(camera);
    if (!anyFace) return false;
    if (!attributes || !pSkyBoxMesh || !pSkyBoxMaterial) return true;

    Matrix44 savedProjection;
    pGFXDevice->GetProjMatrix(&savedProjection);
    // The camera's own projection: a reflection's oblique one would cut into the sky.
    pGFXDevice->SetProjMatrix(&attributes->oProjectionMatrix);
    // The cube always surrounds the eye: a translation alone, without the camera's turn.
    Matrix44 model = Matrix44::Identity();
    const Vector3 eye = camera->oTransform.ComputeGlobalTranslation();
    model.m[12] = eye.x, model.m[13] = eye.y, model.m[14] = eye.z;
    pGFXDevice->SetModelMatrix(&model, nullptr);
    pSkyBoxMaterial->SetEmissiveColor(pScene->oSkyBoxColor);

    pGFXDevice->SetColorBufferAcces(true);
    pGFXDevice->SetDepthBufferAcces(false, false);
    pGFXDevice->SetColorSource(nullptr);
    pGFXDevice->SetTangentSource(nullptr);
    pGFXDevice->SetLightMapSource(nullptr);
    pGFXDevice->SetLightMap(nullptr);
    // The faces draw their material as it is: whatever a previous draw overrode (the device starts with its
    // emissive overridden to black) must not reach the sky.
    pGFXDevice->ResetMaterialOverrides();
    const u32 count = pSkyBoxMesh->GetSubsetCount() < 6 ? pSkyBoxMesh->GetSubsetCount() : 6;
    for (u32 i = 0; i < count; ++i) {
        if (!faces[i]) continue;
        GFXMeshSubset* subset = pSkyBoxMesh->GetSubsetAt(i);
        pSkyBoxMaterial->SetBaseMap(faces[i]);
        pGFXDevice->SetMaterial(pSkyBoxMaterial);
        pGFXDevice->oInputDatas.iPrimitiveType = subset->GetPrimitiveType();
        pGFXDevice->SetVertexSource(subset->GetVB());
        pGFXDevice->SetIndexSource(subset->GetIB());
        DrawCurrentGeometry(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f);
    }
    pGFXDevice->SetProjMatrix(&savedProjection);
    return true;
}

bool Renderer::DrawOverlayMovie(MOVMovie* movie) {
    GFXRenderTarget* target = pGFXDevice ? pGFXDevice->GetRenderTarget() : nullptr;
    if (!target) return false;
    float savedViewport[4];
    for (u32 i = 0; i < 4; ++i) savedViewport[i] = target->afViewport[i];
    target->afViewport[0] = 0.0f, target->afViewport[1] = 0.0f;
    target->afViewport[2] = 1.0f, target->afViewport[3] = 1.0f;

    if (pGFXDevice->Draw2DBegin()) {
        pGFXDevice->SetColorBufferAcces(true);
        pGFXDevice->SetDepthBufferAcces(false, false);
        DrawFilledBox(*pGFXDevice, kScreenMin, kScreenMax, kOpaqueBlack, nullptr, Vector2(1.0f, 1.0f));
        GFXTexture* texture = movie ? movie->GetTexture() : nullptr;
        const float frameWidth = movie ? movie->GetFrameWidth() : 0.0f;
        const float frameHeight = movie ? movie->GetFrameHeight() : 0.0f;
        // A movie whose stream has not given its picture size yet has nothing to show.
        if (texture && frameWidth > 0.0f && frameHeight > 0.0f && texture->GetWidth() && texture->GetHeight() &&
            target->GetHeight()) {
            // The picture fills the first frameWidth x frameHeight texels of its texture.
            const Vector2 uvScale(frameWidth / texture->GetWidth(), frameHeight / texture->GetHeight());
            const Vector2 half = FitPicture(frameWidth / frameHeight, float(target->GetWidth()) / target->GetHeight());
            DrawFilledBox(*pGFXDevice, Vector2(-half.x, -half.y), half, kNeutral2DColor, texture, uvScale);
        }
        pGFXDevice->Draw2DEnd();
    }
    for (u32 i = 0; i < 4; ++i) target->afViewport[i] = savedViewport[i];
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
