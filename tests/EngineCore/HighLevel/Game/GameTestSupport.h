#pragma once

#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <string>
#include <vector>

namespace GameTest {

using namespace Veltane::EngineCore;

// Puts devices and, when asked, a main renderer into the kernel while it
// lives, as the client does before it opens a game; takes them out again.
struct KernelDevices {
    explicit KernelDevices(bool withRenderer = true) {
        oGFXDevice.oCaps.iMaxAnisotropy = 16;
        oGFXDevice.oCaps.bVertexPrograms = true;
        oGFXDevice.oCaps.bFragmentPrograms = true;
        // A sound device that starts without a sound card and keeps the volumes it is given.
        oSNDDevice.iBackEnd = SNDDevice::kBackEndOpenSL;
        oSNDDevice.Init();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pGFXDevice = &oGFXDevice;
        kernel->pINPDevice = &oINPDevice;
        kernel->pSNDDevice = &oSNDDevice;
        if (withRenderer) kernel->pMainRenderer = &oRenderer;
    }
    ~KernelDevices() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->pGFXDevice = nullptr;
        kernel->pINPDevice = nullptr;
        kernel->pSNDDevice = nullptr;
        kernel->pMainRenderer = nullptr;
    }
    RendererShadowManager& Shadows() { return *oRenderer.GetShadowManager(); }

    GFXDevice oGFXDevice;
    INPDevice oINPDevice;
    SNDDevice oSNDDevice;
    Renderer oRenderer;
};

// Collects the warnings and errors the log reports while it lives.
class LogRecorder {
public:
    LogRecorder() {
        Lines().clear();
        Log::SetWarningCallback(RecordWarning);
        Log::SetErrorCallback(RecordError);
    }
    ~LogRecorder() {
        Log::SetWarningCallback(nullptr);
        Log::SetErrorCallback(nullptr);
    }
    // Returns "W <text>" or "E <text>" per line, in order.
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }

private:
    static void RecordWarning(int, const char* text) { Lines().push_back(std::string("W ") + text); }
    static void RecordError(int, const char* text) { Lines().push_back(std::string("E ") + text); }
};

}  // namespace GameTest
