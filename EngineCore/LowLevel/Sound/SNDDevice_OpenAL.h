#pragma once

#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Sound/SNDDeviceBackEnd.h"

namespace Veltane {
namespace EngineCore {

// The OpenAL back end of the sound device: it starts the library through
// ALUT on the default output device and creates up to 64 sources, 0 to 7 for
// streams and 8 and above for sounds. Playing, streaming and capture are not
// built yet: those operations answer the back end's neutral results.
class SNDDevice_OpenAL : public SNDDeviceBackEnd {
public:
    // Sources the back end creates at most.
    static constexpr u32 kMaxSources = 64;
    // Sources kept for streams; sounds take the ones above.
    static constexpr u32 kStreamSources = 8;

    // A back end of `device` with no source.
    explicit SNDDevice_OpenAL(SNDDevice& device);

    // Starts OpenAL, fills the device's capabilities, logs the driver and creates the sources; false, logged, when
    // OpenAL cannot start. True at once when the device is already initialised.
    bool Init() override;
    // Stops and deletes the sources and closes OpenAL; true.
    bool Shutdown() override;

    // Returns how many sources were created.
    u32 GetSourceCount() const { return iSourceCount; }
    // Logs the warning that names an OpenAL or ALUT error code.
    static void PrintError(unsigned int code);

private:
    // Creates sources one at a time until 64 exist or the library refuses one (logged).
    void InitStructures();
    // Logs the driver's vendor, name, version and devices.
    void LogDriver(bool canCapture) const;

    u32 iSourceCount;
    u32 iNextSoundSource;  // where the search for a free sound source starts
    unsigned int aSources[kMaxSources];
};

}  // namespace EngineCore
}  // namespace Veltane
