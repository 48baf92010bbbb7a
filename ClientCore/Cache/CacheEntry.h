#pragma once

#include <atomic>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::String;
using EngineCore::u16;
using EngineCore::u32;
using EngineCore::u8;

// The download cache's record of one file: where it lies on disk, the HTTP
// validators that came with it, its kind, how far its download and upload
// have come, and the received bytes that wait for the disk writer. Files
// fetched over HTTP are stored behind a "ZVC2" header that keeps the name and
// the validators; files the engine creates are stored behind "KEC2".
//
// The cache manager and the body processors work on the record's fields
// directly. The data buffers are shared with a reader that may drain a stream
// from another thread: they are only touched under oLock, and the flags and
// counts that reader looks at are atomic.
class CacheEntry {
public:
    // What the file is, which decides where its data lives.
    enum Kind : u16 {
        kKindFile = 0,    // on disk behind its header, made available by preloading
        kKindPack = 1,    // on disk behind its header, made available as a registered pack
        kKindMemory = 2,  // only in the data buffers, never written
        kKindStream = 3,  // only in the data buffers, handed to the reader piece by piece
    };

    // State bits.
    enum Flag : u32 {
        kFlagLoaded = 0x001,          // the complete file was made available to the engine
        kFlagPreloading = 0x002,      // a preload of the local path was asked of the file manager
        kFlagWriting = 0x004,         // a write of this entry is queued and not yet done
        kFlagReaderClosed = 0x008,    // the engine closed the file: new bytes are no longer buffered
        kFlagRemoved = 0x010,         // removed from the cache; its transfer is being dropped
        kFlagLastData = 0x020,        // the transfer reported its last data
        kFlagUploadComplete = 0x040,  // the upload reported its end
        kFlagComplete = 0x080,        // all of the file is received, or was found valid in the cache
        kFlagHeaderSeen = 0x100,      // the transfer's first response header was compared with the validators
        kFlagHeaderPending = 0x200,   // the ZVC2 header must be (re)written before the next data from the start
        kFlagLocal = 0x400,           // a local file, or one without a cache header
        kFlagWriteFailed = 0x800,     // a write of the file failed: the entry failed and the file was removed
        kFlagLockWait = 0x1000,       // another process downloads the file: the transfer waits for its lock
        kFlagRenewing = 0x2000,       // a new version is being written beside the file; it replaces it once whole
    };

    // A count that says nothing is known yet.
    static constexpr u32 kUnknownCount = 0xFFFFFFFFu;
    // A count that says the transfer failed.
    static constexpr u32 kFailedCount = 0xFFFFFFFEu;
    // The most bytes a header loader reads.
    static constexpr u32 kHeaderReadSize = 255;
    // A ZVC2 header of this size or more is never accepted (its size must fit the loaders' read).
    static constexpr u32 kMaxAcceptedHeaderSize = 254;
    // The fixed bytes of a ZVC2 header: magic, day, size, four length bytes and the closing line feed.
    static constexpr u32 kMinHTTPHeaderSize = 15;
    // The size of a KEC2 header.
    static constexpr u16 kEngineHeaderSize = 4;
    // A file size that TakeHTTPHeader reads from the file's path.
    static constexpr EngineCore::u64 kSizeFromPath = ~EngineCore::u64(0);
    // Capacity reserved for a data buffer, and the most one holds.
    static constexpr u32 kDataBufferSize = 0x480000;
    // Highest progress reported before the file is complete, written and loaded.
    static constexpr float kAlmostComplete = 0.99f;

    // Magic of files fetched over HTTP.
    static const char kHTTPMagic[4];
    // Magic of files the engine created.
    static const char kEngineMagic[4];

    // The fields a ZVC2 header holds, as a loader found them.
    struct HTTPHeader {
        u16 iSize = 0;            // N: bytes in front of the body
        u32 iDayStamp = 0;        // the 32-bit stamp at offset 4
        u32 iNameOffset = 0;      // where the cache name's bytes start
        u8 iNameLength = 0;
        u32 iLastModifiedOffset = 0;
        u8 iLastModifiedLength = 0;
        u32 iEntityTagOffset = 0;
        u8 iEntityTagLength = 0;
        u32 iContentLengthOffset = 0;
        u8 iContentLengthLength = 0;
    };

    // Empty texts, flags kFlagHeaderPending, kind file, counts unknown.
    CacheEntry();
    // Frees the data buffers and lets the write request go (the file manager frees one still queued).
    ~CacheEntry();
    CacheEntry(const CacheEntry&) = delete;
    CacheEntry& operator=(const CacheEntry&) = delete;

    // Rebuilds the ZVC2 header (the header size follows at once) and, with `write`, queues the file anew with
    // the header in front; true when queued, or for an entry that takes no header.
    bool UpdateCacheHeader(int day, bool write);
    // Queues the file anew behind a new header with the first buffer's bytes, which then leave the buffer; false
    // when the header must wait (a write of the file still queued, no file manager).
    bool WriteHeaderBeforeBody(int day);
    // Reads the ZVC2 header of the file and takes its validators; true when the header is valid.
    bool LoadCacheHTTPHeader(const String& path);
    // Takes the validators of a ZVC2 header read from the first bytes of a file of `fileSize` bytes (read from
    // `path` when it is kSizeFromPath, and only when the header announces a length); true when it is valid.
    bool TakeHTTPHeader(const u8* bytes, u32 count, const String& path, EngineCore::u64 fileSize);
    // Reads the KEC2 header of the file; true when it begins with "KEC2".
    bool LoadCacheEngineHeader(const String& path);
    // Compares a transfer's first response header with the stored validators (taking the new ones); true when
    // the cached file is still valid for this response.
    bool CheckCacheHeader(const String& header);
    // Takes the validators of the response whose body follows (a field it lacks leaves its validator empty), so that
    // the header written in front of that body describes it.
    void TakeResponseValidators(const String& header);
    // Hands the oldest buffered bytes to the disk writer; true while a write of this entry is pending.
    bool WriteFile();
    // Returns whether a write of the file failed; the first time it is seen, fails the entry (progress -2), drops
    // its buffered bytes and removes the file.
    bool HasWriteFailed();
    // Makes the complete file available to the engine; true when it is.
    bool LoadFile();
    // Returns -2 failed, -1 unknown, 0 to 0.99 while loading, 1 complete, written and loaded.
    float GetProgressRatio();
    // Returns the upload's progress on the same scale.
    float GetSendProgressRatio() const;
    // Stores both counts; sets kFlagLastData when done, else clears it.
    void SetProgress(u32 received, u32 total, bool done);
    // Stores the uploaded count; sets kFlagUploadComplete when done, else clears it.
    void SetSendProgress(u32 sent, bool done);

    // Returns whether every bit of `flags` is set.
    bool HasFlag(u32 flags) const { return (iFlags.load(std::memory_order_acquire) & flags) == flags; }
    // Sets the bits.
    void SetFlag(u32 flags) { iFlags.fetch_or(flags, std::memory_order_acq_rel); }
    // Clears the bits.
    void ClearFlag(u32 flags) { iFlags.fetch_and(~flags, std::memory_order_acq_rel); }
    // Sets or clears the bits.
    void SetFlag(u32 flags, bool set) { set ? SetFlag(flags) : ClearFlag(flags); }
    // Returns whether the entry's data never goes to disk.
    bool IsMemoryOrStream() const { return iKind == kKindMemory || iKind == kKindStream; }

    // Adds an empty data buffer at the end; null when memory fails. Caller holds oLock.
    Buffer* AddDataBuffer(u32 reserve);
    // Removes and frees the data buffer at the index. Caller holds oLock.
    void RemoveDataBufferAt(u32 index);
    // Frees every data buffer, the last first. Caller holds oLock.
    void RemoveAllDataBuffers();
    // Returns the first data buffer, or null.
    Buffer* GetFirstDataBuffer() { return aDataBuffers.GetCount() ? aDataBuffers[0] : nullptr; }
    // Returns the last data buffer, or null.
    Buffer* GetLastDataBuffer() {
        return aDataBuffers.GetCount() ? aDataBuffers[aDataBuffers.GetCount() - 1] : nullptr;
    }
    // Queues the first data buffer's bytes on the entry's own write request (created when missing); the buffer is
    // emptied once the queue takes them. Returns false when no file manager can take them. Caller holds oLock.
    bool QueueFirstBufferWrite();
    // Creates the entry's write request when missing; true when it is free to be filled and queued.
    bool PrepareWriteRequest();
    // Returns whether the disk writer has put more of the entry's bytes on disk since the last call.
    bool HasWriterMoved();
    // Takes the lock that lets one process at a time write a new version of the entry's file: an advisory lock on
    // the file the version is written into, beside the file itself (created empty when missing). True when this
    // entry holds it, or when the file system takes no locks; false while another process holds it.
    bool TryLockDownload();
    // Lets the download lock go, if held.
    void UnlockDownload();
    // Returns the name a new version of the file is written under until it is whole.
    String GetRenewalPath() const;
    // Returns whether a cache file's name is one a new version is written under.
    static bool IsRenewalPath(const String& path);
    // Returns whether the player holds the whole file in a way a renewal cannot change: a pack this entry opened,
    // a file in the precache, or an entry with no cache file.
    bool IsHeldByConsumer() const;
    // Keeps the file its name holds now open (when none is kept yet), so that it stays readable, whole, whatever
    // another player puts under the name later; false when there is no such file.
    bool PinVersion();
    // Pins the version the name holds and takes its header and body size; false when it is not a whole version.
    // A version already pinned is kept as it is.
    bool PinWholeVersion();
    // Takes the body size of a whole version of that many bytes, behind the entry's header, as received and total.
    void TakeBodySize(EngineCore::u64 fileSize);
    // Stops keeping the pinned version; one a reader was given by name stays open while a stream may read it.
    void ReleaseVersion();
    // Closes the versions released earlier that no stream of this process reads any more.
    void CloseUnreadVersions();
    // Returns the name that reads the pinned version (the local path when none is pinned).
    String GetReadablePath() const;
    // Before the file is read from the disk by a name: gives the name to read (`whole`: the file is read at once;
    // otherwise it is streamed, name after name) and takes the header of the version it reads. False when the
    // name holds no whole version.
    bool OpenForReadingByName(String& path, bool whole);
    // Takes the header and body size of the precache's copy of the file; false when it holds none, or one that
    // is not a whole version.
    bool TakePreloadedHeader();
    // Once every byte of a new version is on the disk: puts it in place of the file, whole; false, with the
    // entry failed, when the file written is not the version received.
    bool PublishRenewal();
    // Once the transfer's last write is done: puts the new version in place when it was written whole (a stream, read
    // from memory, drops a copy some of whose bytes were never written).
    void PublishIfWhole();
    // Fails the entry whose new version could not be written (progress -2) and removes what was written of it.
    void FailWrite();
    // Takes the download lock on the file at `path`; true when held (or when no file can be made there).
    bool TryLockFile(const String& path);
    // Deletes a cache file unless a download holds its lock (in any process, this one included); false when one does.
    static bool DeleteUnlessDownloading(const String& path);

    // Builds the ZVC2 header of the entry's texts into `header` (replacing it); returns its size.
    u16 BuildHTTPHeader(u32 day, Buffer& header) const;
    // Reads a ZVC2 header from the first bytes of a file; false for anything a reader must not accept.
    static bool ParseHTTPHeader(const u8* bytes, u32 count, HTTPHeader& header);
    // Reads the decimal number a content-length text holds (leading blanks skipped, up to the first non-digit);
    // false when it holds no digit or exceeds 64 bits.
    static bool ParseDecimal(const String& text, EngineCore::u64& value);
    // Returns the day stamp of a ZVC2 header's first 10 bytes.
    static u32 ReadDayStamp(const u8* header);
    // Returns the header size word of a ZVC2 header's first 10 bytes.
    static u16 ReadHeaderSize(const u8* header);
    // Returns the text of `length` bytes at `offset` (empty for a text that begins with a NUL).
    static String HeaderText(const u8* bytes, u32 offset, u8 length);
    // Reads at most kHeaderReadSize bytes of the file into `bytes`; returns how many.
    static u32 ReadHeaderBytes(const String& path, u8 (&bytes)[kHeaderReadSize]);

    String sLocalPath;      // the file on disk: the cache file, or the local file itself
    String sCacheName;      // the name the entry is registered under; the first text of the ZVC2 header
    std::atomic<u32> iFlags;
    u16 iKind;
    u32 iDay;               // day of the year of a ZVC2 header
    u16 iHeaderSize;        // bytes in front of the body: ZVC2 size, 4 for KEC2, 0 for a local file
    String sLastModified;   // "Last-Modified" as received
    String sEntityTag;      // "Etag" as received
    String sContentLength;  // "Content-Length" as received
    // Received bytes not yet handed to the writer (for memory and stream entries, the data), oldest first.
    EngineCore::Array<Buffer*, 0> aDataBuffers;
    // The entry's own write request; the file manager carries it out and marks it done.
    EngineCore::FileManager::FileEntry* pWriteRequest;
    EngineCore::Thread::Mutex oLock;  // guards aDataBuffers and the buffers' bytes
    std::atomic<u32> iReceived;       // kUnknownCount when nothing is known, kFailedCount when failed
    std::atomic<u32> iTotal;          // 0 when the server announced no size
    u32 iSent;                        // kUnknownCount before an upload, kFailedCount when it failed
    u32 iSendTotal;
    u32 iWrittenSeen;                 // the write request's written count at the last HasWriterMoved
    int iLockFile;                    // the descriptor holding the download lock, -1 when none
    EngineCore::u64 iRenewalSize;     // the bytes queued for the new version being written beside the file
    bool bRenewalWhole;               // the new version was queued whole at once (a header rewritten before its body)
    int iVersionFile;                 // the pinned version of the file, -1 when none
    bool bVersionLent;                // a reader was given the pinned version's name
    // Pinned versions a reader was given by name, kept open while a stream of this process reads them.
    EngineCore::Array<int, 0> aRetiredVersions;
    bool bPackOpened;                 // LoadFile opened the pack and registered it
    // The request that waits for the download lock.
    struct WaitingRequest {
        String sName, sURL, sCookie, sPostData;
        bool bStream = false;
    } oWaiting;
};

}  // namespace ClientCore
}  // namespace Veltane
