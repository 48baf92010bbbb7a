#include "EngineCore/EditionLevel/EditionData.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Version of the edition data file format this build writes and reads.
const u8 kEditionDataVersion = 0;

}  // namespace

EditionData::EditionData() : iHeaderKind(static_cast<u8>(Kernel::GetInstance()->iDefaultHeaderKind)) {}

EditionData::~EditionData() { oEntries.RemoveAll(true); }

bool EditionData::Save(const String& path) {
    File file;
    if (!file.OpenForSave(path.CStr(), true, 0)) return false;
    Resource::WriteFileHeader(file, iHeaderKind, kEditionDataVersion);
    return !file.HasWriteError();
}

bool EditionData::Load(const String& path) {
    oEntries.RemoveAll(true);
    File file;
    if (!file.OpenForLoad(path.CStr(), true, "", false, nullptr, false)) return false;
    u8 kind = 0, version = 0;
    if (!Resource::ReadFileHeader(file, kind, version)) {
        Log::WarningF(kLogCategoryLoadSave, "Trying to load corrupted edition data file '%s'", path.CStr());
        return false;
    }
    iHeaderKind = kind;
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
