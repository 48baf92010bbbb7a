#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include "EngineCore/LowLevel/Sound/SNDConverterThread.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Playback progress stops short of the end: a live stream is never finished.
const float kMaxPlaybackProgress = 0.99f;
const u32 kMaxSkip = 0xFFFFFFFFu;

}  // namespace

SNDStream::SNDStream()
    : iState(kStateStopped),
      iMode(0),
      iInputCursor(0),
      iOutputSkip(0),
      iPendingInput(0),
      fClock(0.0f),
      fLastStepTime(0.0f),
      fLastStepInterval(0.0f),
      fTimeAllowance(0.0f),
      iChannelCount(0),
      iFrequency(0),
      fEncodeQuality(0.0f),
      iCodec(kCodecNone),
      iContributing(0),
      iDecoded(0),
      iLeftGain(kUnitGain),
      iRightGain(kUnitGain),
      iEncoderGain(kUnitGain),
      fEncoderNoiseLevel(0.0f),
      iPeak(0),
      iPredictedSample(0),
      iStepIndex(0),
      iBlockByteCounter(0),
      pConverterThread(nullptr),
      pPCMStreamDevice(nullptr) {}

SNDStream::~SNDStream() {
    if (pConverterThread) pConverterThread->UnregisterStream(this);
    // The device must not keep playing a buffer that is about to be freed.
    WithdrawPCMStream();
    CloseCodec();
}

void SNDStream::SetAudioChannelCount(int count) {
    iChannelCount = static_cast<u8>(count);
    oOutput.iChannelCount = iChannelCount;
}

void SNDStream::SetAudioFrequency(int frequency) {
    iFrequency = static_cast<u16>(frequency);
    oOutput.iFrequency = iFrequency;
}

int SNDStream::GetAudioChannelCount() const {
    return (iCodec == kCodecADPCM || iCodec == kCodecRaw) ? iChannelCount : 0;
}

int SNDStream::GetAudioFrequency() const { return (iCodec == kCodecADPCM || iCodec == kCodecRaw) ? iFrequency : 0; }

float SNDStream::GetPlaybackCursorInSeconds() const {
    // Both codecs keep the seconds they passed on in the last step time.
    return (iCodec == kCodecADPCM || iCodec == kCodecRaw) ? fLastStepTime : 0.0f;
}

float SNDStream::GetPlaybackProgress() const {
    if (iCodec != kCodecADPCM && iCodec != kCodecRaw) return 0.0f;
    const u32 size = oInput.GetSize();
    if (size == 0) return 0.0f;
    const float progress = static_cast<float>(iInputCursor) / static_cast<float>(size);
    return progress < kMaxPlaybackProgress ? progress : kMaxPlaybackProgress;
}

float SNDStream::GetBufferringProgress() const {
    return (iCodec == kCodecADPCM || iCodec == kCodecRaw) ? 1.0f : 0.0f;
}

void SNDStream::SetOutputFormatFromCodec() {
    oOutput.iChannelCount = static_cast<u8>(GetAudioChannelCount());
    oOutput.iFrequency = static_cast<u16>(GetAudioFrequency());
}

bool SNDStream::OpenStreamForDecode(const char* name, bool live) {
    // The Ogg codec sits between the two and never opens in this player.
    if (ADPCMStreamOpenForDecode(name, live))
        iCodec = kCodecADPCM;
    else if (RawStreamOpenForDecode(name, live))
        iCodec = kCodecRaw;
    if (iCodec == kCodecNone) return false;
    iMode |= kModeDecode;
    SetOutputFormatFromCodec();
    return true;
}

bool SNDStream::OpenStreamForEncode(const char* name, bool live) {
    if (ADPCMStreamOpenForEncode(name, live)) iCodec = kCodecADPCM;
    if (iCodec == kCodecNone) return false;
    iMode |= kModeEncode;
    SetOutputFormatFromCodec();
    return true;
}

bool SNDStream::BufferAndDecodeAudio() {
    switch (iCodec) {
        case kCodecRaw:
            return RawStreamBufferAndDecodeAudio();
        case kCodecADPCM:
            return ADPCMStreamBufferAndDecodeAudio();
        default:
            return false;
    }
}

bool SNDStream::BufferAndEncodeAudio() {
    if (iCodec == kCodecADPCM) return ADPCMStreamBufferAndEncodeAudio();
    return false;
}

void SNDStream::ReallyStop() {
    if (pConverterThread) {
        // The thread unlists the stream and stops it again from there; until then its passes still run the clock.
        pConverterThread->UnregisterStream(this);
        return;
    }
    // The decoder's pacing is measured on the clock, which starts again from 0: kept, a stream registered again
    // (a voice whose format changed) would stay silent until the new clock reached the last run's step time, and
    // each run would wait longer than the one before.
    fClock = 0.0f;
    fLastStepTime = 0.0f;
    fLastStepInterval = 0.0f;
    fTimeAllowance = 0.0f;
    iPendingInput = 0;
    // The next run's bytes start with a block of their own: a block count kept from this run would read that
    // block's header as samples, and its predicted sample and step index would carry this run's.
    iBlockByteCounter = 0;
    iPredictedSample = 0;
    iStepIndex = 0;
    WithdrawPCMStream();
    CloseCodec();
    LockOutputAudioBuffer();
    ClearOutputAudioBuffer(oOutput.oBytes.GetSize());
    UnlockOutputAudioBuffer();
}

void SNDStream::WithdrawPCMStream() {
    if (!pPCMStreamDevice) return;
    pPCMStreamDevice->UnregisterPCMStream(&oOutput);
    pPCMStreamDevice = nullptr;
}

void SNDStream::ClearInputAudioBuffer() {
    if (iInputCursor == 0) return;
    const u32 size = oInput.GetSize();
    if (iInputCursor < size) {
        oInput.RemoveLeft(iInputCursor);
        iInputCursor = 0;
    } else {
        // A header skipped past the end of the input is skipped in what comes next.
        oInput.SetDataSize(0);
        iInputCursor -= size;
    }
}

void SNDStream::ClearOutputAudioBuffer(u32 count) {
    Buffer& bytes = oOutput.oBytes;
    const u32 size = bytes.GetSize();
    if (size > count) {
        bytes.RemoveLeft(count);
        iOutputSkip = 0;
        return;
    }
    bytes.SetDataSize(0);
    iPeak = 0;
    if (!iDecoded) return;
    // What was consumed beyond the output arrives late: it is dropped once it comes.
    const u64 owed = static_cast<u64>(iOutputSkip) + size;
    u64 skip = 0;
    if (size == 0)
        skip = count;
    else if (count > owed)
        skip = count - owed;
    iOutputSkip = skip < kMaxSkip ? static_cast<u32>(skip) : kMaxSkip;
}

bool SNDStream::RawStreamOpenForDecode(const char*, bool live) {
    iInputCursor = 0;
    return live && iChannelCount != 0 && iFrequency != 0;
}

bool SNDStream::RawStreamBufferAndDecodeAudio() {
    LockInputAudioBuffer();
    LockOutputAudioBuffer();
    const u32 size = oInput.GetSize();
    if (iInputCursor < size && iChannelCount != 0 && iFrequency != 0) {
        const u32 count = size - iInputCursor;
        if (oOutput.oBytes.AddData(count, oInput.GetData() + iInputCursor)) {
            iInputCursor = size;
            fLastStepTime += static_cast<float>(count) / (static_cast<float>(iChannelCount) * iFrequency * 2.0f);
        }
    }
    UnlockOutputAudioBuffer();
    UnlockInputAudioBuffer();
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
