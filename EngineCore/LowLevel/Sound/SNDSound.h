#pragma once

#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A sound: a short sample played in full. Its file is the sample's data
// whole: an Ogg Vorbis stream, decoded to 16-bit PCM when it loads, or data
// the sound device reads by itself. Once loaded the samples live in the
// device; the sound keeps only the device's sample handle and the length.
class SNDSound : public Resource {
public:
    // Files above this many bytes are loaded with a warning.
    static constexpr u32 kBigFileSize = 102400;
    // Bytes reserved beyond a stream's decoded size for the decoder's last piece.
    static constexpr u32 kDecodeMargin = 128;

    // Allocates an empty sound with one reference; false, with a null pointer, when memory is short.
    static bool Create(SNDSound*& resource);
    // Frees the device's sample.
    ~SNDSound() override;

    // Returns the base's figure: the samples live in the device.
    u32 ComputeSystemMemoryUsed() const override;
    // Reads the file and hands its samples to the device; false without an initialised device or a readable file,
    // or when the device refuses the sample.
    bool Load() override;
    // Frees the device's sample and loads again from the file.
    bool Reload() override;
    // Writes nothing: clears the modified flag; true.
    bool Save() override;
    // True: a sound is complete once Load returns.
    bool FinishLoading() override;

    // Returns the device's sample handle, 0 when the sound holds no sample.
    u32 GetSampleHandle() const { return iSampleHandle; }
    // Returns the sample's length in seconds.
    float GetLength() const { return fLength; }

protected:
    // An empty resource of its type.
    SNDSound();

private:
    // Decodes Ogg Vorbis data of `pcmBytes` decoded bytes and hands the PCM to the device; false when it cannot.
    bool LoadOGG(const char* data, u32 size, u32 channels, u32 frequency, u32 pcmBytes);

    unsigned int iSampleHandle;
    float fLength;
};

}  // namespace EngineCore
}  // namespace Veltane
