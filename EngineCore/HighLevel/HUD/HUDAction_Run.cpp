/*
 * Runs a HUD action's byte code frame by frame. RunOneFrame reads a command byte at the read
 * cursor, RunCommand hands it to the runner of its group, and the loop goes on within the frame
 * until a runner returns false or the code ends. The read cursor is the running position, so a
 * command that needs another frame puts it back on its own byte and is read again; fElapsedTime
 * and bWaitingForCalledAction tell it how far it had come. A runner that returns true leaves the
 * cursor behind its command's end byte, or at the end of cut-short code. Timed commands with
 * literal arguments are decoded once and then stepped from the kept copy.
 */
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

// Durations come in milliseconds.
const float kMillisecondsToSeconds = 0.001f;
// Positions and sizes come in percent of the parent; elements keep them in their parent's -1..1 space.
const float kPercentToSpace = 0.02f;
// Numbers at or beyond this magnitude have no 64-bit integer part to truncate to.
const float kInt64Limit = 9223372036854775808.0f;
// The highest register number.
const u8 kLastRegister = HUDAction::kSlotCount - 1;
// Colour channels of a packed colour, red first.
const u32 kChannelCount = 4;
// Sound volumes come as bytes; the device takes gains from 0 to 1.
const float kByteToUnit = 1.0f / 255.0f;

// The low bits of a number truncated toward zero; NaN, the infinities and numbers past the 64-bit integers give 0,
// so that a byte or an index never comes from an undefined conversion.
u64 TruncatedBits(float value) {
    // Written as a negated range test because NaN fails both comparisons and so lands here too.
    if (!(value > -kInt64Limit && value < kInt64Limit)) return 0;
    // The signed step matters: converting a negative float straight to an unsigned type is
    // undefined, while -1.5 goes to -1 and then to all one bits.
    return u64(s64(value));
}

// Numbers outside a byte wrap instead of clamping: 300 gives 44 and -1 gives 255.
u8 ByteOf(float value) { return u8(TruncatedBits(value)); }

// 0 percent gives -1, 50 gives 0 and 100 gives 1.
float PositionOf(float percent) { return percent * kPercentToSpace - 1.0f; }

// A size has no offset, because the parent's space is 2 wide: 100 percent gives 2 and 25 gives
// 0.5.
float SizeOf(float percent) { return percent * kPercentToSpace; }

// Channel 0 comes from the top byte: 0x11223344 unpacks to 17, 34, 51 and 68. The floats hold
// whole numbers from 0 to 255, so they convert back without loss.
void UnpackColor(GFXColor color, float* channels) {
    for (u32 i = 0; i < kChannelCount; ++i) channels[i] = float((color >> (24 - 8 * i)) & 0xFF);
}

// Fractions are dropped and each channel wraps to its low 8 bits, as ByteOf does.
GFXColor PackColor(const float* channels) {
    return MakeGFXColor(ByteOf(channels[0]), ByteOf(channels[1]), ByteOf(channels[2]), ByteOf(channels[3]));
}

// The colour field a colour command writes.
GFXColor& ColorField(HUDElement* element, u8 command) {
    // Set and interpolate commands share this choice, so both always touch the same field. The
    // element must not be null, and the returned reference lives only as long as the element does.
    switch (command) {
        case HUDAction::kCommandTypeSetForegroundColor:
        case HUDAction::kCommandTypeInterpolateForegroundColor:
            return element->oForegroundColor;
        case HUDAction::kCommandTypeSetBorderColor:
        case HUDAction::kCommandTypeInterpolateBorderColor:
            return element->oBorderColor;
        default:
            return element->oBackgroundColor;
    }
}

// Whether the pointer is an object of the game: a runtime object or an object of one of its scenes. The address
// alone is compared, so a stale handle is never followed.
bool IsLiveObject(const Game& game, const void* target) {
    for (u32 i = 0; i < game.oRuntimeObjects.GetCount(); ++i) {
        if (game.oRuntimeObjects.GetValueAt(i) == target) return true;
    }
    // The player's current scene is not taken to be among the referenced ones, so it gets a turn
    // of its own.
    const Scene* current = game.GetCurrentPlayerScene();
    // The bound is inclusive on purpose: with 3 referenced scenes, turns 0 to 2 take those and
    // turn 3 takes the current scene. Either kind may be null and is then skipped.
    for (u32 s = 0; s <= game.oReferencedScenes.GetCount(); ++s) {
        const Scene* scene = s < game.oReferencedScenes.GetCount() ? game.oReferencedScenes.GetValueAt(s).pScene : current;
        if (!scene) continue;
        for (u32 i = 0; i < scene->oObjects.GetCount(); ++i) {
            if (scene->oObjects.GetValueAt(i) == target) return true;
        }
    }
    return false;
}

// Whether the pointer is a user of the game.
bool IsLiveUser(const Game& game, const void* target) {
    // Only addresses are compared, as in IsLiveObject, so a null or stale target simply matches no
    // player.
    for (u32 i = 0; i < game.oPlayers.GetCount(); ++i) {
        if (game.oPlayers.GetValueAt(i) == target) return true;
    }
    return false;
}

// Below this a duration or a remaining fraction counts as zero.
const float kFactorEpsilon = 1e-6f;
// The exponent of the cube-root curve: the float nearest to 1/3, widened.
const double kCubeRootExponent = double(1.0f / 3.0f);
// Angular speeds of the six spring curves, and how fast their swings die down (powers of 10 per unit of time).
const double kSpringBaseOmega = 10.0;
// At u = 0.2 the swing is down to a tenth, and at u = 1 to a hundred-thousandth, so a spring ends
// practically on its target.
const double kSpringDecay = -5.0;

// The curve F of an interpolation type other than linear at u; types outside 2 to 13 give 0.
float CurvedCurve(u32 type, float u) {
    // The powers and roots are worked out in double and rounded to float once, at the return.
    const double x = u;
    switch (type) {
        case HUDAction::kInterpolatorTypePower2:
            return float(x * x);
        case HUDAction::kInterpolatorTypePower3:
            return float(x * x * x);
        case HUDAction::kInterpolatorTypePower4:
            return float((x * x) * (x * x));
        case HUDAction::kInterpolatorTypeRoot2:
            return float(std::sqrt(x));
        case HUDAction::kInterpolatorTypeRoot3:
            return float(std::pow(x, kCubeRootExponent));
        case HUDAction::kInterpolatorTypeRoot4:
            return float(std::pow(x, 0.25));
        default: {
            // Spring types are told apart by their distance from the first one, so their numbers
            // must stay contiguous.
            if (type < HUDAction::kInterpolatorTypeSpring1 || type > HUDAction::kInterpolatorTypeSpring6) return 0.0f;
            // The first spring swings at 10 radians per unit of time, the third at 30 and the
            // sixth at 60.
            const double omega = kSpringBaseOmega * double(type - HUDAction::kInterpolatorTypeSpring1 + 1);
            const float g = float((std::sin(omega * x) + std::cos(omega * x)) * std::pow(10.0, kSpringDecay * x));
            // The spring starts at rest (g = 1 there) and never swings further than once past the target.
            if (g >= 1.0f) return 0.0f;
            // Together with the test above this keeps F between 0 and 2, where 1 is the target and
            // 2 is as far past it as the start was before it.
            if (g <= -1.0f) return 2.0f;
            return 1.0f - g;
        }
    }
}

// The curve F of an interpolation type at u; types outside 1 to 13 give 0. The linear curve, the common one, stays
// small enough to inline into every frame's step.
inline float Curve(u32 type, float u) { return type == HUDAction::kInterpolatorTypeLinear ? u : CurvedCurve(type, u); }

// Stores a text, or the empty string for none, in an element whose text differs.
void SetTextOrEmpty(HUDElement* element, const char* text) { element->SetText(String(text ? text : "")); }

}  // namespace

// The frame loop --------------------------------------------------------------------------------------------------

bool HUDAction::RunOneFrame(float dt, bool& finished) {
    // An action without code counts as finished at once. In the loop the flag turns false before
    // each command, so an early return reports an action that has to go on.
    finished = true;
    if (oCommandBuffer.GetSize() == 0) return true;
    while (oCommandBuffer.GetRemainingSize() != 0) {
        finished = false;
        const u32 commandStart = oCommandBuffer.GetReadCursor();
        // The kept copy counts only while the cursor stands on the command it was decoded from and
        // the code has not grown or shrunk since. Otherwise the command is decoded again from its
        // bytes.
        if (bInterpolationKept && commandStart == iKeptStart && iKeptCodeSize == oCommandBuffer.GetSize()) {
            if (!RunKeptInterpolation(dt)) return true;
            // The timed command ended, and the cursor now stands behind it, so the next command
            // runs in this same frame with the full dt.
            continue;
        }
        // The flag speaks for one command only, so it is cleared before that command's first read.
        bCutShort = 0;
        u8 command = 0;
        ReadU8(command);
        // Bytes that are no command, the end bytes among them, are consumed alone.
        if (command < kFirstCommand || command > kLastCommand) continue;
        // False means the runner has put the cursor back on commandStart, where the next frame
        // picks the command up again.
        if (!RunCommand(command, commandStart, dt)) return true;
    }
    finished = true;
    // The code ran to its end: the cursor and the clock go back to their starting state, so a
    // later run begins with the first command.
    oCommandBuffer.SetReadCursor(0);
    fElapsedTime = 0.0f;
    return true;
}

// Hands the command to the runner of its group; the code byte is already consumed, so each runner
// starts at the first argument record. True lets the frame loop go on with the next command, false
// ends the action's frame. A code without a case here goes to RunElementCommand, so a new command
// needs a case either here or there.
bool HUDAction::RunCommand(u8 command, u32 commandStart, float dt) {
    switch (command) {
        case kCommandTypeCallAction:
            return RunCallAction(commandStart);
        case kCommandTypeSendEventToObject:
        case kCommandTypeSendEventToUser:
            return RunSendEvent(command);
        case kCommandTypeInterpolatePosition:
        case kCommandTypeInterpolateSize:
        case kCommandTypeInterpolateOpacity:
        case kCommandTypeInterpolateProgressValue:
        case kCommandTypeInterpolateBackgroundColor:
        case kCommandTypeInterpolateForegroundColor:
        case kCommandTypeInterpolateBorderColor:
        case kCommandTypeInterpolateWidth:
        case kCommandTypeInterpolateHeight:
            return RunInterpolation(command, commandStart, dt);
        case kCommandTypeSleep:
            return RunSleep(commandStart, dt);
        case kCommandTypeStartTimer:
        case kCommandTypePauseTimer:
        case kCommandTypeStopTimer:
            return RunTimerCommand(command);
        case kCommandTypePlayMovie:
        case kCommandTypePauseMovie:
        case kCommandTypeStopMovie:
            return RunMovieCommand(command);
        case kCommandTypeStopAction: {
            // The tree is walking its running actions: the stop takes effect at the end of its frame.
            HUDAction* action = ReadAction();
            // ReadAction returns null when there is no tree, so an action in hand means pTree is
            // set.
            if (action) pTree->StopAction(action, true);
            return EndCommandAtOnce();
        }
        case kCommandTypePlaySound: {
            // The two reads are separate statements because records must be taken in their order
            // in the code, which C++ does not promise for the arguments of one call.
            const u32 soundID = ReadIndex();
            // A volume of 255 becomes a gain of 1, and 51 becomes 0.2.
            const float volume = CommandRead_Number() * kByteToUnit;
            if (pTree && !bCutShort) pTree->PlaySound(soundID, volume, false);
            return EndCommandAtOnce();
        }
        case kCommandTypeSetBackgroundColor:
        case kCommandTypeSetForegroundColor:
        case kCommandTypeSetBorderColor:
            return RunColorCommand(command);
        case kCommandTypeSetLabelText:
        case kCommandTypeSetButtonText:
        case kCommandTypeSetEditText:
        case kCommandTypeSetCheckText:
            return RunTextCommand(command);
        case kCommandTypeSetBackgroundImage:
            return RunSetBackgroundImage();
        case kCommandTypeMatchScreenSpaceCenter:
        case kCommandTypeMatchScreenSpaceBottomLeftCorner:
        case kCommandTypeMatchScreenSpaceTopLeftCorner:
        case kCommandTypeMatchScreenSpaceBottomRightCorner:
        case kCommandTypeMatchScreenSpaceTopRightCorner:
        case kCommandTypeMatchScreenSpaceWidth:
        case kCommandTypeMatchScreenSpaceHeight:
            return RunMatchCommand(command);
        case kCommandTypeCopyEditTextToRegister:
        case kCommandTypeCopyTagToRegister:
        case kCommandTypeCopyCheckStateToRegister:
        case kCommandTypeCopyListItemTextToRegister:
        case kCommandTypeCopyListLastSelectedItemToRegister:
            return RunRegisterCommand(command);
        case kCommandTypeSetViewMode:
            // No effect; records a producer left behind it are not read as commands.
            return EndCommandAtOnce();
        default:
            return RunElementCommand(command);
    }
}

// Argument helpers ------------------------------------------------------------------------------------------------

HUDElement* HUDAction::ReadElement() {
    // The record is read even without a tree, so the cursor moves past it whatever the outcome.
    // The address must not be followed before the tree has confirmed it. A non-null result also
    // tells callers that pTree is set, and several of them rely on that.
    HUDElement* element = static_cast<HUDElement*>(CommandRead_Pointer());
    return pTree && pTree->IsElementRegistered(element) ? element : nullptr;
}

HUDAction* HUDAction::ReadAction() {
    HUDAction* action = static_cast<HUDAction*>(CommandRead_Pointer());
    return pTree && pTree->IsActionRegistered(action) ? action : nullptr;
}

HUDTimer* HUDAction::ReadTimer() {
    HUDTimer* timer = static_cast<HUDTimer*>(CommandRead_Pointer());
    return pTree && pTree->IsTimerRegistered(timer) ? timer : nullptr;
}

u8 HUDAction::ReadByte() { return ByteOf(CommandRead_Number()); }

// The number passes through a float, so indices are exact only up to 16777216. NaN and the
// infinities give 0.
u32 HUDAction::ReadIndex() { return u32(TruncatedBits(CommandRead_Number())); }

float HUDAction::ReadDuration() { return CommandRead_Number() * kMillisecondsToSeconds; }

bool HUDAction::EndCommandAtOnce() {
    // The skip also covers records the runner did not read, so that their bytes are not taken for
    // commands.
    CommandSkipArguments();
    return true;
}

bool HUDAction::GoOnNextFrame(u32 commandStart) {
    // Cut-short code has already sent the cursor to the end. Putting it back would read the same
    // broken command in every frame and the action would never finish.
    if (bCutShort) return true;
    oCommandBuffer.SetReadCursor(commandStart);
    return false;
}

// Calls and events --------------------------------------------------------------------------------------------------

bool HUDAction::RunCallAction(u32 commandStart) {
    // On a frame spent waiting, the handle and the wait flag are read again. A called action that
    // has left the tree therefore reads as null, and the wait ends.
    HUDAction* action = ReadAction();
    const bool wait = CommandRead_Boolean();
    bool argumentsConsumed = false;
    // The call is made only on the command's first pass; later passes find the flag set and just
    // check whether the action still runs.
    if (!bWaitingForCalledAction) {
        if (action) {
            // The arguments must be in the called action's slots before the tree starts it. This
            // also consumes the command's end byte, so the records must not be skipped a second
            // time below.
            action->WriteCallArguments(*this);
            pTree->CallAction(action);
        } else {
            CommandSkipArguments();
        }
        argumentsConsumed = true;
        bWaitingForCalledAction = wait ? 1 : 0;
    }
    // With a wait flag of true, a called action that takes three frames brings the cursor back
    // here until the tree no longer reports it as running. Without the flag the next command
    // follows in the same frame.
    if (bWaitingForCalledAction && wait && action && pTree->IsActionRunning(action) && !bCutShort) {
        oCommandBuffer.SetReadCursor(commandStart);
        return false;
    }
    // Cleared on every way out, or the next CallAction command would take itself for one already
    // waiting and never make its call.
    bWaitingForCalledAction = 0;
    // A pass that only waited has read just the handle and the flag, so the call's arguments are
    // still ahead of the cursor.
    if (!argumentsConsumed) CommandSkipArguments();
    return true;
}

void HUDAction::WriteCallArguments(HUDAction& caller) {
    // Only the slots the last call filled can hold a type, so clearing those is enough to keep old
    // values from showing through a call with fewer arguments.
    for (u32 i = 0; i < iCallArgumentCount && i < kSlotCount; ++i) aCallArguments[i].iType = kArgumentTypeNone;
    iCallArgumentCount = 0;
    for (;;) {
        // The type is only looked at here; each case below must consume its record, or the loop
        // would see the same one for ever.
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
                // A missing text is passed on as the empty string, so the slot keeps the string
                // type.
                if (!text) text = "";
                // The terminating zero is stored too, so that the slot can be read back as a C
                // string: "abc" takes 4 bytes.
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
                // The kind byte must be consumed before SkipValue, which expects the cursor on the
                // value itself.
                if (caller.ReadU8(kind)) caller.SkipValue(kind);
                slot = nullptr;
                break;
            }
        }
        // Only stored values count. With six arguments the first four fill the slots and the count
        // stays at 4, while the last two are read and dropped.
        if (slot) ++iCallArgumentCount;
        // The cursor is already at the end of the code, so there is no end byte left to take.
        if (caller.bCutShort) return;
    }
    u8 end = 0;
    // Takes the end byte that was only looked at above, leaving the caller on its next command.
    caller.ReadU8(end);
}

bool HUDAction::RunSendEvent(u8 command) {
    // The three leading records are the target, the model and the handler name; whatever follows
    // is passed on as the event's own arguments.
    const void* target = CommandRead_Pointer();
    const char* model = CommandRead_String();
    const char* handler = CommandRead_String();
    Game* game = Kernel::GetInstance()->pCurrentGame;
    // Null without a current game. The test below checks messages first, so game is not
    // dereferenced in that case.
    MessageManager* messages = game ? game->pMessageManager : nullptr;
    const bool toUser = command == kCommandTypeSendEventToUser;
    // Nothing is pushed before the target and the names are known good: arguments pushed for a message that is
    // then not sent would ride on the next one.
    const bool sendable = messages && target && model && handler &&
                          (toUser ? IsLiveUser(*game, target) : IsLiveObject(*game, target));
    if (!sendable) {
        Log::WarningF(kLogCategoryScripting, "Could not send message to ai : \"%s\"", model ? model : "nil");
        return EndCommandAtOnce();
    }
    // The handler name goes first, ahead of the event's arguments.
    messages->PushMessageArgument(handler);
    for (;;) {
        const u8 type = CommandGetNextArgumentType();
        // A cut-short value stops the pushing but not the sending: what has been pushed must leave
        // with this message.
        if (type == kNextIsEnd || bCutShort) break;
        switch (type) {
            case kArgumentTypeNumber:
                messages->PushMessageArgument(CommandRead_Number());
                break;
            case kArgumentTypeBoolean:
                messages->PushMessageArgument(CommandRead_Boolean());
                break;
            case kArgumentTypeString: {
                const char* text = CommandRead_String();
                messages->PushMessageArgument(text ? text : "");
                break;
            }
            case kArgumentTypeHandle:
                // A handle reaches the receiver only as a boolean: true for an address, false for
                // null.
                messages->PushMessageArgument(CommandRead_Pointer() != nullptr);
                break;
            default: {
                u8 kind = 0;
                if (ReadU8(kind)) SkipValue(kind);
                break;
            }
        }
    }
    const MessageManager::AIMessageType kind =
        toUser ? MessageManager::kMessagePlayerEvent : MessageManager::kMessageObjectEvent;
    if (!messages->SendAIMessage(target, model, kind))
        Log::WarningF(kLogCategoryScripting, "Could not send message to ai : \"%s\"", model);
    return EndCommandAtOnce();
}

// Timed commands --------------------------------------------------------------------------------------------------

bool HUDAction::RunSleep(u32 commandStart, float dt) {
    const float duration = ReadDuration();
    // Done before the time test so that the cursor is past the end byte if the sleep is over;
    // GoOnNextFrame undoes it otherwise.
    CommandSkipArguments();
    // A sleep of 1000 ms with frames of 0.4 s counts 0.4, 0.8 and 1, going on each time. The
    // fourth frame finds the time used up and runs the following commands. A zero, negative or NaN
    // duration ends at once.
    if (fElapsedTime < duration) {
        fElapsedTime = fElapsedTime + dt < duration ? fElapsedTime + dt : duration;
        return GoOnNextFrame(commandStart);
    }
    // Every timed command counts on this one clock, so it must be back at zero before the next one
    // starts.
    fElapsedTime = 0.0f;
    return true;
}

void HUDAction::DecodeInterpolation(u8 command, Interpolation& job) {
    job.iCommand = command;
    // The record order is the element, the targets, the curve and the duration in milliseconds.
    // The reads below must keep to it, since nothing in the code names a record.
    job.pElement = ReadElement();
    job.iCount = 1;
    job.bBytes = false;
    switch (command) {
        case kCommandTypeInterpolatePosition:
            job.aTarget[0] = PositionOf(CommandRead_Number());
            job.aTarget[1] = PositionOf(CommandRead_Number());
            job.iCount = 2;
            break;
        case kCommandTypeInterpolateSize:
            job.aTarget[0] = SizeOf(CommandRead_Number());
            job.aTarget[1] = SizeOf(CommandRead_Number());
            job.iCount = 2;
            break;
        case kCommandTypeInterpolateWidth:
        case kCommandTypeInterpolateHeight:
            job.aTarget[0] = SizeOf(CommandRead_Number());
            break;
        case kCommandTypeInterpolateOpacity:
        case kCommandTypeInterpolateProgressValue:
            job.aTarget[0] = ReadByte();
            job.bBytes = true;
            break;
        default:
            // The remaining commands are the colour ones, with one record per channel, red first.
            for (u32 i = 0; i < kChannelCount; ++i) job.aTarget[i] = ReadByte();
            job.iCount = kChannelCount;
            job.bBytes = true;
            break;
    }
    job.iInterpolator = ReadByte();
    job.fDuration = ReadDuration();
    // Leaves the cursor just past the end byte, which RunInterpolation records as iKeptEnd.
    CommandSkipArguments();
}

// Kept beside the steps of timed commands so that each frame's step inlines it.
float HUDAction::ComputeDeltaFactor(u32 type, float t0, float t1, float duration) const {
    float u0 = 0.0f, u1 = 0.0f;
    // With practically no duration both times stay 0, the curve gives the same value twice and the
    // factor comes out as 0.
    if (!(std::fabs(duration) < kFactorEpsilon)) {
        const float inverse = 1.0f / duration;
        u0 = t0 * inverse;
        u1 = t1 * inverse;
    }
    // An unknown curve moves nothing. The value then stays where it is until the duration is over
    // and StepInterpolation sets it to the target.
    if (type == 0 || type > kInterpolatorTypeSpring6) return 0.0f;
    const float f0 = Curve(type, u0);
    const float f1 = Curve(type, u1);
    // The factor applies to the distance still left, so no start value has to be stored. For a
    // linear curve of 1 s going from 0.5 to 0.75 it is 0.25 / 0.5 = 0.5, which takes a value from
    // 50 to 75 on its way to 100. Past the target, as with springs, this is negative and the
    // formula still holds.
    const float remaining = 1.0f - f0;
    // The curve is at its target here, and dividing by what is left would blow the factor up.
    if (std::fabs(remaining) < kFactorEpsilon) return 0.0f;
    return (f1 - f0) / remaining;
}

inline bool HUDAction::StepInterpolation(float dt, const Interpolation& job, float* values) {
    bool reached = true;
    // Exact equality is meant: if every value already is its target, the command ends without
    // waiting out its duration.
    for (u32 i = 0; i < job.iCount; ++i) reached = reached && values[i] == job.aTarget[i];
    // A duration that is not a number has no time left either.
    if (!job.pElement || !(job.fDuration > fElapsedTime) || reached) {
        fElapsedTime = 0.0f;
        // Setting the target directly removes what rounding and unfinished curves left over.
        for (u32 i = 0; i < job.iCount; ++i) values[i] = job.aTarget[i];
        return true;
    }
    // The last step is cut to the time left, so the curve is never asked for a point past its end.
    // With 0.9 s of 1 s gone and a frame of 0.3 s, t1 is 1 and not 1.2.
    const float t1 = fElapsedTime + dt < job.fDuration ? fElapsedTime + dt : job.fDuration;
    const float factor = ComputeDeltaFactor(job.iInterpolator, fElapsedTime, t1, job.fDuration);
    for (u32 i = 0; i < job.iCount; ++i) {
        if (job.bBytes) {
            const float delta = float(s32(job.aTarget[i]) - s32(values[i]));
            // Truncated at once so that the value matches what the byte field can hold: moving
            // from 10 toward 255 with a factor of 0.1 gives 34.5 and stores 34. The next step
            // measures its distance from 34.
            values[i] = float(ByteOf(factor * delta + values[i]));
        } else {
            values[i] = values[i] + factor * (job.aTarget[i] - values[i]);
        }
    }
    fElapsedTime = t1;
    // Still false when t1 has reached the duration: the next frame's call sets the exact target
    // and ends the command.
    return false;
}

inline void HUDAction::ReadInterpolatedValues(const Interpolation& job, float* values) const {
    const HUDElement* element = job.pElement;
    // The caller's values stay as they are; StepInterpolation ends the command at once for a null
    // element.
    if (!element) return;
    switch (job.iCommand) {
        case kCommandTypeInterpolatePosition:
            values[0] = element->oPosition.x;
            values[1] = element->oPosition.y;
            break;
        case kCommandTypeInterpolateSize:
            values[0] = element->oSize.x;
            values[1] = element->oSize.y;
            break;
        case kCommandTypeInterpolateWidth:
            values[0] = element->oSize.x;
            break;
        case kCommandTypeInterpolateHeight:
            values[0] = element->oSize.y;
            break;
        case kCommandTypeInterpolateOpacity:
            values[0] = element->iOpacity;
            break;
        case kCommandTypeInterpolateProgressValue:
            values[0] = element->iProgressValue;
            break;
        default:
            UnpackColor(ColorField(job.pElement, job.iCommand), values);
            break;
    }
}

inline void HUDAction::WriteInterpolatedValues(const Interpolation& job, const float* values) {
    HUDElement* element = job.pElement;
    if (!element) return;
    switch (job.iCommand) {
        case kCommandTypeInterpolatePosition:
            element->oPosition = Vector2(values[0], values[1]);
            break;
        case kCommandTypeInterpolateSize:
            element->SetSize(Vector2(values[0], values[1]));
            break;
        case kCommandTypeInterpolateWidth:
            // The height is read at the moment of writing, so a change another command made to it
            // in the meantime is kept. The height case does the same for the width.
            element->SetSize(Vector2(values[0], element->oSize.y));
            break;
        case kCommandTypeInterpolateHeight:
            element->SetSize(Vector2(element->oSize.x, values[0]));
            break;
        case kCommandTypeInterpolateOpacity:
            element->SetOpacity(ByteOf(values[0]));
            break;
        case kCommandTypeInterpolateProgressValue:
            element->iProgressValue = ByteOf(values[0]);
            break;
        default:
            ColorField(element, job.iCommand) = PackColor(values);
            break;
    }
}

bool HUDAction::RunInterpolation(u8 command, u32 commandStart, float dt) {
    Interpolation job = {};
    // Cleared before the decoding, so that afterwards it tells about this command's arguments
    // alone.
    bReadRuntimeValue = 0;
    DecodeInterpolation(command, job);
    float values[kChannelCount] = {};
    // The step starts from the element's present values, so anything else that moves the element
    // between two frames is taken up and not undone.
    ReadInterpolatedValues(job, values);
    const bool ended = StepInterpolation(dt, job, values);
    WriteInterpolatedValues(job, values);
    // Whatever was kept before belongs to an earlier command or to an outdated decoding.
    bInterpolationKept = 0;
    // The decoding has left the cursor past the end byte or at the end of the code, so nothing
    // needs moving here.
    if (ended || bCutShort) return true;
    // Runtime values may read differently next frame: only literal arguments are kept.
    if (!bReadRuntimeValue) {
        oKeptInterpolation = job;
        bInterpolationKept = 1;
        iKeptStart = commandStart;
        iKeptEnd = oCommandBuffer.GetReadCursor();
        iKeptCodeSize = oCommandBuffer.GetSize();
    }
    // Done whether or not the command was kept: without a kept copy the next frame decodes it
    // again from this byte.
    oCommandBuffer.SetReadCursor(commandStart);
    return false;
}

// The same step as StepInterpolation for the commonest timed command, moving a position in place: two plain
// fields, no bytes to round, and no switch over the fields and channels a command may move.
inline bool HUDAction::StepKeptPosition(float dt, Vector2& position) {
    // The ending rules and the arithmetic must stay the same as in StepInterpolation. A command's
    // first frame goes through that one and its later frames through this one, so a difference
    // would show as a jump.
    const Interpolation& job = oKeptInterpolation;
    const float targetX = job.aTarget[0];
    const float targetY = job.aTarget[1];
    const bool reached = position.x == targetX && position.y == targetY;
    if (!(job.fDuration > fElapsedTime) || reached) {
        fElapsedTime = 0.0f;
        position = Vector2(targetX, targetY);
        return true;
    }
    const float t1 = fElapsedTime + dt < job.fDuration ? fElapsedTime + dt : job.fDuration;
    const float factor = ComputeDeltaFactor(job.iInterpolator, fElapsedTime, t1, job.fDuration);
    // Both coordinates use the same factor, so a move keeps to the straight line between the two
    // points.
    position = Vector2(position.x + factor * (targetX - position.x), position.y + factor * (targetY - position.y));
    fElapsedTime = t1;
    return false;
}

inline bool HUDAction::RunKeptInterpolation(float dt) {
    const Interpolation& job = oKeptInterpolation;
    bool ended = false;
    // The element was looked up in the tree only when the command was decoded, and it is followed
    // here without a new check. This depends on the kept copy being dropped whenever an object of
    // the tree is destroyed.
    if (job.iCommand == kCommandTypeInterpolatePosition && job.pElement) {
        ended = StepKeptPosition(dt, job.pElement->oPosition);
    } else {
        float values[kChannelCount] = {};
        ReadInterpolatedValues(job, values);
        ended = StepInterpolation(dt, job, values);
        WriteInterpolatedValues(job, values);
    }
    // The cursor was not moved in this frame and still stands on the command's byte, so nothing
    // has to be put back.
    if (!ended) return false;
    bInterpolationKept = 0;
    // No records were read in this frame, so the cursor has to jump over the whole command here.
    oCommandBuffer.SetReadCursor(iKeptEnd);
    return true;
}

// Commands that end at once ---------------------------------------------------------------------------------------

bool HUDAction::RunElementCommand(u8 command) {
    // The two cursor commands carry no element, so they must be handled before ReadElement takes
    // the first record as a handle.
    switch (command) {
        case kCommandTypeSetCursorVisible: {
            const bool visible = CommandRead_Boolean();
            if (pTree) pTree->bCursorVisible = visible ? 1 : 0;
            return EndCommandAtOnce();
        }
        case kCommandTypeSetCursorPosition: {
            // Unlike element positions, the cursor's coordinates are passed on as they were read,
            // without the percent conversion.
            const float x = CommandRead_Number();
            const float y = CommandRead_Number();
            if (pTree && !bCutShort) pTree->SetCursorPosition(Vector2(x, y));
            return EndCommandAtOnce();
        }
        default:
            break;
    }
    HUDElement* element = ReadElement();
    switch (command) {
        case kCommandTypeSetVisible: {
            const bool visible = CommandRead_Boolean();
            if (element) element->SetVisible(visible);
            break;
        }
        case kCommandTypeSetActive: {
            const bool active = CommandRead_Boolean();
            if (element) element->SetActive(active);
            break;
        }
        case kCommandTypeSetFocus:
            // Focus is the one case here that goes ahead without an element: a null or
            // unregistered handle passes null to the tree.
            if (pTree) pTree->SetFocusedElement(element);
            break;
        case kCommandTypeSetPosition: {
            // Read into locals first, because x must be taken from the code before y and C++
            // leaves the order of a call's arguments open.
            const float x = PositionOf(CommandRead_Number());
            const float y = PositionOf(CommandRead_Number());
            if (element) element->oPosition = Vector2(x, y);
            break;
        }
        case kCommandTypeSetSize: {
            const float width = SizeOf(CommandRead_Number());
            const float height = SizeOf(CommandRead_Number());
            if (element) element->SetSize(Vector2(width, height));
            break;
        }
        case kCommandTypeSetWidth: {
            const float width = SizeOf(CommandRead_Number());
            if (element) element->SetSize(Vector2(width, element->oSize.y));
            break;
        }
        case kCommandTypeSetHeight: {
            const float height = SizeOf(CommandRead_Number());
            if (element) element->SetSize(Vector2(element->oSize.x, height));
            break;
        }
        case kCommandTypeSetOpacity: {
            const u8 opacity = ReadByte();
            if (element) element->SetOpacity(opacity);
            break;
        }
        case kCommandTypeEnterModalMode:
            // A non-null element implies a tree, so pTree needs no test of its own here or in the
            // next case.
            if (element) pTree->EnterModalLoop(element);
            break;
        case kCommandTypeLeaveModalMode:
            if (element) pTree->LeaveModalLoop(element);
            break;
        case kCommandTypeSetCheckState: {
            const bool checked = CommandRead_Boolean();
            if (element && element->iType == HUDElement::kTypeCheck) element->CheckSetChecked(checked);
            break;
        }
        default:
            break;
    }
    return EndCommandAtOnce();
}

bool HUDAction::RunColorCommand(u8 command) {
    HUDElement* element = ReadElement();
    float channels[kChannelCount];
    // Four records are consumed even when the element is null. Each one goes through ReadByte, so
    // 256 wraps to 0.
    for (float& channel : channels) channel = ReadByte();
    if (element) ColorField(element, command) = PackColor(channels);
    return EndCommandAtOnce();
}

bool HUDAction::RunTextCommand(u8 command) {
    HUDElement* element = ReadElement();
    const char* text = CommandRead_String();
    // Each command below writes only to an element of its own type; on any other it changes
    // nothing and is still consumed in full.
    if (!element) return EndCommandAtOnce();
    switch (command) {
        case kCommandTypeSetLabelText:
            if (element->iType == HUDElement::kTypeLabel) SetTextOrEmpty(element, text);
            break;
        case kCommandTypeSetButtonText:
            if (element->iType == HUDElement::kTypeButton) SetTextOrEmpty(element, text);
            break;
        case kCommandTypeSetCheckText:
            if (element->iType == HUDElement::kTypeCheck) SetTextOrEmpty(element, text);
            break;
        default:
            if (element->iType == HUDElement::kTypeEdit) element->EditSetText(String(text ? text : ""));
            break;
    }
    return EndCommandAtOnce();
}

bool HUDAction::RunSetBackgroundImage() {
    HUDElement* element = ReadElement();
    const char* name = CommandRead_String();
    if (!element) return EndCommandAtOnce();
    // No name, or an empty one, takes the present image away.
    if (!name || !*name) {
        element->SetBackgroundImage(nullptr);
        return EndCommandAtOnce();
    }
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel->pResourceFactory;
    if (!factory) return EndCommandAtOnce();
    // Names in the code are relative to the pack, so the pack's name is put in front before the
    // look-up.
    String path = kernel->GetPackName();
    path += name;
    Resource* texture = factory->GetResource(Resource::kTypeTexture, path);
    // When the texture cannot be had, the element keeps the image it had.
    if (texture) {
        element->SetBackgroundImage(static_cast<GFXTexture*>(texture));
        // Drops the reference held here, and only after the element has been given the texture.
        texture->Release();
    }
    return EndCommandAtOnce();
}

bool HUDAction::RunMatchCommand(u8 command) {
    HUDElement* element = ReadElement();
    // The first handle is the element that changes and the second the one it is matched to, so
    // swapping the two reads would move the wrong one.
    const HUDElement* reference = ReadElement();
    if (!element || !reference) return EndCommandAtOnce();
    switch (command) {
        case kCommandTypeMatchScreenSpaceCenter:
            element->MatchElementScreenSpaceCenter(reference);
            break;
        case kCommandTypeMatchScreenSpaceBottomLeftCorner:
            element->MatchElementScreenSpaceBottomLeftCorner(reference);
            break;
        case kCommandTypeMatchScreenSpaceTopLeftCorner:
            element->MatchElementScreenSpaceTopLeftCorner(reference);
            break;
        case kCommandTypeMatchScreenSpaceBottomRightCorner:
            element->MatchElementScreenSpaceBottomRightCorner(reference);
            break;
        case kCommandTypeMatchScreenSpaceTopRightCorner:
            element->MatchElementScreenSpaceTopRightCorner(reference);
            break;
        case kCommandTypeMatchScreenSpaceWidth:
            element->MatchElementScreenSpaceWidth(reference);
            break;
        default:
            element->MatchElementScreenSpaceHeight(reference);
            break;
    }
    return EndCommandAtOnce();
}

bool HUDAction::RunRegisterCommand(u8 command) {
    HUDElement* element = ReadElement();
    u32 item = 0, column = 0;
    // Only the list item command has these two records, and they stand between the element and the
    // register number.
    if (command == kCommandTypeCopyListItemTextToRegister) {
        item = ReadIndex();
        column = ReadIndex();
    }
    const u8 number = ReadByte();
    // All records are read by now, so the early returns below leave the cursor in the right place.
    CommandSkipArguments();
    // Only four registers exist: a command naming another leaves every register as it was.
    if (number > kLastRegister) return true;
    Slot& slot = aRegisters[number];
    // A null element gets the type none, which fails every type test below, so the register is
    // emptied.
    const u8 type = element ? element->iType : u8(HUDElement::kTypeNone);
    const char* text = nullptr;
    switch (command) {
        case kCommandTypeCopyEditTextToRegister:
            if (type == HUDElement::kTypeEdit) text = element->oText.CStr();
            break;
        case kCommandTypeCopyTagToRegister:
            if (element) {
                text = pTree->GetElementTag(element);
                // An element without a tag gives an empty string, while a missing element leaves
                // text null and empties the register.
                if (!text) text = "";
            }
            break;
        case kCommandTypeCopyCheckStateToRegister:
            if (type == HUDElement::kTypeCheck) {
                const u8 checked = (element->iTypeFlags & HUDElement::kCheckFlagChecked) ? 1 : 0;
                WriteSlot(slot, kArgumentTypeBoolean, &checked, 1);
                return true;
            }
            break;
        case kCommandTypeCopyListItemTextToRegister:
            if (type == HUDElement::kTypeList) {
                // An item or column out of range gives an empty string; only an element that is
                // not a list empties the register.
                text = "";
                if (item < element->aListItems.GetCount() && column < element->aListItems[item].aTexts.GetCount())
                    text = element->aListItems[item].aTexts[column].CStr();
            }
            break;
        default: {
            const u32 selected = type == HUDElement::kTypeList ? element->ListGetSelectedItemCount() : 0;
            if (selected != 0) {
                // With three items selected this takes entry 2 of the selection. The item's index
                // is stored as a number, since slots have no integer type.
                const float index = float(element->ListGetSelectedItemAt(selected - 1));
                WriteSlot(slot, kArgumentTypeNumber, &index, sizeof(index));
                return true;
            }
            break;
        }
    }
    if (text) {
        WriteSlot(slot, kArgumentTypeString, text, static_cast<u32>(std::strlen(text)) + 1);
    } else {
        // A copy that found nothing must not leave the register's old value behind for a later
        // command to read.
        slot.iType = kArgumentTypeNone;
        slot.oValue.SetDataSize(0);
    }
    return true;
}

bool HUDAction::RunTimerCommand(u8 command) {
    HUDTimer* timer = ReadTimer();
    // The handle is the only record used, so the rest can go before the timer is looked at.
    CommandSkipArguments();
    if (!timer) return true;
    if (command == kCommandTypeStartTimer) {
        // Starting a paused timer resumes it: one paused at 2.5 goes on from 2.5. A stopped or
        // already running one starts over from 0.
        if (!(timer->iFlags & HUDTimer::kFlagPaused)) timer->fElapsedTime = 0.0f;
        timer->iFlags = (timer->iFlags | HUDTimer::kFlagRunning) & ~u32(HUDTimer::kFlagPaused);
    } else if (command == kCommandTypePauseTimer) {
        // The paused flag is what makes the next start keep the elapsed time. It is set even when
        // the timer was not running.
        timer->iFlags = (timer->iFlags & ~u32(HUDTimer::kFlagRunning)) | HUDTimer::kFlagPaused;
    } else {
        // The elapsed time stays readable after a stop; with the paused flag gone, the next start
        // is what sets it to 0.
        timer->iFlags &= ~u32(HUDTimer::kFlagRunning | HUDTimer::kFlagPaused);
    }
    return true;
}

bool HUDAction::RunMovieCommand(u8 command) {
    HUDElement* element = ReadElement();
    CommandSkipArguments();
    // A missing element and an element without a movie are treated alike: the command is consumed
    // and nothing happens.
    MOVMovie* movie = element ? element->pMovie : nullptr;
    if (!movie) return true;
    if (command == kCommandTypePlayMovie) {
        movie->Play();
    } else if (command == kCommandTypePauseMovie) {
        movie->Pause();
    } else {
        movie->Stop();
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
