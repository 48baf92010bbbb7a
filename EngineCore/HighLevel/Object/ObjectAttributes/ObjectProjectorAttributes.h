#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Veltane {
namespace EngineCore {

// The projector block: the map the object projects onto what it lights.
// It carries only the settings the renderer's culling reads: its colour and
// its map kind. It reads and writes an empty part of the object record and has
// no box of its own.
class ObjectProjectorAttributes : public ObjectAttributes, public CategoryAllocated<13> {
public:
    // A block with the default colour and no map.
    ObjectProjectorAttributes();
    // Nothing to free yet.
    ~ObjectProjectorAttributes() override;

    // Reads nothing; true.
    bool Load(File& file, u8 version) override;
    // Writes nothing; true.
    bool Save(File& file) override;
    // False: the block has no box yet.
    bool ComputeBoundingBox(Box& box) const override;

    GFXColor iColor;  // its alpha is the projector's opacity
    u8 iMapType;      // GFXMaterial::TextureMapType of the projected map; 0: none
};

}  // namespace EngineCore
}  // namespace Veltane
