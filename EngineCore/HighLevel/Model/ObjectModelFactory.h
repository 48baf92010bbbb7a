#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class ObjectModel;

// The kernel's list of the object models alive, in the order they were made.
// It finds models by name, loads them from their files on first use, and holds
// no reference: a model leaves the list when its last reference goes.
class ObjectModelFactory {
public:
    // Folder of the object model files.
    static constexpr const char* kModelsFolder = "Models/";

    // An empty list.
    ObjectModelFactory();
    // Forgets the models still listed (their holders release them).
    ~ObjectModelFactory();

    // Returns a new listed, valid model with a default object of that type and one reference; null, with a
    // warning, when memory is short.
    ObjectModel* CreateObjectModel(u32 type);
    // Returns a new listed model copied from `model`, name included, with one reference; null when it cannot be
    // made.
    ObjectModel* CloneObjectModel(const ObjectModel* model);
    // Appends a model to the list.
    void AddObjectModel(ObjectModel* model);
    // Removes the first entry of that model from the list, keeping the others' order; nothing when absent.
    void RemoveObjectModel(ObjectModel* model);
    // Returns the first listed model of that name, without adding a reference; null when none.
    ObjectModel* SearchObjectModel(const String& name) const;
    // Returns the model of that name with one more reference, loading it from its file when none is listed; null
    // for an empty name, or with a warning when it cannot be loaded.
    ObjectModel* GetObjectModel(const String& name);
    // Reads the model of that name from its file into a new listed model with one reference; null when the file
    // cannot be found or read.
    ObjectModel* LoadObjectModel(const String& name);
    // Writes the listed models, each with its reference count, to the log.
    void DumpContent() const;
    // Returns the number of listed models.
    u32 GetObjectModelCount() const { return aModels.GetCount(); }

private:
    ObjectModelFactory(const ObjectModelFactory&) = delete;
    ObjectModelFactory& operator=(const ObjectModelFactory&) = delete;

    // Builds the path a model is read from: its folder part, the models folder, then its file part; false for a
    // name that would leave the work path's folders.
    static bool BuildLoadPath(const String& name, String& path);

    Array<ObjectModel*> aModels;  // in the order they were made; no reference
};

}  // namespace EngineCore
}  // namespace Veltane
