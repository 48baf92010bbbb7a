#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include <cstring>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXFont_CharMaps.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Files before this version carry no glyph widths.
const u8 kFirstVersionWithWidths = 2;
// A width byte covering the whole cell.
const u8 kFullWidth = 255;
// The type-and-code-page word: the type in its low byte, the code page in the next.
const u32 kTypeMask = 0xFF;
const u32 kCodePageShift = 8;

bool HasGlyphCells(GFXFont::FontType type) {
    return type == GFXFont::kFontTypeTexture || type == GFXFont::kFontTypeNumericTexture;
}

}  // namespace

// A font file's body as read. The data of a dynamic font stays in the file's buffer until it is applied.
struct GFXFont::FileContent {
    FontType iType = kFontTypeNone;
    CodePage iCodePage = kCodePageANSI;
    u32 iFlags = 0;
    String oTextureName;
    bool bHasWidths = false;
    u8 aWidths[kGlyphCount];
    const u8* pData = nullptr;
    u32 iDataSize = 0;
};

// ---------------------------------------------------------------------------
// Lifecycle

GFXFont::GFXFont()
    : Resource(kTypeFont), iFontFlags(0), iFontType(kFontTypeNone), iCodePage(kCodePageANSI), pTexture(nullptr) {
    SetFlags(kFlagCanBeSaved);
    std::memset(aGlyphWidths, kFullWidth, sizeof(aGlyphWidths));
    StaticFontReloadCharMap();
}

GFXFont::~GFXFont() {
    StaticFontSetTexture(nullptr);
    aCharMap.RemoveAll(true);
}

bool GFXFont::Create(FontType type, GFXFont*& font) {
    font = new GFXFont;
    if (!font) {
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate font");
        return false;
    }
    font->SetType(type);
    return true;
}

// ---------------------------------------------------------------------------
// Texture fonts

void GFXFont::StaticFontSetTexture(GFXTexture* texture) {
    if (texture == pTexture) return;
    if (pTexture) pTexture->Release();
    pTexture = texture;
    if (pTexture) pTexture->AddRef();
}

void GFXFont::StaticFontSetCodePage(CodePage codePage) {
    if (codePage == iCodePage) return;
    iCodePage = codePage;
    StaticFontReloadCharMap();
}

void GFXFont::StaticFontReloadCharMap() {
    aCharMap.RemoveAll(false);
    const u32* table = GFXFont_GetCharMap(iCodePage);
    if (!table) return;
    // Add refuses a code point already present: the lowest glyph showing it wins, and the many empty cells
    // leave code point 0 on glyph 0.
    for (u32 glyph = 0; glyph < kGlyphCount; ++glyph) aCharMap.Add(table[glyph], static_cast<u8>(glyph));
}

void GFXFont::StaticFontSetGlyphWidth(u8 glyph, float width) {
    // Written so that NaN fails the first test and stores 0.
    if (!(width > 0.0f)) {
        aGlyphWidths[glyph] = 0;
    } else if (width >= 1.0f) {
        aGlyphWidths[glyph] = kFullWidth;
    } else {
        aGlyphWidths[glyph] = static_cast<u8>(width * static_cast<float>(kFullWidth));
    }
}

u32 GFXFont::StaticFontSetCharCodeFromGlyphIndex(u8 glyph) const {
    const u32* table = GFXFont_GetCharMap(iCodePage);
    return table ? table[glyph] : 0;
}

u8 GFXFont::GetGlyphFromCharCode(u32 codePoint) const {
    u32 index = 0;
    return aCharMap.SearchIndex(codePoint, index) ? aCharMap.GetValueAt(index) : 0;
}

// ---------------------------------------------------------------------------
// Dynamic fonts

bool GFXFont::DynamicFontImportData(const String& path) {
    if (path.IsEmpty() || !oFontData.LoadFromFile(path.CStr(), 0, 0)) {
        Log::WarningF(kLogCategoryLoadSave, "Could not import font data from '%s'", path.CStr());
        return false;
    }
    return true;
}

bool GFXFont::DynamicFontFaceOpen() { return false; }

void GFXFont::DynamicFontFaceClose() {}

bool GFXFont::DynamicFontGenerateGlyph(u32) { return false; }

// ---------------------------------------------------------------------------
// References

bool GFXFont::SearchReferencedResources(Type filter, Array<ResourceRef, 0>& references, bool modifiedOnly,
                                        bool second) const {
    if (!pTexture) return false;
    bool appended = false;
    if ((filter == kTypeTexture || filter == kTypeAll) && (!modifiedOnly || pTexture->HasBeenModified())) {
        ResourceRef reference;
        reference.iType = static_cast<u8>(kTypeTexture);
        reference.oName = pTexture->GetName();
        appended = references.AddIfNotPresent(reference);
    }
    if (pTexture->SearchReferencedResources(filter, references, modifiedOnly, second)) appended = true;
    return appended;
}

// ---------------------------------------------------------------------------
// Font files

bool GFXFont::Load() {
    File file;
    u8 version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion)) {
        Log::ErrorF(kLogCategoryLoadSave, "Could not load font '%s'", oName.CStr());
        return false;
    }
    const bool loaded = LoadContent(file, version);
    file.Close();
    return loaded;
}

bool GFXFont::Reload() {
    StaticFontSetTexture(nullptr);
    return Load();
}

bool GFXFont::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion)) return false;
    SaveContent(file);
    return CloseSavedFile(file, true, "font");
}

bool GFXFont::LoadContent(File& file, u8 version) {
    FileContent content;
    if (!ReadContent(file, version, content)) {
        Log::ErrorF(kLogCategoryLoadSave, "Font file '%s' is damaged or cut short", oName.CStr());
        return false;
    }
    if (!ApplyContent(content)) return false;
    ClearFlags(kFlagModified);
    return true;
}

void GFXFont::SaveContent(File& file) const {
    const u32 typeAndCodePage = (static_cast<u32>(iCodePage) << kCodePageShift) | iFontType;
    file << typeAndCodePage << iFontFlags;
    if (HasGlyphCells(iFontType)) {
        file << (pTexture ? pTexture->GetName() : String());
        file.WriteBuffer(aGlyphWidths, 1, kGlyphCount);
    } else if (iFontType == kFontTypeDynamic) {
        file << oFontData.GetSize();
        file.WriteBuffer(oFontData.GetData(), 1, oFontData.GetSize());
    }
}

bool GFXFont::ReadContent(File& file, u8 version, FileContent& content) {
    u32 typeAndCodePage = 0;
    file >> typeAndCodePage >> content.iFlags;
    content.iType = static_cast<FontType>(typeAndCodePage & kTypeMask);
    content.iCodePage = static_cast<CodePage>((typeAndCodePage >> kCodePageShift) & kTypeMask);
    if (HasGlyphCells(content.iType)) {
        // The string reader checks the stored length against the bytes left before it copies anything.
        file >> content.oTextureName;
        content.bHasWidths = version >= kFirstVersionWithWidths;
        if (content.bHasWidths) file.ReadBuffer(content.aWidths, 1, kGlyphCount);
    } else if (content.iType == kFontTypeDynamic) {
        file >> content.iDataSize;
        if (file.HasReadError() || content.iDataSize > file.GetReadableSize()) return false;
        // Nothing follows the data: it is copied from the file's buffer once the whole body is known good.
        content.pData = file.GetStream().GetData() + file.GetCursor();
    }
    return !file.HasReadError();
}

bool GFXFont::ApplyContent(const FileContent& content) {
    // The data is the one part that needs memory: taken first, so that a refusal leaves the font as it was.
    if (content.iType == kFontTypeDynamic) {
        if (!oFontData.Reserve(content.iDataSize)) {
            Log::ErrorF(kLogCategoryNone, "Not enougth memory to hold the data of font '%s'", oName.CStr());
            return false;
        }
        oFontData.SetDataSize(0);
        oFontData.AddData(content.iDataSize, content.pData);
    }
    iFontType = content.iType;
    iFontFlags = content.iFlags;
    StaticFontSetCodePage(content.iCodePage);
    if (HasGlyphCells(content.iType)) {
        if (content.bHasWidths) std::memcpy(aGlyphWidths, content.aWidths, kGlyphCount);
        ResolveTexture(content.oTextureName);
    }
    return true;
}

void GFXFont::ResolveTexture(const String& name) {
    GFXTexture* texture = nullptr;
    if (name.IsEmpty()) {
        Log::Warning(kLogCategoryLoadSave, "Null Texture name, discarding it.");
    } else {
        ResourceFactory* factory = GetFactory();
        String fullName = Kernel::GetInstance()->GetPackName();
        fullName += name;
        Resource* found = factory ? factory->GetResource(kTypeTexture, fullName) : nullptr;
        if (found && found->GetType() == kTypeTexture) {
            texture = static_cast<GFXTexture*>(found);
        } else if (found) {
            found->Release();
        }
        if (!texture) Log::WarningF(kLogCategoryLoadSave, "Invalid Texture '%s', discarding it.", name.CStr());
    }
    // The font keeps a reference of its own; the factory's is dropped.
    StaticFontSetTexture(texture);
    if (texture) texture->Release();
}

}  // namespace EngineCore
}  // namespace Veltane
