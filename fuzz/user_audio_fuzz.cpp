// Received voice frames, as a session's stream frames hand them to the sending
// user: a series of records, each a channel count, a frequency (two bytes), a
// clock step in milliseconds and a size (two bytes), then that many audio
// bytes. Each record goes through GameUser::AddAudioStream; the voice is then
// decoded one step, as the converter thread would, and its output partly
// taken, as the mixer would. There is no sound device, so the voice is never
// registered and nothing else touches it. Nothing may be read or written
// outside a buffer, a refused format must leave no voice behind, and the
// input must stay within a second of audio beyond the last frame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ClientCore/Game/GameUser.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

using Veltane::ClientCore::GameUser;
using Veltane::EngineCore::Kernel;
using Veltane::EngineCore::SNDStream;
using Veltane::EngineCore::u32;

namespace {

// Names the broken rule, so that each finding says which it is.
[[noreturn]] void Fail(const char* rule) {
    std::fprintf(stderr, "user_audio_fuzz: %s\n", rule);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kernel::GetInstance()->pSNDDevice = nullptr;
    GameUser user;
    user.iUserID = 8;
    int formats = 0;
    u32 lastCount = 0;
    for (size_t position = 0; position + 6 <= size;) {
        const unsigned char channels = data[position];
        const unsigned short frequency = static_cast<unsigned short>(data[position + 1] | data[position + 2] << 8);
        const float milliseconds = data[position + 3];
        size_t count = data[position + 4] | data[position + 5] << 8;
        position += 6;
        if (count > size - position) count = size - position;
        SNDStream* before = user.GetAudioStream();
        const bool newFormat = !before || before->iFrequency != frequency || before->iChannelCount != channels;
        const bool playable = count && frequency && (channels == 1 || channels == 2);
        user.AddAudioStream(data + position, static_cast<u32>(count), frequency, channels);
        position += count;
        SNDStream* stream = user.GetAudioStream();
        if (!before && !playable && stream) Fail("a refused format made a voice");
        if (!stream) {
            if (playable) Fail("no voice for a playable frame");
            continue;
        }
        if (playable) lastCount = static_cast<u32>(count);
        if (stream->iChannelCount == 0 || stream->iChannelCount > 2 || stream->iFrequency == 0)
            Fail("the voice took a format no device plays");
        // Registration opens the decoder for each new format; the fuzzer does it in the device's place.
        if (newFormat && stream->iFrequency == frequency && stream->iChannelCount == channels) {
            if (++formats > 64) break;
            if (!stream->OpenStreamForDecode(nullptr, true)) Fail("the decoder did not open");
        }
        stream->fClock += milliseconds * 0.001f;
        stream->BufferAndDecodeAudio();
        stream->ClearOutputAudioBuffer(static_cast<u32>(milliseconds) * 16);
        const u32 limit = static_cast<u32>(stream->iFrequency) * stream->iChannelCount / 2;
        if (stream->GetInputAudioBuffer().GetSize() > limit + lastCount) Fail("the input holds over a second");
        if (stream->iStepIndex > 88) Fail("the step index left its table");
    }
    return 0;
}
