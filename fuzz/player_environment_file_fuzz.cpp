// Local player environment files (".zvs") as they are found in a saves folder: any file must read into the game
// manager's scratch table or be refused with the table untouched, without a crash; what a binary file gives is
// written and read again to the same values.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ClientCore/Game/GameManager.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/Buffer.h"

using namespace Veltane::EngineCore;
using Veltane::ClientCore::GameManager;

namespace {

typedef StringHashTable<AIVariable> Variables;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

bool SameValue(const AIVariable& a, const AIVariable& b) {
    if (a.GetType() != b.GetType()) return false;
    switch (a.GetType()) {
        case AIVariable::kTypeNumber: {
            const float x = a.GetNumberValue(), y = b.GetNumberValue();
            return std::memcmp(&x, &y, sizeof(x)) == 0;
        }
        case AIVariable::kTypeString: return a.GetStringValue() == b.GetStringValue();
        case AIVariable::kTypeBoolean: return a.GetBooleanValue() == b.GetBooleanValue();
        default: return true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GameManager* manager = new GameManager;
    const String path("fuzz.zvs");
    Buffer file;
    if (size && !file.AddData(static_cast<u32>(size), data)) return 0;
    const u32 before = manager->GetEnvironmentScratch().GetCount();
    if (!manager->ReadPlayerEnvironmentFile(file, path)) {
        Check(manager->GetEnvironmentScratch().GetCount() == before);
        return 0;
    }
    const Variables& read = manager->GetEnvironmentScratch();
    const bool binary = size && data[0] != GameManager::kEnvironmentFileXML;
    for (u32 i = 0; i < read.GetCount(); ++i) {
        const AIVariable::Type type = read.GetValueAt(i).GetType();
        Check(type <= (binary ? AIVariable::kTypeBoolean : AIVariable::kTypeTable));
    }
    if (!binary) return 0;

    // Written again and read back, a binary file gives the same variables.
    Variables first;
    Check(first.Copy(read));
    Buffer list, again;
    GameManager::BuildEnvironmentList(first, list);
    Check(GameManager::BuildEnvironmentFile(list, again));
    Check(manager->ReadPlayerEnvironmentFile(again, path));
    Check(read.GetCount() == first.GetCount());
    for (u32 i = 0; i < first.GetCount(); ++i) {
        Check(read.GetKeyAt(i) == first.GetKeyAt(i));
        Check(SameValue(read.GetValueAt(i), first.GetValueAt(i)));
    }
    return 0;
}
