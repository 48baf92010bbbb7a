#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Veltane {
namespace EngineCore {

class File;

// What the editor keeps beside a game: its test-script commands. The game file
// carries them in a section of their own, which the player reads and ignores.
class GameEditionData {
public:
    // Version of the record this build writes.
    static constexpr u8 kVersion = 1;

    // Empty edition data.
    GameEditionData();
    // Frees the commands.
    ~GameEditionData();

    // Appends a copy of a command line; true.
    bool AddTestScriptCommand(const String& command);
    // Inserts a copy of a command line before the index (the count appends); false, with nothing changed, for an
    // index past the count.
    bool InsertTestScriptCommandAt(u32 index, const String& command);
    // Removes the command line at the index; nothing at or beyond the count.
    void RemoveTestScriptCommandAt(u32 index);
    // Removes every command line and frees the list.
    void RemoveAllTestScriptCommands();
    // Returns the number of command lines.
    u32 GetTestScriptCommandCount() const { return aTestScriptCommands.GetCount(); }
    // Returns the command line at a position below the count.
    const String& GetTestScriptCommandAt(u32 index) const { return aTestScriptCommands[index]; }
    // Writes the record at the cursor: the version, the count, then the commands (the first 255, which a count
    // byte can say); true.
    bool Save(File& file) const;
    // Appends the commands of the record at the cursor to the list; false when the record does not fit the bytes
    // left of the open section, the commands read before being kept.
    bool Load(File& file);

private:
    GameEditionData(const GameEditionData&) = delete;
    GameEditionData& operator=(const GameEditionData&) = delete;

    Array<String> aTestScriptCommands;
};

}  // namespace EngineCore
}  // namespace Veltane
