/*
 * Turns the input state of one pass into AI messages whose first argument is a handler name and
 * whose remaining arguments are numbers. UpdateFromInput_Mapping picks the route: with bindings
 * present, each one may send one message to one named model; with none, the automatic mapping
 * offers the events to the AI models of the current player. Both routes fill an InputMessage and
 * meet in SendToModel, which drops it if the model lacks the handler. The code compares fields
 * such as current and last joypad buttons but does not update them, so they must be current before
 * the pass starts.
 */
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include <cmath>
#include <cstring>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Binding destinations.
const u32 kDestinationMainCamera = 0;
// Camera and object destinations are both looked up through the current player, and they get
// object events rather than player events.
const u32 kDestinationMainObject = 1;
const u32 kDestinationUser = 255;
// Keys of the 256-key sets; joypad buttons of one joypad.
const u32 kKeyCount = 256;
// Also bounds the shift in JoypadButtonWentDown and JoypadButtonWentUp, so a button index has to
// stay in 0 to 15.
const u32 kJoypadButtonCount = 16;
// Touches a sequence message carries.
const u32 kSentTouchCount = 3;
// A ray shorter than this (squared) has no direction.
const float kMinimumRayLengthSquared = 1e-10f;

// The handler names, made once: a model's handler table is searched by engine text.
const char* const kHandlerNames[HUDTree::kInputHandlerCount] = {
    "onMouseMove",        "onMouseButtonDown",    "onMouseButtonUp",       "onMouseWheel",
    "onKeyboardKeyDown",  "onKeyboardKeyUp",      "onJoypadStickMove",     "onJoypadMove",
    "onJoypadIRMove",     "onJoypadButtonDown",   "onJoypadButtonUp",      "onTouchSequenceBegin",
    "onTouchSequenceChange", "onTouchSequenceEnd",
};

// The handler value is used directly as an index, so kHandlerNames must keep the order of the
// InputHandler enum and the value must be below kInputHandlerCount. The strings are built on the
// first call and live until the program ends, so the returned reference stays valid between
// passes.
const String& HandlerName(HUDTree::InputHandler handler) {
    static const struct Names {
        String aNames[HUDTree::kInputHandlerCount];
        Names() {
            for (u32 i = 0; i < HUDTree::kInputHandlerCount; ++i) aNames[i] = String(kHandlerNames[i]);
        }
    } names;
    return names.aNames[handler];
}

// Gives an empty string literal for text of length zero, so callers don't depend on what GetBuffer
// returns for an empty String.
const char* TextOf(const String& text) { return text.GetLength() ? text.GetBuffer() : ""; }

}  // namespace

// A single binding is enough to switch the automatic mapping off completely: events that no
// binding asks for are then not sent at all.
void HUDTree::UpdateFromInput_Mapping() {
    if (aInputBindings.GetCount() == 0) {
        UpdateFromInput_AutoMapping();
        return;
    }
    Game* game = Kernel::GetInstance()->pCurrentGame;
    if (!game || !game->pMessageManager) return;
    const GamePlayer* user = game->GetCurrentPlayer();
    if (!user) return;
    for (u32 i = 0; i < aInputBindings.GetCount(); ++i) SendBoundMessage(*game->pMessageManager, *user, aInputBindings[i]);
}

// Works in three steps: resolve the destination to a target and its AI controller, find the model
// the binding names, then test whether the bound event happened in this pass. Failing any step
// returns before anything is pushed to the message manager.
void HUDTree::SendBoundMessage(MessageManager& messages, const GamePlayer& user, const InputBinding& binding) {
    const void* target = &user;
    const AIController* controller = user.GetAIController();
    MessageManager::AIMessageType kind = MessageManager::kMessagePlayerEvent;
    if (binding.iDestination == kDestinationMainCamera || binding.iDestination == kDestinationMainObject) {
        const Object* object = binding.iDestination == kDestinationMainCamera ? user.GetMainCamera() : user.GetMainObject();
        // An object without an AI controller has no model to receive the event, so the flag is
        // tested before GetAIController is called.
        if (!object || !(object->iStatusFlags & Object::kControllerAI)) return;
        target = object;
        controller = object->GetAIController();
        kind = MessageManager::kMessageObjectEvent;
    } else if (binding.iDestination != kDestinationUser) {
        return;
    }
    const AIModel* model = nullptr;
    // Stops at the first model that answers to the binding's name, so a later instance with the
    // same name is not considered. A null controller fails the loop condition at once and leaves
    // the model null, which ends the call below.
    for (u32 i = 0; controller && !model && i < controller->GetAIInstanceCount(); ++i) {
        const AIInstance* instance = controller->GetAIInstanceAt(i);
        const AIModel* candidate = instance ? instance->GetModel() : nullptr;
        if (candidate && candidate->HasLuaName(TextOf(binding.oAIModel), binding.oAIModel.GetLength())) model = candidate;
    }
    if (!model) return;
    const u32 filter = binding.iTypeAndFilter & kInputFilterMask;
    InputMessage message;
    // The bits above the low 24 choose the event, while the filter narrows it to a key, stick or
    // button. Each case returns unless its event happened, so the send after the switch is reached
    // only with a filled message. Wheel, joypad axes, IR and touch events have no case here and
    // reach models only through the automatic mapping.
    switch (binding.iTypeAndFilter >> 24) {
        case kEventTypeOnMouseMove:
            if (!bCursorMoved) return;
            message = Make_onMouseMove();
            break;
        // Bindings follow the left button, whatever their filter.
        case kEventTypeOnMouseButtonDown:
            if (!bLeftButtonPressed) return;
            message = Make_onMouseButton(kInputHandlerMouseButtonDown, 0);
            break;
        case kEventTypeOnMouseButtonUp:
            if (!bLeftButtonReleased) return;
            message = Make_onMouseButton(kInputHandlerMouseButtonUp, 0);
            break;
        // A filter beyond the key sets names no key.
        case kEventTypeOnKeyboardKeyDown:
            // The range test must come first, because it keeps IsKeyInSet from being asked about a
            // key outside the set: 255 is looked up, 256 returns here.
            if (filter >= kKeyCount || !IsKeyInSet(oKeysPressed, filter)) return;
            message = Make_onKeyboardKey(kInputHandlerKeyboardKeyDown, filter);
            break;
        case kEventTypeOnKeyboardKeyUp:
            if (filter >= kKeyCount || !IsKeyInSet(oKeysReleased, filter)) return;
            message = Make_onKeyboardKey(kInputHandlerKeyboardKeyUp, filter);
            break;
        case kEventTypeOnJoypadStickMove:
            // Filter 0 is the left stick and 1 the right. Without the upper limit, a filter of 5
            // would fall through to the right stick. Bound joypad events look at joypad 0 only.
            if (filter > 1 || !(filter == 0 ? aJoypadStickLMoved[0] : aJoypadStickRMoved[0])) return;
            message = Make_onJoypadStickMove(0, filter);
            break;
        case kEventTypeOnJoypadButtonDown:
            if (filter >= kJoypadButtonCount || !JoypadButtonWentDown(0, filter)) return;
            message = Make_onJoypadButton(kInputHandlerJoypadButtonDown, 0, filter);
            break;
        case kEventTypeOnJoypadButtonUp:
            if (filter >= kJoypadButtonCount || !JoypadButtonWentUp(0, filter)) return;
            message = Make_onJoypadButton(kInputHandlerJoypadButtonUp, 0, filter);
            break;
        default:
            return;
    }
    SendToModel(messages, target, model, TextOf(binding.oAIModel), kind, message);
}

// Sends every change found in this pass to the current player, in a fixed order: mouse, joypads,
// keyboard, touches. The order in which the changes really happened is not known here.
void HUDTree::UpdateFromInput_AutoMapping() {
    Game* game = Kernel::GetInstance()->pCurrentGame;
    if (!game || !game->pMessageManager) return;
    MessageManager* messages = game->pMessageManager;
    const GamePlayer* user = game->GetCurrentPlayer();
    if (!user) return;
    if (bCursorMoved) SendMessage_onMouseMove(messages, user);
    // The array index is the button number the handlers receive: 0 left, 1 right, 2 middle.
    const u32 pressed[3] = {bLeftButtonPressed, bRightButtonPressed, bMiddleButtonPressed};
    const u32 released[3] = {bLeftButtonReleased, bRightButtonReleased, bMiddleButtonReleased};
    for (u32 button = 0; button < 3; ++button) {
        // Down is sent before up, so a button with both flags set in one pass reaches the handlers
        // as a complete click.
        if (pressed[button]) SendMessage_onMouseButtonDown(messages, user, button);
        if (released[button]) SendMessage_onMouseButtonUp(messages, user, button);
    }
    // Only the direction of the wheel is passed on: a value of -3 sends -1.0 and a value of 2
    // sends 1.0.
    if (iMouseWheel) SendMessage_onMouseWheel(messages, user, iMouseWheel < 0 ? -1.0f : 1.0f);
    for (u32 j = 0; j < kJoypadCount; ++j) {
        if (aJoypadStickLMoved[j]) SendMessage_onJoypadStickMove(messages, user, j, 0);
        if (aJoypadStickRMoved[j]) SendMessage_onJoypadStickMove(messages, user, j, 1);
        if (aJoypadPart0AxesMoved[j]) SendMessage_onJoypadMove(messages, user, j, 0);
        if (aJoypadPart1AxesMoved[j]) SendMessage_onJoypadMove(messages, user, j, 1);
        if (aJoypadIRPointsMoved[j]) SendMessage_onJoypadIRMove(messages, user, j, 0);
        // Unchanged buttons skip the scan of all sixteen. This also skips anything placed after it
        // in the loop body, so other joypad checks belong above this line.
        if (aJoypadButtons[j] == aLastJoypadButtons[j]) continue;
        for (u32 b = 0; b < kJoypadButtonCount; ++b) {
            if (JoypadButtonWentDown(j, b)) SendMessage_onJoypadButtonDown(messages, user, j, b);
            if (JoypadButtonWentUp(j, b)) SendMessage_onJoypadButtonUp(messages, user, j, b);
        }
    }
    for (u32 word = 0; word < kKeyWordCount; ++word) {
        // Most passes change no key: a word at a time skips them.
        if (!(oKeysPressed[word] | oKeysReleased[word])) continue;
        // Each word covers 32 consecutive keys; word 2, for example, covers keys 64 to 95.
        for (u32 key = word * 32; key < word * 32 + 32; ++key) {
            if (IsKeyInSet(oKeysPressed, key)) SendMessage_onKeyboardKeyDown(messages, user, key);
            if (IsKeyInSet(oKeysReleased, key)) SendMessage_onKeyboardKeyUp(messages, user, key);
        }
    }
    // Begin and end messages carry no numbers, so a change message goes with each to deliver the
    // touch positions: after the begin, and before the end so that the handler has the last
    // positions when the sequence closes.
    if (bTouchSequenceEnded) {
        SendMessage_onTouchSequenceChange(messages, user);
        SendMessage_onTouchSequenceEnd(messages, user);
    } else if (bTouchSequenceBegan) {
        SendMessage_onTouchSequenceBegin(messages, user);
        SendMessage_onTouchSequenceChange(messages, user);
    } else if (bTouchesChanged) {
        SendMessage_onTouchSequenceChange(messages, user);
    }
}

// The messages -------------------------------------------------------------------------------------------------

HUDTree::InputMessage HUDTree::Make_onMouseMove() const {
    // Ten numbers in this order: cursor x and y, movement since the last position, ray origin, ray
    // direction. With x going from 0.2 to 0.5, the movement sent is 0.3. Handlers receive the
    // numbers by position, so reordering the Add calls changes what they read.
    InputMessage message(kInputHandlerMouseMove);
    message.Add(oCursorPosition.x).Add(oCursorPosition.y);
    message.Add(oCursorPosition.x - oLastCursorPosition.x).Add(oCursorPosition.y - oLastCursorPosition.y);
    AddCursorRay(message);
    return message;
}

// Shares the cursor and ray part with the mouse move message but puts the button number first and
// has no movement, which makes nine numbers.
HUDTree::InputMessage HUDTree::Make_onMouseButton(InputHandler handler, u32 button) const {
    InputMessage message(handler);
    message.Add(static_cast<float>(button)).Add(oCursorPosition.x).Add(oCursorPosition.y);
    AddCursorRay(message);
    return message;
}

// Appends six numbers, the origin and a unit direction, from the ray that ComputeCursorRay last
// stored.
void HUDTree::AddCursorRay(InputMessage& message) const {
    message.Add(oCursorRayOrigin.x).Add(oCursorRayOrigin.y).Add(oCursorRayOrigin.z);
    Vector3 direction(oCursorRayEnd.x - oCursorRayOrigin.x, oCursorRayEnd.y - oCursorRayOrigin.y,
                      oCursorRayEnd.z - oCursorRayOrigin.z);
    const float lengthSquared = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
    // Guards the division: when both ends of the ray coincide, the direction is sent as zeros
    // instead of infinities or NaN. A ray from (0, 0, 0) to (0, 3, 4) has a squared length of 25,
    // so it is scaled by 0.2 to (0, 0.6, 0.8).
    if (lengthSquared > kMinimumRayLengthSquared) {
        const float inverse = 1.0f / std::sqrt(lengthSquared);
        direction = Vector3(direction.x * inverse, direction.y * inverse, direction.z * inverse);
    } else {
        direction = Vector3(0.0f, 0.0f, 0.0f);
    }
    message.Add(direction.x).Add(direction.y).Add(direction.z);
}

HUDTree::InputMessage HUDTree::Make_onKeyboardKey(InputHandler handler, u32 key) const {
    InputMessage message(handler);
    message.Add(static_cast<float>(key));
    return message;
}

// Sends joypad, stick and the two current axis values, not the change since the last pass. Any
// stick other than 0 reads the right one.
HUDTree::InputMessage HUDTree::Make_onJoypadStickMove(u32 joypad, u32 stick) const {
    InputMessage message(kInputHandlerJoypadStickMove);
    const Vector2& axes = stick == 0 ? aJoypadStickL[joypad] : aJoypadStickR[joypad];
    message.Add(static_cast<float>(joypad)).Add(static_cast<float>(stick)).Add(axes.x).Add(axes.y);
    return message;
}

HUDTree::InputMessage HUDTree::Make_onJoypadButton(InputHandler handler, u32 joypad, u32 button) const {
    InputMessage message(handler);
    message.Add(static_cast<float>(joypad)).Add(static_cast<float>(button));
    return message;
}

// Keeps the bits that are set now and were clear in the last pass. With buttons going from binary
// 0011 to 0110, button 2 went down, button 0 went up, and button 1, held throughout, counts as
// neither.
bool HUDTree::JoypadButtonWentDown(u32 joypad, u32 button) const {
    return ((aJoypadButtons[joypad] & ~aLastJoypadButtons[joypad]) >> button) & 1u;
}

bool HUDTree::JoypadButtonWentUp(u32 joypad, u32 button) const {
    return ((aLastJoypadButtons[joypad] & ~aJoypadButtons[joypad]) >> button) & 1u;
}

// Offers the message to each AI instance of the player that has a model, so several models can
// handle the same event. Those without the handler are passed over in SendToModel.
void HUDTree::SendToUser(MessageManager& messages, const GamePlayer& user, const InputMessage& message) {
    const AIController* controller = user.GetAIController();
    if (!controller) return;
    for (u32 i = 0; i < controller->GetAIInstanceCount(); ++i) {
        const AIInstance* instance = controller->GetAIInstanceAt(i);
        const AIModel* model = instance ? instance->GetModel() : nullptr;
        // Messages find their model by its Lua name: the full name of a model kept in a folder would find none.
        if (model)
            SendToModel(messages, &user, model, TextOf(model->GetLuaName()), MessageManager::kMessagePlayerEvent,
                        message);
    }
}

void HUDTree::SendToModel(MessageManager& messages, const void* target, const AIModel* model, const char* modelName,
                          MessageManager::AIMessageType kind, const InputMessage& message) {
    const String& handler = HandlerName(message.eHandler);
    // Tested before the first push, so a model without the handler leaves no arguments behind that
    // no send follows.
    if (!model->HasEventHandler(handler)) return;
    // The name has to be pushed first and the numbers after it in the order they were added;
    // SendAIMessage then sends them to the target.
    messages.PushMessageArgument(handler.GetBuffer());
    for (u32 i = 0; i < message.iCount; ++i) messages.PushMessageArgument(message.aNumbers[i]);
    messages.SendAIMessage(target, modelName, kind);
}

// The senders of the automatic mapping, one per handler --------------------------------------------------------

void HUDTree::SendMessage_onMouseMove(MessageManager* messages, const GamePlayer* user) {
    SendToUser(*messages, *user, Make_onMouseMove());
}

void HUDTree::SendMessage_onMouseButtonDown(MessageManager* messages, const GamePlayer* user, unsigned int button) {
    SendToUser(*messages, *user, Make_onMouseButton(kInputHandlerMouseButtonDown, button));
}

void HUDTree::SendMessage_onMouseButtonUp(MessageManager* messages, const GamePlayer* user, unsigned int button) {
    SendToUser(*messages, *user, Make_onMouseButton(kInputHandlerMouseButtonUp, button));
}

void HUDTree::SendMessage_onMouseWheel(MessageManager* messages, const GamePlayer* user, float delta) {
    InputMessage message(kInputHandlerMouseWheel);
    message.Add(delta);
    SendToUser(*messages, *user, message);
}

void HUDTree::SendMessage_onKeyboardKeyDown(MessageManager* messages, const GamePlayer* user, unsigned int key) {
    SendToUser(*messages, *user, Make_onKeyboardKey(kInputHandlerKeyboardKeyDown, key));
}

void HUDTree::SendMessage_onKeyboardKeyUp(MessageManager* messages, const GamePlayer* user, unsigned int key) {
    SendToUser(*messages, *user, Make_onKeyboardKey(kInputHandlerKeyboardKeyUp, key));
}

void HUDTree::SendMessage_onJoypadStickMove(MessageManager* messages, const GamePlayer* user, unsigned int joypad,
                                            unsigned int stick) {
    SendToUser(*messages, *user, Make_onJoypadStickMove(joypad, stick));
}

// Like the wheel and IR senders, this builds its message in place, since no binding can ask for it
// and no Make_ method is shared. Part 0 reads the first set of axes, any other value the second.
void HUDTree::SendMessage_onJoypadMove(MessageManager* messages, const GamePlayer* user, unsigned int joypad,
                                       unsigned int part) {
    InputMessage message(kInputHandlerJoypadMove);
    const Vector3& axes = part == 0 ? aJoypadPart0Axes[joypad] : aJoypadPart1Axes[joypad];
    message.Add(static_cast<float>(joypad)).Add(static_cast<float>(part)).Add(axes.x).Add(axes.y).Add(axes.z);
    SendToUser(*messages, *user, message);
}

void HUDTree::SendMessage_onJoypadIRMove(MessageManager* messages, const GamePlayer* user, unsigned int joypad,
                                         unsigned int sensor) {
    InputMessage message(kInputHandlerJoypadIRMove);
    message.Add(static_cast<float>(joypad)).Add(static_cast<float>(sensor));
    // Adds every stored point, three numbers each, after the joypad and sensor numbers. The sensor
    // number is only passed along and does not select the points.
    for (const Vector3& point : aJoypadIRPoints[joypad]) message.Add(point.x).Add(point.y).Add(point.z);
    SendToUser(*messages, *user, message);
}

void HUDTree::SendMessage_onJoypadButtonDown(MessageManager* messages, const GamePlayer* user, unsigned int joypad,
                                             unsigned int button) {
    SendToUser(*messages, *user, Make_onJoypadButton(kInputHandlerJoypadButtonDown, joypad, button));
}

void HUDTree::SendMessage_onJoypadButtonUp(MessageManager* messages, const GamePlayer* user, unsigned int joypad,
                                           unsigned int button) {
    SendToUser(*messages, *user, Make_onJoypadButton(kInputHandlerJoypadButtonUp, joypad, button));
}

void HUDTree::SendMessage_onTouchSequenceBegin(MessageManager* messages, const GamePlayer* user) {
    SendToUser(*messages, *user, InputMessage(kInputHandlerTouchSequenceBegin));
}

// Sends nine numbers, state, x and y for each of the first three touches, whatever their state. A
// touch keeps its place in the message this way, and a handler has to read the state to tell which
// entries count.
void HUDTree::SendMessage_onTouchSequenceChange(MessageManager* messages, const GamePlayer* user) {
    InputMessage message(kInputHandlerTouchSequenceChange);
    for (u32 i = 0; i < kSentTouchCount; ++i)
        message.Add(static_cast<float>(aTouches[i].iState)).Add(aTouches[i].fX).Add(aTouches[i].fY);
    SendToUser(*messages, *user, message);
}

void HUDTree::SendMessage_onTouchSequenceEnd(MessageManager* messages, const GamePlayer* user) {
    SendToUser(*messages, *user, InputMessage(kInputHandlerTouchSequenceEnd));
}

}  // namespace EngineCore
}  // namespace Veltane
