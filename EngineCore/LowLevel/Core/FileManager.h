#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class PakFile;

// The kernel-owned service between file loads and the disk. It keeps the
// registered packs, newest last, and the locks and the buffer their readers
// share.
class FileManager {
public:
    // Capacity of the shared pack-read buffer: the largest entry the worker reads from a pack.
    static constexpr u32 kPackReadBufferSize = 0x480000;

    // Makes a manager without packs and reserves the shared pack-read buffer.
    FileManager();
    // Destroys and frees every registered pack.
    ~FileManager();

    // Registers a pack (made with new) after the others; false when it is null, already registered with a
    // manager, or the list cannot grow.
    bool AddPakFile(PakFile* pak);
    // Unregisters the first occurrence of the pack; nothing when it is not registered.
    void RemovePakFile(PakFile* pak);
    // Unregisters the pack at a position; nothing when the position is not below the count.
    void RemovePakFileAt(u32 index);
    // With `destroy`, unregisters, destroys and frees every pack; without, changes nothing.
    void RemoveAllPakFile(bool destroy);
    // Returns the pack at a position below the count.
    PakFile* GetPakFileAt(u32 index) { return aPakFiles[index]; }
    // Returns the pack at a position below the count.
    const PakFile* GetPakFileAt(u32 index) const { return aPakFiles[index]; }
    // Returns the number of registered packs.
    u32 GetPakFileCount() const { return aPakFiles.GetCount(); }

    // Returns the lock every read of a pack file on disk is taken under.
    Thread::Mutex& GetPakReadLock() { return oPakReadLock; }
    // Returns the buffer the worker thread reads stored pack bytes into.
    Buffer& GetPakReadBuffer() { return oPakReadBuffer; }

private:
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    Array<PakFile*> aPakFiles;
    // Searches from the main thread and from the worker take their own lock, so
    // both may search at once; changes to the list take both, main first.
    Thread::Mutex oMainPakLock;
    Thread::Mutex oWorkerPakLock;
    Thread::Mutex oPakReadLock;
    Buffer oPakReadBuffer;
};

}  // namespace EngineCore
}  // namespace Veltane
