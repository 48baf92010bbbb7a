/*
 * Keeps a plain list of model pointers and hands models out by name. A request first looks through
 * the list; failing that, a path is built from the name, an empty model is made and named, and it
 * reads its own file. The list owns nothing: callers release what they get from creating, cloning,
 * loading or GetObjectModel, while SearchObjectModel lends a pointer without a reference.
 */
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kDumpRule = "==============================";

}  // namespace

ObjectModelFactory::ObjectModelFactory() {}

ObjectModelFactory::~ObjectModelFactory() { aModels.RemoveAll(true); }

ObjectModel* ObjectModelFactory::CreateObjectModel(u32 type) {
    ObjectModel* model = new ObjectModel;
    // The model joins the list once its default object exists, so a failed one is released without
    // having been listed.
    if (!model || !model->CreateDefaultObject(static_cast<Object::Type>(type))) {
        if (model) model->Release();
        Log::Warning(kLogCategoryNone, "Cannot allocate memory for a model object");
        return nullptr;
    }
    AddObjectModel(model);
    model->iValid = 1;
    return model;
}

ObjectModel* ObjectModelFactory::CloneObjectModel(const ObjectModel* model) {
    // Type 0 is a starting point that Copy then overwrites; with a null source this plain model is
    // the result. The clone takes the source's name but stands later in the list, so a search by
    // that name meets a listed source first.
    ObjectModel* clone = CreateObjectModel(0);
    if (clone && model) clone->Copy(*model);
    return clone;
}

void ObjectModelFactory::AddObjectModel(ObjectModel* model) { aModels.Add(model); }

void ObjectModelFactory::RemoveObjectModel(ObjectModel* model) {
    for (u32 i = 0; i < aModels.GetCount(); ++i) {
        if (aModels[i] != model) continue;
        aModels.RemoveAt(i, 1);
        return;
    }
}

ObjectModel* ObjectModelFactory::SearchObjectModel(const String& name) const {
    for (u32 i = 0; i < aModels.GetCount(); ++i) {
        if (aModels[i]->GetName() == name) return aModels[i];
    }
    return nullptr;
}

ObjectModel* ObjectModelFactory::GetObjectModel(const String& name) {
    // Listed models may have no name yet, and an empty request must not match one of them.
    if (name.IsEmpty()) return nullptr;
    if (ObjectModel* model = SearchObjectModel(name)) {
        model->AddRef();
        return model;
    }
    if (ObjectModel* model = LoadObjectModel(name)) return model;
    Log::WarningF(kLogCategoryNone, "Cannot load object model '%s'", name.CStr());
    return nullptr;
}

bool ObjectModelFactory::BuildLoadPath(const String& name, String& path) {
    // Model names come from scene files, model files and scripts: joined to the work path they must stay in it.
    if (!FileUtils::StaysInsideFolder(name.CStr())) {
        Log::ErrorF(kLogCategoryLoadSave, "Refused model name '%s': it leaves the models folder", name.CStr());
        return false;
    }
    // The models folder goes between the two parts of the name: "Level/Tree" is read from
    // "Level/Models/Tree.mdo" under the work path, plain "Tree" from "Models/Tree.mdo".
    String folder, file;
    if (!name.SplitAfterLastSlash(folder, file, false)) file = name;
    path = Kernel::GetInstance()->GetWorkPath();
    path += folder;
    path += kModelsFolder;
    path += file;
    path += ".";
    path += ObjectModel::kFileExtension;
    return true;
}

ObjectModel* ObjectModelFactory::LoadObjectModel(const String& name) {
    if (name.IsEmpty()) {
        Log::Warning(kLogCategoryNone, "Trying to load a model with an empty name");
        return nullptr;
    }
    String path;
    if (!BuildLoadPath(name, path)) return nullptr;
    File file;
    if (!file.OpenForLoad(path.CStr(), true, "", true, nullptr, false)) return nullptr;
    ObjectModel* model = CreateObjectModel(0);
    if (!model) return nullptr;
    // The name must be set before reading, since Load takes the model's folder from it. It also
    // lets a request for this name during the read find the listed model instead of opening the
    // file again.
    model->SetName(name);
    const bool loaded = model->Load(file);
    file.Close();
    // A model that could not be read leaves the list: a later request tries its file again.
    if (!loaded) {
        model->Release();
        return nullptr;
    }
    model->iValid = 1;
    return model;
}

void ObjectModelFactory::DumpContent() const {
    Log::Message(kLogCategoryNone, kDumpRule);
    Log::Message(kLogCategoryNone, "Dumping Object Model Factory :");
    Log::Message(kLogCategoryNone, kDumpRule);
    for (u32 i = 0; i < aModels.GetCount(); ++i) {
        const ObjectModel* model = aModels[i];
        const String& name = model->GetName();
        Log::MessageF(kLogCategoryNone, "    -> '%s' (%d)", name.IsEmpty() ? "Unknown" : name.CStr(),
                      static_cast<int>(model->GetRefCount()));
    }
    Log::Message(kLogCategoryNone, kDumpRule);
}

}  // namespace EngineCore
}  // namespace Veltane
