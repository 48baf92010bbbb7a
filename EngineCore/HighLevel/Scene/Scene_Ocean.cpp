// The scene's sea: a square grid that follows the camera in whole cells, its
// heights turned each frame from a wave spectrum by an inverse FFT, sampled
// with an index offset so that the waves stay put in the world while the grid
// moves. With vertex and fragment programs the grid carries normals and a
// normal map is rebuilt from two more transforms of the slopes; without them
// each vertex carries a colour whose alpha holds a Fresnel and distance term.
#include "EngineCore/HighLevel/Scene/Scene.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/IFFTransform.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace Veltane {
namespace EngineCore {

namespace {

typedef GFXVertexBuffer VB;

// Handed to Memory::AllocArray together with the line number, so that an allocation made here is
// tagged with its place in the source.
const char* const kSourcePath = "EngineCore/HighLevel/Scene/Scene_Ocean";

// Single-precision constants of the wave model.
const float kTwoPi = 6.2831855f;
const float kPi = 3.1415927f;
const float kHalfPi = 1.5707964f;
const float kGravity = 9.81f;
// The reciprocal of kGravity, 1 / 9.81, so that the spectrum multiplies where its formula divides
// by g.
const float kInverseGravity = 0.101936795f;
const float kRandScale = 9.313226e-10f;  // 2^-30: rand() values of 0 .. 2^31 - 1 map to [0, 2)
// Wave numbers shorter than this carry no energy.
const float kMinWaveNumber = 0.1f;
// The reflector spans the whole grid and beyond.
const float kReflectorScale = 100000.0f;
// The grid's outer ring lies this many cells out, so that the sea reaches the horizon.
const float kEdgeRing = 50000.0f;
const u16 kRenderMapSide = 512;
// Below these a divisor counts as zero.
const float kTinyDivisor = 0.000001f;
// The waves fade out at this fraction of the grid's nominal extent from the camera.
const float kFadeExtent = 0.75f;

template <class T>
T* AllocateArray(u32 count) {
    // The pointer starts at null and is what callers test. A failed allocation has to leave it
    // null, since the outcome of AllocArray is not looked at here.
    T* array = nullptr;
    Memory::AllocArray(array, count, false, kSourcePath, __LINE__, 0);
    return array;
}

template <class T>
void FreeArray(T*& array) {
    // The size to free is the header word times the element size, so an array must be freed
    // through the same element type it was allocated with. A 64 by 64 grid of Vector2 has 4096
    // elements of 8 bytes, which gives 32768.
    if (array) Memory::OptimizedFreeWithHeader(array, Memory::GetHeaderWord(array) * u32(sizeof(T)));
    array = nullptr;
}

void DeleteTransform(IFFTransform*& transform) {
    // Deleting null does nothing and the caller's pointer is cleared through the reference, so
    // this may run on a sea that was built in part or already destroyed.
    delete transform;
    transform = nullptr;
}

// A transform initialised for n, or null.
IFFTransform* CreateTransform(u32 n) {
    // When Initialize refuses the size, DeleteTransform also clears the local pointer, so one null
    // result covers both a failed allocation and a failed setup.
    IFFTransform* transform = new (std::nothrow) IFFTransform;
    if (transform && !transform->Initialize(int(n))) DeleteTransform(transform);
    return transform;
}

// Asked again on each frame by UpdateOcean, which compares the answer with the vertex layout the
// grid was built in. Without a device the answer is no, which selects the colour layout.
bool ProgramsSupported() {
    const GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    return device && device->oCaps.bVertexPrograms && device->oCaps.bFragmentPrograms;
}

// The polynomial sine the phase rotations use; x within [-pi, pi].
inline float FastSin(float x) {
    // The factors are 4 / pi and 4 / pi^2: a parabola that meets the sine at 0, pi/2 and pi. The
    // next line bends it closer in between. For x = pi/6 the parabola gives 0.5556 and the
    // correction brings it to 0.5; for x = pi/2 both give 1.
    const float y = 1.2732395f * x - 0.4052847f * x * std::fabs(x);
    return 0.225f * (y * std::fabs(y) - y) + y;
}

// The sine a quarter turn on: the cosine.
inline float FastCos(float x) {
    // The shift can pass pi, where the polynomial no longer holds, so one turn is taken off. For x
    // = pi the sum is 3 pi / 2, which wraps to -pi / 2 and gives -1.
    x += kHalfPi;
    if (x > kPi) x -= kTwoPi;
    return FastSin(x);
}

// The grid index an origin coordinate starts the wave samples at, in [0, n); 0 for one that is not finite.
u32 SampleOffset(float origin, float cell, u32 n) {
    // The origin is counted in whole cells and reduced to one period of the field. With a cell of
    // 2 and n = 8, an origin of -6 is -3 cells and wraps to index 5. Doubles keep the count exact
    // for larger origins than floats could.
    const double offset = std::fmod(std::trunc(double(origin) / double(cell)), double(n));
    if (!std::isfinite(offset)) return 0;
    const double wrapped = offset < 0.0 ? offset + n : offset;
    return wrapped >= double(n) ? 0 : u32(wrapped);
}

// A grid coordinate of the mesh: the outer ring pushed to the horizon, cells beyond a quarter of the grid
// doubled. `ring` receives the coordinate with the ring applied but not the stretch.
float StretchedCoordinate(float c, float h, float q, float& ring) {
    // The exact comparisons hold because h is a multiple of one half and the callers step by 1
    // from -h, which floats represent without error.
    ring = c == -h ? -kEdgeRing : (c == h ? kEdgeRing : c);
    if (std::fabs(c) <= q) return ring;
    const float s = ring < 0.0f ? -q : q;
    // Distances past q are doubled from q outward, so the two zones join without a gap. With n =
    // 8, h is 3.5 and q is 1.75: c = 2.5 becomes 2 * 0.75 + 1.75 = 3.25, while c = 0.5 stays as it
    // is.
    return 2.0f * (ring - s) + s;
}

// Turns the reflector to face up, or down for a camera below the sea.
void OrientReflector(Object& reflector, bool cameraAbove) {
    Quaternion rotation;
    rotation.SetAngles(cameraAbove ? -kHalfPi : kHalfPi, 0.0f, 0.0f);
    reflector.oTransform.SetRotation(rotation, kParentSpace);
}

ObjectReflectorAttributes* ReflectorBlock(const Object* object) {
    return object ? static_cast<ObjectReflectorAttributes*>(object->GetAttributes(Object::kTypeReflector)) : nullptr;
}

// The caller receives a reference of its own and releases it once the map has been handed to the
// reflector block. Null means that no map could be made.
GFXRenderMap* CreateRenderMap(ResourceFactory& factory) {
    GFXRenderMap* map = static_cast<GFXRenderMap*>(factory.CreateTemporaryResource(Resource::kTypeRenderMap));
    if (map) {
        map->SetDesiredWidth(kRenderMapSide);
        map->SetDesiredHeight(kRenderMapSide);
    }
    return map;
}

// Vertex data is a plain byte pointer at some stride, so the floats are copied rather than read
// through a cast. The single copy relies on x, y and z lying next to each other in Vector3.
Vector3 ReadVector(const u8* vertex) {
    Vector3 v;
    std::memcpy(&v.x, vertex, 3 * sizeof(float));
    return v;
}

void WriteVector(u8* vertex, const Vector3& v) { std::memcpy(vertex, &v.x, 3 * sizeof(float)); }

// Bilinear weights of the four corners around a point of the grid.
struct CellSample {
    u32 aIndex[4];  // (low x, low z), (low x, high z), (high x, low z), (high x, high z)
    float aWeight[4];
};

}  // namespace

// ---------------------------------------------------------------------------
// Free functions of the wave model

float SceneOcean_GetGaussianRandomFloat() {
    // Marsaglia's polar method, keeping the first of the pair.
    float x, y, s;
    // Points outside the unit circle are drawn again, and so is the exact centre, where the
    // logarithm and the division below would break down. The number of rand() calls per result
    // therefore varies.
    do {
        x = float(std::rand()) * kRandScale - 1.0f;
        y = float(std::rand()) * kRandScale - 1.0f;
        s = x * x + y * y;
    } while (s >= 1.0f || s == 0.0f);
    // x / sqrt(s) is the cosine of a random direction and sqrt(-2 ln s) the length. For x = 0.6
    // and y = 0, s is 0.36 and the result is 0.6 * 2.382 = 1.429.
    return x * std::sqrt(-2.0f * std::log(s) / s);
}

float SceneOcean_GetPhillipsSpectrum(const Vector2& k, const Vector2& wind, float exponent, float amplitude) {
    const float kappa = std::sqrt(k.x * k.x + k.y * k.y);
    if (kappa < kMinWaveNumber) return 0.0f;
    const float w = std::sqrt(wind.x * wind.x + wind.y * wind.y);
    // Without wind the waves have no direction to follow: a calm sea rather than 0/0.
    if (!(w > 0.0f)) return 0.0f;
    // The length of the largest waves this wind can raise, w^2 / g. A wind of 10 gives about 10.2.
    // Waves much longer than that are damped by the exponential below.
    const float L = w * w * kInverseGravity;
    // The negated cosine between the wave and the wind. An even exponent, such as the 2 that
    // CreateOceanSpectrum passes, makes the sign vanish. It can be negative, and pow gives no
    // number for a negative base with a fractional exponent.
    const float c = -(k.x * wind.x + k.y * wind.y) / (kappa * w);
    const float kl = kappa * L;
    // Energy falls with the fourth power of the wave number. For wind (10, 0), exponent 2 and
    // amplitude 1, k = (1, 0) gives about 0.99 and k = (2, 0) about 0.062. Waves at right angles
    // to the wind get nothing.
    return amplitude * std::exp(-1.0f / (kl * kl)) / (kappa * kappa * kappa * kappa) * std::pow(c, exponent);
}

// ---------------------------------------------------------------------------
// Creation and destruction

bool Scene::CreateOcean(u16 gridSize, float cellSize, float patchSize) {
    // The old sea goes before the arguments are checked, so a refused call leaves the scene
    // without one. The foam map is kept, since a rebuild goes on using it.
    DestroyOcean(true);
    const u32 n = gridSize;
    // A power of two shares no bit with the number below it: 64 & 63 is 0, but 48 & 47 is 32 and
    // is refused. UpdateOceanHeights depends on this when it wraps indices with the mask n - 1.
    if (n == 0 || (n & (n - 1)) != 0) return false;
    if (n > kMaxOceanGridSize) {
        Log::WarningF(kLogCategoryNone, "Ocean grid size %u is above %u", n, u32(kMaxOceanGridSize));
        return false;
    }
    // The spectrum divides by the patch size, the snapping and sampling by the cell size.
    if (!(cellSize > 0.0f) || !std::isfinite(cellSize) || !(patchSize > 0.0f) || !std::isfinite(patchSize)) {
        // The sizes are tested by negated comparisons, so a value that is not a number is refused
        // here along with zero and negative ones.
        Log::WarningF(kLogCategoryNone, "Ocean cell size %g and patch size %g must be positive", double(cellSize),
                      double(patchSize));
        return false;
    }
    // Stored before anything is built, because the creation steps below take the sizes from these
    // members and not from arguments. UpdateOcean also passes them back in when it has to rebuild
    // the grid.
    iOceanGridSize = gridSize;
    fOceanCellSize = cellSize;
    fOceanPatchSize = patchSize;
    const bool withPrograms = ProgramsSupported();
    // A failure here may leave some of the arrays allocated. They stay until the next
    // DestroyOcean, with which a new CreateOcean begins, and UpdateOcean does nothing meanwhile
    // because there is no mesh instance.
    if (!CreateOceanSpectrum()) return false;
    CreateOceanMesh(withPrograms);
    CreateOceanReflector(withPrograms);
    if (withPrograms) CreateOceanNormalMap();
    return HasOcean();
}

// Fills the two tables that stay fixed while the sea exists: the random starting amplitudes and
// the angular frequencies. UpdateOceanSpectrum later turns them by the elapsed time. The wind is
// read here, so a new wind takes effect when the sea is created again.
bool Scene::CreateOceanSpectrum() {
    const u32 n = iOceanGridSize;
    pOceanHeightTransform = CreateTransform(n);
    pOceanInitialSpectrum = AllocateArray<Vector2>(n * n);
    pOceanCurrentSpectrum = AllocateArray<Vector2>(n * n);
    pOceanAngularFrequencies = AllocateArray<float>(n * n);
    if (!pOceanHeightTransform || !pOceanInitialSpectrum || !pOceanCurrentSpectrum || !pOceanAngularFrequencies)
        return false;
    // One index step is one full wave per patch. A patch of 100 gives steps of 0.0628, so the
    // direct neighbours of the middle along an axis fall below kMinWaveNumber and stay empty,
    // while those two steps away (0.126) carry waves.
    const float step = kTwoPi / fOceanPatchSize;
    // Shifts the indices so that wave number zero sits at n / 2. With n = 64 they run from -32 to
    // 31 steps.
    const float middle = float(n / 2);
    for (u32 i = 0; i < n; ++i) {
        for (u32 j = 0; j < n; ++j) {
            const Vector2 k(step * (float(i) - middle), step * (float(j) - middle));
            // Half of the energy goes to each of the two parts of the complex amplitude, and the
            // root turns energy into height. The exponent of 2 keeps the spectrum from being
            // negative, so the root is real.
            const float a = std::sqrt(SceneOcean_GetPhillipsSpectrum(k, oOceanWind, 2.0f, 1.0f) * 0.5f);
            // Drawn in two separate statements, which fixes their order. As arguments of one call
            // they could be evaluated either way round, and the same random seed could then give a
            // different sea.
            const float g1 = SceneOcean_GetGaussianRandomFloat();
            const float g2 = SceneOcean_GetGaussianRandomFloat();
            pOceanInitialSpectrum[i * n + j] = Vector2(a * g1, a * g2);
            // The deep water relation, omega = sqrt(g * k), under which long waves run faster than
            // short ones. k = 1 gives about 3.13 radians per unit of ocean time.
            pOceanAngularFrequencies[i * n + j] = std::sqrt(std::sqrt(k.x * k.x + k.y * k.y) * kGravity);
        }
    }
    return true;
}

void Scene::CreateOceanMesh(bool withPrograms) {
    const u32 n = iOceanGridSize;
    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    GFXMesh* mesh = factory ? static_cast<GFXMesh*>(factory->CreateTemporaryResource(Resource::kTypeMesh)) : nullptr;
    if (!mesh) return;
    pOceanMeshInstance = new GFXMeshInstance;
    if (!pOceanMeshInstance) {
        mesh->Release();
        return;
    }
    GFXMeshSubset* subset = mesh->CreateSubset();
    if (!subset) {
        mesh->Release();
        DestroyOcean(true);
        return;
    }
    GFXVertexBuffer* vertices = nullptr;
    GFXIndexBuffer* indices = nullptr;
    // UpdateOcean later recognises this choice by whether the buffer has a normal component, so
    // the two formats must go on differing in that.
    const u32 format = withPrograms ? VB::kVertexFormatPNT0 : VB::kVertexFormatPCT0;
    // Two triangles for each of the (n - 1)^2 cells: a grid of 64 has 63 * 63 * 6 = 23814 indices.
    const u32 indexCount = (n - 1) * (n - 1) * 6;
    // 16-bit indices reach 65536 vertices, so a grid of 256 by 256 still fits exactly and one of
    // 512 needs 32 bits.
    const bool wide = n * n > 65536;
    const bool made =
        VB::Create(format, VB::kUsageDynamic, n * n, vertices) &&
        GFXIndexBuffer::Create(wide ? GFXIndexBuffer::kIndexSize32 : GFXIndexBuffer::kIndexSize16,
                               GFXIndexBuffer::kUsageStatic, indexCount, indices);
    // Either buffer may exist when the other failed, so each one is tested before its release.
    if (!made) {
        // The instance stays without a mesh.
        if (vertices) vertices->Release();
        if (indices) indices->Release();
        mesh->Release();
        return;
    }
    {
        const bool vertexLock = vertices->Lock(VB::kLockModeWrite, 0, 0, VB::kLockOptionNone);
        const bool indexLock = indices->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0, GFXIndexBuffer::kLockOptionNone);
        if (vertexLock && indexLock) {
            const u32 stride = vertices->GetStride();
            const u32 position = vertices->GetComponentOffset(VB::kComponentPosition);
            const u32 extra = vertices->GetComponentOffset(withPrograms ? VB::kComponentNormal : VB::kComponentColor);
            const u32 uv = vertices->GetComponentOffset(VB::kComponentTexCoord0);
            // With n = 64 the coordinates run from -31.5 to 31.5 in steps of 1. These are exact in
            // floats, so adding h back below gives the whole indices 0 to 63.
            const float h = float(n - 1) * 0.5f;
            const float q = float(n - 1) * 0.25f;
            const float span = float(n - 1);
            u8* data = vertices->GetLockPointer();
            for (float c = -h; c <= h; c += 1.0f) {
                float ec = 0.0f;
                const float column = StretchedCoordinate(c, h, q, ec);
                for (float r = -h; r <= h; r += 1.0f) {
                    float er = 0.0f;
                    const float row = StretchedCoordinate(r, h, q, er);
                    // The x coordinate selects the block of n vertices and z the place within it.
                    // The height, surface and sampling passes all index the buffer in this order,
                    // so it cannot be changed here alone.
                    u8* vertex = data + (u32(r + h) * n + u32(c + h)) * stride;
                    WriteVector(vertex + position, Vector3(row * fOceanCellSize, 0.0f, column * fOceanCellSize));
                    // Texture coordinates follow the ring but not the stretch, and u runs along z
                    // while v runs along x. With n = 64 the inner vertices stay within half a unit
                    // of 0, while the outer ring lies at 50000 / 63, about 794.
                    const float coordinates[2] = {ec / span, er / span};
                    std::memcpy(vertex + uv, coordinates, sizeof(coordinates));
                    // A normal pointing up, or opaque white in the colour layout. The outermost
                    // vertices keep this value for good, because UpdateOceanSurface rewrites the
                    // inner ones alone.
                    if (withPrograms) WriteVector(vertex + extra, Vector3(0.0f, 1.0f, 0.0f));
                    else std::memset(vertex + extra, 0xFF, 4);
                }
            }
            u8* out = indices->GetLockPointer();
            u32 at = 0;
            for (u32 c = 0; c + 1 < n; ++c) {
                for (u32 r = 0; r + 1 < n; ++r) {
                    // v + 1 is the next vertex along z and v + n the next along x. With n = 4 the
                    // first cell gives the triangles 0, 1, 5 and 5, 4, 0, which share the diagonal
                    // and the winding.
                    const u32 v = r * n + c;
                    const u32 quad[6] = {v, v + 1, v + n + 1, v + n + 1, v + n, v};
                    for (u32 index : quad) {
                        // The counter advances in indices, not bytes, so it is scaled by the index
                        // width at the moment of writing.
                        if (wide) std::memcpy(out + 4 * at++, &index, 4);
                        else {
                            const u16 narrow = u16(index);
                            std::memcpy(out + 2 * at++, &narrow, 2);
                        }
                    }
                }
            }
        }
        if (vertexLock) vertices->Unlock();
        if (indexLock) indices->Unlock();
        subset->SetVB(vertices);
        subset->SetIB(indices);
    }
    // These are the references from creation. The buffers live on through the ones the subset
    // holds.
    if (vertices) vertices->Release();
    if (indices) indices->Release();
    pOceanMeshInstance->SetMesh(mesh);
    // Done once, after the vertices have been written. The frame update moves the heights without
    // computing the volumes again.
    mesh->ComputeBoundingVolumes();
    mesh->Release();
}

// Needs the ocean settings in place, since they are copied to the reflector here. Any early return
// leaves a sea with fewer effects, and the frame code tests for the reflector before moving it.
void Scene::CreateOceanReflector(bool withPrograms) {
    Kernel* kernel = Kernel::GetInstance();
    if (!kernel->pObjectFactory) return;
    pOceanReflector = kernel->pObjectFactory->CreateObject(Object::kTypeReflector, 0);
    if (!pOceanReflector) return;
    Transform& transform = pOceanReflector->oTransform;
    OrientReflector(*pOceanReflector, true);
    transform.SetTranslation(Vector3(0.0f, 0.0f, 0.0f), kParentSpace);
    transform.scale = Vector3(kReflectorScale, kReflectorScale, kReflectorScale);
    // The scale was written straight into its field, so the flags that mark it as set and the
    // transform as changed have to be raised by hand.
    transform.flags |= Transform::kScaleSet | Transform::kDirty;
    CopyOceanSettingsToReflector();
    ObjectReflectorAttributes* block = ReflectorBlock(pOceanReflector);
    ResourceFactory* factory = kernel->pResourceFactory;
    if (!block || !factory) return;
    // The block holds its own references to the maps.
    if (GFXRenderMap* reflection = CreateRenderMap(*factory)) {
        block->SetReflectionRenderMap(reflection);
        reflection->Release();
    }
    // Without programs the reflector gets a reflection map and no refraction map.
    if (!withPrograms) return;
    if (GFXRenderMap* refraction = CreateRenderMap(*factory)) {
        block->SetRefractionRenderMap(refraction);
        refraction->Release();
    }
}

void Scene::CreateOceanNormalMap() {
    const u32 n = iOceanGridSize;
    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    pOceanNormalMap = factory ? static_cast<GFXTexture*>(factory->CreateTemporaryResource(Resource::kTypeTexture))
                              : nullptr;
    bool made = pOceanNormalMap && pOceanNormalMap->CreateColor32(u16(n), u16(n), GFXTexture::kUsageStreamed, 0,
                                                                  nullptr, 0, false);
    const u32 texelSize = made ? pOceanNormalMap->GetTexelSize() : 0;
    // UpdateOceanNormalMap writes three bytes into each texel, so a smaller texel would make it
    // write past its end.
    made = made && texelSize >= 3;
    if (made) {
        pOceanSlopeTransformX = CreateTransform(n);
        pOceanSlopeTransformZ = CreateTransform(n);
        pOceanSlopeSpectrumX = AllocateArray<Vector2>(n * n);
        pOceanSlopeSpectrumZ = AllocateArray<Vector2>(n * n);
        // Multiplied in 64 bits, because 32768 * 32768 * 4 is 2^32 and would wrap to 0 in 32 bits.
        // A size that does not fit the allocator's 32-bit count is treated as a failed allocation.
        const u64 bytes = u64(n) * n * texelSize;
        pOceanNormalMapTexels = bytes <= UINT32_MAX ? AllocateArray<u8>(u32(bytes)) : nullptr;
        made = pOceanSlopeTransformX && pOceanSlopeTransformZ && pOceanSlopeSpectrumX && pOceanSlopeSpectrumZ &&
               pOceanNormalMapTexels;
        // Only three bytes of a texel are rewritten each frame: the rest stay at zero.
        if (pOceanNormalMapTexels) std::memset(pOceanNormalMapTexels, 0, size_t(bytes));
    }
    // All or nothing: if one piece is missing the rest is freed too, and the sea goes on without a
    // normal map.
    if (!made) FreeOceanNormalMap();
}

void Scene::FreeOceanNormalMap() {
    DeleteTransform(pOceanSlopeTransformX);
    DeleteTransform(pOceanSlopeTransformZ);
    FreeArray(pOceanSlopeSpectrumX);
    FreeArray(pOceanSlopeSpectrumZ);
    FreeArray(pOceanNormalMapTexels);
    if (pOceanNormalMap) pOceanNormalMap->Release();
    pOceanNormalMap = nullptr;
}

// Releases what the creation steps made and clears the pointers, so calling it twice is harmless.
// The sizes, wind, colours and ocean time are left alone, which lets the sea be built again from
// them.
void Scene::DestroyOcean(bool keepFoamMap) {
    delete pOceanMeshInstance;
    pOceanMeshInstance = nullptr;
    DeleteTransform(pOceanHeightTransform);
    FreeArray(pOceanInitialSpectrum);
    FreeArray(pOceanCurrentSpectrum);
    FreeArray(pOceanAngularFrequencies);
    FreeOceanNormalMap();
    if (pOceanReflector) pOceanReflector->Release();
    pOceanReflector = nullptr;
    if (!keepFoamMap) SetOceanFoamMap(nullptr);
}

// ---------------------------------------------------------------------------
// Settings

void Scene::SetOceanFoamMap(GFXTexture* texture) { SetTextureSlot(pOceanFoamMap, texture); }

// Must run again whenever one of the copied settings changes, which is why the setters below call
// it. Without a reflector it does nothing, and CreateOceanReflector makes the copy later.
void Scene::CopyOceanSettingsToReflector() {
    ObjectReflectorAttributes* block = ReflectorBlock(pOceanReflector);
    if (!block) return;
    block->cReflectionClearColor = oOceanReflectionColor;
    // The fog colour also clears the refraction map, so places where nothing is drawn look the
    // same as fully fogged ones.
    block->cRefractionClearColor = oOceanUnderwaterFogColor;
    block->cRefractionFogColor = oOceanUnderwaterFogColor;
    block->fRefractionFogDensity = fOceanUnderwaterFogDensity;
}

void Scene::SetOceanUnderwaterFogDensity(float value) {
    fOceanUnderwaterFogDensity = value;
    CopyOceanSettingsToReflector();
}

void Scene::SetOceanReflectionColor(GFXColor colour) {
    oOceanReflectionColor = colour;
    CopyOceanSettingsToReflector();
}

void Scene::SetOceanUnderwaterFogColor(GFXColor colour) {
    oOceanUnderwaterFogColor = colour;
    CopyOceanSettingsToReflector();
}

// ---------------------------------------------------------------------------
// Frame

GFXVertexBuffer* Scene::GetOceanVertexBuffer() const {
    // Null when a link of the chain is missing. The buffer is borrowed from the mesh: callers do
    // not release it, and must fetch it again after the sea has been rebuilt.
    const GFXMesh* mesh = pOceanMeshInstance ? pOceanMeshInstance->GetMesh() : nullptr;
    const GFXMeshSubset* subset = mesh && mesh->GetSubsetCount() > 0 ? mesh->GetSubsetAt(0) : nullptr;
    return subset ? subset->GetVB() : nullptr;
}

void Scene::UpdateOcean(float frameTime) {
    if (!pOceanMeshInstance) return;
    // The waves' clock is scaled here, so a frequency of 0 stops them, and changing the frequency
    // alters their speed without making the phases jump.
    fOceanTime += frameTime * fOceanWavesFrequency;
    const bool withPrograms = ProgramsSupported();
    const GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    const bool swapRedBlue = device && device->bRequestSwappedRedBlueColors;
    GFXVertexBuffer* buffer = GetOceanVertexBuffer();
    if (!buffer) return;

    const bool hasNormals = buffer->GetComponentOffset(VB::kComponentNormal) != VB::kNoComponent;
    // The layout of the buffer itself tells which mode the grid was built for, so no separate flag
    // has to be kept in step.
    if (withPrograms != hasNormals) {
        // The device changed its mind about programs: the grid is made again in the other layout.
        GFXTexture* foam = pOceanFoamMap;
        // Holds the foam map across the rebuild, whatever happens to the scene's own reference
        // meanwhile.
        if (foam) foam->AddRef();
        if (CreateOcean(iOceanGridSize, fOceanCellSize, fOceanPatchSize)) {
            if (pOceanFoamMap != foam) SetOceanFoamMap(foam);
            UpdateOcean(frameTime);
        }
        if (foam) foam->Release();
        return;
    }

    const Object* camera = GetActiveCamera();
    if (!camera) return;
    const Vector3 eye = ComputeWorldPosition(*camera);
    // fmod keeps the sign: the grid snaps toward zero. A camera too far for floats to count cells leaves the
    // grid where it was.
    const float snapX = eye.x - std::fmod(eye.x, fOceanCellSize);
    // A z of -7.3 with cells of 2 leaves a remainder of -1.3 and snaps to -6, just as 7.3 snaps to
    // 6.
    const float snapZ = eye.z - std::fmod(eye.z, fOceanCellSize);
    if (std::isfinite(snapX)) oOceanOrigin.x = snapX;
    if (std::isfinite(snapZ)) oOceanOrigin.z = snapZ;
    if (pOceanReflector) {
        pOceanReflector->oTransform.SetTranslation(
            Vector3(oOceanOrigin.x, oOceanOrigin.y + fOceanReflectorOffset, oOceanOrigin.z), kParentSpace);
        // Written as a negation so that a camera exactly at sea level counts as above it.
        OrientReflector(*pOceanReflector, !(eye.y < oOceanOrigin.y));
    }

    if (!buffer->Lock(VB::kLockModeReadWrite, 0, 0, VB::kLockOptionDiscard)) return;
    u8* vertices = buffer->GetLockPointer();
    // The order matters: heights and normal map both start from this frame's spectrum, and the
    // surface pass takes its normals from the heights just written. The buffer must stay locked
    // throughout, as two of the steps write into it.
    UpdateOceanSpectrum();
    UpdateOceanHeights(vertices, buffer->GetStride(), eye);
    UpdateOceanNormalMap();
    UpdateOceanSurface(vertices, *buffer, *camera, eye, withPrograms, swapRedBlue);
    buffer->Unlock();
}

void Scene::UpdateOceanSpectrum() {
    const u32 n = iOceanGridSize;
    const Vector2* h0 = pOceanInitialSpectrum;
    for (u32 i = 0; i < n; ++i) {
        for (u32 j = 0; j < n; ++j) {
            const u32 cell = i * n + j;
            // The partner cell is the point reflection through the grid's centre: with n = 8, cell
            // (2, 3) pairs with (5, 4).
            const u32 mirror = (n - 1 - i) * n + (n - 1 - j);
            // fmod leaves a value within one turn either way, and the next lines bring it into the
            // sine's range. A phase of 5 becomes 5 - 6.283 = -1.283.
            float phase = std::fmod(fOceanTime * pOceanAngularFrequencies[cell], kTwoPi);
            if (phase < -kPi) phase += kTwoPi;
            else if (phase > kPi) phase -= kTwoPi;
            // A time that is not a number gives a phase outside the sine's range: the sea holds still.
            if (!(std::fabs(phase) <= kPi)) phase = 0.0f;
            const float s = FastSin(phase), c = FastCos(phase);
            // The partner wave turns the other way, hence the negated phase.
            const float s2 = FastSin(-phase), c2 = FastCos(-phase);
            const float a = h0[cell].x, b = h0[cell].y;
            const float a2 = h0[mirror].x, b2 = h0[mirror].y;
            // The complex sum of the cell's amplitude turned by the phase and the conjugate of its
            // partner's turned back by it. At phase 0 this is (a + a2, b - b2).
            pOceanCurrentSpectrum[cell] =
                Vector2(a * c - b * s + a2 * c2 + b2 * s2, a * s + b * c + a2 * s2 - b2 * c2);
        }
    }
}

void Scene::UpdateOceanHeights(u8* vertices, u32 stride, const Vector3& eye) {
    // If a step of the transform fails, the vertices keep the heights of an earlier frame.
    IFFTransform* transform = pOceanHeightTransform;
    if (!transform || !transform->SetSource(pOceanCurrentSpectrum) || !transform->Execute() ||
        !transform->Normalize(0.0f))
        return;
    const u32 n = iOceanGridSize;
    const u32 mask = n - 1;
    // With n = 64 and cells of 2 the waves die out 96 units from the camera, and at 48 units they
    // have half their height.
    const float extent = float(n) * fOceanCellSize * kFadeExtent;
    const float fade = std::fabs(extent) < kTinyDivisor ? 0.0f : 1.0f / extent;
    // The offset grows by one whenever the grid moves one cell. With cells of 2 and n = 8, vertex
    // 1 reads row 4 at origin 6, and at origin 8 vertex 0 stands in its place and reads row 4 as
    // well.
    const u32 offsetX = SampleOffset(oOceanOrigin.x, fOceanCellSize, n);
    const u32 offsetZ = SampleOffset(oOceanOrigin.z, fOceanCellSize, n);
    const float* field = transform->GetData();
    const Vector3 eyeInGrid(eye.x - oOceanOrigin.x, eye.y - oOceanOrigin.y, eye.z - oOceanOrigin.z);
    for (u32 i = 0; i < n; ++i) {
        const float* row = field + ((offsetX + i) & mask) * n;
        u8* vertex = vertices + i * n * stride;
        for (u32 j = 0; j < n; ++j, vertex += stride) {
            float position[3];
            std::memcpy(position, vertex, sizeof(position));
            // Uses the camera's height above the sea level and not above the vertex, so the wave
            // written in the last frame does not influence the fade.
            const Vector3 d(eyeInGrid.x - position[0], eyeInGrid.y, eyeInGrid.z - position[2]);
            const float f = std::fmax(0.0f, 1.0f - fade * d.GetLength());
            // The subtraction puts the rest level in the middle of the normalized field. With f =
            // 0.5, an amplitude of 2 and a sample of 0.9 the height is 0.4.
            position[1] = f * fOceanWavesAmplitude * (row[(offsetZ + j) & mask] - 0.5f);
            // Writes y alone and leaves x and z as the mesh creation set them. The position is
            // taken to be at the very start of the vertex.
            std::memcpy(vertex + sizeof(float), &position[1], sizeof(float));
        }
    }
}

void Scene::UpdateOceanNormalMap() {
    if (!pOceanNormalMap || !pOceanSlopeSpectrumX || !pOceanSlopeSpectrumZ || !pOceanSlopeTransformX ||
        !pOceanSlopeTransformZ)
        return;
    const u32 n = iOceanGridSize;
    // Wave numbers are counted per grid sample here and not per patch length as in
    // CreateOceanSpectrum, so the slopes do not depend on the patch size.
    const float g = kTwoPi / float(n);
    const float middle = float(n / 2);
    for (u32 i = 0; i < n; ++i) {
        const float kx = g * (float(i) - middle);
        for (u32 j = 0; j < n; ++j) {
            const float kz = g * (float(j) - middle);
            const Vector2& h = pOceanCurrentSpectrum[i * n + j];
            // Each amplitude is weighted by its wave number, so short waves tilt the surface more
            // than long ones of the same height. At i = n / 2, kx is 0 and the row adds nothing to
            // the x slope.
            pOceanSlopeSpectrumX[i * n + j] = Vector2(kx * h.x, -kx * h.y);
            pOceanSlopeSpectrumZ[i * n + j] = Vector2(kz * h.x, -kz * h.y);
        }
    }
    if (!pOceanSlopeTransformX->SetSource(pOceanSlopeSpectrumX) ||
        !pOceanSlopeTransformZ->SetSource(pOceanSlopeSpectrumZ) || !pOceanSlopeTransformX->Execute() ||
        !pOceanSlopeTransformZ->Execute())
        return;
    const float* slopesX = pOceanSlopeTransformX->GetData();
    const float* slopesZ = pOceanSlopeTransformZ->GetData();
    const u32 texelSize = pOceanNormalMap->GetTexelSize();
    u8* texel = pOceanNormalMapTexels;
    for (u32 s = 0; s < n * n; ++s, texel += texelSize) {
        const float sx = slopesX[s], sz = slopesZ[s];
        // Scales (sx, 1, sz) to unit length. The 1 keeps the root above zero even on flat water.
        const float inverse = 1.0f / std::sqrt(sx * sx + 1.0f + sz * sz);
        // Maps -1 .. 1 to the bytes 1 .. 255. Flat water gives 128, 128, 255; a slope of 1 along x
        // alone gives 128, 217, 217.
        texel[0] = u8(s32(sz * inverse * 127.0f + 128.0f));
        texel[1] = u8(s32(sx * inverse * 127.0f + 128.0f));
        texel[2] = u8(s32(inverse * 127.0f + 128.0f));
    }
    pOceanNormalMap->UpdateData(pOceanNormalMapTexels, 0, 0, 0, 0);
}

// Takes each normal from the neighbours on both sides, so it covers the inner vertices and reads
// positions that UpdateOceanHeights must already have written.
void Scene::UpdateOceanSurface(u8* vertices, const GFXVertexBuffer& buffer, const Object& camera,
                               const Vector3& eye, bool withPrograms, bool swapRedBlue) {
    const u32 n = iOceanGridSize;
    const u32 stride = buffer.GetStride();
    const u32 target = buffer.GetComponentOffset(withPrograms ? VB::kComponentNormal : VB::kComponentColor);
    if (target == VB::kNoComponent) return;
    Vector3 view(0.0f, 0.0f, 1.0f);
    const Transform& transform = camera.oTransform;
    if (transform.flags & Transform::kRotationSet) {
        const Quaternion& r = transform.rotation;
        // For the identity rotation this gives (0, 0, 1), the same axis as the default above.
        view = Vector3(2.0f * (r.x * r.z - r.y * r.w), 2.0f * (r.y * r.z + r.x * r.w),
                       r.w * r.w - r.x * r.x - r.y * r.y + r.z * r.z);
    }
    const float maxDistance = fOceanSurfaceColorMaxDistance;
    // A maximum distance of nearly zero switches the distance term off instead of dividing by it.
    const float inverseMax = std::fabs(maxDistance) < kTinyDivisor ? 0.0f : 1.0f / maxDistance;
    const Vector3 eyeInGrid(eye.x - oOceanOrigin.x, eye.y - oOceanOrigin.y, eye.z - oOceanOrigin.z);
    const u8 fog[4] = {GetGFXColorRed(oOceanUnderwaterFogColor), GetGFXColorGreen(oOceanUnderwaterFogColor),
                       GetGFXColorBlue(oOceanUnderwaterFogColor), 0};
    auto at = [&](u32 i, u32 j) { return vertices + (i * n + j) * stride; };
    for (u32 i = 1; i + 1 < n; ++i) {
        for (u32 j = 1; j + 1 < n; ++j) {
            const Vector3 t1 = (ReadVector(at(i + 1, j)) - ReadVector(at(i - 1, j))).GetNormalized();
            const Vector3 t2 = (ReadVector(at(i, j + 1)) - ReadVector(at(i, j - 1))).GetNormalized();
            // On flat water t1 points along x and t2 along z, and z cross x is straight up.
            // Swapping the operands would turn the normals down.
            const Vector3 normal = t2.Cross(t1);
            u8* vertex = at(i, j);
            if (withPrograms) {
                WriteVector(vertex + target, normal);
                continue;
            }
            // Looking along the normal leaves the bias alone, and a right angle adds 1. With a
            // bias of 0.1, a power of 2 and a dot product of 0.5 the term is 0.1 + 0.25 = 0.35.
            const float fresnel = std::fmin(
                std::fmax(fOceanFresnelBias + std::pow(1.0f - normal.Dot(view), fOceanFresnelPower), 0.0f), 1.0f);
            const Vector3 position = ReadVector(vertex);
            const Vector3 d(eyeInGrid.x - position.x, eyeInGrid.y, eyeInGrid.z - position.z);
            const float distance = std::fmin(std::fmax(d.GetLength() * inverseMax, 0.0f), 1.0f);
            // The sum is capped before scaling so that it fits a byte: 0.35 + 0.5 gives 216.75,
            // stored as 216.
            const float alpha = std::fmin(fresnel + distance, 1.0f) * 255.0f;
            u8 colour[4] = {fog[0], fog[1], fog[2], u8(alpha > 0.0f ? s32(alpha) : 0)};
            if (swapRedBlue) std::swap(colour[0], colour[2]);
            std::memcpy(vertex + target, colour, sizeof(colour));
        }
    }
}

// ---------------------------------------------------------------------------
// Queries

bool Scene::SampleOcean(float x, float z, u32 component, Vector3& value) const {
    const u32 n = iOceanGridSize;
    const float half = float(n / 2) * fOceanCellSize;
    // Written so that a coordinate that is not a number fails every comparison and lies outside.
    if (!(x > oOceanOrigin.x - half && x < oOceanOrigin.x + half && z > oOceanOrigin.z - half &&
          z < oOceanOrigin.z + half))
        return false;
    GFXVertexBuffer* buffer = GetOceanVertexBuffer();
    // A grid in the colour layout has no normals, so a request for them ends here.
    if (!buffer || buffer->GetComponentOffset(component) == VB::kNoComponent) return false;
    if (!buffer->Lock(VB::kLockModeRead, 0, 0, VB::kLockOptionNone)) return false;
    const float inverseCell = fOceanCellSize < kTinyDivisor ? 0.0f : 1.0f / fOceanCellSize;
    // Converts to cells counted from the grid's low edge. With n = 8, cells of 2 and the origin at
    // 0, x = 3 gives 5.5: a point halfway between indices 5 and 6.
    const float gx = (x - oOceanOrigin.x + half) * inverseCell;
    const float gz = (z - oOceanOrigin.z + half) * inverseCell;
    const float fx = gx - std::floor(gx), fz = gz - std::floor(gz);
    // The last cell on the positive side has no upper neighbour in the grid: the upper index stays on the last
    // vertex.
    auto index = [n](float g) { return g <= 0.0f ? 0u : (g >= float(n - 1) ? n - 1 : u32(g)); };
    const u32 x0 = index(std::floor(gx)), x1 = index(std::ceil(gx));
    const u32 z0 = index(std::floor(gz)), z1 = index(std::ceil(gz));
    const u8* data = buffer->GetLockPointer() + buffer->GetComponentOffset(component);
    const u32 stride = buffer->GetStride();
    auto at = [&](u32 a, u32 b) { return ReadVector(data + (a * n + b) * stride); };
    // Blends along z first, then along x. On a whole coordinate the fraction is 0 and both indices
    // agree, so the vertex value comes back unchanged.
    value = (at(x0, z0) * (1.0f - fz) + at(x0, z1) * fz) * (1.0f - fx) +
            (at(x1, z0) * (1.0f - fz) + at(x1, z1) * fz) * fx;
    buffer->Unlock();
    return true;
}

// Locks the vertex buffer for each query inside the grid. Outside it, or when the buffer cannot be
// read, the answer is the sea's rest level.
float Scene::GetOceanHeightAtPoint(float x, float z) const {
    Vector3 position;
    return SampleOcean(x, z, VB::kComponentPosition, position) ? position.y : oOceanOrigin.y;
}

// Falls back to straight up outside the grid and in the colour layout. Otherwise the result is a
// blend of four normals that is not scaled again, so it can be a little shorter than one.
Vector3 Scene::GetOceanNormalAtPoint(float x, float z) const {
    Vector3 normal;
    return SampleOcean(x, z, VB::kComponentNormal, normal) ? normal : Vector3(0.0f, 1.0f, 0.0f);
}

// ---------------------------------------------------------------------------
// Scene file section

bool Scene::LoadOceanSettings(File& file, u8 version) {
    if (!file.BeginReadSection()) {
        file.EndReadSection();
        return false;
    }
    // Each field is read only while the section still holds it: a short record keeps the values it lacks and
    // never reads into the next section.
    auto read = [&file](auto& value) {
        if (file.GetReadableSize() >= sizeof(value)) file >> value;
    };
    // Starts at 0 so that an empty record creates no sea.
    u8 present = 0;
    // The reads from here on must keep the exact order in which SaveOceanSettings writes.
    read(present);
    read(oOceanOrigin.x);
    read(oOceanOrigin.y);
    read(oOceanOrigin.z);
    read(iOceanGridSize);
    read(fOceanCellSize);
    read(fOceanWavesAmplitude);
    read(fOceanPatchSize);
    read(fOceanWavesFrequency);
    read(oOceanWind.x);
    read(oOceanWind.y);
    read(oOceanReflectionColor);
    read(oOceanUnderwaterFogColor);
    read(fOceanUnderwaterFogDensity);
    read(fOceanReflectionNoiseScale);
    read(fOceanRefractionNoiseScale);
    read(fOceanSurfaceColorMaxDistance);
    read(fOceanNormalMapTiling);
    read(fOceanFoamMapTiling);
    read(fOceanFresnelPower);
    read(fOceanFresnelBias);
    String foamName;
    const u32 left = file.GetReadableSize();
    // The name may take what remains after a 32-bit length: with 20 bytes left its limit is 16.
    if (left >= sizeof(u32)) file.GetSecureString(foamName, left - u32(sizeof(u32)));
    // Older files end with the foam name, and the scene then keeps the offset it has.
    if (version > 32) read(fOceanReflectorOffset);
    LoadTextureSlot(foamName, pOceanFoamMap, "Could not load ocean foam texture");
    // Comes after all the reads, because creation uses the wind and copies the colours to the
    // reflector. Its result is not passed on: a refused size leaves the scene without a sea, and
    // loading still succeeds.
    if (present) CreateOcean(iOceanGridSize, fOceanCellSize, fOceanPatchSize);
    file.EndReadSection();
    return true;
}

bool Scene::SaveOceanSettings(File& file) {
    if (!file.BeginWriteSection()) return false;
    // The settings are written even when there is no sea. The first byte alone tells the loader
    // whether to build one.
    file << u8(HasOcean() ? 1 : 0) << oOceanOrigin.x << oOceanOrigin.y << oOceanOrigin.z << iOceanGridSize;
    file << fOceanCellSize << fOceanWavesAmplitude << fOceanPatchSize << fOceanWavesFrequency;
    file << oOceanWind.x << oOceanWind.y << oOceanReflectionColor << oOceanUnderwaterFogColor;
    file << fOceanUnderwaterFogDensity << fOceanReflectionNoiseScale << fOceanRefractionNoiseScale;
    file << fOceanSurfaceColorMaxDistance << fOceanNormalMapTiling << fOceanFoamMapTiling << fOceanFresnelPower;
    file << fOceanFresnelBias;
    SaveTextureSlot(file, pOceanFoamMap);
    // Stays last, behind the foam name, where the loader looks for it in versions above 32.
    file << fOceanReflectorOffset;
    file.EndWriteSection();
    // The single writes are not checked one by one, so this is where a failed one among them is
    // reported.
    return !file.HasWriteError();
}

}  // namespace EngineCore
}  // namespace Veltane
