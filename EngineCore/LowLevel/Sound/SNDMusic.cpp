/*
 * Loads a music resource and keeps its encoded bytes in memory for a device stream that reads them
 * while playing. Load copies the file's content into oFileBytes, then opens the stream on that
 * copy, so the stream must be closed before the bytes change or go away. CloseStream does this for
 * Load, Reload and the destructor. A handle of 0 means no stream.
 */
#include "EngineCore/LowLevel/Sound/SNDMusic.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Returns the kernel's sound device, or null.
SNDDevice* GetDevice() {
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->pSNDDevice : nullptr;
}

}  // namespace

SNDMusic::SNDMusic() : Resource(kTypeMusic), iStreamHandle(0), fLength(0.0f) {}

// The destructor body runs before the members are destroyed, so the stream is closed while
// oFileBytes still exists.
SNDMusic::~SNDMusic() { CloseStream(); }

bool SNDMusic::Create(SNDMusic*& resource) {
    resource = new SNDMusic;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate music");
    return resource != nullptr;
}

u32 SNDMusic::ComputeSystemMemoryUsed() const { return Resource::ComputeSystemMemoryUsed() + oFileBytes.GetSize(); }

void SNDMusic::CloseStream() {
    SNDDevice* device = GetDevice();
    if (iStreamHandle && device) device->StreamClose(iStreamHandle);
    // Zeroing the handle makes a second call harmless, as when Reload closes the stream and Load
    // then does so again.
    iStreamHandle = 0;
}

bool SNDMusic::Load() {
    SNDDevice* device = GetDevice();
    if (!device || !device->IsInitialized()) return false;
    File file;
    if (!OpenForLoad(file, true, nullptr)) return false;
    // A stream still open reads the held bytes, which are about to be replaced.
    CloseStream();
    const Buffer& bytes = file.GetStream();
    const u32 size = bytes.GetSize();
    // Emptied first because AddData appends: the new bytes must replace the old ones.
    oFileBytes.SetDataSize(0);
    const bool held = oFileBytes.AddData(size, bytes.GetData());
    file.Close();

    bool opened = false;
    if (held) {
        opened = device->StreamOpen(iStreamHandle, reinterpret_cast<const char*>(oFileBytes.GetData()),
                                    oFileBytes.GetSize());
        if (opened) fLength = device->StreamGetLength(iStreamHandle);
    } else {
        Log::ErrorF(kLogCategorySound, "Not enough memory to hold music '%s' (%u bytes)", GetName().CStr(), size);
    }
    ClearFlags(kFlagModified);
    return opened;
}

bool SNDMusic::Reload() {
    // Closed here too, since Load can return before reaching its own close; a failed reload
    // therefore leaves no stream open.
    CloseStream();
    return Load();
}

bool SNDMusic::Save() {
    ClearFlags(kFlagModified);
    return true;
}

float SNDMusic::GetCursor() const {
    SNDDevice* device = GetDevice();
    return iStreamHandle && device ? device->StreamGetCursor(iStreamHandle) : 0.0f;
}

}  // namespace EngineCore
}  // namespace Veltane
