/*
 * Builds the vertices of simple shapes, gizmos and height maps and hands them to mesh subsets. The
 * generators work out a vertex count, get a buffer from CreateVertices, fill it through a
 * GFXShapeWriter in a scope of its own and pass it to AttachVertices. Triangle shapes then compute
 * normals and build and optimize an index buffer, in that order, while line shapes stop after
 * attaching. The count must equal the number of vertices written, so a change to a loop needs the
 * same change in its formula. GenerateHeightMap also reports progress through state held by the
 * single shared instance.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"

#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXShapeWriter.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

// Both caps of a cylinder, and the cone's, are rings of triangles: three vertices per side.
const u32 kCapVertices = 3;
// Below this a direction or a remainder counts as none.
const float kNoLength = 1e-10f;
// Compared with the width of a leftover plane strip, so that rounding noise does not add a sliver
// of cells.
const float kNoRemainder = 1e-6f;

float Cos(float angle) { return float(std::cos(double(angle))); }
float Sin(float angle) { return float(std::sin(double(angle))); }

}  // namespace

GFXMeshGenerator* GFXMeshGenerator::GetInstance() {
    // Constructed on the first call and shared by all callers, including the progress values that
    // GenerateHeightMap sets.
    static GFXMeshGenerator oTheMeshGenerator;
    return &oTheMeshGenerator;
}

// On success the caller owns one reference, which AttachVertices later releases. On failure the
// pointer is null, so callers can return without cleaning up.
bool GFXMeshGenerator::CreateVertices(u32 count, GFXVertexBuffer*& buffer) {
    buffer = nullptr;
    if (GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPNT0, GFXVertexBuffer::kUsageStatic, count, buffer))
        return true;
    // A failed Create may still have left a buffer behind, so it is released before the pointer is
    // cleared.
    if (buffer) buffer->Release();
    buffer = nullptr;
    return false;
}

void GFXMeshGenerator::AttachVertices(GFXMeshSubset* subset, GFXVertexBuffer* buffer, u32 primitiveType) {
    // Indices, levels and tangents made for other vertices would name vertices that are no longer there.
    subset->SetIB(nullptr);
    subset->RemoveAllLOD();
    subset->RemoveTangentSpace();
    subset->SetVB(buffer);
    subset->SetPrimitiveType(GFXMeshSubset::PrimitiveType(primitiveType));
    // Drops the reference from CreateVertices, leaving the subset's own to keep the buffer alive.
    // Callers must not use the buffer after this call.
    buffer->Release();
}

// Runs after the normals are computed in each generator that uses it, when every triangle still
// has three vertices of its own.
void GFXMeshGenerator::IndexAndWeld(GFXMeshSubset* subset) {
    subset->BuildIB();
    subset->OptimizeIB();
}

// ---------------------------------------------------------------------------
// Primitives

bool GFXMeshGenerator::GenerateBox(GFXMeshSubset* subset, const Vector3& size, const Vector3& centre) {
    // Per face, six corners as signs of the half size, each with its texture coordinates.
    struct Corner {
        s8 aSign[3];
        u8 aUV[2];
    };
    // Each triangle is ordered so that the cross product of its edges, (second - first) x (third -
    // first), points out of the box. Swapping two corners would turn that triangle inwards.
    static const Corner kFaces[6][6] = {
        {{{1, 1, 1}, {1, 1}}, {{1, 1, -1}, {1, 0}}, {{-1, 1, -1}, {0, 0}},
         {{-1, 1, -1}, {0, 0}}, {{-1, 1, 1}, {0, 1}}, {{1, 1, 1}, {1, 1}}},  // +y
        {{{1, -1, 1}, {1, 1}}, {{-1, -1, -1}, {0, 0}}, {{1, -1, -1}, {1, 0}},
         {{-1, -1, -1}, {0, 0}}, {{1, -1, 1}, {1, 1}}, {{-1, -1, 1}, {0, 1}}},  // -y
        {{{-1, 1, 1}, {1, 1}}, {{-1, 1, -1}, {1, 0}}, {{-1, -1, -1}, {0, 0}},
         {{-1, -1, -1}, {0, 0}}, {{-1, -1, 1}, {0, 1}}, {{-1, 1, 1}, {1, 1}}},  // -x
        {{{1, 1, 1}, {1, 1}}, {{1, -1, -1}, {0, 0}}, {{1, 1, -1}, {1, 0}},
         {{1, -1, -1}, {0, 0}}, {{1, 1, 1}, {1, 1}}, {{1, -1, 1}, {0, 1}}},  // +x
        {{{1, 1, 1}, {1, 1}}, {{-1, -1, 1}, {0, 0}}, {{1, -1, 1}, {1, 0}},
         {{-1, -1, 1}, {0, 0}}, {{1, 1, 1}, {1, 1}}, {{-1, 1, 1}, {0, 1}}},  // +z
        {{{1, 1, -1}, {1, 1}}, {{1, -1, -1}, {1, 0}}, {{-1, -1, -1}, {0, 0}},
         {{-1, -1, -1}, {0, 0}}, {{-1, 1, -1}, {0, 1}}, {{1, 1, -1}, {1, 1}}},  // -z
    };
    if (!subset) return false;
    GFXVertexBuffer* buffer = nullptr;
    if (!CreateVertices(36, buffer)) return false;
    // The signs scale the half size: for a size of (2, 4, 6) around the origin, the corner (1, 1,
    // -1) lands at (1, 2, -3).
    const Vector3 half = size * 0.5f;
    {
        // The braces end the writer's life before the buffer is attached and its normals are
        // computed. The other generators keep to the same order.
        GFXShapeWriter writer(buffer);
        for (const auto& face : kFaces)
            for (const Corner& c : face)
                writer.Add(centre + Vector3(c.aSign[0] * half.x, c.aSign[1] * half.y, c.aSign[2] * half.z),
                           float(c.aUV[0]), float(c.aUV[1]));
    }
    AttachVertices(subset, buffer, GFXMeshSubset::kPrimitiveTypeTriangleList);
    subset->ComputeNormals();
    IndexAndWeld(subset);
    return true;
}

bool GFXMeshGenerator::GenerateLine(GFXMeshSubset* subset, float) {
    if (!subset) return false;
    GFXVertexBuffer* buffer = nullptr;
    if (!CreateVertices(2, buffer)) return false;
    {
        GFXShapeWriter writer(buffer);
        writer.Add(Vector3(0, 0, 0), 0.0f, 0.0f);
        writer.Add(Vector3(1, 1, 1), 0.0f, 0.0f);
    }
    // A line has no faces, so neither normals nor an index buffer are made.
    AttachVertices(subset, buffer, GFXMeshSubset::kPrimitiveTypeLineList);
    return true;
}

bool GFXMeshGenerator::GeneratePlane(GFXMeshSubset* subset, const Vector3& origin, const Vector3& a, const Vector3& b,
                                     float width, float height, float cell) {
    if (!subset) return false;
    // A size or cell of zero or below (or none at all) would divide into a count without end.
    if (!(width > 0.0f) || !(height > 0.0f) || !(cell > 0.0f)) return false;
    // The cell is never larger than the plane, so at least one full column and row fit. A width of
    // 2.5, a height of 1 and a cell of 1 give a size of 1, two full columns and one full row.
    const float size = std::fmin(cell, std::fmin(width, height));
    const double fullColumns = std::floor(double(width / size));
    const double fullRows = std::floor(double(height / size));
    // Tested before the casts, because converting a double beyond the range of u32 is undefined.
    if (fullColumns > double(UINT32_MAX) || fullRows > double(UINT32_MAX)) return false;
    u32 columns = u32(fullColumns), rows = u32(fullRows);
    // What the full cells leave over becomes one narrower column or row at the far end. In the
    // example, restA is 0.5, so there are 3 columns and 1 row, and 3 * 1 * 12 = 36 vertices.
    const float restA = width - size * float(columns);
    const float restB = height - size * float(rows);
    const bool partialColumn = !(std::fabs(restA) < kNoRemainder);
    const bool partialRow = !(std::fabs(restB) < kNoRemainder);
    if (partialColumn) ++columns;
    if (partialRow) ++rows;
    const u64 count = u64(columns) * rows * 12;
    // A column count already at the u32 maximum wraps to 0 when the partial column is added, and
    // the test for zero catches that.
    if (count == 0 || count > UINT32_MAX) return false;

    GFXVertexBuffer* buffer = nullptr;
    if (!CreateVertices(u32(count), buffer)) return false;
    const Vector3 da = a.GetNormalized();
    const Vector3 db = b.GetNormalized();
    // The origin argument is the middle of the plane, so the first corner lies half the width and
    // half the height back from it.
    const Vector3 start = origin - da * (width / 2) - db * (height / 2);
    {
        GFXShapeWriter writer(buffer);
        for (u32 i = 0; i < columns; ++i) {
            // Offsets are multiplied from the cell number instead of summed, so rounding errors do
            // not build up across a long plane.
            const float oa = float(i) * size;
            const float wa = (partialColumn && i + 1 == columns) ? restA : size;
            for (u32 j = 0; j < rows; ++j) {
                const float ob = float(j) * size;
                const float wb = (partialRow && j + 1 == rows) ? restB : size;
                auto corner = [&](float x, float y) { return start + da * (oa + x * wa) + db * (ob + y * wb); };
                const Vector3 p00 = corner(0, 0), p10 = corner(1, 0), p11 = corner(1, 1), p01 = corner(0, 1);
                const Vector3 c = start + da * (oa + wa / 2) + db * (ob + wb / 2);
                // Four triangles fan around the cell's centre, all facing along a x b. Texture
                // coordinates restart in each cell, so a partial cell squeezes the full 0 to 1
                // range into its smaller area.
                writer.Add(p10, 0, 1), writer.Add(c, 0.5f, 0.5f), writer.Add(p00, 0, 0);
                writer.Add(p11, 1, 1), writer.Add(c, 0.5f, 0.5f), writer.Add(p10, 0, 1);
                writer.Add(p01, 1, 0), writer.Add(c, 0.5f, 0.5f), writer.Add(p11, 1, 1);
                writer.Add(p00, 0, 0), writer.Add(c, 0.5f, 0.5f), writer.Add(p01, 1, 0);
            }
        }
    }
    AttachVertices(subset, buffer, GFXMeshSubset::kPrimitiveTypeTriangleList);
    subset->ComputeNormals();
    IndexAndWeld(subset);
    return true;
}

bool GFXMeshGenerator::GenerateQuad(GFXMesh* mesh) {
    GFXMeshSubset* subset = mesh ? mesh->CreateSubset() : nullptr;
    if (!subset) return false;
    // One cell in the xy plane, facing +z: corners at -0.5 and 0.5 around the origin, 12 vertices
    // before indexing.
    return GeneratePlane(subset, Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), 1.0f, 1.0f, 1.0f);
}

// ---------------------------------------------------------------------------
// Circles, spheres, cylinders and cones

namespace {

// The step of the circle and the disk: 2 pi / 32 in single precision.
const float kCircleStep = 0.19634955f;
const u32 kCircleSteps = 32;
const float kDegreesToRadians = 0.017453292f;
const float kInverseTwoPi = 0.15915494f;
const float kTwoPi = 6.2831855f;

// The frame around an axis: the unit axis and two perpendicular vectors of equal length, not normalised.
struct AxisFrame {
    Vector3 oA, oU, oV;
    explicit AxisFrame(const Vector3& axis) {
        // The squared length is compared, so an axis shorter than about 0.00001 counts as none.
        // All three vectors are then zero, and every ring point collapses onto the base.
        oA = axis.GetSquaredLength() > kNoLength ? axis / axis.GetLength() : Vector3(0, 0, 0);
        // The helper vector changes when the axis leans towards y, because a cross product of
        // nearly parallel vectors would vanish. For the axis +y it is +z, giving oU = (-1, 0, 0)
        // and oV = (0, 0, 1). For a non-zero axis, oU is at least 0.5 long, and exactly 1 when the
        // axis is perpendicular to the helper.
        const Vector3 up = std::fabs(oA.y) <= 0.5f ? Vector3(0, 1, 0) : Vector3(0, 0, 1);
        oU = up.Cross(oA);
        oV = oA.Cross(oU);
    }
    // The ring point of a radius at an angle.
    Vector3 Ring(float radius, float angle) const { return oU * (radius * Cos(angle)) + oV * (radius * Sin(angle)); }
};

}  // namespace

bool GFXMeshGenerator::GenerateCircle(GFXMeshSubset* subset, float radius) {
    if (!subset) return false;
    GFXVertexBuffer* buffer = nullptr;
    // A strip of 32 segments needs 33 points, since the first is repeated at the end.
    if (!CreateVertices(kCircleSteps + 1, buffer)) return false;
    {
        GFXShapeWriter writer(buffer);
        float angle = 0.0f;
        for (u32 i = 0; i < kCircleSteps; ++i, angle += kCircleStep)
            writer.Add(Vector3(radius * Cos(angle), radius * Sin(angle), 0), 0, 0);
        // The strip closes exactly where it began.
        writer.Add(Vector3(radius, 0, 0), 0, 0);
    }
    AttachVertices(subset, buffer, GFXMeshSubset::kPrimitiveTypeLineStrip);
    return true;
}

bool GFXMeshGenerator::GenerateDisk(GFXMeshSubset* subset, float radius) {
    if (!subset) return false;
    GFXVertexBuffer* buffer = nullptr;
    if (!CreateVertices(kCircleSteps * 3, buffer)) return false;
    {
        GFXShapeWriter writer(buffer);
        float angle = 0.0f;
        for (u32 i = 0; i < kCircleSteps; ++i) {
            const float next = angle + kCircleStep;
            writer.Add(Vector3(0, 0, 0), 0, 0);
            writer.Add(Vector3(radius * Cos(angle), radius * Sin(angle), 0), 0, 0);
            writer.Add(Vector3(radius * Cos(next), radius * Sin(next), 0), 0, 0);
            // The next triangle starts from the very angle this one ended on, so neighbours share
            // an identical rim point.
            angle = next;
        }
    }
    AttachVertices(subset, buffer, GFXMeshSubset::kPrimitiveTypeTriangleList);
    subset->ComputeNormals();
    IndexAndWeld(subset);
    return true;
}

bool GFXMeshGenerator::GenerateSphere(GFXMeshSubset* subset, const Vector3& centre, float radius, u8 segments) {
    if (!subset) return false;
    const u32 n = segments;
    GFXVertexBuffer* buffer = nullptr;
    // Two triangles for each of n * n patches: 16 segments make 1536 vertices, and the largest
    // value, 255, makes 390150, well inside 32 bits.
    if (!CreateVertices(6 * n * n, buffer)) return false;
    {
        GFXShapeWriter writer(buffer);
        // The guard avoids dividing by zero; with no segments both loops are skipped and nothing
        // is written.
        const float inverse = n ? 1.0f / float(n) : 0.0f;
        const float dt = inverse * 180.0f;
        const float dp = inverse * 360.0f;
        // Angles in degrees; the point at latitude t (0 at the +y pole) and longitude p (0 at +x, towards +z).
        auto point = [&](float t, float p) {
            const float tr = t * kDegreesToRadians, pr = p * kDegreesToRadians;
            // Texture coordinates divide the angles by 360 and 180, so u and v both run from 0 to
            // 1. With 4 segments, the second band starts at t = 45, which gives v = 0.25.
            writer.Add(centre + Vector3(radius * Sin(tr) * Cos(pr), radius * Cos(tr), radius * Sin(tr) * Sin(pr)),
                       p * 0.0027777778f, t * 0.0055555557f);
        };
        // Counted loops over the accumulated angles: the count is exact whatever the rounding of the sums.
        float p = 0.0f;
        for (u32 strip = 0; strip < n; ++strip) {
            const float p1 = p + dp;
            float t = 0.0f;
            for (u32 band = 0; band < n; ++band) {
                const float t1 = t + dt;
                // The first triangle contains the upper edge and the second the lower one. At the
                // +y pole the upper edge shrinks to a point, so the first triangle of that band
                // has no area; at the other pole the same happens to the second.
                point(t, p), point(t, p1), point(t1, p1), point(t1, p1), point(t1, p), point(t, p);
                t = t1;
            }
            p = p1;
        }
    }
    AttachVertices(subset, buffer, GFXMeshSubset::kPrimitiveTypeTriangleList);
    subset->ComputeNormals();
    // Averages the normals just computed, so it has to follow ComputeNormals; the other
    // single-subset shapes here do not call it.
    subset->AverageNormals();
    IndexAndWeld(subset);
    return true;
}

bool GFXMeshGenerator::GenerateCylinder(GFXMeshSubset* subset, float radius, float length, const Vector3& axis,
                                        const Vector3& base, u8 sides, u8 lengthSegments, bool baseCap, bool topCap) {
    if (!subset) return false;
    const u32 s = sides, m = lengthSegments;
    // Six vertices per wall patch and three per side for each cap: 8 sides, 2 length segments and
    // both caps make 96 + 24 + 24 = 144. With no length segments, only the caps remain.
    const u32 count = 6 * s * m + (baseCap ? kCapVertices * s : 0) + (topCap ? kCapVertices * s : 0);
    GFXVertexBuffer* buffer = nullptr;
    if (!CreateVertices(count, buffer)) return false;
    {
        GFXShapeWriter writer(buffer);
        const AxisFrame frame(axis);
        const float inverseM = m ? 1.0f / float(m) : 0.0f;
        const float step = s ? kTwoPi / float(s) : 0.0f;
        const Vector3 top = base + frame.oA * length;
        // Ring 0 lies at the base and ring m at the far end of the length.
        auto ring = [&](float angle, u32 k) {
            return base + frame.Ring(radius, angle) + frame.oA * (length * (float(k) * inverseM));
        };
        auto capUV = [](float angle, float& u, float& v) {
            u = 0.5f + 0.5f * Cos(angle);
            v = 0.5f - 0.5f * Sin(angle);
        };
        float a = 0.0f;
        for (u32 side = 0; side < s; ++side) {
            const float a1 = a + step;
            const float u = a * kInverseTwoPi, u1 = a1 * kInverseTwoPi;
            for (u32 k = 0; k < m; ++k) {
                // v falls from 1 at the base to 0 at the top: with 4 segments, the patch at k = 1
                // spans 0.75 to 0.5.
                const float v = 1.0f - float(k) * inverseM, v1 = 1.0f - float(k + 1) * inverseM;
                writer.Add(ring(a, k), u, v), writer.Add(ring(a1, k), u1, v), writer.Add(ring(a1, k + 1), u1, v1);
                writer.Add(ring(a1, k + 1), u1, v1), writer.Add(ring(a, k + 1), u, v1), writer.Add(ring(a, k), u, v);
            }
            float cu, cv, cu1, cv1;
            capUV(a, cu, cv);
            capUV(a1, cu1, cv1);
            // The base cap takes the rim points in the opposite order to the top cap, so that it
            // faces back along the axis while the top faces forward.
            if (baseCap)
                writer.Add(ring(a1, 0), cu1, cv1), writer.Add(ring(a, 0), cu, cv), writer.Add(base, 0.5f, 0.5f);
            if (topCap)
                writer.Add(top + frame.Ring(radius, a), cu1, cv1), writer.Add(top + frame.Ring(radius, a1), cu, cv),
                    writer.Add(top, 0.5f, 0.5f);
            // The next side reuses the same end angle, so both sides compute identical points on
            // their shared edge.
            a = a1;
        }
    }
    AttachVertices(subset, buffer, GFXMeshSubset::kPrimitiveTypeTriangleList);
    subset->ComputeNormals();
    IndexAndWeld(subset);
    return true;
}

bool GFXMeshGenerator::GenerateCone(GFXMeshSubset* subset, float radius, float length, const Vector3& axis,
                                    const Vector3& base, u8 sides, u8 lengthSegments, bool baseCap) {
    if (!subset) return false;
    const u32 s = sides, m = lengthSegments;
    // A cone needs its tip ring: no length segment leaves no count to write.
    if (m == 0) return false;
    // Each side has one triangle at the tip and two for each of the m - 1 rings of patches below
    // it. With 8 sides, 3 length segments and the cap this gives 8 * 15 + 24 = 144. Because m is
    // at least 1 here, m - 1 cannot wrap.
    const u32 count = s * (6 * (m - 1) + 3) + (baseCap ? kCapVertices * s : 0);
    GFXVertexBuffer* buffer = nullptr;
    if (!CreateVertices(count, buffer)) return false;
    {
        GFXShapeWriter writer(buffer);
        const AxisFrame frame(axis);
        const float step = s ? kTwoPi / float(s) : 0.0f;
        const Vector3 tip = base + frame.oA * length;
        auto ring = [&](float angle, u32 k) {
            // The radius shrinks evenly towards the tip: a radius of 3 with 3 segments gives rings
            // of 3, 2 and 1.
            const float rk = (radius / float(m)) * float(m - k);
            return base + frame.Ring(rk, angle) + frame.oA * (length * float(k) / float(m));
        };
        auto ringV = [&](u32 k) { return 1.0f - float(k) / float(m); };
        float a = 0.0f;
        for (u32 side = 0; side < s; ++side) {
            const float a1 = a + step;
            const float u = a * kInverseTwoPi, u1 = a1 * kInverseTwoPi;
            writer.Add(ring(a, m - 1), u, ringV(m - 1)), writer.Add(ring(a1, m - 1), u1, ringV(m - 1)),
                writer.Add(tip, 1.0f, 1.0f);
            // Counts down without letting the unsigned index go below zero inside the body: with m
            // = 3 it runs for k = 1 and 0, and with m = 1 not at all, leaving just the tip
            // triangle.
            for (u32 k = m - 1; k-- > 0;) {
                const float v = ringV(k), v1 = ringV(k + 1);
                writer.Add(ring(a, k), u, v), writer.Add(ring(a1, k), u1, v), writer.Add(ring(a1, k + 1), u1, v1);
                writer.Add(ring(a1, k + 1), u1, v1), writer.Add(ring(a, k + 1), u, v1), writer.Add(ring(a, k), u, v);
            }
            if (baseCap)
                writer.Add(ring(a1, 0), 0.5f + 0.5f * Cos(a1), 0.5f + 0.5f * Sin(a1)),
                    writer.Add(ring(a, 0), 0.5f + 0.5f * Cos(a), 0.5f + 0.5f * Sin(a)), writer.Add(base, 0.5f, 0.5f);
            a = a1;
        }
    }
    AttachVertices(subset, buffer, GFXMeshSubset::kPrimitiveTypeTriangleList);
    subset->ComputeNormals();
    // 45 radians: the generator has always passed this value, whose cosine is about 0.525.
    subset->SmoothNormals(45.0f);
    IndexAndWeld(subset);
    return true;
}

// ---------------------------------------------------------------------------
// Gizmos and special meshes

bool GFXMeshGenerator::GenerateBoxCorners(GFXMeshSubset* subset, const Vector3& size, const Vector3& centre) {
    static const s8 kCorners[8][3] = {{1, 1, 1},  {-1, 1, 1},  {1, -1, 1},  {1, 1, -1},
                                      {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}};
    if (!subset) return false;
    GFXVertexBuffer* buffer = nullptr;
    // Eight corners with three marks of two points each.
    if (!CreateVertices(48, buffer)) return false;
    {
        GFXShapeWriter writer(buffer);
        const Vector3 h = size * 0.5f;
        const Vector3 up(0, 1, 0);
        for (const auto& c : kCorners) {
            const Vector3 k(c[0] * h.x, c[1] * h.y, c[2] * h.z);
            // Halving one coordinate moves the end a quarter of the way along that edge: with a
            // size of 4, the corner at x = 2 gets a mark ending at x = 1.
            const Vector3 marks[3] = {Vector3(k.x * 0.5f, k.y, k.z), Vector3(k.x, k.y * 0.5f, k.z),
                                      Vector3(k.x, k.y, k.z * 0.5f)};
            for (const Vector3& end : marks) {
                // The normal is given explicitly, since ComputeNormals is not run on this line
                // list.
                writer.Add(centre + k, up, 0, 0);
                writer.Add(centre + end, up, 0, 0);
            }
        }
    }
    AttachVertices(subset, buffer, GFXMeshSubset::kPrimitiveTypeLineList);
    return true;
}

bool GFXMeshGenerator::GenerateVRCube(GFXMesh* mesh, const Vector3& size) {
    struct Corner {
        s8 aSign[3];
        u8 aUV[2];
    };
    // Faces in the order the sky pass pairs with its materials; corners counter-clockwise seen from the centre.
    static const Corner kFaces[6][6] = {
        {{{1, 1, -1}, {1, 1}}, {{-1, 1, -1}, {0, 1}}, {{-1, -1, -1}, {0, 0}},
         {{-1, -1, -1}, {0, 0}}, {{1, -1, -1}, {1, 0}}, {{1, 1, -1}, {1, 1}}},  // -z
        {{{1, 1, 1}, {1, 1}}, {{1, 1, -1}, {0, 1}}, {{1, -1, -1}, {0, 0}},
         {{1, -1, -1}, {0, 0}}, {{1, -1, 1}, {1, 0}}, {{1, 1, 1}, {1, 1}}},  // +x
        {{{1, 1, 1}, {0, 1}}, {{1, -1, 1}, {0, 0}}, {{-1, -1, 1}, {1, 0}},
         {{-1, -1, 1}, {1, 0}}, {{-1, 1, 1}, {1, 1}}, {{1, 1, 1}, {0, 1}}},  // +z
        {{{-1, 1, 1}, {0, 1}}, {{-1, -1, 1}, {0, 0}}, {{-1, -1, -1}, {1, 0}},
         {{-1, -1, -1}, {1, 0}}, {{-1, 1, -1}, {1, 1}}, {{-1, 1, 1}, {0, 1}}},  // -x
        {{{1, 1, 1}, {1, 1}}, {{-1, 1, 1}, {0, 1}}, {{-1, 1, -1}, {0, 0}},
         {{-1, 1, -1}, {0, 0}}, {{1, 1, -1}, {1, 0}}, {{1, 1, 1}, {1, 1}}},  // +y
        {{{1, -1, 1}, {1, 0}}, {{1, -1, -1}, {1, 1}}, {{-1, -1, -1}, {0, 1}},
         {{-1, -1, -1}, {0, 1}}, {{-1, -1, 1}, {0, 0}}, {{1, -1, 1}, {1, 0}}},  // -y
    };
    if (!mesh) return false;
    // Each face gets a subset of its own, in table order, so that faces can be drawn with
    // different materials.
    GFXMeshSubset* subsets[6];
    for (GFXMeshSubset*& subset : subsets)
        if (!(subset = mesh->CreateSubset())) return false;
    // All buffers are made before one is attached, so a failure can release them together.
    // Starting from null lets the cleanup loop skip the ones not yet made.
    GFXVertexBuffer* buffers[6] = {};
    for (GFXVertexBuffer*& buffer : buffers) {
        if (!CreateVertices(6, buffer)) {
            for (GFXVertexBuffer* made : buffers)
                if (made) made->Release();
            return false;
        }
    }
    const Vector3 half = size * 0.5f;
    for (u32 f = 0; f < 6; ++f) {
        // A new writer for each face, which ends with the loop pass and so before the attach loop
        // below.
        GFXShapeWriter writer(buffers[f]);
        for (const Corner& c : kFaces[f])
            writer.Add(Vector3(c.aSign[0] * half.x, c.aSign[1] * half.y, c.aSign[2] * half.z), float(c.aUV[0]),
                       float(c.aUV[1]));
    }
    for (u32 f = 0; f < 6; ++f) AttachVertices(subsets[f], buffers[f], GFXMeshSubset::kPrimitiveTypeTriangleList);
    for (GFXMeshSubset* subset : subsets) subset->ComputeNormals();
    for (GFXMeshSubset* subset : subsets) subset->BuildIB();
    for (GFXMeshSubset* subset : subsets) subset->OptimizeIB();
    return true;
}

bool GFXMeshGenerator::GeneratePerspectiveCorrectionPlane(GFXMesh* mesh) {
    // The grid has 16 cells a side and is centred by kHalf, so p and q run from -8 to 8.
    const u32 kCells = 16;
    const s32 kHalf = 8;
    const float kPushAngle = 0.3926991f;  // pi / 8
    const float kCellUV = 0.0625f;
    GFXMeshSubset* subset = mesh ? mesh->CreateSubset() : nullptr;
    if (!subset) return false;
    GFXVertexBuffer* buffer = nullptr;
    if (!CreateVertices(kCells * kCells * 6, buffer)) return false;
    {
        GFXShapeWriter writer(buffer);
        auto grid = [&](u32 i, u32 j) {
            // The cast to signed comes before the subtraction, since an unsigned 0 - 8 would wrap.
            const float p = float(s32(i) - kHalf), q = float(s32(j) - kHalf);
            // The sine pushes points outwards but leaves the centre and the border in place: p = 4
            // moves to 5, while 8 stays at about 8. Cells are therefore wide near the middle (0 to
            // about 1.38) and narrow at the edge (about 7.38 to 8). Texture coordinates stay
            // evenly spaced, so the image is stretched in the middle.
            writer.Add(Vector3(p + Sin(p * kPushAngle), q + Sin(q * kPushAngle), 0), float(i) * kCellUV,
                       1.0f - float(j) * kCellUV);
        };
        for (u32 j = 0; j < kCells; ++j)
            for (u32 i = 0; i < kCells; ++i)
                grid(i + 1, j + 1), grid(i, j + 1), grid(i, j), grid(i + 1, j), grid(i + 1, j + 1), grid(i, j);
    }
    AttachVertices(subset, buffer, GFXMeshSubset::kPrimitiveTypeTriangleList);
    subset->ComputeNormals();
    IndexAndWeld(subset);
    return true;
}

bool GFXMeshGenerator::GenerateHeightMap(GFXMesh* mesh, const Vector3& scale, u32 width, u32 height,
                                         const u8* samples, u32 chunk) {
    if (!mesh || !samples || width == 0 || height == 0 || chunk == 0) return false;
    // A chunk larger than the map is cut to the map, which also keeps the vertex check below from
    // refusing small maps.
    const u32 cw = chunk < width ? chunk : width;
    const u32 ch = chunk < height ? chunk : height;
    // Counts in 64 bits: the largest chunk's vertices must fit one buffer's count.
    if (u64(cw) * ch * 6 > UINT32_MAX) return false;
    // Rounds up so that a partial chunk is kept: a width of 100 with chunks of 32 gives 4, the
    // last covering cells 96 to 99.
    const u32 nx = u32((u64(width) + cw - 1) / cw);
    const u32 nz = u32((u64(height) + ch - 1) / ch);
    const u64 cells = u64(width) * height;

    SetProgressPhase(0);
    // Progress is counted in cells and capped at what the 32-bit total can hold.
    SetProgressTotal(cells > UINT32_MAX ? UINT32_MAX : u32(cells));
    SetProgressCurrent(0);
    // Signed 64-bit indices let a corner on the border ask for sample -1, which is clamped to the
    // nearest edge sample. Samples are stored row by row, with i running fastest.
    auto sample = [&](s64 i, s64 j) {
        i = i < 0 ? 0 : (i >= s64(width) ? s64(width) - 1 : i);
        j = j < 0 ? 0 : (j >= s64(height) ? s64(height) - 1 : j);
        return float(samples[u64(width) * u64(j) + u64(i)]);
    };
    const float halfWidth = float(width) / 2, halfHeight = float(height) / 2;
    for (u32 cx = 0; cx < nx; ++cx) {
        for (u32 cz = 0; cz < nz; ++cz) {
            const u32 i0 = cx * cw, j0 = cz * ch;
            // The sum is compared in 64 bits, because near the top of the u32 range the chunk's
            // end would wrap and look smaller than the width.
            const u32 i1 = (u64(i0) + cw < width ? i0 + cw : width), j1 = (u64(j0) + ch < height ? j0 + ch : height);
            GFXMeshSubset* subset = mesh->CreateSubset();
            // A chunk without a subset is left out and the rest of the map is still built.
            if (!subset) continue;
            GFXVertexBuffer* buffer = nullptr;
            if (!CreateVertices((i1 - i0) * (j1 - j0) * 6, buffer)) return false;
            {
                GFXShapeWriter writer(buffer);
                auto corner = [&](u32 ci, u32 cj) {
                    const s64 i = ci, j = cj;
                    // A corner takes the mean of the four samples around it; at corner (0, 0) all
                    // four clamp to the same sample. The height depends only on the map position,
                    // so neighbouring chunks get equal heights along their shared edge.
                    const float y = scale.y *
                                    (sample(i - 1, j - 1) + sample(i, j - 1) + sample(i - 1, j) + sample(i, j)) * 0.25f;
                    // The map is centred on the origin in x and z. Texture coordinates divide by
                    // the requested chunk, not the cut one, so a partial chunk keeps the same
                    // texture scale: a last chunk of 4 cells out of 32 ends at 0.125.
                    writer.Add(Vector3((float(ci) - halfWidth) * scale.x, y, (float(cj) - halfHeight) * scale.z),
                               float(cj - j0) / float(chunk), float(ci - i0) / float(chunk));
                };
                for (u32 i = i0; i < i1; ++i) {
                    for (u32 j = j0; j < j1; ++j) {
                        // Both triangles of a cell face +y when the scale is positive.
                        corner(i, j), corner(i + 1, j + 1), corner(i + 1, j);
                        corner(i, j + 1), corner(i + 1, j + 1), corner(i, j);
                        SetProgressCurrent(GetProgressCurrent() + 1);
                    }
                }
            }
            AttachVertices(subset, buffer, GFXMeshSubset::kPrimitiveTypeTriangleList);
        }
    }

    SetProgressPhase(1);
    SetProgressTotal(4);
    SetProgressCurrent(0);
    // Includes subsets the mesh held before this call, so the passes below process those as well.
    const u32 count = mesh->GetSubsetCount();
    for (u32 s = 0; s < count; ++s) mesh->GetSubsetAt(s)->ComputeNormals();
    SetProgressCurrent(1);
    // Runs on each subset by itself, after the normals of the whole mesh are ready.
    for (u32 s = 0; s < count; ++s) mesh->GetSubsetAt(s)->AverageNormals();
    SetProgressCurrent(2);
    for (u32 s = 0; s < count; ++s) mesh->GetSubsetAt(s)->BuildIB();
    SetProgressCurrent(3);
    for (u32 s = 0; s < count; ++s) mesh->GetSubsetAt(s)->OptimizeIB();
    SetProgressCurrent(4);
    // Brings the mesh's box and sphere up to date, which SearchIntersectingSubsets needs before it
    // can find the terrain. The other generators here that take a mesh leave this step to their
    // caller.
    mesh->ComputeBoundingVolumes();
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
