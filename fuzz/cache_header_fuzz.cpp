// Cache files lie on the user's disk and outlive the program that wrote them:
// any bytes must be refused or read within the 255 bytes the loaders take,
// and a header that is accepted must read back the same through its writer.
// The input is also taken as a response header against the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ClientCore/Cache/CacheEntry.h"
#include "ClientCore/Cache/CacheManager.h"
#include "fuzz/CacheFuzz.h"
#include "fuzz/FuzzInput.h"

using Veltane::ClientCore::CacheEntry;
using Veltane::ClientCore::CacheManager;
using Veltane::EngineCore::Buffer;
using Veltane::EngineCore::String;
using Veltane::EngineCore::u32;
using Veltane::EngineCore::u8;

namespace {

// An accepted header, rebuilt from its texts by the writer, must parse to the same texts.
void CheckRoundTrip(const u8* bytes, const CacheEntry::HTTPHeader& header) {
    // A text that begins with a NUL reads as empty (String's rule): it has no round trip to keep.
    const u32 offsets[] = {header.iNameOffset, header.iLastModifiedOffset, header.iEntityTagOffset,
                           header.iContentLengthOffset};
    const u8 lengths[] = {header.iNameLength, header.iLastModifiedLength, header.iEntityTagLength,
                          header.iContentLengthLength};
    for (int i = 0; i < 4; ++i)
        if (lengths[i] && bytes[offsets[i]] == 0) return;
    CacheEntry entry;
    entry.sCacheName = CacheEntry::HeaderText(bytes, header.iNameOffset, header.iNameLength);
    entry.sLastModified = CacheEntry::HeaderText(bytes, header.iLastModifiedOffset, header.iLastModifiedLength);
    entry.sEntityTag = CacheEntry::HeaderText(bytes, header.iEntityTagOffset, header.iEntityTagLength);
    entry.sContentLength = CacheEntry::HeaderText(bytes, header.iContentLengthOffset, header.iContentLengthLength);
    Buffer rebuilt;
    entry.BuildHTTPHeader(header.iDayStamp, rebuilt);
    CacheEntry::HTTPHeader again;
    if (!CacheEntry::ParseHTTPHeader(rebuilt.GetData(), rebuilt.GetSize(), again)) return;  // texts with NULs
    if (again.iNameLength != header.iNameLength || again.iContentLengthLength != header.iContentLengthLength ||
        std::memcmp(rebuilt.GetData() + again.iContentLengthOffset, bytes + header.iContentLengthOffset,
                    header.iContentLengthLength) != 0)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& home = CacheFuzz::PrivateHome();
    if (home.empty()) return 0;
    const std::string path = home + "/cached";

    // The parser on an exact-size copy, so that a read past the bytes is caught.
    const u32 count = size > CacheEntry::kHeaderReadSize ? CacheEntry::kHeaderReadSize : u32(size);
    std::unique_ptr<u8[]> copy(new u8[count ? count : 1]);
    if (count) std::memcpy(copy.get(), data, count);
    CacheEntry::HTTPHeader header;
    if (CacheEntry::ParseHTTPHeader(copy.get(), count, header)) {
        if (header.iSize < CacheEntry::kMinHTTPHeaderSize || header.iSize > CacheEntry::kMaxAcceptedHeaderSize)
            __builtin_trap();
        CheckRoundTrip(copy.get(), header);
    }

    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return 0;
    if (size) fwrite(data, 1, size, file);
    fclose(file);
    const String file_path(path.c_str());
    CacheEntry entry;
    entry.sLocalPath = file_path;
    if (entry.LoadCacheHTTPHeader(file_path) && entry.iHeaderSize > CacheEntry::kMaxAcceptedHeaderSize)
        __builtin_trap();
    entry.LoadCacheEngineHeader(file_path);
    static CacheManager manager;
    manager.IsCacheFileValid(file_path);
    entry.CheckCacheHeader(FuzzInput::Text(data, size));
    return 0;
}
