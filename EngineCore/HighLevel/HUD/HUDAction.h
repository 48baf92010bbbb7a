#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class HUDTree;

// A small program of a user's HUD: commands kept as byte code, run over one
// or more frames by its tree, with the values its last call handed it and
// four registers. Each command is its code byte, its argument records (a
// kind byte and a value) and the end byte 0xFF. Handles are stored as full
// addresses: the byte code lives in memory only.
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
    // Command codes that this action runs itself; the other codes' arguments are passed over.
    enum CommandType : u8 {
        kCommandTypeCallAction = 2,
        kCommandTypeSleep = 13,
        kCommandTypeStartTimer = 15,
        kCommandTypePauseTimer = 16,
        kCommandTypeStopTimer = 17,
        kCommandTypeStopAction = 24,
        kCommandTypeSetBackgroundColor = 26
    };
    // The highest command code.
    static constexpr u8 kLastCommand = 55;
    // Values looked up when an argument is read.
    enum RuntimeValue : u8 {
        kRuntimeValueLastClickedScreenPointX = 3,
        kRuntimeValueLastClickedScreenPointY = 4,
        kRuntimeValueCallArgument0 = 7,
        kRuntimeValueCallArgument3 = 10,
        kRuntimeValueCurrentCursorScreenPointX = 11,
        kRuntimeValueCurrentCursorScreenPointY = 12,
        kRuntimeValueRegister0 = 14,
        kRuntimeValueRegister3 = 17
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

    // One call argument or register: its ArgumentType and its value's bytes.
    struct Slot {
        u8 iType;
        Buffer oValue;
    };

    // An empty action without a tree.
    HUDAction();
    // Frees the byte code and the slots.
    ~HUDAction() {}

    // Appends a command byte and opens the command; true.
    bool BeginCommand(u8 command);
    // Appends one argument record of the type; false, with a message, while no command is open. `value` is the
    // boolean, the float's bits or, for strings and handles, the address.
    bool PushCommandArgument(ArgumentType type, u64 value);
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

    // Refills the call arguments from the values that follow in the caller's current command, end byte included.
    void WriteCallArguments(HUDAction& caller);
    // Stores a value into a slot, as a call or a register command does.
    static void WriteSlot(Slot& slot, ArgumentType type, const void* value, u32 size);

    CommandBuffer oCommandBuffer;      // the byte code; its read cursor is the running position
    Slot aCallArguments[kSlotCount];   // the values of the last call
    Slot aRegisters[kSlotCount];       // values the register commands leave
    float fElapsedTime;                // seconds spent on the command being executed
    u32 bWaitingForCalledAction;       // a CallAction command waits for the action it called
    u32 bCommandOpen;                  // arguments may be pushed
    u8 iCallArgumentCount;             // slots filled by the last call
    HUDTree* pTree;                    // set by the tree that creates it

private:
    // Reads one runtime-value byte and returns its number, text, boolean or address.
    float EvalRuntime_Number();
    const char* EvalRuntime_String();
    bool EvalRuntime_Boolean();
    void* EvalRuntime_Pointer();
    // Returns the call-argument or register slot a runtime value names, or null.
    const Slot* RuntimeSlot(u8 value) const;
    // Reads a value of `size` bytes at the cursor; false, consuming nothing, past the end of the code.
    bool ReadValue(void* value, u32 size);
    // Reads a whole value of type T at the cursor as a number (0 past the end of the code).
    template <typename T>
    float ReadAsNumber();
    // Reads a whole value of type T at the cursor as a boolean: true when it is not zero.
    template <typename T>
    bool ReadAsBoolean();
    // Reads a stored address.
    void* ReadAddress();
    // Consumes the value of a record of the kind, whatever its type.
    void SkipValue(u8 kind);

    // The commands run here; each returns false when the action must go on in a later frame.
    bool RunCallAction(u32 commandStart);
    bool RunSleep(u32 commandStart, float dt);
    void RunTimerCommand(u8 command);
    void RunStopAction();
    void RunSetBackgroundColor();

    HUDAction(const HUDAction&) = delete;
    HUDAction& operator=(const HUDAction&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
