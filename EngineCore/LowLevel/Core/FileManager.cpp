#include "EngineCore/LowLevel/Core/FileManager.h"

#include "EngineCore/LowLevel/Core/PakFile.h"

namespace Veltane {
namespace EngineCore {

FileManager::FileManager() { oPakReadBuffer.Reserve(kPackReadBufferSize); }

FileManager::~FileManager() { RemoveAllPakFile(true); }

bool FileManager::AddPakFile(PakFile* pak) {
    // A pack belongs to one list once: a second entry would be destroyed twice.
    if (!pak || pak->GetFileManager()) return false;
    oMainPakLock.Lock();
    oWorkerPakLock.Lock();
    const bool added = aPakFiles.Add(pak) != Array<PakFile*>::kInvalidIndex;
    if (added) pak->SetFileManager(this);
    oWorkerPakLock.Unlock();
    oMainPakLock.Unlock();
    return added;
}

void FileManager::RemovePakFile(PakFile* pak) {
    oMainPakLock.Lock();
    oWorkerPakLock.Lock();
    for (u32 i = 0; i < aPakFiles.GetCount(); ++i) {
        if (aPakFiles[i] == pak) {
            aPakFiles.RemoveAt(i, 1);
            if (pak->GetFileManager() == this) pak->SetFileManager(nullptr);
            break;
        }
    }
    oWorkerPakLock.Unlock();
    oMainPakLock.Unlock();
}

void FileManager::RemovePakFileAt(u32 index) {
    if (index >= aPakFiles.GetCount()) return;
    RemovePakFile(aPakFiles[index]);
}

void FileManager::RemoveAllPakFile(bool destroy) {
    if (!destroy) return;
    // Each pack leaves the list before it is destroyed, so the loop ends even
    // when a pack's destructor cannot reach this manager.
    while (aPakFiles.GetCount()) {
        PakFile* pak = aPakFiles[0];
        RemovePakFileAt(0);
        delete pak;
    }
}

}  // namespace EngineCore
}  // namespace Veltane
