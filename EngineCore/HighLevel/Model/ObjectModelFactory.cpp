#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

ObjectModelFactory::ObjectModelFactory() {}

ObjectModelFactory::~ObjectModelFactory() { oModels.RemoveAll(true); }

ObjectModel* ObjectModelFactory::GetObjectModel(const String& name) {
    if (name.IsEmpty()) return nullptr;
    if (ObjectModel** found = oModels.Get(name)) {
        (*found)->AddRef();
        return *found;
    }
    // The model's contents are read once objects can be loaded; for now its file only has to be there.
    String path(kModelsFolder);
    path += name;
    path += kFileExtension;
    File file;
    ObjectModel* model = nullptr;
    if (file.OpenForLoad(path.GetBuffer(), true, nullptr, false, nullptr, false)) {
        file.Close();
        model = new ObjectModel(name);
    }
    if (!model || !RegisterObjectModel(model)) {
        if (model) model->Release();
        Log::WarningF(kLogCategoryNone, "Cannot load object model '%s'", name.GetBuffer());
        return nullptr;
    }
    return model;
}

ObjectModel* ObjectModelFactory::CreateObjectModel(u32 type, const String& name) {
    ObjectModel* model = new ObjectModel(name);
    if (!model || !model->CreateDefaultObject(static_cast<Object::Type>(type))) {
        if (model) model->Release();
        Log::Warning(kLogCategoryNone, "Cannot allocate memory for a model object");
        return nullptr;
    }
    RegisterObjectModel(model);
    return model;
}

bool ObjectModelFactory::RegisterObjectModel(ObjectModel* model) {
    if (!model || model->GetName().IsEmpty()) return false;
    return oModels.Add(model->GetName(), model);
}

void ObjectModelFactory::OnObjectModelDestroyed(ObjectModel* model) {
    ObjectModel** found = oModels.Get(model->GetName());
    if (found && *found == model) oModels.Remove(model->GetName());
}

void ObjectModelFactory::DumpContent() const {
    const char* const separator = "==============================";
    Log::Message(kLogCategoryNone, separator);
    Log::Message(kLogCategoryNone, "Dumping Object Model Factory :");
    Log::Message(kLogCategoryNone, separator);
    for (u32 i = 0; i < oModels.GetCount(); ++i) {
        const ObjectModel* model = oModels.GetValueAt(i);
        const String& name = model->GetName();
        Log::MessageF(kLogCategoryNone, "    -> '%s' (%u)", name.IsEmpty() ? "Unknown" : name.CStr(),
                      model->GetRefCount());
    }
    Log::Message(kLogCategoryNone, separator);
}

}  // namespace EngineCore
}  // namespace Veltane
