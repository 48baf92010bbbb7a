/*
 * Creates, registers, looks up and destroys the objects of a HUD tree. A new object goes into its
 * kind's address registry and, if it has a tag, into that kind's tag table; the registry then
 * decides whether a plain pointer may still be used. Destruction runs the other way: the object
 * leaves the registries and lists first, the references to it are then cleared or redirected, and
 * its memory is freed last. Reset does this for the whole tree at once, elements before actions
 * and timers, and CheckValidity reports references that no longer lead to a registered object.
 */
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include <algorithm>
#include <cfloat>
#include <new>

namespace Veltane {
namespace EngineCore {

namespace {

// The game option that asks for a virtual keyboard over focused edit boxes.
const u32 kOptionAutomaticVirtualKeyboard = 13;

// What references to a destroyed action are turned into: an address no action ever has, so the reference never
// reaches an action created later at the freed address, and the validity report still sees it.
alignas(16) const u8 kDestroyedActionMarker[16] = {};
// The result is not null, so a plain null test lets it through. It must never be dereferenced or
// written to; ask IsActionRegistered before using any stored action pointer.
HUDAction* DestroyedAction() { return reinterpret_cast<HUDAction*>(const_cast<u8*>(kDestroyedActionMarker)); }

// Allocates and constructs one T from the engine heap; null when the heap refuses.
template <class T>
T* NewObject() {
    T* object = nullptr;
    Memory::Alloc(object, true, __FILE__, __LINE__, 0);
    return object;
}

// Adds a tag to a kind's tag table: false for a null tag, false with the could-not-tag warning when the table
// refuses.
template <class T>
bool TagObject(HUDTagTable<T*>& table, T* object, const char* tag, const char* kind) {
    // A null tag means the object stays untagged, which is no error and logs nothing.
    if (!tag) return false;
    if (table.Add(String(tag), object)) return true;
    Log::WarningF(kLogCategoryNone, "Could not tag %s : tag '%s' already in use", kind, tag);
    return false;
}

// Returns whether a tag is already taken, with the could-not-create warning.
template <class T>
bool IsTagInUse(const HUDTagTable<T*>& table, const char* tag, const char* kind) {
    // Get answers with a pointer to the stored value, so null means the tag is free. A null tag is
    // never in use, and any number of untagged objects can exist together.
    if (!tag || !table.Get(String(tag))) return false;
    Log::WarningF(kLogCategoryNone, "Could not create %s : tag '%s' already in use", kind, tag);
    return true;
}

// Logs, in key order, every tag of a kind whose object is no longer registered; false when there is one. Only the
// broken tags are put in order, so a sound tree costs one walk; one the list cannot take is logged at once.
template <class T, class IsRegistered>
bool CheckTags(const HUDTagTable<T*>& table, IsRegistered isRegistered, const char* format) {
    bool sound = true;
    // Holds pointers to the table's own keys instead of copies, so the table must not change
    // before the last loop has logged them.
    Array<const String*> broken;
    table.ForEach([&](const String& tag, const T* object) {
        if (isRegistered(object)) return;
        sound = false;
        if (broken.Add(&tag) == Array<const String*>::kInvalidIndex)
            Log::WarningF(kLogCategoryDebug, format, tag.CStr());
    });
    const String** begin = broken.GetData();
    std::sort(begin, begin + broken.GetCount(),
              [](const String* a, const String* b) { return HashTableKey<String>::Less(*a, *b); });
    for (u32 i = 0; i < broken.GetCount(); ++i) Log::WarningF(kLogCategoryDebug, format, broken[i]->CStr());
    return sound;
}

// Prints an address whole, whatever the width of a pointer.
unsigned long long AddressOf(const void* object) {
    // The callers print this with %#.16llx, which pads to sixteen digits: address 0x1234 appears
    // as 0x0000000000001234.
    return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object));
}

}  // namespace

// Both aspect ratios start at 1, so they hold a usable value before the viewport is read at the
// end of the body. bSkipNextCursorMove starts at 1 because the first input pass has no earlier
// cursor position to compare with.
HUDTree::HUDTree()
    : pHoveredElement(nullptr),
      pLastFocusedElement(nullptr),
      pFocusedElement(nullptr),
      pClickedElement(nullptr),
      pPressedElement(nullptr),
      iPressedSubElement(kSubElementNone),
      fDragOffset(0.0f),
      iUnderCursorSubElement(kSubElementNone),
      iUnderCursorItem(-1),
      pUnderCursorElement(nullptr),
      aLastJoypadButtons(),
      aJoypadButtons(),
      bKeyboardHandled(0),
      bMouseHandled(0),
      bJoypadHandled(0),
      iJoypadSettlingPasses(0),
      iCursorShape(kCursorShapeDefault),
      iForcedCursorShape(kCursorShapeNone),
      bCursorVisible(1),
      bMouseInsideWindow(0),
      bLeftButtonDown(0),
      bRightButtonDown(0),
      bMiddleButtonDown(0),
      bLeftButtonPressed(0),
      bRightButtonPressed(0),
      bMiddleButtonPressed(0),
      bLeftButtonReleased(0),
      bRightButtonReleased(0),
      bMiddleButtonReleased(0),
      iMouseWheel(0),
      bTouchSequenceBegan(0),
      bTouchesChanged(0),
      bTouchSequenceEnded(0),
      aTouches(),
      aLastTouches(),
      oKeysDown(),
      oKeysPressed(),
      oKeysReleased(),
      bSkipNextCursorMove(1),
      bCursorMoved(0),
      aJoypadStickLMoved(),
      aJoypadStickRMoved(),
      aJoypadPart0AxesMoved(),
      aJoypadPart1AxesMoved(),
      aJoypadIRPointsMoved(),
      fViewportAspectRatio(1.0f),
      fViewportAspectRatioInverse(1.0f),
      fWaveTime(0.0f),
      pDefaultFont(nullptr),
      oDefaultTextShadowColor(0),
      pSoundBank(nullptr),
      pDefaultOnClickAction(nullptr),
      pDefaultOnClickedAction(nullptr),
      iFrameSerial(0),
      bRootElementsUnsorted(false) {
    // Current and last axes start equal, so the starting values by themselves show no motion.
    for (u32 joypad = 0; joypad < kJoypadCount; ++joypad) {
        // The motion axes rest pointing down the z axis; no infrared point is seen until the device reports one.
        aJoypadPart0Axes[joypad] = aLastJoypadPart0Axes[joypad] = Vector3(0.0f, 0.0f, 1.0f);
        aJoypadPart1Axes[joypad] = aLastJoypadPart1Axes[joypad] = Vector3(0.0f, 0.0f, 1.0f);
        for (u32 point = 0; point < kJoypadIRPointCount; ++point) {
            aJoypadIRPoints[joypad][point] = Vector3(FLT_MAX, FLT_MAX, FLT_MAX);
            aLastJoypadIRPoints[joypad][point] = Vector3(0.0f, 0.0f, 0.0f);
        }
    }
    UpdateCurrentViewportInfos();
}

HUDTree::~HUDTree() {
    // Reset is virtual, but by now a derived class's part is already gone, so the qualified name
    // says plainly which version runs. It must come before the lists give up their storage,
    // because it finds the objects to free through them.
    HUDTree::Reset();
    oTaggedElements.RemoveAll(true);
    oTaggedActions.RemoveAll(true);
    oTaggedTimers.RemoveAll(true);
    oElements.RemoveAll(true);
    oActions.RemoveAll(true);
    oTimers.RemoveAll(true);
    aModalElements.RemoveAll(true);
    aRootElements.RemoveAll(true);
    aRunningActions.RemoveAll(true);
    aActionsToStop.RemoveAll(true);
    aWorkActions.RemoveAll(true);
    aWorkElements.RemoveAll(true);
    aWorkTimers.RemoveAll(true);
    oOffscreenOutputs.RemoveAll(true);
    aInputBindings.RemoveAll(true);
    aKeyboardEvents.RemoveAll(true);
    aSoundChannels.RemoveAll(true);
}

// Registries ----------------------------------------------------------------------------------------------------

HUDElement* HUDTree::CreateElement(HUDElement::Type type, const char* tag) {
    // Testing the tag before allocating means a duplicate has nothing to undo.
    if (IsTagInUse(oTaggedElements, tag, "component")) return nullptr;
    HUDElement* element = NewObject<HUDElement>();
    // Without a place in both lists the element could be neither found nor drawn: creating it fails as a whole.
    if (!element || !oElements.Add(Key(element), element)) {
        Log::Warning(kLogCategoryNone, "Could not create component : no memory left");
        Memory::Free(element);
        return nullptr;
    }
    element->SetType(type);
    element->pTree = this;
    if (!InsertRootElementInZOrder(element)) {
        Log::Warning(kLogCategoryNone, "Could not create component : no memory left");
        // The registry entry has to go before the memory does. Otherwise the freed address would
        // still pass IsElementRegistered, and an object later placed there could be mistaken for
        // this one.
        oElements.Remove(Key(element));
        Memory::Free(element);
        return nullptr;
    }
    // The tag is kept in the element as well, so that DestroyElement can remove the table entry by
    // key and GetElementTag needs no search. If the table refuses the tag, the element is still
    // returned, only untagged.
    if (TagObject(oTaggedElements, element, tag, "component")) {
        element->oTag = tag;
        element->bTagged = true;
    }
    return element;
}

HUDAction* HUDTree::CreateAction(const char* tag) {
    if (IsTagInUse(oTaggedActions, tag, "action")) return nullptr;
    HUDAction* action = NewObject<HUDAction>();
    // An action has just this one registry to enter, so on failure freeing it is the whole undo.
    if (!action || !oActions.Add(Key(action), action)) {
        Log::Warning(kLogCategoryNone, "Could not create action : no memory left");
        Memory::Free(action);
        return nullptr;
    }
    action->pTree = this;
    // The result is ignored on purpose of the contract: an action whose tag is refused stays
    // registered and is returned without a tag.
    TagObject(oTaggedActions, action, tag, "action");
    return action;
}

HUDTimer* HUDTree::CreateTimer(const char* tag) {
    if (IsTagInUse(oTaggedTimers, tag, "timer")) return nullptr;
    HUDTimer* timer = NewObject<HUDTimer>();
    if (!timer || !oTimers.Add(Key(timer), timer)) {
        Log::Warning(kLogCategoryNone, "Could not create timer : no memory left");
        Memory::Free(timer);
        return nullptr;
    }
    // As with actions, the timer itself does not record its tag; only the table knows it.
    TagObject(oTaggedTimers, timer, tag, "timer");
    return timer;
}

void HUDTree::DestroyElement(HUDElement* element) {
    // The check compares addresses and does not read the object, so a pointer destroyed earlier is
    // turned away here instead of being freed twice.
    if (!IsElementRegistered(element)) return;
    // This comes first because an element in an off-screen output moves back to the top-level
    // list, from which the removal below then takes it. In the opposite order the list would keep
    // a pointer to freed memory.
    SetElementOffscreenOutput(element, String());
    oElements.Remove(Key(element));
    // Only an element without a parent can be in the top-level list.
    if (!element->pParent) RemoveRootElement(element);
    RemoveFromList(aModalElements, element);
    if (element->bTagged) oTaggedElements.Remove(element->oTag);
    ForgetElement(element);
    ForgetHandleInActions(element);
    // The destructor destroys the children through this same path, last first.
    Memory::Free(element);
}

// These pointers become null, unlike action references, which turn into the marker. Each one is
// compared separately, since a single element can be hovered, focused and pressed at the same
// time.
void HUDTree::ForgetElement(const HUDElement* element) {
    HUDElement** const pointers[] = {&pHoveredElement, &pLastFocusedElement, &pFocusedElement,
                                     &pClickedElement, &pPressedElement,     &pUnderCursorElement};
    for (HUDElement** pointer : pointers) {
        if (*pointer == element) *pointer = nullptr;
    }
}

void HUDTree::DestroyAction(HUDAction* action) {
    if (!IsActionRegistered(action)) return;
    // Leaving the registry first also keeps this action out of the walk in ForgetHandleInActions,
    // which visits the registered actions only.
    oActions.Remove(Key(action));
    RemoveFromList(aRunningActions, action);
    // A deferred stop still waiting for this action is dropped too, so the end of the frame does
    // not meet a freed pointer.
    RemoveFromList(aActionsToStop, action);
    // The action does not know its tag, so the entry is looked up by value instead of by key.
    oTaggedActions.RemoveValue(action);
    ForgetAction(action);
    ForgetHandleInActions(action);
    Memory::Free(action);
}

// Visits every registered action, so each single destruction costs time in proportion to their
// number.
void HUDTree::ForgetHandleInActions(const void* object) {
    for (u32 i = 0; i < oActions.GetCount(); ++i) oActions.GetValueAt(i)->ForgetHandle(object);
}

void HUDTree::ForgetAction(const HUDAction* action) {
    for (u32 i = 0; i < oElements.GetCount(); ++i) {
        HUDElement* element = oElements.GetValueAt(i);
        // All ten slots are compared whatever the element's type, because a slot can hold an
        // action even when that type does not use it.
        HUDAction** const slots[] = {&element->pPrimaryAction,     &element->pSecondaryAction,
                                     &element->pOnKeyUpAction,     &element->pOnKeyDownAction,
                                     &element->pOnKeyRightAction,  &element->pOnKeyLeftAction,
                                     &element->pOnGainFocusAction, &element->pOnLoseFocusAction,
                                     &element->pOnMouseEnterAction, &element->pOnMouseLeaveAction};
        for (HUDAction** slot : slots) {
            if (*slot == action) *slot = DestroyedAction();
        }
    }
    for (u32 i = 0; i < oTimers.GetCount(); ++i) {
        HUDTimer* timer = oTimers.GetValueAt(i);
        if (timer->pOnTickAction == action) timer->pOnTickAction = DestroyedAction();
    }
    // The tree-wide defaults are stored unchecked by their setters, so they can name any action
    // and need the same treatment as the slots.
    if (pDefaultOnClickAction == action) pDefaultOnClickAction = DestroyedAction();
    if (pDefaultOnClickedAction == action) pDefaultOnClickedAction = DestroyedAction();
}

void HUDTree::DestroyTimer(HUDTimer* timer) {
    if (!IsTimerRegistered(timer)) return;
    oTimers.Remove(Key(timer));
    oTaggedTimers.RemoveValue(timer);
    // Nothing else in the tree points at a timer, so the byte code of the actions is the last
    // place to clear.
    ForgetHandleInActions(timer);
    Memory::Free(timer);
}

HUDAction* HUDTree::GetActionFromTag(const char* tag) const {
    // The table returns the address of its stored pointer, or null for an unknown tag, hence the
    // second dereference.
    HUDAction* const* action = oTaggedActions.Get(String(tag));
    return action ? *action : nullptr;
}

const char* HUDTree::GetElementTag(const HUDElement* element) const {
    if (!IsElementRegistered(element) || !element->bTagged) return nullptr;
    return element->oTag.CStr();
}

bool HUDTree::CheckValidity() const {
    // Every section runs even after one has failed: &= does not short-circuit, so a single call
    // reports all the kinds of broken reference.
    bool valid = CheckTags(
        oTaggedElements, [this](const HUDElement* element) { return IsElementRegistered(element); },
        "Component with tagged as '%s' has been destroyed but is already referenced");
    valid &= CheckTags(
        oTaggedActions, [this](const HUDAction* action) { return IsActionRegistered(action); },
        "Action with tagged as '%s' has been destroyed but is already referenced");
    valid &= CheckTags(
        oTaggedTimers, [this](const HUDTimer* timer) { return IsTimerRegistered(timer); },
        "Timer with tagged as '%s' has been destroyed but is already referenced");
    for (u32 i = 0; i < oElements.GetCount(); ++i) {
        const HUDElement* element = oElements.GetValueAt(i);
        // The parent pointer is only looked up by address and never followed, so the test also
        // works when the parent's memory is gone.
        if (element->pParent && !IsElementRegistered(element->pParent)) {
            Log::WarningF(kLogCategoryDebug,
                          "Component %#.16llx has a parent that have been destroyed but that is already referenced",
                          AddressOf(element));
            valid = false;
        }
    }
    for (u32 i = 0; i < oElements.GetCount(); ++i) {
        const HUDElement* element = oElements.GetValueAt(i);
        if (element->iType != HUDElement::kTypeContainer) continue;
        for (u32 c = 0; c < element->aChildren.GetCount(); ++c) {
            if (IsElementRegistered(element->aChildren[c])) continue;
            Log::WarningF(kLogCategoryDebug,
                          "Component %#.16llx has a child that have been destroyed but that is already referenced",
                          AddressOf(element));
            valid = false;
        }
    }
    for (u32 i = 0; i < oTimers.GetCount(); ++i) {
        const HUDTimer* timer = oTimers.GetValueAt(i);
        // A timer without an action is valid. One whose action was destroyed holds the marker,
        // which is not null and not registered, so it is reported here.
        if (!timer->pOnTickAction || IsActionRegistered(timer->pOnTickAction)) continue;
        Log::WarningF(kLogCategoryDebug, "Timer %#.16llx is referencing an action that has been destroyed",
                      AddressOf(timer));
        valid = false;
    }
    for (u32 i = 0; i < oElements.GetCount(); ++i) {
        const HUDElement* element = oElements.GetValueAt(i);
        // The first four entries are checked for every type, and the switch appends those the type
        // uses: a button ends with a count of 6, a list with 5, a container with 4. The array's
        // six places are the maximum, so a type with more references needs a larger array.
        const HUDAction* references[6] = {element->pOnGainFocusAction, element->pOnLoseFocusAction,
                                          element->pOnMouseEnterAction, element->pOnMouseLeaveAction};
        u32 count = 4;
        switch (element->iType) {
            case HUDElement::kTypeButton:
            case HUDElement::kTypeCheck:
                references[count++] = element->pPrimaryAction;
                references[count++] = element->pSecondaryAction;
                break;
            case HUDElement::kTypeList:
                references[count++] = element->pPrimaryAction;
                break;
            case HUDElement::kTypeEdit:
            case HUDElement::kTypeSlider:
                references[count++] = element->pSecondaryAction;
                break;
            default:
                break;
        }
        for (u32 r = 0; r < count; ++r) {
            if (!references[r] || IsActionRegistered(references[r])) continue;
            Log::WarningF(kLogCategoryDebug, "Component %#.16llx is referencing an action that has been destroyed",
                          AddressOf(element));
            valid = false;
        }
    }
    return valid;
}

// Focus and modal stack -----------------------------------------------------------------------------------------

bool HUDTree::SetFocusedElement(HUDElement* element) {
    // A destroyed element's pointer may be passed in: it is only looked up by address, and it
    // clears the focus just as null does.
    if (!element || !IsElementRegistered(element)) {
        pFocusedElement = nullptr;
        return true;
    }
    const u32 focusable = HUDElement::kFlagVisible | HUDElement::kFlagActive | HUDElement::kFlagFocusable;
    // All three bits are required; an element that is visible and focusable but not active is
    // refused. Only pFocusedElement changes here: no gain or lose focus action is called, and
    // pLastFocusedElement is left alone.
    if ((element->iFlags & focusable) != focusable) return false;
    pFocusedElement = element;
    return true;
}

bool HUDTree::EnterModalLoop(HUDElement* element) {
    if (!element || !IsElementRegistered(element)) return false;
    // An element already on the stack keeps its place and is not moved to the innermost position.
    return aModalElements.AddIfNotPresent(element);
}

bool HUDTree::LeaveModalLoop(HUDElement* element) {
    RemoveFromList(aModalElements, element);
    return true;
}

// Lifecycle -----------------------------------------------------------------------------------------------------

void HUDTree::Reset() {
    // Outputs go first because they hand their elements back to the top-level list, where the loop
    // below finds and frees them.
    DestroyAllOffscreenOutputs();
    // Each root element's destructor takes its children out of the registries; the roots go all together after.
    for (u32 i = 0; i < aRootElements.GetCount(); ++i) {
        HUDElement* element = aRootElements[i];
        Memory::Free(element);
    }
    // The false argument keeps the lists' storage for the next run; the destructor passes true to
    // release it.
    oElements.RemoveAll(false);
    oTaggedElements.RemoveAll(false);
    aRootElements.RemoveAll(false);
    aModalElements.RemoveAll(false);
    bRootElementsUnsorted = false;
    // Actions must outlive the elements: destroying a child goes through DestroyElement, which
    // walks the registered actions to clear handles.
    DestroyAllActionsAndTimers();
    aInputBindings.RemoveAll(false);
    fWaveTime = 0.0f;
    pHoveredElement = nullptr;
    pLastFocusedElement = nullptr;
    pFocusedElement = nullptr;
    pClickedElement = nullptr;
    pPressedElement = nullptr;
    pUnderCursorElement = nullptr;
    // The held-button states are cleared together with the pressed element, so the two agree when
    // the new run starts.
    bLeftButtonDown = 0;
    bRightButtonDown = 0;
    bMiddleButtonDown = 0;
    // The actions were freed without the marker being written anywhere, so these two would
    // otherwise keep freed addresses.
    pDefaultOnClickAction = nullptr;
    pDefaultOnClickedAction = nullptr;
    // Passing null gives up the counted reference, not just the pointer; the sound bank below is
    // handled the same way.
    SetDefaultFont(nullptr);
    SetSoundBank(nullptr);
}

// Frees the objects directly instead of through DestroyAction and DestroyTimer, which would remove
// entries from the registries during the walk and search all references for every object. Element
// slots are therefore not redirected, so the elements must already be gone, as they are in Reset.
void HUDTree::DestroyAllActionsAndTimers() {
    for (u32 i = 0; i < oActions.GetCount(); ++i) {
        HUDAction* action = oActions.GetValueAt(i);
        Memory::Free(action);
    }
    oActions.RemoveAll(false);
    aRunningActions.RemoveAll(false);
    // A deferred stop kept across the reset would stop an action created later at the same address.
    aActionsToStop.RemoveAll(false);
    oTaggedActions.RemoveAll(false);
    for (u32 i = 0; i < oTimers.GetCount(); ++i) {
        HUDTimer* timer = oTimers.GetValueAt(i);
        Memory::Free(timer);
    }
    oTimers.RemoveAll(false);
    oTaggedTimers.RemoveAll(false);
}

void HUDTree::SetCursorPosition(const Vector2& position) {
    INPDevice* input = Kernel::GetInstance()->pINPDevice;
    if (!input || !input->IsInitialized()) return;
    input->SetMousePos(position);
    // Without this the jump would count as a movement by the user in the next input pass. The
    // stored oCursorPosition is not touched here.
    bSkipNextCursorMove = 1;
}

// Defaults and queries ------------------------------------------------------------------------------------------

void HUDTree::SetDefaultFont(GFXFont* font) { HUDElement::SetCountedReference(pDefaultFont, font); }

void HUDTree::SetSoundBank(SoundBank* bank) { HUDElement::SetCountedReference(pSoundBank, bank); }

bool HUDTree::IsVirtualKeyboardNeeded() const {
    if (!pFocusedElement || pFocusedElement->iType != HUDElement::kTypeEdit) return false;
    const GameFactory* games = Kernel::GetInstance()->pGameFactory;
    // The index 0 used below is valid only when there is at least one game, so the count is tested
    // first.
    if (!games || games->GetGameCount() == 0) return false;
    const Game* game = games->GetGameAt(0);
    return game && game->GetOption(kOptionAutomaticVirtualKeyboard) != 0;
}

// Type 4 with filter 0x41 is stored as 0x04000041. Without the mask, filter 0x01000041 would turn
// type 4 into 0x05000041, which reads as type 5, a key release instead of a key press. Equal
// bindings are not merged, so forwarding the same event twice adds two entries.
void HUDTree::ForwardInputEvent(InputEventType type, u32 filter, u32 destination, const String& aiModel) {
    const u32 index = aInputBindings.AddEmpty(1, true);
    // When the list cannot grow, the binding is dropped without a warning, and the caller gets no
    // sign of it.
    if (index == Array<InputBinding>::kInvalidIndex) return;
    InputBinding& binding = aInputBindings[index];
    // The filter has the word's low 24 bits: a wider one must not change the event type above them.
    binding.iTypeAndFilter = (u32(type) << 24) | (filter & kInputFilterMask);
    binding.iDestination = destination;
    binding.oAIModel = aiModel;
}

}  // namespace EngineCore
}  // namespace Veltane
