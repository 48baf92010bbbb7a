#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "tests/EngineCore/EditionLevel/Scene/EditionWorldTestSupport.h"

namespace EditionWorldTest {

// The editing-mode world seen by a camera at (0, 0, 10) looking down -z (an object of the given types, a camera
// among them), through a device without context made the kernel's, and a renderer whose frustum is the camera's.
struct RenderedEditionWorld : EditionWorld {
    explicit RenderedEditionWorld(u32 cameraTypes = Object::kTypeCamera) {
        Kernel* kernel = Kernel::GetInstance();
        pPreviousDevice = kernel->pGFXDevice;
        kernel->pGFXDevice = &oDevice;
        pRenderer = new Renderer;
        pCamera = Add(cameraTypes, Vector3(0, 0, 10));
        pScene->SetActiveCamera(pCamera);
        pView = static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
        pView->ComputeMatrices(1.0f, 0);
        pRenderer->oFrustum = pView->GetFrustum();
    }
    ~RenderedEditionWorld() {
        // The device holds the last material and buffers a drawing set.
        oDevice.SetMaterial(nullptr);
        oDevice.SetVertexSource(nullptr);
        oDevice.SetIndexSource(nullptr);
        delete pRenderer;
        Kernel::GetInstance()->pGFXDevice = pPreviousDevice;
    }
    Object* Visible(u32 type, const Vector3& at) {
        Object* object = Add(type, at);
        object->iStatusFlags |= Object::kStatusVisible;
        return object;
    }
    void Place(Object* object, const Vector3& at, const Quaternion& rotation, const Vector3& scale) {
        object->oTransform.SetTranslation(at, kParentSpace);
        object->oTransform.SetRotation(rotation, kParentSpace);
        object->oTransform.scale = scale;
        object->oTransform.Update();
        object->UpdateBoundingBox();
    }

    GFXDevice oDevice;
    GFXDevice* pPreviousDevice;
    Renderer* pRenderer;
    Object* pCamera;
    ObjectCameraAttributes* pView;
};

}  // namespace EditionWorldTest
