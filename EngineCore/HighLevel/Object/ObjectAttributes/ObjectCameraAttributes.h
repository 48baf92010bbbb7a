#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Vector4.h"

namespace Veltane {
namespace EngineCore {

class GFXRenderMap;

// The camera block: turns its object into a viewpoint. It keeps the
// perspective settings, the projection, view and combined matrices with their
// inverses, the view frustum in world space, the render map it may draw into
// and the settings of its full-screen effects. The renderer calls
// ComputeMatrices before drawing; every move of the object refreshes the view
// side through OnObjectUpdate.
class ObjectCameraAttributes : public ObjectAttributes, public CategoryAllocated<0> {
public:
    // The defaults: 22 degrees, near 0.1, far 1000, identity matrices, no render map, effects off.
    ObjectCameraAttributes();
    // Releases the render map.
    ~ObjectCameraAttributes() override;

    // Reads the block's part of an object record of `version`; fields the version does not carry keep their
    // values. False when the section cannot be opened.
    bool Load(File& file, u8 version) override;
    // Writes the block's part of an object record; false when the section cannot be opened.
    bool Save(File& file) override;
    // Takes the perspective, render map and effect settings of the source's camera block; aspect-ratio scale and
    // tile stay. True.
    bool Copy(const Object& source) override;
    // Appends the render map (type 22) once; true when it was appended.
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references, bool onlyModified,
                                   bool skipModels) const override;
    // Recomputes the view-side matrices, the tangents and the frustum from the owner's placement.
    void OnObjectUpdate() override;
    // Zeros the box and answers true; the object's box never asks a camera.
    bool ComputeBoundingBox(Box& box) const override;

    // Builds the projection for a screen of `aspectRatio` turned by `rotation` degrees, then refreshes the rest.
    void ComputeMatrices(float aspectRatio, s16 rotation);
    // Holds `renderMap` (null: none) in place of the current one; nothing when it is the current one.
    void SetRenderMap(GFXRenderMap* renderMap);
    // Returns the render map the camera draws into, or null.
    GFXRenderMap* GetRenderMap() const { return pRenderMap; }
    // Returns the view frustum in world space.
    const Frustum& GetFrustum() const { return oFrustum; }

    float fFieldOfView;                     // radians; its tangent is the half height of the view at distance 1
    float fAspectRatioScale;                // multiplies the aspect ratio ComputeMatrices is given; run time only
    float fNearDistance;                    // near clipping distance
    float fFarDistance;                     // far clipping distance
    Matrix44 oProjectionMatrix;             // set by ComputeMatrices
    Matrix44 oViewMatrix;                   // world to camera
    Matrix44 oInverseViewMatrix;            // camera to world
    Matrix44 oViewProjectionMatrix;         // projection × view
    Matrix44 oInverseViewProjectionMatrix;  // its inverse
    float fDoubledTangent;                  // 2 × tan(field of view)
    float fInverseDoubledTangent;           // its inverse, 0 when it is too small to invert
    Frustum oFrustum;                       // world space; every plane (0, 1, 0, 0) until the camera is set up
    float fVelocityBlurFactor;              // 0 to 1
    float fMotionBlurFactor;                // 0 to 1
    float fDepthBlurFactor;                 // 0 to 1
    float fDepthBlurFocusRangeMin;          // at least 0
    float fDepthBlurFocusRangeMax;          // at least 0
    float fDistortionFactor;                // 0 to 1
    float fDistortionAmplitude;             // 0 to 1
    float fDistortionFrequency;
    float fDistortionTiling;
    Vector4 oProjectionTile;  // offset x, offset y, scale x, scale y of a tiled view; run time only

private:
    // Takes the effect values of another camera block.
    void CopyEffects(const ObjectCameraAttributes& source);

    GFXRenderMap* pRenderMap;  // one reference held; null when the camera draws to the screen
};

}  // namespace EngineCore
}  // namespace Veltane
