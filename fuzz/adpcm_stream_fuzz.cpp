// IMA ADPCM voice streams. The first byte picks the direction and the next two
// the frequency. Decoding: the rest is a series of records, a clock step (in
// milliseconds) and a count, then that many received bytes, each record
// appended as the owner does and followed by one decode step. Encoding: the
// rest is microphone samples, fed in pieces with an encode step after each
// piece and the output taken now and then. Neither may read or write outside
// its buffers, and the codec state stays inside its tables.
#include <cstddef>
#include <cstdint>

#include "EngineCore/LowLevel/Sound/SNDStream.h"

using Veltane::EngineCore::SNDStream;
using Veltane::EngineCore::u32;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const bool encode = data[0] & 1;
    const int frequency = data[1] | (data[2] << 8);
    data += 3;
    size -= 3;
    SNDStream stream;
    stream.SetAudioChannelCount(1);
    stream.SetAudioFrequency(frequency);
    stream.SetAudioEncodeQuality(1.0f);
    if (!(encode ? stream.OpenStreamForEncode(nullptr, true) : stream.OpenStreamForDecode(nullptr, true))) return 0;
    size_t position = 0;
    int steps = 0;
    while (position + 2 <= size && steps++ < 256) {
        const float milliseconds = data[position];
        size_t count = data[position + 1] * (encode ? 16 : 1);
        position += 2;
        if (count > size - position) count = size - position;
        stream.LockInputAudioBuffer();
        stream.ClearInputAudioBuffer();
        stream.GetInputAudioBuffer().AddData(static_cast<u32>(count), data + position);
        stream.UnlockInputAudioBuffer();
        position += count;
        stream.fClock += milliseconds * 0.001f;
        if (encode) {
            stream.BufferAndEncodeAudio();
            if (milliseconds >= 128) stream.ClearOutputAudioBuffer(stream.GetOutputAudioBuffer().oBytes.GetSize());
        } else {
            stream.BufferAndDecodeAudio();
            // The mixer takes what it needs, and sometimes more than there is.
            stream.ClearOutputAudioBuffer(static_cast<u32>(milliseconds) * 16);
        }
        if (stream.iStepIndex > 88) __builtin_trap();
        if (stream.iInputCursor > stream.GetInputAudioBuffer().GetSize() + SNDStream::kADPCMHeaderSize) __builtin_trap();
    }
    return 0;
}
