#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Veltane {
namespace EngineCore {

class GFXPixelMap;
class GFXRenderMap;
class GFXTexture;
class GFXTextureClip;
class MOVMovie;

// The projector block: the object casts a map (a texture, clip, render map,
// movie or pixel map), tinted by a colour, onto the scene through a
// perspective or orthographic frustum placed by the object. The block keeps
// its projection and world-space frustum up to date; its box is the box
// around that frustum.
class ObjectProjectorAttributes : public ObjectAttributes, public CategoryAllocated<13> {
public:
    // Flag bits. Only the first shapes the projection; the renderer reads the others to choose what receives it.
    enum Flag : u32 {
        kFlagOrthographic = 0x01,
        kFlagParentOnly = 0x02,         // only the projector's parent object receives it
        kFlagParentDescendants = 0x04,  // only the objects below the projector's parent receive it
        kFlagNoShapes = 0x08,           // no shape object receives it
        kFlagNoBoxes = 0x10,            // no terrain box receives it
    };

    // A perspective block of 30 degrees, clipped at 0.1 and 50, grey, without map.
    ObjectProjectorAttributes();
    // Releases the map.
    ~ObjectProjectorAttributes() override;

    // Releases the map held, if any; kind 0.
    void SetMapAsUnknown();
    // Each takes the map with its kind, one reference added; the map already held changes nothing, null clears.
    void SetMapAsTexture(GFXTexture* map);
    void SetMapAsTextureClip(GFXTextureClip* map);
    void SetMapAsRenderMap(GFXRenderMap* map);
    void SetMapAsMovie(MOVMovie* map);
    void SetMapAsPixelMap(GFXPixelMap* map);
    // The step every SetMapAs setter shares: `map` (of the resource type of `mapType`) becomes the map of that kind.
    void SetMap(Resource* map, u8 mapType);
    // Returns the projected map, or null (also for a kind whose named resource was missing at load).
    Resource* GetMap() const { return pMap; }

    // Plain stores.
    void SetColor(GFXColor color) { iColor = color; }
    void SetBlendMode(u8 mode) { iBlendMode = mode; }
    // Each stores its value, rebuilds the projection and frustum and marks the owner's box out of date; the owner
    // must be set. The field of view is clamped to 0.001 … 2π (NaN: 0.001), the near distance raised to 0.001.
    void SetOrthographic(bool orthographic);
    void SetOrthoSize(float size);
    void SetAspect(float aspect);
    void SetPerspFov(float fieldOfView);
    void SetClipMin(float distance);
    void SetClipMax(float distance);
    // Rebuilds the projection, then the frustum; the owner must be set.
    void UpdateProjectionMatrix();

    // Reads the block's record (nothing before version 38); false when its section cannot be read.
    bool Load(File& file, u8 version) override;
    // Writes the block's record in its section; false when the section cannot be opened.
    bool Save(File& file) override;
    // Takes the source's settings, projection, frustum and map; true.
    bool Copy(const Object& source) override;
    // Lists the map (unless only modified ones are asked for and it is not) and what the map itself names.
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references, bool onlyModified,
                                   bool skipModels) const override;
    // Rebuilds the frustum from the owner's placement.
    void OnObjectUpdate() override;
    // Builds the projection and frustum once the block has an owner.
    void OnObjectChanged() override;
    // The world-space box of the frustum's corners; true.
    bool ComputeBoundingBox(Box& box) const override;
    // Corner `index` (0 to 7) of oFrustum: the near rectangle's four corners (left-bottom, right-bottom,
    // right-top, left-top), then the far rectangle's in the same order. False, the corner left as it is, when
    // its three planes are nearly parallel and meet in no single point.
    bool ComputeFrustumCorner(u32 index, Vector3& corner) const;

    u32 iFlags;                 // Flag bits
    float fMinClipDistance;     // near clip distance
    float fMaxClipDistance;     // far clip distance
    float fAspect;              // the near rectangle's height over its width
    float fFieldOfView;         // half angle, radians
    float fOrthoSize;           // height of the orthographic box
    GFXColor iColor;            // its alpha is the projector's opacity
    u8 iBlendMode;              // handed to the device as it is
    u8 iMapType;                // GFXMaterial::TextureMapType of the projected map; 0: none
    Matrix44 oProjectionMatrix;
    Frustum oFrustum;           // world space, of the projection seen from the owner

private:
    // Rebuilds the frustum from the owner's world-to-local matrix and the projection.
    void UpdateFrustum();
    // Rebuilds after a setter and marks the owner's box out of date.
    void OnProjectionChanged();

    Resource* pMap;             // one reference held
};

}  // namespace EngineCore
}  // namespace Veltane
