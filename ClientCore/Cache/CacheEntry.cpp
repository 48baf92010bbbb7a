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

// True when the content length text names exactly the body that follows the header in the file.
bool BodyMatchesContentLength(const String& path, const String& contentLength, u32 headerSize) {
    unsigned int fileSize = 0;
    // Files too large for the format's 32-bit sizes are refused along with missing ones.
    if (!FileUtils::GetFileSize(path, fileSize)) return false;
    u64 announced = 0;
    if (!CacheEntry::ParseDecimal(contentLength, announced)) return false;
    return fileSize >= headerSize && announced == u64(fileSize) - headerSize;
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
      bLockShared(false),
      bPackOpened(false) {}

CacheEntry::~CacheEntry() {
    UnlockDownload();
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
    // The file is written anew only while no other player reads it: a transfer that began beside readers (a
    // revalidation of a whole copy) waits here, its bytes held, until they let it go.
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
    // A write of this file already queued must reach the disk first: wait until it is written and try again. The
    // header goes on the entry's own request, so that a write that fails is seen like any other.
    if (manager->IsFilePrewriting(sLocalPath) || !PrepareWriteRequest()) return false;
    FileManager::FileEntry* request = pWriteRequest;
    request->oData.SetDataSize(0);
    request->oData.AddData(header.GetSize(), header.GetData());
    oLock.Lock();
    Buffer* first = GetFirstDataBuffer();
    if (first && first->GetSize()) {
        request->oData.AddData(first->GetSize(), first->GetData());
    } else {
        // The body sits behind the header the file holds now, whatever size the entry last computed.
        u32 bodyOffset = oldHeaderSize;
        u8 bytes[kHeaderReadSize];
        HTTPHeader onDisk;
        if (ParseHTTPHeader(bytes, ReadHeaderBytes(sLocalPath, bytes), onDisk)) bodyOffset = onDisk.iSize;
        Buffer body;
        if (body.LoadFromFile(sLocalPath.CStr(), bodyOffset, 0)) request->oData.AddData(body.GetSize(), body.GetData());
    }
    oLock.Unlock();
    RenewLockedFile();
    request->bAppend.store(false, std::memory_order_relaxed);
    request->bReady.store(true, std::memory_order_release);
    if (!manager->AddPrewriteFile(request)) {
        request->oData.SetDataSize(0);
        return false;
    }
    ClearFlag(kFlagHeaderPending);
    SetFlag(kFlagWriting);
    manager->WakeUp();
    return true;
}

bool CacheEntry::LoadCacheHTTPHeader(const String& path) {
    if (HasFlag(kFlagLocal) || iKind == kKindMemory) return true;
    u8 bytes[kHeaderReadSize];
    const u32 count = ReadHeaderBytes(path, bytes);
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
    if (!BodyMatchesContentLength(path, sContentLength, header.iSize)) {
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
            valid = unchanged && BodyMatchesContentLength(sLocalPath, sContentLength, iHeaderSize);
        }
    }
    // Without any validator there is nothing to trust the cached copy on.
    return valid && (!sLastModified.IsEmpty() || !sEntityTag.IsEmpty() || !sContentLength.IsEmpty());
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
        pWriteRequest->sName = sLocalPath;
        pWriteRequest->bKept = true;
        pWriteRequest->bDone.store(true, std::memory_order_release);
    }
    // The writer owns the request from its queuing until the file manager marks it done.
    return pWriteRequest->bDone.load(std::memory_order_acquire);
}

bool CacheEntry::HasWriteFailed() {
    if (HasFlag(kFlagWriteFailed)) return true;
    if (!pWriteRequest || !pWriteRequest->bDone.load(std::memory_order_acquire) ||
        !pWriteRequest->bFailed.load(std::memory_order_acquire))
        return false;
    // Bytes missing from the middle of a file can never be made up: the entry fails, as a failed transfer does, and
    // the cut file goes, so that no later run takes it for whole.
    Log::ErrorF(kLogCategoryCache, "Cache : %s could not be written whole", sCacheName.CStr());
    FileUtils::DeleteFile(sLocalPath);
    SetFlag(kFlagWriteFailed | kFlagComplete);
    ClearFlag(kFlagWriting | kFlagHeaderPending);
    SetProgress(kFailedCount, kFailedCount, true);
    oLock.Lock();
    RemoveAllDataBuffers();
    oLock.Unlock();
    return true;
}

bool CacheEntry::HasWriterMoved() {
    if (!pWriteRequest) return false;
    const u32 written = pWriteRequest->iWritten.load(std::memory_order_acquire);
    const bool moved = written != iWrittenSeen;
    iWrittenSeen = written;
    return moved;
}

bool CacheEntry::TryLockDownload() {
    if (iLockFile >= 0 && !bLockShared) return true;
    if (iLockFile >= 0) {
        // A reader becomes the writer only once no other player reads the file. A conversion that fails lets the
        // shared lock go as well, so the descriptor goes with it and a later try starts afresh.
        if (flock(iLockFile, LOCK_EX | LOCK_NB) == 0) {
            bLockShared = false;
            return true;
        }
        UnlockDownload();
        return false;
    }
    return TryLockFile(LOCK_EX);
}

bool CacheEntry::TryLockForReading() { return iLockFile >= 0 || TryLockFile(LOCK_SH); }

bool CacheEntry::TryLockFile(int operation) {
    // Two tries: a file removed and made anew between the open and the lock is another file than the one locked.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int file = open(sLocalPath.CStr(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // Without a file to lock there is nothing another process could share either.
        if (file < 0) return true;
        if (flock(file, operation | LOCK_NB) != 0) {
            const bool held = errno == EWOULDBLOCK;
            close(file);
            return !held;
        }
        struct stat locked, named;
        if (fstat(file, &locked) == 0 && stat(sLocalPath.CStr(), &named) == 0 && locked.st_ino == named.st_ino &&
            locked.st_dev == named.st_dev) {
            iLockFile = file;
            bLockShared = operation == LOCK_SH;
            return true;
        }
        close(file);
    }
    return false;
}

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

void CacheEntry::RenewLockedFile() {
    struct stat locked;
    if (iLockFile < 0 || fstat(iLockFile, &locked) != 0 || locked.st_size == 0) return;
    // Another player that loaded the finished file reads it through its own open handle: the new bytes go into a
    // new file put in its place, locked before it gets the name, and the old one stays whole for that reader.
    // A name of this process's own, made only when free: whatever else lies in the folder is never truncated.
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), ".%ld.new", long(getpid()));
    const String renewed = sLocalPath + String(suffix);
    const int file = open(renewed.CStr(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0) return;
    if (flock(file, LOCK_EX | LOCK_NB) != 0 || rename(renewed.CStr(), sLocalPath.CStr()) != 0) {
        close(file);
        unlink(renewed.CStr());
        return;
    }
    close(iLockFile);
    iLockFile = file;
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

bool CacheEntry::HoldForReadingByName() {
    if (iLockFile >= 0 || IsHeldByConsumer()) return true;
    // The precache let the bytes go after the lock was: another player may have renewed the file since. It is read
    // by its name only under the shared lock, and only as the whole copy it now holds, behind that copy's header.
    if (!TryLockForReading()) return false;
    if (!LoadCacheHTTPHeader(sLocalPath) && !LoadCacheEngineHeader(sLocalPath)) {
        UnlockDownload();
        return false;
    }
    struct stat named;
    if (fstat(iLockFile, &named) == 0 && EngineCore::u64(named.st_size) >= iHeaderSize) {
        const u32 body =
            u32(std::min<EngineCore::u64>(EngineCore::u64(named.st_size) - iHeaderSize, kFailedCount - 1));
        iTotal.store(body, std::memory_order_relaxed);
        iReceived.store(body, std::memory_order_release);
    }
    return true;
}

void CacheEntry::UnlockDownload() {
    if (iLockFile < 0) return;
    close(iLockFile);
    iLockFile = -1;
    bLockShared = false;
}

void CacheEntry::ShareDownloadLock() {
    // Going from exclusive to shared never waits: no other lock can be held beside an exclusive one. Should it
    // fail, the exclusive lock stays, which protects the readers as well.
    if (iLockFile < 0 || bLockShared || flock(iLockFile, LOCK_SH | LOCK_NB) != 0) return;
    bLockShared = true;
}

bool CacheEntry::QueueFirstBufferWrite() {
    FileManager* manager = GetKernelFileManager();
    Buffer* first = GetFirstDataBuffer();
    if (!manager || !first) return false;
    if (!PrepareWriteRequest()) return pWriteRequest != nullptr;
    // The bytes change hands without a copy: the request takes the buffer's block and leaves it its own.
    Buffer& data = pWriteRequest->oData;
    data.Swap(*first);
    first->SetDataSize(0);
    // Nothing received before these bytes: the file is created anew.
    pWriteRequest->bAppend.store(iReceived.load(std::memory_order_acquire) != 0, std::memory_order_relaxed);
    pWriteRequest->bReady.store(true, std::memory_order_release);
    if (!manager->AddPrewriteFile(pWriteRequest)) {
        // The queue is full: the bytes go back to the buffer for a later try.
        first->Swap(data);
        return true;
    }
    manager->WakeUp();
    // While the transfer runs the newest buffer keeps a block for the next bytes; otherwise it goes.
    if (aDataBuffers.GetCount() > 1 || HasFlag(kFlagLastData)) first->FreeExtra();
    SetFlag(kFlagWriting);
    return true;
}

bool CacheEntry::WriteFile() {
    if (HasWriteFailed()) return false;
    if (HasFlag(kFlagWriting)) {
        FileManager* manager = GetKernelFileManager();
        SetFlag(kFlagWriting, manager && manager->IsFilePrewriting(sLocalPath));
    }
    if (IsMemoryOrStream()) return HasFlag(kFlagWriting);

    oLock.Lock();
    while (aDataBuffers.GetCount() && aDataBuffers[0] && aDataBuffers[0]->GetSize() == 0) RemoveDataBufferAt(0);
    Buffer* first = GetFirstDataBuffer();
    bool pending = HasFlag(kFlagWriting);
    const bool waiting = !pending && first && first->GetSize();
    // A transfer may end before its header could be written (a write of the same file was still queued, or the
    // queue was full): its bytes are then the body's first ones and go behind a new header, not after whatever the
    // file held.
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
    return pending;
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
            if (!pak->LoadPakFile(sLocalPath, false, nullptr, String(), iHeaderSize)) {
                Log::MessageF(kLogCategoryCache, "Packfile : %s failed to load from cache", sCacheName.CStr());
                delete pak;
                // A whole pack that does not open never will: it fails as a failed transfer does, rather than
                // standing at almost complete for good, opened and refused again at every progress query.
                iReceived.store(kFailedCount, std::memory_order_release);
                return false;
            }
            Log::MessageF(kLogCategoryCache, "Packfile : %s loaded from cache", sCacheName.CStr());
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
        // Read after the writes were looked at: one that failed has just failed the entry, and another process may
        // fetch the file itself.
        if (iReceived.load(std::memory_order_acquire) == kFailedCount) {
            UnlockDownload();
            return -2.0f;
        }
        if (!HasFlag(kFlagLoaded)) SetFlag(kFlagLoaded, LoadFile());
        if (iReceived.load(std::memory_order_acquire) == kFailedCount) {
            UnlockDownload();
            return -2.0f;
        }
        if (!HasFlag(kFlagLoaded)) return kAlmostComplete;
        // Another player may renew the file only once this one no longer reads it by its name: until then the name
        // must keep naming the whole file it was told of. Other players that only read it share the lock meanwhile.
        if (IsHeldByConsumer()) {
            UnlockDownload();
        } else {
            ShareDownloadLock();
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
