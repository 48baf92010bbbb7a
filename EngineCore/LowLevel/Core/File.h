#pragma once

#include <atomic>
#include <mutex>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Veltane {
namespace EngineCore {

class FileManager;
struct FileManagerEntry;
class Quaternion;
class Vector2;
class Vector3;
class Wave;

// A whole file held in memory (or, for a streamed file, a window of it) with a
// cursor, read and written through typed stream operators. Binary files store
// every number little-endian whatever the processor, and nest length-framed
// sections so that a reader can skip what it does not know; text files hold
// script sources, XML and other plain text.
//
// Reading is outside input: a read that would run past the end of the data
// yields 0 (an empty string, untouched raw bytes), moves the cursor to the end
// and raises the read error, which a loader tests once when it is done. A
// write the heap cannot hold raises the write error in the same way.
class File {
public:
    // Stream state bit: more of the file remains to be loaded into the window.
    static constexpr u8 kStreamFlagStreaming = 1;
    // Stream state bits naming where the next window comes from (none of them: ask the host cache again).
    static constexpr u8 kStreamSourceMask = 0x0E;
    // The window comes from a pack entry.
    static constexpr u8 kStreamSourcePack = 2;
    // The window comes from a disk file.
    static constexpr u8 kStreamSourceDisk = 4;
    // The window comes from the host cache's memory.
    static constexpr u8 kStreamSourceCacheMemory = 8;
    // The window comes from a local file the host cache named.
    static constexpr u8 kStreamSourceCacheFile = 12;

    // The host cache's open hook: supplies the named file (or its next bytes) at `offset`, accepting no less than
    // *progress of the download; may rewrite the name to a local copy whose body starts at the offset it sets.
    typedef bool (*OpenCacheFileCallback)(String& name, Buffer* data, float* progress, unsigned int& offset,
                                          unsigned int& totalSize, void* owner);
    // The host cache's close hook: the named file it supplied is no longer open.
    typedef bool (*CloseCacheFileCallback)(const String& name, void* owner);

    // An empty, closed text file.
    File();
    // Closes the file (writing it out when it was opened for saving), then releases everything.
    ~File();

    // Opens the named file from, in order, the precache, the packs, the host cache, the disk as named and the
    // disk under the work path; with `stream`, the data holds a window that the file manager refills. When
    // `packName` is given it receives the source name of the pack that held the file (the caller frees it with
    // Memory::OptimizedFreeWithHeader). False when the name is found nowhere.
    bool OpenForLoad(const char* name, bool binary, const char* separators, bool skipSeparators, char** packName,
                     bool stream);
    // Same, taking the name over: a caller that built the name for this file saves copying it.
    bool OpenForLoad(String&& name, bool binary, const char* separators, bool skipSeparators, char** packName,
                     bool stream);
    // Opens an empty file to be written out by Close, reserving up to `reserve` bytes; returns true.
    bool OpenForSave(const char* name, bool binary, unsigned int reserve);
    // Writes out a file opened for saving, feeds the precache with it in the runtime mode, and closes.
    void Close();
    // Returns whether the file is open.
    bool IsOpen() const { return bOpen.load(std::memory_order_acquire) != 0; }
    // Returns whether more of a streamed file is still to come into the window; read under LockStream.
    bool IsStreaming() const { return (iStreamState.load(std::memory_order_acquire) & kStreamFlagStreaming) != 0; }
    // Returns whether the file is read and written in binary (else as text).
    bool IsBinary() const { return bBinary != 0; }
    // Returns the name the bytes were found under.
    const String& GetName() const { return oName; }
    // Returns the size of the whole file as its source reports it.
    u32 GetTotalSize() const { return iTotalSize; }

    // Returns the CRC-32 the registered packs record for the named file, or 0 when no pack holds it.
    static u32 GetCRC(const String& name);
    // Installs the host cache's open hook (null: the cache is not asked).
    static void SetOpenCacheFileCallback(OpenCacheFileCallback callback, void* owner);
    // Installs the host cache's close hook (null: nothing is told).
    static void SetCloseCacheFileCallback(CloseCacheFileCallback callback, void* owner);

    // Writes a byte.
    File& operator<<(unsigned char value);
    // Writes a signed byte.
    File& operator<<(signed char value);
    // Writes a 16-bit number.
    File& operator<<(unsigned short value);
    // Writes a signed 16-bit number.
    File& operator<<(short value);
    // Writes a 32-bit number (packed colours too).
    File& operator<<(unsigned int value);
    // Writes a signed 32-bit number.
    File& operator<<(int value);
    // Writes a float (its bit pattern, in binary files).
    File& operator<<(float value);
    // Writes a string: its 32-bit length and characters in binary files, the characters alone in text.
    File& operator<<(const String& value);
    // Writes x, y.
    File& operator<<(const Vector2& value);
    // Writes x, y, z.
    File& operator<<(const Vector3& value);
    // Writes x, y, z, w.
    File& operator<<(const Quaternion& value);
    // Writes the shape, the two carried fields and the four floats.
    File& operator<<(const Wave& value);
    // Writes the eight fields in record order.
    File& operator<<(const FileUtils::FileTime& value);

    // Reads a byte (255 at the end of a text file).
    File& operator>>(unsigned char& value);
    // Reads a signed byte (-1 at the end of a text file).
    File& operator>>(signed char& value);
    // Reads a 16-bit number.
    File& operator>>(unsigned short& value);
    // Reads a signed 16-bit number.
    File& operator>>(short& value);
    // Reads a 32-bit number (packed colours too).
    File& operator>>(unsigned int& value);
    // Reads a signed 32-bit number.
    File& operator>>(int& value);
    // Reads a float.
    File& operator>>(float& value);
    // Reads a string (in text files, the next token).
    File& operator>>(String& value);
    // Reads x, y.
    File& operator>>(Vector2& value);
    // Reads x, y, z.
    File& operator>>(Vector3& value);
    // Reads x, y, z, w.
    File& operator>>(Quaternion& value);
    // Reads a wave.
    File& operator>>(Wave& value);
    // Reads a file time.
    File& operator>>(FileUtils::FileTime& value);

    // Writes elementSize x count raw bytes; nothing for a null pointer or a zero count.
    File& WriteBuffer(const void* data, unsigned int elementSize, unsigned int count);
    // Copies up to elementSize x count bytes, as many as the data still holds; nothing for a null pointer or a
    // zero count. A short copy raises the read error and leaves the rest of `out` as it was.
    File& ReadBuffer(void* out, unsigned int elementSize, unsigned int count);
    // Writes a zlib block of elementSize x count bytes behind its 32-bit length (a length of 0 when compression
    // fails); nothing at all for a null pointer or a zero count.
    File& WriteCompressedBuffer(const void* data, unsigned int elementSize, unsigned int count);
    // Inflates a block into exactly elementSize x count bytes. A block that runs past the data, does not inflate or
    // inflates to another size raises the read error and leaves `out` zeroed.
    File& ReadCompressedBuffer(void* out, unsigned int elementSize, unsigned int count);

    // Opens a section: a size placeholder that EndWriteSection fills in. Returns true.
    bool BeginWriteSection();
    // Closes the innermost section, storing its content size; false when no section is open.
    bool EndWriteSection();
    // Enters the section at the cursor; false (with the read error raised) when its size cannot be read or its
    // content runs past the section that holds it (the data's end outside any section), the section then being
    // cut at the holder's end. Until it is closed, reads stop at its end as they would at the end of the data.
    // Every call, true or false, is matched by one EndReadSection.
    bool BeginReadSection();
    // Puts the cursor at the end of the innermost section, whatever was read of it; false when none is open, or
    // when the matching begin could not enter its section (nothing is closed then).
    bool EndReadSection();
    // Returns the content size of the innermost open section, 0 when none is open.
    u32 GetCurrentSectionSize() const;
    // Returns how many bytes are left to read before the end of the innermost open section (or of the data).
    u32 GetReadableSize() const;

    // Returns the bytes from the cursor to the end of the innermost section (or of the data), their count in
    // `count`: a reader of fixed fields parses them in place, reading as this file would, then moves past them
    // with SkipBytes.
    const u8* PeekBytes(u32& count) const {
        const u32 size = ReadEnd();
        count = iCursor < size ? size - iCursor : 0;
        return ReadData() + (size - count);
    }
    // Moves the cursor `count` bytes on, as a read of them would: past the end of the innermost section (or of
    // the data) it stops at that end and raises the read error.
    File& SkipBytes(unsigned int count);

    // Reads a string of at most maxLength characters: a longer (or empty) one leaves `out` empty and the cursor
    // just after its length. Text files read the next token without a bound.
    File& GetSecureString(String& out, unsigned int maxLength);

    // Returns the data itself, for callers that take the whole content.
    Buffer& GetStream() {
        if (pHeldEntry) TakeHeldBytes();
        return oData;
    }
    // Returns the data itself.
    const Buffer& GetStream() const {
        if (pHeldEntry) const_cast<File*>(this)->TakeHeldBytes();
        return oData;
    }
    // Returns the number of bytes held: the whole file, or the window of a stream.
    u32 GetDataSize() const { return ReadSize(); }
    // Takes (true) or releases (false) the stream lock; returns true. Releasing it after taking bytes out of a
    // streamed window wakes the file manager's thread to refill it.
    bool LockStream(bool lock);

    // Returns the position of the next read or write.
    u32 GetCursor() const { return iCursor; }
    // Returns whether a read ran past the end of the data or met a damaged block since the file was opened.
    bool HasReadError() const { return bReadError != 0; }
    // Returns whether a write was lost since the file was opened: for want of memory, or, once closed, because
    // the data could not be written to disk.
    bool HasWriteError() const { return bWriteError != 0; }

protected:
    // The lock of a stream's window. Every file has one, but only a streamed file is ever shared with the manager's
    // thread: this lock costs no call to set up or tear down, where most files are opened, read and closed at once.
    class StreamLock {
    public:
        // Waits for the lock and takes it.
        void Lock() { oMutex.lock(); }
        // Releases the lock.
        void Unlock() { oMutex.unlock(); }
        // Takes the lock when it is free; true only when this call took it.
        bool TryLock() { return oMutex.try_lock(); }

    private:
        std::mutex oMutex;
    };

    // One open section: where its size field stands, how many content bytes follow it, and where reads inside it
    // stop (a section being written sets no bound).
    struct Section {
        u32 iStart;
        u32 iSize;
        u32 iEnd;
    };

    // Writes `count` bytes at the cursor, growing the data geometrically past its capacity.
    bool WriteBytes(const void* data, u32 count);
    // Copies `count` bytes from the cursor; on a short read zeroes them, moves to the end and raises the read error.
    bool ReadBytes(void* out, u32 count);
    // ReadBytes of a size known where it is called: a number is copied in a move or two, not a library call.
    template <u32 N>
    bool ReadFixed(u8* out);
    // Writes a 32-bit number little-endian, whatever the mode (section sizes).
    void WriteRawU32(u32 value);
    // Reads a 32-bit little-endian number, whatever the mode; 0 on a short read.
    u32 ReadRawU32();
    // Writes a text value of text mode.
    void WriteText(const char* text);
    // Writes "%c" of the low byte (nothing for a zero byte), the text form of most integers.
    void WriteTextChar(u32 value);
    // Writes "%.3f".
    void WriteTextFloat(float value);
    // Reads one raw character of a text file; `endValue` at the end, the cursor staying.
    u8 ReadTextChar(u8 endValue);
    // Copies what follows the cursor, as much as a number can take, into a terminated scratch text (the data
    // itself has no terminator).
    void CopyTextAtCursor(char* text) const;
    // Parses a decimal integer at the cursor of a text file and moves past it.
    s32 ReadTextInt();
    // Parses a float at the cursor of a text file and moves past it.
    float ReadTextFloat();
    // Reads the next token of a text file into `out`.
    void ReadTextToken(String& out);
    // Appends `length` stored characters to an emptied `out` as a C string would take them.
    static void AssignStoredChars(String& out, const u8* characters, u32 length);
    // The bytes reads take: the precache's own while the file reads them in place, else the data.
    const u8* ReadData() const { return pHeldEntry ? pHeldData : oData.GetData(); }
    // The number of bytes reads take.
    u32 ReadSize() const { return pHeldEntry ? iHeldSize : oData.GetSize(); }
    // Where reads stop: the end of the innermost open section, or of the data.
    u32 ReadEnd() const {
        const u32 size = ReadSize();
        const u32 count = aSections.GetCount();
        return count && aSections[count - 1].iEnd < size ? aSections[count - 1].iEnd : size;
    }
    // Copies the bytes read in place into the data and gives the precache entry back, before anything may change
    // or hand out the data.
    void TakeHeldBytes();
    // Gives the precache entry read in place back, without copying its bytes.
    void ReleaseHeldEntry();
    // Raises the read error, logging the first one of the file.
    void RaiseReadError();
    // Raises the read error and moves the cursor to where reads stop.
    void FailRead();

    // Sets the fields of a new load of `name`, which the file takes over.
    void ResetForLoad(String& name, bool binary, const char* separators, bool skipSeparators, bool stream);
    // Takes the file from the precache; a file found there never streams.
    bool LoadFromPrecache(FileManager* manager, bool stream);
    // Takes the file from the newest pack that holds it.
    bool LoadFromPackFiles(FileManager* manager, char** packName, bool stream);
    // Asks the host cache for the file, under the stream lock.
    bool LoadFromHostCache(FileManager* manager, bool stream);
    // Loads the body of the local copy the host cache named, from the offset it gave.
    bool LoadCacheFileBody(FileManager* manager, bool stream);
    // Loads the file at `path` whole, or its first window.
    bool LoadFromDisk(const String& path, FileManager* manager, bool stream);
    // Tries the work path followed by the name, for a name outside the work path.
    bool LoadUnderWorkPath(FileManager* manager, bool stream);
    // Tries the work path followed by the name less its leading folders, one more dropped each time.
    bool LoadUnderWorkPathFolders(FileManager* manager, bool stream);
    // Loads `folder` + `name` from disk; the name must not lead out of the folder.
    bool LoadJoined(const String& folder, const char* name, FileManager* manager, bool stream);
    // Marks a file whose first window came back full as streaming from `source` and registers it for refills.
    void StartStreaming(FileManager* manager, u8 source);

    Buffer oData;                 // the whole file, or the window of a stream
    String oName;                 // the name the bytes were found under
    String oRequestedName;        // the name as the caller gave it, kept for a stream only (refills ask for it)
    u32 iCursor;                  // position of the next read or write in the data
    u32 iStreamOffset;            // in a stream, where the next window starts in the source
    u32 iTotalSize;               // size of the whole file as its source reports it
    u32 bBinary;                  // binary encoding (else text)
    std::atomic<u32> bOpen;       // open for loading or saving; the manager's thread reads it
    u32 bOpenedThroughCache;      // the host cache supplied the bytes
    u32 bReadOnly;                // opened for loading; only other files are written out on closing
    u32 bSkipSeparators;          // text tokens first pass over separators
    String oSeparators;           // characters that end a text token
    Array<Section, 0> aSections;  // open sections, innermost last
    u32 iUnenteredSections;       // begins, innermost, that could not record their section: their ends close nothing
    StreamLock oStreamLock;       // held by whoever touches the window of a stream
    std::atomic<u8> iStreamState;  // kStreamFlagStreaming and one kStreamSource value; shared with the manager's thread
    u32 iSizeAtLock;              // data size when the stream lock was taken, to see whether the holder made room
    u8 bReadError;                // a read ran short since the file was opened
    u8 bWriteError;               // a write was lost since the file was opened
    // A file opened from the precache reads the entry's bytes in place, holding the entry until it closes, rather
    // than copying them: loads of large meshes and of many small files are served at memory speed.
    FileManagerEntry* pHeldEntry;  // the precache entry read in place, or null
    const u8* pHeldData;           // its bytes from the opening offset
    u32 iHeldSize;                 // how many of them the file holds

    // The host cache's hooks, shared by every file.
    static OpenCacheFileCallback pOpenCacheFileCallback;
    static void* pOpenCacheFileCallbackOwner;
    static CloseCacheFileCallback pCloseCacheFileCallback;
    static void* pCloseCacheFileCallbackOwner;

private:
    // The manager's thread refills the window of a streamed file under its stream lock.
    friend class FileManager;

    File(const File&) = delete;
    File& operator=(const File&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
