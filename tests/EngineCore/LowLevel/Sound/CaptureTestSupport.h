#pragma once

// A microphone a test scripts, shared by the capture tests and the microphone package's: it refuses the rates the
// test names, writes down the rates it was opened at, and delivers the samples the test feeds. CaptureWorld starts
// the OpenAL device on the library's null driver with that microphone installed.

#include <stdlib.h>

#include <deque>
#include <set>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Sound/SNDCaptureSource.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace CaptureTest {

using namespace Veltane::EngineCore;

class ScriptedCapture : public SNDCaptureSource {
public:
    bool Open(u32 frequency, u32) override {
        aTried.push_back(frequency);
        bOpen = !bRefuseAll && !aRefused.count(frequency);
        if (bOpen) iRate = frequency;
        return bOpen;
    }
    void Close() override { bOpen = false; }
    bool IsOpen() const override { return bOpen; }
    void Start() override { bStarted = true; }
    void Stop() override { bStarted = false; }
    u32 GetAvailableSampleCount() override { return bStarted ? static_cast<u32>(aWaiting.size()) : 0; }
    void TakeSamples(s16* out, u32 count) override {
        for (u32 i = 0; i < count && !aWaiting.empty(); ++i) {
            out[i] = aWaiting.front();
            aWaiting.pop_front();
        }
    }
    // Makes samples wait to be taken.
    void Feed(const std::vector<s16>& samples) { aWaiting.insert(aWaiting.end(), samples.begin(), samples.end()); }

    std::set<u32> aRefused;
    bool bRefuseAll = false;
    std::vector<u32> aTried;
    bool bOpen = false;
    bool bStarted = false;
    u32 iRate = 0;
    std::deque<s16> aWaiting;
};

// The OpenAL device, started on the null driver, installed in the kernel with the scripted microphone; the
// kernel's own device comes back afterwards.
struct CaptureWorld {
    CaptureWorld() : pPrevious(Kernel::GetInstance()->pSNDDevice) {
        setenv("ALSOFT_DRIVERS", "null", 0);
        oDevice.oOpenAL.SetCaptureSource(&oCapture);
        Kernel::GetInstance()->pSNDDevice = &oDevice;
        bStarted = oDevice.Init();
        // The null driver may not list capture: the scripted microphone captures whatever the library says.
        oDevice.oCaps.aWords[5] = 1;
    }
    ~CaptureWorld() {
        oDevice.oConverterThread.StopAndWait();
        oDevice.Shutdown();
        oDevice.oOpenAL.SetCaptureSource(nullptr);
        Kernel::GetInstance()->pSNDDevice = pPrevious;
    }
    // Feeds the samples and runs one frame of the device, which takes them.
    void Capture(const std::vector<s16>& samples) {
        oCapture.Feed(samples);
        oDevice.Update(Vector3(), Vector3(0, 0, -1), Vector3(0, 1, 0));
    }

    SNDDevice* pPrevious;
    ScriptedCapture oCapture;  // outlives the device, which reads it until it shuts down
    SNDDevice oDevice;
    bool bStarted = false;
};

}  // namespace CaptureTest
