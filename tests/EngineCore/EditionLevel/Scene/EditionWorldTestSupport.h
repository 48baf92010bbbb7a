#pragma once

#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"

#include "EngineCore/LowLevel/Graphics/MeshTestSupport.h"
#include "tests/EngineCore/HighLevel/Scene/SceneFileTestSupport.h"

#include <vector>

namespace EditionWorldTest {

using namespace SceneFileTest;

// The corners of the 2-unit cube centred on the origin and its 12 triangles, counter-clockwise seen from outside.
inline std::vector<Vector3> CubeCorners() {
    return {Vector3(-1, -1, -1), Vector3(1, -1, -1), Vector3(1, 1, -1), Vector3(-1, 1, -1),
            Vector3(-1, -1, 1),  Vector3(1, -1, 1),  Vector3(1, 1, 1),  Vector3(-1, 1, 1)};
}
inline std::vector<u32> CubeIndices() {
    return {0, 3, 2, 0, 2, 1, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};
}

// The cube as a mesh of one subset: 8 vertices and 36 indices, or (`indexed` false) 36 vertices in triangle order.
inline MeshTestSupport::MeshPtr CubeMesh(bool indexed) {
    MeshTestSupport::MeshPtr mesh = MeshTestSupport::NewMesh();
    if (indexed) {
        MeshTestSupport::AddSubset(*mesh, CubeCorners(), CubeIndices());
    } else {
        std::vector<Vector3> corners;
        for (u32 index : CubeIndices()) corners.push_back(CubeCorners()[index]);
        MeshTestSupport::AddSubset(*mesh, corners, {});
    }
    mesh->ComputeBoundingVolumes();
    return mesh;
}

// The kernel in editing mode with an object factory made in it (every object gets an edition record) and a scene.
struct EditionWorld {
    EditionWorld() : pScene(w.oScenes.GetScene(String("Edition"))) {}
    ~EditionWorld() {
        if (pScene) pScene->Release();
    }
    SceneEditionManager& M() { return *pScene->GetEditionManager(); }
    Object* Add(u32 type, const Vector3& at) {
        Object* object = pScene->CreateObject(type);
        object->oTransform.SetTranslation(at, kParentSpace);
        object->oTransform.Update();
        object->UpdateBoundingBox();
        return object;
    }
    // A shape holding the mesh, placed at `at`.
    Object* AddShape(GFXMesh* mesh, const Vector3& at) {
        Object* object = pScene->CreateObject(Object::kTypeShape);
        auto* shape = static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
        EXPECT_TRUE(shape->CreateMeshInstance(mesh));
        object->oTransform.SetTranslation(at, kParentSpace);
        object->oTransform.Update();
        object->UpdateBoundingBox();
        return object;
    }

    SceneFileWorld w{Kernel::kModeEditor};
    ObjectTest::OwnFactory oFactory;
    Scene* pScene;
};

}  // namespace EditionWorldTest
