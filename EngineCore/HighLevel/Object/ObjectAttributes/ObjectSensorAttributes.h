#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"

namespace Veltane {
namespace EngineCore {

// The sensor block: the volumes that report collisions with other sensors.
// It carries no settings yet: it reads and writes an empty part of the object
// record and has no box of its own.
class ObjectSensorAttributes : public ObjectAttributes, public CategoryAllocated<0> {
public:
    // A block without settings.
    ObjectSensorAttributes();
    // Nothing to free yet.
    ~ObjectSensorAttributes() override;

    // Reads nothing; true.
    bool Load(File& file, u8 version) override;
    // Writes nothing; true.
    bool Save(File& file) override;
    // False: the block has no box yet.
    bool ComputeBoundingBox(Box& box) const override;
};

}  // namespace EngineCore
}  // namespace Veltane
