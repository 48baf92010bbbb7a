// The renderer's choice of the lights and projectors that reach one thing
// about to be drawn: a subset of a shape object, or a world-space box.
#include "EngineCore/HighLevel/Rendering/Renderer.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

// A range below this has no inverse: the light is handed on without attenuation.
const float kNoRange = 1e-6f;

const Object* GetParentOf(const Object* object) {
    // The flag decides, so pParent is not read on an object without it.
    return (object->iStatusFlags & Object::kStatusHasParent) ? object->pParent : nullptr;
}

// Whether `ancestor` is found walking up from the object's parent to the root; the object itself does not count.
bool IsBelow(const Object* object, const Object* ancestor) {
    // A source without a parent gives a null ancestor here, so a descendants-only light or
    // projector at the root reaches nothing.
    if (!ancestor) return false;
    for (const Object* up = GetParentOf(object); up; up = GetParentOf(up))
        if (up == ancestor) return true;
    return false;
}

// The restriction of a light or projector to its parent: with `parentOnly` its parent must be the object, else
// with `descendantsOnly` its parent must be above the object; without either it reaches everything.
bool PassesParentRestriction(const Object* source, const Object* object, bool parentOnly, bool descendantsOnly) {
    // When both flags are set this one wins, and the descendants test is not reached.
    if (parentOnly) return GetParentOf(source) == object;
    // IsBelow starts above the object, so the source's own parent is not reached by this case: a
    // lamp parented to a car reaches the car's wheels but not the car itself.
    if (descendantsOnly) return IsBelow(object, GetParentOf(source));
    return true;
}

// One channel scaled by a fade factor: saturated above 1, else truncated.
u8 ScaleChannel(u8 channel, float factor) {
    const float value = factor * float(channel) / 255.0f;
    return value > 1.0f ? u8(255) : GFXColorChannelFromFloat(value);
}

GFXColor ScaleColor(GFXColor colour, float factor) {
    return MakeGFXColor(ScaleChannel(GetGFXColorRed(colour), factor), ScaleChannel(GetGFXColorGreen(colour), factor),
                        ScaleChannel(GetGFXColorBlue(colour), factor), ScaleChannel(GetGFXColorAlpha(colour), factor));
}

// Alpha sits in the low byte and is masked out, so a colour with zero red, green and blue counts
// as black whatever its alpha.
bool IsBlack(GFXColor colour) { return (colour & 0xFFFFFF00u) == 0; }

// The result can be null, which TakeLight tests for; code that runs after TakeLight has returned
// true uses the block without a second test.
const ObjectLightAttributes* GetLightBlock(const Object* light) {
    return static_cast<const ObjectLightAttributes*>(light->GetAttributes(Object::kTypeLight));
}

const ObjectProjectorAttributes* GetProjectorBlock(const Object* projector) {
    return static_cast<const ObjectProjectorAttributes*>(projector->GetAttributes(Object::kTypeProjector));
}

// Whether the point lies within `range` of every face of the subset's box as the object places it: the box is
// oriented by the object's axes, its positive faces through the placed maximum corner, its negative faces
// through the placed minimum corner.
bool ReachesOrientedBox(const Object* object, const GFXMeshSubset* subset, const Vector3& point, float range) {
    // This is a test against six planes, not a true distance, so it is generous near edges and
    // corners. With a box from -1 to 1 on each axis and range 2, a point at (4, 0, 0) fails
    // because 4 - 1 = 3, while (2.5, 2.5, 2.5) passes with 1.5 on each axis, although the corner
    // is about 2.6 away.
    const Transform& transform = object->oTransform;
    Vector3 minCorner = subset->GetBoundingBox().min;
    Vector3 maxCorner = subset->GetBoundingBox().max;
    transform.LocalToGlobal(minCorner, true, true, true, true);
    transform.LocalToGlobal(maxCorner, true, true, true, true);
    // The axes must have unit length, or the dot products below would not be distances that can be
    // compared with the range.
    const Vector3 axes[3] = {transform.ComputeGlobalXAxis().GetNormalized(),
                             transform.ComputeGlobalYAxis().GetNormalized(),
                             transform.ComputeGlobalZAxis().GetNormalized()};
    for (const Vector3& axis : axes) {
        if (axis.Dot(point - maxCorner) > range) return false;
        if ((-axis).Dot(point - minCorner) > range) return false;
    }
    return true;
}


}  // namespace

void Renderer::AddLightRecord(u32 type, const Vector3& position, float range, GFXColor colour) {
    // The device keeps a pointer into the table: lights past its end are dropped, first taken first kept.
    if (iLightCount >= kMaxLights) return;
    GFXLight& record = aLights[iLightCount];
    record.iType = type;
    record.vPosition = position;
    // The record holds the inverse of the range: 4 becomes 0.25, and the 0 passed for directional
    // lights stays 0.
    record.fRange = range < kNoRange ? 0.0f : 1.0f / range;
    record.cColor = colour;
    pGFXDevice->AddLight(&record);
    ++iLightCount;
}

// Returns true only for a light that has its attribute block, lacks the excluded flag and is not
// black after fading. Callers rely on this to use the block unchecked. The colour is left
// unwritten when the block is missing or the flag excludes the light.
bool Renderer::TakeLight(u32 index, u32 excludedFlag, GFXColor& colour) const {
    const ObjectLightAttributes* attributes = GetLightBlock(aLightObjects[index]);
    if (!attributes || (attributes->iFlags & excludedFlag)) return false;
    // The factor list may be shorter than the light list; a light without an entry keeps its full
    // colour.
    const float factor = index < aLightFactors.GetCount() ? aLightFactors[index] : 1.0f;
    colour = ScaleColor(attributes->iColor, factor);
    // Testing after the scaling drops lights that have faded out, so they take no place in the
    // limited table.
    return !IsBlack(colour);
}

// Gathers what does not depend on the object being drawn, so that the result can be shared between
// draws. The parent restriction and the distance tests stay in SetupLighting.
Renderer::ShapeLight Renderer::DescribeShapeLight(u32 index) const {
    ShapeLight described = ShapeLight();
    described.bTaken = TakeLight(index, ObjectLightAttributes::kFlagNoShapes, described.cColor);
    if (!described.bTaken) return described;
    const Object* light = aLightObjects[index];
    const ObjectLightAttributes* attributes = GetLightBlock(light);
    described.iFlags = attributes->iFlags;
    described.iType = attributes->iLightType;
    if (described.iType == GFXLight::kLightTypePoint) {
        described.vPoint = light->oTransform.ComputeGlobalTranslation();
        described.fRange = attributes->GetRange();
    } else if (described.iType == GFXLight::kLightTypeDirectional) {
        // For a directional light this field holds a unit direction, opposite to the light's Z
        // axis, instead of a position.
        described.vPoint = -light->oTransform.ComputeGlobalZAxis().GetNormalized();
    }
    return described;
}

// Takes a snapshot of every light for SetupLighting to reuse. SetupLighting compares only the
// counts, so this must run again after a light's transform, colour, flags or fade factor changes,
// or after one light replaces another.
void Renderer::PrepareShapeLights() {
    aShapeLights.RemoveAll(false);
    // Cleared before the allocation, so that a failure leaves the snapshot unused and
    // SetupLighting describes each light on the spot. An empty light list skips the allocation and
    // still ends up ready.
    bShapeLightsReady = false;
    const u32 count = aLightObjects.GetCount();
    if (count > 0 && aShapeLights.AddEmpty(count, false) == Array<ShapeLight>::kInvalidIndex) return;
    for (u32 i = 0; i < count; ++i) aShapeLights[i] = DescribeShapeLight(i);
    bShapeLightsReady = true;
}

void Renderer::SetupLighting(Object* object, GFXMeshSubset* subset) {
    // Reset before the null test, so a call without an object or subset leaves no lights counted.
    // Lights are then taken in list order, which decides which ones are kept when the table fills
    // up.
    iLightCount = 0;
    if (!object || !subset) return;
    const bool prepared = bShapeLightsReady && aShapeLights.GetCount() == aLightObjects.GetCount();
    for (u32 i = 0; i < aLightObjects.GetCount(); ++i) {
        const ShapeLight described = prepared ? aShapeLights[i] : DescribeShapeLight(i);
        if (!described.bTaken) continue;
        if (!PassesParentRestriction(aLightObjects[i], object,
                                     (described.iFlags & ObjectLightAttributes::kFlagParentOnly) != 0,
                                     (described.iFlags & ObjectLightAttributes::kFlagParentDescendants) != 0))
            continue;
        if (described.iType == GFXLight::kLightTypePoint) {
            const Vector3& position = described.vPoint;
            const float range = described.fRange;
            const Sphere& sphere = object->oBoundingSphere;
            // With a sphere of radius 2 and a range of 5, a light at distance 8 is skipped since 8
            // > 7, one at 6 goes on to the box test, and one at 4 is taken at once.
            const float distance = (sphere.centre - position).GetLength();
            if (distance > range + sphere.radius) continue;
            // Only a range that reaches the sphere without holding its centre needs the finer box test.
            if (distance > range && !ReachesOrientedBox(object, subset, position, range)) continue;
            AddLightRecord(GFXLight::kLightTypePoint, position, range, described.cColor);
        } else if (described.iType == GFXLight::kLightTypeDirectional) {
            AddLightRecord(GFXLight::kLightTypeDirectional, described.vPoint, 0.0f, described.cColor);
        }
    }
}

// A bare box has no parent chain, so the parent flags play no part here. The prepared snapshot is
// not used either, because it was filtered with the flag for shapes and not the one for boxes.
bool Renderer::SetupLighting(const Box& box) {
    iLightCount = 0;
    for (u32 i = 0; i < aLightObjects.GetCount(); ++i) {
        GFXColor colour = 0;
        if (!TakeLight(i, ObjectLightAttributes::kFlagNoBoxes, colour)) continue;
        const Object* light = aLightObjects[i];
        const ObjectLightAttributes* attributes = GetLightBlock(light);
        if (attributes->iLightType == GFXLight::kLightTypePoint) {
            const Vector3 position = light->oTransform.ComputeGlobalTranslation();
            const float range = attributes->GetRange();
            // Both sides are squared, which avoids a root: a nearest box point offset by 3 and 4
            // gives 25, which a range of 5 still reaches.
            if (box.GetSquaredDistanceTo(position) > range * range) continue;
            AddLightRecord(GFXLight::kLightTypePoint, position, range, colour);
        } else if (attributes->iLightType == GFXLight::kLightTypeDirectional) {
            AddLightRecord(GFXLight::kLightTypeDirectional, -light->oTransform.ComputeGlobalZAxis().GetNormalized(),
                           0.0f, colour);
        }
    }
    // True even when no light was taken, unlike SetupProjectors, whose result tells whether
    // anything was added.
    return true;
}

// Shared last step of both SetupProjectors overloads, which must have checked that the attribute
// block exists, since it is used here without a test.
bool Renderer::AddProjector(u32 index, const Box& box) {
    const Object* projector = aProjectorObjects[index];
    const ObjectProjectorAttributes* attributes = GetProjectorBlock(projector);
    // The projector's bounding box is tested first, and its frustum only if the boxes overlap.
    if (!projector->oBoundingBox.Overlaps(box) || !attributes->oFrustum.IntersectFast(box)) return false;
    const float factor = index < aProjectorFactors.GetCount() ? aProjectorFactors[index] : 1.0f;
    // Fading changes only the alpha, where lights have all four channels scaled: at factor 0.5 an
    // alpha of 200 drops to about 100 while red, green and blue stay as they are. A projector
    // faded to zero is still added.
    const u8 alpha = GFXColorChannelFromFloat(GFXColorChannelToFloat(GetGFXColorAlpha(attributes->iColor)) * factor);
    const GFXColor colour = (attributes->iColor & 0xFFFFFF00u) | alpha;
    // Both matrices are passed by address from the projector's own transform and attributes, not
    // as copies made here.
    pGFXDevice->AddProjector(&projector->oTransform.inverseGlobalMatrix, &attributes->oProjectionMatrix,
                             attributes->fMinClipDistance, attributes->fMaxClipDistance,
                             GFXMaterial::TextureMapType(attributes->iMapType), attributes->GetMap(), colour,
                             attributes->iBlendMode);
    return true;
}

// The subset is ignored and the whole object's box is tested, so all subsets of an object get the
// same projectors.
bool Renderer::SetupProjectors(Object* object, GFXMeshSubset*) {
    bool added = false;
    if (!object) return false;
    for (u32 i = 0; i < aProjectorObjects.GetCount(); ++i) {
        const Object* projector = aProjectorObjects[i];
        const ObjectProjectorAttributes* attributes = GetProjectorBlock(projector);
        if (!attributes || (attributes->iFlags & ObjectProjectorAttributes::kFlagNoShapes)) continue;
        if (!PassesParentRestriction(projector, object,
                                     (attributes->iFlags & ObjectProjectorAttributes::kFlagParentOnly) != 0,
                                     (attributes->iFlags & ObjectProjectorAttributes::kFlagParentDescendants) != 0))
            continue;
        // The loop goes on after a hit, since every projector that reaches the object has to be
        // added; the flag only records that there was at least one.
        if (AddProjector(i, object->oBoundingBox)) added = true;
    }
    return added;
}

// Same walk for a bare box, with its own exclusion flag and without the parent restriction, as
// there is no object to relate the projector to.
bool Renderer::SetupProjectors(const Box& box) {
    bool added = false;
    for (u32 i = 0; i < aProjectorObjects.GetCount(); ++i) {
        const ObjectProjectorAttributes* attributes = GetProjectorBlock(aProjectorObjects[i]);
        if (!attributes || (attributes->iFlags & ObjectProjectorAttributes::kFlagNoBoxes)) continue;
        if (AddProjector(i, box)) added = true;
    }
    return added;
}

}  // namespace EngineCore
}  // namespace Veltane
