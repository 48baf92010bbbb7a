#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class HUDElement;
class HUDTimer;
class HUDTree;
class Vector2;

// A small program of a user's HUD: commands kept as byte code, run over one
// or more frames by its tree, with the values its last call handed it and
// four registers. Each command is its code byte, its argument records (a
// kind byte and a value) and the end byte 0xFF. Numbers are little-endian and
// handles are full 64-bit addresses: the byte code lives in memory only, and
// every handle is looked up in the tree before it is followed.
class HUDAction {
public:
    // Kinds of values a producer pushes, and the types of call-argument and register slots (0 is empty).
    enum ArgumentType : u8 {
        kArgumentTypeNone = 0,
        kArgumentTypeBoolean = 1,
        kArgumentTypeNumber = 2,
        kArgumentTypeString = 3,
        kArgumentTypeHandle = 4
    };
    // Command codes, as the scripts' kCommandType constants number them.
    enum CommandType : u8 {
        kCommandTypeSetViewMode = 1,
        kCommandTypeCallAction = 2,
        kCommandTypeSendEventToObject = 3,
        kCommandTypeSetVisible = 4,
        kCommandTypeSetActive = 5,
        kCommandTypeSetFocus = 6,
        kCommandTypeSetPosition = 7,
        kCommandTypeSetSize = 8,
        kCommandTypeSetOpacity = 9,
        kCommandTypeInterpolatePosition = 10,
        kCommandTypeInterpolateSize = 11,
        kCommandTypeInterpolateOpacity = 12,
        kCommandTypeSleep = 13,
        kCommandTypeSetCursorVisible = 14,
        kCommandTypeStartTimer = 15,
        kCommandTypePauseTimer = 16,
        kCommandTypeStopTimer = 17,
        kCommandTypeSetCursorPosition = 18,
        kCommandTypePlayMovie = 19,
        kCommandTypePauseMovie = 20,
        kCommandTypeStopMovie = 21,
        kCommandTypeInterpolateProgressValue = 22,
        kCommandTypeSendEventToUser = 23,
        kCommandTypeStopAction = 24,
        kCommandTypePlaySound = 25,
        kCommandTypeSetBackgroundColor = 26,
        kCommandTypeSetForegroundColor = 27,
        kCommandTypeSetBorderColor = 28,
        kCommandTypeSetLabelText = 29,
        kCommandTypeSetBackgroundImage = 30,
        kCommandTypeInterpolateBackgroundColor = 31,
        kCommandTypeInterpolateForegroundColor = 32,
        kCommandTypeInterpolateBorderColor = 33,
        kCommandTypeSetButtonText = 34,
        kCommandTypeSetEditText = 35,
        kCommandTypeEnterModalMode = 36,
        kCommandTypeLeaveModalMode = 37,
        kCommandTypeSetCheckText = 38,
        kCommandTypeSetCheckState = 39,
        kCommandTypeMatchScreenSpaceCenter = 40,
        kCommandTypeMatchScreenSpaceBottomLeftCorner = 41,
        kCommandTypeMatchScreenSpaceTopLeftCorner = 42,
        kCommandTypeMatchScreenSpaceBottomRightCorner = 43,
        kCommandTypeMatchScreenSpaceTopRightCorner = 44,
        kCommandTypeInterpolateWidth = 45,
        kCommandTypeInterpolateHeight = 46,
        kCommandTypeSetWidth = 47,
        kCommandTypeSetHeight = 48,
        kCommandTypeMatchScreenSpaceWidth = 49,
        kCommandTypeMatchScreenSpaceHeight = 50,
        kCommandTypeCopyEditTextToRegister = 51,
        kCommandTypeCopyTagToRegister = 52,
        kCommandTypeCopyCheckStateToRegister = 53,
        kCommandTypeCopyListItemTextToRegister = 54,
        kCommandTypeCopyListLastSelectedItemToRegister = 55
    };
    // The lowest and highest command codes.
    static constexpr u8 kFirstCommand = kCommandTypeSetViewMode;
    static constexpr u8 kLastCommand = kCommandTypeCopyListLastSelectedItemToRegister;
    // Values looked up when an argument is read.
    enum RuntimeValue : u8 {
        kRuntimeValueLastClickedZoneObject = 1,
        kRuntimeValueLastClickedZoneID = 2,
        kRuntimeValueLastClickedScreenPointX = 3,
        kRuntimeValueLastClickedScreenPointY = 4,
        kRuntimeValueCurrentUserMainObject = 5,
        kRuntimeValueCurrentUserMainCamera = 6,
        kRuntimeValueCallArgument0 = 7,
        kRuntimeValueCallArgument1 = 8,
        kRuntimeValueCallArgument2 = 9,
        kRuntimeValueCallArgument3 = 10,
        kRuntimeValueCurrentCursorScreenPointX = 11,
        kRuntimeValueCurrentCursorScreenPointY = 12,
        kRuntimeValueCurrentUser = 13,
        kRuntimeValueRegister0 = 14,
        kRuntimeValueRegister1 = 15,
        kRuntimeValueRegister2 = 16,
        kRuntimeValueRegister3 = 17
    };
    // Interpolation curves of ComputeDeltaFactor.
    enum InterpolatorType : u8 {
        kInterpolatorTypeLinear = 1,
        kInterpolatorTypePower2 = 2,
        kInterpolatorTypePower3 = 3,
        kInterpolatorTypePower4 = 4,
        kInterpolatorTypeRoot2 = 5,
        kInterpolatorTypeRoot3 = 6,
        kInterpolatorTypeRoot4 = 7,
        kInterpolatorTypeSpring1 = 8,
        kInterpolatorTypeSpring6 = 13
    };
    // Argument record kinds of the byte code.
    enum ArgumentKind : u8 {
        kKindBoolean = 1,
        kKindS8 = 2,
        kKindU8 = 3,
        kKindS16 = 4,
        kKindU16 = 5,
        kKindS32 = 6,
        kKindU32 = 7,
        kKindFloat = 8,
        kKindString = 9,
        kKindHandle = 10,
        kKindRuntime = 11
    };
    // The byte that closes every command.
    static constexpr u8 kEndByte = 0xFF;
    // What CommandGetNextArgumentType answers at a command's end byte, and for a kind it cannot type.
    static constexpr u8 kNextIsEnd = 0xFF;
    static constexpr u8 kNextIsUnknown = 0xFE;
    // Number of call-argument slots and of registers.
    static constexpr u32 kSlotCount = 4;
    // Bytes of a handle record's value.
    static constexpr u32 kHandleSize = 8;

    // One call argument or register: its ArgumentType and its value's bytes.
    struct Slot {
        u8 iType;
        Buffer oValue;
    };

    // An empty action without a tree.
    HUDAction();
    // Frees the byte code and the slots; script handles to it resolve to nothing from now on.
    ~HUDAction();

    // Appends a command byte and opens the command; true.
    bool BeginCommand(CommandType command);
    // Appends a boolean record; false, with a message, while no command is open.
    bool PushCommandArgument(bool value);
    // Appends a number record; false, with a message, while no command is open.
    bool PushCommandArgument(float value);
    // Appends a string record (null as the empty string); false, with a message, while no command is open.
    bool PushCommandArgument(const char* text);
    // Appends a handle record (an element, action, timer, object or user; null for none); false, with a message,
    // while no command is open.
    bool PushCommandArgument(const void* handle);
    // Appends a runtime-value record; false, with a message, while no command is open.
    bool PushCommandRuntimeArgument(u8 value);
    // Appends the end byte and closes the command; false when the byte could not be appended.
    bool EndCommand();
    // True: the byte code is not checked.
    bool CheckValidity() const { return true; }

    // Rewinds the action for a fresh run; the call arguments stay.
    void PrepareCall();
    // Returns whether the action's tree is running it.
    bool IsRunning() const;
    // Runs commands until one must go on in a later frame or the code ends; `finished` tells which. True.
    bool RunOneFrame(float dt, bool& finished);

    // Reads one argument record as a number.
    float CommandRead_Number();
    // Reads one argument record as a boolean.
    bool CommandRead_Boolean();
    // Reads one argument record as a text inside the byte code or a slot; null for none.
    const char* CommandRead_String();
    // Reads one argument record as an address; null for none.
    void* CommandRead_Pointer();
    // Returns the ArgumentType of the next record without consuming it, kNextIsEnd or kNextIsUnknown.
    u8 CommandGetNextArgumentType();
    // Consumes the rest of the current command, its end byte included.
    void CommandSkipArguments();

    // Returns the fraction of the remaining distance a value covers between the elapsed times t0 and t1 of an
    // interpolation of the curve `type` lasting `duration` seconds; 0 for an unknown curve or no duration.
    float ComputeDeltaFactor(u32 type, float t0, float t1, float duration) const;

    // Refills the call arguments from the values that follow in the caller's current command, end byte included.
    void WriteCallArguments(HUDAction& caller);
    // Stores a value into a slot, as a call or a register command does.
    static void WriteSlot(Slot& slot, ArgumentType type, const void* value, u32 size);
    // Turns every handle record naming `object` into a null handle: the object is being destroyed, and an object
    // created later at its address must not be reached through this code.
    void ForgetHandle(const void* object);

    // What every frame reads comes first and the slots last (they are declared at the end of the class), so that a
    // running action touches few cache lines.
    CommandBuffer oCommandBuffer;      // the byte code; its read cursor is the running position
    float fElapsedTime;                // seconds spent on the command being executed
    u32 bWaitingForCalledAction;       // a CallAction command waits for the action it called
    u32 bCommandOpen;                  // arguments may be pushed
    u8 iCallArgumentCount;             // slots filled by the last call
    HUDTree* pTree;                    // set by the tree that creates it
    u32 iLastRunFrame;                 // the tree's frame serial of the last run, so it runs once a frame at most

private:
    // Reads one runtime-value byte and returns its number, text, boolean or address.
    float EvalRuntime_Number();
    const char* EvalRuntime_String();
    bool EvalRuntime_Boolean();
    void* EvalRuntime_Pointer();
    // Returns the call-argument or register slot a runtime value names, or null.
    const Slot* RuntimeSlot(u8 value) const;
    // Returns whether a push may go on, with the locked-action message when not.
    bool CanPush() const;

    // Value reads at the cursor. A value cut short by the end of the code ends the action: the cursor goes to
    // the end, so nothing behind it is read as a command and no frame loops on it.
    bool ReadU8(u8& value);
    bool ReadU16(u16& value);
    bool ReadU32(u32& value);
    void* ReadAddress();
    const char* ReadStringValue();
    // Reads a record's value of the kind as a number or a boolean.
    float ReadNumberValue(u8 kind);
    bool ReadBooleanValue(u8 kind);
    // Consumes the value of a record of the kind, whatever its type.
    void SkipValue(u8 kind);
    // Moves the cursor to the end of the code.
    void CutShort();

    // Handle readers that keep only what the tree has registered.
    HUDElement* ReadElement();
    HUDAction* ReadAction();
    HUDTimer* ReadTimer();
    // Reads a number and truncates it to a byte (low 8 bits), to an unsigned index, or to a duration in seconds.
    u8 ReadByte();
    u32 ReadIndex();
    float ReadDuration();
    // Consumes the rest of the command; true, as every command that ends at once returns.
    bool EndCommandAtOnce();
    // Puts the cursor back on the command so that it runs again next frame; false. A command whose arguments were
    // cut short ends instead (true).
    bool GoOnNextFrame(u32 commandStart);

    // Runs the command whose code was just read; false when the action must go on in a later frame.
    bool RunCommand(u8 command, u32 commandStart, float dt);
    bool RunCallAction(u32 commandStart);
    bool RunSendEvent(u8 command);
    bool RunSleep(u32 commandStart, float dt);
    bool RunInterpolation(u8 command, u32 commandStart, float dt);
    // Steps the timed command kept from an earlier frame; false when it goes on next frame.
    bool RunKeptInterpolation(float dt);
    // StepInterpolation for a kept position command, on the element's position itself.
    bool StepKeptPosition(float dt, Vector2& position);
    bool RunElementCommand(u8 command);
    bool RunColorCommand(u8 command);
    bool RunTextCommand(u8 command);
    bool RunMatchCommand(u8 command);
    bool RunRegisterCommand(u8 command);
    bool RunTimerCommand(u8 command);
    bool RunMovieCommand(u8 command);
    bool RunSetBackgroundImage();

    // What a timed command decoded from its arguments.
    struct Interpolation {
        HUDElement* pElement;  // registered when decoded; null when it does not count
        float aTarget[4];
        float fDuration;  // seconds
        u32 iCount;       // values moved: 1, 2 or the 4 channels of a colour
        u8 iCommand;
        u8 iInterpolator;
        bool bBytes;  // opacity, progress or colour channels
    };
    // Reads a timed command's arguments, its end byte included.
    void DecodeInterpolation(u8 command, Interpolation& job);
    // One step of a timed command: `values` move toward the target; true when the command has ended (the values are
    // then the target).
    bool StepInterpolation(float dt, const Interpolation& job, float* values);
    // The element's values a timed command moves, and writing them back.
    void ReadInterpolatedValues(const Interpolation& job, float* values) const;
    void WriteInterpolatedValues(const Interpolation& job, const float* values);

    u32 bCutShort;          // a value of the current command ran past the end of the code
    u32 bReadRuntimeValue;  // the current command read a runtime value
    // A timed command that goes on next frame with literal arguments only keeps what it decoded, so that the frames
    // after its first only step it. Anything that may change what the code says (a new call, code appended, an
    // object of the tree destroyed) drops what was kept.
    Interpolation oKeptInterpolation;
    u32 bInterpolationKept;
    u32 iKeptStart;     // of the kept command's byte
    u32 iKeptEnd;       // just past its end byte
    u32 iKeptCodeSize;  // of the code when it was kept

public:
    Slot aCallArguments[kSlotCount];  // the values of the last call
    Slot aRegisters[kSlotCount];      // values the register commands leave

private:

    HUDAction(const HUDAction&) = delete;
    HUDAction& operator=(const HUDAction&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
