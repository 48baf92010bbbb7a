#include "EngineCore/LowLevel/Core/File.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Wave.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSourceFile = "EngineCore/LowLevel/Core/File";

// Room for any "%d" or "%.3f" of a 32-bit value (a float's 39 integer digits included).
const u32 kTextScratchSize = 64;

// Bytes of a stored 32-bit number.
const u32 kU32Bytes = 4;

// The scratch block for compressing n bytes: n + n / 1000 + 32 always holds a
// level-9 zlib stream of them.
u64 CompressionScratchSize(u64 n) { return n + n / 1000 + 32; }

u32 FloatBits(float value) {
    u32 bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float FloatFromBits(u32 bits) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

}  // namespace

File::File()
    : iCursor(0),
      iStreamOffset(0),
      iTotalSize(0),
      bBinary(0),
      bOpen(0),
      bOpenedThroughCache(0),
      bReadOnly(0),
      bSkipSeparators(1),
      iUnenteredSections(0),
      iStreamState(0),
      iSizeAtLock(0),
      bReadError(0),
      bWriteError(0),
      pHeldEntry(nullptr),
      pHeldData(nullptr),
      iHeldSize(0) {}

File::~File() {
    Close();
    ReleaseHeldEntry();
}

void File::TakeHeldBytes() {
    if (!pHeldEntry) return;
    oData.SetDataSize(0);
    // Without memory for the copy the file holds nothing, as a load that could not copy would.
    if (!oData.AddData(iHeldSize, pHeldData)) oData.SetDataSize(0);
    ReleaseHeldEntry();
}

void File::ReleaseHeldEntry() {
    if (!pHeldEntry) return;
    FileManager::ReleaseEntry(pHeldEntry);
    pHeldEntry = nullptr;
    pHeldData = nullptr;
    iHeldSize = 0;
}

// ---------------------------------------------------------------------------
// Bytes at the cursor

bool File::WriteBytes(const void* data, u32 count) {
    if (count == 0) return true;
    if (pHeldEntry) TakeHeldBytes();
    const u64 end = static_cast<u64>(iCursor) + count;
    if (end > UINT32_MAX) {
        if (!bWriteError) Log::WarningF(kLogCategoryLoadSave, "File '%s' cannot grow past 4 GB", oName.CStr());
        bWriteError = 1;
        return false;
    }
    if (end > oData.GetCapacity()) {
        // The data grows by doubling: a saver that runs past its reservation
        // must not copy the whole file again on every value it writes.
        u64 capacity = static_cast<u64>(oData.GetCapacity()) * 2;
        if (capacity < end) capacity = end;
        if (capacity > UINT32_MAX) capacity = UINT32_MAX;
        oData.Reserve(static_cast<u32>(capacity));
    }
    // Where the doubled block was refused, WriteDataAt still tries the exact size.
    if (!oData.WriteDataAt(count, data, iCursor)) {
        bWriteError = 1;
        return false;
    }
    iCursor = static_cast<u32>(end);
    return true;
}

bool File::ReadBytes(void* out, u32 count) {
    if (count == 0) return true;
    const u32 size = ReadEnd();
    if (iCursor > size || size - iCursor < count) {
        std::memset(out, 0, count);
        FailRead();
        return false;
    }
    std::memcpy(out, ReadData() + iCursor, count);
    iCursor += count;
    return true;
}

template <u32 N>
bool File::ReadFixed(u8* out) {
    const u32 size = ReadEnd();
    if (iCursor > size || size - iCursor < N) return ReadBytes(out, N);
    std::memcpy(out, ReadData() + iCursor, N);
    iCursor += N;
    return true;
}

void File::RaiseReadError() {
    if (!bReadError) {
        Log::WarningF(kLogCategoryLoadSave, "Read past the end of %sfile '%s'",
                      aSections.GetCount() ? "a section of " : "", oName.CStr());
    }
    bReadError = 1;
}

void File::FailRead() {
    RaiseReadError();
    iCursor = ReadEnd();
}

void File::WriteRawU32(u32 value) {
    const u8 bytes[kU32Bytes] = {static_cast<u8>(value), static_cast<u8>(value >> 8), static_cast<u8>(value >> 16),
                                 static_cast<u8>(value >> 24)};
    WriteBytes(bytes, kU32Bytes);
}

u32 File::ReadRawU32() {
    u8 b[kU32Bytes];
    ReadFixed<kU32Bytes>(b);
    return static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8 | static_cast<u32>(b[2]) << 16 |
           static_cast<u32>(b[3]) << 24;
}

void File::AssignStoredChars(String& out, const u8* characters, u32 length) {
    out.Empty();
    // Stored characters end at a NUL, as a C string would: a String never holds one.
    const char* text = reinterpret_cast<const char*>(characters);
    const size_t n = strnlen(text, length);
    if (n) out.AddData(static_cast<u32>(n), text);
}

// ---------------------------------------------------------------------------
// Text mode

void File::WriteText(const char* text) { WriteBytes(text, static_cast<u32>(std::strlen(text))); }

void File::WriteTextChar(u32 value) {
    const char c = static_cast<char>(value & 0xFF);
    if (c) WriteBytes(&c, 1);
}

void File::WriteTextFloat(float value) {
    char text[kTextScratchSize];
    std::snprintf(text, sizeof(text), "%.3f", static_cast<double>(value));
    WriteText(text);
}

u8 File::ReadTextChar(u8 endValue) {
    if (iCursor >= ReadEnd()) {
        FailRead();
        return endValue;
    }
    return ReadData()[iCursor++];
}

void File::CopyTextAtCursor(char* text) const {
    const u32 size = ReadEnd();
    const u32 left = iCursor < size ? size - iCursor : 0;
    const u32 n = left < kTextScratchSize - 1 ? left : kTextScratchSize - 1;
    if (n) std::memcpy(text, ReadData() + iCursor, n);
    text[n] = 0;
}

s32 File::ReadTextInt() {
    char text[kTextScratchSize];
    CopyTextAtCursor(text);
    char* end = text;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text) {
        FailRead();
        return 0;
    }
    iCursor += static_cast<u32>(end - text);
    return static_cast<s32>(static_cast<u32>(value));
}

float File::ReadTextFloat() {
    char text[kTextScratchSize];
    CopyTextAtCursor(text);
    char* end = text;
    const float value = std::strtof(text, &end);
    if (end == text) {
        FailRead();
        return 0.0f;
    }
    iCursor += static_cast<u32>(end - text);
    return value;
}

void File::ReadTextToken(String& out) {
    out.Empty();
    const u32 size = ReadEnd();
    const u8* data = ReadData();
    const char* separators = oSeparators.CStr();
    const u32 separatorCount = oSeparators.GetLength();
    auto isSeparator = [&](u8 c) { return separatorCount && std::memchr(separators, c, separatorCount) != nullptr; };

    u32 start = iCursor < size ? iCursor : size;
    if (bSkipSeparators) {
        while (start < size && isSeparator(data[start])) ++start;
    }
    u32 end = start;
    while (end < size && !isSeparator(data[end])) ++end;
    if (end > start) AssignStoredChars(out, data + start, end - start);
    // The separator that ended the token is consumed with it.
    iCursor = end < size ? end + 1 : size;
}

// ---------------------------------------------------------------------------
// Writers

File& File::operator<<(unsigned char value) {
    if (bBinary)
        WriteBytes(&value, 1);
    else
        WriteTextChar(value);
    return *this;
}

File& File::operator<<(signed char value) { return *this << static_cast<unsigned char>(value); }

File& File::operator<<(unsigned short value) {
    if (bBinary) {
        const u8 bytes[2] = {static_cast<u8>(value), static_cast<u8>(value >> 8)};
        WriteBytes(bytes, 2);
    } else {
        WriteTextChar(value);
    }
    return *this;
}

File& File::operator<<(short value) {
    if (bBinary) return *this << static_cast<unsigned short>(value);
    char text[kTextScratchSize];
    std::snprintf(text, sizeof(text), "%d", value);
    WriteText(text);
    return *this;
}

File& File::operator<<(unsigned int value) {
    if (bBinary)
        WriteRawU32(value);
    else
        WriteTextChar(value);
    return *this;
}

File& File::operator<<(int value) { return *this << static_cast<unsigned int>(value); }

File& File::operator<<(float value) {
    if (bBinary)
        WriteRawU32(FloatBits(value));
    else
        WriteTextFloat(value);
    return *this;
}

File& File::operator<<(const String& value) {
    if (bBinary) WriteRawU32(value.GetLength());
    WriteBytes(value.GetBuffer(), value.GetLength());
    return *this;
}

File& File::operator<<(const Vector2& value) {
    *this << value.x;
    if (!bBinary) WriteText(" ");
    return *this << value.y;
}

File& File::operator<<(const Vector3& value) {
    *this << value.x;
    if (!bBinary) WriteText(" ");
    *this << value.y;
    if (!bBinary) WriteText(" ");
    return *this << value.z;
}

File& File::operator<<(const Quaternion& value) {
    *this << value.x;
    if (!bBinary) WriteText(" ");
    *this << value.y;
    if (!bBinary) WriteText(" ");
    *this << value.z;
    if (!bBinary) WriteText(" ");
    return *this << value.w;
}

File& File::operator<<(const Wave& value) {
    return *this << value.iType << value.iReserved8 << value.iReserved16 << value.fBase << value.fAmplitude
                 << value.fPhase << value.fFrequency;
}

File& File::operator<<(const FileUtils::FileTime& value) {
    return *this << value.iYear << value.iMonth << value.iWeekDay << value.iDay << value.iHour << value.iMinute
                 << value.iSecond << value.iMilliseconds;
}

// ---------------------------------------------------------------------------
// Readers

File& File::operator>>(unsigned char& value) {
    if (bBinary)
        ReadFixed<1>(&value);
    else
        value = ReadTextChar(0xFF);
    return *this;
}

File& File::operator>>(signed char& value) {
    if (bBinary) {
        u8 byte;
        ReadFixed<1>(&byte);
        value = static_cast<signed char>(byte);
    } else {
        value = static_cast<signed char>(ReadTextChar(0xFF));
    }
    return *this;
}

File& File::operator>>(unsigned short& value) {
    if (bBinary) {
        u8 b[2];
        ReadFixed<2>(b);
        value = static_cast<unsigned short>(b[0] | b[1] << 8);
    } else {
        value = static_cast<unsigned short>(ReadTextInt());
    }
    return *this;
}

File& File::operator>>(short& value) {
    unsigned short bits;
    *this >> bits;
    value = static_cast<short>(bits);
    return *this;
}

File& File::operator>>(unsigned int& value) {
    value = bBinary ? ReadRawU32() : static_cast<u32>(ReadTextInt());
    return *this;
}

File& File::operator>>(int& value) {
    value = bBinary ? static_cast<int>(ReadRawU32()) : ReadTextInt();
    return *this;
}

File& File::operator>>(float& value) {
    value = bBinary ? FloatFromBits(ReadRawU32()) : ReadTextFloat();
    return *this;
}

// A plain string is a bounded one whose bound no stored length can pass.
File& File::operator>>(String& value) { return GetSecureString(value, UINT32_MAX); }

File& File::operator>>(Vector2& value) { return *this >> value.x >> value.y; }

File& File::operator>>(Vector3& value) { return *this >> value.x >> value.y >> value.z; }

File& File::operator>>(Quaternion& value) { return *this >> value.x >> value.y >> value.z >> value.w; }

File& File::operator>>(Wave& value) {
    return *this >> value.iType >> value.iReserved8 >> value.iReserved16 >> value.fBase >> value.fAmplitude >>
           value.fPhase >> value.fFrequency;
}

File& File::operator>>(FileUtils::FileTime& value) {
    return *this >> value.iYear >> value.iMonth >> value.iWeekDay >> value.iDay >> value.iHour >> value.iMinute >>
           value.iSecond >> value.iMilliseconds;
}

// ---------------------------------------------------------------------------
// Raw and compressed blocks

File& File::WriteBuffer(const void* data, unsigned int elementSize, unsigned int count) {
    if (!data || elementSize == 0 || count == 0) return *this;
    const u64 n = static_cast<u64>(elementSize) * count;
    if (n > UINT32_MAX) {
        bWriteError = 1;
        return *this;
    }
    WriteBytes(data, static_cast<u32>(n));
    return *this;
}

File& File::ReadBuffer(void* out, unsigned int elementSize, unsigned int count) {
    if (!out || elementSize == 0 || count == 0) return *this;
    const u64 n = static_cast<u64>(elementSize) * count;
    const u32 size = ReadEnd();
    const u32 available = iCursor < size ? size - iCursor : 0;
    const u32 copied = n < available ? static_cast<u32>(n) : available;
    if (copied) std::memcpy(out, ReadData() + iCursor, copied);
    iCursor += copied;
    if (copied < n) FailRead();
    return *this;
}

File& File::SkipBytes(unsigned int count) {
    const u32 size = ReadEnd();
    const u32 available = iCursor < size ? size - iCursor : 0;
    if (count > available)
        FailRead();
    else
        iCursor += count;
    return *this;
}

File& File::WriteCompressedBuffer(const void* data, unsigned int elementSize, unsigned int count) {
    if (!data || elementSize == 0 || count == 0) return *this;
    const u64 n = static_cast<u64>(elementSize) * count;
    const u64 scratchSize = CompressionScratchSize(n);
    u8* scratch = nullptr;
    if (scratchSize <= UINT32_MAX)
        scratch = static_cast<u8*>(Memory::OptimizedMalloc(static_cast<u32>(scratchSize), 0, kSourceFile, __LINE__));
    unsigned int compressedSize = static_cast<unsigned int>(scratchSize);
    if (scratch && Compressor::CompressZLIB(static_cast<const unsigned char*>(data), static_cast<unsigned int>(n),
                                            scratch, &compressedSize)) {
        *this << compressedSize;
        WriteBytes(scratch, compressedSize);
    } else {
        // Readers take a length of 0 as "no block"; the data itself is lost.
        Log::WarningF(kLogCategoryLoadSave, "Could not compress a block of file '%s'", oName.CStr());
        bWriteError = 1;
        *this << 0u;
    }
    if (scratch) Memory::OptimizedFree(scratch, static_cast<u32>(scratchSize));
    return *this;
}

File& File::ReadCompressedBuffer(void* out, unsigned int elementSize, unsigned int count) {
    if (!out || elementSize == 0 || count == 0) return *this;
    const u64 n = static_cast<u64>(elementSize) * count;
    unsigned int length = 0;
    *this >> length;
    const u32 size = ReadEnd();
    const u32 available = iCursor < size ? size - iCursor : 0;
    if (length > available) {
        std::memset(out, 0, n);
        FailRead();
        return *this;
    }
    unsigned int produced = static_cast<unsigned int>(n);
    const bool inflated = n <= UINT32_MAX && length &&
                          Compressor::DecompressZLIB(ReadData() + iCursor, length,
                                                     static_cast<unsigned char*>(out), &produced) &&
                          produced == n;
    iCursor += length;
    if (!inflated) {
        // Half an inflated block would pass for data: the caller gets zeros and the error.
        std::memset(out, 0, n);
        if (!bReadError)
            Log::WarningF(kLogCategoryLoadSave, "Could not decompress a block of file '%s'", oName.CStr());
        bReadError = 1;
    }
    return *this;
}

// ---------------------------------------------------------------------------
// Sections
//
// Section sizes are stored as little-endian 32-bit numbers in either mode:
// a text form of them could not be read back.

bool File::BeginWriteSection() {
    if (iUnenteredSections) {
        ++iUnenteredSections;
        return false;
    }
    const Section section = {iCursor, 0, UINT32_MAX};
    if (aSections.Add(section) == Array<Section, 0>::kInvalidIndex) {
        // Its end must not close the section around it.
        ++iUnenteredSections;
        bWriteError = 1;
        return false;
    }
    WriteRawU32(0);
    return true;
}

bool File::EndWriteSection() {
    if (iUnenteredSections) {
        --iUnenteredSections;
        return false;
    }
    const u32 count = aSections.GetCount();
    if (count == 0) return false;
    Section& section = aSections[count - 1];
    const u64 contentStart = static_cast<u64>(section.iStart) + kU32Bytes;
    section.iSize = iCursor > contentStart ? static_cast<u32>(iCursor - contentStart) : 0;
    iCursor = section.iStart;
    WriteRawU32(section.iSize);
    const u64 end = contentStart + section.iSize;
    iCursor = end < ReadSize() ? static_cast<u32>(end) : ReadSize();
    aSections.RemoveAt(count - 1, 1);
    return true;
}

bool File::BeginReadSection() {
    if (iUnenteredSections) {
        ++iUnenteredSections;
        RaiseReadError();
        return false;
    }
    // A section lies within the one that holds it: one that claims more is cut at the holder's end, so that the
    // holder's next record is never read as this one's content.
    const u32 holderEnd = ReadEnd();
    Section section = {iCursor, 0, 0};
    bool whole = iCursor <= holderEnd && holderEnd - iCursor >= kU32Bytes;
    section.iSize = ReadRawU32();  // a short size field leaves the cursor at the holder's end
    const u32 available = holderEnd - iCursor;
    if (section.iSize > available) {
        if (whole) {
            Log::WarningF(kLogCategoryLoadSave, "Section at %u of file '%s' claims %u bytes more than it can hold",
                          section.iStart, oName.CStr(), section.iSize - available);
        }
        section.iSize = available;
        RaiseReadError();
        whole = false;
    }
    section.iEnd = iCursor + section.iSize;
    if (aSections.Add(section) == Array<Section, 0>::kInvalidIndex) {
        // Without its record the section cannot be bounded: its holder is read no further, and its end must not
        // close the holder.
        ++iUnenteredSections;
        FailRead();
        return false;
    }
    return whole;
}

bool File::EndReadSection() {
    if (iUnenteredSections) {
        --iUnenteredSections;
        return false;
    }
    const u32 count = aSections.GetCount();
    if (count == 0) return false;
    const u32 end = aSections[count - 1].iEnd;
    iCursor = end < ReadSize() ? end : ReadSize();
    aSections.RemoveAt(count - 1, 1);
    return true;
}

u32 File::GetReadableSize() const {
    const u32 end = ReadEnd();
    return end > iCursor ? end - iCursor : 0;
}

u32 File::GetCurrentSectionSize() const {
    const u32 count = aSections.GetCount();
    return count ? aSections[count - 1].iSize : 0;
}

// ---------------------------------------------------------------------------
// Strings with a bound, the stream lock

File& File::GetSecureString(String& out, unsigned int maxLength) {
    if (!bBinary) {
        ReadTextToken(out);
        return *this;
    }
    out.Empty();
    const u32 length = ReadRawU32();
    if (length == 0 || length > maxLength) return *this;
    if (length > GetReadableSize()) {
        FailRead();
        return *this;
    }
    AssignStoredChars(out, ReadData() + iCursor, length);
    iCursor += length;
    return *this;
}

bool File::LockStream(bool lock) {
    if (lock) {
        oStreamLock.Lock();
        iSizeAtLock = oData.GetSize();
        return true;
    }
    const bool madeRoom = IsStreaming() && oData.GetSize() < iSizeAtLock;
    oStreamLock.Unlock();
    // The consumer has made room in the window: the manager's thread need not wait for its next poll.
    FileManager* manager = madeRoom ? Kernel::GetInstance()->GetFileManager() : nullptr;
    if (manager) manager->WakeUp();
    return true;
}

// ---------------------------------------------------------------------------
// Opening, saving and closing

namespace {

// The window a stream holds at most.
const u32 kStreamWindowSize = FileManager::kMaxEntrySize;
// OpenForSave halves a refused reservation at most this many times.
const u32 kReserveAttempts = 8;
// The least download progress a whole file needs; a stream takes whatever the cache has.
const float kWholeFileProgress = 1.0f;
const float kStreamProgress = 0.0f;

// The kernel's file manager, or null when there is none.
FileManager* TheFileManager() { return Kernel::GetInstance()->GetFileManager(); }

// Whether loads and saves feed the precache: only the runtime player keeps files it has seen.
bool FeedsPrecache() { return Kernel::GetInstance()->GetMode() == Kernel::kModeRuntime; }

}  // namespace

File::OpenCacheFileCallback File::pOpenCacheFileCallback = nullptr;
void* File::pOpenCacheFileCallbackOwner = nullptr;
File::CloseCacheFileCallback File::pCloseCacheFileCallback = nullptr;
void* File::pCloseCacheFileCallbackOwner = nullptr;

u32 File::GetCRC(const String& name) {
    FileManager* manager = TheFileManager();
    return manager ? manager->GetCRCInPackFile(name) : 0;
}

void File::SetOpenCacheFileCallback(OpenCacheFileCallback callback, void* owner) {
    pOpenCacheFileCallback = callback;
    pOpenCacheFileCallbackOwner = owner;
}

void File::SetCloseCacheFileCallback(CloseCacheFileCallback callback, void* owner) {
    pCloseCacheFileCallback = callback;
    pCloseCacheFileCallbackOwner = owner;
}

bool File::OpenForLoad(const char* name, bool binary, const char* separators, bool skipSeparators, char** packName,
                       bool stream) {
    // Copied first: the name may be this file's own, which a new load replaces.
    String owned(name);
    return OpenForLoad(std::move(owned), binary, separators, skipSeparators, packName, stream);
}

bool File::OpenForLoad(String&& name, bool binary, const char* separators, bool skipSeparators, char** packName,
                       bool stream) {
    if (IsOpen()) {
        // An open stream answers again for its own name only; another name is another file.
        if (IsStreaming() && oRequestedName == name) return true;
        Close();
    }
    ResetForLoad(name, binary, separators, skipSeparators, stream);
    FileManager* manager = TheFileManager();

    bool fromMemory = false;
    if (manager) fromMemory = LoadFromPrecache(manager, stream) || LoadFromPackFiles(manager, packName, stream);
    if (!fromMemory && pOpenCacheFileCallback) fromMemory = LoadFromHostCache(manager, stream);
    const bool found = fromMemory || LoadFromDisk(oName, manager, stream) ||
                       LoadUnderWorkPath(manager, stream) || LoadUnderWorkPathFolders(manager, stream);
    bOpen = found;
    if (!found) {
        // Whatever a source left behind before it failed is not the file.
        ReleaseHeldEntry();
        oData.SetDataSize(0);
        oData.FreeExtra();
        return false;
    }
    // A whole file read from disk is kept in memory so that its next load costs no disk access.
    if (!fromMemory && !stream && manager && FeedsPrecache()) manager->PushEntry(oName, oData.GetSize(), oData.GetData());
    return true;
}

void File::ResetForLoad(String& name, bool binary, const char* separators, bool skipSeparators, bool stream) {
    bBinary = binary;
    bReadOnly = true;
    bOpenedThroughCache = false;
    if (separators && *separators)
        oSeparators = separators;
    else
        oSeparators.Empty();
    bSkipSeparators = skipSeparators;
    iCursor = 0;
    iStreamOffset = 0;
    iTotalSize = 0;
    iStreamState = 0;
    bReadError = 0;
    bWriteError = 0;
    oName.Swap(name);
    // Only a stream is asked for again under the requested name (a refill, a second open of the same stream);
    // whatever else opens is named by oName alone.
    if (stream)
        oRequestedName = oName;
    else
        oRequestedName.Empty();
    ReleaseHeldEntry();
    oData.SetDataSize(0);
}

bool File::LoadFromPrecache(FileManager* manager, bool stream) {
    FileManagerEntry* entry = manager->HoldPreloadedFile(oName);
    if (!entry) return false;
    const u32 size = entry->oData.GetSize();
    const u32 offset = iStreamOffset < size ? iStreamOffset : size;
    u32 count = size - offset;
    if (stream && count > kStreamWindowSize) count = kStreamWindowSize;
    oData.SetDataSize(0);
    pHeldEntry = entry;
    pHeldData = entry->oData.GetData() + offset;
    iHeldSize = count;
    // The precache holds whole files: what it gives never streams.
    iTotalSize = count;
    return true;
}

bool File::LoadFromPackFiles(FileManager* manager, char** packName, bool stream) {
    if (!manager->OpenFileInPackFile(oName, &oData, iTotalSize, packName, iStreamOffset,
                                     stream ? kStreamWindowSize : 0))
        return false;
    if (stream && oData.GetSize() == kStreamWindowSize) StartStreaming(manager, kStreamSourcePack);
    return true;
}

bool File::LoadFromHostCache(FileManager* manager, bool stream) {
    LockStream(true);
    const String asked(oName);
    float progress = stream ? kStreamProgress : kWholeFileProgress;
    bool open = pOpenCacheFileCallback(oName, &oData, &progress, iStreamOffset, iTotalSize,
                                       pOpenCacheFileCallbackOwner);
    if (open) {
        u8 source = 0;
        if (progress > 0.0f && oName == asked) {
            source = kStreamSourceCacheMemory;
        } else if (progress > 0.0f) {
            // The cache named its local copy: the body starts at the offset it gave.
            const bool loaded = LoadCacheFileBody(manager, stream);
            source = loaded ? kStreamSourceCacheFile : 0;
            open = loaded || stream;
        }
        iStreamState = source;
        if (stream && open) StartStreaming(manager, source);
    }
    LockStream(false);
    bOpenedThroughCache = open;
    return open;
}

bool File::LoadCacheFileBody(FileManager* manager, bool stream) {
    const u32 window = stream ? kStreamWindowSize : 0;
    bool loaded = manager && manager->OpenFileInPrecache(oName, &oData, iStreamOffset, window);
    if (!loaded && FileUtils::FileExists(oName)) loaded = oData.LoadFromFile(oName.CStr(), iStreamOffset, window);
    if (!loaded) return false;
    u32 fileSize = 0;
    if (!stream)
        iTotalSize = oData.GetSize();
    else if (FileUtils::GetFileSize(oName, fileSize))
        iTotalSize = fileSize > iStreamOffset ? fileSize - iStreamOffset : 0;
    return true;
}

bool File::LoadFromDisk(const String& path, FileManager* manager, bool stream) {
    if (!FileUtils::FileExists(path)) return false;
    if (!stream) {
        if (!oData.LoadFromFile(path.CStr(), 0, 0)) return false;
        iTotalSize = oData.GetSize();
        return true;
    }
    u32 fileSize = 0;
    if (!FileUtils::GetFileSize(path, fileSize) || !oData.LoadFromFile(path.CStr(), iStreamOffset, kStreamWindowSize))
        return false;
    iTotalSize = fileSize;
    if (oData.GetSize() == kStreamWindowSize) StartStreaming(manager, kStreamSourceDisk);
    return true;
}

bool File::LoadUnderWorkPath(FileManager* manager, bool stream) {
    const String& workPath = Kernel::GetInstance()->GetWorkPath();
    // Under an empty work path the name is the one already tried on disk as named.
    if (workPath.IsEmpty()) return false;
    if (oName.FindFirst(workPath.CStr(), 0, String::kNotFound, true, false) != String::kNotFound) return false;
    return LoadJoined(workPath, oName.CStr(), manager, stream);
}

bool File::LoadUnderWorkPathFolders(FileManager* manager, bool stream) {
    const String& workPath = Kernel::GetInstance()->GetWorkPath();
    const u32 at = oName.FindFirst(workPath.CStr(), 0, String::kNotFound, true, false);
    if (at == String::kNotFound) return false;
    // The name under the work path is kept aside: oName changes when a try succeeds.
    const String rest(oName.CStr() + at + workPath.GetLength());
    for (const char* slash = std::strchr(rest.CStr(), '/'); slash; slash = std::strchr(slash + 1, '/')) {
        if (LoadJoined(workPath, slash + 1, manager, stream)) return true;
    }
    return false;
}

bool File::LoadJoined(const String& folder, const char* name, FileManager* manager, bool stream) {
    if (!FileUtils::StaysInsideFolder(name)) {
        Log::ErrorF(kLogCategoryLoadSave, "Refused file name '%s': it leaves the work folder", name);
        return false;
    }
    String path(folder);
    path += name;
    if (!LoadFromDisk(path, manager, stream)) return false;
    oName = path;
    return true;
}

void File::StartStreaming(FileManager* manager, u8 source) {
    iStreamState = source;
    // Without a manager nothing would refill the window: the file keeps its first window only.
    if (!manager) return;
    iStreamOffset += oData.GetSize();
    // Open and streaming before the worker can see the file: it drops closed files and may end the stream at once.
    bOpen = true;
    iStreamState = static_cast<u8>(source | kStreamFlagStreaming);
    if (!manager->AddStreamFile(this)) iStreamState = source;
}

bool File::OpenForSave(const char* name, bool binary, unsigned int reserve) {
    if (IsOpen()) Close();
    ReleaseHeldEntry();
    bBinary = binary;
    iCursor = 0;
    bReadOnly = false;
    bReadError = 0;
    bWriteError = 0;
    oName = name;
    // A smaller reservation, or none, still lets the data grow write by write.
    for (u32 attempt = 0; attempt < kReserveAttempts && (reserve >> attempt); ++attempt) {
        if (oData.Reserve(reserve >> attempt)) break;
    }
    bOpen = true;
    return true;
}

void File::Close() {
    if (!IsOpen()) return;
    FileManager* manager = TheFileManager();
    // Any file with a stream state may be registered. Once RemoveStreamFile returns the manager's thread no
    // longer touches it. A file without one was never registered: no other thread reaches it, and it closes
    // without the stream lock.
    const bool shared = iStreamState != 0;
    if (shared) {
        iStreamState &= static_cast<u8>(~kStreamFlagStreaming);
        if (manager) manager->RemoveStreamFile(this);
        LockStream(true);
    }
    if (!bReadOnly) {
        // Data that lost a write is incomplete: it must not replace the file on disk nor be served from the
        // precache. Complete data still feeds the precache when the disk refuses it, so the game reads back
        // what it saved. The error stays set after closing, so a saver can tell its caller.
        const bool complete = !bWriteError;
        if (!complete || !oData.DumpToFile(oName.CStr())) {
            Log::WarningF(kLogCategoryLoadSave, "Could not write file '%s'", oName.CStr());
            bWriteError = 1;
        }
        if (complete && manager && FeedsPrecache()) manager->PushEntry(oName, oData.GetSize(), oData.GetData());
    }
    ReleaseHeldEntry();
    oData.SetDataSize(0);
    oData.FreeExtra();
    if (bOpenedThroughCache && pCloseCacheFileCallback) pCloseCacheFileCallback(oName, pCloseCacheFileCallbackOwner);
    bOpen = false;
    aSections.RemoveAll(true);
    iUnenteredSections = 0;
    if (shared) LockStream(false);
}

}  // namespace EngineCore
}  // namespace Veltane
