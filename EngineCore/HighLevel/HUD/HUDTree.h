#pragma once

#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTagTable.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable64.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"

#include <cstdint>

namespace Veltane {
namespace EngineCore {

class AIModel;
class GFXFont;
class GamePlayer;
class HUDAction;
class HUDOutput;
class HUDTemplate;
class HUDTimer;
class SoundBank;

// The HUD of one user: it owns the elements, actions, timers and off-screen
// outputs its scripts create, registers each by address and optionally by a
// tag (one tag space per kind), keeps the focus and the modal stack, ticks
// the timers and runs the called actions once a frame. Other parts hold
// plain pointers to its objects and check them by asking whether they are
// registered. Main thread only.
class HUDTree : public RefCounter {
public:
    // Cursor shapes, as the scripts' kCursorShape constants name them.
    enum CursorShapeType : u8 {
        kCursorShapeDefault = 0,
        kCursorShapeNone = 1,
        kCursorShapeHandPointing = 2,
        kCursorShapeCross = 5,
        kCursorShapeWaiting = 6,
        kCursorShapeIBeam = 7
    };
    // Kinds of input events that can be forwarded to an AI model.
    enum InputEventType : u8 {
        kEventTypeOnMouseMove = 0,
        kEventTypeOnMouseButtonDown = 1,
        kEventTypeOnMouseButtonUp = 2,
        kEventTypeOnKeyboardKeyDown = 4,
        kEventTypeOnKeyboardKeyUp = 5,
        kEventTypeOnJoypadStickMove = 6,
        kEventTypeOnJoypadButtonDown = 7,
        kEventTypeOnJoypadButtonUp = 8
    };
    // Parts of an element under a point.
    enum SubElement : u32 {
        kSubElementNone = 0,
        kSubElementListItems = 1,
        kSubElementListScrollThumb = 2,
        kSubElementListTopArrow = 3,
        kSubElementListBottomArrow = 4,
        kSubElementSliderThumb = 5
    };
    // Directions of the focus search, as the scripts' arrow key constants number them.
    enum Direction : u32 { kDirectionUp = 0, kDirectionDown = 1, kDirectionRight = 2, kDirectionLeft = 3 };
    // One forwarded input event.
    struct InputBinding {
        u32 iTypeAndFilter;  // the event type << 24, ORed with the filter
        u32 iDestination;
        String oAIModel;
    };
    // Bits of a binding word that hold the filter.
    static constexpr u32 kInputFilterMask = 0x00FFFFFF;
    // The built-in handlers the input pass sends messages to.
    enum InputHandler : u8 {
        kInputHandlerMouseMove = 0,
        kInputHandlerMouseButtonDown,
        kInputHandlerMouseButtonUp,
        kInputHandlerMouseWheel,
        kInputHandlerKeyboardKeyDown,
        kInputHandlerKeyboardKeyUp,
        kInputHandlerJoypadStickMove,
        kInputHandlerJoypadMove,
        kInputHandlerJoypadIRMove,
        kInputHandlerJoypadButtonDown,
        kInputHandlerJoypadButtonUp,
        kInputHandlerTouchSequenceBegin,
        kInputHandlerTouchSequenceChange,
        kInputHandlerTouchSequenceEnd,
        kInputHandlerCount
    };
    // Joypads and touches the input state keeps.
    static constexpr u32 kJoypadCount = 4;
    static constexpr u32 kJoypadIRPointCount = 4;
    static constexpr u32 kTouchCount = 8;
    static constexpr u32 kKeyWordCount = 8;  // 256 key bits

    // An empty tree showing the default cursor; reads the viewport once.
    HUDTree();
    // Resets the tree, then frees the storage of every list.
    ~HUDTree() override;

    // Creates an element of the type, registers it at the top level and tags it; null, with a warning, for a
    // tag in use among elements or when memory is short.
    HUDElement* CreateElement(HUDElement::Type type, const char* tag);
    // Creates an action; null, with a warning, for a tag in use among actions or when memory is short.
    HUDAction* CreateAction(const char* tag);
    // Creates a timer; null, with a warning, for a tag in use among timers or when memory is short.
    HUDTimer* CreateTimer(const char* tag);
    // Destroys a registered element and its children, leaving no pointer to any of them in the tree.
    void DestroyElement(HUDElement* element);
    // Destroys a registered action; what pointed at it afterwards points at a marker never registered.
    void DestroyAction(HUDAction* action);
    // Destroys a registered timer.
    void DestroyTimer(HUDTimer* timer);
    // Returns the action of the tag, or null.
    HUDAction* GetActionFromTag(const char* tag) const;
    // Builds one instance of a template: its elements, timers and actions tagged with the instance name, ".", and
    // the descriptor's name, linked and compiled inside the instance, then calls its initial action. False only for
    // a null template or name.
    bool InstanciateTemplate(HUDTemplate* hudTemplate, const char* instanceName);
    // Destroys every element, action and timer whose tag begins with the instance name and ".".
    void DestroyTemplateInstance(const char* instanceName);
    // Returns the element's tag ("" for an empty one), or null when it has none.
    const char* GetElementTag(const HUDElement* element) const;
    // Returns whether the pointer is an element of this tree.
    bool IsElementRegistered(const HUDElement* element) const { return oElements.Get(Key(element)) != nullptr; }
    // Returns whether the pointer is an action of this tree.
    bool IsActionRegistered(const HUDAction* action) const { return oActions.Get(Key(action)) != nullptr; }
    // Returns whether the pointer is a timer of this tree.
    bool IsTimerRegistered(const HUDTimer* timer) const { return oTimers.Get(Key(timer)) != nullptr; }
    // Logs, in the debug category, every reference to a destroyed object it can see; true when there is none.
    bool CheckValidity() const;

    // Starts a registered action that is not running; false otherwise.
    bool CallAction(HUDAction* action);
    // CallAction on the action of the tag.
    bool CallActionWithTag(const char* tag) { return CallAction(GetActionFromTag(tag)); }
    // Calls the action at once, as CallAction.
    bool SetInitialAction(HUDAction* action) { return CallAction(action); }
    // Stops a registered action now, or at the end of the running frame when deferred.
    void StopAction(HUDAction* action, bool deferred);
    // StopAction on the action of the tag.
    void StopActionWithTag(const char* tag, bool deferred) { StopAction(GetActionFromTag(tag), deferred); }
    // Returns whether the action is in the running list.
    bool IsActionRunning(const HUDAction* action) const { return FindInList(aRunningActions, action) != kNotFound; }

    // Focuses a registered element that is visible, active and focusable (true), clears the focus for null or
    // an unregistered pointer (true); false, with the focus unchanged, for any other element.
    bool SetFocusedElement(HUDElement* element);
    // Returns the focused element, or null.
    HUDElement* GetFocusedElement() const { return pFocusedElement; }
    // Pushes a registered element on the modal stack; false for null, unregistered or already there.
    bool EnterModalLoop(HUDElement* element);
    // Takes the element off the modal stack wherever it is; always true.
    bool LeaveModalLoop(HUDElement* element);

    // Returns the tree to its initial state for a new run: every output, element, action and timer destroyed,
    // bindings, defaults and the element pointers of the input state cleared.
    virtual void Reset();
    // Feeds the frame's input to the elements.
    virtual void UpdateFromInput();
    // Sets the cursor shape requested for this frame.
    virtual void SetCursorShape(u8 shape) { iCursorShape = shape; }
    // Returns the cursor shape requested for this frame.
    u8 GetCursorShape() const { return iCursorShape; }
    // Moves the system pointer there when the input device is up; the next input pass reports no move.
    void SetCursorPosition(const Vector2& position);
    // Returns the cursor position of this input pass.
    const Vector2& GetCursorPosition() const { return oCursorPosition; }

    // Holds the default font (counted).
    void SetDefaultFont(GFXFont* font);
    // Stores the default text shadow colour.
    void SetDefaultTextShadowColor(GFXColor colour) { oDefaultTextShadowColor = colour; }
    // Stores the tree-wide on-click action (not checked).
    void SetDefaultOnClickAction(HUDAction* action) { pDefaultOnClickAction = action; }
    // Stores the tree-wide on-clicked action (not checked).
    void SetDefaultOnClickedAction(HUDAction* action) { pDefaultOnClickedAction = action; }
    // Holds the sound bank (counted); the channel slots stay.
    void SetSoundBank(SoundBank* bank);
    // Starts the bank's sound of the ID on the ID's channel; a paused channel resumes with the new volume and
    // looping instead, a playing one is left as it is. Nothing without a bank or for an ID the bank lacks.
    void PlaySound(u32 soundID, float volume, bool loop);
    // Pauses the ID's channel.
    void PauseSound(u32 soundID);
    // Resumes the ID's channel.
    void ResumeSound(u32 soundID);
    // Stops the ID's channel and frees its slot.
    void StopSound(u32 soundID);
    // Sets the gain of the ID's channel.
    void SetSoundVolume(u32 soundID, float volume);
    // Returns how far the ID's channel has played, 0 to 1; 0 when nothing plays there.
    float GetSoundPlaybackProgress(u32 soundID) const;
    // Returns whether the focused element is an edit box and the first game wants a virtual keyboard for it.
    bool IsVirtualKeyboardNeeded() const;
    // Appends an input binding, keeping the filter's low 24 bits; only Reset empties the list.
    void ForwardInputEvent(InputEventType type, u32 filter, u32 destination, const String& aiModel);

    // Returns the output of the name, creating it over the render map resource of that name; null when there is
    // no such render map or memory is short.
    HUDOutput* CreateOffscreenOutput(const String& name);
    // Moves a top-level element into the named output, or back to the screen for an empty name; false for an
    // element with a parent, an output that cannot be had, or a move that changes nothing.
    bool SetElementOffscreenOutput(HUDElement* element, const String& name);
    // Destroys the output at an index below the count; its elements come back to the screen.
    void DestroyOffscreenOutputAt(u32 index);
    // Destroys the output of the name, when there is one.
    void DestroyOffscreenOutput(const String& name);
    // Destroys every output.
    void DestroyAllOffscreenOutputs();

    // Reads the viewport aspect ratio from the main render target and the device's rotation.
    void UpdateCurrentViewportInfos();
    // Computes the main render target's aspect ratio (width over height, turned with a quarter-turned screen) and
    // its inverse, each 0 where its divisor is below 1e-6; false, with both unchanged, without a main target.
    static bool ComputeViewportAspectRatio(float& ratio, float& inverse);
    // Runs one frame of `dt` seconds: viewport, ended sounds, timers, running actions, deferred stops. True.
    virtual bool RunOneFrame(float dt);

    // Returns the element under a viewport point, or null; for a list or slider `sub` tells the part under it and
    // `item` the list row (-1 for none). Both are left as they were when the point finds a container's bare
    // background or nothing.
    HUDElement* FindUnderCursorElement(const Vector2& point, SubElement& sub, int& item) const;
    // The same search among a container's children; `point` is in the container's parent space and `ratio` that
    // space's global aspect ratio. Null when no child is hit.
    HUDElement* FindUnderCursorChild(const Vector2& point, HUDElement* container, float ratio, SubElement& sub,
                                     int& item) const;
    // Returns the part of a list or slider under a point of its parent space.
    SubElement FindUnderCursorSubElement(const Vector2& point, HUDElement* element, float ratio) const;
    // Returns the list row under a point of the list's parent space, -1 for none.
    int FindUnderCursorListItem(const Vector2& point, HUDElement* element, float ratio) const;
    // Returns the element under a viewport point, or null.
    HUDElement* FindUnderCoordElement(const Vector2& point) const;
    // Returns a viewport point in the element's space; `ratio` leaves as the element's global aspect ratio.
    Vector2 FindElementSpaceMousePos(const Vector2& point, HUDElement* element, float& ratio) const;
    // Returns the shown top-level element nearest to the starting element's position (a corner of the viewport
    // without one) among those strictly beyond it in the direction; null when there is none.
    HUDElement* FindNextFocusableElement(HUDElement* from, Direction direction) const;
    // False: the HUD has no navigation points; the outputs are left as they are.
    bool FindUnderCursorNavPoint(const Vector2&, u32&, u32&) { return false; }

    // The steps of the input pass: sampling the device, the elements' reactions, and the AI's input messages.
    void UpdateFromInput_Filters(INPDevice* device);
    // Lets the focused element take keys and the elements under the cursor take the mouse; calls their actions.
    void UpdateFromInput_Common();
    // Hands the pass's input to the local user's AI models: every change to every model with its handler while
    // there is no binding, else only the bound events to the bound models.
    void UpdateFromInput_Mapping();
    // Sends every input change of the pass to each model of the local user that has its handler.
    void UpdateFromInput_AutoMapping();
    // The senders of the automatic mapping: each sends its handler's message, with the numbers read from the pass's
    // input state, to each model of the user that has that handler, in the order of the user's AI controller.
    void SendMessage_onMouseMove(MessageManager* messages, const GamePlayer* user);
    void SendMessage_onMouseButtonDown(MessageManager* messages, const GamePlayer* user, unsigned int button);
    void SendMessage_onMouseButtonUp(MessageManager* messages, const GamePlayer* user, unsigned int button);
    void SendMessage_onMouseWheel(MessageManager* messages, const GamePlayer* user, float delta);
    void SendMessage_onKeyboardKeyDown(MessageManager* messages, const GamePlayer* user, unsigned int key);
    void SendMessage_onKeyboardKeyUp(MessageManager* messages, const GamePlayer* user, unsigned int key);
    void SendMessage_onJoypadStickMove(MessageManager* messages, const GamePlayer* user, unsigned int joypad,
                                       unsigned int stick);
    void SendMessage_onJoypadMove(MessageManager* messages, const GamePlayer* user, unsigned int joypad,
                                  unsigned int part);
    void SendMessage_onJoypadIRMove(MessageManager* messages, const GamePlayer* user, unsigned int joypad,
                                    unsigned int sensor);
    void SendMessage_onJoypadButtonDown(MessageManager* messages, const GamePlayer* user, unsigned int joypad,
                                        unsigned int button);
    void SendMessage_onJoypadButtonUp(MessageManager* messages, const GamePlayer* user, unsigned int joypad,
                                      unsigned int button);
    void SendMessage_onTouchSequenceBegin(MessageManager* messages, const GamePlayer* user);
    void SendMessage_onTouchSequenceChange(MessageManager* messages, const GamePlayer* user);
    void SendMessage_onTouchSequenceEnd(MessageManager* messages, const GamePlayer* user);
    // Returns whether key 0 to 255 is in one of the 256-bit key sets.
    static bool IsKeyInSet(const u32* set, u32 key) { return (set[key >> 5] >> (key & 31)) & 1u; }

    // Sorts the top-level elements, then every registered container's children, by z-order.
    void SortElementsByZOrder();
    // Sorts one container's children by z-order, and theirs below; nothing for another type.
    void SortChildElementsByZOrder(HUDElement* element);
    // Puts an element whose z-order went from `previousZOrder` to its current one at its sorted place, as sorting
    // the whole tree would.
    void SortElementAfterZOrderChange(HUDElement* element, u8 previousZOrder);
    // Puts a top-level element at its z-order place, after its equals; false when the list cannot grow.
    bool InsertRootElementInZOrder(HUDElement* element);
    // Takes an element out of the top-level list; false when it was not there.
    bool RemoveRootElement(const HUDElement* element);
    // Orders two element pointers held in an array: z-order, then previous place, then address; never 0.
    static int SortElementsByZOrderFunc(const void* a, const void* b);

    // Returns the index of a pointer in a list, or kNotFound.
    template <class T>
    static u32 FindInList(const Array<T*>& list, const T* item);
    // Removes a pointer from a list, keeping the others' order; false when it was not there.
    template <class T>
    static bool RemoveFromList(Array<T*>& list, const T* item);
    // What FindInList answers for a pointer not in the list.
    static constexpr u32 kNotFound = 0xFFFFFFFF;

    HUDTagTable<HUDElement*> oTaggedElements;  // by tag, hashed
    HUDTagTable<HUDAction*> oTaggedActions;
    HUDTagTable<HUDTimer*> oTaggedTimers;
    IntegerHashTable64<HUDElement*> oElements;  // by full address
    IntegerHashTable64<HUDAction*> oActions;
    IntegerHashTable64<HUDTimer*> oTimers;
    Array<HUDElement*> aModalElements;  // the last is the innermost
    Array<HUDElement*> aRootElements;   // top-level elements drawn on screen, in z-order
    Array<HUDAction*> aRunningActions;  // in call order
    Array<HUDAction*> aActionsToStop;   // deferred stops
    Array<HUDAction*> aWorkActions;
    Array<HUDElement*> aWorkElements;
    Array<HUDTimer*> aWorkTimers;
    StringHashTable<HUDOutput*> oOffscreenOutputs;
    Array<InputBinding> aInputBindings;
    HUDElement* pHoveredElement;
    HUDElement* pLastFocusedElement;
    HUDElement* pFocusedElement;
    HUDElement* pClickedElement;
    HUDElement* pPressedElement;
    u32 iPressedSubElement;
    float fDragOffset;
    u32 iUnderCursorSubElement;
    s32 iUnderCursorItem;
    HUDElement* pUnderCursorElement;
    Vector2 oLeftButtonDownPosition;
    Vector2 oRightButtonDownPosition;
    Vector2 oMiddleButtonDownPosition;
    Vector2 oCursorPosition;
    Vector2 oLastCursorPosition;
    Vector2 aJoypadStickL[kJoypadCount];
    Vector2 aLastJoypadStickL[kJoypadCount];
    Vector2 aJoypadStickR[kJoypadCount];
    Vector2 aLastJoypadStickR[kJoypadCount];
    u16 aLastJoypadButtons[kJoypadCount];
    u16 aJoypadButtons[kJoypadCount];
    Vector3 aJoypadPart0Axes[kJoypadCount];
    Vector3 aLastJoypadPart0Axes[kJoypadCount];
    Vector3 aJoypadPart1Axes[kJoypadCount];
    Vector3 aLastJoypadPart1Axes[kJoypadCount];
    Vector3 aJoypadIRPoints[kJoypadCount][kJoypadIRPointCount];
    Vector3 aLastJoypadIRPoints[kJoypadCount][kJoypadIRPointCount];
    u32 bKeyboardHandled;
    u32 bMouseHandled;
    u32 bJoypadHandled;
    u8 iJoypadSettlingPasses;  // passes the pads are still sampled for after they went away
    u8 iCursorShape;        // CursorShapeType the host shows
    u8 iForcedCursorShape;  // used in place of the automatic shape unless kCursorShapeNone
    u32 bCursorVisible;
    u32 bMouseInsideWindow;
    u32 bLeftButtonDown;
    u32 bRightButtonDown;
    u32 bMiddleButtonDown;
    u32 bLeftButtonPressed;
    u32 bRightButtonPressed;
    u32 bMiddleButtonPressed;
    u32 bLeftButtonReleased;
    u32 bRightButtonReleased;
    u32 bMiddleButtonReleased;
    s8 iMouseWheel;
    u32 bTouchSequenceBegan;
    u32 bTouchesChanged;
    u32 bTouchSequenceEnded;
    INPDevice::Touch aTouches[kTouchCount];
    INPDevice::Touch aLastTouches[kTouchCount];
    u32 oKeysDown[kKeyWordCount];
    u32 oKeysPressed[kKeyWordCount];
    u32 oKeysReleased[kKeyWordCount];
    Array<INPDevice::KeyboardEvent> aKeyboardEvents;
    u32 bSkipNextCursorMove;
    u32 bCursorMoved;
    u32 aJoypadStickLMoved[kJoypadCount];
    u32 aJoypadStickRMoved[kJoypadCount];
    u32 aJoypadPart0AxesMoved[kJoypadCount];
    u32 aJoypadPart1AxesMoved[kJoypadCount];
    u32 aJoypadIRPointsMoved[kJoypadCount];
    float fViewportAspectRatio;
    float fViewportAspectRatioInverse;  // height over width: what the element coordinates use
    float fWaveTime;
    GFXFont* pDefaultFont;  // counted
    GFXColor oDefaultTextShadowColor;
    Vector3 oCursorRayOrigin;
    Vector3 oCursorRayEnd;
    SoundBank* pSoundBank;       // counted
    Array<s32> aSoundChannels;   // per sound ID, the channel playing it or -1
    HUDAction* pDefaultOnClickAction;
    HUDAction* pDefaultOnClickedAction;
    u32 iFrameSerial;  // counts the frames run, so that an action runs at most once in each

private:
    // The passes of InstanciateTemplate, in their order; `prefix` is the instance name and ".".
    void InstanciateElements(const HUDTemplate& hudTemplate, const String& prefix);
    void LinkContainers(const HUDTemplate& hudTemplate, const String& prefix);
    void InstanciateTimers(const HUDTemplate& hudTemplate, const String& prefix);
    void InstanciateActions(const HUDTemplate& hudTemplate, const String& prefix);
    void CompileActions(const HUDTemplate& hudTemplate, const String& prefix);
    void LinkElementActions(const HUDTemplate& hudTemplate, const String& prefix);
    void LinkTimerActions(const HUDTemplate& hudTemplate, const String& prefix);
    // Compiles one command text into the action; false, with a warning and nothing appended, for a text that is
    // not a well-formed command.
    bool CompileCommand(HUDAction* action, const String& command, const String& prefix, const String& actionName);
    // Turns every handle to a destroyed object inside the actions' byte code into a null handle.
    void ForgetHandleInActions(const void* object);
    // Registry key of an object: its full address.
    static u64 Key(const void* object) { return static_cast<u64>(reinterpret_cast<uintptr_t>(object)); }
    // Returns the index of an element in a list in z-order, the element being placed there by `zOrder`; kNotFound
    // when it is not where that z-order puts it.
    static u32 FindInZOrderedList(const Array<HUDElement*>& list, const HUDElement* element, u8 zOrder);
    // Sorts one list of elements by z-order, numbering them first.
    static void SortListByZOrder(Array<HUDElement*>& list);
    // Clears every input-state pointer to the element.
    void ForgetElement(const HUDElement* element);
    // Points every reference to the action the tree can see at the destroyed-action marker.
    void ForgetAction(const HUDAction* action);
    // Runs the walk over the running actions.
    void RunActions(float dt);
    // Destroys every action and timer.
    void DestroyAllActionsAndTimers();
    // Returns whether the focused element may keep the focus: focusable, and it and its ancestors shown, active,
    // of some size and not transparent.
    bool IsFocusStillValid() const;
    // The parts of sampling, one device part each.
    void SampleKeyboard(INPDevice* device);
    void SampleMouse(INPDevice* device);
    void SampleJoypads(INPDevice* device);
    void SampleTouches(INPDevice* device);
    // The focused element's arrow keys, Return, typing and wheel.
    void UpdateFromInput_Keyboard();
    // Applies the pass's typing to the focused edit box.
    void UpdateFromInput_Typing(HUDElement* edit);
    // The mouse steps of the element pass.
    void UpdateFromInput_Mouse();
    // Casts the picking ray through the cursor from the user's camera; unchanged without one.
    void ComputeCursorRay();
    // Chooses the cursor shape the HUD requests.
    void ChooseCursorShape(bool reachable);
    // Hover, press, drag and release over an element that takes input.
    void HandleReachableCursor();
    // Press, drag and release over nothing, or outside the modal element.
    void HandleBlockedCursor(HUDElement* previousUnderCursor);
    // What a press does to the element under the cursor.
    void PressElement(HUDElement* element);
    // What a release over the pressed element does to it.
    void ReleaseOverPressedElement();
    // Keeps a thumb drag of the pressed element going.
    void DragPressedElement();
    // Moves a list's scroll position with its thumb.
    void DragListThumb(HUDElement* list);
    // Sets a slider's value from the cursor; appends its on-value-changed action when the value changed.
    void DragSliderThumb(HUDElement* slider);
    // Returns the thumb's bottom and top and the track's bottom and top of a list's scroll bar, in viewport y.
    void GetListScrollBarY(const HUDElement* list, float& thumbBottom, float& thumbTop, float& trackBottom,
                           float& trackTop) const;
    // Returns whether an element takes the mouse: focusable, active and inside the innermost modal element.
    bool IsReachable(const HUDElement* element) const;
    // Box test of an element against a point of its parent space whose global aspect ratio is `ratio`.
    bool IsPointInElement(const Vector2& point, const HUDElement* element, float ratio) const;
    // Returns whether the search may find an element: registered, visible, not ignored, not transparent.
    bool IsSearchable(const HUDElement* element) const;
    // Appends an action to the pass's list when it is set.
    void CollectAction(HUDAction* action);

    // One input message: its handler and the numbers after the handler name (14 at most, for "onJoypadIRMove").
    struct InputMessage {
        explicit InputMessage(InputHandler handler = kInputHandlerMouseMove) : eHandler(handler), iCount(0) {}
        InputMessage& Add(float number) {
            aNumbers[iCount++] = number;
            return *this;
        }
        InputHandler eHandler;
        u32 iCount;
        float aNumbers[14];
    };
    // The messages of the pass's input state.
    InputMessage Make_onMouseMove() const;
    InputMessage Make_onMouseButton(InputHandler handler, u32 button) const;
    InputMessage Make_onKeyboardKey(InputHandler handler, u32 key) const;
    InputMessage Make_onJoypadStickMove(u32 joypad, u32 stick) const;
    InputMessage Make_onJoypadButton(InputHandler handler, u32 joypad, u32 button) const;
    // Adds the cursor ray's origin and its direction, (0, 0, 0) for a ray of no length.
    void AddCursorRay(InputMessage& message) const;
    // Whether a joypad's button went down or up in this pass.
    bool JoypadButtonWentDown(u32 joypad, u32 button) const;
    bool JoypadButtonWentUp(u32 joypad, u32 button) const;
    // Sends one binding's event, when it happened, to the model it names on its target.
    void SendBoundMessage(MessageManager& messages, const GamePlayer& user, const InputBinding& binding);
    // Sends the message to each model of the user that has its handler.
    static void SendToUser(MessageManager& messages, const GamePlayer& user, const InputMessage& message);
    // Sends the message to one model of a target under the given name, when the model has the handler.
    static void SendToModel(MessageManager& messages, const void* target, const AIModel* model, const char* modelName,
                            MessageManager::AIMessageType kind, const InputMessage& message);

    // Returns the channel slot of a sound ID the bank holds, made on demand; null without a bank, for an ID not
    // below the bank's limit, or when the slots cannot grow.
    s32* GetSoundChannelSlot(u32 soundID);

    // Returns the output listing the element first in name order, with its index; null when none does.
    HUDOutput* FindElementOutput(const HUDElement* element, u32& index) const;

    bool bRootElementsUnsorted;  // outputs gave elements back at the end of the top-level list
};

template <class T>
u32 HUDTree::FindInList(const Array<T*>& list, const T* item) {
    const u32 count = list.GetCount();
    for (u32 i = 0; i < count; ++i) {
        if (list[i] == item) return i;
    }
    return kNotFound;
}

template <class T>
bool HUDTree::RemoveFromList(Array<T*>& list, const T* item) {
    const u32 index = FindInList(list, item);
    if (index == kNotFound) return false;
    list.RemoveAt(index, 1);
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
