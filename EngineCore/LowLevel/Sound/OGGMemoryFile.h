#pragma once

// The library's stdio callback tables are not used here.
#ifndef OV_EXCLUDE_STATIC_CALLBACKS
#define OV_EXCLUDE_STATIC_CALLBACKS
#endif
#include <vorbis/vorbisfile.h>

// An Ogg Vorbis stream read from bytes in memory through the decoder library's
// callbacks. The reader does not own the bytes: the caller keeps them alive and
// unchanged until Close. A new reader is all zero; it may be opened again after
// Close.
class OGGMemoryFile {
public:
    // Where the callbacks read from.
    struct MemorySource {
        const char* pData;
        unsigned int iSize;
        unsigned int iPosition;
    };

    // An all-zero reader.
    OGGMemoryFile();
    // Clears the decoder when the reader is still open.
    ~OGGMemoryFile();

    // Opens the stream held in `size` bytes at `data`; false when the library refuses them.
    bool Open(const char* data, unsigned long size);
    // Decodes up to `length` bytes of 16-bit PCM into `out`; the bytes written, or -1 on a decoding error.
    long Read(char* out, unsigned long length);
    // Seeks back to the first sample; false when the stream is not seekable or the seek fails.
    bool Rewind();
    // Clears the decoder and the memory source; the library's result. The stream information goes with it.
    int Close();

    // Returns the number of channels, 0 before a successful Open.
    unsigned int GetChannelCount() const;
    // Returns the sampling rate in Hz, 0 before a successful Open.
    unsigned int GetFrequency() const;
    // Returns the nominal bit rate, 0 before a successful Open.
    long GetNominalBitRate() const;
    // Returns the lower bit rate, 0 before a successful Open.
    long GetMinimalBitRate() const;
    // Returns the upper bit rate, 0 before a successful Open.
    long GetMaximalBitRate() const;
    // Returns whether the library can seek in the stream.
    bool IsSeakable() const;
    // Returns the size of the whole stream decoded to 16-bit PCM, in 64 bits; -1 without stream information, for
    // a stream that cannot seek, or when the stream's sample count is negative.
    long long GetLengthInBytes() const;
    // Returns the length of the stream in seconds; 0 without stream information or for a stream that cannot seek.
    float GetLengthInSeconds() const;
    // Returns the decoding position in seconds; 0 without stream information or for a stream that cannot seek.
    float GetReadCursorInSeconds() const;

    // The library's callbacks over a MemorySource.
    static size_t VorbisRead(void* out, size_t elementSize, size_t count, void* source);
    static int VorbisSeek(void* source, ogg_int64_t offset, int whence);
    static int VorbisClose(void* source);
    static long VorbisTell(void* source);

private:
    OGGMemoryFile(const OGGMemoryFile&) = delete;
    OGGMemoryFile& operator=(const OGGMemoryFile&) = delete;

    // Returns whether the stream information is there and the stream can seek.
    bool HasSeekableStream() const;

    mutable OggVorbis_File oVorbisFile;  // the library's calls take it non-const even to query
    MemorySource oSource;
    ov_callbacks oCallbacks;
    vorbis_info* pInfo;  // owned by oVorbisFile; null until Open succeeds and after Close
};
