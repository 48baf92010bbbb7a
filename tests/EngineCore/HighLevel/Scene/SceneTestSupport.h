#pragma once

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "EngineCore/LowLevel/Core/FileTestSupport.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace SceneTest {

using namespace Veltane::EngineCore;

// The bytes of the file Scene::Save writes for an empty scene: what a test that only needs a scene file to exist
// writes.
inline std::string EmptySceneFile() {
    Scene* scene = new Scene;
    FileTest::MemoryFile file(true);
    Resource::WriteFileHeader(file, Resource::kHeaderKindX, Scene::kFileVersion);
    scene->Save(file);
    scene->Release();
    return file.Text();
}

// What the recording stand-ins were asked to do, in order.
inline std::vector<std::string>& Trace() {
    static std::vector<std::string> trace;
    return trace;
}

// Returns the trace entries that begin with `prefix`.
inline std::vector<std::string> TraceOf(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& entry : Trace())
        if (entry.compare(0, prefix.size(), prefix) == 0) found.push_back(entry);
    return found;
}

// The name the tests give an object in traces: its ID in decimal.
inline std::string NameOf(const Object* object) { return object ? std::to_string(object->GetID()) : "none"; }

// An animation controller that records each step as "step <object> from <camera>" and may act in it.
struct RecordingAnim : AnimController {
    bool RunOneFrame(float, const Object* camera, bool force) override {
        Trace().push_back((force ? "force " : "step ") + NameOf(pOwner) + " from " + NameOf(camera));
        if (fAction) fAction();
        return true;
    }
    std::function<void()> fAction;
};

// Gives an object a recording animation controller in place of its own and returns it.
inline RecordingAnim* UseRecordingAnim(Object* object) {
    if (!object->pAnimController) object->CreateAnimController();
    delete object->pAnimController;
    RecordingAnim* anim = new RecordingAnim;
    anim->pOwner = object;
    object->pAnimController = anim;
    return anim;
}

// An AI instance that records the activation hooks of its object.
struct RecordingInstance : AIInstance {
    RecordingInstance(AIModel* model, Object* owner) : AIInstance(model), pOwner(owner) {}
    void OnObjectActivate() override { Trace().push_back("activate " + NameOf(pOwner)); }
    void OnObjectDeactivate() override { Trace().push_back("deactivate " + NameOf(pOwner)); }
    Object* pOwner;
};

struct RecordingSound : SceneSoundManager {
    ~RecordingSound() override { Trace().push_back("~sound"); }
    void Clear() override { Trace().push_back("clear sound"); }
    void RunOneFrame(float) override { Trace().push_back("music"); }
};
struct RecordingDynamics : SceneDynamicsManager {
    ~RecordingDynamics() override { Trace().push_back("~dynamics"); }
    void Clear() override { Trace().push_back("clear dynamics"); }
    void RunOneFrame(float) override { Trace().push_back("dynamics"); }
};
struct RecordingSectors : SceneSectorManager {
    ~RecordingSectors() override { Trace().push_back("~sectors"); }
    void Clear() override { Trace().push_back("clear sectors"); }
    void UpdateObject(Object* object, const Box*) override { Trace().push_back("sector " + NameOf(object)); }
};
struct RecordingNavigation : SceneNavigationManager {
    ~RecordingNavigation() override { Trace().push_back("~navigation"); }
    void Clear() override { Trace().push_back("clear navigation"); }
};
struct RecordingLightmaps : SceneLightmapManager {
    ~RecordingLightmaps() override { Trace().push_back("~lightmaps"); }
    void Clear() override { Trace().push_back("clear lightmaps"); }
};
// Its worker never starts: pushes are refused and instances update on the main thread.
struct RecordingUpdater : GFXParticleSystemUpdater {
    RecordingUpdater() : GFXParticleSystemUpdater(false) {}
    bool Flush() override {
        Trace().push_back("flush particles");
        return true;
    }
};

// A scene whose managers are recording ones, and the tools to fill it. The kernel runs with a recording particle
// updater and, in runtime mode, the shared object factory. Built in another mode, the world brings a factory of its
// own for its objects: one released in editor mode comes back rebuilt with edition data, and in the shared pool it
// would reach the next runtime test.
struct SceneWorld {
    SceneWorld() {
        Trace().clear();
        if (Kernel::GetInstance()->GetMode() != Kernel::kModeRuntime) pOwnFactory.reset(new ObjectTest::OwnFactory);
        ObjectTest::SharedFactory();
        Kernel* kernel = Kernel::GetInstance();
        pPreviousUpdater = kernel->pParticleSystemUpdater;
        kernel->pParticleSystemUpdater = &oUpdater;
        pScene = new Scene;
        Replace(pScene->pSoundManager, new RecordingSound);
        Replace(pScene->pDynamicsManager, new RecordingDynamics);
        Replace(pScene->pSectorManager, new RecordingSectors);
        Replace(pScene->pNavigationManager, new RecordingNavigation);
        Replace(pScene->pLightmapManager, new RecordingLightmaps);
        AIModel::Create(pModel);
    }
    ~SceneWorld() {
        // An object parented by hand rather than through a group holds a reference on itself while it has a
        // parent: let go of the parents so that the scene frees every object and the shared pool ends empty.
        if (pScene) {
            for (u32 i = 0; i < pScene->oObjects.GetCount(); ++i) pScene->oObjects.GetValueAt(i)->SetParent(nullptr, true);
            pScene->Release();
        }
        pModel->Release();
        Kernel::GetInstance()->pParticleSystemUpdater = pPreviousUpdater;
        pOwnFactory.reset();
    }
    template <class T, class R>
    void Replace(T*& slot, R* recording) {
        delete slot;
        slot = recording;
        slot->SetScene(pScene);
    }
    // Returns a new object of `type` with `status` flags at `position`, not yet in a scene, with one reference.
    static Object* Make(u32 type, u32 status = 0, const Vector3& position = Vector3(0.0f, 0.0f, 0.0f)) {
        Object* object = ObjectTest::NewObject(type);
        object->iStatusFlags |= status;
        object->oTransform.SetTranslation(position, kGlobalSpace);
        object->Update(true);
        return object;
    }
    // Adds a new object under a new ID, the scene holding the only reference, and returns it.
    Object* Add(u32 type, u32 status = 0, const Vector3& position = Vector3(0.0f, 0.0f, 0.0f)) {
        Object* object = Make(type, status, position);
        pScene->AddObject(object, true);
        object->Release();
        return object;
    }
    // Adds an object that records its steps, and its activation hooks through an AI instance.
    Object* AddRecording(u32 status = 0, const Vector3& position = Vector3(0.0f, 0.0f, 0.0f), u32 type = 0) {
        Object* object = Add(type, status, position);
        UseRecordingAnim(object);
        object->CreateAIController();
        object->GetAIController()->aInstances.Add(new RecordingInstance(pModel, object));
        return object;
    }
    // Adds a camera at the origin and makes it active; its default frustum holds everything above y = 0.
    Object* AddCamera() {
        Object* camera = AddRecording(0, Vector3(0.0f, 0.0f, 0.0f), Object::kTypeCamera);
        pScene->SetActiveCamera(camera);
        return camera;
    }

    Scene* pScene;
    AIModel* pModel = nullptr;
    RecordingUpdater oUpdater;
    GFXParticleSystemUpdater* pPreviousUpdater;
    std::unique_ptr<ObjectTest::OwnFactory> pOwnFactory;  // only while built in a mode other than runtime
};

}  // namespace SceneTest
