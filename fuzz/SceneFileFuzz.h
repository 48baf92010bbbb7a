#pragma once

// The scene the scene file seeds are written from, shared by the seed writer
// and the scene file target: the object record fixture of
// fuzz/ObjectRecordFuzz.h, a camera made active, a light, tags, changed
// settings and kept manager sections, so that every row of the file holds
// something. The world is ObjectRecordFuzz's.

#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "fuzz/ObjectRecordFuzz.h"

namespace SceneFileFuzz {

using namespace Veltane::EngineCore;

// Lays a small two-floor grid into the mesh and rebuilds it, so that the
// navigation section holds nodes, links, slices and clusters.
inline void AddNavigationGrid(SceneNavigationManager& mesh) {
    for (int ix = 0; ix < 3; ++ix) {
        for (int iz = 0; iz < 3; ++iz) {
            for (float y : {0.0f, 4.0f}) {
                SceneNavigationManager::Node node = {};
                node.iCluster = SceneNavigationManager::kNone;
                node.vPosition = Vector3(static_cast<float>(ix), y, static_cast<float>(iz));
                for (auto& link : node.aLinks) link = SceneNavigationManager::kNone;
                mesh.aNodes.Add(node);
            }
        }
    }
    mesh.Remesh();
}

// The musics the fixture's sound record names. Registered without a file (no sound device runs here), so that a
// record naming them keeps them, and one naming anything else is read and skipped.
const char* const kMusicNames[] = {"Theme", "@@ImPOrT@@Battle"};

// Registers the musics once, in ObjectRecordFuzz's world.
inline void InstallMusics() {
    ObjectRecordFuzz::InstallWorld();
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (const char* name : kMusicNames) {
        SNDMusic* music = nullptr;
        if (!SNDMusic::Create(music)) continue;
        music->SetName(String(name));
        // The factory's registration holds no reference: this one keeps the music for the whole run.
        Kernel::GetInstance()->pResourceFactory->AddPersistantResource(music);
    }
}

// Two lightmaps, an RGB24 and an R5G6B5 one, on shapes whose box mesh carries lightmap coordinates; the
// editing mode keeps their pixels so that the scene writes them.
inline void AddLightmaps(Scene& scene) {
    GFXMesh* mesh = nullptr;
    if (!GFXMesh::Create(mesh)) return;
    GFXMeshSubset* subset = mesh->CreateSubset();
    if (subset && GFXMeshGenerator::GetInstance()->GenerateBox(subset, Vector3(1, 1, 1), Vector3())) {
        Kernel* kernel = Kernel::GetInstance();
        const Kernel::Mode mode = kernel->iMode;
        kernel->iMode = Kernel::kModeEditor;
        const u8 pixels[4 * 4 * 3] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0xF8, 0x00, 0x1F, 0x00};
        for (u8 format : {u8(SceneLightmapManager::kFormatRGB24), u8(SceneLightmapManager::kFormatR5G6B5)}) {
            Object* shape = scene.CreateObject(static_cast<u32>(Object::kTypeShape));
            ObjectShapeAttributes* attributes =
                static_cast<ObjectShapeAttributes*>(shape->GetAttributes(Object::kTypeShape));
            GFXVertexBuffer* coordinates = nullptr;
            if (!attributes->CreateMeshInstance(mesh) ||
                !GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatT0, GFXVertexBuffer::kUsageStatic,
                                         subset->GetVB()->GetVertexCount(), coordinates))
                continue;
            attributes->GetMeshInstance()->SetLightMapVB(0, coordinates);
            coordinates->Release();
            scene.pLightmapManager->AddLightmap(shape->GetID(), SceneLightmapManager::LightmapFormat(format), 4, 2,
                                                pixels);
        }
        kernel->iMode = mode;
    }
    mesh->Release();
}

// A populated scene with one reference for the caller.
inline Scene* MakeFixture() {
    InstallMusics();
    Scene* scene = new Scene;
    Object* group = ObjectRecordFuzz::MakeFixture();
    scene->AddObject(group, true);
    group->Release();
    Object* camera = scene->CreateObject(static_cast<u32>(Object::kTypeCamera));
    Object* light = scene->CreateObject(static_cast<u32>(Object::kTypeLight));
    scene->SetActiveCamera(camera);
    scene->AddObjectTag(String("camera"), camera->GetID());
    scene->AddObjectTag(String("light"), light->GetID());
    scene->fFogDensity = 0.5f;
    scene->SetBloomExposure(1.5f);
    scene->SetContrastMaster(3.0f);
    AddNavigationGrid(*scene->pNavigationManager);
    // With a terrain the sector tree is written out, visibility sets included.
    u32 chunk = 0;
    if (scene->CreateTerrain() && scene->pTerrain->AddChunk(chunk)) {
        scene->pTerrain->GetChunkAt(chunk).oGeometryMap.SetSize(3);
        scene->pTerrain->GetChunkAt(chunk).oGeometryMap.Clear(1.0f, Vector3(0.0f, 1.0f, 0.0f));
        scene->pTerrain->RebuildChunkTree();
    }
    scene->pSectorManager->SetMaxDepth(3);
    scene->pSectorManager->RebuildPVS();
    scene->CreateOcean(8, 1.0f, 4.0f);
    AddLightmaps(*scene);
    for (const char* name : kMusicNames) {
        Resource* music = Kernel::GetInstance()->pResourceFactory->SearchResource(Resource::kTypeMusic, String(name));
        scene->pSoundManager->AddReferencedMusic(static_cast<SNDMusic*>(music));
    }
    return scene;
}

}  // namespace SceneFileFuzz
