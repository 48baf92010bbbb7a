// Math throughput: each engine path beside a plain straightforward loop doing
// the same arithmetic (the limit). Pairs are named Engine/Plain so that the
// ratio reads off one run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <utility>
#include <vector>

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Transform.h"

using namespace Veltane::EngineCore;

namespace {

// ---------------------------------------------------------------------------
// Plain reference arithmetic on bare float arrays.

struct PlainMatrix {
    // Column-major: row r of column c sits at m[4 * c + r], so the translation is in m[12], m[13]
    // and m[14]. The plain helpers below all use this order, which lets them read a Matrix44's m
    // directly.
    float m[16];
};

// Writes r = a * b for column vectors, so the product applies b first and then a. Each entry of r
// is stored while later entries still read a and b, so r must not overlap either input.
void PlainMultiply(const float* a, const float* b, float* r) {
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[4 * k + row] * b[4 * c + k];
            // Row of a against column of b: r[12], the product's x translation, is a[0] * b[12] +
            // a[4] * b[13] + a[8] * b[14] + a[12] * b[15].
            r[4 * c + row] = sum;
        }
}

// Textbook Gauss–Jordan with partial pivoting on a 4×8 augmented array:
// the same arithmetic as the engine's inverse, written plainly.
bool PlainInverse(const float* m, float* out) {
    // The left half holds the matrix and the right half starts as the identity. Row operations
    // that turn the left half into the identity turn the right half into the inverse.
    float a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Turns column-major storage into [row][column] indexing: a[0][3] comes from m[12].
            a[i][j] = m[4 * j + i];
            a[i][4 + j] = (i == j) ? 1.0f : 0.0f;
        }
    for (int col = 0; col < 4; ++col) {
        // Looks for the largest magnitude on or below the diagonal. Rows above it have already
        // served as pivots and must keep their place. A large divisor keeps rounding error down.
        int pivot = col;
        for (int row = col + 1; row < 4; ++row)
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col]))
                pivot = row;
        // The largest candidate being exactly zero means the matrix is singular. Nothing has been
        // written to out by then, so the caller's array keeps its old contents. A merely tiny
        // pivot passes.
        if (a[pivot][col] == 0.0f)
            return false;
        // Whole rows of eight are swapped, right half included, so the exchange is already part of
        // the result and needs no undoing at the end.
        if (pivot != col)
            for (int k = 0; k < 8; ++k)
                std::swap(a[pivot][k], a[col][k]);
        // Taken before the loop, which overwrites a[col][col] itself when k reaches col.
        const float inv = 1.0f / a[col][col];
        for (int k = 0; k < 8; ++k)
            a[col][k] *= inv;
        // Clears the column above the diagonal as well as below it, so no back substitution pass
        // is needed afterwards.
        for (int row = 0; row < 4; ++row) {
            if (row == col)
                continue;
            // Copied first because the inner loop changes a[row][col] at k == col, while later k
            // still need the original factor.
            const float f = a[row][col];
            for (int k = 0; k < 8; ++k)
                a[row][k] -= f * a[col][k];
        }
    }
    // Back to column-major order. This is the first write to out, so out may be the same array as
    // m.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * j + i] = a[i][4 + j];
    return true;
}

// The adjugate (cofactor) inverse: different arithmetic, shown for scale.
bool AdjugateInverse(const float* m, float* out) {
    // Collects the adjugate, the transposed cofactors, in a local array. All reads of m finish
    // before out is written, so the two may overlap.
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Column 0 of m against row 0 of the adjugate, which lies at indices 0, 4, 8 and 12 in
    // column-major order. This reuses four cofactors instead of working out the determinant
    // separately.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Only an exact zero is refused, and out is then left as it was.
    if (det == 0.0f)
        return false;
    const float k = 1.0f / det;
    for (int i = 0; i < 16; ++i)
        out[i] = inv[i] * k;
    return true;
}

// Translation, rotation (unit quaternion) and per-axis scale as a matrix.
void PlainPlacement(const float* t, const float* q, const float* s, float* m) {
    // The 1 - 2 * (...) terms are a rotation only for a quaternion of length 1, so the caller
    // normalises first. The signs matter: q = (0, 0, 0.7071, 0.7071) gives m[1] = -1 and m[4] = 1
    // at unit scale, turning +x to -y.
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    // Each scale factor multiplies a whole column, so the scale acts along the node's own axes
    // before the rotation.
    m[0] = (1 - 2 * (y * y + z * z)) * s[0];
    m[1] = 2 * (x * y - w * z) * s[0];
    m[2] = 2 * (x * z + w * y) * s[0];
    m[3] = 0;
    m[4] = 2 * (x * y + w * z) * s[1];
    m[5] = (1 - 2 * (x * x + z * z)) * s[1];
    m[6] = 2 * (y * z - w * x) * s[1];
    m[7] = 0;
    m[8] = 2 * (x * z - w * y) * s[2];
    m[9] = 2 * (y * z + w * x) * s[2];
    m[10] = (1 - 2 * (x * x + y * y)) * s[2];
    m[11] = 0;
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    m[15] = 1;
}

// Builds a repeatable set that differs from element to element and has no zero scale: over 1024
// matrices the x scale runs from 1 to 11.23, with y fixed at 2 and z at 0.5.
std::vector<Matrix44> MakeMatrices(int count) {
    std::vector<Matrix44> v(count);
    for (int i = 0; i < count; ++i) {
        const float f = (float)i;
        v[i].CreateTransfo(Vector3(f, -f * 0.5f, 2.0f), Quaternion().SetAngles(0.1f * f, 0.7f, -0.03f * f),
                           Vector3(1.0f + 0.01f * f, 2.0f, 0.5f));
    }
    return v;
}

// Shared by the product and inverse benchmarks, so their item rates are taken over sets of equal
// size.
const int kMatrixCount = 1024;

// ---------------------------------------------------------------------------
// Matrix product

void BM_MatrixProduct_Engine(benchmark::State& state) {
    const std::vector<Matrix44> a = MakeMatrices(kMatrixCount);
    std::vector<Matrix44> r(kMatrixCount);
    for (auto _ : state) {
        // Pairs each matrix with its mirror in the set. As 1023 is odd, i never equals 1023 - i,
        // so no matrix is multiplied by itself.
        for (int i = 0; i < kMatrixCount; ++i)
            r[i] = a[i] * a[kMatrixCount - 1 - i];
        // Lets the result's address escape; ClobberMemory then makes the compiler treat that
        // memory as read. Without the pair, the stores could be dropped as unused.
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMatrixCount);
}
BENCHMARK(BM_MatrixProduct_Engine);

void BM_MatrixProduct_Plain(benchmark::State& state) {
    const std::vector<Matrix44> a = MakeMatrices(kMatrixCount);
    // Results go to bare arrays, separate from the inputs, as PlainMultiply requires.
    std::vector<PlainMatrix> r(kMatrixCount);
    for (auto _ : state) {
        for (int i = 0; i < kMatrixCount; ++i)
            PlainMultiply(a[i].m, a[kMatrixCount - 1 - i].m, r[i].m);
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMatrixCount);
}
BENCHMARK(BM_MatrixProduct_Plain);

// ---------------------------------------------------------------------------
// Matrix inverse

void BM_MatrixInverse_Engine(benchmark::State& state) {
    // Inputs are built before the timed loop, so their construction is not part of the figure. The
    // three inverse benchmarks use the same set.
    const std::vector<Matrix44> a = MakeMatrices(kMatrixCount);
    std::vector<Matrix44> r(kMatrixCount);
    for (auto _ : state) {
        for (int i = 0; i < kMatrixCount; ++i)
            r[i].SetInverse(a[i]);
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMatrixCount);
}
BENCHMARK(BM_MatrixInverse_Engine);

void BM_MatrixInverse_Plain(benchmark::State& state) {
    const std::vector<Matrix44> a = MakeMatrices(kMatrixCount);
    std::vector<PlainMatrix> r(kMatrixCount);
    for (auto _ : state) {
        for (int i = 0; i < kMatrixCount; ++i)
            PlainInverse(a[i].m, r[i].m);
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMatrixCount);
}
BENCHMARK(BM_MatrixInverse_Plain);

void BM_MatrixInverse_Adjugate(benchmark::State& state) {
    const std::vector<Matrix44> a = MakeMatrices(kMatrixCount);
    std::vector<PlainMatrix> r(kMatrixCount);
    for (auto _ : state) {
        for (int i = 0; i < kMatrixCount; ++i)
            AdjugateInverse(a[i].m, r[i].m);
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMatrixCount);
}
BENCHMARK(BM_MatrixInverse_Adjugate);

// ---------------------------------------------------------------------------
// Batch vertex transform over interleaved records

struct Vertex {
    Vector3 position;
    Vector3 normal;
    float u, v;
};

// A power of two large enough that one pass is mostly per-vertex work rather than call overhead.
const int kVertexCount = 65536;

std::vector<Vertex> MakeVertices() {
    std::vector<Vertex> v(kVertexCount);
    for (int i = 0; i < kVertexCount; ++i) {
        const float f = (float)i;
        v[i].position = Vector3(std::sin(f), std::cos(f), f * 0.001f);
        v[i].normal = Vector3(0, 1, 0);
        v[i].u = v[i].v = f;
    }
    return v;
}

void BM_BatchVertex34_Engine(benchmark::State& state) {
    // dst starts as a copy of src, so normals and u, v are already in place and the transform
    // writes positions only.
    const std::vector<Vertex> src = MakeVertices();
    std::vector<Vertex> dst = src;
    const Matrix44 m = MakeMatrices(8)[7];
    for (auto _ : state) {
        // The strides are a full Vertex, which makes the call step over the normal and u, v
        // between positions.
        m.BatchTransformVector34(kVertexCount, &src[0].position, sizeof(Vertex), &dst[0].position, sizeof(Vertex));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount);
}
BENCHMARK(BM_BatchVertex34_Engine);

void BM_BatchVertex34_Plain(benchmark::State& state) {
    const std::vector<Vertex> src = MakeVertices();
    std::vector<Vertex> dst = src;
    const Matrix44 matrix = MakeMatrices(8)[7];
    const float* m = matrix.m;
    for (auto _ : state) {
        for (int i = 0; i < kVertexCount; ++i) {
            const Vector3& p = src[i].position;
            Vector3& o = dst[i].position;
            // The position is taken with w = 1, so the translation is added in full and there is
            // no divide by w.
            o.x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
            o.y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
            o.z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount);
}
BENCHMARK(BM_BatchVertex34_Plain);

void BM_BatchVertex34InPlace_Engine(benchmark::State& state) {
    std::vector<Vertex> v = MakeVertices();
    Matrix44 m;
    // Every pass transforms the previous pass's output, so the step is tiny. Scaling by 2 on each
    // pass, for instance, would overflow a float after about 128 passes.
    m.CreateTransfo(Vector3(1e-3f, 0, 0), Quaternion().SetAxisAngle(Vector3(0, 1, 0), 1e-3f));
    for (auto _ : state) {
        m.BatchTransformVector34(kVertexCount, &v[0].position, sizeof(Vertex), &v[0].position, sizeof(Vertex));
        benchmark::DoNotOptimize(v.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount);
}
BENCHMARK(BM_BatchVertex34InPlace_Engine);

void BM_BatchVertex34InPlace_Plain(benchmark::State& state) {
    std::vector<Vertex> v = MakeVertices();
    Matrix44 matrix;
    matrix.CreateTransfo(Vector3(1e-3f, 0, 0), Quaternion().SetAxisAngle(Vector3(0, 1, 0), 1e-3f));
    const float* m = matrix.m;
    for (auto _ : state) {
        for (int i = 0; i < kVertexCount; ++i) {
            Vector3& p = v[i].position;
            // Copies all three components first: p.x is overwritten before the lines for p.y and
            // p.z need the old x.
            const float x = p.x, y = p.y, z = p.z;
            p.x = m[0] * x + m[4] * y + m[8] * z + m[12];
            p.y = m[1] * x + m[5] * y + m[9] * z + m[13];
            p.z = m[2] * x + m[6] * y + m[10] * z + m[14];
        }
        benchmark::DoNotOptimize(v.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount);
}
BENCHMARK(BM_BatchVertex34InPlace_Plain);

// ---------------------------------------------------------------------------
// Transform::Update over a 4096-node hierarchy of depth 4

// Level sizes 64, 192, 768, 3072: each node of a level has 3 or 4 children.
const int kLevelSizes[4] = {64, 192, 768, 3072};
// Must equal the sum of kLevelSizes (64 + 192 + 768 + 3072), since the benchmarks index the parent
// list up to this count.
const int kNodeCount = 4096;

// Parent index of each node (-1 for roots), in level order.
std::vector<int> MakeParents() {
    // Level order puts every parent at a lower index than its children, which the update loops
    // rely on.
    std::vector<int> parents;
    int levelStart = 0;
    for (int level = 0; level < 4; ++level) {
        for (int i = 0; i < kLevelSizes[level]; ++i) {
            if (level == 0) {
                parents.push_back(-1);
            } else {
                const int perParent = kLevelSizes[level] / kLevelSizes[level - 1];
                // Start of the previous level plus the parent's place in it. At level 2,
                // levelStart is 256 and perParent is 4, so i = 10 gives 256 - 192 + 2 = 66.
                parents.push_back(levelStart - kLevelSizes[level - 1] + i / perParent);
            }
        }
        levelStart += kLevelSizes[level];
    }
    return parents;
}

// Gives both hierarchies the same input. The scales stay above zero, with x between 1 and about
// 1.41, so no node collapses an axis.
void Place(int i, Vector3& t, Quaternion& r, Vector3& s) {
    const float f = (float)i;
    t = Vector3(0.5f + 0.001f * f, 1.0f, -0.25f * (float)(i % 7));
    r.SetAngles(0.01f * f, 0.3f, -0.2f);
    s = Vector3(1.0f + 0.0001f * f, 1.0f, 0.9f);
}

void BM_TransformUpdate_Engine(benchmark::State& state) {
    const std::vector<int> parents = MakeParents();
    // Sized once and never grown: SetParent receives pointers to elements, and a reallocation
    // would leave them dangling.
    std::vector<Transform> nodes(kNodeCount);
    for (int i = 0; i < kNodeCount; ++i) {
        Place(i, nodes[i].translation, nodes[i].rotation, nodes[i].scale);
        if (parents[i] >= 0)
            nodes[i].SetParent(&nodes[parents[i]], false);
    }
    for (auto _ : state) {
        for (Transform& node : nodes)
            node.Update();
        benchmark::DoNotOptimize(nodes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNodeCount);
}
BENCHMARK(BM_TransformUpdate_Engine);

// The same work written plainly: normalise, build the local matrix, multiply
// by the parent's global matrix, invert.
void BM_TransformUpdate_Plain(benchmark::State& state) {
    struct PlainNode {
        float t[3], q[4], s[3];
        // Index into the same vector, or -1 for a root.
        int parent;
        float global[16], inverse[16];
    };
    const std::vector<int> parents = MakeParents();
    std::vector<PlainNode> nodes(kNodeCount);
    for (int i = 0; i < kNodeCount; ++i) {
        Vector3 t, s;
        Quaternion r;
        Place(i, t, r, s);
        PlainNode& n = nodes[i];
        n.t[0] = t.x; n.t[1] = t.y; n.t[2] = t.z;
        n.q[0] = r.x; n.q[1] = r.y; n.q[2] = r.z; n.q[3] = r.w;
        n.s[0] = s.x; n.s[1] = s.y; n.s[2] = s.z;
        n.parent = parents[i];
    }
    for (auto _ : state) {
        for (PlainNode& n : nodes) {
            // Repeated on every pass although the quaternion is about unit length after the first,
            // because normalising belongs to the work being measured.
            const float len = std::sqrt(n.q[0] * n.q[0] + n.q[1] * n.q[1] + n.q[2] * n.q[2] + n.q[3] * n.q[3]);
            for (float& c : n.q)
                c /= len;
            if (n.parent < 0) {
                PlainPlacement(n.t, n.q, n.s, n.global);
            } else {
                // A separate array is needed because PlainMultiply cannot write over its inputs.
                float local[16];
                PlainPlacement(n.t, n.q, n.s, local);
                // Parent on the left, so a point goes through the local placement first. The
                // parent's global was already refreshed in this pass, because its index is lower.
                PlainMultiply(nodes[n.parent].global, local, n.global);
            }
            PlainInverse(n.global, n.inverse);
        }
        benchmark::DoNotOptimize(nodes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNodeCount);
}
BENCHMARK(BM_TransformUpdate_Plain);

}  // namespace

// Defines main, which runs every benchmark registered above. A run can be narrowed to one group by
// name, for example with --benchmark_filter=MatrixInverse.
BENCHMARK_MAIN();
