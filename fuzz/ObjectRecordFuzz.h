#pragma once

// The world the object record and object model fuzz targets read into, shared
// with the seed writer: an object factory, an object model factory whose
// missing models stay empty, and a resource factory holding the AI models of
// fuzz/AIControllerFuzz.h, an empty animation bank and an empty sound bank. The work path is a folder that does not exist, so a
// model name from an input finds no file (the player writes none).

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "fuzz/AIControllerFuzz.h"


namespace ObjectRecordFuzz {

using namespace Veltane::EngineCore;

// The name of the animation bank the world holds.
const char kAnimBankName[] = "Moves";
// The name of the sound bank the world holds.
const char kSoundBankName[] = "Noises";
// The names of the particle system and the polygon trail the world holds.
const char kParticleSystemName[] = "Sparks";
const char kPolygonTrailName[] = "Streak";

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
    // The bank that animation controller sections name, so that an animated object keeps its controller.
    AnimBank* bank = nullptr;
    if (AnimBank::Create(bank)) {
        bank->SetName(String(kAnimBankName));
        resources->AddPersistantResource(bank);
    }
    // The bank that sound controller sections name, so that an object with sounds keeps its controller.
    SoundBank* sounds = nullptr;
    if (SoundBank::Create(sounds)) {
        sounds->SetName(String(kSoundBankName));
        resources->AddPersistantResource(sounds);
    }
    // The effects that sfx sections name, so that an sfx object keeps its emitters and trails.
    GFXParticleSystem* system = nullptr;
    if (GFXParticleSystem::Create(system)) {
        system->SetName(String(kParticleSystemName));
        resources->AddPersistantResource(system);
    }
    GFXPolygonTrail* trail = nullptr;
    if (GFXPolygonTrail::Create(trail)) {
        trail->SetName(String(kPolygonTrailName));
        resources->AddPersistantResource(trail);
    }
    kernel->SetWorkPath(String("/nonexistent-veltane-object-fuzz/"));
}

// An sfx object with two emitters of the world's particle system and a trail of its polygon trail, placed. One
// reference for the caller.
inline Object* MakeSfxFixture() {
    Object* object = Object::GetFactory()->CreateObject(static_cast<u32>(Object::kTypeSfx), 12);
    auto* sfx = static_cast<ObjectSfxAttributes*>(object->GetAttributes(Object::kTypeSfx));
    if (!sfx) return object;
    ResourceFactory* resources = Kernel::GetInstance()->pResourceFactory;
    Resource* system = resources->GetResource(Resource::kTypeParticleSystem, String(kParticleSystemName));
    Resource* trail = resources->GetResource(Resource::kTypePolygonTrail, String(kPolygonTrailName));
    for (float x : {1.0f, -2.0f})
        if (GFXParticleSystemInstance* emitter = sfx->CreateParticleEmitter(static_cast<GFXParticleSystem*>(system)))
            emitter->oTranslation = Vector3(x, 0.5f, 0.0f);
    if (GFXPolygonTrailInstance* ribbon = sfx->CreatePolygonTrail(static_cast<GFXPolygonTrail*>(trail))) {
        ribbon->oAnchor0 = Vector3(0.0f, 1.0f, 0.0f);
        ribbon->oAnchor1 = Vector3(0.0f, -1.0f, 0.0f);
    }
    if (system) system->Release();
    if (trail) trail->Release();
    return object;
}

// A dummy animated by the bank of the world, with an object channel and update rates. One reference for the
// caller.
inline Object* MakeAnimatedFixture() {
    Object* object = Object::GetFactory()->CreateObject(0u, 10);
    if (!object->CreateAnimController()) return object;
    AnimController* controller = object->pAnimController;
    Resource* bank = Kernel::GetInstance()->pResourceFactory->GetResource(Resource::kTypeAnimBank,
                                                                          String(kAnimBankName));
    controller->SetAnimBank(static_cast<AnimBank*>(bank));
    if (bank) bank->Release();
    controller->SetObjectChannel(String("Cube"));
    controller->iFlags = AnimController::kFlagAnimateUnseenSkeleton;
    controller->fNearUpdateInterval = 0.05f;
    controller->fFarUpdateInterval = 0.5f;
    return object;
}

// A dummy playing the sound bank of the world. One reference for the caller.
inline Object* MakeSoundFixture() {
    Object* object = Object::GetFactory()->CreateObject(0u, 11);
    if (!object->CreateSoundController()) return object;
    Resource* bank = Kernel::GetInstance()->pResourceFactory->GetResource(Resource::kTypeSoundBank,
                                                                          String(kSoundBankName));
    object->pSoundController->SetSoundBank(static_cast<SoundBank*>(bank));
    if (bank) bank->Release();
    return object;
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
