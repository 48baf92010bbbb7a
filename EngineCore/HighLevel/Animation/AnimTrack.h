#pragma once

#include "EngineCore/HighLevel/Animation/AnimCurve.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class File;

// One track of an animation channel: a key-frame curve of translations,
// rotations or scales. The track has no type of its own: its type is the key
// under which its channel holds it.
class AnimTrack {
public:
    // The track types; each must stay below 32, since a channel keeps one mask bit per type.
    enum Type : u32 {
        kTypeTranslation = 1,  // a Vector3 curve
        kTypeRotation = 2,     // a Quaternion curve
        kTypeScale = 3,        // a Vector3 curve
    };
    // The first track type that has no mask bit.
    static constexpr u32 kTypeLimit = 32;

    // A track with an empty curve.
    AnimTrack() {}

    // Returns the curve.
    AnimCurve& GetCurve() { return oCurve; }
    // Returns the curve.
    const AnimCurve& GetCurve() const { return oCurve; }
    // Reads the curve's section of a clip file of `version`; false, logged, when it is damaged.
    bool Load(File& file, u8 version) { return oCurve.Load(file, version); }
    // Writes the curve's section; false when it cannot be written.
    bool Save(File& file) const { return oCurve.Save(file); }

private:
    AnimCurve oCurve;
};

}  // namespace EngineCore
}  // namespace Veltane
