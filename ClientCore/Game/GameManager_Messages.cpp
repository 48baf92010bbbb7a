// The game manager's traffic between the running game, the network and the host: AI messages for other users
// leave as frames, messages that stay pass the host's event hooks, and the host's messages, Lua commands and HUD
// calls reach the game at the next frame.
#include <algorithm>
#include <cstring>

#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::CommandBuffer;
using EngineCore::HUDAction;
using EngineCore::HUDTree;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::MessageManager;
using EngineCore::u16;
using EngineCore::u64;
using EngineCore::u8;

namespace {

const int kLogCategoryClient = 0;
// A record's length field, in front of what it counts.
const u32 kLengthFieldSize = 2;
// Bytes of a host message's record besides the model name's characters and the arguments: the kind, the user ID,
// the model name's length word and NUL, and the argument count.
const u64 kHostRecordFixedSize = 11;
// An argument's type byte and a string's length word.
const u64 kTypeSize = 1;
const u64 kStringLengthSize = 4;
// An object argument's value: its scene ID and object ID.
const u64 kObjectValueSize = 8;
// The characters that open and close a quoted HUD call argument.
const char kQuote = '"';

// Reads `width` bytes, low byte first.
u32 ReadLittle(const u8* bytes, u32 width) {
    u32 value = 0;
    for (u32 i = 0; i < width; ++i) value |= u32(bytes[i]) << (8 * i);
    return value;
}

// Bytes an argument takes in a host message's record (type byte included); 0 for a kind the record cannot hold.
u64 HostArgumentSize(const VyrClient_Argument& argument) {
    switch (argument.iKind) {
        case kVyrClientArgumentNumber:
            return kTypeSize + sizeof(float);
        case kVyrClientArgumentString: {
            const char* text = argument.oValue.pString;
            return kTypeSize + kStringLengthSize + (text ? std::strlen(text) : 0) + 1;
        }
        case kVyrClientArgumentBoolean:
            return kTypeSize + 1;
        default:
            return 0;
    }
}

// Appends an argument to a record's arguments; false when the buffer cannot grow.
bool WriteHostArgument(CommandBuffer& out, const VyrClient_Argument& argument) {
    switch (argument.iKind) {
        case kVyrClientArgumentNumber:
            return out.Write_u8(MessageManager::kArgumentFloat) && out.Write_float(argument.oValue.fNumber);
        case kVyrClientArgumentString: {
            const char* text = argument.oValue.pString;
            return out.Write_u8(MessageManager::kArgumentString) && out.Write_string(text ? text : "");
        }
        default:
            return out.Write_u8(MessageManager::kArgumentBoolean) && out.Write_u8(argument.oValue.bBoolean ? 1 : 0);
    }
}

// The text of a HUD call argument between its quotes: without its first and last character, a lone quote empty.
String Unquoted(const String& text) {
    String inner;
    if (text.GetLength() > 2) inner.AddData(text.GetLength() - 2, text.CStr() + 1);
    return inner;
}

}  // namespace

// ---------------------------------------------------------------------------
// Messages of the game

bool GameManager::GameAIMetaMessageFlush(CommandBuffer* queue, void* user) {
    GameManager* manager = static_cast<GameManager*>(user);
    return manager && manager->SendAIMetaMessage(queue) != 0;
}

u32 GameManager::SendAIMetaMessage(CommandBuffer* queue) {
    if (!queue || queue->GetRemainingSize() == 0) return 0;
    // Only a joined session carries messages: before that every record stays here, for whoever it names.
    const Kernel::NetworkInfosRecord* network = Kernel::GetInstance()->GetNetworkInfos();
    u32 target = iLocalUserID;
    if (network && network->iCurrentSessionStatus == kSessionStatusConnected &&
        MessageBuilder::IsDistantAIMetaMessage(queue, target)) {
        const u32 taken = MessageBuilder::BuildAIMessage_BIN(queue, iLocalUserID, target, &oOutgoingAIFrames);
        ZVBINConnectionManager* peers = pNetworkManager ? pNetworkManager->GetZVBINConnectionManager() : nullptr;
        if (peers && peers->GetBufferRequest()) peers->GetBufferRequest()->SendAIMessages(oOutgoingAIFrames);
        oOutgoingAIFrames.SetDataSize(0);
        // A scene message is left on the queue (0): the users of that scene here get it too.
        return taken;
    }
    if (oHookCallbacks.GetCount()) OfferToHooks(queue);
    return 0;
}

void GameManager::OfferToHooks(CommandBuffer* queue) {
    u8 count = 0;
    const u32 second = MessageBuilder::GetEventName(queue, sHookKey, count);
    if (!second) return;
    const EventHookCallback* callback = oHookCallbacks.Get(sHookKey);
    if (!callback || !*callback) return;
    void* const* user = oHookUserData.Get(sHookKey);
    // The arguments are read inside the record only: its stated length, held to the bytes there.
    const u8* data = queue->GetData();
    const u32 start = queue->GetReadCursor();
    const u64 stated = kLengthFieldSize + ReadLittle(data + start, kLengthFieldSize);
    const u64 end = std::min<u64>(start + stated, queue->GetSize());
    const u32 wanted = count ? std::min<u32>(count - 1u, kMaxHookArguments) : 0;
    const u32 filled = second <= end ? DecodeHookArguments(data + second, data + end, wanted) : 0;
    (*callback)(u8(filled), aHookArguments, user ? *user : nullptr);
}

u32 GameManager::DecodeHookArguments(const u8* at, const u8* end, u32 count) {
    u32 filled = 0;
    for (; filled < count && at < end; ++filled) {
        VyrClient_Argument& slot = aHookArguments[filled];
        slot.oValue.pString = nullptr;  // clears the whole pointer-wide value
        const u8 type = *at++;
        const u64 left = u64(end - at);
        switch (type) {
            case MessageManager::kArgumentBoolean:
                if (left < 1) return filled;
                slot.iKind = kVyrClientArgumentBoolean;
                slot.oValue.bBoolean = at[0] ? 1 : 0;
                at += 1;
                break;
            case MessageManager::kArgumentS8:
            case MessageManager::kArgumentU8:
            case MessageManager::kArgumentS16:
            case MessageManager::kArgumentU16:
            case MessageManager::kArgumentS32:
            case MessageManager::kArgumentU32: {
                const u32 width = type <= MessageManager::kArgumentU8 ? 1 : type <= MessageManager::kArgumentU16 ? 2 : 4;
                if (left < width) return filled;
                const u32 bits = ReadLittle(at, width);
                float number = 0.0f;
                switch (type) {
                    case MessageManager::kArgumentS8: number = float(EngineCore::s8(bits)); break;
                    case MessageManager::kArgumentS16: number = float(EngineCore::s16(bits)); break;
                    case MessageManager::kArgumentS32: number = float(EngineCore::s32(bits)); break;
                    default: number = float(bits); break;
                }
                slot.iKind = kVyrClientArgumentNumber;
                slot.oValue.fNumber = number;
                at += width;
                break;
            }
            case MessageManager::kArgumentFloat: {
                if (left < sizeof(float)) return filled;
                const u32 bits = ReadLittle(at, sizeof(float));
                slot.iKind = kVyrClientArgumentNumber;
                std::memcpy(&slot.oValue.fNumber, &bits, sizeof(float));
                at += sizeof(float);
                break;
            }
            case MessageManager::kArgumentString: {
                if (left < kStringLengthSize) return filled;
                const u64 length = ReadLittle(at, kStringLengthSize);
                // The host reads the text up to its NUL: one that does not end inside the record ends the arguments.
                if (length == 0 || length > left - kStringLengthSize || at[kStringLengthSize + length - 1] != 0)
                    return filled;
                slot.iKind = kVyrClientArgumentString;
                slot.oValue.pString = reinterpret_cast<const char*>(at + kStringLengthSize);
                at += kStringLengthSize + length;
                break;
            }
            case MessageManager::kArgumentObject:
                // A host has no way to reach an object: it sees a nil in its place.
                if (left < kObjectValueSize) return filled;
                slot.iKind = 0;
                at += kObjectValueSize;
                break;
            default:
                // The size of an unknown value is unknown too: nothing after it can be read.
                return filled;
        }
    }
    return filled;
}

// ---------------------------------------------------------------------------
// Event hooks

bool GameManager::InstallCurrentUserEventHook(const char* model, const char* handler, EventHookCallback callback,
                                              void* user) {
    const String key = String(model) + String(handler);
    if (oHookCallbacks.Get(key)) return false;
    if (!oHookCallbacks.Add(key, callback)) return false;
    if (!oHookUserData.Add(key, user)) {
        oHookCallbacks.Remove(key);
        return false;
    }
    return true;
}

void GameManager::RemoveCurrentUserEventHook(const char* model, const char* handler) {
    const String key = String(model) + String(handler);
    if (!oHookCallbacks.Get(key)) return;
    oHookCallbacks.Remove(key);
    oHookUserData.Remove(key);
}

// ---------------------------------------------------------------------------
// Messages of the host

bool GameManager::AddAIMetaMessage(const char* model, const char* handler, unsigned char count,
                                   const void* arguments) {
    if (!model || !handler || (count && !arguments)) {
        Log::Warning(kLogCategoryClient, "Host message refused : a model, handler or argument array is null.");
        return false;
    }
    // The count byte counts the handler name too.
    if (count >= MessageManager::kMaxArgumentCount) {
        Log::WarningF(kLogCategoryClient, "Host message refused : %u arguments, at most %u, for %s.%s.",
                      unsigned(count), MessageManager::kMaxArgumentCount - 1, model, handler);
        return false;
    }
    const VyrClient_Argument* values = static_cast<const VyrClient_Argument*>(arguments);
    // Everything is checked before anything is written, so that a refused call leaves no part of a record.
    u64 scratchSize = kTypeSize + kStringLengthSize + std::strlen(handler) + 1;
    for (u32 i = 0; i < count; ++i) {
        const u64 size = HostArgumentSize(values[i]);
        if (!size) {
            Log::WarningF(kLogCategoryClient,
                          "Host message refused : argument %u is of kind %u (1 number, 2 string, 3 boolean), for "
                          "%s.%s.",
                          i, unsigned(values[i].iKind), model, handler);
            return false;
        }
        scratchSize += size;
    }
    const u64 length = std::strlen(model) + scratchSize + kHostRecordFixedSize;
    if (length > MessageManager::kMaxRecordLength) {
        Log::WarningF(kLogCategoryClient, "Host message refused : a record of %llu bytes, at most %u, for %s.%s.",
                      static_cast<unsigned long long>(length), MessageManager::kMaxRecordLength, model, handler);
        return false;
    }

    oArgumentScratch.SetDataSize(0);
    bool written = oArgumentScratch.Write_u8(MessageManager::kArgumentString) && oArgumentScratch.Write_string(handler);
    for (u32 i = 0; written && i < count; ++i) written = WriteHostArgument(oArgumentScratch, values[i]);
    CommandBuffer& queue = iQueueSelector == 1 ? oHostQueueB : oHostQueueA;
    const u32 before = queue.GetSize();
    written = written && queue.Write_u16(u16(length)) && queue.Write_u8(MessageBuilder::kRecordForUser) &&
              queue.Write_u32(iLocalUserID) && queue.Write_string(model) && queue.Write_u8(u8(count + 1)) &&
              queue.AddData(oArgumentScratch.GetSize(), oArgumentScratch.GetData());
    if (!written) {
        queue.SetDataSize(before);
        Log::ErrorF(kLogCategoryClient, "Host message for %s.%s dropped : not enough memory.", model, handler);
        return false;
    }
    return true;
}

bool GameManager::ProcessExternalAIMessage() {
    if (!pGame) return false;
    // The queue the host fills this frame waits for the next, unless the other one is empty.
    CommandBuffer* handed = nullptr;
    if (iQueueSelector == 1 && oHostQueueA.GetSize()) handed = &oHostQueueA;
    else if (oHostQueueB.GetSize()) handed = &oHostQueueB;
    if (handed) {
        if (pGame->pMessageManager)
            pGame->pMessageManager->SendAIMessageBuffer(MessageManager::kMessagePlayerEvent, handed);
        handed->SetDataSize(0);
        handed->SetReadCursor(0);
    }
    iQueueSelector ^= 1;
    return true;
}

// ---------------------------------------------------------------------------
// Lua commands and HUD calls

bool GameManager::AddLuaCommand(const String& name, short count, const String& arguments) {
    if (name.IsEmpty()) return false;
    LuaCommand command;
    command.sName = name;
    command.iArgumentCount = count;
    command.sArguments = arguments;
    return aLuaCommands.Add(command) != EngineCore::Array<LuaCommand>::kInvalidIndex;
}

bool GameManager::CallHUDAction(const char* action, unsigned short count, const char** arguments) {
    if (!action || !*action) return false;
    HUDCall call;
    call.sAction = action;
    call.iArgumentCount = count;
    const u32 kept = std::min<u32>(count, kMaxActionArguments);
    for (u32 i = 0; i < kept && arguments; ++i) call.aArguments[i] = arguments[i];
    return aHUDCalls.Add(call) != EngineCore::Array<HUDCall>::kInvalidIndex;
}

bool GameManager::ProcessLuaCommand() {
    if (!pGame) return false;
    while (aLuaCommands.GetCount()) {
        const LuaCommand& command = aLuaCommands[0];
        if (command.sName.IsEmpty()) {
            // dropped
        } else if (command.iArgumentCount > short(kMaxActionArguments)) {
            Log::Warning(kLogCategoryClient, "too much LUA arguments (max = 4)");
        } else {
            bool running = false;
            HUDAction* action = PrepareActionCall(command.sName, running);
            if (running) return true;
            if (action) {
                String log = command.sName;
                if (command.iArgumentCount > 0) {
                    log += "(";
                    // Each argument runs to the next comma; the last one to the end of the text.
                    const char* rest = command.sArguments.CStr();
                    for (short i = 0; i < command.iArgumentCount; ++i) {
                        const char* comma = std::strchr(rest, ',');
                        String argument;
                        argument.AddData(u32(comma ? comma - rest : std::strlen(rest)), rest);
                        AddActionArgument(*action, argument, false);
                        log += argument;
                        if (!comma) break;
                        log += ", ";
                        rest = comma + 1;
                    }
                    log += ")";
                }
                CallAction(action, log);
            }
        }
        aLuaCommands.RemoveAt(0, 1);
    }
    return true;
}

bool GameManager::ProcessHUDCall() {
    if (!pGame) return false;
    while (aHUDCalls.GetCount()) {
        const HUDCall& call = aHUDCalls[0];
        if (!call.sAction.IsEmpty()) {
            bool running = false;
            HUDAction* action = PrepareActionCall(call.sAction, running);
            // A call for a running action holds the queue: the calls behind it keep their order.
            if (running) return true;
            if (action) {
                String log = call.sAction;
                const u32 count = std::min<u32>(call.iArgumentCount, kMaxActionArguments);
                for (u32 i = 0; i < count; ++i) {
                    const String& text = call.aArguments[i];
                    // A quoted text is a string whatever it holds: "12" stays text.
                    const bool quoted = text.GetLength() && text[0] == kQuote;
                    AddActionArgument(*action, quoted ? Unquoted(text) : text, quoted);
                    log += i ? ", " : " : ";
                    log += text;
                }
                CallAction(action, log);
            }
        }
        aHUDCalls.RemoveAt(0, 1);
    }
    return true;
}

HUDAction* GameManager::PrepareActionCall(const String& name, bool& running) const {
    running = false;
    EngineCore::GamePlayer* player = pGame->GetCurrentPlayer();
    HUDTree* tree = player ? player->GetHUDTree() : nullptr;
    if (!tree) {
        Log::MessageF(kLogCategoryClient, "Lua call : %s ", "");
        return nullptr;
    }
    HUDAction* action = tree->GetActionFromTag(name.CStr());
    if (!action) {
        Log::WarningF(kLogCategoryClient, "No Action found named %s", name.CStr());
        return nullptr;
    }
    if (action->IsRunning()) {
        Log::WarningF(kLogCategoryClient, "Action %s already running", name.CStr());
        running = true;
        return nullptr;
    }
    for (u32 i = 0; i < HUDAction::kSlotCount; ++i) action->aCallArguments[i].iType = HUDAction::kArgumentTypeNone;
    action->iCallArgumentCount = 0;
    return action;
}

void GameManager::AddActionArgument(HUDAction& action, const String& text, bool forceString) {
    if (action.iCallArgumentCount >= HUDAction::kSlotCount) return;
    HUDAction::Slot& slot = action.aCallArguments[action.iCallArgumentCount++];
    bool flag = false;
    float number = 0.0f;
    if (text.IsEmpty()) {
        HUDAction::WriteSlot(slot, HUDAction::kArgumentTypeString, "", 1);
    } else if (!forceString && text.IsBoolean(&flag)) {
        const u8 byte = flag ? 1 : 0;
        HUDAction::WriteSlot(slot, HUDAction::kArgumentTypeBoolean, &byte, 1);
    } else if (!forceString && text.IsFloat(&number)) {
        HUDAction::WriteSlot(slot, HUDAction::kArgumentTypeNumber, &number, sizeof(number));
    } else {
        HUDAction::WriteSlot(slot, HUDAction::kArgumentTypeString, text.CStr(), text.GetSize());
    }
}

void GameManager::CallAction(HUDAction* action, const String& logText) {
    action->pTree->CallAction(action);
    Log::MessageF(kLogCategoryClient, "Lua call : %s ", logText.CStr());
}

}  // namespace ClientCore
}  // namespace Veltane
