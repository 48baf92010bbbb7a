// The figures any part of the engine queues for the editor's frame: a fixed
// record appended to the 3D or 2D queue, drawn flat in its colour by Draw.
#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include <cmath>
#include <cstdio>

namespace Veltane {
namespace EngineCore {

namespace {

// Colours carry their alpha in the low byte, so this is black at full opacity.
const GFXColor kOpaqueBlack = 0x000000FF;

// An object takes precedence over the point stored beside it. Its position is read when the query
// is drawn and not when it is queued, so a figure follows an object that moves in between.
Vector3 PositionOf(const Object* object, const Vector3& point) {
    return object ? object->oTransform.ComputeGlobalTranslation() : point;
}

// Multiplies the image of one axis by the factor; a factor of 1 leaves it as it is.
void ScaleAxis(Matrix44& m, u32 axis, float factor) {
    if (std::fabs(factor - 1.0f) < 1e-6f) return;
    // Elements 4 * axis to 4 * axis + 2 hold the image of that axis, so for axis 1 these are 4, 5
    // and 6. The translation in 12 to 14 is not touched, which is why Placement and
    // ProcessDrawQuery can scale after positioning. A negative factor mirrors the axis, and lines
    // depend on that.
    for (u32 r = 0; r < 3; ++r) m.m[4 * axis + r] *= factor;
}

// Maps a mesh point p to at + p * scale, taken component by component: with at (1,2,3) and scale
// (2,1,1) the point (1,0,0) goes to (3,2,3).
Matrix44 Placement(const Vector3& at, const Vector3& scale) {
    Matrix44 m = Matrix44::Identity();
    m.m[12] = at.x;
    m.m[13] = at.y;
    m.m[14] = at.z;
    ScaleAxis(m, 0, scale.x);
    ScaleAxis(m, 1, scale.y);
    ScaleAxis(m, 2, scale.z);
    return m;
}

// The up vector of a look-at along the direction: straight up or down needs another one.
Vector3 UpFor(const Vector3& d) {
    // The direction must be of unit length. Then x and z near 0 leave y close to 1 or -1, and the
    // two tests below only tell up from down. A longer vector such as (0,5,0) would fail both and
    // get an up vector parallel to itself, which gives a look-at no sideways axis.
    const bool flat = std::fabs(d.x) < 0.01f && std::fabs(d.z) < 0.01f;
    if (flat && std::fabs(d.y - 1.0f) < 0.01f) return Vector3(0.0f, 0.0f, 1.0f);
    if (flat && std::fabs(d.y + 1.0f) < 0.01f) return Vector3(0.0f, 0.0f, -1.0f);
    return Vector3(0.0f, 1.0f, 0.0f);
}

// The direction is passed apart from the two points because UpFor needs it normalised, while the
// points may be any distance apart.
Matrix44 LookAt(const Vector3& from, const Vector3& to, const Vector3& direction) {
    Matrix44 m;
    m.CreateLookAt(from, to, UpFor(direction));
    return m;
}

}  // namespace

// The order of the kinds decides the queue: those up to kQuery3DAABoxCorners go to the 3D one,
// later ones to the 2D one. A new 3D kind must therefore be placed no later than that value.
void RendererEditionManager::AddQuery(u32 kind, const Vector3& a, const Vector3& b, GFXColor colour, Object* objectA,
                                      Object* objectB, float size) {
    // The braces clear the record, so the fields a kind does not set, such as the third point, the
    // text and the value bits, start at zero or null.
    DrawQuery query{};
    query.iKind = kind;
    query.iColor = colour;
    query.vA = a;
    query.vB = b;
    query.pObjectA = objectA;
    query.pObjectB = objectB;
    query.fSize = size;
    (kind <= kQuery3DAABoxCorners ? a3DQueries : a2DQueries).Add(query);
}

// Stores the position in vA with z at 0 and the value in vB, where FormatQueryText looks for it.
// Whole numbers travel as raw bits instead, because a float cannot hold every 32-bit integer
// exactly.
void RendererEditionManager::AddValueQuery(u32 kind, const Vector2& position, float size, GFXColor colour,
                                           const Vector3& value, u32 bits) {
    DrawQuery query{};
    query.iKind = kind;
    query.iColor = colour;
    query.vA = Vector3(position.x, position.y, 0.0f);
    query.vB = value;
    query.fSize = size;
    query.oValue.u = bits;
    a2DQueries.Add(query);
}

void RendererEditionManager::QueryDraw3DLine(const Vector3& a, const Vector3& b, GFXColor colour) {
    AddQuery(kQuery3DLine, a, b, colour);
}
// An end given as an object leaves a default point in its place. PositionOf falls back on that
// point when the object is null, so a null pointer does not cancel the line.
void RendererEditionManager::QueryDraw3DLine(const Vector3& a, Object* b, GFXColor colour) {
    AddQuery(kQuery3DLine, a, Vector3(), colour, nullptr, b);
}
void RendererEditionManager::QueryDraw3DLine(Object* a, const Vector3& b, GFXColor colour) {
    AddQuery(kQuery3DLine, Vector3(), b, colour, a);
}
void RendererEditionManager::QueryDraw3DLine(Object* a, Object* b, GFXColor colour) {
    AddQuery(kQuery3DLine, Vector3(), Vector3(), colour, a, b);
}
void RendererEditionManager::QueryDraw3DFace(const Vector3& a, const Vector3& b, const Vector3& c, GFXColor colour) {
    AddQuery(kQuery3DFace, a, b, colour);
    // AddQuery has no parameter for a third corner, so it is written into the record just added.
    // This holds only while kQuery3DFace is one of the kinds that AddQuery sends to the 3D queue.
    a3DQueries[a3DQueries.GetCount() - 1].vC = c;
}
void RendererEditionManager::QueryDraw3DCircle(const Vector3& centre, const Vector3& normal, float radius,
                                               GFXColor colour) {
    // The caller's normal is const, so a copy is normalised. Its unit length matters later, when
    // the circle is drawn and UpFor compares its y with 1 and -1.
    Vector3 n = normal;
    AddQuery(kQuery3DCircle, centre, n.Normalize(), colour, nullptr, nullptr, radius);
}
void RendererEditionManager::QueryDraw3DCircle(Object* centre, const Vector3& normal, float radius, GFXColor colour) {
    Vector3 n = normal;
    AddQuery(kQuery3DCircle, Vector3(), n.Normalize(), colour, centre, nullptr, radius);
}
// The radius goes into fSize; the length is not stored but worked out from the two ends at drawing
// time, since either end may be an object that moves.
void RendererEditionManager::QueryDraw3DCylinder(const Vector3& a, const Vector3& b, float radius, GFXColor colour) {
    AddQuery(kQuery3DCylinder, a, b, colour, nullptr, nullptr, radius);
}
void RendererEditionManager::QueryDraw3DCylinder(const Vector3& a, Object* b, float radius, GFXColor colour) {
    AddQuery(kQuery3DCylinder, a, Vector3(), colour, nullptr, b, radius);
}
void RendererEditionManager::QueryDraw3DCylinder(Object* a, const Vector3& b, float radius, GFXColor colour) {
    AddQuery(kQuery3DCylinder, Vector3(), b, colour, a, nullptr, radius);
}
void RendererEditionManager::QueryDraw3DCylinder(Object* a, Object* b, float radius, GFXColor colour) {
    AddQuery(kQuery3DCylinder, Vector3(), Vector3(), colour, a, b, radius);
}
void RendererEditionManager::QueryDraw3DSphere(const Vector3& centre, float radius, GFXColor colour) {
    AddQuery(kQuery3DSphere, centre, Vector3(), colour, nullptr, nullptr, radius);
}
void RendererEditionManager::QueryDraw3DSphere(Object* centre, float radius, GFXColor colour) {
    AddQuery(kQuery3DSphere, Vector3(), Vector3(), colour, centre, nullptr, radius);
}
// The corners are stored as given, and ProcessDrawQuery derives the centre and the extent from
// them.
void RendererEditionManager::QueryDraw3DAABox(const Vector3& min, const Vector3& max, GFXColor colour) {
    AddQuery(kQuery3DAABox, min, max, colour);
}
void RendererEditionManager::QueryDraw3DAABoxCorners(const Vector3& min, const Vector3& max, GFXColor colour) {
    AddQuery(kQuery3DAABoxCorners, min, max, colour);
}
void RendererEditionManager::QueryDraw2DRectangle(const Vector2& a, const Vector2& b, GFXColor colour) {
    // The record holds 3D points, so both corners get a z of 0, which is dropped again when the
    // rectangle is drawn.
    AddQuery(kQuery2DRectangle, Vector3(a.x, a.y, 0.0f), Vector3(b.x, b.y, 0.0f), colour);
}
void RendererEditionManager::QueryDraw2DText(const char* text, const Vector2& position, float size,
                                             GFXColor colour) {
    AddValueQuery(kQuery2DText, position, size, colour, Vector3(), 0);
    // Only the pointer is stored, so the characters must stay in place until the queue is drawn; a
    // buffer local to the caller would be gone by then. A null text is accepted and draws nothing.
    a2DQueries[a2DQueries.GetCount() - 1].pText = text;
}
void RendererEditionManager::QueryDraw2DValueFloat(float value, const Vector2& position, float size,
                                                   GFXColor colour) {
    AddValueQuery(kQuery2DFloat, position, size, colour, Vector3(value, 0.0f, 0.0f), 0);
}
void RendererEditionManager::QueryDraw2DValueU32(u32 value, const Vector2& position, float size, GFXColor colour) {
    AddValueQuery(kQuery2DUnsigned, position, size, colour, Vector3(), value);
}
void RendererEditionManager::QueryDraw2DValueS32(s32 value, const Vector2& position, float size, GFXColor colour) {
    // The cast keeps the bit pattern and FormatQueryText casts it back: -1 is stored as 0xFFFFFFFF
    // and printed as -1.
    AddValueQuery(kQuery2DSigned, position, size, colour, Vector3(), static_cast<u32>(value));
}
void RendererEditionManager::QueryDraw2DValueVector2(const Vector2& value, const Vector2& position, float size,
                                                     GFXColor colour) {
    AddValueQuery(kQuery2DVector2, position, size, colour, Vector3(value.x, value.y, 0.0f), 0);
}
void RendererEditionManager::QueryDraw2DValueVector3(const Vector3& value, const Vector2& position, float size,
                                                     GFXColor colour) {
    AddValueQuery(kQuery2DVector3, position, size, colour, value, 0);
}

// Returns the query's own pointer for a text and the filled buffer for a value, so the result must
// not be used after the buffer is gone. Null, for a kind without text or a text query holding
// null, tells the caller to draw nothing.
const char* RendererEditionManager::FormatQueryText(const DrawQuery& query, char* buffer, u32 size) {
    const Vector3& v = query.vB;
    switch (query.iKind) {
        case kQuery2DText:
            return query.pText;
        case kQuery2DFloat:
            std::snprintf(buffer, size, "%.2f", v.x);
            break;
        case kQuery2DUnsigned:
        case kQuery2DSigned:
            // Both kinds print signed: an unsigned value from 2^31 on shows negative, as editor texts always have.
            std::snprintf(buffer, size, "%d", static_cast<s32>(query.oValue.u));
            break;
        case kQuery2DVector2:
            std::snprintf(buffer, size, "[%.2f,%.2f]", v.x, v.y);
            break;
        case kQuery2DVector3:
            // Large values can outgrow the caller's 96 bytes: three numbers near the float maximum
            // take some 130 characters. snprintf then cuts the text short and still ends it with a
            // zero.
            std::snprintf(buffer, size, "[%.2f,%.2f,%.2f]", v.x, v.y, v.z);
            break;
        default:
            return nullptr;
    }
    return buffer;
}

// Draws the first subset of one of the manager's own meshes with whatever material and depth state
// the device has at that moment, so ProcessDrawQuery sets those up first.
void RendererEditionManager::DrawInternalMesh(InternalMesh which, const Matrix44& model) {
    GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    GFXMesh* mesh = apMeshes[which];
    // A mesh that is absent or has no subset leaves its figures out without reporting an error.
    if (!device || !mesh || mesh->GetSubsetCount() == 0) return;
    GFXMeshSubset* subset = mesh->GetSubsetAt(0);
    device->oInputDatas.iPrimitiveType = subset->GetPrimitiveType();
    device->SetVertexSource(subset->GetVB());
    device->SetIndexSource(subset->GetIB());
    // No vertex colours are bound, so the figure's colour comes from the material alone.
    device->SetColorSource(nullptr);
    device->SetModelMatrix(&model, nullptr);
    device->Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f);
}

// Sets the device and the default material up for one query, then draws it according to its kind.
// It returns false only when the device or that material is missing; a query with nothing to show,
// such as a line of no length, still returns true.
bool RendererEditionManager::ProcessDrawQuery(const DrawQuery& query) {
    GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    GFXMaterial* material = apMaterials[kDefaultMaterial];
    if (!device || !material) return false;
    // Skinning matrices left by an earlier draw would otherwise still be set for these rigid
    // meshes.
    device->oInputDatas.aSkinningMatrices.RemoveAll(false);
    device->RemoveAllLights();
    device->SetMaterial(material);
    device->SetColorBufferAcces(true);
    // Lines show through everything; the other figures are hidden by nearer geometry. The depth test is set once,
    // to its final value: turning it on and off again would mark the context changed, and every line would be set
    // up in full instead of being drawn again as the one before it.
    device->SetDepthBufferAcces(query.iKind != kQuery3DLine, false);
    // With the lights removed and the other three colours black, the emissive colour alone gives
    // the figure its flat look.
    material->SetEmissiveColor(query.iColor);
    material->SetAmbientColor(kOpaqueBlack);
    material->SetDiffuseColor(kOpaqueBlack);
    material->SetSpecularColor(kOpaqueBlack);
    // The low byte of the colour is its opacity: 0x80802244 gives 0x44, that is 68 out of 255.
    material->SetOpacity(static_cast<u8>(query.iColor & 0xFF));
    const Matrix44 identity = Matrix44::Identity();
    // This is a starting state for the 2D kinds; the mesh kinds replace it in DrawInternalMesh.
    device->SetModelMatrix(&identity, nullptr);

    const Vector3 a = PositionOf(query.pObjectA, query.vA);
    switch (query.iKind) {
        case kQuery3DLine: {
            const Vector3 b = PositionOf(query.pObjectB, query.vB);
            // Ends that coincide, as when both name the same object, would scale the mesh down to
            // a single point.
            if (a.x == b.x && a.y == b.y && a.z == b.z) break;
            // The difference of the ends serves as the scale, signs included, so a mesh running
            // from (0,0,0) to (1,1,1) lands on a and b. With a (1,2,3) and b (4,2,1) the scale is
            // (3,0,-2), and (1,1,1) goes to (4,2,1).
            DrawInternalMesh(kLineMesh, Placement(a, b - a));
            break;
        }
        case kQuery3DCircle: {
            // vB is the unit normal, so a + vB is a target one unit away that only gives the
            // direction; the size comes from the scaling by the radius.
            Matrix44 m = LookAt(a, a + query.vB, query.vB);
            for (u32 axis = 0; axis < 3; ++axis) ScaleAxis(m, axis, query.fSize);
            DrawInternalMesh(kCircleMesh, m);
            break;
        }
        case kQuery3DSphere:
            DrawInternalMesh(kSphereMesh, Placement(a, Vector3(query.fSize, query.fSize, query.fSize)));
            break;
        case kQuery3DCylinder: {
            const Vector3 b = PositionOf(query.pObjectB, query.vB);
            // Equal ends must be left out here, as the length would be 0 and the division below
            // would have no valid result.
            if (a.x == b.x && a.y == b.y && a.z == b.z) break;
            const float length = (b - a).GetLength();
            Matrix44 m = LookAt(a, b, (b - a) * (1.0f / length));
            // The scaling acts along the mesh's own axes, already turned by the look-at: the
            // radius on the two across the cylinder, the length on the one that runs from a to b.
            ScaleAxis(m, 0, query.fSize);
            ScaleAxis(m, 1, query.fSize);
            ScaleAxis(m, 2, length);
            DrawInternalMesh(kCylinderMesh, m);
            break;
        }
        case kQuery3DAABox:
        case kQuery3DAABoxCorners:
            // The centre and the full extent place a box of side 1 around the origin: corners
            // (0,0,0) and (2,4,6) give centre (1,2,3) and scale (2,4,6). The points are read
            // directly, since box queries carry no objects.
            DrawInternalMesh(query.iKind == kQuery3DAABox ? kBoxMeshC : kBoxCornersMesh,
                             Placement((query.vA + query.vB) * 0.5f, query.vB - query.vA));
            break;
        case kQuery2DRectangle:
            device->Draw2DBegin();
            device->Draw2DRectangle(Vector2(query.vA.x, query.vA.y), Vector2(query.vB.x, query.vB.y), 0.0f, true,
                                    query.iColor, 0, nullptr, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1, 1, 1);
            device->Draw2DEnd();
            break;
        case kQuery2DText:
        case kQuery2DFloat:
        case kQuery2DUnsigned:
        case kQuery2DSigned:
        case kQuery2DVector2:
        case kQuery2DVector3: {
            char buffer[96];
            const char* text = FormatQueryText(query, buffer, sizeof buffer);
            // This leaves the switch and not the method, so that the opacity is still put back at
            // the end.
            if (!text) break;
            const float x = query.vA.x, y = query.vA.y;
            GFXFont* font = nullptr;
            device->GetDefaultFont(&font);
            device->Draw2DBegin();
            // The text area is centred on the position, 2 wide and twice fSize high: position
            // (0,-0.75) with size 0.05 gives the area from (-1,-0.8) to (1,-0.7).
            device->Draw2DText(Vector2(x - 1.0f, y - query.fSize), Vector2(x + 1.0f, y + query.fSize), 0.0f, text,
                               false, false, font, query.iColor, 0, 1.0f, 0, 0, false, 0.0f, 0.05f, 0xFFFF,
                               0xFFFFFFFF, 0xFFFF, 0xFFFF, 0.0f, 0.0f, 0.0f, 0.0f, true, nullptr);
            device->Draw2DEnd();
            break;
        }
        default:  // faces and unknown kinds are kept but not drawn
            break;
    }
    // The default material is shared, so a translucent query must not leave its opacity behind for
    // the next user. Every case reaches this line because the switch is left by break alone.
    material->SetOpacity(255);
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
