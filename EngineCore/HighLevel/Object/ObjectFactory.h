#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class Object;
class ObjectModel;

// The kernel's maker of objects.
class ObjectFactory {
public:
    // A factory with nothing made yet.
    ObjectFactory();

    // Returns a new object with one reference carrying `id`, a copy of the model's default object (group members
    // copied with it under the IDs after `id`, depth first), or an object without attributes for a null model;
    // null when memory is short.
    Object* CreateObject(ObjectModel* model, u32 id);
    // Writes the factory's banner to the log; the objects in use are listed once the factory keeps them.
    void DumpContent() const;

private:
    ObjectFactory(const ObjectFactory&) = delete;
    ObjectFactory& operator=(const ObjectFactory&) = delete;

    // Returns a copy of `source` under `id`, its members under the following IDs (`id` moves past them); null when
    // memory is short.
    Object* CopyObject(const Object& source, u32& id);
};

}  // namespace EngineCore
}  // namespace Veltane
