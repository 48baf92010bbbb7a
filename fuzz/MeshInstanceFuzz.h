#pragma once

// What the mesh instance target and its seed writer share: the meshes and
// materials the records name, built the same way on both sides.

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace MeshInstanceFuzz {

using namespace Veltane::EngineCore;

// The names the records use.
const char* const kQuadMesh = "quad";
const char* const kRigMesh = "rig";
const char* const kPlainMaterial = "quadMat";
const char* const kLightMapMaterial = "lmMat";
// Vertices of the one subset of either mesh.
const u32 kSubsetVertices = 4;

// Gives a mesh one subset of kSubsetVertices vertices of the format; false when memory is short.
inline bool AddSubset(GFXMesh* mesh, u32 format) {
    GFXMeshSubset* subset = mesh->CreateSubset();
    GFXVertexBuffer* vertices = nullptr;
    const bool made =
        subset && GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageStatic, kSubsetVertices, vertices);
    if (made) subset->SetVB(vertices);
    if (vertices) vertices->Release();
    return made;
}

// Makes a mesh skinned to a skeleton of a root and one child.
inline bool Rig(GFXMesh* mesh) {
    Crc32::Init();
    GFXSkeleton* skeleton = nullptr;
    if (!GFXSkeleton::Create(skeleton)) return false;
    skeleton->AddEmptyJoint(String("Hip"));
    skeleton->AddEmptyJoint(String("Knee"));
    u32 knee = 0;
    if (skeleton->SearchJointIndex(Crc32::Compute(String("Knee")), knee)) {
        skeleton->GetJointAt(knee).iParentKey = Crc32::Compute(String("Hip"));
        skeleton->GetJointAt(knee).vTranslation = Vector3(0, -1, 0);
    }
    skeleton->ComputeAbsoluteValues();
    mesh->SetSkeleton(skeleton);
    skeleton->Release();
    return true;
}

// Makes the material whose slots keep their streams: pre-lit of type 2 under the vertex-colour effect.
inline void KeepStreams(GFXMaterial* material) {
    material->SetPreLightingReceiver(true);
    material->SetPreLightingType(GFXMaterial::kPreLightingType2);
    material->SetTextureEffectType(3);
}

}  // namespace MeshInstanceFuzz
