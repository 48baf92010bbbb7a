#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Veltane {
namespace EngineCore {

SNDDevice::SNDDevice()
    : fMasterVolume(1.0f), bRecordingForStream(false), iAudioCaptureChannels(0), iAudioCaptureFrequency(0) {}

SNDDevice::~SNDDevice() {}

}  // namespace EngineCore
}  // namespace Veltane
