/*
 * Builds a HUD action's commands as bytes in one buffer and reads them back from that same buffer.
 * BeginCommand writes a command byte, each push adds a kind byte and its value, and EndCommand
 * writes the end byte. Reading moves the buffer's one read cursor, so arguments must be read in
 * the order they were pushed. A runtime argument holds just a selector byte, resolved when read to
 * a call argument, a register, a screen position or the current user. A read that would pass the
 * end of the code goes through CutShort and yields zero, false or null.
 */
#include "EngineCore/HighLevel/HUD/HUDAction.h"

#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kLockedActionMessage = "HUD : Trying to push an argument into a locked action...";
// The number runtime values 3 and 4 scale the last click position by.
const float kClickPointScale = 1000.0f;

// The user of the running game whose identifier is the game's current user, or null.
GamePlayer* CurrentUser() {
    // Looked up on every call, so the runtime user values follow whichever game is current when a
    // command is read.
    Game* game = Kernel::GetInstance()->pCurrentGame;
    return game ? game->GetCurrentPlayer() : nullptr;
}

}  // namespace

// With no tree yet, IsRunning answers false and the screen position values read as 0.
HUDAction::HUDAction()
    : fElapsedTime(0.0f),
      bWaitingForCalledAction(0),
      bCommandOpen(0),
      iCallArgumentCount(0),
      pTree(nullptr),
      iLastRunFrame(0),
      bCutShort(0),
      bReadRuntimeValue(0),
      oKeptInterpolation(),
      bInterpolationKept(0),
      iKeptStart(0),
      iKeptEnd(0),
      iKeptCodeSize(0) {
    // A slot of type none fails the type test of the typed reads, so a slot not yet written reads
    // as 0, false or null.
    for (u32 i = 0; i < kSlotCount; ++i) {
        aCallArguments[i].iType = kArgumentTypeNone;
        aRegisters[i].iType = kArgumentTypeNone;
    }
}

// Handles the scripting stack holds to this action are dropped while its address still belongs to
// it.
HUDAction::~HUDAction() { AIStack::ForgetHandlesTo(this); }

// Building --------------------------------------------------------------------------------------------------------

bool HUDAction::BeginCommand(CommandType command) {
    // The command byte must precede its arguments. A command with the one argument true becomes
    // four bytes: the command, kKindBoolean, 1, kEndByte.
    oCommandBuffer.Write_u8(command);
    bCommandOpen = 1;
    return true;
}

// Guards the pushes, since bytes added after an end byte would be read as commands, not as
// arguments.
bool HUDAction::CanPush() const {
    if (bCommandOpen) return true;
    Log::Message(kLogCategoryScripting, kLockedActionMessage);
    return false;
}

// Each push writes a kind byte and then a value whose size SkipValue must know. A new kind, or a
// changed size, has to be matched there, or the reads after it fall out of step.
bool HUDAction::PushCommandArgument(bool value) {
    if (!CanPush()) return false;
    oCommandBuffer.Write_u8(kKindBoolean);
    oCommandBuffer.Write_u8(value ? 1 : 0);
    return true;
}

bool HUDAction::PushCommandArgument(float value) {
    if (!CanPush()) return false;
    oCommandBuffer.Write_u8(kKindFloat);
    oCommandBuffer.Write_float(value);
    return true;
}

bool HUDAction::PushCommandArgument(const char* text) {
    if (!CanPush()) return false;
    oCommandBuffer.Write_u8(kKindString);
    // Null is stored as the empty string, so the argument keeps its place in the command.
    oCommandBuffer.Write_string(text ? text : "");
    return true;
}

bool HUDAction::PushCommandArgument(const void* handle) {
    if (!CanPush()) return false;
    // Widened to 64 bits first, so the shift by 32 is defined where pointers have 32 bits, and the
    // record has the same size on every platform. The low word goes first, as ReadAddress expects.
    const u64 address = static_cast<u64>(reinterpret_cast<uintptr_t>(handle));
    oCommandBuffer.Write_u8(kKindHandle);
    oCommandBuffer.Write_u32(static_cast<u32>(address));
    oCommandBuffer.Write_u32(static_cast<u32>(address >> 32));
    return true;
}

// Stores which value is wanted, not the value, so the same code can give another result each time
// it is read.
bool HUDAction::PushCommandRuntimeArgument(u8 value) {
    if (!CanPush()) return false;
    oCommandBuffer.Write_u8(kKindRuntime);
    oCommandBuffer.Write_u8(value);
    return true;
}

bool HUDAction::EndCommand() {
    // Locks the action again: pushes fail until the next BeginCommand.
    bCommandOpen = 0;
    return oCommandBuffer.Write_u8(kEndByte);
}

// Calling ---------------------------------------------------------------------------------------------------------

void HUDAction::PrepareCall() {
    // Rewinds to the first command and drops the kept interpolation, so a new run does not go on
    // from the previous one. Call arguments and registers are left alone.
    bInterpolationKept = 0;
    oCommandBuffer.SetReadCursor(0);
    fElapsedTime = 0.0f;
    bWaitingForCalledAction = 0;
}

bool HUDAction::IsRunning() const { return pTree && pTree->IsActionRunning(this); }

void HUDAction::WriteSlot(Slot& slot, ArgumentType type, const void* value, u32 size) {
    // A value read out of the slot itself (a call passing an action its own argument) is copied aside first.
    const u8* bytes = static_cast<const u8*>(value);
    const u8* data = slot.oValue.GetData();
    // The range is half open, so a pointer just past the slot's last byte counts as outside.
    // Without this test, a value lying in the slot could be overwritten or moved while it is being
    // copied.
    if (bytes && data && bytes >= data && bytes < data + slot.oValue.GetSize()) {
        Buffer copy;
        copy.AddData(size, value);
        // The copy lies outside the slot, so this inner call takes the plain path and the
        // recursion is one level deep.
        WriteSlot(slot, type, copy.GetData(), size);
        return;
    }
    slot.iType = type;
    // Emptied first, so the new bytes replace the old ones instead of following them.
    slot.oValue.SetDataSize(0);
    slot.oValue.AddData(size, value);
}

// Reading ---------------------------------------------------------------------------------------------------------

void HUDAction::CutShort() {
    // With the cursor at the end the following reads fail as well, which ends loops over the code.
    oCommandBuffer.SetReadCursor(oCommandBuffer.GetSize());
    bCutShort = 1;
}

// The reads take their bytes straight from the code: they run for every argument of every command in every frame.
bool HUDAction::ReadU8(u8& value) {
    // On failure the value is left untouched, so callers set it beforehand.
    const u32 cursor = oCommandBuffer.GetReadCursor();
    if (cursor >= oCommandBuffer.GetSize()) {
        CutShort();
        return false;
    }
    value = oCommandBuffer.GetData()[cursor];
    oCommandBuffer.SetReadCursor(cursor + 1);
    return true;
}

bool HUDAction::ReadU16(u16& value) {
    const u32 cursor = oCommandBuffer.GetReadCursor();
    // A value of which only one byte is left is refused whole, not read in part.
    if (oCommandBuffer.GetRemainingSize() < sizeof(value)) {
        CutShort();
        return false;
    }
    const u8* bytes = oCommandBuffer.GetData() + cursor;
    // Low byte first: the bytes 0x34, 0x12 give 0x1234.
    value = u16(bytes[0] | bytes[1] << 8);
    oCommandBuffer.SetReadCursor(cursor + sizeof(value));
    return true;
}

bool HUDAction::ReadU32(u32& value) {
    const u32 cursor = oCommandBuffer.GetReadCursor();
    if (oCommandBuffer.GetRemainingSize() < sizeof(value)) {
        CutShort();
        return false;
    }
    const u8* bytes = oCommandBuffer.GetData() + cursor;
    // Each byte is made unsigned before it is shifted; as a signed int, a top byte of 0x80 or more
    // would overflow when shifted by 24.
    value = u32(bytes[0]) | u32(bytes[1]) << 8 | u32(bytes[2]) << 16 | u32(bytes[3]) << 24;
    oCommandBuffer.SetReadCursor(cursor + sizeof(value));
    return true;
}

void* HUDAction::ReadAddress() {
    u32 low = 0, high = 0;
    // The low word comes first. A handle zeroed by ForgetHandle reads as null here.
    if (!ReadU32(low) || !ReadU32(high)) return nullptr;
    return reinterpret_cast<void*>(static_cast<uintptr_t>((static_cast<u64>(high) << 32) | low));
}

const char* HUDAction::ReadStringValue() {
    u32 length = 0;
    if (!ReadU32(length)) return nullptr;
    // Compared with what remains, not added to the cursor, so a huge length cannot wrap round and
    // pass the test.
    if (length > oCommandBuffer.GetRemainingSize()) {
        CutShort();
        return nullptr;
    }
    const u32 start = oCommandBuffer.GetReadCursor();
    // Points into the code itself, so the text is good only while the buffer stays unchanged.
    const char* text = reinterpret_cast<const char*>(oCommandBuffer.GetData() + start);
    // The cursor passes the text even if it is then refused, so the next argument still lines up.
    oCommandBuffer.SetReadCursor(start + length);
    // A text must carry its NUL inside its record; one without it is no text.
    return length != 0 && text[length - 1] == '\0' ? text : nullptr;
}

// Moves past a value whose kind byte has already been read.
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
            size = kHandleSize;
            break;
        case kKindString:
            // The length is itself consumed here, leaving the characters to skip: for "ab" with
            // its NUL it reads 3, then skips 3 bytes.
            if (!ReadU32(size)) return;
            break;
        default:
            // An unknown kind has no known size, so the cursor stays and the next read takes the
            // following byte.
            return;
    }
    if (size > oCommandBuffer.GetRemainingSize()) {
        CutShort();
        return;
    }
    oCommandBuffer.SetReadCursor(oCommandBuffer.GetReadCursor() + size);
}

// Converts the value behind a kind byte the caller has read. Kinds that hold no number are skipped
// and count as 0.
float HUDAction::ReadNumberValue(u8 kind) {
    u8 b = 0;
    u16 h = 0;
    u32 w = 0;
    switch (kind) {
        case kKindBoolean:
        case kKindU8:
            return ReadU8(b) ? float(b) : 0.0f;
        case kKindS8:
            // The cast restores the sign: the byte 0xFF gives -1 here but 255 as kKindU8.
            return ReadU8(b) ? float(s8(b)) : 0.0f;
        case kKindS16:
            return ReadU16(h) ? float(s16(h)) : 0.0f;
        case kKindU16:
            return ReadU16(h) ? float(h) : 0.0f;
        case kKindS32:
            return ReadU32(w) ? float(s32(w)) : 0.0f;
        case kKindU32:
            // A float holds whole numbers exactly up to 16777216; 16777217 comes out as 16777216.
            return ReadU32(w) ? float(w) : 0.0f;
        case kKindFloat: {
            if (!ReadU32(w)) return 0.0f;
            float value;
            std::memcpy(&value, &w, sizeof(value));
            return value;
        }
        case kKindRuntime:
            return EvalRuntime_Number();
        default:
            SkipValue(kind);
            return 0.0f;
    }
}

bool HUDAction::ReadBooleanValue(u8 kind) {
    u8 b = 0;
    u16 h = 0;
    u32 w = 0;
    switch (kind) {
        case kKindBoolean:
        case kKindU8:
            return ReadU8(b) && b != 0;
        case kKindU16:
            return ReadU16(h) && h != 0;
        case kKindU32:
            return ReadU32(w) && w != 0;
        case kKindFloat: {
            if (!ReadU32(w)) return false;
            float value;
            std::memcpy(&value, &w, sizeof(value));
            // Only positive numbers are true: 0.5 is, while 0, -1 and NaN are not. The unsigned
            // integer kinds are true for any value but 0.
            return value > 0.0f;
        }
        case kKindRuntime:
            return EvalRuntime_Boolean();
        default:
            // Signed integers, texts and handles read as false.
            SkipValue(kind);
            return false;
    }
}

float HUDAction::CommandRead_Number() {
    u8 kind = 0;
    // The end byte would be consumed here as if it were a kind and read as 0, so a command must
    // not read more arguments than it has. CommandGetNextArgumentType can tell beforehand.
    return ReadU8(kind) ? ReadNumberValue(kind) : 0.0f;
}

bool HUDAction::CommandRead_Boolean() {
    u8 kind = 0;
    return ReadU8(kind) && ReadBooleanValue(kind);
}

// The text is not copied: it lies in the code or in the slot the runtime value names, and changing
// that one can leave the pointer stale.
const char* HUDAction::CommandRead_String() {
    u8 kind = 0;
    if (!ReadU8(kind)) return nullptr;
    if (kind == kKindString) return ReadStringValue();
    if (kind == kKindRuntime) return EvalRuntime_String();
    SkipValue(kind);
    return nullptr;
}

// Null may mean a null handle, a value of another kind or code that ran out.
void* HUDAction::CommandRead_Pointer() {
    u8 kind = 0;
    if (!ReadU8(kind)) return nullptr;
    if (kind == kKindHandle) return ReadAddress();
    if (kind == kKindRuntime) return EvalRuntime_Pointer();
    SkipValue(kind);
    return nullptr;
}

u8 HUDAction::CommandGetNextArgumentType() {
    // This only peeks: the cursor is put back at the end. Reading through the buffer's own Read_u8
    // keeps a look past the end from setting bCutShort.
    const u32 start = oCommandBuffer.GetReadCursor();
    u8 kind = kEndByte;
    u8 type = kNextIsEnd;
    if (oCommandBuffer.Read_u8(kind)) {
        if (kind == kKindBoolean) {
            type = kArgumentTypeBoolean;
        } else if (kind >= kKindS8 && kind <= kKindFloat) {
            // The test by range needs the number kinds from kKindS8 to kKindFloat to stay
            // consecutive.
            type = kArgumentTypeNumber;
        } else if (kind == kKindString) {
            type = kArgumentTypeString;
        } else if (kind == kKindHandle) {
            type = kArgumentTypeHandle;
        } else if (kind == kEndByte) {
            type = kNextIsEnd;
        } else if (kind == kKindRuntime) {
            u8 value = 0;
            // Set before the selector is read, so a missing or unlisted selector is reported as
            // unknown.
            type = kNextIsUnknown;
            if (oCommandBuffer.Read_u8(value)) {
                const Slot* slot = RuntimeSlot(value);
                if (slot) {
                    // The type is the one the slot has now, which may be none.
                    type = slot->iType;
                } else if (value == kRuntimeValueLastClickedScreenPointX ||
                           value == kRuntimeValueLastClickedScreenPointY ||
                           value == kRuntimeValueCurrentCursorScreenPointX ||
                           value == kRuntimeValueCurrentCursorScreenPointY) {
                    type = kArgumentTypeNumber;
                } else if (value == kRuntimeValueCurrentUserMainObject ||
                           value == kRuntimeValueCurrentUserMainCamera || value == kRuntimeValueCurrentUser) {
                    type = kArgumentTypeHandle;
                }
            }
        } else {
            type = kNextIsUnknown;
        }
    }
    oCommandBuffer.SetReadCursor(start);
    return type;
}

void HUDAction::CommandSkipArguments() {
    // Consumes the end byte too, leaving the cursor at the next command; code that runs out also
    // ends the loop.
    u8 kind = 0;
    while (ReadU8(kind) && kind != kEndByte) SkipValue(kind);
}

void HUDAction::ForgetHandle(const void* object) {
    // Done before the early return, so the kept interpolation is dropped even for null or empty
    // code.
    bInterpolationKept = 0;
    if (!object || oCommandBuffer.GetSize() == 0) return;
    const u64 address = static_cast<u64>(reinterpret_cast<uintptr_t>(object));
    // The walk borrows the cursor and may set bCutShort. Both are restored afterwards, so a
    // running action goes on where it was.
    const u32 cursor = oCommandBuffer.GetReadCursor();
    const u32 cutShort = bCutShort;
    // The walk reads the code as the interpreter does: a command's records up to its end byte, any other byte alone.
    oCommandBuffer.SetReadCursor(0);
    u8 byte = 0;
    while (oCommandBuffer.GetRemainingSize() != 0) {
        ReadU8(byte);
        if (byte < kFirstCommand || byte > kLastCommand) continue;
        u8 kind = 0;
        while (ReadU8(kind) && kind != kEndByte) {
            // A handle cut off by the end of the code goes to SkipValue, which ends the walk, so
            // the loop below stays inside the buffer.
            if (kind != kKindHandle || oCommandBuffer.GetRemainingSize() < kHandleSize) {
                SkipValue(kind);
                continue;
            }
            u8* value = oCommandBuffer.GetData() + oCommandBuffer.GetReadCursor();
            u64 stored = 0;
            for (u32 i = 0; i < kHandleSize; ++i) stored |= u64(value[i]) << (8 * i);
            // Zeroed in place, so the record keeps its length and the code after it does not move.
            if (stored == address) std::memset(value, 0, kHandleSize);
            SkipValue(kind);
        }
    }
    oCommandBuffer.SetReadCursor(cursor);
    bCutShort = cutShort;
}

// Runtime values ------------------------------------------------------------------------------------------------

const HUDAction::Slot* HUDAction::RuntimeSlot(u8 value) const {
    // The index is the distance from the first selector, so each group must stay consecutive:
    // kRuntimeValueCallArgument0 + 2 names aCallArguments[2].
    if (value >= kRuntimeValueCallArgument0 && value <= kRuntimeValueCallArgument3)
        return &aCallArguments[value - kRuntimeValueCallArgument0];
    if (value >= kRuntimeValueRegister0 && value <= kRuntimeValueRegister3)
        return &aRegisters[value - kRuntimeValueRegister0];
    return nullptr;
}

float HUDAction::EvalRuntime_Number() {
    // Noted before the selector is read, so it stands even when that read fails.
    bReadRuntimeValue = 1;
    u8 value = 0;
    if (!ReadU8(value)) return 0.0f;
    if (const Slot* slot = RuntimeSlot(value)) {
        float number = 0.0f;
        // Both type and size are checked, since the copy below takes four bytes from the slot.
        if (slot->iType != kArgumentTypeNumber || slot->oValue.GetSize() < sizeof(number)) return 0.0f;
        std::memcpy(&number, slot->oValue.GetData(), sizeof(number));
        return number;
    }
    // Slots can be read without a tree, but the positions below belong to it.
    if (!pTree) return 0.0f;
    switch (value) {
        case kRuntimeValueLastClickedScreenPointX:
            // A stored position of 0.25 reads as 250; the cursor positions below are returned
            // unscaled.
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
    bReadRuntimeValue = 1;
    u8 value = 0;
    if (!ReadU8(value)) return nullptr;
    const Slot* slot = RuntimeSlot(value);
    // The empty slot is refused here because the last index, size - 1, would wrap round.
    if (!slot || slot->iType != kArgumentTypeString || slot->oValue.GetSize() == 0) return nullptr;
    const char* text = reinterpret_cast<const char*>(slot->oValue.GetData());
    // A slot's text is stored with its NUL; one without it is no text.
    return text[slot->oValue.GetSize() - 1] == '\0' ? text : nullptr;
}

bool HUDAction::EvalRuntime_Boolean() {
    bReadRuntimeValue = 1;
    u8 value = 0;
    if (!ReadU8(value)) return false;
    const Slot* slot = RuntimeSlot(value);
    // The size is tested before the first byte is touched. A number in the slot reads as false,
    // whatever its value.
    return slot && slot->iType == kArgumentTypeBoolean && slot->oValue.GetSize() != 0 && slot->oValue.GetData()[0] != 0;
}

void* HUDAction::EvalRuntime_Pointer() {
    bReadRuntimeValue = 1;
    u8 value = 0;
    if (!ReadU8(value)) return nullptr;
    // Resolved at each read, so the result follows the current user; without a game or a user it
    // is null.
    GamePlayer* user = nullptr;
    switch (value) {
        case kRuntimeValueCurrentUserMainObject:
            user = CurrentUser();
            return user ? user->GetMainObject() : nullptr;
        case kRuntimeValueCurrentUserMainCamera:
            user = CurrentUser();
            return user ? user->GetMainCamera() : nullptr;
        case kRuntimeValueCurrentUser:
            return CurrentUser();
        default:
            // Handles held in call arguments or registers are not followed: they may name anything by now.
            return nullptr;
    }
}

}  // namespace EngineCore
}  // namespace Veltane
