#include "EngineCore/External/LUA/LUARunError.h"

#include <gtest/gtest.h>

#include <string>

using namespace Veltane::EngineCore;

namespace {

TEST(LUARunError, FormatsTheModelAndTheMemberFromTheChunkName) {
    const std::string kLong(300, 'A');
    const std::string kFile(300, 'x');
    const struct {
        std::string sSource;
        int iLine;
        std::string sExpected;
    } kCases[] = {
        {"Orc_Handler_onInit", 12, "[Handler] Orc.onInit (line 12): m"},
        {"Orc_State_Idle_onLoop", 3, "[State] Orc.Idle_onLoop (line 3): m"},
        {"Orc_Function_hit", 3, "[Function] Orc.hit (line 3): m"},
        // The markers are tried in a fixed order, not by position.
        {"Boss_State_Handler_onInit", 1, "[Handler] Boss_State.onInit (line 1): m"},
        {"Boss_Handler_x_Function_y", 1, "[Function] Boss_Handler_x.y (line 1): m"},
        {"Monsters/Orc_Handler_onInit", 0, "[Handler] Monsters/Orc.onInit (line 0): m"},
        // A chunk of no model keeps its closing quote and bracket, with a capital L.
        {"?", 2, "?\"] (Line 2): m"},
        {"", 2, "\"] (Line 2): m"},
        // "=" and "@" names have no quote: the member runs to the end, offsets stay inside the name.
        {"=Orc_Handler_onInit", 1, "[Handler] Orc.onInit (line 1): m"},
        {"=Orc_Function", 1, "[Function] Orc. (line 1): m"},
        {"=_State", 1, "[State] . (line 1): m"},
        {"=", 1, " (Line 1): m"},
        {"@Scripts/Orc_Function_hit.lua", 4, "[Function] Scripts/Orc.hit.lua (line 4): m"},
        {"@" + kFile, 1, "..." + kFile.substr(300 - 247) + " (Line 1): m"},
        {"=" + kLong, 1, kLong.substr(0, 254) + " (Line 1): m"},
        // A long string source is cut before the marker; only its first line counts.
        {kLong + "_Handler_onInit", 1, kLong.substr(0, 238) + "...\"] (Line 1): m"},
        {"Orc_Handler_onInit\nsecond line", 1, "[Handler] Orc.onInit... (line 1): m"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(LUARunError_Format(c.sSource.c_str(), c.iLine, "m"), c.sExpected) << c.sSource;
    }
    EXPECT_EQ(LUARunError_Format(nullptr, 0, std::string("a\0b", 3)), std::string(" (Line 0): a\0b", 14));
}

}  // namespace
