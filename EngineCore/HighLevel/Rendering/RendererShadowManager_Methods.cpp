// The two ways the shadow manager fits its maps to the view. Cascades cut
// the shadowed depth range into up to four slices, each with an orthographic
// map from the light fitted to the slice and the casters. The single map is
// a narrow perspective from far behind the casters; when the light is
// oblique to the view it is warped so that a trapezoid bounding the view in
// the light's post-perspective space fills the whole map.
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>

namespace Veltane {
namespace EngineCore {

namespace {

typedef RendererShadowManager::LightData LightData;

const int kFarPlane = 4;
const int kNearPlane = 5;
const float kDeterminantEpsilon = 1e-6f;
// Fractions of the shadowed range at which the splits end, by cascade count.
const float aLogTable[4][4] = {
    {1.0f, 0.0f, 0.0f, 0.0f},
    {0.25f, 1.0f, 0.0f, 0.0f},
    {0.1f, 0.45f, 1.0f, 0.0f},
    {0.05f, 0.25f, 0.55f, 1.0f},
};
// The cascaded light stands this many slice diagonals behind the slice.
const float kEyeDistanceInDiagonals = 16.0f;
const float kDepthMargin = 0.1f;
// The single map: the eye stands this many focus radii behind the focus, which the frustum fits with a little
// room on the sides (1.1), from 3 radii before the centre to 1.25 beyond.
const float kFocusDistance = 32.0f;
const float kFocusSideRoom = 1.1f;
const float kFocusNear = 3.0f;
const float kFocusFar = 1.25f;
// Light and view directions further apart than this warp the single map.
const float kWarpAngle = 25.0f;
const float kDegreesPerRadian = 57.29578f;
// Half widths of the trapezoid in post-perspective units: floors, and caps.
const float kMinTopHalfWidth = 0.075f;
const float kBaseOverTop = 0.01f;
const float kMinBaseHalfWidth = 0.085f;
const float kMaxTopHalfWidth = 0.3f;
const float kMaxBaseHalfWidth = 0.51f;
// The slope of a vertical line.
const float kVerticalSlope = 1e10f;
const char* const kParallelLegs = "prout";

bool IsDirectional(const Object* light) {
    const ObjectLightAttributes* attributes =
        light ? static_cast<const ObjectLightAttributes*>(light->GetAttributes(Object::kTypeLight)) : nullptr;
    return attributes && attributes->iLightType == GFXLight::kLightTypeDirectional;
}

const ObjectCameraAttributes* CameraOf(const Object* camera) {
    return camera ? static_cast<const ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera)) : nullptr;
}

// The plane through the point with that normal, its inside along the normal.
Plane PlaneThrough(const Vector3& normal, const Vector3& point) { return Plane(normal, -normal.Dot(point)); }

// The camera frustum with its near and far planes moved to those distances along the view.
Frustum CutFrustum(const Frustum& camera, const Vector3& eye, const Vector3& view, float nearDistance,
                   float farDistance) {
    Frustum cut = camera;
    const Vector3 v = view.GetNormalized();
    cut.aPlanes[kNearPlane] = PlaneThrough(v, eye + v * nearDistance);
    cut.aPlanes[kFarPlane] = PlaneThrough(-v, eye + v * farDistance);
    return cut;
}

// The point where three planes meet; false when they do not meet in one point.
bool IntersectPlanes(const Plane& p, const Plane& q, const Plane& r, Vector3& point) {
    const Vector3 a = p.GetNormal(), b = q.GetNormal(), c = r.GetNormal();
    const Vector3 bc = b.Cross(c), ca = c.Cross(a), ab = a.Cross(b);
    const float determinant = a.Dot(bc);
    if (std::fabs(determinant) < kDeterminantEpsilon) return false;
    point = (bc * p.d + ca * q.d + ab * r.d) * (-1.0f / determinant);
    return true;
}

// The eight corners of the frustum: near then far, each with planes (2, 1), (2, 0), (3, 0), (3, 1). A corner
// the planes do not give keeps its value.
void ComputeCorners(const Frustum& frustum, Vector3 corners[8]) {
    static const int kSides[4][2] = {{2, 1}, {2, 0}, {3, 0}, {3, 1}};
    for (int i = 0; i < 8; ++i) {
        const Plane& end = frustum.aPlanes[i < 4 ? kNearPlane : kFarPlane];
        IntersectPlanes(end, frustum.aPlanes[kSides[i % 4][0]], frustum.aPlanes[kSides[i % 4][1]], corners[i]);
    }
}

void BoxCorners(const Box& box, Vector3 corners[8]) {
    for (u32 i = 0; i < 8; ++i)
        corners[i] = Vector3((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                             (i & 4) ? box.max.z : box.min.z);
}

Vector3 ViewDirection(const Object* camera) { return -camera->oTransform.ComputeGlobalZAxis().GetNormalized(); }

// The light's view: a rigid transform taking world points into the frame of a light at the eye, turned by the
// inverse of its rotation.
Matrix44 LightView(const Quaternion& inverseRotation, const Vector3& eye) {
    Matrix44 view;
    view.CreateTransfo(Vector3(), inverseRotation, Vector3(1.0f, 1.0f, 1.0f));
    const Vector3 t = -view.TransformVector33(eye);
    view.m[12] = t.x, view.m[13] = t.y, view.m[14] = t.z;
    return view;
}

// The view, projection, shadow matrix and light frustum of one split from its view and projection.
void StoreLightMatrices(LightData& data, u8 split, const Matrix44& view, const Matrix44& projection) {
    data.aLightViewMatrices[split] = view;
    data.aLightProjMatrices[split] = projection;
    data.aShadowMatrices[split] = data.aBiasMatrices[split] * projection * view;
    data.aLightFrustums[split].Setup(view, projection);
}

// A component snapped to a multiple of the texel; exactly half a texel goes down.
float SnapToTexel(float value, float texel) {
    const float k = value / texel;
    float snapped = std::floor(k);
    if (k - snapped > 0.5f) snapped += 1.0f;
    return snapped * texel;
}

// The slope-intercept form of the line through two points; a vertical line gets a huge slope.
void LineThrough(float x0, float y0, float x1, float y1, float& slope, float& intercept) {
    slope = x1 == x0 ? kVerticalSlope : (y1 - y0) / (x1 - x0);
    intercept = y0 - slope * x0;
}

// The distance of the point from the line through a and b; from a itself when they coincide.
float DistanceFromLine(const Vector3& point, const Vector3& a, const Vector3& b) {
    const Vector3 ab = b - a;
    const float squared = ab.GetSquaredLength();
    const float t = squared > 0.0f ? (point - a).Dot(ab) / squared : 0.0f;
    return (point - (a + ab * t)).GetLength();
}

}  // namespace

void Intersect_Lines(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, float* x,
                     float* y) {
    float m1, b1, m2, b2;
    LineThrough(x0, y0, x1, y1, m1, b1);
    LineThrough(x2, y2, x3, y3, m2, b2);
    *x = (b1 - b2) / (m2 - m1);
    *y = (m2 * b1 - m1 * b2) / (m2 - m1);
}

void INTERSECT(float* result, float* p1, float* p2, float* p3, float* p4) {
    const float e = (p1[0] - p2[0]) * (p3[1] - p4[1]) + (p1[1] - p2[1]) * (p4[0] - p3[0]);
    if (std::fabs(e) < kDeterminantEpsilon) {
        result[0] = result[1] = 0.0f;
        Log::Warning(kLogCategoryDebug, kParallelLegs);
        return;
    }
    const float c0 = p1[0] * p2[1] - p2[0] * p1[1];
    const float c1 = p3[0] * p4[1] - p4[0] * p3[1];
    result[0] = (c1 * (p2[0] - p1[0]) + (p3[0] - p4[0]) * c0) / e;
    result[1] = ((p2[1] - p1[1]) * c1 + (p3[1] - p4[1]) * c0) / e;
}

// ---- Cascades ----

bool RendererShadowManager::CSM_PrepareDraw() {
    if (!PrepareCommon()) return false;
    for (u8 i = 0; i < aShadowLights.GetCount() && i < aLightData.GetCount(); ++i) {
        LightData& data = aLightData[i];
        CSM_ComputeViewFrustumNearFar(i);
        CSM_ComputeSplitDistances(i);
        data.iSplitCount = 0;
        for (u8 s = 0; s < iCascadeCount && s < kMaxSplits; ++s) {
            // A light that gives no matrices casts no shadow: drawing the casters with another frame's matrices
            // (or none) would shade the receivers with a shadow from nowhere.
            if (!CSM_ComputeLightMatrices(i, s, aShadowLights[i])) {
                aShadowLights.RemoveAll(false);
                return false;
            }
            DrawShadowCasters(i, s);
            ++data.iSplitCount;
        }
    }
    return true;
}

bool RendererShadowManager::CSM_Draw() { return DrawReceiversPass(); }

void RendererShadowManager::CSM_ComputeViewFrustumNearFar(u8 light) {
    const ObjectCameraAttributes* camera = CameraOf(pCamera);
    if (!camera || light >= aLightData.GetCount()) return;
    LightData& data = aLightData[light];
    const float nearClip = camera->fNearDistance;
    if (bFixedResolution) {
        data.fRangeNear = nearClip;
        data.fRangeFar = nearClip + fShadowMaxDistance;
    } else {
        Vector3 corners[8];
        BoxCorners(oShadowReceiversBox, corners);
        const Plane& nearPlane = camera->GetFrustum().aPlanes[kNearPlane];
        float smallest = FLT_MAX, largest = -FLT_MAX;
        for (const Vector3& corner : corners) {
            const float d = nearPlane.GetDistance(corner);
            if (d < smallest) smallest = d;
            if (d > largest) largest = d;
        }
        data.fRangeNear = nearClip + (smallest > 0.0f ? smallest : 0.0f);
        float extent = largest > 0.0f ? largest : 0.0f;
        if (fShadowMaxDistance < extent) extent = fShadowMaxDistance;
        if (camera->fFarDistance < extent) extent = camera->fFarDistance;
        data.fRangeFar = nearClip + extent;
    }
    data.oRangeViewFrustum = CutFrustum(camera->GetFrustum(), pCamera->oTransform.ComputeGlobalTranslation(),
                                        ViewDirection(pCamera), data.fRangeNear, data.fRangeFar);
}

void RendererShadowManager::CSM_ComputeSplitDistances(u8 light) {
    if (light >= aLightData.GetCount() || iCascadeCount == 0 || iCascadeCount > kMaxSplits) return;
    LightData& data = aLightData[light];
    const u32 n = iCascadeCount;
    const float range = data.fRangeFar - data.fRangeNear;
    for (u32 s = 0; s < n; ++s) {
        const float mean = 0.5f * range * float(s + 1) / float(n) + 0.5f * range * aLogTable[n - 1][s];
        const float least = float(s + 1);
        data.afSplitDistances[s] = data.fRangeNear + (mean > least ? mean : least);
    }
}

void RendererShadowManager::CSM_ComputeViewFrustum(u8 light, u8 split) {
    const ObjectCameraAttributes* camera = CameraOf(pCamera);
    if (!camera || light >= aLightData.GetCount() || split >= kMaxSplits) return;
    LightData& data = aLightData[light];
    const float nearDistance = split == 0 ? data.fRangeNear : data.afSplitDistances[split - 1];
    data.aSplitViewFrustums[split] = CutFrustum(camera->GetFrustum(), pCamera->oTransform.ComputeGlobalTranslation(),
                                                ViewDirection(pCamera), nearDistance, data.afSplitDistances[split]);
}

void RendererShadowManager::CSM_ComputeViewFrustumPoints(u8 light, u8 split) {
    if (light >= aLightData.GetCount() || split >= kMaxSplits) return;
    LightData& data = aLightData[light];
    ComputeCorners(data.aSplitViewFrustums[split], data.aSplitFrustumPoints[split]);
}

bool RendererShadowManager::CSM_ComputeLightMatrices(u8 light, u8 split, Object* lightObject) {
    if (light >= aLightData.GetCount() || split >= kMaxSplits || !lightObject) return false;
    CSM_ComputeViewFrustum(light, split);
    CSM_ComputeViewFrustumPoints(light, split);
    ComputeViewFrustumBoundingBox(light, split);
    if (!IsDirectional(lightObject)) return false;
    LightData& data = aLightData[light];
    const Vector3* points = data.aSplitFrustumPoints[split];

    const Vector3 z = lightObject->oTransform.ComputeGlobalZAxis().GetNormalized();
    const Box& slice = data.aSplitViewBoxes[split];
    const Vector3 eye = slice.GetCentre() + z * (kEyeDistanceInDiagonals * (slice.max - slice.min).GetLength());
    const Quaternion inverse = lightObject->oTransform.ComputeGlobalRotation().GetConjugate();
    Matrix44 view = LightView(inverse, eye);

    const float bodyDiagonal = (points[0] - points[6]).GetLength();
    const float farDiagonal = (points[4] - points[6]).GetLength();
    const float size = bodyDiagonal > farDiagonal ? bodyDiagonal : farDiagonal;
    if (bFixedResolution && iMapSize > 0 && size > 0.0f) {
        // Moving the map by whole texels only keeps the shadow edges still while the camera moves.
        const float texel = size / float(iMapSize);
        for (int i = 12; i < 15; ++i) view.m[i] = SnapToTexel(view.m[i], texel);
    }

    Vector3 casters[8], slicePoints[8];
    BoxCorners(oShadowCastersBox, casters);
    Vector2 casterMin(FLT_MAX, FLT_MAX), casterMax(-FLT_MAX, -FLT_MAX);
    Vector2 sliceMin(FLT_MAX, FLT_MAX), sliceMax(-FLT_MAX, -FLT_MAX);
    float nearest = FLT_MAX, farthest = -FLT_MAX;
    for (u32 i = 0; i < 8; ++i) {
        casters[i] = view.TransformVector34(casters[i]);
        slicePoints[i] = view.TransformVector34(points[i]);
        for (const Vector3* p : {&casters[i], &slicePoints[i]}) {
            if (-p->z < nearest) nearest = -p->z;
            if (-p->z > farthest) farthest = -p->z;
        }
        casterMin = Vector2(std::fmin(casterMin.x, casters[i].x), std::fmin(casterMin.y, casters[i].y));
        casterMax = Vector2(std::fmax(casterMax.x, casters[i].x), std::fmax(casterMax.y, casters[i].y));
        sliceMin = Vector2(std::fmin(sliceMin.x, slicePoints[i].x), std::fmin(sliceMin.y, slicePoints[i].y));
        sliceMax = Vector2(std::fmax(sliceMax.x, slicePoints[i].x), std::fmax(sliceMax.y, slicePoints[i].y));
    }

    Vector2 low, high;
    if (bFixedResolution) {
        low = Vector2(-0.5f * size, -0.5f * size);
        high = Vector2(0.5f * size, 0.5f * size);
    } else {
        // Only where the slice and the casters overlap can a shadow fall on something seen.
        low = Vector2(std::fmax(sliceMin.x, casterMin.x), std::fmax(sliceMin.y, casterMin.y));
        high = Vector2(std::fmin(sliceMax.x, casterMax.x), std::fmin(sliceMax.y, casterMax.y));
    }
    const float depth = farthest - nearest;
    const float margin = depth >= 1.0f ? kDepthMargin * depth : kDepthMargin;
    Matrix44 projection;
    projection.CreateOrtho(low, high, nearest - margin, farthest + margin);
    StoreLightMatrices(data, split, view, projection);
    return true;
}

// ---- The single map ----

bool RendererShadowManager::TSM_PrepareDraw() {
    if (!PrepareCommon()) return false;
    for (u32 i = 0; i < aShadowLights.GetCount(); ++i) {
        // As with cascades, a light that gives no matrices casts no shadow this frame.
        if (!TSM_ComputeLightMatrices(aShadowLights[i])) {
            aShadowLights.RemoveAll(false);
            return false;
        }
        DrawShadowCasters(0, 0);
    }
    return true;
}

bool RendererShadowManager::TSM_Draw() { return DrawReceiversPass(); }

bool RendererShadowManager::TSM_ComputeLightMatrices(Object* light) {
    if (!light || !pCamera) return false;
    // The directions are compared in the world: in the parent's space a turned parent would change the angle.
    const Vector3 zL = light->oTransform.ComputeGlobalZAxis().GetNormalized();
    const Vector3 zC = pCamera->oTransform.ComputeGlobalZAxis().GetNormalized();
    const float cosine = zL.Dot(zC);
    bTrapezoidal = 0;
    if (cosine >= -1.0f && cosine <= 1.0f) bTrapezoidal = std::fabs(std::acos(cosine) * kDegreesPerRadian) > kWarpAngle;
    if (bTrapezoidal) {
        TSM_ComputeViewFrustumPoints();
        ComputeViewFrustumBoundingBox(0, 0);
    }
    if (!IsDirectional(light)) return false;
    LightData& data = aLightData[0];

    const Box& focus = bTrapezoidal ? data.aSplitViewBoxes[0] : oShadowCastersBox;
    const Vector3 centre = focus.GetCentre();
    const float radius = 0.5f * (focus.max - focus.min).GetLength();
    const float distance = kFocusDistance * radius;
    const Vector3 eye = centre + zL * distance;
    const Quaternion inverse = light->oTransform.ComputeGlobalRotation().GetConjugate();
    const Matrix44 view = LightView(inverse, eye);

    float halfAngle = distance > 0.0f ? std::atan(kFocusSideRoom * radius / distance) : 0.0f;
    if (bTrapezoidal) halfAngle *= 2.0f;
    Matrix44 projection;
    projection.CreatePersp(halfAngle, halfAngle, distance - kFocusNear * radius, distance + kFocusFar * radius);
    data.aLightViewMatrices[0] = view;
    data.aLightProjMatrices[0] = projection;
    if (bTrapezoidal) {
        TSM_ComputeLightTrapezoidalMatrix(pCamera, light);
        projection = data.aTrapezoidMatrices[0] * projection;
        if (bDebugDraw) DebugDrawLightFrustum(0, 0);
    }
    StoreLightMatrices(data, 0, view, projection);
    return true;
}

void RendererShadowManager::TSM_ComputeViewFrustumPoints() {
    const ObjectCameraAttributes* camera = CameraOf(pCamera);
    if (!camera) return;
    Frustum focus = camera->GetFrustum();
    // The far plane moves to the caster corner farthest along the view.
    Vector3 corners[8];
    BoxCorners(oShadowCastersBox, corners);
    float smallest = FLT_MAX;
    for (const Vector3& corner : corners) {
        const float d = focus.aPlanes[kFarPlane].GetDistance(corner);
        if (d < smallest) smallest = d;
    }
    focus.aPlanes[kFarPlane].d -= smallest;
    ComputeCorners(focus, aLightData[0].aSplitFrustumPoints[0]);
}

void RendererShadowManager::TSM_ComputeLightPostPerspectiveTrapezoidal(Object*, Vector3& t0, Vector3& t1,
                                                                       Vector3& t2, Vector3& t3) {
    const LightData& data = aLightData[0];
    const Matrix44 m = data.aLightProjMatrices[0] * data.aLightViewMatrices[0];
    Vector3 f[8], k[8];
    BoxCorners(oShadowCastersBox, k);
    for (u32 i = 0; i < 8; ++i) {
        f[i] = m.TransformVector44(data.aSplitFrustumPoints[0][i]);
        k[i] = m.TransformVector44(k[i]);
        f[i].z = k[i].z = 0.0f;
    }
    const Vector3 nearCentre = (f[0] + f[1] + f[2] + f[3]) * 0.25f;
    const Vector3 farCentre = (f[4] + f[5] + f[6] + f[7]) * 0.25f;
    const Vector3 u = (farCentre - nearCentre).GetNormalized();
    const Vector3 w(-u.y, u.x, 0.0f);

    // The top follows the casters toward the far side, unless one lies behind the near face's centre.
    float shift = FLT_MAX;
    bool behind = false;
    for (const Vector3& corner : k) {
        const float t = u.Dot(corner - nearCentre);
        if (t < 0.0f) behind = true;
        if (t < shift) shift = t;
    }
    const Vector3 top = nearCentre + u * (behind ? 0.0f : shift);
    float reach = 0.0f;
    for (u32 i = 4; i < 8; ++i) reach = std::fmax(reach, std::fabs(u.Dot(f[i] - farCentre)));
    const Vector3 base = farCentre + u * reach;

    // Each side of the focus frustum, from a near corner to a far one, met with the base line, then the line from
    // the near corner through that point met with the top line.
    static const int kSides[4][2] = {{3, 6}, {2, 7}, {0, 5}, {1, 4}};
    float topHalf = 0.0f, baseHalf = 0.0f;
    for (const auto& side : kSides) {
        const Vector3& a = f[side[0]];
        const Vector3& b = f[side[1]];
        Vector3 onBase, onTop;
        Intersect_Lines(a.x, a.y, b.x, b.y, base.x, base.y, base.x + w.x, base.y + w.y, &onBase.x, &onBase.y);
        Intersect_Lines(a.x, a.y, onBase.x, onBase.y, top.x, top.y, top.x + w.x, top.y + w.y, &onTop.x, &onTop.y);
        topHalf = std::fmax(topHalf, DistanceFromLine(onTop, top, base));
        baseHalf = std::fmax(baseHalf, DistanceFromLine(onBase, top, base));
    }
    float baseMin;
    if (topHalf > kMinTopHalfWidth) {
        baseMin = topHalf + kBaseOverTop;
    } else {
        topHalf = kMinTopHalfWidth;
        baseMin = kMinBaseHalfWidth;
    }
    baseHalf = std::fmax(baseHalf, baseMin);
    topHalf = std::fmin(topHalf, kMaxTopHalfWidth);
    baseHalf = std::fmin(baseHalf, kMaxBaseHalfWidth);

    t0 = base + w * baseHalf;
    t1 = base - w * baseHalf;
    t2 = top - w * topHalf;
    t3 = top + w * topHalf;
    t0.z = t1.z = t2.z = t3.z = 0.0f;
}

bool RendererShadowManager::TSM_ComputeLightTrapezoidalMatrix(Object* camera, Object*) {
    Vector3 t0, t1, t2, t3;
    TSM_ComputeLightPostPerspectiveTrapezoidal(camera, t0, t1, t2, t3);
    const float hx = (t2.x - t3.x) * 0.5f, hy = (t2.y - t3.y) * 0.5f;

    // The apex, where the legs t0-t3 and t1-t2 meet.
    float p1[2] = {t0.x, t0.y}, p2[2] = {t3.x, t3.y}, p3[2] = {t1.x, t1.y}, p4[2] = {t2.x, t2.y}, q[2];
    INTERSECT(q, p1, p2, p3, p4);

    const float k0 = hx * q[1] - hy * q[0];
    const float k1 = -(hx * q[0] + hy * q[1]);
    const float e = hy * t2.x - hx * t2.y + k0;
    const float A = k0 / e, Bw = -hx / e, C = hy / e;
    const float G = -((hx * t2.x + hy * t2.y + k1) + (hx * t3.x + hy * t3.y + k1)) / (e + hy * t3.x - hx * t3.y + k0);
    const float Pv = k0 * G + k1, Qv = -hx * G + hy, Rv = hy * G + hx;
    const float i = 1.0f / (t2.x * Rv + t2.y * Qv + Pv);
    const float s0 = t0.x * C + A + t0.y * Bw;
    const float s2 = t2.x * C + A + t2.y * Bw;
    const float S = -0.5f * ((s0 + 1.0f) / s0 + (s2 + 1.0f) / s2);
    const float U = A * S + A + 1.0f, V = Bw * S + Bw, W = C * S + C;
    const float j = -s0 / (t0.x * W + t0.y * V + U);
    aLightData[0].aTrapezoidMatrices[0] = Matrix44(Rv * i, W * j, 0.0f, C, Qv * i, V * j, 0.0f, Bw, 0.0f, 0.0f, 1.0f,
                                                   0.0f, Pv * i, U * j, 0.0f, A);
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
