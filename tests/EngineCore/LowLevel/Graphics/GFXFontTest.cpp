// Font files, code pages, character maps and references. Glyph textures come from a texture class that only
// finds its TGA file, installed through the factory's creator table: these tests need no device.
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXFontTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::ResourceTestSupport;
using namespace Veltane::EngineCore::FontTestSupport;

namespace {

// Checks font files, code pages, character maps and texture references by writing small files into
// a work folder and loading them through real fonts. Each test gets a new fixture whose factory
// makes file-only textures, so a font that names a texture goes through the factory as usual but
// touches no device. Hand-built byte strings supply valid, odd and damaged inputs, while the
// golden file ties the saved layout to a stored fixture. Fonts and textures are reference counted,
// so each test gives back what it takes, and several tests check those counts.
const char* const kFontsFolder = "Resources/Fonts/";
const char* const kTexturesFolder = "Resources/Textures/";

// A texture that loads when its TGA file exists, and makes nothing on a device.
class FileTexture : public GFXTexture {
public:
    // Has the form the factory's creator table takes: it hands the new object out through the base
    // pointer and reports success.
    static bool Create(Resource*& resource) {
        resource = new FileTexture;
        return resource != nullptr;
    }
    // Opening the file decides the result and no texel is decoded, so a name without a TGA file
    // fails to load just as a missing texture should.
    bool Load() override {
        File file;
        return OpenForLoad(file, true, "tga");
    }
};

// Writes the low byte first whatever the host's byte order: 0x0502 becomes 02 05 00 00.
std::string U32(u32 value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A font file written by hand from the format: the header, then the body the test gives.
std::string FontFile(u8 version, u32 typeAndCodePage, const std::string& body) {
    // The header takes 16 bytes: a four-byte 3, the three letters and the version, the type and
    // code page, then zero flags. The type is the low byte of its word and the code page the next
    // one, so 0x0502 means type 2 with code page 5.
    return U32(3) + "QmX" + static_cast<char>(version) + U32(typeAndCodePage) + U32(0) + body;
}

// A string is stored as its length and its characters, with no terminator: "Glyphs" takes 4 + 6 =
// 10 bytes.
std::string Name(const std::string& name) { return U32(static_cast<u32>(name.size())) + name; }

// One raw byte per glyph with no count in front, so a file that ends early inside this block is
// cut short.
std::string Widths(u8 value) { return std::string(GFXFont::kGlyphCount, static_cast<char>(value)); }

// What a font holds, to show that a failed load changed nothing.
struct FontState {
    GFXFont::FontType iType;
    GFXFont::CodePage iCodePage;
    u32 iFlags;
    // Compared by address and held without a reference, so taking a snapshot doesn't disturb the
    // counts the tests check.
    GFXTexture* pTexture;
    std::string sWidths;
    std::string sData;
    // Only the number of map entries is kept, not the entries themselves.
    u32 iMapCount;

    explicit FontState(const GFXFont& font)
        : iType(font.GetFontType()),
          iCodePage(font.GetCodePage()),
          iFlags(font.GetFontFlags()),
          pTexture(font.GetTexture()),
          iMapCount(font.GetCharMap().GetCount()) {
        for (u32 g = 0; g < GFXFont::kGlyphCount; ++g) sWidths += static_cast<char>(font.GetGlyphWidth(u8(g)));
        const Buffer& data = font.GetFontData();
        // An empty buffer is skipped and leaves sData empty, so its data pointer is never read.
        if (data.GetSize()) sData.assign(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
    }
    bool operator==(const FontState& o) const {
        return iType == o.iType && iCodePage == o.iCodePage && iFlags == o.iFlags && pTexture == o.pTexture &&
               sWidths == o.sWidths && sData == o.sData && iMapCount == o.iMapCount;
    }
};

class GFXFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the first texture is asked for, because the factory uses this creator
        // for each texture a font names.
        oWorld.oFactory.SetResourceCreator(Resource::kTypeTexture, FileTexture::Create);
        WriteTexture("Glyphs");
        // Saving writes into the fonts folder; it does not make it.
        ASSERT_TRUE(WriteFile(oWorld.sWork + kFontsFolder + ".keep", ""));
    }

    // ASSERT_TRUE needs a function returning void and leaves only this helper, so the calling test
    // runs on after a failure here.
    void WriteTexture(const std::string& name) {
        ASSERT_TRUE(WriteFile(oWorld.sWork + kTexturesFolder + name + ".tga", GlyphsTGA()));
    }
    void WriteFont(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(WriteFile(oWorld.sWork + kFontsFolder + name + ".fnt", bytes));
    }
    std::string ReadFont(const std::string& name) { return ReadFile(oWorld.sWork + kFontsFolder + name + ".fnt"); }

    // A new font named `name` that the test releases.
    static GFXFont* NewFont(const char* name) {
        GFXFont* font = nullptr;
        // The font starts as a texture font; tests that need another kind call SetType afterwards.
        GFXFont::Create(GFXFont::kFontTypeTexture, font);
        font->SetName(String(name));
        return font;
    }
    // The factory's texture of that name, with the caller's reference.
    GFXTexture* Texture(const char* name) {
        // The cast holds because the creator installed in SetUp makes a GFXTexture for this type.
        // The caller must release the result.
        return static_cast<GFXTexture*>(oWorld.oFactory.GetResource(Resource::kTypeTexture, String(name)));
    }
    // Loads the golden file under `name` into a new font.
    GFXFont* LoadGolden(const char* name) {
        WriteFont(name, Golden());
        GFXFont* font = NewFont(name);
        // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(font->Load());
        return font;
    }
    static std::string Golden() { return ReadFile(std::string(VELTANE_TEST_DATA) + "/fonts/Golden.fnt"); }

    ResourceWorld oWorld;
};

// ---------------------------------------------------------------------------
// Files

TEST_F(GFXFontTest, TheGoldenFontSavesToTheFixtureFieldByField) {
    GFXTexture* glyphs = Texture("Glyphs");
    ASSERT_NE(glyphs, nullptr);
    GFXFont* font = MakeGoldenFont("Golden", glyphs);
    // The font took its own reference, so the texture outlives this release and its name can still
    // be saved.
    glyphs->Release();
    ASSERT_TRUE(font->Save());
    font->Release();

    const std::string bytes = ReadFont("Golden");
    // 16 bytes of header, 10 of texture name and 256 glyph widths make 282.
    ASSERT_EQ(bytes.size(), 282u);
    // The length is passed explicitly because the literal holds zero bytes, which would otherwise
    // end the string early.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x03\x00\x00\x00QmX\x02", 8)) << "header, version 2";
    EXPECT_EQ(bytes.substr(8, 4), std::string("\x01\x0f\x00\x00", 4)) << "type 1, code page 15";
    EXPECT_EQ(bytes.substr(12, 4), std::string(4, '\0')) << "flags";
    EXPECT_EQ(bytes.substr(16, 10), std::string("\x06\x00\x00\x00Glyphs", 10)) << "texture name";
    const std::string widths = bytes.substr(26);
    for (u32 g = 0; g < GFXFont::kGlyphCount; ++g) {
        // Widths are scaled by 255 and truncated: 0.5 gives 127.5, stored as 0x7f, and 0.25 gives
        // 63.75, stored as 0x3f. Glyphs that were never set keep the full width 0xff.
        const u8 expected = g == kRedGlyph ? 0x7f : g == kBlueGlyph ? 0x3f : 0xff;
        EXPECT_EQ(u8(widths[g]), expected) << "width of glyph " << g;
    }
    // The whole file is compared last, so that a difference is first reported by the field it
    // falls in.
    EXPECT_EQ(bytes, Golden());
}

TEST_F(GFXFontTest, LoadThenSaveIsByteIdenticalForEveryType) {
    WriteTexture("Digits");
    const std::string dataFile = oWorld.sWork + "face.ttf";
    // The 24 bytes include zeros, hence the explicit length. The test only needs them carried
    // through unchanged.
    ASSERT_TRUE(WriteFile(dataFile, std::string("\x00\x01\x00\x00 a font file's bytes", 24)));
    const struct {
        const char* sName;
        std::function<void(GFXFont*)> fMake;  // null: the golden fixture
        size_t iSize;                         // 0: not fixed
    } cases[] = {
        {"Golden", nullptr, 282},
        {"None", [](GFXFont* f) { f->SetType(GFXFont::kFontTypeNone); }, 16},
        {"Numeric",
         [this](GFXFont* f) {
             f->SetType(GFXFont::kFontTypeNumericTexture);
             f->StaticFontSetCodePage(GFXFont::kCodePageISO8859_5);
             GFXTexture* digits = Texture("Digits");
             f->StaticFontSetTexture(digits);
             digits->Release();
             // Sixteen different widths, from 0 up to 15/16, which is stored as 239; the other
             // glyphs keep their default.
             for (u32 g = 0; g < 16; ++g) f->StaticFontSetGlyphWidth(u8(g), float(g) / 16.0f);
         },
         0},
        {"Dynamic",
         [&dataFile](GFXFont* f) {
             f->SetType(GFXFont::kFontTypeDynamic);
             EXPECT_TRUE(f->DynamicFontImportData(String(dataFile.c_str())));
         },
         16 + 4 + 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sName);
        // A std::function made from nullptr is empty and tests false, which sends that row to the
        // golden file.
        if (c.fMake) {
            GFXFont* made = NewFont(c.sName);
            c.fMake(made);
            ASSERT_TRUE(made->Save());
            made->Release();
        } else {
            WriteFont(c.sName, Golden());
        }
        // Read before the second save, which writes to the same file and would otherwise replace
        // the bytes to compare against.
        const std::string first = ReadFont(c.sName);
        if (c.iSize) {
            EXPECT_EQ(first.size(), c.iSize);
        }

        // A new font, so everything saved the second time must have come out of the file and not
        // from the font that made it.
        GFXFont* loaded = NewFont(c.sName);
        ASSERT_TRUE(loaded->Load());
        ASSERT_TRUE(loaded->Save());
        loaded->Release();
        EXPECT_EQ(ReadFont(c.sName), first);
    }
}

// Each row loads a file into a font (the golden one, or a new one) and checks what the font then holds.
TEST_F(GFXFontTest, LoadingTakesWhatEachFileHolds) {
    // The type decides what follows the header: types 1 and 2 read a texture name and, from
    // version 2, the widths; type 3 reads a length and data; types 0 and 200 read nothing. What a
    // file doesn't carry keeps its former value, which the rows starting from the golden font show
    // with 0x7f. Both path-like names point at a TGA that exists, so they are refused for their
    // form and not for a missing file.
    const struct {
        const char* sCase;
        bool bFromGolden;  // the font had loaded the golden file first
        std::string sFile;
        const char* sLog;  // a line the load must log, or null
        u8 iType;
        const char* sTexture;  // name of the texture the font then holds, "" for none
        u8 iWidthOfA;
    } cases[] = {
        {"version 1 keeps a new font's widths", false, FontFile(1, 0x0001, Name("Glyphs")), nullptr, 1, "Glyphs",
         255},
        {"version 1 keeps the widths it had", true, FontFile(1, 0x0001, Name("Glyphs")), nullptr, 1, "Glyphs", 0x7f},
        {"a newer version reads as the current one", false, FontFile(3, 0x0001, Name("Glyphs") + Widths(9)),
         "saved in a more recent format", 1, "Glyphs", 9},
        {"no texture", true, FontFile(2, 0x0001, Name("") + Widths(1)), "Null Texture name, discarding it.", 1, "",
         1},
        {"a missing texture", true, FontFile(2, 0x0002, Name("Nope") + Widths(2)),
         "Invalid Texture 'Nope', discarding it.", 2, "", 2},
        {"a name leaving the folder", true, FontFile(2, 0x0001, Name("../Textures/Glyphs") + Widths(3)),
         "Invalid Texture '../Textures/Glyphs', discarding it.", 1, "", 3},
        {"an absolute name", true, FontFile(2, 0x0001, Name(oWorld.sWork + kTexturesFolder + "Glyphs") + Widths(3)),
         "Invalid Texture", 1, "", 3},
        {"type 3 keeps the texture", true, FontFile(2, 0x0003, U32(2) + "ab"), nullptr, 3, "Glyphs", 0x7f},
        {"type 0 reads nothing more", true, FontFile(2, 0x0000, "trailing"), nullptr, 0, "Glyphs", 0x7f},
        {"type 200 reads nothing more", true, FontFile(2, 0x00C8, "trailing"), nullptr, 200, "Glyphs", 0x7f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        // Loaded under another name and then renamed, so the second load reads the row's file into
        // a font that still holds the earlier state.
        GFXFont* font = c.bFromGolden ? LoadGolden("Before") : NewFont("Before");
        WriteFont("Case", c.sFile);
        font->SetName(String("Case"));
        LogRecorder log;
        // A discarded texture is only a warning: the load still succeeds and the widths after the
        // name are still read.
        EXPECT_TRUE(font->Load());
        if (c.sLog) {
            EXPECT_TRUE(LogRecorder::Has(c.sLog)) << "missing log line: " << c.sLog;
        }
        EXPECT_EQ(font->GetFontType(), c.iType);
        EXPECT_STREQ(font->GetTexture() ? font->GetTexture()->GetName().CStr() : "", c.sTexture);
        EXPECT_EQ(font->GetGlyphWidth(kRedGlyph), c.iWidthOfA);
        font->Release();
    }
}

TEST_F(GFXFontTest, SavingWithoutATextureWritesAnEmptyNameThatLoadsWithAWarning) {
    GFXFont* font = NewFont("Bare");
    ASSERT_TRUE(font->Save());
    font->Release();
    // Offset 16 is the first byte after the header, where the length of the texture name stands.
    EXPECT_EQ(ReadFont("Bare").substr(16, 4), U32(0));
    GFXFont* loaded = NewFont("Bare");
    LogRecorder log;
    EXPECT_TRUE(loaded->Load());
    EXPECT_TRUE(LogRecorder::Has("3 Null Texture name, discarding it."));
    loaded->Release();
}

TEST_F(GFXFontTest, AFontWithoutANameOrFileFailsToSaveOrLoad) {
    GFXFont* font = NewFont("");
    LogRecorder log;
    EXPECT_FALSE(font->Save());
    EXPECT_FALSE(font->Load());
    // Now the font has a name but no file was written for it, so the load fails for a different
    // reason than before.
    font->SetName(String("Absent"));
    EXPECT_FALSE(font->Load());
    font->Release();
}

// Every cut of every round-trip file, and lengths that promise far more than the file holds: Load fails with its
// error, leaves the font as it was and allocates nothing that stays.
TEST_F(GFXFontTest, ADamagedFileFailsAndLeavesTheFontAsItWas) {
    WriteTexture("Digits");
    // One file for each body shape: a texture font, a bare header, a numeric font with code page
    // 5, and a font with embedded data.
    const std::string whole[] = {Golden(), FontFile(2, 0x0000, ""), FontFile(2, 0x0502, Name("Digits") + Widths(4)),
                                 FontFile(2, 0x0003, U32(5) + "bytes")};
    std::vector<std::string> files;
    // Cuts run from 0 to one byte short of the file, so no complete file gets in. The four files
    // give 282 + 16 + 282 + 25 = 605 cuts, and the three false lengths below bring the total to
    // 608.
    for (const std::string& file : whole)
        for (size_t cut = 0; cut < file.size(); ++cut) files.push_back(file.substr(0, cut));
    // A length of 4294967295, first for the texture name, then for the font data with nothing
    // behind it and with four bytes behind it.
    files.push_back(FontFile(2, 0x0001, U32(0xFFFFFFFFu)));
    files.push_back(FontFile(2, 0x0003, U32(0xFFFFFFFFu)));
    files.push_back(FontFile(2, 0x0003, U32(0xFFFFFFFFu) + "some"));

    GFXFont* font = LoadGolden("Target");
    // Makes the font differ from its file: 'z' now holds 191 where the golden file has 255, so a
    // cut load that copied widths before failing would show.
    font->StaticFontSetGlyphWidth('z', 0.75f);
    const FontState before(*font);
    const u32 texturesBefore = font->GetTexture()->GetRefCount();
    // The texture is asked for only once the whole file has been read.
    static u32 sLoaded;
    // A static keeps its value when the test is run again in the same process, so it is cleared
    // here.
    sLoaded = 0;
    // The counter is static so that the lambda captures nothing and can convert to a plain
    // function pointer. It is installed after the golden load, so that load's texture isn't
    // counted.
    oWorld.oFactory.SetResourceLoadedCallback([](Resource::Type, const String&, void*) { ++sLoaded; }, nullptr);
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE("file " + std::to_string(i) + " of " + std::to_string(files[i].size()) + " bytes");
        WriteFont("Target", files[i]);
        // Measured after the file is written, so that only the load can change the numbers.
        const u32 allocations = Memory::GetAllocCount();
        const u32 peak = Memory::GetMaxAllocSize();
        LogRecorder log;
        EXPECT_FALSE(font->Load());
        // Either message will do, because the cut may fall at different places in the file.
        EXPECT_TRUE(LogRecorder::Has("Could not load font 'Target'") ||
                    LogRecorder::Has("Font file 'Target' is damaged or cut short"));
        EXPECT_TRUE(FontState(*font) == before);
        // A reference taken and not given back would leave the state above equal, so the count is
        // checked separately.
        EXPECT_EQ(font->GetTexture()->GetRefCount(), texturesBefore);
        EXPECT_EQ(Memory::GetAllocCount(), allocations);
        // The peak may grow by less than 1 MiB, far below the 4 GiB the false lengths promise, so
        // a length has to be checked against the file before memory is reserved for it.
        EXPECT_LT(Memory::GetMaxAllocSize() - peak, 1u << 20) << "no block sized from the damaged length";
    }
    EXPECT_EQ(sLoaded, 0u) << "no texture was looked up for a damaged file";
    oWorld.oFactory.SetResourceLoadedCallback(nullptr, nullptr);
    font->Release();
}

TEST_F(GFXFontTest, ReferencesListTheTextureOnceAndReloadGivesItsReferenceBack) {
    GFXFont* font = LoadGolden("Golden");
    GFXTexture* glyphs = font->GetTexture();
    ASSERT_NE(glyphs, nullptr);
    EXPECT_EQ(glyphs->GetRefCount(), 1u) << "the font holds the only reference";
    // Another holder, as a HUD would be, keeps the texture alive through the reload.
    glyphs->AddRef();
    // Two references: the font's and the one just added.
    const u32 baseline = glyphs->GetRefCount();

    Array<ResourceRef, 0> references;
    EXPECT_TRUE(font->SearchReferencedResources(Resource::kTypeTexture, references, false, false));
    // The texture matches kTypeAll too, but it is already in the list. The result tells whether
    // something was added, not whether something matched.
    EXPECT_FALSE(font->SearchReferencedResources(Resource::kTypeAll, references, false, false)) << "already listed";
    ASSERT_EQ(references.GetCount(), 1u);
    EXPECT_EQ(references[0].iType, Resource::kTypeTexture);
    EXPECT_STREQ(references[0].oName.CStr(), "Glyphs");

    // A second, empty list, so that a false result here comes from the type or the modified filter
    // and not from a duplicate.
    Array<ResourceRef, 0> none;
    EXPECT_FALSE(font->SearchReferencedResources(Resource::kTypeMesh, none, false, false));
    EXPECT_FALSE(font->SearchReferencedResources(Resource::kTypeTexture, none, true, false)) << "not modified";
    // The flag goes on the texture, not the font: the filter looks at the referenced resource.
    glyphs->SetFlags(Resource::kFlagModified);
    EXPECT_TRUE(font->SearchReferencedResources(Resource::kTypeTexture, none, true, false));
    EXPECT_EQ(none.GetCount(), 1u);

    // The extra reference keeps the texture in the factory, so the reload finds the same object,
    // and the count returns to 2 only if the old reference is released.
    EXPECT_TRUE(font->Reload());
    EXPECT_EQ(font->GetTexture(), glyphs);
    EXPECT_EQ(glyphs->GetRefCount(), baseline);
    glyphs->Release();
    font->Release();
    // SearchResource only looks. GetResource would load the texture again from its TGA and hide
    // that it had gone.
    EXPECT_EQ(oWorld.oFactory.SearchResource(Resource::kTypeTexture, String("Glyphs")), nullptr)
        << "the font held the texture's last reference";
}

TEST_F(GFXFontTest, ATextureKeepsOneReferencePerFontThatHoldsIt) {
    GFXTexture* glyphs = Texture("Glyphs");
    GFXFont* font = NewFont("Font");
    font->StaticFontSetTexture(glyphs);
    // Setting the texture it already holds must not add a reference: the count stays at 2, one for
    // the test and one for the font.
    font->StaticFontSetTexture(glyphs);
    EXPECT_EQ(glyphs->GetRefCount(), 2u);
    font->StaticFontSetTexture(nullptr);
    EXPECT_EQ(glyphs->GetRefCount(), 1u);
    font->StaticFontSetTexture(glyphs);
    // Released while holding the texture, so the font's destruction has to give the reference
    // back.
    font->Release();
    EXPECT_EQ(glyphs->GetRefCount(), 1u);
    glyphs->Release();
}

TEST_F(GFXFontTest, ImportingFontDataTakesTheWholeFileOrNothing) {
    const std::string path = oWorld.sWork + "face.otf";
    ASSERT_TRUE(WriteFile(path, std::string("OTTO\0\0data", 10)));
    GFXFont* font = NewFont("Dynamic");
    EXPECT_TRUE(font->DynamicFontImportData(String(path.c_str())));
    EXPECT_EQ(font->GetFontData().GetSize(), 10u);
    LogRecorder log;
    EXPECT_FALSE(font->DynamicFontImportData(String()));
    EXPECT_FALSE(font->DynamicFontImportData(String((path + ".missing").c_str())));
    // Both failed imports left the earlier ten bytes in place.
    EXPECT_EQ(font->GetFontData().GetSize(), 10u);
    EXPECT_FALSE(font->DynamicFontFaceOpen());
    EXPECT_FALSE(font->DynamicFontGenerateGlyph('A'));
    font->Release();
}

// The stored byte is the width clamped to 0..1, times 255, with the fraction dropped: 0.999 gives
// 254.745 and so 254, while 1.5 is clamped and gives 255. NaN compares false with everything and
// its conversion to an integer is undefined, so it needs a defined result, which is 0.
TEST_F(GFXFontTest, GlyphWidthsAreClampedAndTruncatedToBytes) {
    const struct {
        float fWidth;
        u8 iStored;
    } cases[] = {{0.5f, 127},   {1.5f, 255}, {-1.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0},
                 {1.0f, 255},   {0.0f, 0},   {0.25f, 63}, {0.999f, 254},
                 {-std::numeric_limits<float>::infinity(), 0}};
    GFXFont* font = NewFont("Widths");
    for (const auto& c : cases) {
        font->StaticFontSetGlyphWidth('w', c.fWidth);
        EXPECT_EQ(font->GetGlyphWidth('w'), c.iStored) << "width " << c.fWidth;
    }
    font->Release();
}

// ---------------------------------------------------------------------------
// Code pages

// The code point glibc's converter gives one byte of a charset, or 0 when the byte is undefined there.
u32 Iconv(const char* charset, u8 byte) {
    // UCS-4LE fixes the byte order of the output, so the bytes can be put together below in the
    // same way on any host.
    iconv_t converter = iconv_open("UCS-4LE", charset);
    // Not a Unicode code point, so an unknown charset can't pass for an undefined byte, which
    // gives 0.
    if (converter == reinterpret_cast<iconv_t>(-1)) return 0xFFFFFFFFu;
    char in = static_cast<char>(byte);
    unsigned char out[4] = {};
    // iconv moves the pointers it is given, so it gets copies and the buffers stay where they are.
    char* inPointer = &in;
    char* outPointer = reinterpret_cast<char*>(out);
    size_t inLeft = 1, outLeft = 4;
    const size_t result = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
    iconv_close(converter);
    // Output of fewer than four bytes counts as undefined too. Byte 0 also returns 0, being code
    // point 0, so the caller checks that one separately.
    if (result == static_cast<size_t>(-1) || outLeft != 0) return 0;
    return u32(out[0]) | u32(out[1]) << 8 | u32(out[2]) << 16 | u32(out[3]) << 24;
}

// The Arabic presentation forms an ISO-8859-6 font keeps where the standard has controls or nothing.
const struct {
    u8 iGlyph;
    u32 iCodePoint;
} kArabicForms[] = {
    {0x80, 0xFE8E}, {0x81, 0xFE90}, {0x82, 0xFE91}, {0x83, 0xFE92}, {0x84, 0xFE94}, {0x85, 0xFE96}, {0x86, 0xFE97},
    {0x87, 0xFE98}, {0x88, 0xFE9A}, {0x89, 0xFE9B}, {0x8A, 0xFE9C}, {0x8B, 0xFE9E}, {0x8C, 0xFE9F}, {0x8D, 0xFEA0},
    {0x8E, 0xFEA2}, {0x8F, 0xFEA3}, {0x90, 0xFEA4}, {0x91, 0xFEA6}, {0x92, 0xFEA7}, {0x93, 0xFEA8}, {0x94, 0xFEAA},
    {0x95, 0xFEAC}, {0x96, 0xFEAE}, {0x97, 0xFEB0}, {0x98, 0xFEB2}, {0x99, 0xFEB3}, {0x9A, 0xFEB4}, {0x9B, 0xFEB6},
    {0x9C, 0xFEB7}, {0x9D, 0xFEB8}, {0x9E, 0xFEBA}, {0x9F, 0xFEBB}, {0xA1, 0xFEBC}, {0xA2, 0xFEBE}, {0xA3, 0xFEBF},
    {0xA5, 0xFEC0}, {0xA6, 0xFEC2}, {0xA7, 0xFEC3}, {0xA8, 0xFEC4}, {0xA9, 0xFEC6}, {0xAA, 0xFEC7}, {0xAB, 0xFEC8},
    {0xAE, 0xFECA}, {0xAF, 0xFECB}, {0xB0, 0xFECC}, {0xB1, 0xFECE}, {0xB2, 0xFECF}, {0xB3, 0xFED0}, {0xB4, 0xFED2},
    {0xB5, 0xFED3}, {0xB6, 0xFED4}, {0xB7, 0xFED6}, {0xB8, 0xFED7}, {0xB9, 0xFED8}, {0xBA, 0xFEDA}, {0xBC, 0xFEDB},
    {0xBD, 0xFEDC}, {0xBE, 0xFEDE}, {0xC0, 0xFEDF}, {0xDB, 0xFEE0}, {0xDC, 0xFEE2}, {0xDD, 0xFEE3}, {0xDE, 0xFEE4},
    {0xDF, 0xFEE6}, {0xF3, 0xFEE7}, {0xF4, 0xFEE8}, {0xF5, 0xFEEA}, {0xF6, 0xFEEB}, {0xF7, 0xFEEC}, {0xF8, 0xFEEE},
    {0xF9, 0xFEF0}, {0xFA, 0xFEF2}, {0xFB, 0xFEF3}, {0xFC, 0xFEF4},
};

// Returns 0 for a glyph without a presentation form, which then keeps its charset value: 0xC0
// gives 0xFEDF, 0xE4 gives 0.
u32 ArabicForm(u8 glyph) {
    for (const auto& form : kArabicForms)
        if (form.iGlyph == glyph) return form.iCodePoint;
    return 0;
}

TEST_F(GFXFontTest, EachCodePageIsItsCharsetAndTheMapFindsTheLowestGlyph) {
    const struct {
        GFXFont::CodePage iCodePage;
        const char* sCharset;
        bool bControlsEmpty;  // 0x01 to 0x1F and 0x7F to 0x9F show nothing
    } pages[] = {
        {GFXFont::kCodePageANSI, "CP1252", false},          {GFXFont::kCodePageISO8859_2, "ISO-8859-2", true},
        {GFXFont::kCodePageISO8859_5, "ISO-8859-5", true},   {GFXFont::kCodePageISO8859_6, "ISO-8859-6", true},
        {GFXFont::kCodePageISO8859_7, "ISO-8859-7", true},   {GFXFont::kCodePageISO8859_9, "ISO-8859-9", true},
        {GFXFont::kCodePageISO8859_15, "ISO-8859-15", false},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.sCharset);
        GFXFont* font = NewFont("Page");
        font->StaticFontSetCodePage(page.iCodePage);
        const bool arabic = page.iCodePage == GFXFont::kCodePageISO8859_6;
        u32 shown = 0;
        for (u32 g = 0; g < GFXFont::kGlyphCount; ++g) {
            // Glyph 0 is left out of the range since its code point is 0 in either case.
            const bool control = (g >= 0x01 && g <= 0x1F) || (g >= 0x7F && g <= 0x9F);
            u32 expected = Iconv(page.sCharset, u8(g));
            if (page.bControlsEmpty && control) expected = 0;
            // Must follow the step that empties the controls, because many forms sit in that
            // range. Glyph 0x80 is first set to 0 and then to 0xFE8E; the other order would erase
            // it.
            if (arabic && ArabicForm(u8(g))) expected = ArabicForm(u8(g));
            const u32 actual = font->StaticFontSetCharCodeFromGlyphIndex(u8(g));
            EXPECT_EQ(actual, expected) << "glyph 0x" << std::hex << g;
            // 0 means that the glyph shows nothing, so there is no code point to look up.
            if (actual == 0) continue;
            ++shown;
            const u8* mapped = font->GetCharMap().Get(actual);
            ASSERT_NE(mapped, nullptr);
            // The map has to lead back to the very glyph the code point came from.
            EXPECT_EQ(*mapped, g) << "code point 0x" << std::hex << actual;
        }
        ASSERT_NE(font->GetCharMap().Get(0), nullptr) << "code point 0 is in every map";
        EXPECT_EQ(*font->GetCharMap().Get(0), 0);
        // The shown glyphs plus the entry for code point 0, which the loop skipped. A larger count
        // would mean that the map holds code points no glyph shows.
        EXPECT_EQ(font->GetCharMap().GetCount(), shown + 1);
        font->Release();
    }
}

TEST_F(GFXFontTest, CharacterMapsFollowTheCodePageTheFileNames) {
    const struct {
        u8 iCodePage;
        u32 iCodePoint;
        int iGlyph;  // -1: not in the map
    } cases[] = {
        {6, 0xFEDF, 0xC0}, {6, 0x0644, 0xE4},  {0, 0x20AC, 0x80}, {15, 0x20AC, 0xA4}, {15, 0x017D, 0xB4},
        {2, 0, 0},         {7, 0x20AC, 0xA4},  {7, 0x037A, 0xAA}, {5, 0x20AC, -1},    {3, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("code page " + std::to_string(c.iCodePage) + ", U+" + std::to_string(c.iCodePoint));
        // The code page goes in the second byte: 15 with type 1 makes 0x0F01.
        WriteFont("Page", FontFile(2, u32(c.iCodePage) << 8 | 1, Name("Glyphs") + Widths(255)));
        GFXFont* font = NewFont("Page");
        ASSERT_TRUE(font->Load());
        EXPECT_EQ(font->GetCodePage(), c.iCodePage);
        const u8* glyph = font->GetCharMap().Get(c.iCodePoint);
        // -1 stands for a missing entry because glyph 0 is a valid answer, as the row for code
        // page 2 shows.
        EXPECT_EQ(glyph ? int(*glyph) : -1, c.iGlyph);
        font->Release();
    }
    // Loads the file the last row left behind, so the row with code page 3 must stay last in the
    // table.
    GFXFont* font = NewFont("Page");
    ASSERT_TRUE(font->Load());
    EXPECT_EQ(font->GetCharMap().GetCount(), 0u) << "code page 3 has no table";
    for (u32 g = 0; g < GFXFont::kGlyphCount; ++g) EXPECT_EQ(font->StaticFontSetCharCodeFromGlyphIndex(u8(g)), 0u);
    font->StaticFontSetCodePage(GFXFont::kCodePageISO8859_15);
    EXPECT_EQ(*font->GetCharMap().Get(0x20AC), 0xA4) << "setting the code page rebuilds the map";
    font->Release();
}

}  // namespace
