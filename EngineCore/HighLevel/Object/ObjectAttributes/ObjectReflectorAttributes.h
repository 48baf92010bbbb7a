#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"

namespace Veltane {
namespace EngineCore {

// The reflector block: the plane the object reflects the scene in.
// It carries no settings yet: it reads and writes an empty part of the object
// record and has no box of its own.
class ObjectReflectorAttributes : public ObjectAttributes, public CategoryAllocated<13> {
public:
    // A block without settings.
    ObjectReflectorAttributes();
    // Nothing to free yet.
    ~ObjectReflectorAttributes() override;

    // Reads nothing; true.
    bool Load(File& file, u8 version) override;
    // Writes nothing; true.
    bool Save(File& file) override;
    // False: the block has no box yet.
    bool ComputeBoundingBox(Box& box) const override;
};

}  // namespace EngineCore
}  // namespace Veltane
