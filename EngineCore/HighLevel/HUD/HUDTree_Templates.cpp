/*
 * Builds a live copy of a HUD template and takes it down again. Each object gets the tag
 * "instance.name", and that prefix is how later steps resolve descriptor names and how destruction
 * finds what belongs to the instance. Objects are created before anything refers to them:
 * elements, then container links, timers and empty actions, after which command texts are compiled
 * into the actions and events are linked to them. The member lists aWorkActions, aWorkElements and
 * aWorkTimers are scratch space, cleared before they are filled.
 */
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace Veltane {
namespace EngineCore {

namespace {

// The longest string argument a command text hands to the byte code.
const u32 kMaxStringArgument = 1023;
// Milliseconds to the seconds a timer keeps.
const float kMillisecondsToSeconds = 0.001f;
// Bits of an element descriptor's flags.
const u32 kDescVisible = 0x01;
const u32 kDescActive = 0x02;
// These bits have the same positions in a descriptor and in an element, so they are copied through
// the mask; the visible and active bits go through setters instead.
const u32 kDescCopiedFlags =
    HUDElement::kFlagAspectInvariant | HUDElement::kFlagTextAntialiasing | HUDElement::kFlagIgnoredByMouse;
// Bits of a list descriptor's flags.
const u8 kDescListSingleSelection = 0x01;
const u8 kDescListSmoothScrolling = 0x02;
// Set means off: this bit and the toggling one are inverted when applied.
const u8 kDescListSelectionDisabled = 0x04;
const u8 kDescListMouseWheel = 0x08;
const u8 kDescListTogglingDisabled = 0x10;

// Argument kinds of a command text.
enum TextArgumentKind : s32 {
    kTextNumber = 1,
    kTextString = 2,
    kTextBoolean = 3,
    // This kind and the next two hold a descriptor name without the instance prefix; compiling
    // turns it into a pointer.
    kTextElement = 4,
    kTextTimer = 5,
    kTextAction = 6,
    // Parsed and compiled exactly like kTextNumber.
    kTextNumberToo = 7,
    kTextRuntime = 8
};

// One argument of a command text, checked before anything is compiled.
struct TextArgument {
    s32 iKind;
    u32 iStart;   // of the argument text within the command text
    u32 iLength;
    // Set for the two number kinds alone.
    float fNumber;
    // Set for the boolean and runtime kinds alone.
    s32 iInteger;
};
// A command text with more arguments than this is refused: no producer writes so many.
const u32 kMaxTextArguments = 64;

// Reads a decimal integer at `text[at]` (an optional sign, then digits), as "%d" does; false when there is none or
// it does not fit an int.
bool ReadInteger(const String& text, u32& at, s32& value) {
    const char* start = text.CStr() + at;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would look
    // like a failure here.
    errno = 0;
    const long long number = std::strtoll(start, &end, 10);
    // The number is read as long long so that a value too large for an int is seen and refused
    // instead of cut. On failure both at and value keep what they had.
    if (end == start || errno == ERANGE || number < INT_MIN || number > INT_MAX) return false;
    at += u32(end - start);
    value = s32(number);
    return true;
}

// Reads one character `c` at `text[at]`.
bool ReadChar(const String& text, u32& at, char c) {
    // The position moves on a match alone, which lets ParseCommandText chain these calls and stop
    // at the first mismatch.
    if (at >= text.GetLength() || text.CStr()[at] != c) return false;
    ++at;
    return true;
}

// The n characters of an argument as a string of their own.
String ArgumentText(const String& command, const TextArgument& argument) {
    String text;
    text.AddData(argument.iLength, command.CStr() + argument.iStart);
    return text;
}

// Parses the number or integer an argument of its kind holds; false when it holds none.
bool ParseArgumentValue(const String& command, TextArgument& argument) {
    // Parsing a copy keeps the read within the declared length: with a length of 2, the text 123
    // gives 12.
    const String text = ArgumentText(command, argument);
    switch (argument.iKind) {
        case kTextNumber:
        case kTextNumberToo: {
            const char* start = text.CStr();
            char* end = nullptr;
            argument.fNumber = std::strtof(start, &end);
            // At least one character must have been read; whatever follows the number is ignored,
            // so 1.5x gives 1.5.
            return end != start;
        }
        case kTextBoolean:
        case kTextRuntime: {
            u32 at = 0;
            return ReadInteger(text, at, argument.iInteger);
        }
        // Strings and names need no parsing. An unknown kind passes too, and CompileCommand pushes
        // nothing for it.
        default:
            return true;
    }
}

// Splits a command text into its code and arguments; false, with the reason, for a text that must be dropped.
bool ParseCommandText(const String& command, s32& code, TextArgument* arguments, u32& count, const char*& reason) {
    // The text is a command code in angle brackets, then for each argument a bracketed kind and
    // length followed by that many characters. An argument head of 2,5 before the word Hello is
    // thus a string of five characters.
    u32 at = 0;
    count = 0;
    if (!ReadChar(command, at, '<') || !ReadInteger(command, at, code) || !ReadChar(command, at, '>')) {
        reason = "no command head";
        return false;
    }
    // Checked here because CompileCommand casts the code straight to a command type.
    if (code < HUDAction::kFirstCommand || code > HUDAction::kLastCommand) {
        reason = "unknown command code";
        return false;
    }
    const u32 length = command.GetLength();
    while (at < length) {
        TextArgument& argument = arguments[count];
        s32 size = 0;
        // Exactly 64 arguments fill the caller's array; the text is refused when a 65th begins.
        if (count == kMaxTextArguments) {
            reason = "too many arguments";
            return false;
        }
        if (!ReadChar(command, at, '<') || !ReadInteger(command, at, argument.iKind) || !ReadChar(command, at, ',') ||
            !ReadInteger(command, at, size) || !ReadChar(command, at, '>')) {
            reason = "bad argument head";
            return false;
        }
        // The sign is tested first, since a negative size would become a huge unsigned one. With a
        // text of 20 characters and the argument starting at 15, a size of 6 exceeds the 5 that
        // are left.
        if (size < 0 || u32(size) > length - at) {
            reason = "argument length outside the text";
            return false;
        }
        // The argument is stepped over by its length and not scanned, so it may itself contain
        // brackets and commas.
        argument.iStart = at;
        argument.iLength = u32(size);
        if (!ParseArgumentValue(command, argument)) {
            reason = "argument does not parse";
            return false;
        }
        at += u32(size);
        ++count;
    }
    // A command without arguments is valid and leaves count at 0.
    return true;
}

// Looks an object of the instance up by its descriptor name.
template <class T>
T* FindInInstance(const HUDTagTable<T*>& table, const String& prefix, const String& name) {
    // Null when the instance has no object of that name, so callers must test the result or be
    // able to take null.
    T* const* object = table.Get(prefix + name);
    return object ? *object : nullptr;
}

// Copies the text settings of a descriptor, marking the text layout stale when any changes.
void ApplyText(HUDElement* element, const HUDTemplate::TextDesc& text, bool withText) {
    // Must be worked out before the assignments below, which would make every comparison equal.
    const bool changed = element->fTextHeight != text.fHeight || element->fTextLetterSpacing != text.fLetterSpacing ||
                         element->fTextLineSpacing != text.fLineSpacing || element->iTextAlignmentH != text.iAlignmentH ||
                         element->iTextAlignmentV != text.iAlignmentV || element->iTextCase != text.iCase ||
                         element->iTextEncoding != text.iEncoding;
    // An edit passes false here because its text goes in through EditSetText.
    if (withText) element->SetText(text.oText);
    element->fTextHeight = text.fHeight;
    element->fTextLetterSpacing = text.fLetterSpacing;
    element->fTextLineSpacing = text.fLineSpacing;
    element->iTextAlignmentH = text.iAlignmentH;
    element->iTextAlignmentV = text.iAlignmentV;
    element->iTextCase = text.iCase;
    element->iTextEncoding = text.iEncoding;
    if (changed) element->MarkTextGeometryStale();
}

// Takes the element to be a list already; ApplyElementDesc calls it for that type alone.
void ApplyList(HUDElement* element, const HUDTemplate::ElementDesc& desc) {
    element->ListSetTextHeight(desc.fListTextHeight);
    element->ListSetTextLetterSpacing(desc.fListTextLetterSpacing);
    element->ListSetTextLineSpacing(desc.fListTextLineSpacing);
    element->ListSetTextLeftMargin(desc.fListTextLeftMargin);
    element->ListSetTextRightMargin(desc.fListTextRightMargin);
    element->ListSetTextCase(HUDElement::Case(desc.iListTextCase));
    element->ListSetTextEncoding(HUDElement::Encoding(desc.iListTextEncoding));
    element->ListSetTextFont(desc.pListFont);
    element->ListEnableMouseScrollWheel(desc.iListFlags & kDescListMouseWheel);
    element->ListEnableSingleSelection(desc.iListFlags & kDescListSingleSelection);
    element->ListEnableSmoothScrolling(desc.iListFlags & kDescListSmoothScrolling);
    // This bit and the toggling bit say what is disabled, while the setters take what is enabled.
    element->ListEnableSelection(!(desc.iListFlags & kDescListSelectionDisabled));
    element->ListEnableSingleSelectionToggling(!(desc.iListFlags & kDescListTogglingDisabled));
    element->ListSetItemsHeight(desc.fListItemsHeight);
    element->ListSetVScrollBarWidth(desc.fListVScrollBarWidth);
    element->ListSetVScrollBarArrowsHeight(desc.fListVScrollBarArrowsHeight);
    element->ListSetItemsBackgroundImage(desc.pListItemsBackgroundImage);
    element->ListSetItemsBackgroundImageSelected(desc.pListItemsBackgroundImageSelected);
    element->ListSetItemsBackgroundColorEven(desc.oListItemsBackgroundColorEven);
    element->ListSetItemsBackgroundColorOdd(desc.oListItemsBackgroundColorOdd);
    element->ListSetItemsBackgroundColorSelected(desc.oListItemsBackgroundColorSelected);
    element->ListSetItemsForegroundColorSelected(desc.oListItemsForegroundColorSelected);
    element->ListSetScrollBarBackgroundColor(desc.oListScrollBarBackgroundColor);
    element->ListSetScrollBarForegroundColor(desc.oListScrollBarForegroundColor);
    element->ListSetScrollBarArrowColor(desc.oListScrollBarArrowColor);
    GFXTexture* const* images = desc.apListScrollBarImages;
    element->ListSetScrollBarArrowTopImage(images[HUDTemplate::kListScrollBarArrowTop]);
    element->ListSetScrollBarArrowBottomImage(images[HUDTemplate::kListScrollBarArrowBottom]);
    element->ListSetScrollBarBackgroundTopImage(images[HUDTemplate::kListScrollBarBackgroundTop]);
    element->ListSetScrollBarBackgroundMiddleImage(images[HUDTemplate::kListScrollBarBackgroundMiddle]);
    element->ListSetScrollBarBackgroundBottomImage(images[HUDTemplate::kListScrollBarBackgroundBottom]);
    element->ListSetScrollBarForegroundTopImage(images[HUDTemplate::kListScrollBarForegroundTop]);
    element->ListSetScrollBarForegroundMiddleImage(images[HUDTemplate::kListScrollBarForegroundMiddle]);
    element->ListSetScrollBarForegroundBottomImage(images[HUDTemplate::kListScrollBarForegroundBottom]);
}

// Copies what the descriptor says into a new element: the common settings, then its type's.
void ApplyElementDesc(HUDElement* element, const HUDTemplate::ElementDesc& desc) {
    element->iOrigin = desc.iOrigin;
    element->oPosition = desc.oPosition;
    element->fRotation = desc.fRotation;
    element->SetSize(desc.oSize);
    element->SetVisible(desc.iFlags & kDescVisible);
    element->SetActive(desc.iFlags & kDescActive);
    const u32 aspectBefore = element->iFlags & HUDElement::kFlagAspectInvariant;
    // Bits outside the mask keep the element's own state, including what SetVisible and SetActive
    // have just set.
    element->iFlags = (element->iFlags & ~kDescCopiedFlags) | (desc.iFlags & kDescCopiedFlags);
    // The aspect flag changes an element's effective width, so text laid out under the other
    // setting no longer fits.
    if ((element->iFlags & HUDElement::kFlagAspectInvariant) != aspectBefore) element->MarkTextGeometryStale();
    element->SetOpacity(desc.iOpacity);
    element->oBackgroundImageUVOffset = desc.oBackgroundImageUVOffset;
    element->oBackgroundImageUVScale = desc.oBackgroundImageUVScale;
    element->iBackgroundImageAddressingModeU = desc.iBackgroundImageAddressingModeU;
    element->iBackgroundImageAddressingModeV = desc.iBackgroundImageAddressingModeV;
    element->oBackgroundColor = desc.oBackgroundColor;
    element->oForegroundColor = desc.oForegroundColor;
    element->oBorderColor = desc.oBorderColor;
    element->iFillMode = desc.iFillMode;
    element->iBlendMode = desc.iBlendMode;
    element->iShapeType = desc.iShapeType;
    element->fShapeRoundRectangleCornerRadius = desc.fCornerRadius;
    element->SetBackgroundImage(desc.pBackgroundImage);
    element->SetZOrder(desc.iZOrder);
    switch (desc.iType) {
        case HUDElement::kTypeButton:
            ApplyText(element, desc.oButton, true);
            element->ButtonSetFont(desc.oButton.pFont);
            break;
        case HUDElement::kTypeList:
            ApplyList(element, desc);
            break;
        case HUDElement::kTypeLabel:
            ApplyText(element, desc.oLabel, true);
            element->LabelSetFont(desc.oLabel.pFont);
            break;
        case HUDElement::kTypeEdit:
            // The content goes in first through the edit's own setter; ApplyText then adds the
            // layout settings without touching the text.
            element->EditSetText(desc.oEdit.oText);
            ApplyText(element, desc.oEdit, false);
            element->EditSetTextEncoding(HUDElement::Encoding(desc.oEdit.iEncoding));
            element->EditSetFont(desc.oEdit.pFont);
            break;
        case HUDElement::kTypeMovie:
            element->MovieSetClip(desc.pMovie);
            break;
        case HUDElement::kTypeProgress:
            element->iProgressValue = desc.iProgressValue;
            element->iProgressType = desc.iProgressType;
            break;
        case HUDElement::kTypeSlider: {
            // A slider keeps its type in the same field that a progress bar uses.
            element->iProgressType = desc.iSliderType;
            element->iSliderMin = desc.iSliderMin;
            element->iSliderMax = desc.iSliderMax;
            // Limited to the maximum first, then raised to the minimum: a minimum above the maximum wins.
            s16 value = desc.iSliderValue > desc.iSliderMax ? desc.iSliderMax : desc.iSliderValue;
            // With a minimum of 10, a maximum of 5 and a value of 7, the value drops to 5 and then
            // rises to 10.
            if (value < desc.iSliderMin) value = desc.iSliderMin;
            element->iSliderValue = value;
            element->SliderSetThumbImage(desc.pSliderThumbImage);
            break;
        }
        case HUDElement::kTypeRenderMap:
            element->RenderMapSetRenderMap(desc.pRenderMap);
            break;
        case HUDElement::kTypePixelMap:
            element->PixelMapSetPixelMap(desc.pPixelMap);
            break;
        case HUDElement::kTypeCheck:
            ApplyText(element, desc.oCheck, true);
            element->CheckSetCheckedIcon(desc.pCheckCheckedIcon);
            element->CheckSetUncheckedIcon(desc.pCheckUncheckedIcon);
            element->CheckSetFont(desc.oCheck.pFont);
            break;
        // Other types, containers among them, have nothing beyond the common settings.
        default:
            break;
    }
}

}  // namespace

// Instancing ------------------------------------------------------------------------------------------------------

bool HUDTree::InstanciateTemplate(HUDTemplate* hudTemplate, const char* instanceName) {
    // Null arguments are the sole cause of false: objects that could not be created and commands
    // that were dropped do not change the result.
    if (!hudTemplate || !instanceName) return false;
    String prefix(instanceName);
    // The dot ends the instance name, so that "menu" does not also match the tags of "menu2".
    prefix += ".";
    // Elements and timers must exist before CompileActions runs, because commands store pointers
    // to them.
    InstanciateElements(*hudTemplate, prefix);
    LinkContainers(*hudTemplate, prefix);
    InstanciateTimers(*hudTemplate, prefix);
    // The actions this call creates: a second instance under a used name must not add code to the first one's.
    aWorkActions.RemoveAll(false);
    InstanciateActions(*hudTemplate, prefix);
    CompileActions(*hudTemplate, prefix);
    // The list merely borrows the actions, so it is emptied as soon as compiling is done.
    aWorkActions.RemoveAll(false);
    LinkElementActions(*hudTemplate, prefix);
    LinkTimerActions(*hudTemplate, prefix);
    // Runs last, when the elements, timers and actions it may reach are compiled and linked.
    if (!hudTemplate->oInitialAction.IsEmpty())
        CallAction(FindInInstance(oTaggedActions, prefix, hudTemplate->oInitialAction));
    return true;
}

void HUDTree::InstanciateElements(const HUDTemplate& hudTemplate, const String& prefix) {
    for (u32 i = 0; i < hudTemplate.aElements.GetCount(); ++i) {
        const HUDTemplate::ElementDesc* desc = hudTemplate.aElements.GetValueAt(i);
        const String tag = prefix + hudTemplate.aElements.GetKeyAt(i);
        HUDElement* element = CreateElement(HUDElement::Type(desc->iType), tag.CStr());
        // A tag for which no element could be created is skipped; the rest of the template still
        // goes in.
        if (element) ApplyElementDesc(element, *desc);
    }
}

// A pass of its own, because a parent may come after its child in the template's table.
void HUDTree::LinkContainers(const HUDTemplate& hudTemplate, const String& prefix) {
    for (u32 i = 0; i < hudTemplate.aElements.GetCount(); ++i) {
        const HUDTemplate::ElementDesc* desc = hudTemplate.aElements.GetValueAt(i);
        if (desc->oParentTag.IsEmpty()) continue;
        HUDElement* container = FindInInstance(oTaggedElements, prefix, desc->oParentTag);
        HUDElement* element = FindInInstance(oTaggedElements, prefix, hudTemplate.aElements.GetKeyAt(i));
        // When either side is missing, the pair is left unlinked and the loop goes on.
        if (container && element) container->ContainerAddChild(element);
    }
}

void HUDTree::InstanciateTimers(const HUDTemplate& hudTemplate, const String& prefix) {
    for (u32 i = 0; i < hudTemplate.aTimers.GetCount(); ++i) {
        const String tag = prefix + hudTemplate.aTimers.GetKeyAt(i);
        HUDTimer* timer = CreateTimer(tag.CStr());
        // A period of 250 becomes a tick time of 0.25 seconds.
        if (timer) timer->fTickTime = float(hudTemplate.aTimers.GetValueAt(i)->iPeriod) * kMillisecondsToSeconds;
    }
}

void HUDTree::InstanciateActions(const HUDTemplate& hudTemplate, const String& prefix) {
    for (u32 i = 0; i < hudTemplate.aActions.GetCount(); ++i) {
        const String tag = prefix + hudTemplate.aActions.GetKeyAt(i);
        // A null result is added as well: CompileActions matches list entry i with descriptor i,
        // and a skipped entry would put later code into the wrong action.
        aWorkActions.Add(CreateAction(tag.CStr()));
    }
}

// Relies on aWorkActions as InstanciateActions has just filled it. All actions exist by now, so a
// command may name one that comes later in the table, or its own.
void HUDTree::CompileActions(const HUDTemplate& hudTemplate, const String& prefix) {
    const u32 count = hudTemplate.aActions.GetCount();
    // Without a slot per descriptor the list cannot say which actions are new: nothing is compiled then.
    if (aWorkActions.GetCount() != count) return;
    for (u32 i = 0; i < count; ++i) {
        HUDAction* action = aWorkActions[i];
        // No action was created for this descriptor, so its commands are left out.
        if (!action) continue;
        const Array<String>& commands = hudTemplate.aActions.GetValueAt(i)->aCommands;
        for (u32 c = 0; c < commands.GetCount(); ++c)
            CompileCommand(action, commands[c], prefix, hudTemplate.aActions.GetKeyAt(i));
    }
}

// Compiles one command text into the action. Returns false for a dropped command, which
// CompileActions ignores so that the action's other commands are still compiled.
bool HUDTree::CompileCommand(HUDAction* action, const String& command, const String& prefix, const String& actionName) {
    TextArgument arguments[kMaxTextArguments];
    u32 count = 0;
    s32 code = 0;
    const char* reason = nullptr;
    // The whole text is checked before BeginCommand, so a malformed one leaves no half-written
    // command in the action.
    if (!ParseCommandText(command, code, arguments, count, reason)) {
        Log::WarningF(kLogCategoryNone, "HUD action '%s%s' : command '%s' dropped (%s)", prefix.CStr(),
                      actionName.CStr(), command.CStr(), reason);
        return false;
    }
    action->BeginCommand(HUDAction::CommandType(code));
    for (u32 i = 0; i < count; ++i) {
        const TextArgument& argument = arguments[i];
        switch (argument.iKind) {
            case kTextNumber:
            case kTextNumberToo:
                action->PushCommandArgument(argument.fNumber);
                break;
            case kTextString: {
                String text;
                // Longer strings are cut, not refused: of 1500 characters the first 1023 are kept.
                text.AddData(argument.iLength < kMaxStringArgument ? argument.iLength : kMaxStringArgument,
                             command.CStr() + argument.iStart);
                action->PushCommandArgument(text.CStr());
                break;
            }
            case kTextBoolean:
                // Any value other than 0 counts as true.
                action->PushCommandArgument(argument.iInteger != 0);
                break;
            case kTextElement:
                // A name that is not found is pushed as a null pointer, which keeps the arguments
                // after it in their places.
                action->PushCommandArgument(
                    static_cast<const void*>(FindInInstance(oTaggedElements, prefix, ArgumentText(command, argument))));
                break;
            case kTextTimer:
                action->PushCommandArgument(
                    static_cast<const void*>(FindInInstance(oTaggedTimers, prefix, ArgumentText(command, argument))));
                break;
            case kTextAction:
                action->PushCommandArgument(
                    static_cast<const void*>(FindInInstance(oTaggedActions, prefix, ArgumentText(command, argument))));
                break;
            case kTextRuntime:
                // A runtime value is one byte: its low 8 bits.
                action->PushCommandRuntimeArgument(u8(u32(argument.iInteger)));
                break;
            default:
                break;
        }
    }
    action->EndCommand();
    return true;
}

// Runs after the actions exist and looks elements up by tag, so an element that already carried
// this tag is linked too.
void HUDTree::LinkElementActions(const HUDTemplate& hudTemplate, const String& prefix) {
    for (u32 i = 0; i < hudTemplate.aElements.GetCount(); ++i) {
        const HUDTemplate::ElementDesc* desc = hudTemplate.aElements.GetValueAt(i);
        HUDElement* element = FindInInstance(oTaggedElements, prefix, hudTemplate.aElements.GetKeyAt(i));
        if (!element) continue;
        // Only names the descriptor gives are resolved; an empty name leaves the link as it is.
        auto link = [&](HUDAction*& field, const String& name) {
            // A name that is given but not found sets the link to null, unlike an empty one.
            if (!name.IsEmpty()) field = FindInInstance(oTaggedActions, prefix, name);
        };
        link(element->pOnGainFocusAction, desc->oOnGainFocusAction);
        link(element->pOnLoseFocusAction, desc->oOnLoseFocusAction);
        link(element->pOnMouseEnterAction, desc->oOnMouseEnterAction);
        link(element->pOnMouseLeaveAction, desc->oOnMouseLeaveAction);
        switch (desc->iType) {
            case HUDElement::kTypeButton:
                // The two generic links change meaning with the type: click and clicked for a
                // button, checked and unchecked for a check box.
                link(element->pPrimaryAction, desc->oButtonOnClickAction);
                link(element->pSecondaryAction, desc->oButtonOnClickedAction);
                break;
            case HUDElement::kTypeList:
                // A list takes its action through a setter instead of a field, so the rule about
                // empty names is repeated here.
                if (!desc->oListOnSelectionChangedAction.IsEmpty())
                    element->ListSetOnSelectionChangedAction(
                        FindInInstance(oTaggedActions, prefix, desc->oListOnSelectionChangedAction));
                break;
            case HUDElement::kTypeEdit:
                // Edits and sliders use the secondary link for their change event and leave the
                // primary one alone.
                link(element->pSecondaryAction, desc->oEditOnChangedAction);
                break;
            case HUDElement::kTypeSlider:
                link(element->pSecondaryAction, desc->oSliderOnChangedAction);
                break;
            case HUDElement::kTypeCheck:
                link(element->pPrimaryAction, desc->oCheckOnCheckedAction);
                link(element->pSecondaryAction, desc->oCheckOnUncheckedAction);
                break;
            default:
                break;
        }
    }
}

void HUDTree::LinkTimerActions(const HUDTemplate& hudTemplate, const String& prefix) {
    for (u32 i = 0; i < hudTemplate.aTimers.GetCount(); ++i) {
        HUDTimer* timer = FindInInstance(oTaggedTimers, prefix, hudTemplate.aTimers.GetKeyAt(i));
        // Assigned without testing the name, so a tick action that is not found clears the link.
        if (timer)
            timer->pOnTickAction = FindInInstance(oTaggedActions, prefix, hudTemplate.aTimers.GetValueAt(i)->oTickAction);
    }
}

// Destruction -----------------------------------------------------------------------------------------------------

void HUDTree::DestroyTemplateInstance(const char* instanceName) {
    // A null name is ignored. A name without an instance matches no tag and leaves the tree as it
    // is.
    if (!instanceName) return;
    String prefix(instanceName);
    prefix += ".";
    aWorkActions.RemoveAll(false);
    aWorkElements.RemoveAll(false);
    aWorkTimers.RemoveAll(false);
    // Objects are gathered first and destroyed afterwards, so nothing is destroyed while ForEach
    // still walks a table.
    oTaggedElements.ForEach([&](const String& tag, HUDElement* element) {
        // Entries whose object is no longer registered are passed over before the tag is compared.
        if (IsElementRegistered(element) && tag.BeginsBy(prefix)) aWorkElements.Add(element);
    });
    oTaggedActions.ForEach([&](const String& tag, HUDAction* action) {
        if (IsActionRegistered(action) && tag.BeginsBy(prefix)) aWorkActions.Add(action);
    });
    oTaggedTimers.ForEach([&](const String& tag, HUDTimer* timer) {
        if (IsTimerRegistered(timer) && tag.BeginsBy(prefix)) aWorkTimers.Add(timer);
    });
    // Last first: an element destroyed with its container is no longer registered, and the call does nothing. The
    // tags are walked bucket by bucket; the order of destruction changes nothing of what is left.
    while (aWorkElements.GetCount() != 0) {
        // The pointer may be stale by now if a container took this element with it, so it must not
        // be dereferenced here before the call.
        DestroyElement(aWorkElements[aWorkElements.GetCount() - 1]);
        aWorkElements.RemoveAt(aWorkElements.GetCount() - 1, 1);
    }
    while (aWorkActions.GetCount() != 0) {
        DestroyAction(aWorkActions[aWorkActions.GetCount() - 1]);
        // Taking entries from the end means none has to be moved, and the list is empty once the
        // loop is done.
        aWorkActions.RemoveAt(aWorkActions.GetCount() - 1, 1);
    }
    while (aWorkTimers.GetCount() != 0) {
        DestroyTimer(aWorkTimers[aWorkTimers.GetCount() - 1]);
        aWorkTimers.RemoveAt(aWorkTimers.GetCount() - 1, 1);
    }
}

}  // namespace EngineCore
}  // namespace Veltane
