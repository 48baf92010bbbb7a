#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Frustum.h"

namespace Veltane {
namespace EngineCore {

// The camera block: how the object views the scene.
// For now it holds only the view frustum that the scene's frame reads; it
// reads and writes an empty part of the object record and has no box of its
// own.
class ObjectCameraAttributes : public ObjectAttributes, public CategoryAllocated<0> {
public:
    // A block without settings.
    ObjectCameraAttributes();
    // Nothing to free yet.
    ~ObjectCameraAttributes() override;

    // Reads nothing; true.
    bool Load(File& file, u8 version) override;
    // Writes nothing; true.
    bool Save(File& file) override;
    // False: the block has no box yet.
    bool ComputeBoundingBox(Box& box) const override;

    // Returns the view frustum in world space.
    const Frustum& GetFrustum() const { return oFrustum; }

    Frustum oFrustum;  // world space; every plane (0, 1, 0, 0) until the camera is set up
};

}  // namespace EngineCore
}  // namespace Veltane
