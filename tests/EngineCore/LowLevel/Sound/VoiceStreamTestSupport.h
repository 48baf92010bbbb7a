#pragma once

// A voice as another user sends it: a loud square tone at 8000 Hz, encoded by the engine's own ADPCM encoder,
// shared by the converter thread's tests and the OpenAL back end's.

#include <vector>

#include "EngineCore/LowLevel/Sound/SNDStream.h"

namespace VoiceStreamTest {

// Returns the encoded blocks of one second of the tone (empty when the encoder does not open).
inline std::vector<unsigned char> EncodedTone() {
    using namespace Veltane::EngineCore;
    SNDStream encoder;
    encoder.SetAudioChannelCount(1);
    encoder.SetAudioFrequency(8000);
    encoder.SetAudioEncodeQuality(1.0f);
    std::vector<unsigned char> encoded;
    if (!encoder.OpenStreamForEncode(nullptr, true)) return encoded;
    std::vector<short> tone(8000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i / 9) % 2 ? 9000 : -9000;
    encoder.oInput.AddData(static_cast<u32>(tone.size() * 2), tone.data());
    while (encoder.BufferAndEncodeAudio() && encoder.oOutput.oBytes.GetSize()) {
        encoded.insert(encoded.end(), encoder.oOutput.oBytes.GetData(),
                       encoder.oOutput.oBytes.GetData() + encoder.oOutput.oBytes.GetSize());
        encoder.ClearOutputAudioBuffer(encoder.oOutput.oBytes.GetSize());
    }
    return encoded;
}

// Appends up to `chunk` more of the encoded bytes to the voice's input as its owner does; `fed` counts them.
inline void Feed(Veltane::EngineCore::SNDStream& voice, const std::vector<unsigned char>& encoded, size_t& fed,
                 size_t chunk) {
    if (fed >= encoded.size()) return;
    const size_t count = std::min(chunk, encoded.size() - fed);
    voice.LockInputAudioBuffer();
    voice.ClearInputAudioBuffer();
    voice.oInput.AddData(static_cast<Veltane::EngineCore::u32>(count), encoded.data() + fed);
    voice.UnlockInputAudioBuffer();
    fed += count;
}

}  // namespace VoiceStreamTest
