/*
 * Checks how the game factory shares, drives, lists and drops games loaded by name. Each test owns
 * a GameFileWorld, writes near-empty game files into it and loads them through world.oGames.
 * GetGame hands out a counted reference that the caller gives back with Release; the last Release
 * destroys the game and takes it off the list. RemoveAllGames is the exception, since it destroys
 * games whatever their count.
 */
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "tests/EngineCore/HighLevel/Game/GameFileTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Veltane::EngineCore;
using GameFileTest::GameFileWorld;
using GameFileTest::LogLines;

// Writes an empty game of the current version.
void WriteEmptyGame(GameFileWorld& world, const char* name) {
    ASSERT_TRUE(world.WriteGame(name, "QmX", Game::kGameFileVersion,
                                [](File& f) { GameFileTest::WriteMinimalBody(f, nullptr, nullptr, 0); }));
}

TEST(GameFactoryTest, AGameIsSharedWhileItIsListed) {
    GameFileWorld world;
    WriteEmptyGame(world, "Demo");
    WriteEmptyGame(world, "demo");
    // The first call loads the file; the second finds the listed game and adds a reference, so two
    // Release calls are owed below.
    Game* first = world.oGames.GetGame(String("Demo"));
    Game* second = world.oGames.GetGame(String("Demo"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->GetRefCount(), 2u);
    EXPECT_EQ(world.oGames.GetGameCount(), 1u);
    Game* other = world.oGames.GetGame(String("demo"));
    EXPECT_NE(other, first) << "names compare case-sensitively";
    EXPECT_EQ(world.oGames.GetGameCount(), 2u);

    LogLines log;
    EXPECT_EQ(world.oGames.GetGame(String("Missing")), nullptr);
    EXPECT_EQ(world.oGames.GetGameCount(), 2u) << "a failed load leaves the list alone";

    // A single reference was taken on this game, so one Release destroys it, while the first game
    // needs two.
    other->Release();
    EXPECT_EQ(world.oGames.GetGameCount(), 1u) << "a destroyed game leaves the list";
    first->Release();
    first->Release();
    EXPECT_EQ(world.oGames.GetGameCount(), 0u);
    Game* again = world.oGames.GetGame(String("Demo"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetRefCount(), 1u) << "loaded anew after its destruction";
    again->Release();
}

TEST(GameFactoryTest, AllGamesAreDrivenTogether) {
    GameFileWorld world;
    EXPECT_TRUE(world.oGames.RunAllGames()) << "an empty list runs";
    WriteEmptyGame(world, "A");
    WriteEmptyGame(world, "B");
    Game* a = world.oGames.GetGame(String("A"));
    Game* b = world.oGames.GetGame(String("B"));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(world.oGames.RunAllGames());
    EXPECT_TRUE(a->IsRunning() && b->IsRunning());
    world.oGames.PauseAllGames();
    EXPECT_TRUE(a->IsPaused() && b->IsPaused());
    world.oGames.ResumeAllGames();
    EXPECT_TRUE(a->IsRunning() && b->IsRunning());
    a->bRunning = 0;  // a game stopped by hand: restarting runs it again
    world.oGames.RestartAllGames();
    EXPECT_TRUE(a->IsRunning() && b->IsRunning());
    world.oGames.StopAllGames();
    EXPECT_FALSE(a->IsRunning() || a->IsPaused() || b->IsRunning() || b->IsPaused());
    EXPECT_FALSE(world.oGames.RemoveGame(nullptr));
    // Games still held elsewhere are destroyed all the same.
    a->AddRef();
    // Neither pointer may be used or released after this call, which is why the test ends without
    // Release.
    world.oGames.RemoveAllGames();
    EXPECT_EQ(world.oGames.GetGameCount(), 0u);
}

TEST(GameFactoryTest, DumpListsTheGamesWithTheirCounts) {
    GameFileWorld world;
    const std::string rule = "0 ========================";
    {
        LogLines log;
        world.oGames.DumpContent();
        EXPECT_EQ(LogLines::Lines(),
                  (std::vector<std::string>{rule, "0 Dumping Game Factory :", rule, "0 Games (0) :", rule}));
    }
    WriteEmptyGame(world, "Demo");
    Game* game = world.oGames.GetGame(String("Demo"));
    world.oGames.GetGame(String("Demo"));
    // Opened after the loads, so that the lines a load logs don't count among the six below.
    LogLines log;
    world.oGames.DumpContent();
    // Six lines are the five of an empty dump plus one for the listed game. The number in brackets
    // is its reference count, 2 after two GetGame calls.
    ASSERT_EQ(LogLines::Lines().size(), 6u);
    EXPECT_EQ(LogLines::Lines()[3], "0 Games (1) :");
    EXPECT_EQ(LogLines::Lines()[4], "0     -> 'Demo' (2)");
    game->Release();
    game->Release();
}

}  // namespace
