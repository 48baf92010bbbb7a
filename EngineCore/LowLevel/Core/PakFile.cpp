#include "EngineCore/LowLevel/Core/PakFile.h"

#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

PakFile::PakFile()
    : pFile(nullptr),
      iVersion(kCurrentVersion),
      iTableCRC(0),
      iPackOffset(0),
      iDataStart(0),
      iFileSize(0),
      bUsePakSystem(false),
      pFileManager(nullptr) {}

PakFile::~PakFile() { Close(); }

bool PakFile::LoadPakFile(const String&, bool, String*, String, u32) { return false; }

bool PakFile::IsValid(const String&, bool, u32) { return false; }

bool PakFile::OpenFile(const String&, Buffer*, u32&, u32, u32) { return false; }

bool PakFile::StaticOpenFile(const StaticName&, Buffer*, u32, u32) { return false; }

u32 PakFile::GetCRCFile(const String&) const { return 0; }

void PakFile::ConvertToValidFileName(String&) {}

const PakFile::PakFileEntry* PakFile::GetEntry(const String&) const { return nullptr; }

bool PakFile::AddFile(const String&, bool) { return false; }

bool PakFile::BuildPakFile(const String&, String, bool, bool) { return false; }

void PakFile::Close() {
    if (pFileManager) pFileManager->RemovePakFile(this);
    oEntries.RemoveAll(true);
    if (pFile) {
        fclose(pFile);
        pFile = nullptr;
    }
    Log::MessageF(0, "Closed PAK '%s'", sName.CStr());
}

}  // namespace EngineCore
}  // namespace Veltane
