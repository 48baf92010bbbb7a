#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Veltane {
namespace EngineCore {

SNDDevice::SNDDevice()
    : fMasterVolume(1.0f), bRecordingForStream(false), iAudioCaptureChannels(0), iAudioCaptureFrequency(0) {}

SNDDevice::~SNDDevice() {}

// No sound back end plays yet: there are no channels to move or stop.
void SNDDevice::Update(const Vector3&, const Vector3&, const Vector3&) {}

void SNDDevice::Reset() { bRecordingForStream = false; }

}  // namespace EngineCore
}  // namespace Veltane
