/*
 * Works out how far a light reaches and the box it fills, and moves its settings through records
 * and copies. The reach starts from the base range and grows with the scale of the owner and its
 * ancestors; the bounding box is built on that result. One flag decides whether the two extra
 * values follow in the record, so Save and Load both test it after settling the flags.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Veltane {
namespace EngineCore {

namespace {

const GFXColor kDefaultColor = 0xFFFFFFFFu;
const float kDefaultRange = 1.0f;
const float kDefaultExtraValues[2] = {1.0f, 0.3f};
// The mean of three scale components, as a product.
const float kOneThird = 0.33333334f;

// Records older than these know neither the extra values nor the active flag.
const u8 kFirstVersionWithExtraValues = 24;
const u8 kFirstVersionWithActiveFlag = 18;

}  // namespace

ObjectLightAttributes::ObjectLightAttributes()
    : iLightType(GFXLight::kLightTypeNone),
      fRange(kDefaultRange),
      iFlags(0),
      iColor(kDefaultColor),
      aExtraValues{kDefaultExtraValues[0], kDefaultExtraValues[1]} {}

ObjectLightAttributes::~ObjectLightAttributes() {}

void ObjectLightAttributes::SetType(GFXLight::LightType type) { iLightType = type; }

void ObjectLightAttributes::OnTypeChanged() {}

float ObjectLightAttributes::GetRange() const {
    float range = fRange;
    // The walk ends at the first object whose status lacks the parent bit, whatever its parent
    // pointer holds. Base range 10 with owner scale (2, 2, 2) and parent scale (1, 1, 4) gives 10
    // * 2 * 2 = 40.
    for (const Object* object = pOwner; object;
         object = (object->iStatusFlags & Object::kStatusHasParent) ? object->pParent : nullptr) {
        const Vector3& scale = object->oTransform.scale;
        range *= (scale.x + scale.y + scale.z) * kOneThird;
    }
    return range;
}

bool ObjectLightAttributes::ComputeBoundingBox(Box& box) const {
    if (iLightType != GFXLight::kLightTypePoint || !pOwner) {
        box = Box(Vector3(), Vector3());
        return false;
    }
    const Transform& transform = pOwner->oTransform;
    // Without a parent the local translation already is the world position.
    const Vector3 position =
        (transform.flags & Transform::kHasParent) ? transform.ComputeGlobalTranslation() : transform.translation;
    const float range = GetRange();
    const Vector3 half(range, range, range);
    box = Box(position - half, position + half);
    return true;
}

void ObjectLightAttributes::NormalizeFlags() {
    // Flags 0x23 become 0x03 on a dynamic light, while 0x22 becomes 0x20 on any other.
    if (iFlags & kFlagDynamic) iFlags &= ~static_cast<u32>(kFlagExtraValues);
    else iFlags &= ~static_cast<u32>(kFlagDynamicSetting);
}

bool ObjectLightAttributes::Load(File& file, u8 version) {
    if (!file.BeginReadSection()) {
        file.EndReadSection();
        return false;
    }
    file >> iLightType >> iColor >> iFlags;
    // This must precede the test below, or an older record with the bit set would have two floats
    // read that it does not contain.
    if (version < kFirstVersionWithExtraValues) iFlags &= ~static_cast<u32>(kFlagExtraValues);
    if (version < kFirstVersionWithActiveFlag) iFlags |= kFlagActive;
    if (iFlags & kFlagExtraValues) file >> aExtraValues[0] >> aExtraValues[1];
    file.EndReadSection();
    return true;
}

bool ObjectLightAttributes::Save(File& file) {
    if (!file.BeginWriteSection()) return false;
    // Settled before writing, since the written flags tell Load whether the extra values follow;
    // the live light changes too.
    NormalizeFlags();
    file << iLightType << iColor << iFlags;
    if (iFlags & kFlagExtraValues) file << aExtraValues[0] << aExtraValues[1];
    file.EndWriteSection();
    return !file.HasWriteError();
}

bool ObjectLightAttributes::Copy(const Object& source) {
    const ObjectLightAttributes* light = static_cast<const ObjectLightAttributes*>(source.GetAttributes(Object::kTypeLight));
    if (!light) return true;
    iColor = light->iColor;
    iLightType = light->iLightType;
    // Copied as they stand; Save normalises them later.
    iFlags = light->iFlags;
    aExtraValues[0] = light->aExtraValues[0];
    aExtraValues[1] = light->aExtraValues[1];
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
