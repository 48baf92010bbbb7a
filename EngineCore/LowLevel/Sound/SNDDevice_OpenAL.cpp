#include "EngineCore/LowLevel/Sound/SNDDevice_OpenAL.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alut.h>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSeparator = "--------------------------------------------";
// Capability word that tells the library can capture audio.
const u32 kCaptureCapsWord = 5;

struct ErrorText {
    unsigned int iCode;
    const char* pText;
};

// Error codes of ALUT and OpenAL with the warning each gives.
const ErrorText kErrorTexts[] = {
    {512, "SND Driver Error : ALUT ran out of memory."},
    {515, "SND Driver Error : ALUT has not been initialised."},
    {516, "SND Driver Error : There is no current AL context."},
    {517, "SND Driver Error : There was already an AL error on entry to alutCreateBufferFromFileImage."},
    {518, "SND Driver Error : There was already an ALC error on entry to alutCreateBufferFromFileImage."},
    {524, "SND Driver Error : There was an error generating an AL buffer."},
    {525, "SND Driver Error : There was an error passing buffer data to AL."},
    {527, "SND Driver Error : Unsupported file type."},
    {528, "SND Driver Error : Unsupported mode within an otherwise usable file type."},
    {529, "SND Driver Error : The sound data was corrupt or truncated."},
    {AL_INVALID_NAME, "SND Driver Error : AL_INVALID_NAME"},
    {AL_INVALID_ENUM, "SND Driver Error : AL_INVALID_ENUM"},
    {AL_INVALID_VALUE, "SND Driver Error : AL_INVALID_VALUE"},
    {AL_INVALID_OPERATION, "SND Driver Error : AL_INVALID_OPERATION"},
    {AL_OUT_OF_MEMORY, "SND Driver Error : AL_OUT_OF_MEMORY"},
};

// A string the library may not give.
const char* OrUnknown(const char* text) { return text ? text : "Unknown"; }

}  // namespace

SNDDevice_OpenAL::SNDDevice_OpenAL(SNDDevice& device)
    : SNDDeviceBackEnd(device), iSourceCount(0), iNextSoundSource(kStreamSources) {
    for (unsigned int& source : aSources) source = 0;
}

void SNDDevice_OpenAL::PrintError(unsigned int code) {
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.iCode == code) {
            Log::Warning(kLogCategoryDebug, entry.pText);
            return;
        }
    }
    Log::WarningF(kLogCategoryDebug, "SND Driver Error : %d", static_cast<int>(code));
}

bool SNDDevice_OpenAL::Init() {
    if (oDevice.IsInitialized()) return true;
    // The default output device, a context on it, and that context made current.
    if (!alutInit(nullptr, nullptr)) {
        Log::Warning(kLogCategoryNone, "OpenAL could not be initialized.");
        return false;
    }
    alGetError();
    ALCdevice* device = alcGetContextsDevice(alcGetCurrentContext());
    const bool canCapture = device && alcIsExtensionPresent(device, "ALC_EXT_CAPTURE") == ALC_TRUE;
    for (u32 i = 0; i < kCaptureCapsWord; ++i) oDevice.oCaps.aWords[i] = 0;
    oDevice.oCaps.aWords[kCaptureCapsWord] = canCapture ? 1 : 0;
    LogDriver(canCapture);
    InitStructures();
    return true;
}

void SNDDevice_OpenAL::LogDriver(bool canCapture) const {
    Log::Message(kLogCategoryNone, kSeparator);
    Log::MessageF(kLogCategoryNone, "SND Driver Vendor : %s", OrUnknown(alGetString(AL_VENDOR)));
    Log::MessageF(kLogCategoryNone, "SND Driver : %s", OrUnknown(alGetString(AL_RENDERER)));
    Log::MessageF(kLogCategoryNone, "SND Driver Version : %s", OrUnknown(alGetString(AL_VERSION)));
    Log::MessageF(kLogCategoryNone, "SND Output default specifier : %s",
                  OrUnknown(alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER)));
    if (canCapture)
        Log::MessageF(kLogCategoryNone, "SND Capture default specifier : %s",
                      OrUnknown(alcGetString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER)));
    Log::Message(kLogCategoryNone, kSeparator);
}

void SNDDevice_OpenAL::InitStructures() {
    iSourceCount = 0;
    iNextSoundSource = kStreamSources;
    for (unsigned int& source : aSources) source = 0;
    // The library may offer fewer sources than asked for; the device plays with what it has.
    while (iSourceCount < kMaxSources) {
        alGenSources(1, &aSources[iSourceCount]);
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR) {
            aSources[iSourceCount] = 0;
            PrintError(static_cast<unsigned int>(error));
            return;
        }
        ++iSourceCount;
    }
}

bool SNDDevice_OpenAL::Shutdown() {
    for (u32 i = 0; i < iSourceCount; ++i) {
        ALuint source = aSources[i];
        if (alIsSource(source)) {
            alSourcei(source, AL_LOOPING, AL_FALSE);
            alSourceStop(source);
            alDeleteSources(1, &source);
        }
        aSources[i] = 0;
    }
    iSourceCount = 0;
    // Releases the context and closes the device.
    alutExit();
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
