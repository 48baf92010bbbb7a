#include "ClientCore/Cache/CacheEntry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/PakFile.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::FileManager;
using EngineCore::FileUtils;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::Memory;
using EngineCore::PakFile;
using EngineCore::u64;

const char CacheEntry::kHTTPMagic[4] = {'Z', 'V', 'C', '2'};
const char CacheEntry::kEngineMagic[4] = {'K', 'E', 'C', '2'};

namespace {

const int kLogCategoryCache = 102;
const u8 kLineFeed = 0x0A;
// Header layout: magic, u32 day stamp, u16 size, then the four length-prefixed texts.
const u32 kDayStampOffset = 4;
const u32 kHeaderSizeOffset = 8;
const u32 kFirstLengthOffset = 10;
// A pack's routing name is its cache name without ".zvk".
const u32 kPackExtensionLength = 4;

FileManager* GetKernelFileManager() { return Kernel::GetInstance()->GetFileManager(); }

u32 ReadU32(const u8* bytes) {
    return u32(bytes[0]) | u32(bytes[1]) << 8 | u32(bytes[2]) << 16 | u32(bytes[3]) << 24;
}

u16 ReadU16(const u8* bytes) { return u16(bytes[0] | bytes[1] << 8); }

void AppendU32(Buffer& buffer, u32 value) {
    const u8 bytes[4] = {u8(value), u8(value >> 8), u8(value >> 16), u8(value >> 24)};
    buffer.AddData(sizeof(bytes), bytes);
}

void AppendU16(Buffer& buffer, u16 value) {
    const u8 bytes[2] = {u8(value), u8(value >> 8)};
    buffer.AddData(sizeof(bytes), bytes);
}

// Only a length byte's worth of a text is stored: longer texts are cut, never spill into the next field.
u8 StoredLength(const String& text) { return u8(text.GetLength() & 0xFF); }

void AppendText(Buffer& buffer, const String& text) {
    const u8 length = StoredLength(text);
    buffer.AddData(1, &length);
    buffer.AddData(length, text.CStr());
}

// Reads a response header field's value: from just past the colon that follows the field's name (so a value keeps
// its leading blank, as validators have always been stored) to the line's end, its CR left out. The name is
// matched the HTTP way, in any case and only where a line starts, so a name written inside another field's value
// is not the field; the first line is the status line, never a field. A missing field or line end is absent.
bool FindHeaderValue(const String& header, const char* field, String& value) {
    const u32 firstLineEnd = header.FindFirst("\n", 0, String::kNotFound, true, false);
    if (firstLineEnd == String::kNotFound) return false;
    String fields;
    fields.AddData(header.GetLength() - firstLineEnd - 1, header.CStr() + firstLineEnd + 1);
    const u32 colon = MessageBuilder::FindHTTPFieldColon(fields, field);
    if (colon == String::kNotFound) return false;
    const char* start = fields.CStr() + colon + 1;
    const char* lineEnd = static_cast<const char*>(std::memchr(start, '\n', fields.GetLength() - colon - 1));
    if (!lineEnd) return false;
    const char* stop = (lineEnd > start && lineEnd[-1] == '\r') ? lineEnd - 1 : lineEnd;
    value.Empty();
    if (stop > start) value.AddData(u32(stop - start), start);
    return true;
}

// True when the content length text names exactly the body that follows the header in a file of that size.
bool BodyMatchesContentLength(u64 fileSize, const String& contentLength, u32 headerSize) {
    u64 announced = 0;
    if (!CacheEntry::ParseDecimal(contentLength, announced)) return false;
    return fileSize >= headerSize && announced == fileSize - headerSize;
}

// The size of the file at the path; false when it is missing or too large for the format's 32-bit sizes.
bool GetFileSize(const String& path, u64& size) {
    unsigned int fileSize = 0;
    if (!FileUtils::GetFileSize(path, fileSize)) return false;
    size = fileSize;
    return true;
}

bool BodyMatchesContentLength(const String& path, const String& contentLength, u32 headerSize) {
    u64 fileSize = 0;
    return GetFileSize(path, fileSize) && BodyMatchesContentLength(fileSize, contentLength, headerSize);
}

// Whether the path names the very file the descriptor holds open.
bool NamesFile(const String& path, int descriptor) {
    struct stat held, named;
    return fstat(descriptor, &held) == 0 && stat(path.CStr(), &named) == 0 && held.st_ino == named.st_ino &&
           held.st_dev == named.st_dev;
}

// A new version of a cache file is written under its name and this suffix, and renamed over the name once whole.
const char kRenewalSuffix[] = ".renewing";

// The name under which this process reads the file an open descriptor holds, whatever has become of its own name
// since: another player may rename a new version over it, or remove it.
String DescriptorPath(int descriptor) {
    char path[48];
    std::snprintf(path, sizeof(path), "/proc/self/fd/%d", descriptor);
    return String(path);
}

}  // namespace

CacheEntry::CacheEntry()
    : iFlags(kFlagHeaderPending),
      iKind(kKindFile),
      iDay(0),
      iHeaderSize(0),
      pWriteRequest(nullptr),
      iReceived(kUnknownCount),
      iTotal(0),
      iSent(kUnknownCount),
      iSendTotal(0),
      iWrittenSeen(0),
      iLockFile(-1),
      iRenewalSize(0),
      bRenewalWhole(false),
      iVersionFile(-1),
      bVersionLent(false),
      bPackOpened(false) {}

CacheEntry::~CacheEntry() {
    UnlockDownload();
    if (iVersionFile >= 0) close(iVersionFile);
    for (u32 i = 0; i < aRetiredVersions.GetCount(); ++i) close(aRetiredVersions[i]);
    if (pWriteRequest) {
        // A request still queued belongs to the writer until it is written: the file manager frees it then.
        if (pWriteRequest->bDone.load(std::memory_order_acquire))
            Memory::Free(pWriteRequest);
        else
            pWriteRequest->bKept = false;
    }
    oLock.Lock();
    RemoveAllDataBuffers();
    oLock.Unlock();
}

// ---------------------------------------------------------------------------
// Headers

u16 CacheEntry::BuildHTTPHeader(u32 day, Buffer& header) const {
    const u32 size = kMinHTTPHeaderSize + StoredLength(sCacheName) + StoredLength(sLastModified) +
                     StoredLength(sEntityTag) + StoredLength(sContentLength);
    header.SetDataSize(0);
    header.Reserve(size);
    header.AddData(sizeof(kHTTPMagic), kHTTPMagic);
    AppendU32(header, day);
    AppendU16(header, u16(size));
    AppendText(header, sCacheName);
    AppendText(header, sLastModified);
    AppendText(header, sEntityTag);
    AppendText(header, sContentLength);
    header.AddData(1, &kLineFeed);
    return u16(size);
}

bool CacheEntry::ParseHTTPHeader(const u8* bytes, u32 count, HTTPHeader& header) {
    if (!bytes || count < kMinHTTPHeaderSize || std::memcmp(bytes, kHTTPMagic, sizeof(kHTTPMagic)) != 0)
        return false;
    header.iSize = ReadHeaderSize(bytes);
    header.iDayStamp = ReadDayStamp(bytes);
    const u32 size = header.iSize;
    // The size must cover the fixed bytes and lie within what was read before any byte is taken on its word.
    if (size > kMaxAcceptedHeaderSize || size < kMinHTTPHeaderSize || size > count) return false;
    if (bytes[size - 1] != kLineFeed) return false;

    u32* offsets[4] = {&header.iNameOffset, &header.iLastModifiedOffset, &header.iEntityTagOffset,
                       &header.iContentLengthOffset};
    u8* lengths[4] = {&header.iNameLength, &header.iLastModifiedLength, &header.iEntityTagLength,
                      &header.iContentLengthLength};
    u32 position = kFirstLengthOffset;
    for (u32 i = 0; i < 4; ++i) {
        if (position >= size) return false;
        const u8 length = bytes[position];
        // Each text must end inside the header.
        if (length >= size - position) return false;
        *offsets[i] = position + 1;
        *lengths[i] = length;
        position += 1 + length;
    }
    return true;
}

bool CacheEntry::ParseDecimal(const String& text, u64& value) {
    const char* characters = text.CStr();
    u32 i = 0;
    while (characters[i] == ' ' || characters[i] == '\t') ++i;
    if (characters[i] < '0' || characters[i] > '9') return false;
    value = 0;
    for (; characters[i] >= '0' && characters[i] <= '9'; ++i) {
        const u64 digit = u64(characters[i] - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

u32 CacheEntry::ReadDayStamp(const u8* header) { return ReadU32(header + kDayStampOffset); }

u16 CacheEntry::ReadHeaderSize(const u8* header) { return ReadU16(header + kHeaderSizeOffset); }

String CacheEntry::HeaderText(const u8* bytes, u32 offset, u8 length) {
    String text;
    if (length) text.AddData(length, reinterpret_cast<const char*>(bytes + offset));
    return text;
}

u32 CacheEntry::ReadHeaderBytes(const String& path, u8 (&bytes)[kHeaderReadSize]) {
    if (path.IsEmpty()) return 0;
    FILE* file = std::fopen(path.CStr(), "rb");
    if (!file) return 0;
    const size_t count = std::fread(bytes, 1, kHeaderReadSize, file);
    std::fclose(file);
    return u32(count);
}

bool CacheEntry::UpdateCacheHeader(int day, bool write) {
    if (HasFlag(kFlagLocal) || iKind == kKindMemory) return true;
    // A new version is written beside the file, which other players may go on reading meanwhile; only another
    // writer of it holds this one back, its bytes held, until it is done.
    if (write && !TryLockDownload()) return false;
    Buffer header;
    // The body on disk still sits behind the header it was written with.
    const u16 oldHeaderSize = iHeaderSize;
    iHeaderSize = BuildHTTPHeader(u32(day), header);
    // The day of the header being built, should its write have to wait for the file manager.
    iDay = u32(day);
    if (!write) return false;

    FileManager* manager = GetKernelFileManager();
    if (!manager || HasWriteFailed()) return false;
    // A write of the new version already queued must reach the disk first: wait until it is written and try
    // again. The header goes on the entry's own request, so that a write that fails is seen like any other.
    if (manager->IsFilePrewriting(GetRenewalPath()) || !PrepareWriteRequest()) return false;
    FileManager::FileEntry* request = pWriteRequest;
    request->oData.SetDataSize(0);
    request->oData.AddData(header.GetSize(), header.GetData());
    oLock.Lock();
    Buffer* first = GetFirstDataBuffer();
    const bool body = first && first->GetSize();
    if (body) {
        request->oData.AddData(first->GetSize(), first->GetData());
    } else {
        // The body sits behind the header the file holds now, whatever size the entry last computed: both are read
        // from the one version the entry keeps open.
        PinVersion();
        const String readable = GetReadablePath();
        u32 bodyOffset = oldHeaderSize;
        u8 bytes[kHeaderReadSize];
        HTTPHeader onDisk;
        if (ParseHTTPHeader(bytes, ReadHeaderBytes(readable, bytes), onDisk)) bodyOffset = onDisk.iSize;
        Buffer old;
        if (old.LoadFromFile(readable.CStr(), bodyOffset, 0)) request->oData.AddData(old.GetSize(), old.GetData());
    }
    oLock.Unlock();
    request->bAppend.store(false, std::memory_order_relaxed);
    request->bReady.store(true, std::memory_order_release);
    const u64 size = request->oData.GetSize();
    if (!manager->AddPrewriteFile(request)) {
        request->oData.SetDataSize(0);
        return false;
    }
    iRenewalSize = size;
    // A header written before the old body is a whole version at once; one before new bytes waits for the rest.
    bRenewalWhole = !body;
    ClearFlag(kFlagHeaderPending);
    SetFlag(kFlagWriting | kFlagRenewing);
    manager->WakeUp();
    return true;
}

bool CacheEntry::LoadCacheHTTPHeader(const String& path) {
    if (HasFlag(kFlagLocal) || iKind == kKindMemory) return true;
    u8 bytes[kHeaderReadSize];
    return TakeHTTPHeader(bytes, ReadHeaderBytes(path, bytes), path, kSizeFromPath);
}

bool CacheEntry::TakeHTTPHeader(const u8* bytes, u32 count, const String& path, u64 fileSize) {
    const bool httpMagic = count >= sizeof(kHTTPMagic) && std::memcmp(bytes, kHTTPMagic, sizeof(kHTTPMagic)) == 0;
    if (httpMagic && count >= kHeaderSizeOffset + 2) iHeaderSize = ReadHeaderSize(bytes);
    HTTPHeader header;
    if (!ParseHTTPHeader(bytes, count, header)) {
        // Another magic is an ordinary answer (a local file, an engine file); a damaged header is worth a line.
        if (httpMagic) Log::WarningF(kLogCategoryCache, "Cache : invalid cache header in %s", path.CStr());
        return false;
    }
    sLastModified = HeaderText(bytes, header.iLastModifiedOffset, header.iLastModifiedLength);
    sEntityTag = HeaderText(bytes, header.iEntityTagOffset, header.iEntityTagLength);
    if (header.iContentLengthLength == 0) return true;

    sContentLength = HeaderText(bytes, header.iContentLengthOffset, header.iContentLengthLength);
    if ((fileSize == kSizeFromPath && !GetFileSize(path, fileSize)) ||
        !BodyMatchesContentLength(fileSize, sContentLength, header.iSize)) {
        Log::WarningF(kLogCategoryCache, "Cache : %s does not hold the size its header announces", path.CStr());
        return false;
    }
    // The day is read as the stamp's high-order half, so every stamp of the year loads as day 0.
    iDay = ReadU16(bytes + kDayStampOffset + 2);
    return true;
}

bool CacheEntry::LoadCacheEngineHeader(const String& path) {
    if (HasFlag(kFlagLocal) || iKind == kKindMemory) return true;
    u8 bytes[kHeaderReadSize];
    const u32 count = ReadHeaderBytes(path, bytes);
    iHeaderSize = kEngineHeaderSize;
    return count >= sizeof(kEngineMagic) && std::memcmp(bytes, kEngineMagic, sizeof(kEngineMagic)) == 0;
}

bool CacheEntry::CheckCacheHeader(const String& header) {
    if (HasFlag(kFlagLocal) || iKind == kKindMemory) return true;
    SetFlag(kFlagHeaderSeen);
    bool valid = true;
    if (!header.IsEmpty()) {
        const bool partial =
            header.FindFirst("Partial Content", 0, String::kNotFound, true, false) != String::kNotFound;
        bool unchanged = true;
        String value;
        if (FindHeaderValue(header, "Last-Modified", value)) {
            unchanged = value == sLastModified;
            sLastModified = value;
        }
        if (FindHeaderValue(header, "ETag", value)) {
            // A tag the cache never had does not count as a change.
            if (!sEntityTag.IsEmpty()) unchanged = unchanged && value == sEntityTag;
            sEntityTag = value;
        }
        if (partial) {
            valid = unchanged;
        } else if (!FindHeaderValue(header, "Content-Length", value)) {
            valid = false;
        } else {
            unchanged = unchanged && value == sContentLength;
            sContentLength = value;
            // The size is the one of the version the validators were read from, when the entry keeps it.
            valid = unchanged && BodyMatchesContentLength(GetReadablePath(), sContentLength, iHeaderSize);
        }
    }
    // Without any validator there is nothing to trust the cached copy on.
    return valid && (!sLastModified.IsEmpty() || !sEntityTag.IsEmpty() || !sContentLength.IsEmpty());
}

void CacheEntry::TakeResponseValidators(const String& header) {
    SetFlag(kFlagHeaderSeen);
    String* validators[3] = {&sLastModified, &sEntityTag, &sContentLength};
    const char* fields[3] = {"Last-Modified", "ETag", "Content-Length"};
    for (u32 i = 0; i < 3; ++i) {
        String value;
        *validators[i] = FindHeaderValue(header, fields[i], value) ? value : String();
    }
}

// ---------------------------------------------------------------------------
// Data buffers and writes

Buffer* CacheEntry::AddDataBuffer(u32 reserve) {
    Buffer* buffer = nullptr;
    if (!Memory::Alloc(buffer, true, __FILE__, __LINE__, 0)) return nullptr;
    if ((reserve && !buffer->Reserve(reserve)) ||
        aDataBuffers.Add(buffer) == EngineCore::Array<Buffer*, 0>::kInvalidIndex) {
        Memory::Free(buffer);
        return nullptr;
    }
    return buffer;
}

void CacheEntry::RemoveDataBufferAt(u32 index) {
    if (index >= aDataBuffers.GetCount()) return;
    Buffer* buffer = aDataBuffers[index];
    aDataBuffers.RemoveAt(index, 1);
    Memory::Free(buffer);
}

void CacheEntry::RemoveAllDataBuffers() {
    for (u32 i = aDataBuffers.GetCount(); i-- > 0;) Memory::Free(aDataBuffers[i]);
    aDataBuffers.RemoveAll(true);
}

bool CacheEntry::PrepareWriteRequest() {
    if (!pWriteRequest) {
        if (!Memory::Alloc(pWriteRequest, true, __FILE__, __LINE__, 0)) return false;
        pWriteRequest->bKept = true;
        pWriteRequest->bDone.store(true, std::memory_order_release);
    }
    // The writer owns the request from its queuing until the file manager marks it done.
    if (!pWriteRequest->bDone.load(std::memory_order_acquire)) return false;
    // Every byte goes into the new version beside the file, never into the file other players read.
    pWriteRequest->sName = GetRenewalPath();
    return true;
}

bool CacheEntry::HasWriteFailed() {
    if (HasFlag(kFlagWriteFailed)) return true;
    if (!pWriteRequest || !pWriteRequest->bDone.load(std::memory_order_acquire) ||
        !pWriteRequest->bFailed.load(std::memory_order_acquire))
        return false;
    FailWrite();
    return true;
}

void CacheEntry::FailWrite() {
    // Bytes missing from the middle of a file can never be made up: the entry fails, as a failed transfer does, and
    // what was written of the new version goes, so that no later run takes it for whole. The file it was to
    // replace stays as it was.
    Log::ErrorF(kLogCategoryCache, "Cache : %s could not be written whole", sCacheName.CStr());
    UnlockDownload();
    SetFlag(kFlagWriteFailed | kFlagComplete);
    ClearFlag(kFlagWriting | kFlagHeaderPending | kFlagRenewing);
    SetProgress(kFailedCount, kFailedCount, true);
    oLock.Lock();
    RemoveAllDataBuffers();
    oLock.Unlock();
}

bool CacheEntry::HasWriterMoved() {
    if (!pWriteRequest) return false;
    const u32 written = pWriteRequest->iWritten.load(std::memory_order_acquire);
    const bool moved = written != iWrittenSeen;
    iWrittenSeen = written;
    return moved;
}

bool CacheEntry::TryLockDownload() { return iLockFile >= 0 || TryLockFile(GetRenewalPath()); }

bool CacheEntry::TryLockFile(const String& path) {
    // Two tries: a file removed or renamed between the open and the lock is another file than the one named.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int file = open(path.CStr(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // Without a file to lock there is nothing another process could share either.
        if (file < 0) return true;
        if (flock(file, LOCK_EX | LOCK_NB) != 0) {
            const bool held = errno == EWOULDBLOCK;
            close(file);
            return !held;
        }
        if (NamesFile(path, file)) {
            iLockFile = file;
            return true;
        }
        close(file);
    }
    return false;
}

void CacheEntry::UnlockDownload() {
    if (iLockFile < 0) return;
    // What this entry wrote beside the file and did not put in place is no version: it goes while the lock still
    // keeps other writers off it (a write of it still queued would only make it again, and is left to land).
    const String renewal = GetRenewalPath();
    const bool queued = pWriteRequest && !pWriteRequest->bDone.load(std::memory_order_acquire);
    if (!queued && NamesFile(renewal, iLockFile)) unlink(renewal.CStr());
    close(iLockFile);
    iLockFile = -1;
}

String CacheEntry::GetRenewalPath() const { return sLocalPath + String(kRenewalSuffix); }

bool CacheEntry::IsRenewalPath(const String& path) { return path.EndsBy(String(kRenewalSuffix)); }

bool CacheEntry::DeleteUnlessDownloading(const String& path) {
    const int file = open(path.CStr(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        FileUtils::DeleteFile(path);
        return true;
    }
    // The file is removed while its lock is held here: a downloader that opened it meanwhile and locks it next
    // finds its name gone to another file, and starts on that one.
    if (flock(file, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(file);
        return false;
    }
    FileUtils::DeleteFile(path);
    close(file);
    return true;
}

bool CacheEntry::PublishRenewal() {
    // The new version goes under the name only whole: every byte queued for it is in the file this entry locked,
    // and nothing else is (a write let go by an entry that went before its time could have added to it).
    const String renewal = GetRenewalPath();
    struct stat written;
    const bool whole = iLockFile >= 0 && NamesFile(renewal, iLockFile) && fstat(iLockFile, &written) == 0 &&
                       u64(written.st_size) == iRenewalSize;
    // A rename puts the whole new file under the name at once: a player that opens the name gets the old version or
    // the new one, and one that holds the old one open goes on reading it.
    if (!whole || rename(renewal.CStr(), sLocalPath.CStr()) != 0) {
        FailWrite();
        return false;
    }
    ClearFlag(kFlagRenewing);
    bRenewalWhole = false;
    UnlockDownload();
    // What this entry kept of the file before is not the version it describes any more.
    ReleaseVersion();
    return true;
}

bool CacheEntry::IsHeldByConsumer() const {
    if (IsMemoryOrStream() || HasFlag(kFlagLocal)) return true;
    // An open pack reads through its own handle, which a renewal leaves on the old file.
    if (iKind == kKindPack) return bPackOpened;
    // A file is read from the precache; one the precache does not hold is read from the disk by name.
    FileManager* manager = GetKernelFileManager();
    const FileManager::FileEntry* preloaded = manager ? manager->GetPreloadedFile(sLocalPath) : nullptr;
    return preloaded && preloaded->bReady.load(std::memory_order_relaxed) &&
           !preloaded->bDone.load(std::memory_order_relaxed);
}

bool CacheEntry::PinVersion() {
    if (iVersionFile >= 0) return true;
    const int file = open(sLocalPath.CStr(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    iVersionFile = file;
    bVersionLent = false;
    return true;
}

bool CacheEntry::PinWholeVersion() {
    if (iVersionFile >= 0 || HasFlag(kFlagLocal) || IsMemoryOrStream()) return true;
    if (!PinVersion()) return false;
    // The name may hold another whole version than the one the entry last described (another player renewed it):
    // the entry takes the header of the one it now holds, and reads it behind that header.
    const String pinned = GetReadablePath();
    if (!LoadCacheHTTPHeader(pinned) && !LoadCacheEngineHeader(pinned)) {
        ReleaseVersion();
        return false;
    }
    struct stat status;
    if (fstat(iVersionFile, &status) == 0) TakeBodySize(u64(status.st_size));
    return true;
}

void CacheEntry::TakeBodySize(u64 fileSize) {
    if (fileSize < iHeaderSize) return;
    const u32 body = u32(std::min<u64>(fileSize - iHeaderSize, kFailedCount - 1));
    iTotal.store(body, std::memory_order_relaxed);
    iReceived.store(body, std::memory_order_release);
}

void CacheEntry::ReleaseVersion() {
    if (iVersionFile < 0) return;
    // Versions released before are kept only while a stream still reads them: a game that renews a file all along
    // would otherwise keep one descriptor for every renewal until it runs out of them.
    CloseUnreadVersions();
    // A reader given the version's name reads it through that name for as long as it streams: it must go on naming
    // this file, never one that reuses its descriptor number.
    if (!bVersionLent || aRetiredVersions.Add(iVersionFile) == EngineCore::Array<int, 0>::kInvalidIndex)
        close(iVersionFile);
    iVersionFile = -1;
    bVersionLent = false;
}

void CacheEntry::CloseUnreadVersions() {
    FileManager* manager = GetKernelFileManager();
    for (u32 i = aRetiredVersions.GetCount(); i-- > 0;) {
        if (manager && manager->MayStreamFrom(DescriptorPath(aRetiredVersions[i]))) continue;
        close(aRetiredVersions[i]);
        aRetiredVersions.RemoveAt(i, 1);
    }
}

String CacheEntry::GetReadablePath() const {
    // Without the process's descriptor folder the version can only be read by the file's own name.
    static const bool descriptorsNamed = access("/proc/self/fd", X_OK) == 0;
    return iVersionFile >= 0 && descriptorsNamed ? DescriptorPath(iVersionFile) : sLocalPath;
}

bool CacheEntry::TakePreloadedHeader() {
    FileManager* manager = GetKernelFileManager();
    FileManager::FileEntry* preloaded = manager ? manager->HoldPreloadedFile(sLocalPath) : nullptr;
    if (!preloaded) return false;
    // The precache read the name at one moment: its copy is one whole version, but maybe not the one the entry
    // last described, and it is read behind its own header.
    const Buffer& bytes = preloaded->oData;
    const u64 size = bytes.GetSize();
    const u8* data = static_cast<const u8*>(bytes.GetData());
    const u32 count = u32(std::min<u64>(size, kHeaderReadSize));
    bool taken = false;
    if (count >= sizeof(kEngineMagic) && std::memcmp(data, kEngineMagic, sizeof(kEngineMagic)) == 0) {
        iHeaderSize = kEngineHeaderSize;
        taken = true;
    } else {
        taken = TakeHTTPHeader(data, count, sLocalPath, size);
    }
    if (taken) TakeBodySize(size);
    FileManager::ReleaseEntry(preloaded);
    // A copy read while another player renamed a new version over the name may be cut: it is not served again.
    if (!taken) manager->InvalidateEntry(sLocalPath);
    return taken;
}

bool CacheEntry::OpenForReadingByName(String& path, bool whole) {
    path = sLocalPath;
    if (HasFlag(kFlagLocal)) return true;
    // A whole read takes the precache's copy when it has one and the entry keeps no version of its own.
    if (whole && iVersionFile < 0 && TakePreloadedHeader()) return true;
    // Anything else reads the version the entry keeps open, by a name that stays that version's: a stream opens its
    // name again at every refill, and another player may rename a new version over the file's name meanwhile.
    if (!PinWholeVersion()) return false;
    bVersionLent = true;
    path = GetReadablePath();
    return true;
}

bool CacheEntry::QueueFirstBufferWrite() {
    FileManager* manager = GetKernelFileManager();
    Buffer* first = GetFirstDataBuffer();
    if (!manager || !first) return false;
    // The new version is written only under its lock: while another player writes it, the bytes wait here.
    if (!TryLockDownload()) return true;
    if (!PrepareWriteRequest()) return pWriteRequest != nullptr;
    // The bytes change hands without a copy: the request takes the buffer's block and leaves it its own.
    Buffer& data = pWriteRequest->oData;
    data.Swap(*first);
    first->SetDataSize(0);
    // Nothing received before these bytes: the file is created anew.
    const bool append = iReceived.load(std::memory_order_acquire) != 0;
    const u64 size = data.GetSize();
    pWriteRequest->bAppend.store(append, std::memory_order_relaxed);
    pWriteRequest->bReady.store(true, std::memory_order_release);
    if (!manager->AddPrewriteFile(pWriteRequest)) {
        // The queue is full: the bytes go back to the buffer for a later try.
        first->Swap(data);
        return true;
    }
    manager->WakeUp();
    iRenewalSize = append ? iRenewalSize + size : size;
    bRenewalWhole = false;
    SetFlag(kFlagRenewing);
    // While the transfer runs the newest buffer keeps a block for the next bytes; otherwise it goes.
    if (aDataBuffers.GetCount() > 1 || HasFlag(kFlagLastData)) first->FreeExtra();
    SetFlag(kFlagWriting);
    return true;
}

bool CacheEntry::WriteFile() {
    if (HasWriteFailed()) return false;
    if (HasFlag(kFlagWriting)) {
        FileManager* manager = GetKernelFileManager();
        SetFlag(kFlagWriting, manager && manager->IsFilePrewriting(GetRenewalPath()));
    }
    bool pending = HasFlag(kFlagWriting);
    if (!IsMemoryOrStream()) {
        oLock.Lock();
        while (aDataBuffers.GetCount() && aDataBuffers[0] && aDataBuffers[0]->GetSize() == 0) RemoveDataBufferAt(0);
        Buffer* first = GetFirstDataBuffer();
        const bool waiting = !pending && first && first->GetSize();
        // A transfer may end before its header could be written (a write of the same file was still queued, or the
        // queue was full): its bytes are then the body's first ones and go behind a new header, not after whatever
        // the file held.
        const bool headerFirst = waiting && HasFlag(kFlagHeaderPending) && !HasFlag(kFlagLocal);
        if (waiting && !headerFirst) {
            // Without a file manager the bytes can never be written: the write stays pending.
            QueueFirstBufferWrite();
            pending = true;
        }
        oLock.Unlock();
        if (headerFirst) {
            WriteHeaderBeforeBody(int(iDay));
            pending = true;
        }
    }
    if (!pending && HasFlag(kFlagRenewing)) PublishIfWhole();
    return pending && !HasFlag(kFlagWriteFailed);
}

void CacheEntry::PublishIfWhole() {
    const u32 received = iReceived.load(std::memory_order_acquire);
    const bool receivedWhole = HasFlag(kFlagComplete) && received != kFailedCount;
    if (bRenewalWhole || (receivedWhole && !IsMemoryOrStream())) {
        PublishRenewal();
        return;
    }
    if (!receivedWhole || iKind != kKindStream) return;
    // A stream is read from memory: its copy on the disk is kept only when every byte of it was written.
    if (iRenewalSize == u64(iHeaderSize) + received) {
        PublishRenewal();
    } else {
        ClearFlag(kFlagRenewing);
        UnlockDownload();
    }
}

bool CacheEntry::WriteHeaderBeforeBody(int day) {
    if (!UpdateCacheHeader(day, true)) return false;
    ClearFlag(kFlagHeaderPending);
    oLock.Lock();
    if (Buffer* written = GetFirstDataBuffer()) {
        written->SetDataSize(0);
        // The newest buffer of a running transfer keeps its block for the next bytes.
        if (aDataBuffers.GetCount() > 1 || HasFlag(kFlagLastData)) written->FreeExtra();
    }
    oLock.Unlock();
    return true;
}

// ---------------------------------------------------------------------------
// Availability and progress

bool CacheEntry::LoadFile() {
    if (!HasFlag(kFlagComplete) || WriteFile() || HasFlag(kFlagWriteFailed)) return false;
    FileManager* manager = GetKernelFileManager();
    switch (iKind) {
        case kKindPack: {
            PakFile* pak = new (std::nothrow) PakFile;
            if (!pak) return false;
            // The pack is opened from the version the entry keeps, behind that version's own header: its name may
            // hold another player's renewal by now.
            if (!PinWholeVersion() || !pak->LoadPakFile(GetReadablePath(), false, nullptr, String(), iHeaderSize)) {
                Log::MessageF(kLogCategoryCache, "Packfile : %s failed to load from cache", sCacheName.CStr());
                delete pak;
                // A whole pack that does not open never will: it fails as a failed transfer does, rather than
                // standing at almost complete for good, opened and refused again at every progress query.
                iReceived.store(kFailedCount, std::memory_order_release);
                return false;
            }
            Log::MessageF(kLogCategoryCache, "Packfile : %s loaded from cache", sCacheName.CStr());
            pak->SetName(sLocalPath);
            pak->SetUsePakSystem(true);
            // Names below the pack's own folder are routed to it.
            const u32 length = sCacheName.GetLength();
            pak->SetSourceName(length > kPackExtensionLength ? sCacheName.Left(length - kPackExtensionLength)
                                                             : String());
            if (!manager || !manager->AddPakFile(pak)) delete pak;
            bPackOpened = true;
            return true;
        }
        case kKindMemory:
        case kKindStream:
            return true;
        default:
            if (!manager) return true;
            if (!HasFlag(kFlagPreloading)) SetFlag(kFlagPreloading, manager->PreloadFile(sLocalPath));
            return !(HasFlag(kFlagPreloading) && manager->IsFilePreloading(sLocalPath));
    }
}

namespace {

float RatioBelowComplete(u32 done, u32 total) {
    const double ratio = double(done) / double(total);
    return ratio >= double(CacheEntry::kAlmostComplete) ? CacheEntry::kAlmostComplete : float(ratio);
}

}  // namespace

float CacheEntry::GetProgressRatio() {
    if (HasFlag(kFlagRemoved)) return -1.0f;
    if (HasFlag(kFlagComplete) && !WriteFile()) {
        // Nothing more is written: another player may write a new version beside the file from now on.
        UnlockDownload();
        // Read after the writes were looked at: one that failed has just failed the entry.
        if (iReceived.load(std::memory_order_acquire) == kFailedCount) return -2.0f;
        if (!HasFlag(kFlagLoaded)) SetFlag(kFlagLoaded, LoadFile());
        if (iReceived.load(std::memory_order_acquire) == kFailedCount) return -2.0f;
        if (!HasFlag(kFlagLoaded)) return kAlmostComplete;
        // What the player reads of the file by its name stays the version it was told of, whatever another player
        // renames over the name later: the entry keeps that version open until the player holds the bytes itself.
        if (!IsHeldByConsumer()) {
            PinWholeVersion();
        } else if (!bVersionLent) {
            ReleaseVersion();
        }
        return 1.0f;
    }
    const u32 received = iReceived.load(std::memory_order_acquire);
    if (received == kUnknownCount) return -1.0f;
    if (received == kFailedCount) return -2.0f;
    const u32 total = iTotal.load(std::memory_order_acquire);
    return total == 0 ? 0.0f : RatioBelowComplete(received, total);
}

float CacheEntry::GetSendProgressRatio() const {
    if (HasFlag(kFlagUploadComplete)) return 1.0f;
    if (iSent == kFailedCount) return -2.0f;
    if (iSent == kUnknownCount) return -1.0f;
    return iSendTotal == 0 ? 0.0f : RatioBelowComplete(iSent, iSendTotal);
}

void CacheEntry::SetProgress(u32 received, u32 total, bool done) {
    iReceived.store(received, std::memory_order_release);
    iTotal.store(total, std::memory_order_release);
    SetFlag(kFlagLastData, done);
}

void CacheEntry::SetSendProgress(u32 sent, bool done) {
    iSent = sent;
    SetFlag(kFlagUploadComplete, done);
}

}  // namespace ClientCore
}  // namespace Veltane
