#include "EngineCore/EditionLevel/GameEditionData.h"

#include "EngineCore/EditionLevel/EditionRecordReads.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The record counts its commands in one byte.
const u32 kMaxSavedCommands = 0xFF;

}  // namespace

GameEditionData::GameEditionData() {}

GameEditionData::~GameEditionData() { aTestScriptCommands.RemoveAll(true); }

bool GameEditionData::AddTestScriptCommand(const String& command) {
    aTestScriptCommands.Add(command);
    return true;
}

bool GameEditionData::InsertTestScriptCommandAt(u32 index, const String& command) {
    return aTestScriptCommands.InsertAt(index, command);
}

void GameEditionData::RemoveTestScriptCommandAt(u32 index) { aTestScriptCommands.RemoveAt(index, 1); }

void GameEditionData::RemoveAllTestScriptCommands() { aTestScriptCommands.RemoveAll(true); }

bool GameEditionData::Save(File& file) const {
    u32 count = aTestScriptCommands.GetCount();
    // A count that does not fit its byte would leave commands the reader takes for the next field.
    if (count > kMaxSavedCommands) {
        Log::WarningF(kLogCategoryLoadSave, "Only the first %u of %u test script commands are saved",
                      kMaxSavedCommands, count);
        count = kMaxSavedCommands;
    }
    file << kVersion << static_cast<u8>(count);
    for (u32 i = 0; i < count; ++i) file << aTestScriptCommands[i];
    return true;
}

bool GameEditionData::Load(File& file) {
    // The version is not looked at: every version holds the same fields.
    if (!EditionRecordReads::Fits(file, 2)) return false;
    u8 version = 0;
    u8 count = 0;
    file >> version >> count;
    for (u32 i = 0; i < count; ++i) {
        String command;
        if (!EditionRecordReads::ReadString(file, command)) return false;
        aTestScriptCommands.Add(command);
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
