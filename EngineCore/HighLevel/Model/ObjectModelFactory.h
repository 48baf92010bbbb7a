#pragma once

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

namespace Veltane {
namespace EngineCore {

class ObjectModel;

// The kernel's registry of object models. It holds no reference: a model
// leaves the registry when it is destroyed.
class ObjectModelFactory {
public:
    // Folder under the work path that holds the object model files.
    static constexpr const char* kModelsFolder = "Models/";
    // Extension of object model files.
    static constexpr const char* kFileExtension = ".mdo";

    // An empty registry.
    ObjectModelFactory();
    // Forgets the models still registered (their holders release them).
    ~ObjectModelFactory();

    // Returns the registered model of that name with one more reference, else the model loaded from its file with
    // one reference; null for an empty name, or with a warning when the model cannot be loaded.
    ObjectModel* GetObjectModel(const String& name);
    // Returns a new model with a default object of that type and one reference, entered in the registry when it
    // has a name; null, with a warning, when memory is short.
    ObjectModel* CreateObjectModel(u32 type, const String& name = String());
    // Enters a loaded model in the registry under its name; false when the name is empty or taken.
    bool RegisterObjectModel(ObjectModel* model);
    // Forgets a model that is being destroyed.
    void OnObjectModelDestroyed(ObjectModel* model);
    // Writes the registered models, each with its reference count, to the log.
    void DumpContent() const;

private:
    ObjectModelFactory(const ObjectModelFactory&) = delete;
    ObjectModelFactory& operator=(const ObjectModelFactory&) = delete;

    StringHashTable<ObjectModel*> oModels;  // by name, no reference
};

}  // namespace EngineCore
}  // namespace Veltane
