#pragma once

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/Kernel/Kernel.h"

#include <vector>

namespace GameObjectsTest {

using namespace Veltane::EngineCore;

// Puts an object factory and an object model factory into the kernel while it lives, and makes registered models
// whose default objects the tests build.
struct ObjectFactories {
    ObjectFactories() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->pObjectFactory = &oObjects;
        kernel->pObjectModelFactory = &oModels;
    }
    ~ObjectFactories() {
        for (ObjectModel* model : aModels) model->Release();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pObjectFactory = nullptr;
        kernel->pObjectModelFactory = nullptr;
    }
    // Returns a registered model of that name whose default object is `object` (the model takes its reference).
    ObjectModel* Model(const char* name, Object* object) {
        ObjectModel* model = new ObjectModel(String(name));
        model->SetDefaultObject(object);
        if (object) object->Release();
        oModels.RegisterObjectModel(model);
        aModels.push_back(model);
        return model;
    }
    // Returns a group object holding the given members (the group takes their references).
    static Object* Group(std::vector<Object*> members) {
        Object* group = new Object(Object::kTypeGroup);
        for (Object* member : members) {
            group->GetGroupAttributes()->AddSubObject(member);
            member->Release();
        }
        return group;
    }
    static Object* Shape() { return new Object(Object::kTypeShape); }

    ObjectFactory oObjects;
    ObjectModelFactory oModels;
    std::vector<ObjectModel*> aModels;  // the test's own reference
};

}  // namespace GameObjectsTest
