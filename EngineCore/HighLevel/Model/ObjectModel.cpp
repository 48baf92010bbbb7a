#include "EngineCore/HighLevel/Model/ObjectModel.h"

#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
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
    Object* previous = pDefaultObject;
    // Unlinked while it is still the default object, the old one takes no count away from the model, and keeps
    // no link to a model that may go before it.
    if (previous) previous->SetModel(nullptr);
    pDefaultObject = object;
    if (object) {
        object->AddRef();
        object->SetModel(this);
    }
    if (previous) previous->Release();
}

bool ObjectModel::CreateDefaultObject(Object::Type type) {
    if (pDefaultObject) return true;
    ObjectFactory* factory = Object::GetFactory();
    Object* object = factory ? factory->CreateObject(type, 0) : nullptr;
    if (!object) return false;
    // The model takes over the creator's reference.
    pDefaultObject = object;
    object->SetModel(this);
    object->SetID(0);
    return true;
}

bool ObjectModel::UpdateDefaultObject(const Object& source) {
    if (!pDefaultObject || !pDefaultObject->Copy(source, false)) return false;
    pDefaultObject->oTransform.SetTranslation(Vector3(), kParentSpace);
    pDefaultObject->oTransform.SetRotation(Quaternion(), kGlobalSpace);
    pDefaultObject->iStatusFlags &= ~static_cast<u32>(Object::kStatusTemporary);
    pDefaultObject->SetID(0);
    return true;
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
