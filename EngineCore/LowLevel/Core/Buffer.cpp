#include "EngineCore/LowLevel/Core/Buffer.h"

#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSourceFile = "EngineCore/LowLevel/Core/Buffer";
// Bytes handled at once when a key is applied.
const u32 kWordSize = 8;

void WarnNoMemory(u64 requested) {
    Log::WarningF(0, "Not enough memory to allocate buffer (%llu bytes requested)",
                  static_cast<unsigned long long>(requested));
}

// Returns the file's size, or -1 when it cannot be measured; the position is left where it was.
int64_t FileSize64(FILE* file) {
    const off_t position = ftello(file);
    if (position < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
    const off_t size = ftello(file);
    if (fseeko(file, position, SEEK_SET) != 0) return -1;
    return size;
}

// Reads up to `count` bytes at an absolute position; returns the bytes read, or 0 when the seek fails.
size_t ReadAt(void* out, u32 count, FILE* file, u64 position) {
    if (position > static_cast<u64>(INT64_MAX) || fseeko(file, static_cast<off_t>(position), SEEK_SET) != 0) return 0;
    return fread(out, 1, count, file);
}

}  // namespace

Buffer::Buffer() : iCapacity(0), iSize(0), pData(nullptr) {}

Buffer::Buffer(const Buffer& other) : iCapacity(0), iSize(0), pData(nullptr) { *this = other; }

Buffer::~Buffer() { Realloc(0); }

Buffer& Buffer::operator=(const Buffer& other) {
    if (&other == this) return *this;
    if (other.iSize == iSize) {
        if (iSize) std::memcpy(pData, other.pData, iSize);
        return *this;
    }
    Realloc(0);
    if (other.iSize && Realloc(other.iSize)) {
        std::memcpy(pData, other.pData, other.iSize);
        iSize = other.iSize;
    }
    return *this;
}

bool Buffer::Realloc(u32 capacity) {
    if (capacity == iCapacity) return true;
    if (capacity == 0) {
        Memory::OptimizedFreeWithHeader(pData, iCapacity);
        pData = nullptr;
        iCapacity = 0;
        iSize = 0;
        return true;
    }
    // Resized in place where the heap can: a large block is remapped rather
    // than copied into fresh pages, which keeps a growing file cheap.
    u8* block = static_cast<u8*>(
        Memory::OptimizedReallocWithHeader(pData, iCapacity, capacity, capacity, 0, kSourceFile, __LINE__));
    if (!block) {
        WarnNoMemory(capacity);
        return false;
    }
    if (iSize > capacity) iSize = capacity;
    pData = block;
    iCapacity = capacity;
    return true;
}

bool Buffer::Overlaps(const void* data) const {
    const uintptr_t at = reinterpret_cast<uintptr_t>(data);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(pData);
    return pData && at >= begin && at < begin + iCapacity;
}

bool Buffer::CopyOwnBytes(u32 count, const void* data, Buffer& copy) const {
    const u64 start = static_cast<u64>(static_cast<const u8*>(data) - pData);
    // Bytes of this block beyond the data are not the caller's to copy.
    if (start + count > iSize) return false;
    return copy.AddData(count, data);
}

bool Buffer::Reserve(u32 n) {
    if (n <= iCapacity) return true;
    return Realloc(n);
}

bool Buffer::FreeExtra() {
    if (!pData) return true;
    return Realloc(iSize);
}

bool Buffer::AddData(u32 count, const void* data) {
    if (count == 0) return true;
    if (data && Overlaps(data)) {
        // Growing would free the bytes being appended: take them out first.
        Buffer copy;
        return CopyOwnBytes(count, data, copy) && AddData(count, copy.pData);
    }
    const u64 size = static_cast<u64>(iSize) + count;
    if (size > UINT32_MAX) {
        WarnNoMemory(size);
        return false;
    }
    if (size > iCapacity && !Realloc(static_cast<u32>(size))) return false;
    if (data) std::memcpy(pData + iSize, data, count);
    iSize = static_cast<u32>(size);
    return true;
}

bool Buffer::InsertHoleAt(u32 count, u32 offset) {
    if (offset > iSize) return false;
    if (count == 0) return true;
    const u64 size = static_cast<u64>(iSize) + count;
    if (size > UINT32_MAX) {
        WarnNoMemory(size);
        return false;
    }
    if (size > iCapacity && !Realloc(static_cast<u32>(size))) return false;
    std::memmove(pData + offset + count, pData + offset, iSize - offset);
    iSize = static_cast<u32>(size);
    return true;
}

bool Buffer::InsertDataAt(u32 count, const void* data, u32 offset) {
    if (count == 0) return offset <= iSize;
    if (!data || offset > iSize) return false;
    if (offset == iSize) return AddData(count, data);
    if (Overlaps(data)) {
        Buffer copy;
        return CopyOwnBytes(count, data, copy) && InsertDataAt(count, copy.pData, offset);
    }
    if (!InsertHoleAt(count, offset)) return false;
    std::memcpy(pData + offset, data, count);
    return true;
}

bool Buffer::WriteDataAt(u32 count, const void* data, u32 offset) {
    if (!data && count) return false;
    if (data && count && Overlaps(data)) {
        Buffer copy;
        return CopyOwnBytes(count, data, copy) && WriteDataAt(count, copy.pData, offset);
    }
    const u64 end = static_cast<u64>(offset) + count;
    if (end > UINT32_MAX) {
        WarnNoMemory(end);
        return false;
    }
    if (end > iCapacity && !Realloc(static_cast<u32>(end))) return false;
    // Bytes between the old end and the offset would otherwise be whatever the heap held.
    if (offset > iSize) std::memset(pData + iSize, 0, offset - iSize);
    if (count) std::memcpy(pData + offset, data, count);
    if (end > iSize) iSize = static_cast<u32>(end);
    return true;
}

void Buffer::Swap(Buffer& other) {
    std::swap(iCapacity, other.iCapacity);
    std::swap(iSize, other.iSize);
    std::swap(pData, other.pData);
}

bool Buffer::RemoveLeft(u32 count) {
    const u32 n = count < iSize ? count : iSize;
    if (n == 0) return true;
    std::memmove(pData, pData + n, iSize - n);
    iSize -= n;
    return true;
}

bool Buffer::RemoveMid(u32 from, u32 to) {
    if (from > to || to > iSize) return false;
    if (from == to) return true;
    std::memmove(pData + from, pData + to, iSize - to);
    iSize -= to - from;
    return true;
}

bool Buffer::Mid(u32 from, u32 to, Buffer* out) const {
    if (!out || from > to || to > iSize) return false;
    const u32 n = to - from;
    if (out == this) {
        Buffer* self = const_cast<Buffer*>(this);
        if (n) std::memmove(self->pData, self->pData + from, n);
        self->iSize = n;
        return true;
    }
    if (n > out->iCapacity) {
        // The old content is replaced anyway: nothing to carry over into the new block.
        const u32 oldSize = out->iSize;
        out->iSize = 0;
        if (!out->Realloc(n)) {
            out->iSize = oldSize;
            return false;
        }
    }
    if (n) std::memcpy(out->pData, pData + from, n);
    out->iSize = n;
    return true;
}

u32 Buffer::FindData(u32 count, const u8* pattern, u32 start) const {
    if (!pattern || iSize <= start || iSize < count || start > iSize - count) return kNotFound;
    if (count == 0) return start;
    const u32 last = iSize - count;
    for (u32 at = start; at <= last;) {
        const void* hit = std::memchr(pData + at, pattern[0], last - at + 1);
        if (!hit) return kNotFound;
        at = static_cast<u32>(static_cast<const u8*>(hit) - pData);
        if (std::memcmp(pData + at, pattern, count) == 0) return at;
        ++at;
    }
    return kNotFound;
}

void Buffer::ApplyKey(u32 keyLength, const void* key, u32 offset, u32 count, u32 keyOffset) {
    if (!key || keyLength == 0 || offset >= iSize) return;
    const u32 n = iSize - offset < count ? iSize - offset : count;
    const u8* keyBytes = static_cast<const u8*>(key);
    u32 k = keyOffset % keyLength;
    u8* bytes = pData + offset;
    u32 i = 0;
    // Packs scramble megabytes with 4-byte keys: a key that divides a word is
    // applied a word at a time, from a word of the key already in phase.
    if (kWordSize % keyLength == 0 && n >= kWordSize) {
        u8 pattern[kWordSize];
        for (u32 j = 0; j < kWordSize; ++j) pattern[j] = keyBytes[(k + j) % keyLength];
        u64 word;
        std::memcpy(&word, pattern, kWordSize);
        for (; i + kWordSize <= n; i += kWordSize) {
            u64 data;
            std::memcpy(&data, bytes + i, kWordSize);
            data ^= word;
            std::memcpy(bytes + i, &data, kWordSize);
        }
    }
    for (; i < n; ++i) {
        bytes[i] ^= keyBytes[k];
        if (++k == keyLength) k = 0;
    }
}

bool Buffer::LoadFromFile(FILE* file, u32 offset, u32 maxSize) {
    if (!file) return false;
    clearerr(file);
    const int64_t fileSize = FileSize64(file);
    if (fileSize < 0) {
        Log::ErrorF(0, "Cannot measure the file to load into a buffer");
        return false;
    }
    if (static_cast<u64>(fileSize) < offset) {
        // A load replaces the content: one that finds nothing at the offset leaves the buffer empty.
        iSize = 0;
        return false;
    }
    u64 n = static_cast<u64>(fileSize) - offset;
    if (maxSize && n > maxSize) n = maxSize;
    if (n == 0) {
        iSize = 0;
        return true;
    }
    if (n > UINT32_MAX) {
        // A window of a larger file loads; the whole of it cannot fit a buffer's 32-bit size.
        Log::ErrorF(0, "File too large to load into a buffer (%llu bytes from offset %u)",
                    static_cast<unsigned long long>(n), offset);
        return false;
    }
    const u32 wanted = static_cast<u32>(n);
    if (wanted > iCapacity) {
        // The content is replaced, so nothing is copied; a failed growth keeps it as it was.
        const u32 oldSize = iSize;
        iSize = 0;
        if (!Realloc(wanted)) {
            iSize = oldSize;
            return false;
        }
    }
    u32 done = 0;
    while (done < wanted) {
        const u32 chunk = wanted - done < kFileReadChunkSize ? wanted - done : kFileReadChunkSize;
        const size_t got = ReadAt(pData + done, chunk, file, static_cast<u64>(offset) + done);
        if (got == 0) break;
        done += static_cast<u32>(got);
    }
    if (done < wanted && ferror(file)) {
        Log::ErrorF(0, "Failed to read file into buffer (%u of %u bytes read)", done, wanted);
        iSize = 0;
        return false;
    }
    // A file that ends before its measured size gives the bytes it really had.
    iSize = done;
    return true;
}

bool Buffer::LoadFromFile(const char* path, u32 offset, u32 maxSize) {
    if (!path) return false;
    // Only a regular file is read: a FIFO or a device under the name would hold the caller for ever.
    String reason;
    FILE* file = FileUtils::OpenRegularFile(String(path), reason);
    if (!file) return false;
    const bool result = LoadFromFile(file, offset, maxSize);
    fclose(file);
    return result;
}

bool Buffer::WriteToFile(const char* path, const char* mode) const {
    if (!path) return false;
    FILE* file = fopen(path, mode);
    if (!file) return false;
    bool result = !iSize || fwrite(pData, 1, iSize, file) == iSize;
    // A write that only fails when flushed is still a failed write.
    if (fclose(file) != 0) result = false;
    return result;
}

bool Buffer::DumpToFile(const char* path) const { return WriteToFile(path, "wb"); }

bool Buffer::AppendToFile(const char* path) const { return WriteToFile(path, "ab"); }

bool _FSIZE(FILE* file, u32& size) {
    size = 0;
    if (!file) {
        Log::Error(0, "Cannot measure a file that is not open");
        return false;
    }
    const int64_t measured = FileSize64(file);
    if (measured < 0) {
        Log::Error(0, "Cannot measure the size of a file");
        return false;
    }
    // Every size the engine keeps is 32 bits: a larger file is refused rather
    // than given a size that is not its own.
    if (measured > static_cast<int64_t>(UINT32_MAX)) {
        Log::ErrorF(0, "File too large (%lld bytes; at most %u are supported)", static_cast<long long>(measured),
                    UINT32_MAX);
        return false;
    }
    size = static_cast<u32>(measured);
    return true;
}

u32 _FREAD(void* buffer, u32 size, u32 count, FILE* file, u32 offset) {
    if (!buffer || !file || fseeko(file, offset, SEEK_SET) != 0) return 0;
    return static_cast<u32>(fread(buffer, size, count, file));
}

void strreverse(char* begin, char* end) {
    if (!begin || !end) return;
    while (begin < end) {
        const char c = *begin;
        *begin++ = *end;
        *end-- = c;
    }
}

char* itoa(int value, char* buffer, int base) {
    if (!buffer) return buffer;
    static const char kDigits[] = "0123456789abcdef";
    char* p = buffer;
    if (base < 2 || base > 16) {
        *p = 0;
        return buffer;
    }
    int rest = value;
    do {
        // The remainder of a negative value is negative: its magnitude picks the digit, so INT_MIN needs no negation.
        const int remainder = rest % base;
        *p++ = kDigits[remainder < 0 ? -remainder : remainder];
        rest /= base;
    } while (rest != 0);
    if (value < 0 && base == 10) *p++ = '-';
    strreverse(buffer, p - 1);
    *p = 0;
    return buffer;
}

}  // namespace EngineCore
}  // namespace Veltane
