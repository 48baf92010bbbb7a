#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Veltane {
namespace ClientCore {

// The functions the cache manager installs in the kernel and in File, each
// handed the manager as its last argument. The engine core reaches the cache
// only through them.

// Requests a file into the cache under the name (else the URL), the URL completed against the HTTP root.
void CacheAddFile(const EngineCore::String& name, const EngineCore::String& url, const EngineCore::String& postData,
                  bool stream, void* manager);
// Drops a file's data and its cache file and marks its entry removed; false when the name is unknown.
bool CacheRemoveFile(const EngineCore::String& name, void* manager);
// Returns a file's download progress; -1 without a manager or for an empty name.
float CacheGetFileStatus(const EngineCore::String& name, void* manager);
// Lets the engine read a cached file: complete files (or, for a progress of 0, a stream's next bytes). May rename
// the file to its local path, whose body starts at the offset given. Runs on any thread that opens files.
bool CacheOpenFile(EngineCore::String& name, EngineCore::Buffer* data, float* progress, unsigned int& offset,
                   unsigned int& size, void* manager);
// Notes that the engine closed a file it opened through the cache; false when the name is unknown.
bool CacheCloseFile(const EngineCore::String& name, void* manager);
// Stores a file the engine made; false without a manager.
bool CacheCreateFile(const EngineCore::String& name, const EngineCore::Buffer& data, void* manager);
// Uploads or copies a cached file; false without a manager.
bool CacheSendFile(const EngineCore::String& name, const EngineCore::String& url, void* manager);
// Returns a file's upload progress; -1 without a manager or for an empty name.
float CacheSendFileStatus(const EngineCore::String& name, void* manager);

}  // namespace ClientCore
}  // namespace Veltane
