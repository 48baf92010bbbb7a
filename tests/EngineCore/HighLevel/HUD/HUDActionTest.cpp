/*
 * Checks an action's byte code from end to end: how commands are written, how typed readers take
 * the records back, how the interpolation factor is computed, and how a tree runs the commands
 * frame by frame. Most tests are tables; a row fills oCommandBuffer, either with raw bytes or
 * through BeginCommand, pushes and EndCommand. The run tests then start the action with CallAction
 * and advance it with RunOneFrame, because commands take effect during a frame. A recurring device
 * is a known value or a SetOpacity command placed right behind the thing under test, so that a
 * wrong number of consumed bytes spoils what follows. State outside an action, such as the log
 * callback, the recorded messages and the message queue, is reset around the rows that use it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "tests/EngineCore/HighLevel/HUD/HUDActionTestSupport.h"

namespace {

using namespace Veltane::EngineCore;

// Integer records are stored by the byte code's producers, not by the template's command texts (whose numbers are
// floats): each kind is read at its own width and sign, whatever the reader asks for, and the next record is
// found right behind it.
TEST(HUDAction, IntegerRecordsAreReadAtTheirWidthAndSign) {
    const struct {
        const char* sCase;
        u8 iKind;
        // The same bytes serve two kinds: FE FF is 0xFFFE, which reads as 65534 for u16 and as -2
        // for s16.
        std::vector<u8> aValue;  // little-endian
        float fNumber;
        // The unsigned rows with a zero low byte or low half are true, so the boolean reader has
        // to test the whole width and not just the first byte.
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
    // Follows each record as a u8. Reading 7 afterwards proves that the reader stopped exactly at
    // the end of the record.
    const u8 kNextValue = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        HUDAction action;
        // Two copies of the record and its follower, because a read uses its record up: the number
        // reader takes the first copy and the boolean reader the second.
        for (int pass = 0; pass < 2; ++pass) {
            action.oCommandBuffer.Write_u8(c.iKind);
            for (u8 byte : c.aValue) action.oCommandBuffer.Write_u8(byte);
            action.oCommandBuffer.Write_u8(HUDAction::kKindU8);
            action.oCommandBuffer.Write_u8(kNextValue);
        }
        // Asking for the type must leave the cursor where it is, since the read below still
        // expects the same record.
        EXPECT_EQ(action.CommandGetNextArgumentType(), HUDAction::kArgumentTypeNumber);
        EXPECT_EQ(action.CommandRead_Number(), c.fNumber);
        EXPECT_EQ(action.CommandRead_Number(), float(kNextValue));
        EXPECT_EQ(action.CommandRead_Boolean(), c.bBoolean);
        EXPECT_EQ(action.CommandRead_Number(), float(kNextValue));
    }
}

// The kind byte promises two or four bytes but a single 0xFF follows. The result has to be 0 and
// false, not a value pieced together from the byte that is there, such as 255 or -1.
TEST(HUDAction, AnIntegerRecordCutShortReadsAsZero) {
    for (u8 kind : {HUDAction::kKindU16, HUDAction::kKindS16, HUDAction::kKindU32, HUDAction::kKindS32}) {
        SCOPED_TRACE(int(kind));
        // One action for each reader, so that the second does not start from the cursor the first
        // one left behind.
        HUDAction number, boolean;
        for (HUDAction* action : {&number, &boolean}) {
            action->oCommandBuffer.Write_u8(kind);
            action->oCommandBuffer.Write_u8(0xFF);
        }
        EXPECT_EQ(number.CommandRead_Number(), 0.0f);
        EXPECT_FALSE(boolean.CommandRead_Boolean());
    }
}

// ---------------------------------------------------------------------------
// Building and reading

using namespace HUDTest;

// Copies the buffer from its first byte up to its size, whatever the read cursor says, so the code
// can be compared or cut as a plain vector.
std::vector<u8> Code(const HUDAction& action) {
    const u8* data = action.oCommandBuffer.GetData();
    return std::vector<u8>(data, data + action.oCommandBuffer.GetSize());
}

// Shared by RecordMessage and the test that installs it, as the callback has no parameter through
// which a list could be passed. It keeps its lines until someone clears it.
std::vector<std::string>& Messages() {
    static std::vector<std::string> lines;
    return lines;
}
// Copies the text, so the recorded line does not depend on how long the logger keeps its buffer.
void RecordMessage(int, const char* text) { Messages().push_back(text); }

// The expected layout is one command byte, then a kind byte and a value for each push, then 0xFF
// from EndCommand. Rows that do not call EndCommand therefore expect no 0xFF.
TEST(HUDAction, BuildingWritesOneLittleEndianRecordPerPushAndNothingOutsideACommand) {
    // Just a bit pattern that is stored and compared, never dereferenced. Its eight bytes all
    // differ, so a swapped or lost byte is visible; the expected record assumes 64-bit pointers.
    const void* handle = reinterpret_cast<const void*>(uintptr_t(0x1122334455667788ull));
    const struct {
        const char* sCase;
        std::function<void(HUDAction&)> fBuild;
        std::vector<u8> aBytes;
        // How many pushes the row expects to be refused; each refusal logs one message.
        u32 iLockedMessages;
    } cases[] = {
        {"a handle of 8 bytes, low first, and true",
         [&](HUDAction& a) {
             // Expected: command 04, kind 0A with the eight handle bytes, kind 01 with the value
             // 01, then the end byte FF.
             a.BeginCommand(HUDAction::kCommandTypeSetVisible);
             a.PushCommandArgument(handle);
             a.PushCommandArgument(true);
             a.EndCommand();
         },
         {0x04, 0x0A, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x01, 0x01, 0xFF}, 0},
        {"a two-character string counts its NUL",
         [](HUDAction& a) {
             a.BeginCommand(HUDAction::kCommandTypeSetLabelText);
             // The length is a 32-bit little-endian count: 'a', 'b' and the NUL make 3, written as
             // 03 00 00 00.
             a.PushCommandArgument("ab");
         },
         {0x1D, 0x09, 0x03, 0x00, 0x00, 0x00, 0x61, 0x62, 0x00}, 0},
        {"a null string is the empty one",
         [](HUDAction& a) {
             a.BeginCommand(HUDAction::kCommandTypeSetLabelText);
             // The cast selects the text overload instead of the handle one. The record then has
             // length 1 and holds just the NUL, so a reader still finds a terminated string.
             a.PushCommandArgument(static_cast<const char*>(nullptr));
         },
         {0x1D, 0x09, 0x01, 0x00, 0x00, 0x00, 0x00}, 0},
        {"a number and a runtime value",
         [](HUDAction& a) {
             a.BeginCommand(HUDAction::kCommandTypeSleep);
             // 1.5f is 0x3FC00000, stored as 00 00 C0 3F behind kind 08. The runtime value after
             // it is much shorter: kind 0B and one byte with the number of the value, which is
             // looked up when it is read.
             a.PushCommandArgument(1.5f);
             a.PushCommandRuntimeArgument(HUDAction::kRuntimeValueCallArgument0);
         },
         {0x0D, 0x08, 0x00, 0x00, 0xC0, 0x3F, 0x0B, 0x07}, 0},
        {"pushes after EndCommand append nothing and say so",
         [](HUDAction& a) {
             a.BeginCommand(HUDAction::kCommandTypeSleep);
             // Closes the command, so the three pushes below must return false and leave the code
             // at 0D FF. A push that still wrote would put its record behind the end byte, where a
             // command is expected.
             a.EndCommand();
             EXPECT_FALSE(a.PushCommandArgument(1.0f));
             EXPECT_FALSE(a.PushCommandArgument("x"));
             EXPECT_FALSE(a.PushCommandRuntimeArgument(3));
         },
         {0x0D, 0xFF}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        // The list outlives a row, so messages of the row before would otherwise be counted again.
        Messages().clear();
        Log::SetMessageCallback(RecordMessage);
        HUDAction action;
        c.fBuild(action);
        // Taken out before the checks, so that messages logged by later code do not land in the
        // list.
        Log::SetMessageCallback(nullptr);
        EXPECT_EQ(Code(action), c.aBytes);
        // As many copies of the message as refusals are expected. With a count of 0 the list is
        // empty, so the other rows also prove that building logs nothing.
        const std::vector<std::string> locked(c.iLockedMessages, "HUD : Trying to push an argument into a locked action...");
        EXPECT_EQ(Messages(), locked);
    }
}

// Every reader over every kind, each record followed by a marker that must be read next: a reader that takes the
// wrong number of bytes shows at once.
TEST(HUDAction, EachReaderTakesEachKindWholeAndTypesTheNextRecord) {
    // Compared by content, not by address. The row without a NUL expects a null result, since
    // handing out text with no terminator would let the caller run past the record.
    static const char kText[] = "hi";
    // The value of the kind 10 row: its bytes 78 56 34 12 00 7F 00 00, read low first.
    const u64 address = 0x00007F0012345678ull;
    const struct {
        const char* sCase;
        std::vector<u8> aRecord;
        float fNumber;
        bool bBoolean;
        const char* sString;  // null for none
        bool bPointer;
        // What CommandGetNextArgumentType must report before anything is read. For kind 11 it is
        // the type of the value referred to, which is none here because the register of a new
        // action is empty.
        u8 iNextType;
    } cases[] = {
        {"kind 1", {1, 0x01}, 1.0f, true, nullptr, false, HUDAction::kArgumentTypeBoolean},
        {"kind 2", {2, 0xFE}, -2.0f, false, nullptr, false, HUDAction::kArgumentTypeNumber},
        {"kind 3", {3, 0xFE}, 254.0f, true, nullptr, false, HUDAction::kArgumentTypeNumber},
        {"kind 4", {4, 0xFE, 0xFF}, -2.0f, false, nullptr, false, HUDAction::kArgumentTypeNumber},
        {"kind 5", {5, 0x00, 0x01}, 256.0f, true, nullptr, false, HUDAction::kArgumentTypeNumber},
        {"kind 6", {6, 0xFF, 0xFF, 0xFF, 0xFF}, -1.0f, false, nullptr, false, HUDAction::kArgumentTypeNumber},
        {"kind 7", {7, 0x00, 0x00, 0x01, 0x00}, 65536.0f, true, nullptr, false, HUDAction::kArgumentTypeNumber},
        {"kind 8, -1 is false", {8, 0x00, 0x00, 0x80, 0xBF}, -1.0f, false, nullptr, false,
         HUDAction::kArgumentTypeNumber},
        {"kind 8, 0.5 is true", {8, 0x00, 0x00, 0x00, 0x3F}, 0.5f, true, nullptr, false,
         HUDAction::kArgumentTypeNumber},
        {"kind 9", {9, 3, 0, 0, 0, 'h', 'i', 0}, 0.0f, false, kText, false, HUDAction::kArgumentTypeString},
        {"kind 9 without its NUL", {9, 2, 0, 0, 0, 'h', 'i'}, 0.0f, false, nullptr, false,
         HUDAction::kArgumentTypeString},
        {"kind 10", {10, 0x78, 0x56, 0x34, 0x12, 0x00, 0x7F, 0x00, 0x00}, 0.0f, false, nullptr, true,
         HUDAction::kArgumentTypeHandle},
        {"kind 11, an empty register", {11, HUDAction::kRuntimeValueRegister0}, 0.0f, false, nullptr, false,
         HUDAction::kArgumentTypeNone},
        {"kind 0", {0}, 0.0f, false, nullptr, false, HUDAction::kNextIsUnknown},
        {"kind 12", {12}, 0.0f, false, nullptr, false, HUDAction::kNextIsUnknown},
    };
    const u8 kMarker = 0x5A;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        // A fresh action for each of the four readers, so that each one meets the record at the
        // start of the buffer.
        for (int reader = 0; reader < 4; ++reader) {
            HUDAction action;
            for (u8 byte : c.aRecord) action.oCommandBuffer.Write_u8(byte);
            action.oCommandBuffer.Write_u8(HUDAction::kKindU8);
            action.oCommandBuffer.Write_u8(kMarker);
            // Runs before the reader in all cases, so a type query that moved the cursor would
            // make the read below fail too.
            EXPECT_EQ(action.CommandGetNextArgumentType(), c.iNextType);
            switch (reader) {
                case 0:
                    EXPECT_EQ(action.CommandRead_Number(), c.fNumber);
                    break;
                case 1:
                    EXPECT_EQ(action.CommandRead_Boolean(), c.bBoolean);
                    break;
                case 2: {
                    const char* text = action.CommandRead_String();
                    if (c.sString) {
                        ASSERT_NE(text, nullptr);
                        EXPECT_STREQ(text, c.sString);
                    } else {
                        EXPECT_EQ(text, nullptr);
                    }
                    break;
                }
                default:
                    // Handles are compared as addresses and not followed, so the invented address
                    // is harmless. Records of other kinds must give null instead of having their
                    // bytes taken for a pointer.
                    EXPECT_EQ(action.CommandRead_Pointer(),
                              c.bPointer ? reinterpret_cast<void*>(uintptr_t(address)) : nullptr);
                    break;
            }
            // A reader that cannot use a record still has to step over it. The string without a
            // NUL takes 1 + 4 + 2 = 7 bytes, while the unknown kinds 0 and 12 take their kind byte
            // alone.
            EXPECT_EQ(action.CommandRead_Number(), float(kMarker)) << "reader " << reader;
        }
    }
    HUDAction end;
    // The end byte is reported but not consumed: the cursor stays at 0, so whoever asked can still
    // find the end of the command there.
    end.oCommandBuffer.Write_u8(HUDAction::kEndByte);
    EXPECT_EQ(end.CommandGetNextArgumentType(), HUDAction::kNextIsEnd);
    EXPECT_EQ(end.oCommandBuffer.GetReadCursor(), 0u);
}

TEST(HUDAction, RuntimeValuesReadTheTreeTheUserTheCallArgumentsAndTheRegisters) {
    ActionGame game;
    // Created by the tree and not on the stack like the actions above, because several runtime
    // values are looked up through the tree, its user and its game objects.
    HUDAction* action = game.pTree->CreateAction("probe");
    // Runtime values 3 and 4 give this position times 1000, so 0.25 reads as 250 and -0.5 as -500.
    // Values 11 and 12 give the cursor position below unscaled.
    game.pTree->oLeftButtonDownPosition = Vector2(0.25f, -0.5f);
    game.pTree->oCursorPosition = Vector2(0.125f, -0.75f);
    const float number = 1.5f, four = 4.0f;
    const u8 yes = 1;
    void* handle = game.pObject;
    // WriteSlot takes a type, raw bytes and their count. For text the count includes the NUL,
    // hence 2 for a single character, since the slot is later read as a C string.
    HUDAction::WriteSlot(action->aCallArguments[0], HUDAction::kArgumentTypeNumber, &number, 4);
    HUDAction::WriteSlot(action->aCallArguments[1], HUDAction::kArgumentTypeString, "x", 2);
    HUDAction::WriteSlot(action->aCallArguments[2], HUDAction::kArgumentTypeBoolean, &yes, 1);
    // The slot receives the bytes of the pointer itself, hence the address of the local variable.
    // Runtime value 10 reports the handle type for it, yet reading it as a pointer gives null.
    HUDAction::WriteSlot(action->aCallArguments[3], HUDAction::kArgumentTypeHandle, &handle, sizeof(handle));
    HUDAction::WriteSlot(action->aRegisters[0], HUDAction::kArgumentTypeNumber, &four, 4);
    HUDAction::WriteSlot(action->aRegisters[1], HUDAction::kArgumentTypeString, "r", 2);
    // Register 3 stays empty, which is why runtime value 17 reports no type.
    HUDAction::WriteSlot(action->aRegisters[2], HUDAction::kArgumentTypeBoolean, &yes, 1);
    const struct {
        u8 iValue;
        float fNumber;
        const char* sString;
        bool bBoolean;
        const void* pPointer;
        u8 iType;
    } cases[] = {
        {1, 0.0f, nullptr, false, nullptr, HUDAction::kNextIsUnknown},
        {2, 0.0f, nullptr, false, nullptr, HUDAction::kNextIsUnknown},
        {3, 250.0f, nullptr, false, nullptr, HUDAction::kArgumentTypeNumber},
        {4, -500.0f, nullptr, false, nullptr, HUDAction::kArgumentTypeNumber},
        {5, 0.0f, nullptr, false, game.pObject, HUDAction::kArgumentTypeHandle},
        {6, 0.0f, nullptr, false, game.pCamera, HUDAction::kArgumentTypeHandle},
        {7, 1.5f, nullptr, false, nullptr, HUDAction::kArgumentTypeNumber},
        {8, 0.0f, "x", false, nullptr, HUDAction::kArgumentTypeString},
        {9, 0.0f, nullptr, true, nullptr, HUDAction::kArgumentTypeBoolean},
        {10, 0.0f, nullptr, false, nullptr, HUDAction::kArgumentTypeHandle},  // a stored handle is not followed
        {11, 0.125f, nullptr, false, nullptr, HUDAction::kArgumentTypeNumber},
        {12, -0.75f, nullptr, false, nullptr, HUDAction::kArgumentTypeNumber},
        {13, 0.0f, nullptr, false, game.pUser, HUDAction::kArgumentTypeHandle},
        {14, 4.0f, nullptr, false, nullptr, HUDAction::kArgumentTypeNumber},
        {15, 0.0f, "r", false, nullptr, HUDAction::kArgumentTypeString},
        {16, 0.0f, nullptr, true, nullptr, HUDAction::kArgumentTypeBoolean},
        {17, 0.0f, nullptr, false, nullptr, HUDAction::kArgumentTypeNone},
        {18, 0.0f, nullptr, false, nullptr, HUDAction::kNextIsUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.iValue));
        // The action is reused because its slots hold the values under test, so its code and
        // cursor are rewound by hand for each row.
        action->oCommandBuffer.SetDataSize(0);
        action->oCommandBuffer.SetReadCursor(0);
        // Opens the command without BeginCommand, which would write a command byte in front of the
        // records. Without the flag the pushes would be refused.
        action->bCommandOpen = 1;
        // One record for each of the four readers below; the type query takes none.
        for (int i = 0; i < 4; ++i) action->PushCommandRuntimeArgument(c.iValue);
        EXPECT_EQ(action->CommandGetNextArgumentType(), c.iType);
        EXPECT_EQ(action->CommandRead_Number(), c.fNumber);
        const char* text = action->CommandRead_String();
        // A null text is turned into a word first, because a std::string must not be built from a
        // null pointer.
        EXPECT_EQ(text ? std::string(text) : std::string("none"), c.sString ? std::string(c.sString) : "none");
        EXPECT_EQ(action->CommandRead_Boolean(), c.bBoolean);
        EXPECT_EQ(action->CommandRead_Pointer(), c.pPointer);
    }
}

// ---------------------------------------------------------------------------
// Interpolation factor

// The curve written plainly in double precision.
double ReferenceCurve(u32 type, double u) {
    // Called with 1 to 13 only. Type 0 would fall into the default branch, where the unsigned
    // subtraction of 7 wraps round.
    switch (type) {
        case 1: return u;
        case 2: return u * u;
        case 3: return u * u * u;
        case 4: return u * u * u * u;
        case 5: return std::sqrt(u);
        case 6: return std::cbrt(u);
        case 7: return std::sqrt(std::sqrt(u));
        default: {
            // Types 8 to 13 differ in frequency alone: omega is 10 for type 8 and 60 for type 13.
            const double omega = 10.0 * (type - 7);
            // A swing that dies away: at u = 0 it is 1, so the curve starts at 0, and at u = 1 the
            // damping of 0.00001 leaves the curve almost at 1. For type 8 at u = 0.1 it is (0.841
            // + 0.540) * 0.316 = 0.437, giving 0.563. Sine plus cosine can exceed 1, and the clamp
            // keeps the curve from falling below 0.
            const double g = (std::sin(omega * u) + std::cos(omega * u)) * std::pow(10.0, -5.0 * u);
            return 1.0 - std::max(-1.0, std::min(1.0, g));
        }
    }
}

// The factor is the share of the remaining way, not of the whole: (F(u1) - F(u0)) / (1 - F(u0)).
// It can thus be applied to the current value without remembering the start. The linear step from
// 0.5 to 1 has half the way left and covers all of it, so the factor is 1.
TEST(HUDAction, DeltaFactorFollowsEachCurveAndIsZeroWithoutADurationOrAKnownCurve) {
    HUDAction action;
    const struct {
        u32 iType;
        // Start and end of the step and the duration, in the same unit. The row with 5e-7 shows
        // that a tiny duration counts as none, which avoids dividing by almost nothing.
        float t0, t1, d, fFactor;
    } cases[] = {
        {1, 0.0f, 0.5f, 1.0f, 0.5f}, {1, 0.5f, 1.0f, 1.0f, 1.0f}, {2, 0.0f, 0.5f, 1.0f, 0.25f},
        {2, 0.5f, 1.0f, 1.0f, 1.0f},  {1, 0.0f, 0.5f, 0.0f, 0.0f}, {8, 0.2f, 0.4f, 5e-7f, 0.0f},
        {0, 0.0f, 0.5f, 1.0f, 0.0f},  {14, 0.0f, 0.5f, 1.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.iType << " " << c.t0 << ".." << c.t1 << " of " << c.d);
        EXPECT_FLOAT_EQ(action.ComputeDeltaFactor(c.iType, c.t0, c.t1, c.d), c.fFactor);
    }
    // Spring1 starts at rest: its first step is F(u1) itself.
    EXPECT_NEAR(action.ComputeDeltaFactor(8, 0.0f, 0.1f, 1.0f), ReferenceCurve(8, 0.1), 1e-5);

    // A fixed seed, so that a failing sample comes up again on the next run.
    std::mt19937 random(52);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (u32 type = 1; type <= 13; ++type) {
        for (int i = 0; i < 200; ++i) {
            // Durations from 0.25 to 2.25, well away from the range treated as zero.
            const float d = 0.25f + 2.0f * unit(random);
            float t0 = d * unit(random), t1 = d * unit(random);
            // Time runs forward within a step, so the earlier sample has to be the start.
            if (t1 < t0) std::swap(t0, t1);
            // The ratio is formed in float and widened afterwards. An exact double ratio would add
            // the rounding of u to the difference, which the steep curves magnify.
            const double f0 = ReferenceCurve(type, double(t0 * (1.0f / d)));
            const double f1 = ReferenceCurve(type, double(t1 * (1.0f / d)));
            const double q = 1.0 - f0;
            // With almost no way left the quotient is mostly rounding noise. The absolute value is
            // needed because a spring overshoots 1 and makes q negative.
            if (std::fabs(q) < 1e-3) continue;
            const double expected = (f1 - f0) / q;
            SCOPED_TRACE(testing::Message() << "type " << type << " " << t0 << ".." << t1 << " of " << d);
            // Small float errors in the two curve values are divided by q, so the tolerance grows
            // as q shrinks: at q = 0.01 the first term allows 2e-4. The second term covers
            // rounding relative to the size of the result.
            EXPECT_NEAR(action.ComputeDeltaFactor(type, t0, t1, d), expected, 2e-6 / std::fabs(q) + 1e-6 * std::fabs(expected));
        }
    }
}

// ---------------------------------------------------------------------------
// The interpreter, frame by frame

// Appends a command of numbers behind an element.
void AddElementCommand(HUDAction* action, HUDAction::CommandType command, const HUDElement* element,
                       std::initializer_list<float> numbers) {
    // The element goes in as a handle record and each number as a float record, in the order
    // given. For an interpolation that means the targets first, then the curve, then the duration
    // in milliseconds.
    action->BeginCommand(command);
    action->PushCommandArgument(static_cast<const void*>(element));
    for (float number : numbers) action->PushCommandArgument(number);
    action->EndCommand();
}

// Set by the command behind the one under test, and different from the 255 a new element starts
// with. When the fade row reaches its last frame the marker has already replaced the faded value,
// so that row's probe reports 7 as 0.
const u8 kMarkerOpacity = 7;

TEST(HUDActionRun, TimedCommandsStepEachFrameAndTheNextCommandRunsInTheFrameTheyEnd) {
    // Comparisons with a NaN are false, so waiting until the elapsed time reaches such a duration
    // would go on for good. The row expects the target at once instead: 10 percent as a width of
    // 0.2.
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* sCase;
        std::function<void(HUDAction*, HUDElement*)> fBuild;
        // In seconds, while durations in the code are in milliseconds. The sleep row takes two
        // frames of 0.06 s, expects the elapsed time to be held at 0.1 and not 0.12, and finds it
        // back at 0 in the third frame, when the command ends.
        float fFrameTime;
        // Reads the value that is compared after each frame, from the action or from the element.
        std::function<float(const HUDAction*, const HUDElement*)> fProbe;
        std::vector<float> aProbes;  // one per frame
        int iMarkerFrame;            // the frame (from 1) in which the next command ran
    } cases[] = {
        {"position (-1, -1) to (50, 50) over 1 s",
         [](HUDAction* a, HUDElement* e) {
             // Targets are percentages mapped to -1..1, so 50 becomes 0.5 * 2 - 1 = 0. The way of
             // 1 takes four frames of 0.25; the fifth frame finds the move finished and runs the
             // marker. Sizes use the scale without the offset, so 20 becomes 0.4.
             e->oPosition = Vector2(-1.0f, -1.0f);
             AddElementCommand(a, HUDAction::kCommandTypeInterpolatePosition, e, {50, 50, 1, 1000});
         },
         0.25f, [](const HUDAction*, const HUDElement* e) { return e->oPosition.x; },
         {-0.75f, -0.5f, -0.25f, 0.0f, 0.0f}, 5},
        {"each coordinate moves toward its own target",
         [](HUDAction* a, HUDElement* e) {
             // x heads for -0.5 and y for 0.5. After the first frame they are at -0.875 and
             // -0.625, a difference of 0.25; one factor applied to a shared target would keep the
             // difference at 0.
             e->oPosition = Vector2(-1.0f, -1.0f);
             AddElementCommand(a, HUDAction::kCommandTypeInterpolatePosition, e, {25, 75, 1, 1000});
         },
         0.25f, [](const HUDAction*, const HUDElement* e) { return e->oPosition.y - e->oPosition.x; },
         {0.25f, 0.5f, 0.75f, 1.0f, 1.0f}, 5},
        {"a position already at its target ends at once",
         [](HUDAction* a, HUDElement* e) {
             // 50 percent is 0, so there is no way left. The command must not sit out its
             // duration, and the marker is due in the first frame.
             e->oPosition = Vector2(0.0f, 0.0f);
             AddElementCommand(a, HUDAction::kCommandTypeInterpolatePosition, e, {50, 50, 1, 1000});
         },
         0.25f, [](const HUDAction*, const HUDElement* e) { return e->oPosition.y; }, {0.0f}, 1},
        {"a duration of 0 sets the target at once",
         [](HUDAction* a, HUDElement* e) { AddElementCommand(a, HUDAction::kCommandTypeInterpolateSize, e, {10, 20, 1, 0}); },
         0.25f, [](const HUDAction*, const HUDElement* e) { return e->oSize.y; }, {0.4f}, 1},
        {"a duration that is not a number ends at once",
         [=](HUDAction* a, HUDElement* e) { AddElementCommand(a, HUDAction::kCommandTypeInterpolateWidth, e, {10, 1, kNaN}); },
         0.25f, [](const HUDAction*, const HUDElement* e) { return e->oSize.x; }, {0.2f}, 1},
        {"opacity 255 to 0 over 1 s",
         [](HUDAction* a, HUDElement* e) { AddElementCommand(a, HUDAction::kCommandTypeInterpolateOpacity, e, {0, 1, 1000}); },
         0.25f, [](const HUDAction*, const HUDElement* e) { return float(e->iOpacity == kMarkerOpacity ? 0 : e->iOpacity); },
         {191, 127, 63, 0, 0}, 5},
        {"a border colour moves channel by channel",
         [](HUDAction* a, HUDElement* e) {
             // Red is the top byte, which the probe shifts down. It goes from 0 to 200 in 500 ms,
             // so one frame of 0.25 s brings it to 100 and the second to 200.
             e->oBorderColor = 0x000000FF;
             AddElementCommand(a, HUDAction::kCommandTypeInterpolateBorderColor, e, {200, 100, 0, 255, 1, 500});
         },
         0.25f, [](const HUDAction*, const HUDElement* e) { return float(e->oBorderColor >> 24); }, {100, 200, 200}, 3},
        {"Sleep 100 ms with frames of 0.06 s",
         [](HUDAction* a, HUDElement*) { AddSleep(a, 100.0f); }, 0.06f,
         [](const HUDAction* a, const HUDElement*) { return a->fElapsedTime; }, {0.06f, 0.1f, 0.0f}, 3},
        {"Sleep 0 ends at once", [](HUDAction* a, HUDElement*) { AddSleep(a, 0.0f); }, 0.06f,
         [](const HUDAction* a, const HUDElement*) { return a->fElapsedTime; }, {0.0f}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        TreeFixture f;
        HUDElement* element = f.pTree->CreateElement(HUDElement::kTypeLabel, nullptr);
        HUDAction* action = f.pTree->CreateAction(nullptr);
        c.fBuild(action, element);
        AddElementCommand(action, HUDAction::kCommandTypeSetOpacity, element, {float(kMarkerOpacity)});
        ASSERT_TRUE(f.pTree->CallAction(action));
        // Frames are counted from 1, so 0 can stand for a marker that has not been seen.
        int markerFrame = 0;
        for (size_t frame = 1; frame <= c.aProbes.size(); ++frame) {
            f.pTree->RunOneFrame(c.fFrameTime);
            EXPECT_NEAR(c.fProbe(action, element), c.aProbes[frame - 1], 1e-6) << "frame " << frame;
            // Keeps the first frame in which the marker shows; later frames still have it and
            // would overwrite the number.
            if (!markerFrame && element->iOpacity == kMarkerOpacity) markerFrame = int(frame);
        }
        EXPECT_EQ(markerFrame, c.iMarkerFrame);
        EXPECT_FALSE(action->IsRunning());
    }
}

// Most curves never land exactly on the target: the move ends by its duration, and the next command runs then.
TEST(HUDActionRun, APositionMoveEndsOnItsTargetWithinAFrameOfItsDurationWhateverTheCurve) {
    // Written with the same float steps as the percentage conversion, because the test compares
    // for equality: 37 gives about -0.26 and 61 about 0.22.
    const Vector2 target(0.37f * 2.0f - 1.0f, 0.61f * 2.0f - 1.0f);  // (37, 61) in percent of the screen
    const int kLastFrame = 11;  // 1 s in frames of 0.1 s, and the frame that finds the time up
    for (u32 curve = 1; curve <= 13; ++curve) {
        SCOPED_TRACE(testing::Message() << "curve " << curve);
        TreeFixture f;
        HUDElement* element = f.pTree->CreateElement(HUDElement::kTypeLabel, nullptr);
        element->oPosition = Vector2(-1.0f, -1.0f);
        HUDAction* action = f.pTree->CreateAction(nullptr);
        AddElementCommand(action, HUDAction::kCommandTypeInterpolatePosition, element, {37, 61, float(curve), 1000});
        AddElementCommand(action, HUDAction::kCommandTypeSetOpacity, element, {float(kMarkerOpacity)});
        ASSERT_TRUE(f.pTree->CallAction(action));
        int markerFrame = 0;
        // Three spare frames let a late end show up as a wrong number instead of a missing one,
        // and the loop stops as soon as the marker is seen.
        for (int frame = 1; frame <= kLastFrame + 3 && !markerFrame; ++frame) {
            f.pTree->RunOneFrame(0.1f);
            if (element->iOpacity == kMarkerOpacity) markerFrame = frame;
        }
        // Adding 0.1f ten times may come out slightly under or over 1, so the end may fall in
        // frame 10 or 11. A marker that did not appear leaves 0 and fails here.
        EXPECT_GE(markerFrame, kLastFrame - 1);
        EXPECT_LE(markerFrame, kLastFrame) << "the move ends when its time is up";
        // Exact equality: ending by time has to set the target itself, as a curve that stops just
        // short would leave a small offset.
        EXPECT_EQ(element->oPosition, target);
        EXPECT_FALSE(action->IsRunning());
    }
}

TEST(HUDActionRun, CallActionPassesItsValuesAndWaitsOnARunningActionOrOnItself) {
    TreeFixture f;
    HUDElement* element = f.pTree->CreateElement(HUDElement::kTypeLabel, nullptr);
    HUDAction* called = f.pTree->CreateAction("called");
    HUDAction* caller = f.pTree->CreateAction("caller");
    AddSleep(called, 100.0f);
    caller->BeginCommand(HUDAction::kCommandTypeCallAction);
    caller->PushCommandArgument(static_cast<const void*>(called));
    // The first boolean is the wait flag of the call. The values behind it are the ones passed on,
    // so the second true is an ordinary call argument.
    caller->PushCommandArgument(true);
    caller->PushCommandArgument(1.5f);
    caller->PushCommandArgument("x");
    caller->PushCommandArgument(true);
    caller->EndCommand();
    AddElementCommand(caller, HUDAction::kCommandTypeSetOpacity, element, {float(kMarkerOpacity)});

    // The called action is already running: the caller waits for it without restarting it.
    f.pTree->CallAction(called);
    // Brings the called action to 0.06 of its 0.1 s before the caller starts.
    f.pTree->RunOneFrame(0.06f);
    f.pTree->CallAction(caller);
    f.pTree->RunOneFrame(0.06f);
    // The second frame brings it to its limit of 0.1. Had the call restarted it, at most this
    // frame's 0.06 could have been counted.
    EXPECT_FLOAT_EQ(called->fElapsedTime, 0.1f) << "not restarted";
    EXPECT_TRUE(caller->IsRunning());
    // The values arrive even though the action was already running, and the wait flag is not among
    // them.
    ASSERT_EQ(called->iCallArgumentCount, 3u);
    const u8 types[] = {HUDAction::kArgumentTypeNumber, HUDAction::kArgumentTypeString, HUDAction::kArgumentTypeBoolean};
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(called->aCallArguments[i].iType, types[i]) << i;
    EXPECT_STREQ(reinterpret_cast<const char*>(called->aCallArguments[1].oValue.GetData()), "x");
    f.pTree->RunOneFrame(0.06f);
    EXPECT_FALSE(called->IsRunning());
    EXPECT_EQ(element->iOpacity, kMarkerOpacity) << "the caller goes on in the frame the called action ends";

    // Waiting on itself lasts until it is stopped.
    HUDAction* self = f.pTree->CreateAction("self");
    // The wait ends when the called action stops running, which here is the caller itself, so no
    // frame can finish it. StopAction is the way out.
    self->BeginCommand(HUDAction::kCommandTypeCallAction);
    self->PushCommandArgument(static_cast<const void*>(self));
    self->PushCommandArgument(true);
    self->EndCommand();
    f.pTree->CallAction(self);
    for (int frame = 0; frame < 5; ++frame) f.pTree->RunOneFrame(0.1f);
    EXPECT_TRUE(self->IsRunning());
    f.pTree->StopAction(self, false);
    EXPECT_FALSE(self->IsRunning());
}

// Each case is followed by SetOpacity(marker): a case that reads too much or too little breaks it.
TEST(HUDActionRun, OddArgumentsAreConsumedSafelyAndTheNextCommandRunsRight) {
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* sCase;
        std::function<void(HUDAction*, HUDElement*, HUDAction*)> fBuild;
        // Checks what is particular to the row, after the frame has run; what holds for all rows
        // is checked in the loop.
        std::function<void(const HUDElement*, const HUDAction*)> fCheck;
    } cases[] = {
        {"channels 300, -1 and NaN keep their low 8 bits, NaN as 0",
         [=](HUDAction* a, HUDElement* e, HUDAction*) {
             // 300 is 0x12C and keeps 2C, -1 keeps FF, NaN becomes 00 and 255 is FF, which
             // together make 0x2CFF00FF.
             AddElementCommand(a, HUDAction::kCommandTypeSetBackgroundColor, e, {300, -1, kNaN, 255});
         },
         [](const HUDElement* e, const HUDAction*) { EXPECT_EQ(e->oBackgroundColor, 0x2CFF00FFu); }},
        {"five call values: four stored, the fifth consumed",
         [](HUDAction* a, HUDElement*, HUDAction* other) {
             a->BeginCommand(HUDAction::kCommandTypeCallAction);
             a->PushCommandArgument(static_cast<const void*>(other));
             a->PushCommandArgument(false);
             // An action has four call argument slots. The fifth value must still be read, or its
             // record would be taken for the next command.
             for (float v : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}) a->PushCommandArgument(v);
             a->EndCommand();
         },
         [](const HUDElement*, const HUDAction* other) {
             EXPECT_EQ(other->iCallArgumentCount, 4u);
             float last;
             // The slot holds plain bytes, so the number is copied out instead of being read
             // through a float pointer that may not be aligned.
             std::memcpy(&last, other->aCallArguments[3].oValue.GetData(), 4);
             EXPECT_EQ(last, 4.0f);
         }},
        {"register 4 leaves every register alone",
         [](HUDAction* a, HUDElement* e, HUDAction*) {
             // The registers are numbered 0 to 3, so 4 is the first number past the end.
             AddElementCommand(a, HUDAction::kCommandTypeCopyTagToRegister, e, {4});
         },
         [](const HUDElement*, const HUDAction*) {}},
        {"register 260 is register 4",
         [](HUDAction* a, HUDElement* e, HUDAction*) {
             // The number is cut to its low 8 bits: 260 is 0x104, which leaves 4 and so no
             // register again.
             AddElementCommand(a, HUDAction::kCommandTypeCopyTagToRegister, e, {260});
         },
         [](const HUDElement*, const HUDAction*) {}},
        {"command 1 with records behind it",
         [](HUDAction* a, HUDElement*, HUDAction*) {
             a->BeginCommand(HUDAction::kCommandTypeSetViewMode);
             // The arguments are float records that have to be skipped up to the end byte. If
             // their bytes were run as commands, the marker behind them would be lost.
             a->PushCommandArgument(float(HUDAction::kCommandTypeSetOpacity));
             a->PushCommandArgument(123.0f);
             a->EndCommand();
         },
         [](const HUDElement*, const HUDAction*) {}},
        {"bytes that are no command",
         [](HUDAction* a, HUDElement*, HUDAction*) {
             // Written without BeginCommand, so the bytes stand where commands are expected. The
             // last one has the value EndCommand writes.
             for (u8 b : {0, 56, 200, 0xFF}) a->oCommandBuffer.Write_u8(b);
         },
         [](const HUDElement*, const HUDAction*) {}},
        {"an element of another tree",
         [](HUDAction* a, HUDElement*, HUDAction*) {
             // Static because the action runs after this function has returned, and its handle
             // must still point to an existing element. That element is not in the action's tree,
             // so the command is dropped.
             static HUDElement stranger;
             AddElementCommand(a, HUDAction::kCommandTypeSetOpacity, &stranger, {1});
         },
         [](const HUDElement*, const HUDAction*) {}},
        {"SetLabelText on a button does nothing",
         [](HUDAction* a, HUDElement* e, HUDAction*) {
             // The element was made as a label; the type is changed before the action runs, and
             // the command has to go by the type it finds then.
             e->SetType(HUDElement::kTypeButton);
             a->BeginCommand(HUDAction::kCommandTypeSetLabelText);
             a->PushCommandArgument(static_cast<const void*>(e));
             a->PushCommandArgument("label");
             a->EndCommand();
         },
         [](const HUDElement* e, const HUDAction*) { EXPECT_TRUE(e->oText.IsEmpty()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        TreeFixture f;
        HUDElement* element = f.pTree->CreateElement(HUDElement::kTypeLabel, "e");
        HUDAction* action = f.pTree->CreateAction(nullptr);
        HUDAction* other = f.pTree->CreateAction(nullptr);
        const float kept = 9.0f;
        // Fills all registers with numbers. The tag of the element is text, so a copy into one of
        // them, or emptying one, would change a type and fail the check after the frame.
        for (auto& slot : action->aRegisters) HUDAction::WriteSlot(slot, HUDAction::kArgumentTypeNumber, &kept, 4);
        c.fBuild(action, element, other);
        AddElementCommand(action, HUDAction::kCommandTypeSetOpacity, element, {float(kMarkerOpacity)});
        f.pTree->CallAction(action);
        f.pTree->RunOneFrame(0.1f);
        EXPECT_EQ(element->iOpacity, kMarkerOpacity);
        EXPECT_FALSE(action->IsRunning());
        for (const auto& slot : action->aRegisters) EXPECT_EQ(slot.iType, HUDAction::kArgumentTypeNumber);
        c.fCheck(element, other);
    }
}

TEST(HUDActionRun, RegisterCommandsCopyWhatTheirElementHoldsOrEmptyTheRegister) {
    TreeFixture f;
    // Three items with indexes 0 to 2, so item 3 is the first one past the end. The tag is what
    // the tag row expects to find in the register.
    HUDElement* list = f.pTree->CreateElement(HUDElement::kTypeList, "menu.list");
    list->ListAddItem(String("zero"), nullptr);
    list->ListAddItem(String("one"), nullptr);
    list->ListAddItem(String("two"), nullptr);
    HUDElement* check = f.pTree->CreateElement(HUDElement::kTypeCheck, nullptr);
    check->CheckSetChecked(true);
    HUDElement* edit = f.pTree->CreateElement(HUDElement::kTypeEdit, nullptr);
    edit->EditSetText(String("typed"));
    const struct {
        const char* sCase;
        HUDAction::CommandType eCommand;
        HUDElement* pElement;
        std::vector<float> aNumbers;  // before the register number 1
        // Two kinds of nothing are told apart: a missing tag, item or column gives an empty text
        // of type string, while an element of the wrong type or a list without a selection leaves
        // the register with type 0.
        u8 iType;
        std::string sValue;  // text, or the number or boolean printed
    } cases[] = {
        {"edit text", HUDAction::kCommandTypeCopyEditTextToRegister, edit, {}, HUDAction::kArgumentTypeString, "typed"},
        {"edit text of a list", HUDAction::kCommandTypeCopyEditTextToRegister, list, {}, 0, ""},
        {"tag", HUDAction::kCommandTypeCopyTagToRegister, list, {}, HUDAction::kArgumentTypeString, "menu.list"},
        {"no tag", HUDAction::kCommandTypeCopyTagToRegister, check, {}, HUDAction::kArgumentTypeString, ""},
        {"check state", HUDAction::kCommandTypeCopyCheckStateToRegister, check, {}, HUDAction::kArgumentTypeBoolean, "1"},
        {"item text", HUDAction::kCommandTypeCopyListItemTextToRegister, list, {1, 0}, HUDAction::kArgumentTypeString, "one"},
        {"item past the last", HUDAction::kCommandTypeCopyListItemTextToRegister, list, {3, 0}, HUDAction::kArgumentTypeString, ""},
        {"column past the last", HUDAction::kCommandTypeCopyListItemTextToRegister, list, {0, 1}, HUDAction::kArgumentTypeString, ""},
        {"no selection", HUDAction::kCommandTypeCopyListLastSelectedItemToRegister, list, {}, 0, ""},
    };
    // The whole table runs before anything in the list is selected, which the last row depends on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        HUDAction* action = f.pTree->CreateAction(nullptr);
        // Something to be replaced: a command that left the register alone would still show this
        // text.
        HUDAction::WriteSlot(action->aRegisters[1], HUDAction::kArgumentTypeString, "old", 4);
        action->BeginCommand(c.eCommand);
        action->PushCommandArgument(static_cast<const void*>(c.pElement));
        for (float n : c.aNumbers) action->PushCommandArgument(n);
        // The register number comes last, behind the item and column where the command takes them.
        action->PushCommandArgument(1.0f);
        action->EndCommand();
        f.pTree->CallAction(action);
        f.pTree->RunOneFrame(0.1f);
        const HUDAction::Slot& slot = action->aRegisters[1];
        EXPECT_EQ(slot.iType, c.iType);
        std::string value;
        if (slot.iType == HUDAction::kArgumentTypeString) value = reinterpret_cast<const char*>(slot.oValue.GetData());
        if (slot.iType == HUDAction::kArgumentTypeBoolean) value = slot.oValue.GetData()[0] ? "1" : "0";
        EXPECT_EQ(value, c.sValue);
    }
    // Items 0 and 2 are selected in this order, and the command must store index 2 as a number.
    list->ListSelectItemAt(0, true);
    list->ListSelectItemAt(2, true);
    HUDAction* last = f.pTree->CreateAction(nullptr);
    AddElementCommand(last, HUDAction::kCommandTypeCopyListLastSelectedItemToRegister, list, {0});
    f.pTree->CallAction(last);
    f.pTree->RunOneFrame(0.1f);
    ASSERT_EQ(last->aRegisters[0].iType, HUDAction::kArgumentTypeNumber);
    float index;
    std::memcpy(&index, last->aRegisters[0].oValue.GetData(), 4);
    EXPECT_EQ(index, 2.0f);
}

// ---------------------------------------------------------------------------
// Events to the AI

void AddSend(HUDAction* action, HUDAction::CommandType command, const void* target, std::function<void(HUDAction*)> arguments) {
    // The records are the target handle, the model name, the event name and then the event's own
    // values, which run up to the end byte.
    action->BeginCommand(command);
    action->PushCommandArgument(target);
    action->PushCommandArgument("Model");
    action->PushCommandArgument("onHud");
    // An empty std::function must not be called, as it would throw. Rows without values pass
    // nullptr.
    if (arguments) arguments(action);
    action->EndCommand();
}

TEST(HUDActionRun, EventsGoOnlyToLiveObjectsAndUsersOfTheGameWithTheirOwnArguments) {
    ActionGame game;
    HUDTree* tree = game.pTree;
    Object* gone = game.AddObject(9);
    // From here on gone holds the address of a destroyed object. The test uses it as a handle
    // value alone and does not follow it.
    ASSERT_TRUE(game.pGame->DestroyRuntimeObject(Game::kNextRuntimeObjectID + 9, false, true));
    // One value of each passed type; in the queue they show up as f:2.500000, b:1 and s:t.
    auto withValues = [](HUDAction* a) {
        a->PushCommandArgument(2.5f);
        a->PushCommandArgument(true);
        a->PushCommandArgument("t");
    };
    const struct {
        const char* sCase;
        HUDAction::CommandType eCommand;
        const void* pTarget;
        std::function<void(HUDAction*)> fArguments;
        bool bQueued;
    } cases[] = {
        {"a user event without arguments", HUDAction::kCommandTypeSendEventToUser, game.pUser, nullptr, true},
        {"an object event with values", HUDAction::kCommandTypeSendEventToObject, game.pObject, withValues, true},
        {"a null target", HUDAction::kCommandTypeSendEventToObject, nullptr, withValues, false},
        {"a destroyed object", HUDAction::kCommandTypeSendEventToObject, gone, withValues, false},
        {"a user sent as an object", HUDAction::kCommandTypeSendEventToObject, game.pUser, withValues, false},
        {"an object sent as a user", HUDAction::kCommandTypeSendEventToUser, game.pObject, withValues, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        // Drops the messages of the row before, so that the counts below belong to this row.
        game.pGame->pMessageManager->Reset();
        HUDAction* action = tree->CreateAction(nullptr);
        AddSend(action, c.eCommand, c.pTarget, c.fArguments);
        // A good message behind the case carries its own argument only.
        AddSend(action, HUDAction::kCommandTypeSendEventToUser, game.pUser, [](HUDAction* a) { a->PushCommandArgument(false); });
        // Made for each row, so that its lines contain the warnings of this run alone.
        LogRecorder log;
        tree->CallAction(action);
        tree->RunOneFrame(0.1f);
        const std::vector<QueuedMessage> queued = ReadQueue(game.Queue());
        // The good message is queued in any case, so a refused target leaves one message and an
        // accepted one two.
        ASSERT_EQ(queued.size(), c.bQueued ? 2u : 1u);
        if (c.bQueued) {
            // User events are queued with type 17 and object events with type 1. The event name is
            // not a field of its own but the first argument.
            EXPECT_EQ(queued[0].iType, c.eCommand == HUDAction::kCommandTypeSendEventToUser ? 17 : 1);
            EXPECT_EQ(queued[0].sModel, "Model");
            const std::vector<std::string> expected =
                c.fArguments ? std::vector<std::string>{"s:onHud", "f:2.500000", "b:1", "s:t"} : std::vector<std::string>{"s:onHud"};
            EXPECT_EQ(queued[0].aArguments, expected);
        } else {
            EXPECT_EQ(log.Lines(), std::vector<std::string>{"W Could not send message to ai : \"Model\""});
        }
        // The last message is the good one in both outcomes. Arguments collected for a refused
        // event and not dropped would turn up in front of its b:0.
        EXPECT_EQ(queued.back().aArguments, (std::vector<std::string>{"s:onHud", "b:0"}));
        EXPECT_EQ(game.pGame->pMessageManager->GetArgumentCount(), 0u);
    }
}

TEST(HUDActionRun, WithoutAGameAnEventWarnsOnceAndTheActionGoesOn) {
    TreeFixture f;
    HUDElement* element = f.pTree->CreateElement(HUDElement::kTypeLabel, nullptr);
    HUDAction* action = f.pTree->CreateAction(nullptr);
    // Any non-null handle will do as the user, because there is no game in which to look it up.
    // The argument still has to be consumed for the marker to run.
    AddSend(action, HUDAction::kCommandTypeSendEventToUser, element, [](HUDAction* a) { a->PushCommandArgument(1.0f); });
    AddElementCommand(action, HUDAction::kCommandTypeSetOpacity, element, {float(kMarkerOpacity)});
    LogRecorder log;
    f.pTree->CallAction(action);
    f.pTree->RunOneFrame(0.1f);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"W Could not send message to ai : \"Model\""});
    EXPECT_EQ(element->iOpacity, kMarkerOpacity);
}

// ---------------------------------------------------------------------------
// Byte code cut short, and handles to destroyed objects

TEST(HUDActionRun, ARecordCutShortEndsTheActionInThatFrame) {
    TreeFixture f;
    HUDElement* element = f.pTree->CreateElement(HUDElement::kTypeLabel, nullptr);
    // Serves as a source of bytes and is not run itself.
    HUDAction whole;
    AddElementCommand(&whole, HUDAction::kCommandTypeInterpolateOpacity, element, {0, 1, 1000});
    const std::vector<u8> code = Code(whole);
    // Every cut inside the command, its end byte included: the timed command must not wait on a half-read one,
    // and nothing may be read past the code.
    for (size_t cut = 2; cut < code.size(); ++cut) {
        SCOPED_TRACE(cut);
        HUDAction* action = f.pTree->CreateAction(nullptr);
        // Puts the bytes in directly, as EndCommand would close the command and hide the cut.
        action->oCommandBuffer.AddData(u32(cut), code.data());
        // The element is shared by all cuts, so a change made by one of them must not carry over.
        element->SetOpacity(255);
        f.pTree->CallAction(action);
        // A quarter of the fade's second: a command accepted as complete would still be running
        // after this frame.
        f.pTree->RunOneFrame(0.25f);
        EXPECT_FALSE(action->IsRunning());
        f.pTree->DestroyAction(action);
    }
}

TEST(HUDActionRun, HandlesToADestroyedObjectNeverReachOneMadeLaterAtItsAddress) {
    // Declared before the fixture and therefore destroyed after it, so the tree gives back its
    // blocks while this heap is still in place.
    ScopedPlacingHeap heap;
    TreeFixture f;
    HUDAction* action = f.pTree->CreateAction(nullptr);
    PlacingHeap::RecycleBlocksOf(sizeof(HUDElement));
    HUDElement* first = f.pTree->CreateElement(HUDElement::kTypeLabel, nullptr);
    AddElementCommand(action, HUDAction::kCommandTypeSetOpacity, first, {9});
    f.pTree->DestroyElement(first);
    HUDElement* reborn = f.pTree->CreateElement(HUDElement::kTypeLabel, nullptr);
    // The address has to be the same, or the test would pass without having tried anything. The
    // pointer to the destroyed element is merely compared.
    ASSERT_EQ(reborn, first) << "the heap did not reuse the address";
    f.pTree->CallAction(action);
    f.pTree->RunOneFrame(0.1f);
    // 255 is the opacity of a new element. A 9 would mean that the old handle was accepted because
    // of its address alone.
    EXPECT_EQ(reborn->iOpacity, 255);

    PlacingHeap::RecycleBlocksOf(sizeof(HUDAction));
    HUDAction* victim = f.pTree->CreateAction(nullptr);
    HUDAction* caller = f.pTree->CreateAction(nullptr);
    AddCall(caller, victim);
    f.pTree->DestroyAction(victim);
    HUDAction* later = f.pTree->CreateAction(nullptr);
    ASSERT_EQ(later, victim) << "the heap did not reuse the address";
    // A sleep of one second keeps the action running after a frame of 0.1 s, so a wrongly started
    // action could not have ended unnoticed.
    AddSleep(later, 1000.0f);
    f.pTree->CallAction(caller);
    f.pTree->RunOneFrame(0.1f);
    EXPECT_FALSE(later->IsRunning());
}

// A timed command keeps what it decoded between frames: destroying its element must end it, not leave it moving
// freed memory.
TEST(HUDActionRun, AnElementDestroyedDuringAnInterpolationEndsIt) {
    TreeFixture f;
    HUDElement* element = f.pTree->CreateElement(HUDElement::kTypeLabel, nullptr);
    HUDElement* other = f.pTree->CreateElement(HUDElement::kTypeLabel, nullptr);
    HUDAction* action = f.pTree->CreateAction(nullptr);
    AddElementCommand(action, HUDAction::kCommandTypeInterpolateOpacity, element, {0, 1, 1000});
    // The marker goes to a second element, since the first one no longer exists when it runs.
    AddElementCommand(action, HUDAction::kCommandTypeSetOpacity, other, {float(kMarkerOpacity)});
    f.pTree->CallAction(action);
    f.pTree->RunOneFrame(0.25f);
    // Half of the second has passed, so the fade is between two steps with its decoded arguments
    // still held.
    f.pTree->RunOneFrame(0.25f);
    ASSERT_TRUE(action->IsRunning());
    f.pTree->DestroyElement(element);
    // One frame has to do both: drop the fade and go on to the next command.
    f.pTree->RunOneFrame(0.25f);
    EXPECT_FALSE(action->IsRunning());
    EXPECT_EQ(other->iOpacity, kMarkerOpacity);
}

TEST(HUDActionRun, ActionsCallingEachOtherWithoutWaitingRunOnceAFrame) {
    TreeFixture f;
    HUDAction* ping = f.pTree->CreateAction("ping");
    HUDAction* pong = f.pTree->CreateAction("pong");
    // Each action starts the other and goes on at once. Without a limit per frame the two would
    // keep starting each other and the first frame would not return.
    AddCall(ping, pong);
    AddCall(pong, ping);
    f.pTree->CallAction(ping);
    f.pTree->RunOneFrame(0.1f);
    EXPECT_EQ(f.pTree->aRunningActions.GetCount(), 1u) << "one of them waits for the next frame";
    f.pTree->RunOneFrame(0.1f);
    // The same count after a second frame shows that the cycle neither dies out nor piles up
    // running actions.
    EXPECT_EQ(f.pTree->aRunningActions.GetCount(), 1u);
}

}  // namespace
