#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"

namespace Veltane {
namespace EngineCore {

// The occluder block: the volume that hides what lies behind it.
// It carries no settings yet: it reads and writes an empty part of the object
// record and has no box of its own.
class ObjectOccluderAttributes : public ObjectAttributes, public CategoryAllocated<0> {
public:
    // A block without settings.
    ObjectOccluderAttributes();
    // Nothing to free yet.
    ~ObjectOccluderAttributes() override;

    // Reads nothing; true.
    bool Load(File& file, u8 version) override;
    // Writes nothing; true.
    bool Save(File& file) override;
    // False: the block has no box yet.
    bool ComputeBoundingBox(Box& box) const override;
};

}  // namespace EngineCore
}  // namespace Veltane
