#include "EngineCore/HighLevel/HUD/HUDAction.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kLockedActionMessage = "HUD : Trying to push an argument into a locked action...";
// The number runtime values 3 and 4 scale the last click position by.
const float kClickPointScale = 1000.0f;
// Durations come in milliseconds.
const float kMillisecondsToSeconds = 0.001f;
// Numbers beyond this magnitude have no 32-bit integer part to truncate to.
const float kIntegerLimit = 2147483648.0f;

// A colour channel: the number truncated toward zero, its low 8 bits kept; a number out of the integer range gives 0.
u8 ChannelOf(float value) {
    if (!(value > -kIntegerLimit && value < kIntegerLimit)) return 0;
    return u8(u32(s32(value)) & 0xFF);
}

}  // namespace

HUDAction::HUDAction()
    : fElapsedTime(0.0f), bWaitingForCalledAction(0), bCommandOpen(0), iCallArgumentCount(0), pTree(nullptr) {
    for (u32 i = 0; i < kSlotCount; ++i) {
        aCallArguments[i].iType = kArgumentTypeNone;
        aRegisters[i].iType = kArgumentTypeNone;
    }
}

// Building --------------------------------------------------------------------------------------------------------

bool HUDAction::BeginCommand(u8 command) {
    oCommandBuffer.Write_u8(command);
    bCommandOpen = 1;
    return true;
}

bool HUDAction::PushCommandArgument(ArgumentType type, u64 value) {
    if (!bCommandOpen) {
        Log::Message(kLogCategoryScripting, kLockedActionMessage);
        return false;
    }
    switch (type) {
        case kArgumentTypeBoolean:
            oCommandBuffer.Write_u8(kKindBoolean);
            oCommandBuffer.Write_u8(value != 0 ? 1 : 0);
            break;
        case kArgumentTypeNumber:
            oCommandBuffer.Write_u8(kKindFloat);
            oCommandBuffer.Write_u32(static_cast<u32>(value));
            break;
        case kArgumentTypeString: {
            const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(value));
            oCommandBuffer.Write_u8(kKindString);
            oCommandBuffer.Write_string(text ? text : "");
            break;
        }
        case kArgumentTypeHandle:
            oCommandBuffer.Write_u8(kKindHandle);
            oCommandBuffer.Write_u32(static_cast<u32>(value));
            oCommandBuffer.Write_u32(static_cast<u32>(value >> 32));
            break;
        default:
            break;
    }
    return true;
}

bool HUDAction::PushCommandRuntimeArgument(u8 value) {
    if (!bCommandOpen) {
        Log::Message(kLogCategoryScripting, kLockedActionMessage);
        return false;
    }
    oCommandBuffer.Write_u8(kKindRuntime);
    oCommandBuffer.Write_u8(value);
    return true;
}

bool HUDAction::EndCommand() {
    bCommandOpen = 0;
    return oCommandBuffer.Write_u8(kEndByte);
}

// Calling ---------------------------------------------------------------------------------------------------------

void HUDAction::PrepareCall() {
    oCommandBuffer.SetReadCursor(0);
    fElapsedTime = 0.0f;
    bWaitingForCalledAction = 0;
}

bool HUDAction::IsRunning() const { return pTree && pTree->IsActionRunning(this); }

void HUDAction::WriteSlot(Slot& slot, ArgumentType type, const void* value, u32 size) {
    slot.iType = type;
    slot.oValue.SetDataSize(0);
    slot.oValue.AddData(size, value);
}

// Reading ---------------------------------------------------------------------------------------------------------

bool HUDAction::ReadValue(void* value, u32 size) { return oCommandBuffer.Read_data(size, value); }

void* HUDAction::ReadAddress() {
    u32 low = 0, high = 0;
    if (!oCommandBuffer.Read_u32(low) || !oCommandBuffer.Read_u32(high)) return nullptr;
    return reinterpret_cast<void*>(static_cast<uintptr_t>((static_cast<u64>(high) << 32) | low));
}

void HUDAction::SkipValue(u8 kind) {
    u32 size = 0;
    switch (kind) {
        case kKindBoolean:
        case kKindS8:
        case kKindU8:
        case kKindRuntime:
            size = 1;
            break;
        case kKindS16:
        case kKindU16:
            size = 2;
            break;
        case kKindS32:
        case kKindU32:
        case kKindFloat:
            size = 4;
            break;
        case kKindHandle:
            size = 8;
            break;
        case kKindString: {
            u32 length = 0;
            if (oCommandBuffer.Read_u32(length)) size = length;
            break;
        }
        default:
            break;
    }
    const u32 remaining = oCommandBuffer.GetRemainingSize();
    oCommandBuffer.SetReadCursor(oCommandBuffer.GetReadCursor() + (size < remaining ? size : remaining));
}

template <typename T>
float HUDAction::ReadAsNumber() {
    T value = 0;
    return ReadValue(&value, sizeof value) ? float(value) : 0.0f;
}

template <typename T>
bool HUDAction::ReadAsBoolean() {
    T value = 0;
    return ReadValue(&value, sizeof value) && value != 0;
}

float HUDAction::CommandRead_Number() {
    u8 kind = 0;
    if (!oCommandBuffer.Read_u8(kind)) return 0.0f;
    switch (kind) {
        case kKindBoolean:
        case kKindU8:
            return ReadAsNumber<u8>();
        case kKindS8:
            return ReadAsNumber<s8>();
        case kKindS16:
            return ReadAsNumber<s16>();
        case kKindU16:
            return ReadAsNumber<u16>();
        case kKindS32:
            return ReadAsNumber<s32>();
        case kKindU32:
            return ReadAsNumber<u32>();
        case kKindFloat: {
            float v = 0.0f;
            return oCommandBuffer.Read_float(v) ? v : 0.0f;
        }
        case kKindRuntime:
            return EvalRuntime_Number();
        default:
            SkipValue(kind);
            return 0.0f;
    }
}

bool HUDAction::CommandRead_Boolean() {
    u8 kind = 0;
    if (!oCommandBuffer.Read_u8(kind)) return false;
    switch (kind) {
        case kKindBoolean:
        case kKindU8:
            return ReadAsBoolean<u8>();
        case kKindU16:
            return ReadAsBoolean<u16>();
        case kKindU32:
            return ReadAsBoolean<u32>();
        case kKindFloat: {
            float v = 0.0f;
            return oCommandBuffer.Read_float(v) && v > 0.0f;
        }
        case kKindRuntime:
            return EvalRuntime_Boolean();
        default:
            SkipValue(kind);
            return false;
    }
}

const char* HUDAction::CommandRead_String() {
    u8 kind = 0;
    if (!oCommandBuffer.Read_u8(kind)) return nullptr;
    if (kind == kKindString) {
        const char* text = nullptr;
        return oCommandBuffer.Read_string(text) ? text : nullptr;
    }
    if (kind == kKindRuntime) return EvalRuntime_String();
    SkipValue(kind);
    return nullptr;
}

void* HUDAction::CommandRead_Pointer() {
    u8 kind = 0;
    if (!oCommandBuffer.Read_u8(kind)) return nullptr;
    if (kind == kKindHandle) return ReadAddress();
    if (kind == kKindRuntime) return EvalRuntime_Pointer();
    SkipValue(kind);
    return nullptr;
}

u8 HUDAction::CommandGetNextArgumentType() {
    const u32 start = oCommandBuffer.GetReadCursor();
    u8 kind = kEndByte;
    u8 type = kNextIsEnd;
    if (oCommandBuffer.Read_u8(kind)) {
        if (kind == kKindBoolean) {
            type = kArgumentTypeBoolean;
        } else if (kind >= kKindS8 && kind <= kKindFloat) {
            type = kArgumentTypeNumber;
        } else if (kind == kKindString) {
            type = kArgumentTypeString;
        } else if (kind == kKindHandle) {
            type = kArgumentTypeHandle;
        } else if (kind == kEndByte) {
            type = kNextIsEnd;
        } else if (kind == kKindRuntime) {
            u8 value = 0;
            oCommandBuffer.Read_u8(value);
            const Slot* slot = RuntimeSlot(value);
            if (slot) {
                type = slot->iType;
            } else if (value == kRuntimeValueLastClickedScreenPointX || value == kRuntimeValueLastClickedScreenPointY ||
                       value == kRuntimeValueCurrentCursorScreenPointX ||
                       value == kRuntimeValueCurrentCursorScreenPointY) {
                type = kArgumentTypeNumber;
            } else {
                type = kNextIsUnknown;
            }
        } else {
            type = kNextIsUnknown;
        }
    }
    oCommandBuffer.SetReadCursor(start);
    return type;
}

void HUDAction::CommandSkipArguments() {
    u8 kind = 0;
    while (oCommandBuffer.Read_u8(kind) && kind != kEndByte) SkipValue(kind);
}

// Runtime values ------------------------------------------------------------------------------------------------

const HUDAction::Slot* HUDAction::RuntimeSlot(u8 value) const {
    if (value >= kRuntimeValueCallArgument0 && value <= kRuntimeValueCallArgument3)
        return &aCallArguments[value - kRuntimeValueCallArgument0];
    if (value >= kRuntimeValueRegister0 && value <= kRuntimeValueRegister3)
        return &aRegisters[value - kRuntimeValueRegister0];
    return nullptr;
}

float HUDAction::EvalRuntime_Number() {
    u8 value = 0;
    if (!oCommandBuffer.Read_u8(value)) return 0.0f;
    if (const Slot* slot = RuntimeSlot(value)) {
        float number = 0.0f;
        if (slot->iType != kArgumentTypeNumber || slot->oValue.GetSize() < sizeof(number)) return 0.0f;
        std::memcpy(&number, slot->oValue.GetData(), sizeof(number));
        return number;
    }
    if (!pTree) return 0.0f;
    switch (value) {
        case kRuntimeValueLastClickedScreenPointX:
            return kClickPointScale * pTree->oLeftButtonDownPosition.x;
        case kRuntimeValueLastClickedScreenPointY:
            return kClickPointScale * pTree->oLeftButtonDownPosition.y;
        case kRuntimeValueCurrentCursorScreenPointX:
            return pTree->oCursorPosition.x;
        case kRuntimeValueCurrentCursorScreenPointY:
            return pTree->oCursorPosition.y;
        default:
            return 0.0f;
    }
}

const char* HUDAction::EvalRuntime_String() {
    u8 value = 0;
    if (!oCommandBuffer.Read_u8(value)) return nullptr;
    const Slot* slot = RuntimeSlot(value);
    if (!slot || slot->iType != kArgumentTypeString || slot->oValue.GetSize() == 0) return nullptr;
    const char* text = reinterpret_cast<const char*>(slot->oValue.GetData());
    // A slot's text is stored with its NUL; one without it is no text.
    return text[slot->oValue.GetSize() - 1] == '\0' ? text : nullptr;
}

bool HUDAction::EvalRuntime_Boolean() {
    u8 value = 0;
    if (!oCommandBuffer.Read_u8(value)) return false;
    const Slot* slot = RuntimeSlot(value);
    return slot && slot->iType == kArgumentTypeBoolean && slot->oValue.GetSize() != 0 && slot->oValue.GetData()[0] != 0;
}

// The user and its objects are not reachable from here yet: every handle value reads as none.
void* HUDAction::EvalRuntime_Pointer() {
    u8 value = 0;
    oCommandBuffer.Read_u8(value);
    return nullptr;
}

// Running ---------------------------------------------------------------------------------------------------------

bool HUDAction::RunOneFrame(float dt, bool& finished) {
    finished = true;
    if (oCommandBuffer.GetSize() == 0) return true;
    while (oCommandBuffer.GetRemainingSize() != 0) {
        finished = false;
        const u32 commandStart = oCommandBuffer.GetReadCursor();
        u8 command = 0;
        oCommandBuffer.Read_u8(command);
        switch (command) {
            case kCommandTypeCallAction:
                if (!RunCallAction(commandStart)) return true;
                break;
            case kCommandTypeSleep:
                if (!RunSleep(commandStart, dt)) return true;
                break;
            case kCommandTypeStartTimer:
            case kCommandTypePauseTimer:
            case kCommandTypeStopTimer:
                RunTimerCommand(command);
                break;
            case kCommandTypeStopAction:
                RunStopAction();
                break;
            case kCommandTypeSetBackgroundColor:
                RunSetBackgroundColor();
                break;
            default:
                // The other commands have no effect yet; the bytes that are no command are consumed alone.
                if (command >= kCommandTypeCallAction && command != kEndByte && command <= kLastCommand)
                    CommandSkipArguments();
                break;
        }
    }
    finished = true;
    oCommandBuffer.SetReadCursor(0);
    fElapsedTime = 0.0f;
    return true;
}

bool HUDAction::RunSleep(u32 commandStart, float dt) {
    const float duration = CommandRead_Number() * kMillisecondsToSeconds;
    CommandSkipArguments();
    if (fElapsedTime < duration) {
        fElapsedTime = fElapsedTime + dt < duration ? fElapsedTime + dt : duration;
        oCommandBuffer.SetReadCursor(commandStart);
        return false;
    }
    fElapsedTime = 0.0f;
    return true;
}

void HUDAction::RunTimerCommand(u8 command) {
    HUDTimer* timer = static_cast<HUDTimer*>(CommandRead_Pointer());
    CommandSkipArguments();
    if (!pTree || !pTree->IsTimerRegistered(timer)) return;
    if (command == kCommandTypeStartTimer) {
        if (!(timer->iFlags & HUDTimer::kFlagPaused)) timer->fElapsedTime = 0.0f;
        timer->iFlags = (timer->iFlags | HUDTimer::kFlagRunning) & ~u32(HUDTimer::kFlagPaused);
    } else if (command == kCommandTypePauseTimer) {
        timer->iFlags = (timer->iFlags & ~u32(HUDTimer::kFlagRunning)) | HUDTimer::kFlagPaused;
    } else {
        timer->iFlags &= ~u32(HUDTimer::kFlagRunning | HUDTimer::kFlagPaused);
    }
}

void HUDAction::RunStopAction() {
    HUDAction* action = static_cast<HUDAction*>(CommandRead_Pointer());
    CommandSkipArguments();
    // The tree is walking its running actions: the stop takes effect at the end of its frame.
    if (pTree) pTree->StopAction(action, true);
}

void HUDAction::RunSetBackgroundColor() {
    HUDElement* element = static_cast<HUDElement*>(CommandRead_Pointer());
    u8 channels[4];
    for (u8& channel : channels) channel = ChannelOf(CommandRead_Number());
    CommandSkipArguments();
    if (!pTree || !pTree->IsElementRegistered(element)) return;
    element->oBackgroundColor = MakeGFXColor(channels[0], channels[1], channels[2], channels[3]);
}

bool HUDAction::RunCallAction(u32 commandStart) {
    HUDAction* action = static_cast<HUDAction*>(CommandRead_Pointer());
    const bool wait = CommandRead_Boolean();
    const bool counts = action && pTree && pTree->IsActionRegistered(action);
    bool argumentsConsumed = false;
    if (!bWaitingForCalledAction) {
        if (counts) {
            action->WriteCallArguments(*this);
            pTree->CallAction(action);
        } else {
            CommandSkipArguments();
        }
        argumentsConsumed = true;
        bWaitingForCalledAction = wait ? 1 : 0;
    }
    if (bWaitingForCalledAction && wait && counts && pTree->IsActionRunning(action)) {
        oCommandBuffer.SetReadCursor(commandStart);
        return false;
    }
    bWaitingForCalledAction = 0;
    if (!argumentsConsumed) CommandSkipArguments();
    return true;
}

void HUDAction::WriteCallArguments(HUDAction& caller) {
    for (u32 i = 0; i < iCallArgumentCount && i < kSlotCount; ++i) aCallArguments[i].iType = kArgumentTypeNone;
    iCallArgumentCount = 0;
    for (;;) {
        const u8 type = caller.CommandGetNextArgumentType();
        if (type == kNextIsEnd) break;
        // Values beyond the four slots, and values of no known type, are read and dropped.
        Slot* slot = iCallArgumentCount < kSlotCount ? &aCallArguments[iCallArgumentCount] : nullptr;
        switch (type) {
            case kArgumentTypeBoolean: {
                const u8 value = caller.CommandRead_Boolean() ? 1 : 0;
                if (slot) WriteSlot(*slot, kArgumentTypeBoolean, &value, 1);
                break;
            }
            case kArgumentTypeNumber: {
                const float value = caller.CommandRead_Number();
                if (slot) WriteSlot(*slot, kArgumentTypeNumber, &value, sizeof(value));
                break;
            }
            case kArgumentTypeString: {
                const char* text = caller.CommandRead_String();
                if (!text) text = "";
                if (slot) WriteSlot(*slot, kArgumentTypeString, text, static_cast<u32>(std::strlen(text)) + 1);
                break;
            }
            case kArgumentTypeHandle: {
                void* value = caller.CommandRead_Pointer();
                if (slot) WriteSlot(*slot, kArgumentTypeHandle, &value, sizeof(value));
                break;
            }
            default: {
                u8 kind = 0;
                if (!caller.oCommandBuffer.Read_u8(kind)) return;
                caller.SkipValue(kind);
                slot = nullptr;
                break;
            }
        }
        if (slot) ++iCallArgumentCount;
    }
    u8 end = 0;
    caller.oCommandBuffer.Read_u8(end);
}

}  // namespace EngineCore
}  // namespace Veltane
