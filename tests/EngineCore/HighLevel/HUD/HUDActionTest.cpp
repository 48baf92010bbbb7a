#include <gtest/gtest.h>

#include <vector>

#include "EngineCore/HighLevel/HUD/HUDAction.h"

namespace {

using namespace Veltane::EngineCore;

// Integer records are stored by the byte code's producers, not by the template's command texts (whose numbers are
// floats): each kind is read at its own width and sign, whatever the reader asks for, and the next record is
// found right behind it.
TEST(HUDAction, IntegerRecordsAreReadAtTheirWidthAndSign) {
    const struct {
        const char* sCase;
        u8 iKind;
        std::vector<u8> aValue;  // little-endian
        float fNumber;
        bool bBoolean;
    } cases[] = {
        {"u8", HUDAction::kKindU8, {0xFF}, 255.0f, true},
        {"s8", HUDAction::kKindS8, {0xFF}, -1.0f, false},  // booleans take no signed kinds
        {"u16", HUDAction::kKindU16, {0xFE, 0xFF}, 65534.0f, true},
        {"u16 with a zero low byte", HUDAction::kKindU16, {0x00, 0x01}, 256.0f, true},
        {"s16", HUDAction::kKindS16, {0xFE, 0xFF}, -2.0f, false},
        {"u32 with a zero low half", HUDAction::kKindU32, {0x00, 0x00, 0x01, 0x00}, 65536.0f, true},
        {"u32 zero", HUDAction::kKindU32, {0x00, 0x00, 0x00, 0x00}, 0.0f, false},
        {"s32", HUDAction::kKindS32, {0xFF, 0xFF, 0xFF, 0xFF}, -1.0f, false},
    };
    const u8 kNextValue = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        HUDAction action;
        for (int pass = 0; pass < 2; ++pass) {
            action.oCommandBuffer.Write_u8(c.iKind);
            for (u8 byte : c.aValue) action.oCommandBuffer.Write_u8(byte);
            action.oCommandBuffer.Write_u8(HUDAction::kKindU8);
            action.oCommandBuffer.Write_u8(kNextValue);
        }
        EXPECT_EQ(action.CommandGetNextArgumentType(), HUDAction::kArgumentTypeNumber);
        EXPECT_EQ(action.CommandRead_Number(), c.fNumber);
        EXPECT_EQ(action.CommandRead_Number(), float(kNextValue));
        EXPECT_EQ(action.CommandRead_Boolean(), c.bBoolean);
        EXPECT_EQ(action.CommandRead_Number(), float(kNextValue));
    }
}

TEST(HUDAction, AnIntegerRecordCutShortReadsAsZero) {
    for (u8 kind : {HUDAction::kKindU16, HUDAction::kKindS16, HUDAction::kKindU32, HUDAction::kKindS32}) {
        SCOPED_TRACE(int(kind));
        HUDAction number, boolean;
        for (HUDAction* action : {&number, &boolean}) {
            action->oCommandBuffer.Write_u8(kind);
            action->oCommandBuffer.Write_u8(0xFF);
        }
        EXPECT_EQ(number.CommandRead_Number(), 0.0f);
        EXPECT_FALSE(boolean.CommandRead_Boolean());
    }
}

}  // namespace
