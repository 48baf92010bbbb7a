#pragma once

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"

#include <vector>

namespace GameObjectsTest {

using namespace Veltane::EngineCore;

// Puts an object model factory into the kernel while it lives (objects come from the shared object factory), and
// makes registered models whose default objects the tests build.
struct ObjectFactories {
    ObjectFactories() {
        ObjectTest::SharedFactory();
        Kernel::GetInstance()->pObjectModelFactory = &oModels;
    }
    ~ObjectFactories() {
        for (ObjectModel* model : aModels) model->Release();
        Kernel::GetInstance()->pObjectModelFactory = nullptr;
    }
    // Returns a registered model of that name whose default object is `object` (the model takes its reference).
    ObjectModel* Model(const char* name, Object* object) {
        ObjectModel* model = new ObjectModel(String(name));
        model->SetDefaultObject(object);
        if (object) object->Release();
        oModels.AddObjectModel(model);
        aModels.push_back(model);
        return model;
    }
    // Returns a group object holding the given members (the group takes their references).
    static Object* Group(std::vector<Object*> members) {
        Object* group = ObjectTest::NewObject(Object::kTypeGroup);
        for (Object* member : members) {
            group->GetGroupAttributes()->AddSubObject(member, false);
            member->Release();
        }
        return group;
    }
    static Object* Shape() { return ObjectTest::NewObject(Object::kTypeShape); }

    ObjectModelFactory oModels;
    std::vector<ObjectModel*> aModels;  // the test's own reference
};

}  // namespace GameObjectsTest
