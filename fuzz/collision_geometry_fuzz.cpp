// Reads arbitrary bytes as the source of a scene's static collision geometry.
// The first byte chooses: even, the rest is a whole mesh file, whose mesh a
// collider object in the scene takes; odd, the rest is a terrain geometry map
// record, which a terrain chunk of the scene takes before the scene is
// reinitialised. The scene's dynamics manager builds the geometry, the object
// is moved, rays of every query are cast through the geometry's box (a
// segment without length and one too short to have a direction among them)
// and the scene is cleared. Whatever the bytes (indices past the vertices, numbers that
// are not numbers, maps of any size), nothing is read outside a buffer, the
// physics library is never handed a value it aborts on, and every geometry
// goes with its object or its terrain: the object's references come back to
// the scene's alone.
//
// Blocks larger than kMaxBlockBytes are refused by the heap, as in the mesh
// target. The seeds in fuzz/corpus/collision_geometry are the mesh and
// geometry map seeds behind their choosing byte, written through
// fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "fuzz/GameFileFuzz.h"
#include "fuzz/ObjectRecordFuzz.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;

namespace {

const size_t kMaxBlockBytes = 1u << 20;

void* CappedMalloc(size_t size) { return size > kMaxBlockBytes ? nullptr : std::malloc(size); }

// Casts every query along the box's diagonals and through its middle, up and down.
void CastThrough(SceneDynamicsManager& dynamics, const Box& box) {
    const Vector3 centre = box.GetCentre();
    const Vector3 up(0.0f, box.max.y - box.min.y + 1.0f, 0.0f);
    const Ray3 rays[] = {Ray3(box.max + Vector3(1, 2, 3), box.min - Vector3(3, 2, 1)),
                         Ray3(Vector3(box.min.x, box.max.y, box.min.z), Vector3(box.max.x, box.min.y, box.max.z)),
                         Ray3(centre + up, centre - up), Ray3(centre, centre),
                         Ray3(centre, centre + Vector3(5e-6f, 0.0f, 0.0f))};
    for (const Ray3& ray : rays) {
        Object* object = nullptr;
        Vector3 point, normal;
        float distance = 0.0f;
        u8 surface = 0;
        u32 chunk = 0;
        if (dynamics.LaunchRayOnObjectStaticGeom(ray, object, point, normal, distance, surface)) Check(object);
        dynamics.LaunchRayOnObjectStaticGeomWithSurfaceID(ray, object, point, normal, distance, 0);
        dynamics.LaunchRayOnTerrainStaticGeom(ray, chunk, point, normal, distance, surface);
        const Vector3 d = ray.end - ray.start;
        dynamics.LaunchRayOnObjectStaticGeomFast(ray.start, d, d.GetLength(), normal);
    }
    Vector3 normal;
    Check(!dynamics.LaunchRayOnObjectStaticGeomFast(centre, Vector3(), 1.0f, normal));
}

void FromMesh(Scene* scene, FuzzFile& file) {
    GFXMesh* mesh = nullptr;
    if (!GFXMesh::Create(mesh)) return;
    u8 kind = 0, version = 0;
    if (Resource::ReadFileHeader(file, kind, version) && mesh->LoadContent(file, version)) {
        Object* object = Object::GetFactory()->CreateObject(Object::kTypeShape | Object::kTypeCollider, 0);
        if (object) {
            static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape))->CreateMeshInstance(mesh);
            object->oTransform.SetTranslation(Vector3(1, 2, 3), kGlobalSpace);
            object->Update(true);
            scene->AddObject(object, true);
            const Box box = mesh->GetBoundingBox();
            CastThrough(*scene->pDynamicsManager, Box(box.min + Vector3(1, 2, 3), box.max + Vector3(1, 2, 3)));
            object->oTransform.SetTranslation(Vector3(), kGlobalSpace);
            object->Update(true);
            CastThrough(*scene->pDynamicsManager, box);
            scene->RemoveObject(object, false);
            Check(object->GetRefCount() == 1);
            Check(scene->pDynamicsManager->GetObjectStaticGeoms().GetCount() == 0);
            object->Release();
        }
    }
    mesh->Release();
}

void FromGeometryMap(Scene* scene, FuzzFile& file) {
    scene->pTerrain = new Terrain;
    if (!scene->pTerrain) return;
    scene->pTerrain->SetScene(scene);
    scene->pTerrain->iFlags = Terrain::kFlagCollisions;
    u32 index = 0;
    if (!scene->pTerrain->AddChunk(index)) return;
    TerrainChunk& chunk = scene->pTerrain->GetChunkAt(index);
    chunk.oGeometryMap.Load(file);
    scene->Reinit();
    CastThrough(*scene->pDynamicsManager, chunk.oBoundingBox);
    scene->Clear();
    Check(scene->pDynamicsManager->GetTerrainStaticGeoms().GetCount() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    static const bool sCapped = (Memory::SetHeapFunctions(&CappedMalloc, nullptr), true);
    (void)sCapped;
    ObjectRecordFuzz::InstallWorld();
    FuzzFile file(data + 1, static_cast<u32>(size - 1));
    Scene* scene = new Scene;
    if (!scene) return 0;
    if (data[0] & 1) FromGeometryMap(scene, file);
    else FromMesh(scene, file);
    scene->Release();
    return 0;
}
