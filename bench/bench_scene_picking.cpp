// The editor picks what lies under the mouse on every move: BM_ComputePickedObject runs
// SceneEditionManager::ComputePickedObject over 1 000 boxes (12-triangle meshes), 200 point lights and 200 sphere
// sensors scattered in a 100-unit cube, for random rays across it. Its limit, BM_PlainPick, does the same work as a
// plain loop: the ray against every object's bounding sphere, then each candidate's pick shape (the box's twelve
// world-space triangles, the light's and the sensor's spheres), keeping the nearest. The ratio is read off the two;
// the allocations per pick are counted in BM_ComputePickedObject's "blocks" counter (target 0).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "bench/BenchAllocations.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kBoxCount = 1000;
const u32 kLightCount = 200;
const u32 kSensorCount = 200;
const u32 kRayCount = 256;

// The first four corners lie at z = -0.5 and corner i + 4 is corner i moved to z = 0.5, so the
// order matters to the index table below. The mesh and the plain loop both read these two tables,
// which keeps both benchmarks on the same triangles.
const Vector3 kCorners[8] = {Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, -0.5f),
                             Vector3(-0.5f, 0.5f, -0.5f),  Vector3(-0.5f, -0.5f, 0.5f), Vector3(0.5f, -0.5f, 0.5f),
                             Vector3(0.5f, 0.5f, 0.5f),    Vector3(-0.5f, 0.5f, 0.5f)};
const u16 kBoxIndices[36] = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                             3, 6, 2, 3, 7, 6, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};

// The unit box mesh: one subset of eight corners and twelve indexed triangles.
GFXMesh* MakeBoxMesh() {
    Crc32::Init();
    GFXMesh* mesh = nullptr;
    GFXVertexBuffer* vertices = nullptr;
    GFXIndexBuffer* indices = nullptr;
    if (!GFXMesh::Create(mesh) || !GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPNT0,
                                                           GFXVertexBuffer::kUsageStatic, 8, vertices) ||
        !GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageStatic, 36, indices)) {
        return nullptr;
    }
    for (u32 i = 0; i < 8; ++i) {
        // Vertex i starts i strides into the buffer, and the position sits at its component offset
        // within that vertex. Only the 12 bytes of its three floats are written.
        u8* at = vertices->GetVertexData() + i * vertices->GetStride() +
                 vertices->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
        std::memcpy(at, &kCorners[i], 12);
    }
    if (indices->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0, 0)) {
        // The 36 indices of 2 bytes make 72 bytes, which matches the index size and count given to
        // Create; a larger index type would need both changed.
        std::memcpy(indices->GetLockPointer(), kBoxIndices, sizeof(kBoxIndices));
        indices->Unlock();
    }
    GFXMeshSubset* subset = mesh->CreateSubset();
    subset->SetVB(vertices);
    subset->SetIB(indices);
    // From here the buffers are reached only through the subset, so dropping the local references
    // relies on the subset holding its own.
    vertices->Release();
    indices->Release();
    mesh->ComputeBoundingVolumes();
    return mesh;
}

// An editing-mode scene of boxes, lights and sensors, and the random rays across it.
struct PickScene {
    // The mode and the factory are set on the one shared kernel, and the destructor clears them
    // whatever they were before. Two of these must therefore not be alive at once: the first to go
    // would take the factory from the other.
    PickScene() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->iMode = Kernel::kModeEditor;
        pFactory = new ObjectFactory;
        kernel->pObjectFactory = pFactory;
        pScene = new Scene;
        pEdition = pScene->GetEditionManager();
        GFXMesh* mesh = MakeBoxMesh();
        // The fixed seed gives both benchmarks the same scene and the same rays, though each
        // builds its own. Positions and rays come from one sequence, so changing an object count
        // or the order of the loops also changes every ray.
        std::mt19937 random(131);
        std::uniform_real_distribution<float> place(-50.0f, 50.0f);
        // Adds an object of the given type at a random place and returns it without a reference of
        // its own: after the Release the scene keeps it alive. Callers finish the setup for its
        // type and then call Update(true).
        auto add = [&](u32 type) {
            Object* object = pFactory->CreateObject(type, 0);
            pScene->AddObject(object, true);
            object->Release();
            object->iStatusFlags |= Object::kStatusVisible;
            object->oTransform.SetTranslation(Vector3(place(random), place(random), place(random)), kGlobalSpace);
            return object;
        };
        for (u32 i = 0; i < kBoxCount; ++i) {
            Object* box = add(Object::kTypeShape);
            if (mesh) static_cast<ObjectShapeAttributes*>(box->GetAttributes(Object::kTypeShape))->CreateMeshInstance(mesh);
            box->Update(true);
            aBoxes.push_back(box);
        }
        for (u32 i = 0; i < kLightCount; ++i) {
            Object* light = add(Object::kTypeLight);
            static_cast<ObjectLightAttributes*>(light->GetAttributes(Object::kTypeLight))->iLightType =
                GFXLight::kLightTypePoint;
            light->Update(true);
            aLights.push_back(light);
        }
        for (u32 i = 0; i < kSensorCount; ++i) {
            Object* sensor = add(Object::kTypeSensor);
            auto* sensors = static_cast<ObjectSensorAttributes*>(sensor->GetAttributes(Object::kTypeSensor));
            u32 index = 0;
            if (sensors->CreateSensor(index)) {
                sensors->SetSensorShapeTypeAt(index, kObjectSensorShapeSphere);
                sensors->SetSensorLocalSphereAt(index, Sphere(Vector3(), 0.5f));
            }
            sensor->Update(true);
            aSensors.push_back(sensor);
        }
        if (mesh) mesh->Release();
        // Rays from far outside through a random point of the cube, as long as the view is deep.
        std::uniform_real_distribution<float> side(-1.0f, 1.0f);
        for (u32 i = 0; i < kRayCount; ++i) {
            const Vector3 target(place(random), place(random), place(random));
            const Vector3 from = Vector3(side(random), side(random), side(random)).GetNormalized() * 150.0f;
            // The target is the midpoint between the two points: from x = 150 with the target at x
            // = 10, the second point is at 150 - 140 * 2 = -130. The start is 150 from the origin,
            // while the cube's corners are only about 87 away.
            aRays.push_back(Ray3(from, from + (target - from) * 2.0f));
        }
    }
    ~PickScene() {
        // The scene goes first, so that its objects are released while the factory that made them
        // still exists and is still registered.
        pScene->Release();
        delete pFactory;
        Kernel::GetInstance()->pObjectFactory = nullptr;
        Kernel::GetInstance()->iMode = Kernel::kModeRuntime;
    }
    ObjectFactory* pFactory;
    Scene* pScene;
    SceneEditionManager* pEdition;
    // Borrowed pointers, valid only until the destructor releases the scene.
    std::vector<Object*> aBoxes, aLights, aSensors;
    std::vector<Ray3> aRays;
};

void BM_ComputePickedObject(benchmark::State& state) {
    PickScene scene;
    SceneEditionManager& edition = *scene.pEdition;
    u32 next = 0, picked = 0;
    edition.SetMouseRay(scene.aRays[0]);
    edition.ComputePickedObject();  // the scratch list reaches its size
    // Zeroed after the warm-up pick, so that blocks taken while building the scene or sizing the
    // list are not counted.
    BenchAllocations::gBlocks = 0;
    const Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(BenchAllocations::CountingAlloc, nullptr);
    for (auto _ : state) {
        // The rays repeat after 256 picks. As 256 divides 2^32, the cycle stays in step even when
        // the counter wraps.
        edition.SetMouseRay(scene.aRays[next++ % kRayCount]);
        edition.ComputePickedObject();
        picked += edition.GetPickedObject() != nullptr;
    }
    // Restored before the scene is torn down, which happens when the function returns.
    Memory::SetHeapFunctions(previous, nullptr);
    // An average per pick, so even rare allocations show: one block in 1 000 picks reads 0.001.
    state.counters["blocks"] = double(BenchAllocations::gBlocks.load()) / double(state.iterations());
    state.counters["hit"] = double(picked) / double(state.iterations());
}
BENCHMARK(BM_ComputePickedObject)->Unit(benchmark::kMicrosecond);

// The limit: what the pick has to do, written out over plain arrays.
struct PlainCandidate {
    Sphere oBound;
    u32 iKind;  // 0 box, 1 light, 2 sensor
    u32 iFirst;  // box: its first world triangle corner; else unused
    // Left at its default for a box, whose exact shape is its triangles; for the other two kinds
    // this sphere is the exact shape.
    Sphere oPick;
};

// World-space corners and pick spheres are worked out before the timed loop, which then holds only
// intersection tests and the choice of the nearest.
void BM_PlainPick(benchmark::State& state) {
    PickScene scene;
    std::vector<PlainCandidate> objects;
    std::vector<Vector3> corners;
    for (Object* box : scene.aBoxes) {
        // An index rather than a pointer, because corners may move its storage as it grows. Each
        // box adds 36 corners, so box 2 starts at 72.
        const u32 first = u32(corners.size());
        for (u16 index : kBoxIndices) {
            // A copy, since LocalToGlobal changes the vector it is given.
            Vector3 corner = kCorners[index];
            box->oTransform.LocalToGlobal(corner, true, true, true, true);
            corners.push_back(corner);
        }
        objects.push_back({box->oBoundingSphere, 0, first, Sphere()});
    }
    for (Object* light : scene.aLights) {
        objects.push_back({light->oBoundingSphere, 1, 0, Sphere(light->oTransform.ComputeGlobalTranslation(), 0.2f)});
    }
    for (Object* sensor : scene.aSensors) {
        const auto* sensors = static_cast<const ObjectSensorAttributes*>(sensor->GetAttributes(Object::kTypeSensor));
        // Index 0 relies on PickScene having created one sensor in each sensor object.
        objects.push_back({sensor->oBoundingSphere, 2, 0, sensors->GetSensorSphereAt(0)});
    }
    std::vector<const PlainCandidate*> candidates;
    // Room for all 1 400 objects, and clear() keeps it, so the timed loop never allocates. The
    // stored pointers stay valid because objects no longer grows.
    candidates.reserve(objects.size());
    u32 next = 0, picked = 0;
    for (auto _ : state) {
        const Ray3& ray = scene.aRays[next++ % kRayCount];
        candidates.clear();
        for (const PlainCandidate& object : objects) {
            if (ray.Intersect(object.oBound)) candidates.push_back(&object);
        }
        // The largest finite float, so the first accepted hit becomes the best.
        float best = 3.4028235e38f;
        const PlainCandidate* nearest = nullptr;
        for (const PlainCandidate* object : candidates) {
            if (object->iKind == 0) {
                for (u32 t = 0; t < 12; ++t) {
                    // Triangle t takes three corners in a row: triangle 5 of box 2 reads corners
                    // 87 to 89.
                    const Vector3* c = &corners[object->iFirst + 3 * t];
                    float distance = 0.0f;
                    // All twelve triangles are tested, because a ray through a box meets it on the
                    // way in and on the way out and either may come first in the table. With hits
                    // at 4 and then 3, best ends at 3. The strict comparison keeps the earlier
                    // object on a tie.
                    if (ray.Intersect(c[0], c[1], c[2], distance, false) && distance > 0.0025f && distance < best) {
                        best = distance;
                        nearest = object;
                    }
                }
            } else {
                float distance = 0.0f;
                if (ray.Intersect(object->oPick, distance) && distance > 0.0025f && distance < best) {
                    best = distance;
                    nearest = object;
                }
            }
        }
        picked += nearest != nullptr;
        // Keeps the compiler from dropping the search for the distance as unused work.
        benchmark::DoNotOptimize(best);
    }
    state.counters["hit"] = double(picked) / double(state.iterations());
}
BENCHMARK(BM_PlainPick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
