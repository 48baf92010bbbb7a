#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Veltane {
namespace EngineCore {

class Resource;

// The projector block: the map the object projects onto what it lights.
// It carries the settings the renderer reads: what it reaches, its clip
// distances, colour, blend mode, map, projection and frustum. It reads and writes an empty part of the object record and has
// no box of its own.
class ObjectProjectorAttributes : public ObjectAttributes, public CategoryAllocated<13> {
public:
    // Flag bits.
    enum Flag : u32 {
        kFlagOrthographic = 0x01,
        kFlagParentOnly = 0x02,         // only the projector's parent object receives it
        kFlagParentDescendants = 0x04,  // only the objects below the projector's parent receive it
        kFlagNoShapes = 0x08,           // no shape object receives it
        kFlagNoBoxes = 0x10,            // no terrain box receives it
    };

    // A block with the default colour and no map.
    ObjectProjectorAttributes();
    // Releases the map.
    ~ObjectProjectorAttributes() override;

    // Replaces the projected map and its kind, holding a reference on the new map (null: none).
    void SetMap(Resource* map, u8 mapType);
    // Returns the projected map, or null.
    Resource* GetMap() const { return pMap; }

    // Reads nothing; true.
    bool Load(File& file, u8 version) override;
    // Writes nothing; true.
    bool Save(File& file) override;
    // False: the block has no box yet.
    bool ComputeBoundingBox(Box& box) const override;

    u32 iFlags;                 // Flag bits
    float fMinClipDistance;
    float fMaxClipDistance;
    GFXColor iColor;            // its alpha is the projector's opacity
    u8 iBlendMode;
    u8 iMapType;                // GFXMaterial::TextureMapType of the projected map; 0: none
    Matrix44 oProjectionMatrix;
    Frustum oFrustum;           // world space, of the projection seen from the owner

private:
    Resource* pMap;             // one reference held
};

}  // namespace EngineCore
}  // namespace Veltane
