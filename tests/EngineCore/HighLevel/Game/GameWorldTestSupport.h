#pragma once

#include "EngineCore/HighLevel/AI/AIArguments.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"

namespace GameWorldTest {

using namespace Veltane::EngineCore;

// Every call the recording instances received, in order, as "Model.handler(arg, ...)" or "Model:state".
inline std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

// Writes an argument as the tests expect to read it.
// A number value.
inline AIVariable Number(float value) {
    AIVariable v;
    v.SetNumberValue(value);
    return v;
}

// A string value.
inline AIVariable Text(const char* text) {
    AIVariable v;
    v.SetStringValue(String(text));
    return v;
}

inline std::string Describe(const AIVariable& v) {
    char text[64];
    switch (v.GetType()) {
        case AIVariable::kTypeNumber:
            std::snprintf(text, sizeof(text), "%g", v.GetNumberValue());
            return text;
        case AIVariable::kTypeString:
            return std::string("\"") + (v.GetStringValue().GetSize() ? v.GetStringValue().GetBuffer() : "") + "\"";
        case AIVariable::kTypeBoolean:
            return v.GetBooleanValue() ? "true" : "false";
        case AIVariable::kTypeObject:
            std::snprintf(text, sizeof(text), "obj(%08x,%08x)", v.GetObjectSceneID(), v.GetObjectID());
            return text;
        default:
            return "nil";
    }
}

// An instance that records what it is asked to run, and may run a test's action from its handler.
class RecordingInstance : public AIInstance {
public:
    explicit RecordingInstance(AIModel* model) : AIInstance(model) {}
    bool CallHandler(const char* handler, u8 count, const AIVariable* arguments) override {
        std::string call = std::string(GetModel()->GetName().GetBuffer()) + "." + handler + "(";
        for (u8 i = 0; i < count; ++i) call += (i ? ", " : "") + Describe(arguments[i]);
        Calls().push_back(call + ")");
        if (fAction) fAction(handler);
        return true;
    }
    // Message delivery hands its arguments over unread: they are recorded as the variables they decode to.
    bool CallHandler(const char* handler, const AIArguments& arguments) override {
        std::vector<AIVariable> values(arguments.GetCount());
        if (!arguments.CopyTo(values.data())) return false;
        return CallHandler(handler, arguments.GetCount(), values.data());
    }
    bool CallState(const char* state, u8 count, const AIVariable*) override {
        Calls().push_back(std::string(GetModel()->GetName().GetBuffer()) + ":" + state + (count ? "+args" : ""));
        return true;
    }
    std::function<void(const std::string&)> fAction;
};

// A game that the kernel processes, with a scene factory, an empty users table and helpers to make scenes,
// objects and users with recording AI.
struct World {
    World() {
        Crc32::Init();
        Calls().clear();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pSceneFactory = &oFactory;
        pGame = new Game;
        kernel->pCurrentGame = pGame;
    }
    ~World() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->pCurrentGame = nullptr;
        for (Object* object : aObjects) object->Release();
        for (u32 i = 0; i < pGame->oRuntimeObjects.GetCount(); ++i) pGame->oRuntimeObjects.GetValueAt(i)->Release();
        pGame->oRuntimeObjects.RemoveAll(true);
        for (u32 i = 0; i < pGame->oPlayers.GetCount(); ++i) pGame->oPlayers.GetValueAt(i)->Release();
        pGame->oPlayers.RemoveAll(true);
        pGame->Release();
        for (AIModel* model : aModels) model->Release();
        kernel->pSceneFactory = nullptr;
    }
    MessageManager& Messages() { return *pGame->pMessageManager; }

    // Returns a model of that name, made once.
    AIModel* Model(const char* name) {
        for (AIModel* model : aModels) {
            if (model->GetName() == String(name)) return model;
        }
        AIModel* model = nullptr;
        AIModel::Create(model);
        model->SetName(String(name));
        aModels.push_back(model);
        return model;
    }
    // Adds a recording instance of a model to a controller.
    RecordingInstance* Instance(AIController* controller, const char* model) {
        RecordingInstance* instance = new RecordingInstance(Model(model));
        controller->aInstances.Add(instance);
        return instance;
    }
    // Returns a loaded referenced scene of that name.
    Scene* LoadedScene(const char* name) {
        pGame->AddReferencedScene(String(name), 0);
        Scene* scene = pGame->oReferencedScenes.Get(Crc32::Compute(name))->pScene;
        scene->iFlags |= Scene::kFlagLoaded;
        return scene;
    }
    // Returns an object with AI running an instance of `model`, in `scene` or else a runtime object of the game.
    Object* ObjectWithAI(u32 id, const char* model, Scene* scene = nullptr) {
        Object* object = ObjectTest::NewObject(0);
        object->SetID(id);
        object->CreateAIController();
        if (model) Instance(object->GetAIController(), model);
        if (scene) {
            scene->RestoreObject(object);
            aObjects.push_back(object);
        } else {
            pGame->oRuntimeObjects.Add(id, object);
        }
        return object;
    }
    // Destroys a runtime object as the game does: its messages forget it first.
    void DestroyRuntimeObject(Object* object) {
        Messages().InvalidateObjectReferences(object);
        pGame->oRuntimeObjects.Remove(object->GetID());
        object->Release();
    }
    // Returns a user of that ID with an instance of `model`.
    GamePlayer* Player(u32 id, const char* model) {
        GamePlayer* player = new GamePlayer;
        player->SetID(id);
        player->SetGame(pGame);
        if (model) Instance(player->GetAIController(), model);
        pGame->oPlayers.Add(id, player);
        return player;
    }

    SceneFactory oFactory;
    Game* pGame;
    std::vector<AIModel*> aModels;
    std::vector<Object*> aObjects;  // objects in scenes: the test's own reference
};

}  // namespace GameWorldTest
