/*
 * Loads a sound file and hands its samples to the sound device, keeping only a sample handle and a
 * length. Load tries the data as Ogg first: if the header reads, LoadOGG decodes everything to PCM
 * in a temporary buffer and passes that on; otherwise the device gets the file's bytes as they
 * are. Handle 0 means no sample, and Reload frees the old sample before loading again.
 */
#include "EngineCore/LowLevel/Sound/SNDSound.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Returns the kernel's sound device when it is initialised, else null.
SNDDevice* GetInitializedDevice() {
    Kernel* kernel = Kernel::GetInstance();
    SNDDevice* device = kernel ? kernel->pSNDDevice : nullptr;
    return device && device->IsInitialized() ? device : nullptr;
}

}  // namespace

SNDSound::SNDSound() : Resource(kTypeSound), iSampleHandle(0), fLength(0.0f) {}

SNDSound::~SNDSound() {
    // Taken without the initialised test that Load applies, so a held sample is given back
    // whenever a device exists.
    SNDDevice* device = Kernel::GetInstance() ? Kernel::GetInstance()->pSNDDevice : nullptr;
    if (iSampleHandle && device) device->SampleFree(iSampleHandle);
}

bool SNDSound::Create(SNDSound*& resource) {
    resource = new SNDSound;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate sound");
    return resource != nullptr;
}

u32 SNDSound::ComputeSystemMemoryUsed() const { return Resource::ComputeSystemMemoryUsed(); }

bool SNDSound::Load() {
    SNDDevice* device = GetInitializedDevice();
    if (!device) return false;
    File file;
    if (!OpenForLoad(file, true, nullptr)) return false;
    const Buffer& bytes = file.GetStream();
    const char* data = reinterpret_cast<const char*>(bytes.GetData());
    const u32 size = bytes.GetSize();
    // The limit itself passes silently: 102400 bytes give no warning, 102401 do.
    if (size > kBigFileSize)
        Log::WarningF(kLogCategoryLoadSave, "Loading a big sound file : '%s' (%d bytes)", GetName().CStr(),
                      static_cast<int>(size));

    unsigned int channels = 0;
    unsigned int frequency = 0;
    unsigned int pcmBytes = 0;
    float seconds = 0.0f;
    bool loaded = false;
    if (SNDDevice::ReadHeaderInfosOGG(data, size, channels, frequency, seconds, pcmBytes)) {
        loaded = LoadOGG(data, size, channels, frequency, pcmBytes);
        fLength = seconds;
    } else {
        // The channel count and frequency are passed as 0 here, and the length is asked of the
        // device afterwards, as no header supplied them.
        loaded = device->SampleLoad(iSampleHandle, data, size, false, 0, 0);
        if (loaded) fLength = device->SampleGetLength(iSampleHandle);
    }
    // Closed only now because `data` points into the file's own buffer, which both branches read.
    file.Close();
    ClearFlags(kFlagModified);
    return loaded;
}

bool SNDSound::LoadOGG(const char* data, u32 size, u32 channels, u32 frequency, u32 pcmBytes) {
    if (pcmBytes == 0) return false;
    Buffer pcm;
    // pcmBytes is capped well below 4 GiB, so the margin cannot wrap.
    if (!pcm.Reserve(pcmBytes + kDecodeMargin)) return false;
    unsigned int written = 0;
    bool overflow = false;
    // The decoder writes straight into the reserved storage, bounded by its capacity; the buffer's
    // size does not follow until SetDataSize.
    if (!SNDDevice::DecompressOGG(data, size, pcm.GetCapacity(), reinterpret_cast<char*>(pcm.GetData()), written,
                                  overflow))
        return false;
    // Drops the margin from what the device receives: with pcmBytes 1000, at least 1128 bytes are
    // reserved, but if 1000 are written, 1000 are passed on.
    pcm.SetDataSize(written);
    // The device is used without a null test because Load, the one caller, has already found it
    // initialised.
    return GetInitializedDevice()->SampleLoad(iSampleHandle, reinterpret_cast<const char*>(pcm.GetData()),
                                              pcm.GetSize(), true, channels, frequency);
}

bool SNDSound::Reload() {
    SNDDevice* device = Kernel::GetInstance()->pSNDDevice;
    if (iSampleHandle && device) device->SampleFree(iSampleHandle);
    // Cleared before Load, which may fail early: a stale handle would make the destructor free the
    // same sample twice.
    iSampleHandle = 0;
    return Load();
}

bool SNDSound::Save() {
    ClearFlags(kFlagModified);
    return true;
}

bool SNDSound::FinishLoading() { return true; }

}  // namespace EngineCore
}  // namespace Veltane
