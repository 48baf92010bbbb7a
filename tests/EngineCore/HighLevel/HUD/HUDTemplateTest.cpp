/*
 * Checks that HUD templates survive the trip between memory and their .hud files, and that old,
 * damaged and oversized data gets the agreed treatment. A test sets up a TemplateWorld, which
 * points the kernel at a temporary folder and at a factory whose resources load without files. It
 * then builds a template and saves it, or puts file bytes together with Bytes and its helpers and
 * loads them. Results are compared as raw bytes, as text from Describe, as reference counts or as
 * logged messages. The kernel and the list of asked names are shared by the whole process, so a
 * world has to outlive the templates and resources of its test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tests/EngineCore/HighLevel/HUD/HUDTemplateTestSupport.h"
#include "tests/EngineCore/LowLevel/Core/FileTestSupport.h"
#include "tests/EngineCore/LowLevel/Resource/ResourceTestSupport.h"

namespace {

using namespace Veltane::EngineCore;
using namespace HUDTemplateTest;
using ResourceLog = ResourceTestSupport::LogRecorder;

// ---------------------------------------------------------------------------
// A factory whose referenced kinds load without files and record what they were asked for

struct Asked {
    Resource::Type eType;
    std::string sName;
    // Both parts count, so the right name asked for as the wrong kind of resource is a mismatch.
    bool operator==(const Asked& other) const { return eType == other.eType && sName == other.sName; }
};
std::vector<Asked>& AskedNames() {
    // One list serves every Recorded class, because Make is a plain static function with no
    // argument that could carry a recorder. Entries outlast a test, so TemplateWorld empties the
    // list, and a test that looks at a single load empties it again.
    static std::vector<Asked> names;
    return names;
}

// A resource of the base class that records its load; a name holding "missing" fails to load.
template <class Base, Resource::Type kType>
struct Recorded : Base {
    // Hands the object back through the reference. Plain new throws on failure, so the result is
    // true whenever Make returns.
    static bool Make(Resource*& resource) { return (resource = new Recorded) != nullptr; }
    bool Load() override {
        // Recorded before the outcome is decided, so failed loads are in the list too. The name
        // must already be set when Load runs.
        AskedNames().push_back({kType, this->oName.CStr()});
        // The word may stand anywhere in the name: "missing/t" fails to load, "bg" loads.
        return std::strstr(this->oName.CStr(), "missing") == nullptr;
    }
};

// A work folder, the kernel's work path and a factory of recorded textures, fonts, movies and maps.
class TemplateWorld {
public:
    TemplateWorld() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->SetWorkPath(String((oFolder.Path() + "/").c_str()));
        // The kernel keeps the address of a member, so a world must stay where it was built, and
        // the destructor has to take the pointer back.
        kernel->pResourceFactory = &oFactory;
        // The empty file puts the Resources/HUD folder in place, where Path points and where
        // templates are saved.
        ResourceTestSupport::WriteFile(oFolder / "Resources/HUD/.keep", "");
        // Each kind appears twice in these calls, as the key of the creator and as the argument
        // that Recorded writes into the list. The two must agree, or the list would name another
        // kind than the one asked for.
        oFactory.SetResourceCreator(Resource::kTypeTexture, Recorded<GFXTexture, Resource::kTypeTexture>::Make);
        oFactory.SetResourceCreator(Resource::kTypeFont, Recorded<GFXFont, Resource::kTypeFont>::Make);
        oFactory.SetResourceCreator(Resource::kTypeMovie, Recorded<MOVMovie, Resource::kTypeMovie>::Make);
        oFactory.SetResourceCreator(Resource::kTypeRenderMap, Recorded<GFXRenderMap, Resource::kTypeRenderMap>::Make);
        oFactory.SetResourceCreator(Resource::kTypePixelMap, Recorded<GFXPixelMap, Resource::kTypePixelMap>::Make);
        // Drops what earlier tests of the same process asked for.
        AskedNames().clear();
    }
    ~TemplateWorld() {
        // The references go back while the factory is alive and still reachable through the
        // kernel: members are destroyed after this body has run. There is one Release for each
        // successful Get, even when the same name was fetched several times.
        for (Resource* resource : aHeld) resource->Release();
        Kernel* kernel = Kernel::GetInstance();
        // The kernel outlives the world, so without this it would keep a pointer to a destroyed
        // factory.
        kernel->pResourceFactory = nullptr;
        kernel->SetWorkPath(String());
    }

    // Returns a new template under the name; the caller releases it.
    HUDTemplate* New(const char* name) {
        // The template is created directly and not through oFactory, so two templates of one name
        // are separate objects and each Load reads the file afresh.
        HUDTemplate* hud = nullptr;
        if (!HUDTemplate::Create(hud)) return nullptr;
        hud->SetName(String(name));
        return hud;
    }
    // Returns the template loaded from its file, or null when the load fails.
    HUDTemplate* Load(const char* name) {
        HUDTemplate* hud = New(name);
        if (hud->Load()) return hud;
        // A failed load gives its template back here, so callers have nothing to release when they
        // get null.
        hud->Release();
        return nullptr;
    }
    // Returns the resource of that type and name, loaded and registered; the world keeps a reference.
    template <class T>
    T* Get(Resource::Type type, const char* name) {
        Resource* resource = oFactory.GetResource(type, String(name));
        // Keeping the reference holds the resource alive after a template lets go of it, so tests
        // can still read its count and name.
        if (resource) aHeld.push_back(resource);
        // Unchecked cast: T must be the class that the constructor registered for this type.
        return static_cast<T*>(resource);
    }

    std::string Path(const char* name) const { return oFolder / ("Resources/HUD/" + std::string(name) + ".hud"); }
    std::string Read(const char* name) const { return ResourceTestSupport::ReadFile(Path(name)); }
    void Write(const char* name, const std::string& bytes) const {
        // A failed ASSERT leaves this function but not the calling test, which goes on with
        // whatever file is there.
        ASSERT_TRUE(ResourceTestSupport::WriteFile(Path(name), bytes));
    }

    ResourceTestSupport::TempFolder oFolder;
    ResourceFactory oFactory;
    std::vector<Resource*> aHeld;
};

// ---------------------------------------------------------------------------
// A writer of template files, field by field, that knows nothing of the template's own writer

class Bytes {
public:
    Bytes& U8(u32 v) { return Raw(v, 1); }
    Bytes& U16(u32 v) { return Raw(v, 2); }
    Bytes& U32(u32 v) { return Raw(v, 4); }
    Bytes& F32(float f) {
        u32 v;
        // Copies the bit pattern, so the float reaches the file exactly and not rounded through
        // text.
        std::memcpy(&v, &f, 4);
        return Raw(v, 4);
    }
    Bytes& Vec(float x, float y) { return F32(x).F32(y); }
    Bytes& Str(const std::string& s) {
        // The length goes first as four bytes and no terminator follows, so "hi" takes six bytes
        // and an empty string four.
        U32(u32(s.size()));
        sBytes += s;
        return *this;
    }
    Bytes& Append(const std::string& raw) {
        sBytes += raw;
        return *this;
    }
    // Opens a section; Close fills its size in.
    Bytes& Open() {
        // Remembers where the size field starts; the zero written next is a placeholder of the
        // right width.
        aOpen.push_back(sBytes.size());
        return U32(0);
    }
    Bytes& Close() {
        // Closes the innermost open section, so sections can nest. Each Close needs an Open before
        // it, as back() on an empty vector is undefined.
        const size_t at = aOpen.back();
        aOpen.pop_back();
        // The size leaves out its own four bytes: a section holding just an empty string gets the
        // size 4 and takes 8 bytes in all.
        const u32 size = u32(sBytes.size() - at - 4);
        // Overwrites the placeholder in place, least significant byte first like Raw, so nothing
        // behind it moves.
        for (int i = 0; i < 4; ++i) sBytes[at + i] = char((size >> (8 * i)) & 0xFF);
        return *this;
    }
    // A whole section holding `raw`.
    Bytes& Section(const std::string& raw) { return Open().Append(raw).Close(); }
    const std::string& Get() const { return sBytes; }

private:
    Bytes& Raw(u32 v, int n) {
        // Least significant byte first on any host, and bits above n bytes are dropped. U16(300),
        // which is 0x012C, becomes 2C 01.
        for (int i = 0; i < n; ++i) sBytes += char((v >> (8 * i)) & 0xFF);
        return *this;
    }
    std::string sBytes;
    // Offsets of the size fields of the sections still open, innermost last.
    std::vector<size_t> aOpen;
};

// Eight bytes in all: four for the length, three for the letters and one for the version. The
// tests that work out offsets count on this.
std::string Header(u8 version) { return Bytes().Str("QmX").U8(version).Get(); }

// A whole file: the header, the initial action and the three sections as given.
std::string TemplateFile(u8 version, const std::string& initial, const std::string& elements,
                         const std::string& actions, const std::string& timers) {
    // The order of the sections is fixed: general, elements, actions, timers. Each argument is a
    // section's bare content, with its count but without its size, which Section adds.
    return Bytes().Append(Header(version)).Section(Bytes().Str(initial).Get()).Section(elements).Section(actions)
        .Section(timers).Get();
}

// The common fields of an element record of `version` after the tag and type, every one off its default, with a
// background image name.
void CommonFields(Bytes& b, u8 v, const std::string& parent, const std::string& image = "") {
    // The order of these calls is the record layout, and each version check stands where its field
    // belongs, so one misplaced field shifts everything behind it. With empty parent and image
    // names the fields take 52 bytes in version 0 and 100 in version 11.
    b.Str(parent).U32(0x3B);
    if (v >= 5) b.U8(5);
    // The 0.0 after the rotation is a reserved float that belongs to no field. It still has to be
    // written, or the opacity and all that follows would be read four bytes early.
    b.Vec(0.25f, 0.5f).Vec(1.0f, 2.0f).F32(0.5f).F32(0.0f).U8(200).U8(1);
    if (v >= 7) b.U8(2);
    b.U8(1).U8(3);
    if (v >= 4) b.F32(0.25f);
    b.U32(0x11223344).U32(0x11223344).U32(0x11223344).Str(image);
    if (v >= 11) b.Vec(0.5f, 0.5f).Vec(2.0f, 2.0f).U8(0).U8(0);
    // These four short names differ from each other, so actions read in the wrong order do not go
    // unnoticed.
    if (v >= 2) b.Str("gf").Str("lf").Str("me").Str("ml");
}

void TextFields(Bytes& b, u8 v) {
    // 17 bytes in version 0 and 22 in version 11: the line spacing adds four and the encoding one.
    // The font name is not part of this block, because its place and the version that brought it
    // depend on the element type.
    b.Str("hi").F32(0.1f).F32(0.2f);
    if (v >= 8) b.F32(0.3f);
    b.U8(1);
    if (v >= 11) b.U8(1);
    b.U8(2).U8(4);
}

// One element of each text type, a list, a progress bar and a slider, written as a file of `version` lays them out, then an action "a"
// with one command and a timer "t"; every field off its default.
std::string VersionFile(u8 v) {
    Bytes e;
    // Must equal the number of records written below, since the reader goes by this count.
    e.U32(7);
    e.Str("b").U8(HUDElement::kTypeButton);
    CommonFields(e, v, "");
    TextFields(e, v);
    // The empty string is the font name. Versions 1 and 2 follow it with the clicked action alone;
    // from version 3 the click action comes in between.
    if (v >= 1) {
        e.Str("");
        if (v >= 3) e.Str("ck");
        e.Str("cd");
    }
    e.Str("c").U8(HUDElement::kTypeCheck);
    CommonFields(e, v, "");
    TextFields(e, v);
    // No version check here: a check element has its font, two actions and two icons in every
    // version, while the font of the other text types begins with version 1.
    e.Str("").Str("on").Str("off").Str("").Str("");
    e.Str("e").U8(HUDElement::kTypeEdit);
    CommonFields(e, v, "");
    TextFields(e, v);
    if (v >= 1) e.Str("").Str("ch");
    e.Str("l").U8(HUDElement::kTypeLabel);
    CommonFields(e, v, "");
    TextFields(e, v);
    if (v >= 1) e.Str("");
    e.Str("li").U8(HUDElement::kTypeList);
    CommonFields(e, v, "");
    // From here to the end this is the list's own block. It repeats the text settings field by
    // field because the margins come between them and the font name.
    e.U8(0x1F).F32(0.1f).F32(0.2f);
    if (v >= 8) e.F32(0.3f);
    e.U8(1);
    if (v >= 11) e.U8(1);
    e.F32(0.4f).F32(0.6f).Str("").Str("sel").F32(0.7f);
    // Version 6 brought two item background images, seven colours and eight scroll-bar images, as
    // one run.
    if (v >= 6) {
        e.Str("").Str("");
        // Multiples of one pattern give each colour its own value, and no byte overflows up to the
        // seventh, 0x070e151c. A swap of two colours therefore shows.
        for (u32 i = 0; i < 7; ++i) e.U32(0x01020304 * (i + 1));
        for (u32 i = 0; i < 8; ++i) e.Str("");
    }
    if (v >= 10) e.F32(0.125f).F32(0.375f);
    e.Str("p").U8(HUDElement::kTypeProgress);
    CommonFields(e, v, "");
    e.U8(77).U8(3);
    e.Str("s").U8(HUDElement::kTypeSlider);
    CommonFields(e, v, "");
    // Negative numbers go in as two's complement: -300 becomes 0xFED4, bytes D4 FE. Reading back
    // -300 and not 65236 shows that the template takes them as signed.
    e.U8(2).U16(u16(-300)).U16(300).U16(u16(-12)).Str("slid").Str("");
    Bytes a;
    a.U16(1).Str("a").U16(1).Str("<1>");
    // The annotation is the last string of an action record, so a file before version 9 has the
    // next action or the end of the section here.
    if (v >= 9) a.Str("note");
    // The initial action and the timer both name the action "a" that this file defines.
    return TemplateFile(v, "a", e.Get(), a.Get(), Bytes().U16(1).Str("t").U32(5).Str("a").Get());
}

std::string Text(const String& s) { return s.CStr(); }
std::string Hex(u32 v) {
    char text[16];
    // Eight digits with leading zeros, so that equal colours give equal text.
    std::snprintf(text, sizeof(text), "%08x", v);
    return text;
}
std::string Number(double d) {
    std::ostringstream out;
    // The stream's default of six significant digits lets 0.05f print as "0.05", so tests can
    // write expected floats the way people do. Describe needs exact values and sets a higher
    // precision.
    out << d;
    return out.str();
}

const HUDTemplate::ElementDesc& Element(const HUDTemplate& hud, const char* tag) {
    HUDTemplate::ElementDesc* const* element = hud.aElements.Get(String(tag));
    // Stands in for an absent tag, so a failed lookup gives a failed comparison and not a crash.
    // An absent element reads like an empty one, so a check for a default value says nothing about
    // presence; a count or another field has to show that.
    static const HUDTemplate::ElementDesc none;
    return element ? **element : none;
}

// Every field the record of the element's type holds, with the names of the resources it references.
std::string Describe(const HUDTemplate::ElementDesc& e) {
    std::ostringstream o;
    o.precision(9);  // every float bit shows
    // Resources are compared by name and not by address, with "-" for none, so templates loaded at
    // different times can be compared.
    auto name = [](const Resource* r) { return r ? std::string(r->GetName().CStr()) : std::string("-"); };
    // The text block has one layout in four element types. The four small numbers are printed
    // without gaps, which is enough for comparing two descriptions.
    auto text = [&](const HUDTemplate::TextDesc& t) {
        o << " text " << t.oText.CStr() << ' ' << t.fHeight << ' ' << t.fLetterSpacing << ' ' << t.fLineSpacing << ' '
          << int(t.iCase) << int(t.iEncoding) << int(t.iAlignmentH) << int(t.iAlignmentV) << ' ' << name(t.pFont);
    };
    o << e.oParentTag.CStr() << '|' << int(e.iType) << ' ' << int(e.iOrigin) << ' ' << e.iFlags << ' '
      << e.oPosition.x << ',' << e.oPosition.y << ' ' << e.oSize.x << ',' << e.oSize.y << ' ' << e.fRotation << ' '
      << int(e.iOpacity) << int(e.iFillMode) << int(e.iBlendMode) << int(e.iShapeType) << ' ' << int(e.iZOrder) << ' '
      << e.fCornerRadius << ' ' << e.oBackgroundColor << ' ' << e.oForegroundColor << ' ' << e.oBorderColor << ' '
      << name(e.pBackgroundImage) << ' ' << e.oBackgroundImageUVOffset.x << ',' << e.oBackgroundImageUVOffset.y << ' '
      << e.oBackgroundImageUVScale.x << ',' << e.oBackgroundImageUVScale.y << ' '
      << int(e.iBackgroundImageAddressingModeU) << int(e.iBackgroundImageAddressingModeV) << ' '
      << e.oOnGainFocusAction.CStr() << ' ' << e.oOnLoseFocusAction.CStr() << ' ' << e.oOnMouseEnterAction.CStr()
      << ' ' << e.oOnMouseLeaveAction.CStr();
    // Prints the fields of the element's own type and leaves out those of other types, as a file
    // record does. A new field has to be added here, or the round-trip comparison will not see it.
    switch (e.iType) {
        case HUDElement::kTypeButton:
            text(e.oButton);
            o << ' ' << e.oButtonOnClickAction.CStr() << ' ' << e.oButtonOnClickedAction.CStr();
            break;
        case HUDElement::kTypeLabel:
            text(e.oLabel);
            break;
        case HUDElement::kTypeEdit:
            text(e.oEdit);
            o << ' ' << e.oEditOnChangedAction.CStr();
            break;
        case HUDElement::kTypeCheck:
            text(e.oCheck);
            o << ' ' << e.oCheckOnCheckedAction.CStr() << ' ' << e.oCheckOnUncheckedAction.CStr() << ' '
              << name(e.pCheckCheckedIcon) << ' ' << name(e.pCheckUncheckedIcon);
            break;
        case HUDElement::kTypeProgress:
            o << ' ' << int(e.iProgressValue) << ' ' << int(e.iProgressType);
            break;
        case HUDElement::kTypeSlider:
            o << ' ' << int(e.iSliderType) << ' ' << e.iSliderMin << ' ' << e.iSliderMax << ' ' << e.iSliderValue
              << ' ' << e.oSliderOnChangedAction.CStr() << ' ' << name(e.pSliderThumbImage);
            break;
        case HUDElement::kTypeMovie:
            o << ' ' << name(e.pMovie);
            break;
        case HUDElement::kTypeRenderMap:
            o << ' ' << name(e.pRenderMap);
            break;
        case HUDElement::kTypePixelMap:
            o << ' ' << name(e.pPixelMap);
            break;
        case HUDElement::kTypeList:
            o << " list " << e.fListTextHeight << ' ' << e.fListTextLetterSpacing << ' ' << e.fListTextLineSpacing
              << ' ' << int(e.iListTextCase) << int(e.iListTextEncoding) << ' ' << e.fListTextLeftMargin << ' '
              << e.fListTextRightMargin << ' ' << name(e.pListFont) << ' ' << e.oListOnSelectionChangedAction.CStr()
              << ' ' << int(e.iListFlags) << ' ' << e.fListItemsHeight << ' ' << name(e.pListItemsBackgroundImage)
              << ' ' << e.oListItemsBackgroundColorOdd << ' ' << e.oListItemsBackgroundColorEven << ' '
              << name(e.pListItemsBackgroundImageSelected) << ' ' << e.oListItemsBackgroundColorSelected << ' '
              << e.oListItemsForegroundColorSelected << ' ' << e.oListScrollBarBackgroundColor << ' '
              << e.oListScrollBarForegroundColor << ' ' << e.oListScrollBarArrowColor << ' ';
            for (const GFXTexture* image : e.apListScrollBarImages) o << name(image) << ',';
            o << ' ' << e.fListVScrollBarWidth << ' ' << e.fListVScrollBarArrowsHeight;
            break;
        default:
            break;
    }
    return o.str();
}

// Every descriptor of the template, in table order.
std::string Describe(const HUDTemplate& hud) {
    std::ostringstream o;
    // Some tests quote parts of this text literally, such as "initial \n" and "action x (first)
    // <1> <2>", so a change of format has to be made there as well.
    o << "initial " << hud.oInitialAction.CStr() << '\n';
    for (u32 i = 0; i < hud.aElements.GetCount(); ++i)
        o << hud.aElements.GetKeyAt(i).CStr() << ": " << Describe(*hud.aElements.GetValueAt(i)) << '\n';
    for (u32 i = 0; i < hud.aActions.GetCount(); ++i) {
        const HUDTemplate::ActionDesc& action = *hud.aActions.GetValueAt(i);
        o << "action " << hud.aActions.GetKeyAt(i).CStr() << " (" << action.oAnnotation.CStr() << ")";
        for (u32 c = 0; c < action.aCommands.GetCount(); ++c) o << ' ' << action.aCommands[c].CStr();
        o << '\n';
    }
    for (u32 i = 0; i < hud.aTimers.GetCount(); ++i) {
        const HUDTemplate::TimerDesc& timer = *hud.aTimers.GetValueAt(i);
        o << "timer " << hud.aTimers.GetKeyAt(i).CStr() << ' ' << timer.iPeriod << ' ' << timer.oTickAction.CStr()
          << '\n';
    }
    return o.str();
}

std::vector<std::string> Keys(const StringHashTable<HUDTemplate::ActionDesc*>& table) {
    std::vector<std::string> keys;
    // Table order is neither the order of creation nor that of a dictionary: shorter keys come
    // first, so "b" stands before "aa".
    for (u32 i = 0; i < table.GetCount(); ++i) keys.push_back(table.GetKeyAt(i).CStr());
    return keys;
}

// ---------------------------------------------------------------------------
// The file

TEST(HUDTemplate, AnEmptyTemplateIsTheHeaderAndFourSectionsAndALabelRecordIsByteForByte) {
    TemplateWorld world;
    HUDTemplate* hud = world.New("Empty");
    ASSERT_TRUE(hud->Save());
    // The version is written out as 11, so raising the version the template saves makes this test
    // fail until the fixtures follow.
    const std::string empty = TemplateFile(11, "", Bytes().U32(0).Get(), Bytes().U16(0).Get(), Bytes().U16(0).Get());
    // 8 for the header, 8 for the general section with its empty string, 8 for the element section
    // with a four-byte count, and 6 each for actions and timers with two-byte counts.
    EXPECT_EQ(empty.size(), 36u);
    EXPECT_EQ(world.Read("Empty"), empty);
    hud->Release();
    HUDTemplate* loaded = world.Load("Empty");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Describe(*loaded), "initial \n");
    loaded->Release();

    hud = world.New("Label");
    // From here the label gets the same values that CommonFields and TextFields write, so the
    // saved file can be compared with bytes built without the template's code. A value changed in
    // one place must be changed in the other.
    HUDTemplate::ElementDesc* label = hud->CreateElement(String("l"), HUDElement::kTypeLabel);
    label->iFlags = 0x3B;
    label->iOrigin = 5;
    label->oPosition = Vector2(0.25f, 0.5f);
    label->oSize = Vector2(1.0f, 2.0f);
    label->fRotation = 0.5f;
    label->iOpacity = 200;
    label->iFillMode = 1;
    label->iBlendMode = 2;
    label->iShapeType = 1;
    label->iZOrder = 3;
    label->fCornerRadius = 0.25f;
    label->oBackgroundColor = label->oForegroundColor = label->oBorderColor = 0x11223344;
    label->oBackgroundImageUVOffset = Vector2(0.5f, 0.5f);
    label->oBackgroundImageUVScale = Vector2(2.0f, 2.0f);
    label->oOnGainFocusAction = "gf";
    label->oOnLoseFocusAction = "lf";
    label->oOnMouseEnterAction = "me";
    label->oOnMouseLeaveAction = "ml";
    // Has to come before the assignments below, which replace part of what it sets. The case, the
    // encoding and the vertical alignment keep its values, and these must match the 1, 1 and 4
    // that TextFields writes.
    FillText(label->oLabel, 0, "");
    label->oLabel.oText = "hi";
    label->oLabel.fHeight = 0.1f;
    label->oLabel.fLetterSpacing = 0.2f;
    label->oLabel.fLineSpacing = 0.3f;
    label->oLabel.iAlignmentH = 2;
    ASSERT_TRUE(hud->Save());
    hud->Release();
    Bytes record;
    record.U32(1).Str("l").U8(HUDElement::kTypeLabel);
    CommonFields(record, 11, "");
    TextFields(record, 11);
    // The empty font name, which closes a label record.
    record.Str("");
    const std::string file = world.Read("Label");
    EXPECT_EQ(file, TemplateFile(11, "", record.Get(), Bytes().U16(0).Get(), Bytes().U16(0).Get()));
    // The header (8 bytes), the general section (8), the element section's size and count (8), the tag and type
    // (6), the parent tag, flags and origin (9), position, size and rotation (20): then the reserved float, five
    // bytes, the corner radius and the first colour, least significant byte first.
    const size_t reserved = 8 + 8 + 8 + 6 + 9 + 20;
    // The reserved float starts at byte 59 and the first colour at 59 + 4 + 5 + 4 = 72. The five
    // bytes between are opacity, fill mode, blend mode, shape and z-order.
    const size_t colour = reserved + 4 + 5 + 4;
    EXPECT_EQ(file.substr(reserved, 4), std::string(4, '\0')) << "the reserved float is 0.0";
    EXPECT_EQ(file.substr(colour, 4), "\x44\x33\x22\x11");
}

TEST(HUDTemplate, SavingAndLoadingGivesBackEveryFieldAndTheSameBytes) {
    TemplateWorld world;
    HUDTemplate* hud = world.New("Round");
    FillEveryType(*hud);
    // Every reference field names a resource, each of its own kind.
    auto texture = [&](const char* n) { return world.Get<GFXTexture>(Resource::kTypeTexture, n); };
    auto font = [&](const char* n) { return world.Get<GFXFont>(Resource::kTypeFont, n); };
    // The descriptor owns a reference of its own beside the world's, because the template releases
    // its references when it goes. The old value is overwritten without a Release, so the field
    // must be empty beforehand.
    auto held = [](auto*& field, auto* resource) {
        field = resource;
        resource->AddRef();
    };
    for (u32 i = 0; i < hud->aElements.GetCount(); ++i) held(hud->aElements.GetValueAt(i)->pBackgroundImage, texture("bg"));
    // The index relies on table order; the check of the type below stops the test if the filled
    // template changes.
    HUDTemplate::ElementDesc* list = hud->aElements.GetValueAt(2);  // "c3"
    ASSERT_EQ(list->iType, HUDElement::kTypeList);
    held(list->pListFont, font("listFont"));
    held(list->pListItemsBackgroundImage, texture("items"));
    held(list->pListItemsBackgroundImageSelected, texture("itemsSelected"));
    for (u32 i = 0; i < HUDTemplate::kListScrollBarImageCount; ++i) {
        // A name of its own for each image, so that two images swapped in the file are noticed.
        const std::string n = "bar" + std::to_string(i);
        held(list->apListScrollBarImages[i], texture(n.c_str()));
    }
    for (u32 i = 0; i < hud->aElements.GetCount(); ++i) {
        HUDTemplate::ElementDesc& e = *hud->aElements.GetValueAt(i);
        if (e.iType == HUDElement::kTypeButton) held(e.oButton.pFont, font("buttonFont"));
        if (e.iType == HUDElement::kTypeLabel) held(e.oLabel.pFont, font("labelFont"));
        if (e.iType == HUDElement::kTypeEdit) held(e.oEdit.pFont, font("editFont"));
        if (e.iType == HUDElement::kTypeCheck) {
            held(e.oCheck.pFont, font("checkFont"));
            held(e.pCheckCheckedIcon, texture("checked"));
            held(e.pCheckUncheckedIcon, texture("unchecked"));
        }
        if (e.iType == HUDElement::kTypeSlider) held(e.pSliderThumbImage, texture("thumb"));
        if (e.iType == HUDElement::kTypeMovie) held(e.pMovie, world.Get<MOVMovie>(Resource::kTypeMovie, "film"));
        if (e.iType == HUDElement::kTypeRenderMap)
            held(e.pRenderMap, world.Get<GFXRenderMap>(Resource::kTypeRenderMap, "rmap"));
        if (e.iType == HUDElement::kTypePixelMap)
            held(e.pPixelMap, world.Get<GFXPixelMap>(Resource::kTypePixelMap, "pmap"));
    }
    // Taken before saving, so the loaded template is compared with what was built and not with
    // anything Save may have altered.
    const std::string original = Describe(*hud);
    ASSERT_TRUE(hud->Save());
    hud->Release();
    const std::string first = world.Read("Round");

    HUDTemplate* loaded = world.Load("Round");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Describe(*loaded), original);
    EXPECT_EQ(Keys(loaded->aActions), (std::vector<std::string>{"b", "aa"}));
    EXPECT_EQ(Element(*loaded, "c5").oParentTag, String("c1"));
    // Saving the loaded template again covers what Describe does not print: a value lost on
    // loading would change the bytes of the second file.
    ASSERT_TRUE(loaded->Save());
    loaded->Release();
    EXPECT_EQ(world.Read("Round"), first);
}

TEST(HUDTemplate, EachVersionReadsTheFieldsItHoldsAndDefaultsTheOthers) {
    // Each field, the version that brought it, its value in the fixtures and the value an older file gives it.
    struct Field {
        const char* sName;
        u8 iSince;
        std::function<std::string(const HUDTemplate&)> fRead;
        std::string sWritten;
        std::string sMissing;
    };
    // A getter for one tag. The return type is spelled out because a lambda would otherwise drop
    // the reference and return a copy of the descriptor.
    auto element = [](const char* tag) { return [tag](const HUDTemplate& h) -> const HUDTemplate::ElementDesc& {
        return Element(h, tag);
    }; };
    auto b = element("b"), c = element("c"), e = element("e"), l = element("l"), li = element("li");
    // A row expects sWritten from version iSince on and sMissing before it. Rows with iSince 0
    // hold for every version, so their "?" is never compared. A field added to the format needs a
    // row here and a version check in the fixture writers.
    const Field fields[] = {
        {"edit on changed", 1, [&](const HUDTemplate& h) { return Text(e(h).oEditOnChangedAction); }, "ch", ""},
        {"button on clicked", 1, [&](const HUDTemplate& h) { return Text(b(h).oButtonOnClickedAction); }, "cd", ""},
        {"gain focus", 2, [&](const HUDTemplate& h) { return Text(l(h).oOnGainFocusAction); }, "gf", ""},
        {"mouse leave", 2, [&](const HUDTemplate& h) { return Text(li(h).oOnMouseLeaveAction); }, "ml", ""},
        {"button on click", 3, [&](const HUDTemplate& h) { return Text(b(h).oButtonOnClickAction); }, "ck", ""},
        {"corner radius", 4, [&](const HUDTemplate& h) { return Number(c(h).fCornerRadius); }, "0.25", "0.05"},
        {"origin", 5, [&](const HUDTemplate& h) { return Number(e(h).iOrigin); }, "5", "0"},
        {"list odd colour", 6, [&](const HUDTemplate& h) { return Hex(li(h).oListItemsBackgroundColorOdd); },
         Hex(0x01020304), Hex(0x444444cc)},
        {"list even colour", 6, [&](const HUDTemplate& h) { return Hex(li(h).oListItemsBackgroundColorEven); },
         Hex(0x02040608), Hex(0x444444cc)},
        {"list selected colour", 6,
         [&](const HUDTemplate& h) { return Hex(li(h).oListItemsBackgroundColorSelected); }, Hex(0x0306090c),
         Hex(0x444444ff)},
        {"list selected foreground", 6,
         [&](const HUDTemplate& h) { return Hex(li(h).oListItemsForegroundColorSelected); }, Hex(0x04080c10),
         Hex(0xffff00ff)},
        {"scroll-bar background", 6, [&](const HUDTemplate& h) { return Hex(li(h).oListScrollBarBackgroundColor); },
         Hex(0x050a0f14), Hex(0x000000ff)},
        {"scroll-bar foreground", 6, [&](const HUDTemplate& h) { return Hex(li(h).oListScrollBarForegroundColor); },
         Hex(0x060c1218), Hex(0x666666ff)},
        {"scroll-bar arrows", 6, [&](const HUDTemplate& h) { return Hex(li(h).oListScrollBarArrowColor); },
         Hex(0x070e151c), Hex(0x555555ff)},
        {"blend mode", 7, [&](const HUDTemplate& h) { return Number(b(h).iBlendMode); }, "2", "0"},
        {"label line spacing", 8, [&](const HUDTemplate& h) { return Number(l(h).oLabel.fLineSpacing); }, "0.3", "0.05"},
        {"check line spacing", 8, [&](const HUDTemplate& h) { return Number(c(h).oCheck.fLineSpacing); }, "0.3", "0.05"},
        {"list line spacing", 8, [&](const HUDTemplate& h) { return Number(li(h).fListTextLineSpacing); }, "0.3",
         "0.05"},
        {"annotation", 9,
         [](const HUDTemplate& h) { return h.aActions.GetCount() ? Text(h.aActions.GetValueAt(0)->oAnnotation) : "?"; },
         "note", ""},
        {"scroll-bar width", 10, [&](const HUDTemplate& h) { return Number(li(h).fListVScrollBarWidth); }, "0.125",
         "0.05"},
        {"scroll-bar arrows height", 10, [&](const HUDTemplate& h) { return Number(li(h).fListVScrollBarArrowsHeight); },
         "0.375", "0.05"},
        {"uv offset", 11, [&](const HUDTemplate& h) { return Number(l(h).oBackgroundImageUVOffset.y); }, "0.5", "0"},
        {"uv scale", 11, [&](const HUDTemplate& h) { return Number(l(h).oBackgroundImageUVScale.x); }, "2", "1"},
        {"addressing U", 11, [&](const HUDTemplate& h) { return Number(l(h).iBackgroundImageAddressingModeU); }, "0",
         "1"},
        {"addressing V", 11, [&](const HUDTemplate& h) { return Number(b(h).iBackgroundImageAddressingModeV); }, "0",
         "1"},
        {"button encoding", 11, [&](const HUDTemplate& h) { return Number(b(h).oButton.iEncoding); }, "1", "0"},
        {"edit encoding", 11, [&](const HUDTemplate& h) { return Number(e(h).oEdit.iEncoding); }, "1", "0"},
        {"list encoding", 11, [&](const HUDTemplate& h) { return Number(li(h).iListTextEncoding); }, "1", "0"},
        // Fields of every version: read right only when every gated field before them was.
        {"check unchecked action", 0, [&](const HUDTemplate& h) { return Text(c(h).oCheckOnUncheckedAction); }, "off",
         ""},
        {"list items height", 0, [&](const HUDTemplate& h) { return Number(li(h).fListItemsHeight); }, "0.7", "?"},
        {"label alignment", 0, [&](const HUDTemplate& h) { return Number(l(h).oLabel.iAlignmentV); }, "4", "?"},
        {"progress", 0, [](const HUDTemplate& h) { return Number(Element(h, "p").iProgressValue) + "," +
                                                          Number(Element(h, "p").iProgressType); }, "77,3", "?"},
        {"slider", 0,
         [](const HUDTemplate& h) {
             // All five slider values are joined into one text, so a single row covers their order
             // and their signs.
             const HUDTemplate::ElementDesc& s = Element(h, "s");
             return Number(s.iSliderType) + "," + Number(s.iSliderMin) + "," + Number(s.iSliderMax) + "," +
                    Number(s.iSliderValue) + "," + Text(s.oSliderOnChangedAction);
         },
         "2,-300,300,-12,slid", "?"},
        {"edit z-order", 0, [&](const HUDTemplate& h) { return Number(e(h).iZOrder); }, "3", "?"},
        {"timer", 0,
         [](const HUDTemplate& h) {
             // Guards against an empty table, as GetValueAt(0) needs an entry.
             return h.aTimers.GetCount() ? Text(h.aTimers.GetKeyAt(0)) + Number(h.aTimers.GetValueAt(0)->iPeriod) : "?";
         },
         "t5", "?"},
    };
    TemplateWorld world;
    // Version 12 is one above the newest format. The writers give it the same layout as 11, so it
    // must load with all its fields and differ by the warning alone.
    for (u8 version = 0; version <= 12; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        world.Write("Old", VersionFile(version));
        // A new recorder for each round, made before the load, so a warning from another version
        // cannot answer the check below.
        ResourceLog log;
        HUDTemplate* hud = world.Load("Old");
        ASSERT_NE(hud, nullptr);
        // Comes before the rows because an absent element would read as defaults, which is just
        // what many rows expect from older files.
        EXPECT_EQ(hud->aElements.GetCount(), 7u);
        for (const Field& field : fields)
            EXPECT_EQ(field.fRead(*hud), version >= field.iSince ? field.sWritten : field.sMissing) << field.sName;
        EXPECT_EQ(ResourceLog::Has("saved in a more recent format"), version > HUDTemplate::kFileVersion);
        hud->Release();
    }
}

// ---------------------------------------------------------------------------
// Tags

TEST(HUDTemplate, DuplicateAndEmptyTagsAndPartsThatNameNothing) {
    TemplateWorld world;
    Bytes elements;
    elements.U32(3);
    const char* tags[] = {"a", "a", ""};
    for (u32 i = 0; i < 3; ++i) {
        // A picture has no fields of its own, so its record ends with the common ones.
        elements.Str(tags[i]).U8(HUDElement::kTypePicture);
        CommonFields(elements, 11, "");
        elements.Append("");
    }
    Bytes actions;
    actions.U16(4);
    // The empty command between the two is dropped on loading, which leaves "<1> <2>".
    actions.Str("x").U16(3).Str("<1>").Str("").Str("<2>").Str("first");
    // Actions are treated differently from elements: a second "x" and an empty tag are thrown
    // away, not renamed, and the first "x" keeps its commands. The record must still be read to
    // its end, or "y" behind it would be lost.
    actions.Str("x").U16(1).Str("<9>").Str("dropped");
    actions.Str("").U16(1).Str("<9>").Str("dropped");
    actions.Str("y").U16(1).Str("<3>").Str("second");
    Bytes timers;
    // The same rule for timers: the second "t" and the unnamed one go, so "t" with period 1 and
    // "u" with period 4 remain.
    timers.U16(4).Str("t").U32(1).Str("x").Str("t").U32(2).Str("y").Str("").U32(3).Str("y").Str("u").U32(4).Str("y");
    world.Write("Tags", TemplateFile(11, "x", elements.Get(), actions.Get(), timers.Get()));
    HUDTemplate* hud = world.Load("Tags");
    ASSERT_NE(hud, nullptr);
    std::vector<std::string> elementTags;
    for (u32 i = 0; i < hud->aElements.GetCount(); ++i) elementTags.push_back(hud->aElements.GetKeyAt(i).CStr());
    // An element whose tag is taken or empty gets zeros appended until the tag is free: the second
    // "a" becomes "a0" and the empty tag "0". The table then puts the shorter keys first.
    EXPECT_EQ(elementTags, (std::vector<std::string>{"0", "a", "a0"}));
    const std::string all = Describe(*hud);
    EXPECT_NE(all.find("action x (first) <1> <2>\naction y (second) <3>\n"), std::string::npos) << all;
    EXPECT_NE(all.find("timer t 1 x\ntimer u 4 y\n"), std::string::npos) << all;
    EXPECT_EQ(hud->aActions.GetCount(), 2u);
    EXPECT_EQ(hud->aTimers.GetCount(), 2u);

    // A container that is gone leaves its child top-level, in the file and in memory.
    hud->CreateElement(String("orphan"), HUDElement::kTypeLabel)->oParentTag = "ghost";
    // Index 1 is "a", since the table now holds "0", "a", "a0" and "orphan". Its container exists,
    // so this parent tag has to survive the save that clears the other.
    hud->aElements.GetValueAt(1)->oParentTag = "0";
    ASSERT_TRUE(hud->Save());
    // Looked at before any reload: saving clears the dead parent tag in the live template too, not
    // just in the file.
    EXPECT_EQ(Element(*hud, "orphan").oParentTag, String());
    EXPECT_EQ(Element(*hud, "a").oParentTag, String("0"));
    hud->Release();
    hud = world.Load("Tags");
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(Element(*hud, "orphan").oParentTag, String());
    EXPECT_EQ(Element(*hud, "a").oParentTag, String("0"));
    hud->Release();
}

// Thousands of elements sharing one tag load under the tags of the rule, without the n² searches of trying one more
// zero at a time (4000 of them took tens of seconds).
TEST(HUDTemplate, ThousandsOfElementsSharingATagLoadWithTheirZeros) {
    TemplateWorld world;
    const u32 kCount = 4000;
    Bytes elements;
    elements.U32(kCount);
    for (u32 i = 0; i < kCount; ++i) {
        elements.Str("t").U8(HUDElement::kTypePicture);
        CommonFields(elements, 11, "");
        elements.Append("");
    }
    world.Write("Shared", TemplateFile(11, "", elements.Get(), Bytes().U16(0).Get(), Bytes().U16(0).Get()));
    HUDTemplate* hud = world.Load("Shared");
    ASSERT_NE(hud, nullptr);
    ASSERT_EQ(hud->aElements.GetCount(), kCount);
    for (u32 i = 0; i < kCount; ++i) {
        // The element at index i has i zeros, "t", "t0", "t00" and so on. Each tag is one
        // character longer than the last, so table order by length equals file order here.
        ASSERT_EQ(hud->aElements.GetKeyAt(i), String(("t" + std::string(i, '0')).c_str())) << i;
    }
    hud->Release();
}

TEST(HUDTemplate, CreatingRefusesEmptyAndUsedTagsAndTheModifiedFlagFollowsEdits) {
    TemplateWorld world;
    HUDTemplate* hud = world.New("Flags");
    EXPECT_FALSE(hud->HasBeenModified());
    EXPECT_EQ(hud->CreateElement(String(), HUDElement::kTypeLabel), nullptr);
    EXPECT_EQ(hud->CreateAction(String()), nullptr);
    EXPECT_EQ(hud->CreateTimer(String()), nullptr);
    EXPECT_FALSE(hud->HasBeenModified()) << "a refused tag changes nothing";
    HUDTemplate::ElementDesc* element = hud->CreateElement(String("e"), HUDElement::kTypeSlider);
    ASSERT_NE(element, nullptr);
    // The type is set to match, because Describe prints it and picks the fields by it. The
    // comparison covers the common fields and those of a slider.
    HUDTemplate::ElementDesc zero;
    zero.iType = HUDElement::kTypeSlider;
    EXPECT_EQ(Describe(*element), Describe(zero)) << "a new descriptor is all zero";
    EXPECT_TRUE(hud->HasBeenModified());
    ASSERT_TRUE(hud->Save());
    EXPECT_FALSE(hud->HasBeenModified());
    // The order matters: each "new" case creates the tag that the "used" case after it runs into.
    // Elements, actions and timers each have their own tags, so "e" is still free for an action
    // although an element has it.
    const struct {
        const char* sWhat;
        std::function<bool()> fCreate;  // true when a descriptor came back
    } cases[] = {
        {"used element tag", [&] { return hud->CreateElement(String("e"), HUDElement::kTypeLabel) != nullptr; }},
        {"new action", [&] { return hud->CreateAction(String("e")) != nullptr; }},
        {"used action tag", [&] { return hud->CreateAction(String("e")) != nullptr; }},
        {"new timer", [&] { return hud->CreateTimer(String("e")) != nullptr; }},
        {"used timer tag", [&] { return hud->CreateTimer(String("e")) != nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sWhat);
        // Saving clears the modified flag, so what the flag shows below comes from this case
        // alone.
        ASSERT_TRUE(hud->Save());
        const bool created = c.fCreate();
        // The expected result is taken from the case's name: names beginning with "new" must
        // succeed, all others must be refused.
        EXPECT_EQ(created, std::strncmp(c.sWhat, "new", 3) == 0);
        EXPECT_EQ(hud->HasBeenModified(), created);
    }
    // The refused second "e" asked for a label; the slider already there must be untouched.
    EXPECT_EQ(Element(*hud, "e").iType, HUDElement::kTypeSlider);
    hud->CreateTimer(String("f"));
    hud->Release();
    HUDTemplate* loaded = world.Load("Flags");
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->HasBeenModified());
    loaded->Release();

    ResourceLog log;
    // An empty name gives no file to write to, so Save has to fail with a message.
    HUDTemplate* unnamed = world.New("");
    EXPECT_FALSE(unnamed->Save());
    EXPECT_TRUE(ResourceLog::Has("Trying to save a resource with no file name"));
    unnamed->Release();
}

// ---------------------------------------------------------------------------
// Referenced resources

// A file naming every reference kind once: the background image of a picture, the font of a label, a movie, a
// render map and a pixel map, each by the name given.
std::string ReferencesFile(const std::string& texture, const std::string& font, const std::string& movie,
                           const std::string& renderMap, const std::string& pixelMap) {
    Bytes e;
    // The tags "1" to "5" follow the order of the parameters, and the tests look elements up by
    // them. The other elements have empty background names, so each resource kind is referenced
    // exactly once.
    e.U32(5);
    e.Str("1").U8(HUDElement::kTypePicture);
    CommonFields(e, 11, "", texture);
    e.Str("2").U8(HUDElement::kTypeLabel);
    CommonFields(e, 11, "");
    TextFields(e, 11);
    e.Str(font);
    e.Str("3").U8(HUDElement::kTypeMovie);
    CommonFields(e, 11, "");
    e.Str(movie);
    e.Str("4").U8(HUDElement::kTypeRenderMap);
    CommonFields(e, 11, "");
    e.Str(renderMap);
    e.Str("5").U8(HUDElement::kTypePixelMap);
    CommonFields(e, 11, "");
    e.Str(pixelMap);
    return TemplateFile(11, "", e.Get(), Bytes().U16(0).Get(), Bytes().U16(0).Get());
}

TEST(HUDTemplate, NamesAreAskedUnderThePackNameAndWrittenBackAsRegistered) {
    TemplateWorld world;
    world.Write("Refs", ReferencesFile("bg", "font", "film", "rmap", "pmap"));
    Kernel::GetInstance()->PushPackName(String("Pack/"));
    HUDTemplate* hud = world.Load("Refs");
    // Popped before the first ASSERT, so a failed load cannot leave the pack name in the shared
    // kernel for later tests.
    Kernel::GetInstance()->PopPackName();
    ASSERT_NE(hud, nullptr);
    // An exact list in file order: it also shows that the empty background names lead to no
    // request.
    EXPECT_EQ(AskedNames(), (std::vector<Asked>{{Resource::kTypeTexture, "Pack/bg"},
                                                {Resource::kTypeFont, "Pack/font"},
                                                {Resource::kTypeMovie, "Pack/film"},
                                                {Resource::kTypeRenderMap, "Pack/rmap"},
                                                {Resource::kTypePixelMap, "Pack/pmap"}}));
    // No pack name is set any more. The prefix in the saved file therefore comes from the
    // resources' registered names, not from the kernel.
    ASSERT_TRUE(hud->Save());
    hud->Release();
    EXPECT_EQ(world.Read("Refs"), ReferencesFile("Pack/bg", "Pack/font", "Pack/film", "Pack/rmap", "Pack/pmap"));
}

TEST(HUDTemplate, EachFieldHoldsOneReferenceUntilTheTemplateOrAReloadLetsGo) {
    TemplateWorld world;
    // Loaded in advance, so the template gets these registered objects and its references show up
    // in their counts.
    Resource* resources[] = {world.Get<GFXTexture>(Resource::kTypeTexture, "bg"),
                             world.Get<GFXFont>(Resource::kTypeFont, "font"),
                             world.Get<MOVMovie>(Resource::kTypeMovie, "film"),
                             world.Get<GFXRenderMap>(Resource::kTypeRenderMap, "rmap"),
                             world.Get<GFXPixelMap>(Resource::kTypePixelMap, "pmap")};
    auto counts = [&] {
        std::vector<u32> c;
        for (Resource* r : resources) c.push_back(r->GetRefCount());
        return c;
    };
    // Measured and not assumed, because the starting counts include the world's reference and
    // whatever the factory holds.
    const std::vector<u32> baseline = counts();
    const std::vector<u32> held = {baseline[0] + 1, baseline[1] + 1, baseline[2] + 1, baseline[3] + 1, baseline[4] + 1};
    world.Write("Refs", ReferencesFile("bg", "font", "film", "rmap", "pmap"));
    HUDTemplate* hud = world.Load("Refs");
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(counts(), held);
    // A reload must release the old references as well as take new ones. Without the release the
    // counts would be two above the baseline.
    ASSERT_TRUE(hud->Reload());
    EXPECT_EQ(counts(), held);
    // The same elements with empty names: the reload has to let go of all five resources and take
    // nothing.
    world.Write("Refs", ReferencesFile("", "", "", "", ""));
    ASSERT_TRUE(hud->Reload());
    EXPECT_EQ(counts(), baseline);
    world.Write("Refs", ReferencesFile("bg", "font", "film", "rmap", "pmap"));
    ASSERT_TRUE(hud->Reload());
    // The template holds all five again at this point, so the return to the baseline is due to its
    // own release.
    hud->Release();
    EXPECT_EQ(counts(), baseline);
}

TEST(HUDTemplate, ANameThatCannotBeHadLeavesItsFieldEmptyWithItsWarning) {
    // The names of the first case fail inside Recorded::Load, as they contain "missing". Those of
    // the second are refused by their form before anything loads, so each gives two messages: the
    // refusal and the usual warning.
    const struct {
        const char* sTexture;
        const char* sFont;
        const char* sMovie;
        const char* sRenderMap;
        const char* sPixelMap;
        std::vector<std::string> aLog;
    } cases[] = {
        {"missing/t", "missing/f", "missing/m", "missing/r", "missing/p",
         {"3 Could not load texture : 'missing/t'", "3 Could not load font : 'missing/f'",
          "3 Could not load movie : 'missing/m'", "3 Could not load rendermap : 'missing/r'",
          "3 Could not load pixelmap : 'missing/p'"}},
        {"../t", "/f", "a/../m", "..", "/",
         {"Refused resource name '../t'", "3 Could not load texture : '../t'", "Refused resource name '/f'",
          "3 Could not load font : '/f'", "Refused resource name 'a/../m'", "3 Could not load movie : 'a/../m'",
          "Refused resource name '..'", "3 Could not load rendermap : '..'", "Refused resource name '/'",
          "3 Could not load pixelmap : '/'"}},
    };
    TemplateWorld world;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sTexture);
        world.Write("Refs", ReferencesFile(c.sTexture, c.sFont, c.sMovie, c.sRenderMap, c.sPixelMap));
        // The list is cleared for each case, since the world does so just once and the first case
        // fills it.
        AskedNames().clear();
        ResourceLog log;
        HUDTemplate* hud = world.Load("Refs");
        ASSERT_NE(hud, nullptr) << "loading goes on";
        for (const std::string& line : c.aLog) EXPECT_TRUE(ResourceLog::Has(line)) << line;
        EXPECT_EQ(Element(*hud, "1").pBackgroundImage, nullptr);
        EXPECT_EQ(Element(*hud, "2").oLabel.pFont, nullptr);
        EXPECT_EQ(Element(*hud, "3").pMovie, nullptr);
        EXPECT_EQ(Element(*hud, "4").pRenderMap, nullptr);
        EXPECT_EQ(Element(*hud, "5").pPixelMap, nullptr);
        // Picks the second case by its leading dot. In the first case the names are well formed
        // and do reach the resources.
        if (c.sTexture[0] == '.') {
            EXPECT_TRUE(AskedNames().empty()) << "a name leaving its folder is never asked for";
        }
        hud->Release();
    }
}

// ---------------------------------------------------------------------------
// Damaged files and counts the file cannot hold

TEST(HUDTemplate, EveryTruncationOfAFileFailsToLoad) {
    TemplateWorld world;
    HUDTemplate* hud = world.New("Whole");
    FillEveryType(*hud);
    ASSERT_TRUE(hud->Save());
    hud->Release();
    const std::string whole = world.Read("Whole");
    // Read from memory: a disk round per length would make the test slow for nothing.
    for (size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE("first " + std::to_string(size) + " bytes");
        FileTest::MemoryFile file(true);
        file.Load(std::vector<u8>(whole.begin(), whole.begin() + size));
        // A new template for each length, so nothing read in one round can affect the next.
        HUDTemplate* cut = world.New("Cut");
        ResourceLog log;
        u8 kind = 0, version = 0;
        const bool header = Resource::ReadFileHeader(file, kind, version);
        // LoadContent runs only after the header was read. A cut within the first eight bytes
        // therefore fails without a message about a section.
        EXPECT_FALSE(header && cut->LoadContent(file, version));
        if (header) {
            EXPECT_TRUE(ResourceLog::Has("section is damaged"));
        }
        cut->Release();
    }
}

// An element section whose one list record lacks the last float of its block.
std::string ListOneFloatShort() {
    Bytes e;
    e.U32(1).Str("li").U8(HUDElement::kTypeList);
    CommonFields(e, 11, "");
    e.U8(0x1F).F32(0.1f).F32(0.2f).F32(0.3f).U8(1).U8(1).F32(0.4f).F32(0.6f).Str("").Str("sel").F32(0.7f).Str("").Str("");
    for (u32 i = 0; i < 7; ++i) e.U32(0);
    for (u32 i = 0; i < 8; ++i) e.Str("");
    // The scroll bar's width is written and its arrows' height is not, which leaves the record
    // four bytes short. The fields before it must follow the version 11 layout of VersionFile, or
    // the record would fail for another reason.
    e.F32(0.125f);
    return e.Get();
}

TEST(HUDTemplate, CountsASectionCannotHoldFailTheLoad) {
    const std::string noElements = Bytes().U32(0).Get();
    const std::string noActions = Bytes().U16(0).Get();
    const std::string noTimers = Bytes().U16(0).Get();
    // A label whose record ends before its text block, with the next section right behind it.
    Bytes cutLabel;
    // Broken off after the common fields, where the text of the label should begin.
    cutLabel.U32(1).Str("e").U8(HUDElement::kTypeLabel);
    CommonFields(cutLabel, 11, "");
    const std::string oneElement = cutLabel.Get();
    // In several cases the bytes a reader wants do exist further on in the file, so checking the
    // end of the file is not enough. The string claiming six bytes ends its section, yet the timer
    // section behind it has twelve. Each read must stop at its own section's end, and the message
    // must name that section.
    const struct {
        const char* sCase;
        std::string sFile;
        const char* sLog;
    } cases[] = {
        {"2^32 - 1 elements", TemplateFile(11, "", Bytes().U32(0xFFFFFFFF).Get(), noActions, noTimers),
         "its element section is damaged"},
        {"65 535 actions", TemplateFile(11, "", noElements, Bytes().U16(0xFFFF).Get(), noTimers),
         "its action section is damaged"},
        {"65 535 commands",
         TemplateFile(11, "", noElements, Bytes().U16(1).Str("a").U16(0xFFFF).Get(), noTimers),
         "its action section is damaged"},
        {"65 535 timers", TemplateFile(11, "", noElements, noActions, Bytes().U16(0xFFFF).Get()),
         "its timer section is damaged"},
        {"an element cut short inside its section, the next section behind it",
         TemplateFile(11, "", oneElement, Bytes().U16(1).Str("a").U16(0).Str("").Get(), noTimers),
         "its element section is damaged"},
        {"a list record one float short, the next section behind it",
         TemplateFile(11, "", ListOneFloatShort(), Bytes().U16(1).Str("a").U16(0).Str("").Get(), noTimers),
         "its element section is damaged"},
        {"a string running into the next section",
         TemplateFile(11, "", noElements, Bytes().U16(1).Str("a").U16(1).U32(6).Get(),
                      Bytes().U16(0).Str("xx").Get()),
         "its action section is damaged"},
        {"the action section's last string (an annotation) claiming one byte more than is left",
         TemplateFile(11, "", noElements, Bytes().U16(1).Str("a").U16(0).U32(3).Append("ab").Get(), noTimers),
         "its action section is damaged"},
        {"a section length past the end",
         Header(11) + Bytes().Section(Bytes().Str("").Get()).Get() + Bytes().U32(1000).U32(0).Get(),
         "its element section is damaged"},
        {"no section at all", Header(11), "its general section is damaged"},
    };
    TemplateWorld world;
    HUDTemplate* hud = world.New("Bad");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        world.Write("Bad", c.sFile);
        ResourceLog log;
        // One template goes through all the cases, so a failed load must also leave it fit for the
        // next one.
        EXPECT_FALSE(hud->Reload());
        EXPECT_TRUE(ResourceLog::Has(c.sLog));
        // Nothing may remain after a failure, not even an action or element that was read in full
        // before the damage.
        EXPECT_EQ(hud->aElements.GetCount() + hud->aActions.GetCount() + hud->aTimers.GetCount(), 0u);
    }
    hud->Release();
}

TEST(HUDTemplate, SavingMoreThanTheFileCanCountFailsAndWritesNothing) {
    const struct {
        const char* sCase;
        std::function<void(HUDTemplate&)> fFill;
        const char* sLog;
    } cases[] = {
        {"65 536 actions",
         [](HUDTemplate& h) {
             char tag[16];
             // The "<=" makes this one more than the limit: 0 to 65535 are 65536 tags, while the
             // two-byte count in the file ends at 65535.
             for (u32 i = 0; i <= HUDTemplate::kMaxFileCount; ++i) {
                 std::snprintf(tag, sizeof(tag), "%06u", i);  // one length, ascending: appended in key order
                 h.CreateAction(String(tag));
             }
         },
         "65536 actions, at most 65535 fit its file"},
        {"65 536 timers",
         [](HUDTemplate& h) {
             char tag[16];
             for (u32 i = 0; i <= HUDTemplate::kMaxFileCount; ++i) {
                 std::snprintf(tag, sizeof(tag), "%06u", i);
                 h.CreateTimer(String(tag));
             }
         },
         "65536 timers, at most 65535 fit its file"},
        {"65 536 commands in one action",
         [](HUDTemplate& h) {
             HUDTemplate::ActionDesc* action = h.CreateAction(String("a"));
             for (u32 i = 0; i <= HUDTemplate::kMaxFileCount; ++i) action->aCommands.Add(String("<1>"));
         },
         "65536 commands in one action, at most 65535 fit its file"},
    };
    TemplateWorld world;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        HUDTemplate* hud = world.New("Many");
        c.fFill(*hud);
        ResourceLog log;
        EXPECT_FALSE(hud->Save());
        EXPECT_TRUE(ResourceLog::Has(c.sLog));
        // This text is what reading an absent file returns, so the refusal must come before a file
        // is created.
        EXPECT_EQ(world.Read("Many"), "<missing>");
        // What could not be saved still counts as modified.
        EXPECT_TRUE(hud->HasBeenModified());
        hud->Release();
    }

    // Exactly as many as the file counts still save.
    HUDTemplate* full = world.New("Full");
    char tag[16];
    // "<" this time, which gives exactly 65535 actions and as many timers.
    for (u32 i = 0; i < HUDTemplate::kMaxFileCount; ++i) {
        std::snprintf(tag, sizeof(tag), "%06u", i);
        full->CreateAction(String(tag));
        full->CreateTimer(String(tag));
    }
    // Index 0 is the action "000000", the first in the file, so its command count sits at an
    // offset that is easy to work out.
    for (u32 i = 0; i < HUDTemplate::kMaxFileCount; ++i) full->aActions.GetValueAt(0)->aCommands.Add(String("<1>"));
    EXPECT_TRUE(full->Save());
    const std::string file = world.Read("Full");
    // After the header, the general section and the empty element section: the action count, then the first
    // action's tag and its command count.
    EXPECT_EQ(file.substr(8 + 8 + 8 + 4, 2), "\xFF\xFF");
    // The action count is at byte 28. The first command count is at 28 + 2 + 10 = 40, as the
    // six-digit tag takes four bytes for its length and six for its characters.
    EXPECT_EQ(file.substr(8 + 8 + 8 + 4 + 2 + 10, 2), "\xFF\xFF");
    full->Release();
}

}  // namespace
