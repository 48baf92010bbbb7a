#pragma once

// The world the object record and object model fuzz targets read into, shared
// with the seed writer: an object factory, an object model factory whose
// missing models stay empty, and a resource factory holding the AI models of
// fuzz/AIControllerFuzz.h. The work path is a folder that does not exist, so a
// model name from an input finds no file (the player writes none).

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "fuzz/AIControllerFuzz.h"


namespace ObjectRecordFuzz {

using namespace Veltane::EngineCore;

// Installs the factories once.
inline void InstallWorld() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    Crc32::Init();
    Kernel* kernel = Kernel::GetInstance();
    kernel->pObjectFactory = new ObjectFactory;
    kernel->pObjectModelFactory = new ObjectModelFactory;
    ResourceFactory* resources = new ResourceFactory;
    kernel->pResourceFactory = resources;
    for (const char* name : AIControllerFuzz::kModelNames) {
        // The factory's registration holds no reference: this one keeps the model for the whole run.
        resources->AddPersistantResource(AIControllerFuzz::MakeModel(name));
    }
    kernel->SetWorkPath(String("/nonexistent-veltane-object-fuzz/"));
}

// A group of a point light and a directional light running "Enemy", with a dummy below a second group: the
// fixture the seeds and the benchmark start from. One reference for the caller.
inline Object* MakeFixture() {
    ObjectFactory* factory = Object::GetFactory();
    Object* group = factory->CreateObject(static_cast<u32>(Object::kTypeGroup), 1);
    Object* point = factory->CreateObject(static_cast<u32>(Object::kTypeLight), 2);
    Object* sun = factory->CreateObject(static_cast<u32>(Object::kTypeLight), 3);
    Object* inner = factory->CreateObject(static_cast<u32>(Object::kTypeGroup), 4);
    Object* dummy = factory->CreateObject(0u, 5);
    auto* light = static_cast<ObjectLightAttributes*>(point->GetAttributes(Object::kTypeLight));
    light->iLightType = GFXLight::kLightTypePoint;
    light->iColor = 0x11223344u;
    light = static_cast<ObjectLightAttributes*>(sun->GetAttributes(Object::kTypeLight));
    light->iLightType = GFXLight::kLightTypeDirectional;
    light->iFlags = ObjectLightAttributes::kFlagExtraValues;
    sun->CreateAIController();
    Resource* enemy = Kernel::GetInstance()->pResourceFactory->GetResource(Resource::kTypeAIModel, String("Enemy"));
    if (enemy) {
        sun->pAIController->AddAIInstance(static_cast<AIModel*>(enemy));
        enemy->Release();
    }
    inner->GetGroupAttributes()->AddSubObject(dummy, false);
    for (Object* member : {point, sun, inner}) group->GetGroupAttributes()->AddSubObject(member, false);
    for (Object* member : {point, sun, inner, dummy}) member->Release();
    return group;
}

}  // namespace ObjectRecordFuzz
