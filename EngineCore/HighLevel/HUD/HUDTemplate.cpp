#include "EngineCore/HighLevel/HUD/HUDTemplate.h"

#include "EngineCore/HighLevel/HUD/HUDTagFinder.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSourceFile = "EngineCore/HighLevel/HUD/HUDTemplate";

// The file version that brought each field; an older file leaves the field at its default.
const u8 kVersionFonts = 1;  // label, edit and button fonts, the edit's on-changed and the button's on-clicked
const u8 kVersionEventActions = 2;
const u8 kVersionButtonOnClick = 3;
const u8 kVersionCornerRadius = 4;
const u8 kVersionOrigin = 5;
const u8 kVersionListLook = 6;  // list images and colours
const u8 kVersionBlendMode = 7;
const u8 kVersionLineSpacing = 8;
const u8 kVersionAnnotation = 9;
const u8 kVersionScrollBarSize = 10;
const u8 kVersionUVAndEncoding = 11;  // background UV offset, scale and addressing, text encodings

// What an older file's missing fields become.
const float kDefaultCornerRadius = 0.05f;
const float kDefaultLineSpacing = 0.05f;
const float kDefaultScrollBarSize = 0.05f;
const u8 kAddressingClamp = 1;
const GFXColor kDefaultListItemsColor = 0x444444cc;
const GFXColor kDefaultListItemsColorSelected = 0x444444ff;
const GFXColor kDefaultListForegroundColorSelected = 0xffff00ff;
const GFXColor kDefaultScrollBarBackgroundColor = 0x000000ff;
const GFXColor kDefaultScrollBarForegroundColor = 0x666666ff;
const GFXColor kDefaultScrollBarArrowColor = 0x555555ff;

// The fewest bytes each record can take in any version: a count that cannot fit its section is refused before
// any record is read. An element of version 0 without a block: tag, type, parent tag, flags, position, size,
// rotation, reserved float, four bytes, three colours and a texture name.
const u32 kStringLengthBytes = 4;
const u32 kMinElementRecordBytes = 57;
const u32 kMinActionRecordBytes = kStringLengthBytes + 2;  // tag, command count
const u32 kMinCommandBytes = kStringLengthBytes;
const u32 kMinTimerRecordBytes = 3 * kStringLengthBytes;  // tag, period, tick action

// What a resource reference of each class is asked for, and what is logged when none comes back.
template <class T>
struct ReferenceKind;
template <>
struct ReferenceKind<GFXTexture> {
    static constexpr Resource::Type kType = Resource::kTypeTexture;
    static constexpr const char* kMissing = "Could not load texture : '%s'";
};
template <>
struct ReferenceKind<GFXFont> {
    static constexpr Resource::Type kType = Resource::kTypeFont;
    static constexpr const char* kMissing = "Could not load font : '%s'";
};
template <>
struct ReferenceKind<MOVMovie> {
    static constexpr Resource::Type kType = Resource::kTypeMovie;
    static constexpr const char* kMissing = "Could not load movie : '%s'";
};
template <>
struct ReferenceKind<GFXRenderMap> {
    static constexpr Resource::Type kType = Resource::kTypeRenderMap;
    static constexpr const char* kMissing = "Could not load rendermap : '%s'";
};
template <>
struct ReferenceKind<GFXPixelMap> {
    static constexpr Resource::Type kType = Resource::kTypePixelMap;
    static constexpr const char* kMissing = "Could not load pixelmap : '%s'";
};

// Returns the resource the name stands for, with the factory's reference, or null (logged) when it cannot be had.
// The name is taken under the pack being loaded; a name that would leave its folder is never asked for.
template <class T>
T* ResolveReference(const String& name) {
    if (name.IsEmpty()) return nullptr;
    const String fullName = Kernel::GetInstance()->GetPackName() + name;
    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    Resource* found = nullptr;
    if (!FileUtils::StaysInsideFolder(fullName.CStr())) {
        Log::ErrorF(kLogCategoryLoadSave, "Refused resource name '%s': it leaves the resources folder",
                    fullName.CStr());
    } else if (factory) {
        // The factory hands out only resources of the type asked for, each made by that type's creator.
        found = factory->GetResource(ReferenceKind<T>::kType, fullName);
    }
    if (!found) Log::WarningF(kLogCategoryLoadSave, ReferenceKind<T>::kMissing, name.CStr());
    return static_cast<T*>(found);
}

// Reads the fields of one section's records without ever reading past the section's end: a field the section
// cannot hold is not read, and the reader is then short for good. Fields an older version lacks are set to the
// value that version implies.
class SectionReader {
public:
    SectionReader(File& file, u8 version) : rFile(file), iVersion(version), bShort(false) {}

    // Returns whether a field could not be read.
    bool IsShort() const { return bShort; }
    // Returns whether the file's version holds fields brought by `version`.
    bool Has(u8 version) const { return iVersion >= version; }
    // Returns the bytes left in the section.
    u32 GetReadableSize() const { return rFile.GetReadableSize(); }

    // Reads one field of a fixed size.
    template <class T>
    void Field(T& value) {
        if (Fits(sizeof(T))) rFile >> value;
    }
    void Field(Vector2& value) {
        if (Fits(2 * sizeof(float))) rFile >> value;
    }
    void Field(String& value) {
        if (!Fits(kStringLengthBytes)) return;
        const u8* at = rFile.GetStream().GetData() + rFile.GetCursor();
        const u64 length = u64(at[0]) | u64(at[1]) << 8 | u64(at[2]) << 16 | u64(at[3]) << 24;
        if (Fits(kStringLengthBytes + length)) rFile >> value;
    }
    // Reads the reserved float and drops it.
    void Reserved() {
        float ignored = 0.0f;
        Field(ignored);
    }
    // Reads a resource name and holds what it stands for.
    template <class T>
    void Reference(T*& field) {
        String name;
        Field(name);
        if (!bShort) field = ResolveReference<T>(name);
    }

private:
    bool Fits(u64 bytes) {
        if (!bShort && bytes > rFile.GetReadableSize()) bShort = true;
        return !bShort;
    }

    File& rFile;
    u8 iVersion;
    bool bShort;
};

// Writes the fields of a record in the current version.
class SectionWriter {
public:
    explicit SectionWriter(File& file) : rFile(file) {}

    // Every field is written.
    bool Has(u8) const { return true; }
    template <class T>
    void Field(const T& value) {
        rFile << value;
    }
    void Reserved() { rFile << 0.0f; }
    // Writes the name the resource is registered under, or an empty name.
    template <class T>
    void Reference(T* const& field) {
        rFile << (field ? field->GetName() : String());
    }

private:
    File& rFile;
};

// A field brought by `version`: read or written when the file has it, else set to `missing`.
template <class Stream, class T>
void FieldSince(Stream& stream, u8 version, T& field, const T& missing) {
    if (stream.Has(version)) {
        stream.Field(field);
    } else {
        field = missing;
    }
}

// The text settings shared by labels, edits, checks and buttons, up to the font.
template <class Stream>
void TransferText(Stream& stream, HUDTemplate::TextDesc& text) {
    stream.Field(text.oText);
    stream.Field(text.fHeight);
    stream.Field(text.fLetterSpacing);
    FieldSince(stream, kVersionLineSpacing, text.fLineSpacing, kDefaultLineSpacing);
    stream.Field(text.iCase);
    FieldSince(stream, kVersionUVAndEncoding, text.iEncoding, u8(HUDElement::kEncodingASCII));
    stream.Field(text.iAlignmentH);
    stream.Field(text.iAlignmentV);
}

template <class Stream>
void TransferCommon(Stream& stream, HUDTemplate::ElementDesc& element) {
    stream.Field(element.oParentTag);
    stream.Field(element.iFlags);
    FieldSince(stream, kVersionOrigin, element.iOrigin, u8(HUDElement::kOriginCenter));
    stream.Field(element.oPosition);
    stream.Field(element.oSize);
    stream.Field(element.fRotation);
    stream.Reserved();
    stream.Field(element.iOpacity);
    stream.Field(element.iFillMode);
    FieldSince(stream, kVersionBlendMode, element.iBlendMode, u8(0));
    stream.Field(element.iShapeType);
    stream.Field(element.iZOrder);
    FieldSince(stream, kVersionCornerRadius, element.fCornerRadius, kDefaultCornerRadius);
    stream.Field(element.oBackgroundColor);
    stream.Field(element.oForegroundColor);
    stream.Field(element.oBorderColor);
    stream.Reference(element.pBackgroundImage);
    FieldSince(stream, kVersionUVAndEncoding, element.oBackgroundImageUVOffset, Vector2(0.0f, 0.0f));
    FieldSince(stream, kVersionUVAndEncoding, element.oBackgroundImageUVScale, Vector2(1.0f, 1.0f));
    FieldSince(stream, kVersionUVAndEncoding, element.iBackgroundImageAddressingModeU, kAddressingClamp);
    FieldSince(stream, kVersionUVAndEncoding, element.iBackgroundImageAddressingModeV, kAddressingClamp);
    const String none;
    FieldSince(stream, kVersionEventActions, element.oOnGainFocusAction, none);
    FieldSince(stream, kVersionEventActions, element.oOnLoseFocusAction, none);
    FieldSince(stream, kVersionEventActions, element.oOnMouseEnterAction, none);
    FieldSince(stream, kVersionEventActions, element.oOnMouseLeaveAction, none);
}

template <class Stream>
void TransferList(Stream& stream, HUDTemplate::ElementDesc& element) {
    stream.Field(element.iListFlags);
    stream.Field(element.fListTextHeight);
    stream.Field(element.fListTextLetterSpacing);
    FieldSince(stream, kVersionLineSpacing, element.fListTextLineSpacing, kDefaultLineSpacing);
    stream.Field(element.iListTextCase);
    FieldSince(stream, kVersionUVAndEncoding, element.iListTextEncoding, u8(HUDElement::kEncodingASCII));
    stream.Field(element.fListTextLeftMargin);
    stream.Field(element.fListTextRightMargin);
    stream.Reference(element.pListFont);
    stream.Field(element.oListOnSelectionChangedAction);
    stream.Field(element.fListItemsHeight);
    if (stream.Has(kVersionListLook)) {
        stream.Reference(element.pListItemsBackgroundImage);
        stream.Reference(element.pListItemsBackgroundImageSelected);
        stream.Field(element.oListItemsBackgroundColorOdd);
        stream.Field(element.oListItemsBackgroundColorEven);
        stream.Field(element.oListItemsBackgroundColorSelected);
        stream.Field(element.oListItemsForegroundColorSelected);
        stream.Field(element.oListScrollBarBackgroundColor);
        stream.Field(element.oListScrollBarForegroundColor);
        stream.Field(element.oListScrollBarArrowColor);
        for (GFXTexture*& image : element.apListScrollBarImages) stream.Reference(image);
    } else {
        element.oListItemsBackgroundColorOdd = kDefaultListItemsColor;
        element.oListItemsBackgroundColorEven = kDefaultListItemsColor;
        element.oListItemsBackgroundColorSelected = kDefaultListItemsColorSelected;
        element.oListItemsForegroundColorSelected = kDefaultListForegroundColorSelected;
        element.oListScrollBarBackgroundColor = kDefaultScrollBarBackgroundColor;
        element.oListScrollBarForegroundColor = kDefaultScrollBarForegroundColor;
        element.oListScrollBarArrowColor = kDefaultScrollBarArrowColor;
    }
    FieldSince(stream, kVersionScrollBarSize, element.fListVScrollBarWidth, kDefaultScrollBarSize);
    FieldSince(stream, kVersionScrollBarSize, element.fListVScrollBarArrowsHeight, kDefaultScrollBarSize);
}

// The block of the element's own type; types without one have nothing here.
template <class Stream>
void TransferTypeBlock(Stream& stream, HUDTemplate::ElementDesc& element) {
    switch (element.iType) {
        case HUDElement::kTypeButton:
            TransferText(stream, element.oButton);
            if (stream.Has(kVersionFonts)) {
                stream.Reference(element.oButton.pFont);
                FieldSince(stream, kVersionButtonOnClick, element.oButtonOnClickAction, String());
                stream.Field(element.oButtonOnClickedAction);
            }
            break;
        case HUDElement::kTypeList:
            TransferList(stream, element);
            break;
        case HUDElement::kTypeLabel:
            TransferText(stream, element.oLabel);
            if (stream.Has(kVersionFonts)) stream.Reference(element.oLabel.pFont);
            break;
        case HUDElement::kTypeEdit:
            TransferText(stream, element.oEdit);
            if (stream.Has(kVersionFonts)) {
                stream.Reference(element.oEdit.pFont);
                stream.Field(element.oEditOnChangedAction);
            }
            break;
        case HUDElement::kTypeMovie:
            stream.Reference(element.pMovie);
            break;
        case HUDElement::kTypeProgress:
            stream.Field(element.iProgressValue);
            stream.Field(element.iProgressType);
            break;
        case HUDElement::kTypeSlider:
            stream.Field(element.iSliderType);
            stream.Field(element.iSliderMin);
            stream.Field(element.iSliderMax);
            stream.Field(element.iSliderValue);
            stream.Field(element.oSliderOnChangedAction);
            stream.Reference(element.pSliderThumbImage);
            break;
        case HUDElement::kTypeRenderMap:
            stream.Reference(element.pRenderMap);
            break;
        case HUDElement::kTypePixelMap:
            stream.Reference(element.pPixelMap);
            break;
        case HUDElement::kTypeCheck:
            TransferText(stream, element.oCheck);
            stream.Reference(element.oCheck.pFont);
            stream.Field(element.oCheckOnCheckedAction);
            stream.Field(element.oCheckOnUncheckedAction);
            stream.Reference(element.pCheckCheckedIcon);
            stream.Reference(element.pCheckUncheckedIcon);
            break;
        default:
            break;
    }
}

// Lets go of a counted reference.
template <class T>
void Drop(T*& field) {
    if (field) field->Release();
    field = nullptr;
}

// Destroys and frees every descriptor of a table, then empties it.
template <class D>
void DestroyAll(StringHashTable<D*>& table) {
    for (u32 i = 0; i < table.GetCount(); ++i) Memory::Free(table.GetValueAt(i));
    table.RemoveAll(true);
}

// Returns a new descriptor under the tag, or null when the tag is empty or taken or memory is short.
template <class D>
D* CreateDescriptor(StringHashTable<D*>& table, const String& tag) {
    u32 index = 0;
    if (tag.IsEmpty() || !table.SearchInsertionIndex(tag, index)) return nullptr;
    D* descriptor = nullptr;
    if (!Memory::Alloc(descriptor, true, kSourceFile, __LINE__, 0)) return nullptr;
    if (!table.Add(tag, descriptor)) {
        Memory::Free(descriptor);
        return nullptr;
    }
    return descriptor;
}

// Returns whether a table can take the tag: not empty and not there yet.
template <class D>
bool IsFreeTag(const StringHashTable<D*>& table, const String& tag) {
    u32 index = 0;
    return !tag.IsEmpty() && table.SearchInsertionIndex(tag, index);
}

}  // namespace

// ---------------------------------------------------------------------------
// Lifecycle

HUDTemplate::ElementDesc::~ElementDesc() {
    Drop(pBackgroundImage);
    Drop(oLabel.pFont);
    Drop(oEdit.pFont);
    Drop(oCheck.pFont);
    Drop(pCheckCheckedIcon);
    Drop(pCheckUncheckedIcon);
    Drop(oButton.pFont);
    Drop(pSliderThumbImage);
    Drop(pMovie);
    Drop(pRenderMap);
    Drop(pPixelMap);
    Drop(pListFont);
    Drop(pListItemsBackgroundImage);
    Drop(pListItemsBackgroundImageSelected);
    for (GFXTexture*& image : apListScrollBarImages) Drop(image);
}

HUDTemplate::HUDTemplate() : Resource(kTypeHUDTemplate) { SetFlags(kFlagCanBeSaved); }

HUDTemplate::~HUDTemplate() { DestroyDescriptors(); }

bool HUDTemplate::Create(HUDTemplate*& resource) {
    resource = new HUDTemplate;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate hud template");
    return resource != nullptr;
}

void HUDTemplate::DestroyDescriptors() {
    DestroyAll(aElements);
    DestroyAll(aActions);
    DestroyAll(aTimers);
}

// ---------------------------------------------------------------------------
// Descriptors

HUDTemplate::ElementDesc* HUDTemplate::CreateElement(const String& tag, HUDElement::Type type) {
    ElementDesc* element = CreateDescriptor(aElements, tag);
    if (!element) return nullptr;
    element->iType = type;
    SetFlags(kFlagModified);
    return element;
}

HUDTemplate::ActionDesc* HUDTemplate::CreateAction(const String& tag) {
    ActionDesc* action = CreateDescriptor(aActions, tag);
    if (action) SetFlags(kFlagModified);
    return action;
}

HUDTemplate::TimerDesc* HUDTemplate::CreateTimer(const String& tag) {
    TimerDesc* timer = CreateDescriptor(aTimers, tag);
    if (timer) SetFlags(kFlagModified);
    return timer;
}

// ---------------------------------------------------------------------------
// Loading

bool HUDTemplate::Load() {
    File file;
    u8 version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion)) return false;
    if (!LoadContent(file, version)) {
        // Half a template would be instantiated as if it were whole.
        DestroyDescriptors();
        oInitialAction.Empty();
        file.Close();
        return false;
    }
    ClearFlags(kFlagModified);
    file.Close();
    return true;
}

bool HUDTemplate::Reload() {
    DestroyDescriptors();
    return Load();
}

bool HUDTemplate::LoadContent(File& file, u8 version) {
    return LoadGeneralAttributes(file, version) && LoadElements(file, version) && LoadActions(file, version) &&
           LoadTimers(file, version);
}

bool HUDTemplate::FailSection(const char* section) const {
    Log::ErrorF(kLogCategoryLoadSave, "Cannot load hud template '%s': its %s section is damaged", oName.CStr(),
                section);
    return false;
}

bool HUDTemplate::FailMemory() const {
    Log::ErrorF(kLogCategoryLoadSave, "Not enough memory to load hud template '%s'", oName.CStr());
    return false;
}

bool HUDTemplate::LoadGeneralAttributes(File& file, u8 version) {
    if (!file.BeginReadSection()) {
        file.EndReadSection();
        return FailSection("general");
    }
    SectionReader reader(file, version);
    reader.Field(oInitialAction);
    file.EndReadSection();
    return reader.IsShort() ? FailSection("general") : true;
}

template <class LoadRecord>
bool HUDTemplate::LoadRecordSection(File& file, u8 version, const char* section, bool wideCount,
                                    u32 minRecordBytes, LoadRecord loadRecord) {
    if (!file.BeginReadSection()) {
        file.EndReadSection();
        return FailSection(section);
    }
    SectionReader reader(file, version);
    u32 count = 0;
    if (wideCount) {
        reader.Field(count);
    } else {
        u16 narrowCount = 0;
        reader.Field(narrowCount);
        count = narrowCount;
    }
    // A count the section cannot hold is refused before any record is looked for.
    bool loaded = !reader.IsShort() && u64(count) * minRecordBytes <= reader.GetReadableSize();
    for (u32 i = 0; loaded && i < count; ++i) loaded = loadRecord(file, version);
    file.EndReadSection();
    return loaded ? true : FailSection(section);
}

bool HUDTemplate::LoadElements(File& file, u8 version) {
    HUDTagFinder tags;
    for (u32 i = 0; i < aElements.GetCount(); ++i) {
        if (!tags.Hold(aElements.GetKeyAt(i))) return FailMemory();
    }
    return LoadRecordSection(file, version, "element", true, kMinElementRecordBytes, [&](File& records, u8 v) {
        return LoadElement(records, v, tags);
    });
}

bool HUDTemplate::LoadElement(File& file, u8 version, HUDTagFinder& tags) {
    SectionReader reader(file, version);
    String tag;
    u8 type = 0;
    reader.Field(tag);
    reader.Field(type);
    if (reader.IsShort()) return false;
    // A tag already used, or none, still names an element of its own: zeros are appended until it is free.
    String freeTag;
    ElementDesc* element =
        tags.Take(tag, freeTag) ? CreateElement(freeTag, static_cast<HUDElement::Type>(type)) : nullptr;
    if (!element) {
        return FailMemory();
    }
    TransferCommon(reader, *element);
    TransferTypeBlock(reader, *element);
    return !reader.IsShort();
}

bool HUDTemplate::LoadActions(File& file, u8 version) {
    return LoadRecordSection(file, version, "action", false, kMinActionRecordBytes,
                             [this](File& records, u8 v) { return LoadAction(records, v); });
}

bool HUDTemplate::LoadAction(File& file, u8 version) {
    SectionReader reader(file, version);
    String tag;
    u16 count = 0;
    reader.Field(tag);
    reader.Field(count);
    if (reader.IsShort() || u64(count) * kMinCommandBytes > reader.GetReadableSize()) return false;
    // A record under an empty or used tag is read all the same, so that the next one starts where it should.
    ActionDesc dropped;
    ActionDesc* action = &dropped;
    if (IsFreeTag(aActions, tag)) {
        action = CreateAction(tag);
        if (!action) {
            return FailMemory();
        }
    }
    for (u32 i = 0; i < count && !reader.IsShort(); ++i) {
        String command;
        reader.Field(command);
        if (!command.IsEmpty()) action->aCommands.Add(command);
    }
    if (reader.Has(kVersionAnnotation)) reader.Field(action->oAnnotation);
    return !reader.IsShort();
}

bool HUDTemplate::LoadTimers(File& file, u8 version) {
    return LoadRecordSection(file, version, "timer", false, kMinTimerRecordBytes,
                             [this](File& records, u8 v) { return LoadTimer(records, v); });
}

bool HUDTemplate::LoadTimer(File& file, u8) {
    // Timer records have not changed since the first version.
    SectionReader reader(file, kFileVersion);
    String tag;
    reader.Field(tag);
    if (reader.IsShort()) return false;
    TimerDesc dropped;
    TimerDesc* timer = &dropped;
    if (IsFreeTag(aTimers, tag)) {
        timer = CreateTimer(tag);
        if (!timer) {
            return FailMemory();
        }
    }
    reader.Field(timer->iPeriod);
    reader.Field(timer->oTickAction);
    return !reader.IsShort();
}

// ---------------------------------------------------------------------------
// Saving

bool HUDTemplate::CheckFileCounts() const {
    const char* what = nullptr;
    u32 count = 0;
    if (aActions.GetCount() > kMaxFileCount) {
        what = "actions";
        count = aActions.GetCount();
    } else if (aTimers.GetCount() > kMaxFileCount) {
        what = "timers";
        count = aTimers.GetCount();
    }
    for (u32 i = 0; !what && i < aActions.GetCount(); ++i) {
        if (aActions.GetValueAt(i)->aCommands.GetCount() <= kMaxFileCount) continue;
        what = "commands in one action";
        count = aActions.GetValueAt(i)->aCommands.GetCount();
    }
    if (!what) return true;
    Log::ErrorF(kLogCategoryLoadSave, "Cannot save hud template '%s': %u %s, at most %u fit its file", oName.CStr(),
                count, what, kMaxFileCount);
    return false;
}

bool HUDTemplate::Save() {
    // Refused before the file is opened: a file opened for saving is written out when it closes.
    if (!CheckFileCounts()) return false;
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion)) return false;
    SaveContent(file);
    return CloseSavedFile(file, true, "hud template");
}

bool HUDTemplate::SaveContent(File& file) {
    if (!CheckFileCounts()) return false;
    SaveGeneralAttributes(file);
    SaveElements(file);
    SaveActions(file);
    SaveTimers(file);
    return true;
}

bool HUDTemplate::SaveGeneralAttributes(File& file) {
    if (!file.BeginWriteSection()) return false;
    file << oInitialAction;
    return file.EndWriteSection();
}

bool HUDTemplate::SaveElements(File& file) {
    if (!file.BeginWriteSection()) return false;
    SectionWriter writer(file);
    file << aElements.GetCount();
    for (u32 i = 0; i < aElements.GetCount(); ++i) {
        ElementDesc& element = *aElements.GetValueAt(i);
        // The element stays top-level, in memory as in the file, when its container is gone.
        if (!element.oParentTag.IsEmpty() && !aElements.Get(element.oParentTag)) element.oParentTag.Empty();
        file << aElements.GetKeyAt(i) << element.iType;
        TransferCommon(writer, element);
        TransferTypeBlock(writer, element);
    }
    return file.EndWriteSection();
}

bool HUDTemplate::SaveActions(File& file) {
    if (!file.BeginWriteSection()) return false;
    file << static_cast<u16>(aActions.GetCount());
    for (u32 i = 0; i < aActions.GetCount(); ++i) {
        const ActionDesc& action = *aActions.GetValueAt(i);
        file << aActions.GetKeyAt(i) << static_cast<u16>(action.aCommands.GetCount());
        for (u32 c = 0; c < action.aCommands.GetCount(); ++c) file << action.aCommands[c];
        file << action.oAnnotation;
    }
    return file.EndWriteSection();
}

bool HUDTemplate::SaveTimers(File& file) {
    if (!file.BeginWriteSection()) return false;
    file << static_cast<u16>(aTimers.GetCount());
    for (u32 i = 0; i < aTimers.GetCount(); ++i) {
        const TimerDesc& timer = *aTimers.GetValueAt(i);
        file << aTimers.GetKeyAt(i) << timer.iPeriod << timer.oTickAction;
    }
    return file.EndWriteSection();
}

}  // namespace EngineCore
}  // namespace Veltane
