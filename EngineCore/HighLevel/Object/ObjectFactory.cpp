#include "EngineCore/HighLevel/Object/ObjectFactory.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

ObjectFactory::ObjectFactory() {}

Object* ObjectFactory::CreateObject(ObjectModel* model, u32 id) {
    Object* source = model ? model->GetDefaultObject() : nullptr;
    if (!source) {
        Object* object = new Object(0);
        if (object) object->SetID(id);
        return object;
    }
    return CopyObject(*source, id);
}

Object* ObjectFactory::CopyObject(const Object& source, u32& id) {
    Object* object = new Object(source.iType);
    if (!object) return nullptr;
    object->SetID(id++);
    object->iControllerFlags = source.iControllerFlags;
    const ObjectGroupAttributes* members = source.GetGroupAttributes();
    ObjectGroupAttributes* copies = object->GetGroupAttributes();
    if (!members || !copies) return object;
    for (u32 i = 0; i < members->GetSubObjectCount(); ++i) {
        Object* member = CopyObject(*members->GetSubObjectAt(i), id);
        const bool added = member && copies->AddSubObject(member);
        // The group holds the member now; the copy's own creation reference goes.
        if (member) member->Release();
        if (!added) {
            object->Release();
            return nullptr;
        }
    }
    return object;
}

void ObjectFactory::DumpContent() const {
    const char* const separator = "========================";
    Log::Message(kLogCategoryNone, separator);
    Log::Message(kLogCategoryNone, "Dumping Object Factory :");
    Log::Message(kLogCategoryNone, separator);
    Log::Message(kLogCategoryNone, separator);
}

}  // namespace EngineCore
}  // namespace Veltane
