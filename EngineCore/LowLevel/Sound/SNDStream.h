#pragma once

#include <atomic>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class SNDConverterThread;
class SNDDevice;

// Live audio carried through a codec: bytes arrive in the input buffer, the
// converter thread turns them into bytes in the output buffer, and another
// party takes them from there. Microphone samples become IMA ADPCM blocks for
// other users (encode), and received voices become 16-bit samples that the
// converter thread mixes (decode and mix). The owner sets the mode, channel
// count, frequency and quality, then registers the stream with the sound
// device; it feeds the input under the input lock and takes the output under
// the output lock.
class SNDStream {
public:
    // A buffer of 16-bit PCM samples in host order, channels interleaved, that the sound device plays as a stream.
    // Whoever reads or writes the bytes holds the lock; the device takes the whole content and empties it.
    struct AudioBuffer {
        AudioBuffer() : iFrequency(0), iChannelCount(0) {}

        Buffer oBytes;
        u16 iFrequency;
        u8 iChannelCount;
        Thread::Mutex oLock;
    };

    // Mode flags, set by the owner before registration.
    enum Mode : u32 {
        kModeEncode = 1,
        kModeDecode = 2,  // wins over encode
        kModeMix = 4      // decoded output goes into the converter thread's mix
    };

    // Codecs.
    enum Codec : u32 {
        kCodecNone = 0,
        kCodecADPCM = 1,
        kCodecRaw = 2,
        kCodecOgg = 3  // not available in this player: its operations fail or answer 0
    };

    // Requests recorded by Play, Pause and Stop.
    enum State : u32 { kStateStopped = 0, kStatePlaying = 1, kStatePaused = 2 };

    // 1.0 in the 16.16 fixed point of the gains.
    static constexpr s32 kUnitGain = 0x10000;
    // The byte that starts every ADPCM block header.
    static constexpr u8 iKeyMark = 0x55;
    // Bytes of an ADPCM block header: the mark, the step index and the big-endian predicted sample.
    static constexpr u32 kADPCMHeaderSize = 4;

    // A stream with no codec, all zero but for the three gains at 1.0.
    SNDStream();
    // Withdraws the stream from the converter thread and the device, closes its codec and frees its buffers.
    ~SNDStream();

    // Stores the low 8 bits of the channel count, in the stream and its output buffer.
    void SetAudioChannelCount(int count);
    // Stores the low 16 bits of the frequency (Hz), in the stream and its output buffer.
    void SetAudioFrequency(int frequency);
    // Stores the quality the encoder is opened with.
    void SetAudioEncodeQuality(float quality) { fEncodeQuality = quality; }
    // Returns the codec's channel count; 0 without a codec.
    int GetAudioChannelCount() const;
    // Returns the codec's frequency; 0 without a codec.
    int GetAudioFrequency() const;
    // Returns the codec's smallest bit rate; 0 for every codec of this player.
    int GetAudioMinimalBitRate() const { return 0; }
    // Returns the codec's usual bit rate; 0 for every codec of this player.
    int GetAudioNominalBitRate() const { return 0; }
    // Returns the codec's largest bit rate; 0 for every codec of this player.
    int GetAudioMaximalBitRate() const { return 0; }
    // Returns the seconds of audio the codec has passed; 0 without a codec.
    float GetPlaybackCursorInSeconds() const;
    // Returns the share of the input consumed, at most 0.99; 0 for an empty input or without a codec.
    float GetPlaybackProgress() const;
    // Returns 1 with a codec, else 0.
    float GetBufferringProgress() const;

    // Opens the first codec that decodes (ADPCM, then raw PCM) and sets the decode bit; true when a codec is open.
    bool OpenStreamForDecode(const char* name, bool live);
    // Opens the ADPCM encoder and sets the encode bit; true when a codec is open.
    bool OpenStreamForEncode(const char* name, bool live);
    // Runs one decoding step of the codec; false when the codec cannot decode.
    bool BufferAndDecodeAudio();
    // Runs one encoding step of the codec; false when the codec cannot encode or the last output was not taken.
    bool BufferAndEncodeAudio();
    // Stops the stream: withdrawn from the thread and the device, clock, decoder pacing and codec state 0, codec
    // closed, output emptied. The codec and mode stay, so that the stream may be registered again.
    void ReallyStop();

    // Takes the input lock.
    void LockInputAudioBuffer() { oInputLock.Lock(); }
    // Takes the input lock when it is free; true only when this call took it.
    bool TryLockInputAudioBuffer() { return oInputLock.TryLock(); }
    // Releases the input lock.
    void UnlockInputAudioBuffer() { oInputLock.Unlock(); }
    // Takes the output lock.
    void LockOutputAudioBuffer() { oOutput.oLock.Lock(); }
    // Takes the output lock when it is free; true only when this call took it.
    bool TryLockOutputAudioBuffer() { return oOutput.oLock.TryLock(); }
    // Releases the output lock.
    void UnlockOutputAudioBuffer() { oOutput.oLock.Unlock(); }
    // Returns the input buffer; touch it only under the input lock.
    Buffer& GetInputAudioBuffer() { return oInput; }
    // Returns the output buffer; touch its bytes only under the output lock.
    AudioBuffer& GetOutputAudioBuffer() { return oOutput; }
    // Returns whether the output holds bytes.
    bool IsOutputAudioBufferReady() const { return oOutput.oBytes.GetSize() != 0; }

    // Records a play request.
    void Play() { iState = kStatePlaying; }
    // Records a pause request.
    void Pause() { iState = kStatePaused; }
    // Records a stop request.
    void Stop() { iState = kStateStopped; }

    // Drops the consumed input; call it under the input lock before appending.
    void ClearInputAudioBuffer();
    // Consumes `count` output bytes; past the end, the shortfall becomes bytes to skip once they arrive.
    void ClearOutputAudioBuffer(u32 count);

    // Returns a value saturated to the 16-bit sample range.
    static s16 SaturateSample(s64 value) {
        return static_cast<s16>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
    }
    // The codec's step size table: the 89 step sizes of the IMA ADPCM quantiser.
    static const s16 stepsizeTable[89];
    // The codec's step index adjustments by code.
    static const s8 indexTable[16];
    // The in-place radix-2 complex transform of n complex values held as 2n floats (n a power of two), sign 1 or
    // -1, unscaled; a count that is not a power of two is refused with a logged error.
    static void FastFourierTransform(float* data, unsigned int n, int sign);

    // IMA ADPCM codec (codec 1).
    // Sets the input cursor to 0; succeeds for a live stream with a channel count and frequency.
    bool ADPCMStreamOpenForDecode(const char* name, bool live);
    // Sets the input cursor to 0; succeeds for a live stream with a channel count, frequency and quality.
    bool ADPCMStreamOpenForEncode(const char* name, bool live);
    // Sets the input cursor to 0.
    void ADPCMStreamClose() { iInputCursor = 0; }
    // Decodes the bytes due by the stream clock; true.
    bool ADPCMStreamBufferAndDecodeAudio();
    // Encodes one window of input samples into blocks; false when the last output was not taken.
    bool ADPCMStreamBufferAndEncodeAudio();

    // Raw PCM codec (codec 2).
    // Sets the input cursor to 0; succeeds for a live stream with a channel count and frequency.
    bool RawStreamOpenForDecode(const char* name, bool live);
    // Passes every unconsumed input byte to the output and counts its seconds; true.
    bool RawStreamBufferAndDecodeAudio();

    u32 iState;
    u32 iMode;
    u32 iInputCursor;
    u32 iOutputSkip;
    s32 iPendingInput;
    float fClock;
    float fLastStepTime;
    float fLastStepInterval;
    float fTimeAllowance;
    u8 iChannelCount;
    u16 iFrequency;
    float fEncodeQuality;
    u32 iCodec;
    Buffer oInput;
    Thread::Mutex oInputLock;
    AudioBuffer oOutput;
    u32 iContributing;
    u32 iDecoded;
    // Written by the main thread, read by the mixer.
    std::atomic<s32> iLeftGain;
    std::atomic<s32> iRightGain;
    s32 iEncoderGain;
    float fEncoderNoiseLevel;
    u16 iPeak;
    Array<float, 0> aEncoderWork;
    s16 iPredictedSample;
    u8 iStepIndex;
    u8 iBlockByteCounter;

    // The converter thread the stream is listed in; set and cleared by it under its list lock.
    SNDConverterThread* pConverterThread;
    // The device that plays the output as a PCM stream of its own, when it does.
    SNDDevice* pPCMStreamDevice;

private:
    SNDStream(const SNDStream&) = delete;
    SNDStream& operator=(const SNDStream&) = delete;

    // Closes the codec: every codec's close resets the input cursor.
    void CloseCodec() { iInputCursor = 0; }
    // Withdraws the output from the device that plays it as a PCM stream of its own.
    void WithdrawPCMStream();
    // Sets the output buffer's format from the open codec.
    void SetOutputFormatFromCodec();
    // The decoding step, under the input lock.
    void DecodeStep();
    // The encoding step, under both locks.
    bool EncodeStep();
    // Encodes one sample into the output, writing a block header before the first data byte of each block.
    void EncodeSample(s32 sample, u32& pendingByte, bool& highNibbleTaken);
    // Decodes one 4-bit code into the predicted sample and step index.
    void DecodeCode(u32 code, s32& predicted, s32& index) const;
};

}  // namespace EngineCore
}  // namespace Veltane
