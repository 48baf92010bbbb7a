#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"

namespace Veltane {
namespace EngineCore {

// The light block: makes its owner a light source, a point light whose reach
// follows the object's scale, or a directional light. The renderer asks it
// for its range and colour each frame; the light script package changes its
// type, colour and flags.
class ObjectLightAttributes : public ObjectAttributes, public CategoryAllocated<0> {
public:
    // Flag bits.
    enum Flag : u32 {
        kFlagDynamic = 0x01,          // lights moving objects each frame
        kFlagDynamicSetting = 0x02,   // meaningful for dynamic lights only; stored as it is
        kFlagActive = 0x04,           // lights anything at all
        kFlagParentOnly = 0x08,       // reaches only the object that is its parent
        kFlagParentDescendants = 0x10,  // reaches only the objects below its parent, not the parent itself
        kFlagExtraValues = 0x20,      // a light that is not dynamic stores its two extra values
        kFlagNoShapes = 0x40,         // reaches no shape object
        kFlagNotInLightingSet = 0x80, // left out of the scene's per-frame lighting set
        kFlagNoBoxes = 0x80,          // the same bit: the renderer lights no terrain or vegetation box with it
    };

    // A white point-less light (type 0) of range 1 with no flags.
    ObjectLightAttributes();
    // Nothing more than the base.
    ~ObjectLightAttributes() override;

    // Stores the light's type.
    void SetType(GFXLight::LightType type);
    // The type changed; nothing to do.
    void OnTypeChanged();
    // Returns the range times the mean scale of the owner and of each of its ancestors; the range alone without
    // owner.
    float GetRange() const;

    // Reads the light's section of a record of `version`; false when the section cannot be entered.
    bool Load(File& file, u8 version) override;
    // Normalises the flags, then writes the light's section; false when the file lost a write.
    bool Save(File& file) override;
    // Takes the source light's type, colour, flags and extra values; the range stays. True.
    bool Copy(const Object& source) override;
    // A point light's cube of half-size GetRange around the owner; nothing (all zero, false) for other types.
    bool ComputeBoundingBox(Box& box) const override;

    u32 iLightType;          // GFXLight::LightType
    float fRange;            // base range of a point light, before scaling; neither saved nor copied
    u32 iFlags;              // Flag bits
    GFXColor iColor;         // opaque white by default
    float aExtraValues[2];   // stored with kFlagExtraValues, read by nothing here

private:
    // Drops the flag a light of its kind does not keep: a dynamic light stores no extra values, any other no
    // dynamic setting.
    void NormalizeFlags();
};

}  // namespace EngineCore
}  // namespace Veltane
