#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// The platform's video capture behind VIDDeviceThread. This player has none;
// a platform layer (or a test) installs one to give the capture front end its
// images.
class VIDCaptureBackEnd {
public:
    virtual ~VIDCaptureBackEnd() = default;

    // Starts capturing; false when no capture can run.
    virtual bool Start() = 0;
    // Stops capturing.
    virtual void Stop() = 0;
    // Gives the current image's size; false while there is none.
    virtual bool GetImageSize(u16& width, u16& height) const = 0;
    // Copies at most the width x height corner of the current image as red, green, blue bytes (and, with a texel
    // size of 4, an opaque alpha) into `data`, whose rows are `rowPitch` bytes apart; false when there is no image.
    virtual bool CopyImage(u8* data, u16 width, u16 height, u32 rowPitch, u32 texelSize) = 0;
};

}  // namespace EngineCore
}  // namespace Veltane
