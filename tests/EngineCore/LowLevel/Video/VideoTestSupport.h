#pragma once

// A capture back end the tests install in the video device's thread: it starts
// when allowed and gives images of the size the test sets, each pixel's colour
// made from its position.

#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Video/VIDCaptureBackEnd.h"

namespace Veltane {
namespace EngineCore {
namespace VideoTestSupport {

class TestCapture : public VIDCaptureBackEnd {
public:
    bool Start() override {
        ++iStarts;
        return bAvailable;
    }
    void Stop() override { ++iStops; }
    bool GetImageSize(u16& width, u16& height) const override {
        width = iWidth;
        height = iHeight;
        return iWidth != 0 && iHeight != 0;
    }
    bool CopyImage(u8* data, u16 width, u16 height, u32 rowPitch, u32 texelSize) override {
        if (iWidth == 0 || iHeight == 0) return false;
        for (u32 y = 0; y < height && y < iHeight; ++y) {
            for (u32 x = 0; x < width && x < iWidth; ++x) {
                u8* texel = data + size_t(y) * rowPitch + size_t(x) * texelSize;
                texel[0] = u8(x);
                texel[1] = u8(y);
                texel[2] = 0x80;
                if (texelSize == 4) texel[3] = 0xFF;
            }
        }
        ++iCopies;
        return true;
    }

    bool bAvailable = true;
    u16 iWidth = 0;
    u16 iHeight = 0;
    int iStarts = 0;
    int iStops = 0;
    int iCopies = 0;
};

}  // namespace VideoTestSupport
}  // namespace EngineCore
}  // namespace Veltane
