#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_DetectCaps.h"
#include "Support/GL/GLRecorder.h"
#include "Support/GL/GLTestHarness.h"
#include "Support/GL/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace Veltane::EngineCore;
using namespace Veltane::Testing;

namespace {

const char* const kSeparator = "--------------------------------------------";

class GFXDeviceGLTest : public GLTest {};

TEST_F(GFXDeviceGLTest, PrintLog) {
    LogCapture log;
    GFXDevice::Caps caps;
    GFXDeviceGL_DetectCaps(&caps, nullptr, false);
    for (auto& l : log.GetLines()) std::printf("%c %d %s\n", l.cKind, l.iCategory, l.sText.c_str());
}

}  // namespace
