#pragma once

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A named template of an object: the default object that objects made from
// the model copy. Shared by reference count; the object model factory keeps
// it in its registry until it is destroyed.
class ObjectModel : public RefCounter {
public:
    // A model of that name without a default object, with one reference.
    explicit ObjectModel(const String& name);
    // Releases the default object and leaves the factory's registry.
    ~ObjectModel() override;

    // Returns the model's name.
    const String& GetName() const { return oName; }
    // Holds `object` with a reference as the object copied by objects made from the model, releasing the old one.
    void SetDefaultObject(Object* object);
    // Returns the default object, or null.
    Object* GetDefaultObject() const { return pDefaultObject; }
    // Makes a default object of that type when there is none and links it to the model; false when it cannot be
    // made.
    bool CreateDefaultObject(Object::Type type);
    // Copies `source` into the default object (its model link stays), which is then placed at the origin, unturned,
    // not temporary and unnumbered; false without a default object or when the copy fails.
    bool UpdateDefaultObject(const Object& source);

    // Appends the resources the default object refers to, each once; false without a default object or when
    // nothing was appended.
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references, bool onlyModified,
                                   bool withEditionData) const;
    // Appends the models the default object refers to, each once; false without a default object or when nothing
    // was appended.
    bool SearchReferencedObjectModels(Object::Type type, Array<ObjectModel*>& models) const;

private:
    ObjectModel(const ObjectModel&) = delete;
    ObjectModel& operator=(const ObjectModel&) = delete;

    String oName;
    Object* pDefaultObject;  // holds a reference
};

}  // namespace EngineCore
}  // namespace Veltane
