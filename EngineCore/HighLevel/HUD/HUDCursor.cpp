#include "EngineCore/HighLevel/HUD/HUDCursor.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Write buffer asked for the cursor's file; File halves it until the reservation succeeds.
const unsigned int kSaveReserve = 0x100000;

}  // namespace

HUDCursor::HUDCursor() : Resource(kTypeCursor) {}

bool HUDCursor::Create(HUDCursor*& resource) {
    resource = new HUDCursor;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate HUDCursor");
    return resource != nullptr;
}

bool HUDCursor::Load() {
    // The path is formed as for every resource, so a name that leaves the resources folder is reported here too.
    String path;
    BuildPath(GetNameForSave(), nullptr, path);
    return false;
}

bool HUDCursor::Reload() { return Load(); }

bool HUDCursor::Save() {
    String path;
    if (!BuildPath(GetNameForSave(), nullptr, path)) return false;
    File file;
    file.OpenForSave(path.CStr(), false, kSaveReserve);
    // The file is written out on closing: only then is it known whether the folder took it.
    file.Close();
    if (file.HasWriteError()) {
        Log::WarningF(kLogCategoryLoadSave, "Counld not save HUDCursor '%s'", path.CStr());
        return false;
    }
    ClearFlags(kFlagModified);
    return true;
}

bool HUDCursor::CreateFromFileANI(const String&) { return false; }

}  // namespace EngineCore
}  // namespace Veltane
