#include "EngineCore/HighLevel/Model/ObjectModel.h"

#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/Kernel/Kernel.h"

namespace Veltane {
namespace EngineCore {

ObjectModel::ObjectModel(const String& name) : oName(name), pDefaultObject(nullptr) {}

ObjectModel::~ObjectModel() {
    SetDefaultObject(nullptr);
    ObjectModelFactory* factory = Kernel::GetInstance()->pObjectModelFactory;
    if (factory) factory->OnObjectModelDestroyed(this);
}

void ObjectModel::SetDefaultObject(Object* object) {
    if (object == pDefaultObject) return;
    if (pDefaultObject) pDefaultObject->Release();
    pDefaultObject = object;
    if (pDefaultObject) pDefaultObject->AddRef();
}

bool ObjectModel::SearchReferencedResources(Resource::Type, Array<ResourceRef>&, bool, bool) const {
    // Objects do not refer to resources until they carry attributes and controllers.
    return false;
}

bool ObjectModel::SearchReferencedObjectModels(Object::Type, Array<ObjectModel*>&) const {
    // Objects do not refer to models until they carry attributes and controllers.
    return false;
}

}  // namespace EngineCore
}  // namespace Veltane
