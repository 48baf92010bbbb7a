// Downloaded bodies and response headers come from any server. The body
// processors must take any sequence of chunks, headers, failures, removals
// and reads without reading outside a buffer, and never report a progress
// between 0.99 and 1. The first byte picks the processor and the kind of
// file; then come records (fuzz/CacheFuzz.h).
#include <cstddef>
#include <cstdint>

#include "ClientCore/Cache/CacheBodyProcessors.h"
#include "ClientCore/Cache/CacheCallbacks.h"
#include "ClientCore/Cache/CacheGameEntry.h"
#include "ClientCore/Cache/CacheManager.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "fuzz/CacheFuzz.h"

using namespace Veltane::ClientCore;
using Veltane::EngineCore::Buffer;
using Veltane::EngineCore::String;
using Veltane::EngineCore::u32;

namespace {

// The record's bytes as a header text: up to the first NUL, as the HTTP layer hands it over.
String HeaderText(const uint8_t* bytes, u32 length) {
    String text;
    u32 end = 0;
    while (end < length && bytes[end]) ++end;
    if (end) text.AddData(end, reinterpret_cast<const char*>(bytes));
    return text;
}

void CheckProgress(CacheFileEntry* entry) {
    const float progress = entry->GetProgressRatio();
    if (progress > CacheEntry::kAlmostComplete && progress < 1.0f) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (CacheFuzz::PrivateHome().empty() || size < 1) return 0;
    Veltane::EngineCore::Crc32::Init();
    static CacheManager manager;
    manager.SetGameKey(String());

    const bool pack = data[0] & 1;
    const char* const names[] = {"a.xml", "temp/a.txt", "s.ogg", "p.zvk"};
    const char* name = names[(data[0] >> 1) & 3];
    const bool stream = (data[0] >> 3) & 1;
    manager.UseW3CValidation((data[0] >> 4) & 1);
    const String key(name);
    // No network: the request only prepares the entry, as for a transfer about to start.
    manager.SendFileRequest(key, String("http://host/file"), String(), String(), nullptr, nullptr, nullptr, stream);
    CacheFileEntry* entry = manager.GetGameEntry()->GetCacheFile(key);
    if (!entry) return 0;
    auto processor = pack ? CacheProcessPackFile : CacheProcessFile;

    u32 total = 0;
    for (size_t at = 1; at + 3 <= size;) {
        const unsigned char kind = data[at];
        u32 length = data[at + 1] | data[at + 2] << 8;
        at += 3;
        if (length > size - at) length = u32(size - at);
        const char* bytes = reinterpret_cast<const char*>(data + at);
        at += length;
        total += length;
        switch (kind % 6) {
            case CacheFuzz::kRecordHeader:
                processor(nullptr, 0, total, false, HeaderText(data + at - length, length).CStr(), entry, &manager);
                break;
            case CacheFuzz::kRecordData:
                processor(bytes, length, total, false, "", entry, &manager);
                break;
            case CacheFuzz::kRecordDone:
                processor(bytes, length, total, true, "", entry, &manager);
                break;
            case CacheFuzz::kRecordFailed:
                processor(nullptr, HTTPConnectionManager::kFailedBodySize, 0, true, "", entry, &manager);
                break;
            case CacheFuzz::kRecordRemove:
                CacheRemoveFile(key, &manager);
                break;
            default: {
                String opened = key;
                Buffer window;
                float progress = 0.0f;
                unsigned int offset = 0, fileSize = 0;
                CacheOpenFile(opened, &window, &progress, offset, fileSize, &manager);
                CacheCloseFile(key, &manager);
                break;
            }
        }
        CheckProgress(entry);
    }
    return 0;
}
