#include "EngineCore/EditionLevel/GameEditionData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileTestSupport.h"

using namespace Veltane::EngineCore;

namespace {

std::string Commands(const GameEditionData& data) {
    std::string all;
    for (u32 i = 0; i < data.GetTestScriptCommandCount(); ++i) all += std::string(data.GetTestScriptCommandAt(i).CStr()) + ";";
    return all;
}

// Little-endian bytes of a game edition record.
std::vector<u8> RecordBytes(u32 version, u32 count, const std::vector<std::string>& commands) {
    std::vector<u8> bytes = {u8(version), u8(count)};
    for (const std::string& command : commands) {
        const u32 n = u32(command.size());
        bytes.insert(bytes.end(), {u8(n), u8(n >> 8), u8(n >> 16), u8(n >> 24)});
        bytes.insert(bytes.end(), command.begin(), command.end());
    }
    return bytes;
}

TEST(GameEditionData, EditingTheCommandList) {
    GameEditionData data;
    EXPECT_TRUE(data.InsertTestScriptCommandAt(0, "b"));
    EXPECT_TRUE(data.InsertTestScriptCommandAt(1, "d")) << "at the count: appended";
    EXPECT_TRUE(data.InsertTestScriptCommandAt(0, "a"));
    EXPECT_TRUE(data.InsertTestScriptCommandAt(2, "c"));
    EXPECT_FALSE(data.InsertTestScriptCommandAt(5, "x")) << "past the count: refused";
    EXPECT_EQ(Commands(data), "a;b;c;d;");
    data.RemoveTestScriptCommandAt(4);
    data.RemoveTestScriptCommandAt(0xFFFFFFFFu);
    EXPECT_EQ(Commands(data), "a;b;c;d;") << "past the count: nothing";
    data.RemoveTestScriptCommandAt(1);
    EXPECT_EQ(Commands(data), "a;c;d;");
    data.RemoveAllTestScriptCommands();
    EXPECT_EQ(data.GetTestScriptCommandCount(), 0u);
}

TEST(GameEditionData, RecordsAppendAndStayWithinTheirCount) {
    // Loading appends after the commands held; a count of 0 changes nothing; the version is not looked at.
    GameEditionData data;
    data.AddTestScriptCommand("mine");
    FileTest::MemoryFile file(true);
    for (const auto& bytes : {RecordBytes(1, 2, {"one", "two"}), RecordBytes(9, 0, {})}) {
        file.Load(bytes);
        EXPECT_TRUE(data.Load(file));
        EXPECT_EQ(file.GetCursor(), bytes.size());
    }
    EXPECT_EQ(Commands(data), "mine;one;two;");

    // A record cut short keeps the commands read whole and reads nothing beyond the data.
    file.Load(RecordBytes(1, 3, {"three", "fo"}));
    file.GetStream().SetDataSize(file.GetStream().GetSize() - 1);
    EXPECT_FALSE(data.Load(file));
    EXPECT_EQ(Commands(data), "mine;one;two;three;");

    // 300 commands save as the first 255 behind a count of 255: the record reads back whole.
    GameEditionData many;
    for (u32 i = 0; i < 300; ++i) many.AddTestScriptCommand(String(i, 10));
    FileTest::MemoryFile out(true);
    EXPECT_TRUE(many.Save(out));
    const std::vector<u8> saved = out.Bytes();
    ASSERT_GE(saved.size(), 2u);
    EXPECT_EQ(saved[0], GameEditionData::kVersion);
    EXPECT_EQ(saved[1], 255);
    GameEditionData back;
    out.Rewind();
    EXPECT_TRUE(back.Load(out));
    EXPECT_EQ(out.GetCursor(), saved.size());
    ASSERT_EQ(back.GetTestScriptCommandCount(), 255u);
    EXPECT_EQ(back.GetTestScriptCommandAt(254), "254");
}

// The game's section: none before game file version 6; from 6 on the file's commands take the place of those the
// game holds (the record itself appends: a reload would have doubled them).
TEST(GameEditionDataThreads, TheGameFileSection) {
    const Kernel::Mode mode = Kernel::GetInstance()->GetMode();
    Kernel::GetInstance()->Init(Kernel::kModeEditor);
    Game* game = new Game;
    ASSERT_NE(game->pEditionData, nullptr);
    game->pEditionData->AddTestScriptCommand("saved");
    FileTest::MemoryFile file(true);
    EXPECT_TRUE(game->SaveEditionData(file));
    const std::vector<u8> section = file.Bytes();
    game->pEditionData->AddTestScriptCommand("unsaved");
    for (u8 version : {5, 6}) {
        file.Load(section);
        EXPECT_EQ(game->LoadEditionData(file, version), version >= 6);
        EXPECT_EQ(file.GetCursor(), version >= 6 ? section.size() : 0u) << int(version);
    }
    EXPECT_EQ(Commands(*game->pEditionData), "saved;");
    game->Release();
    Kernel::GetInstance()->Shutdown();
    Kernel::GetInstance()->iMode = mode;
}

}  // namespace
