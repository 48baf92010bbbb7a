#include "EngineCore/HighLevel/HUD/HUDElement.h"

#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The largest cursor position the 16-bit cursor holds.
const u32 kMaxCursorPos = 0xFFFF;

// Slider directions (iProgressType).
enum SliderDirection : u8 {
    kSliderLeftToRight = 0,
    kSliderRightToLeft = 1,
    kSliderBottomToTop = 2,
    kSliderTopToBottom = 3
};

// A UTF-8 continuation byte is 10xxxxxx.
const u8 kContinuationMask = 0xC0;
const u8 kContinuationBits = 0x80;

// Returns the length of the UTF-8 sequence a byte begins (1 to 6), or 0 for a byte that begins none (a
// continuation byte, 0xFE, 0xFF).
u32 Utf8SequenceLength(u8 byte) {
    if (byte < 0x80) return 1;
    if (byte < 0xC0) return 0;
    if (byte < 0xE0) return 2;
    if (byte < 0xF0) return 3;
    if (byte < 0xF8) return 4;
    if (byte < 0xFC) return 5;
    if (byte < 0xFE) return 6;
    return 0;
}

// Returns the length of the UTF-8 character that starts at `offset` of the `length` bytes of `text`: the length its
// first byte announces when that many bytes are there and all after the first are continuation bytes, else 1. A
// stray byte, and each byte of a sequence cut short, is thus a character of its own: moved over and removed alone,
// never together with the letters that follow it.
u32 Utf8CharLength(const char* text, u32 length, u32 offset) {
    const u32 announced = Utf8SequenceLength(u8(text[offset]));
    if (announced <= 1 || announced > length - offset) return 1;
    for (u32 i = 1; i < announced; ++i) {
        if ((u8(text[offset + i]) & kContinuationMask) != kContinuationBits) return 1;
    }
    return announced;
}

// Returns how many of the first `cap` bytes of a longer text to keep so that the cut splits no UTF-8 character.
u32 CutOnCharacterBoundary(const char* text, u32 length, u32 cap) {
    // The start of the last character that the first `cap` bytes begin (a sequence is at most 6 bytes long).
    u32 start = cap - 1;
    while (start > 0 && cap - start < 6 && Utf8SequenceLength(u8(text[start])) == 0) --start;
    return start + Utf8CharLength(text, length, start) > cap ? start : cap;
}

u16 LimitCursor(u32 position) { return u16(position > kMaxCursorPos ? kMaxCursorPos : position); }

}  // namespace

// Check box and slider --------------------------------------------------------------------------------------------

void HUDElement::CheckSetChecked(bool checked) {
    if (checked) {
        iTypeFlags |= kCheckFlagChecked;
    } else {
        iTypeFlags &= u8(~kCheckFlagChecked);
    }
}

void HUDElement::CheckSetFont(GFXFont* font) { SetCountedReference(pFont, font); }

void HUDElement::CheckSetCheckedIcon(GFXTexture* texture) { SetCountedReference(pImage, texture); }

void HUDElement::CheckSetUncheckedIcon(GFXTexture* texture) { SetCountedReference(pUncheckedIcon, texture); }

void HUDElement::SliderSetThumbImage(GFXTexture* texture) { SetCountedReference(pImage, texture); }

void HUDElement::LabelSetIcon(GFXTexture* texture) { SetCountedReference(pImage, texture); }

void HUDElement::LabelSetFont(GFXFont* font) { SetCountedReference(pFont, font); }

void HUDElement::ButtonSetIcon(GFXTexture* texture) { SetCountedReference(pImage, texture); }

void HUDElement::ButtonSetFont(GFXFont* font) { SetCountedReference(pFont, font); }

// The thumb is as long as the slider is thick, and travels the rest of the track as the value goes from the
// minimum to the maximum.
static void SliderThumbRect(const HUDElement& slider, float aspect, Vector2& centre, Vector2& half) {
    const float range = float(slider.iSliderMax) - float(slider.iSliderMin);
    // An empty range has no position to show: the thumb rests at the start.
    const float t = range != 0.0f ? (float(slider.iSliderValue) - float(slider.iSliderMin)) / range : 0.0f;
    switch (slider.iProgressType) {
        case kSliderLeftToRight:
        case kSliderRightToLeft: {
            const float along = slider.iProgressType == kSliderLeftToRight ? t : 1.0f - t;
            half = Vector2(aspect * 0.5f, 0.5f);
            centre = Vector2(aspect * 0.5f + (1.0f - aspect) * along, 0.5f);
            return;
        }
        case kSliderBottomToTop:
        case kSliderTopToBottom: {
            const float along = slider.iProgressType == kSliderBottomToTop ? t : 1.0f - t;
            const float inverse = 1.0f / aspect;
            half = Vector2(0.5f, inverse * 0.5f);
            centre = Vector2(0.5f, inverse * 0.5f + (1.0f - inverse) * along);
            return;
        }
        default:
            half = Vector2(0.5f, 0.5f);
            centre = Vector2(0.5f, 0.5f);
            return;
    }
}

Vector2 HUDElement::SliderGetThumbMin(float aspect) const {
    Vector2 centre, half;
    SliderThumbRect(*this, aspect, centre, half);
    return centre - half;
}

Vector2 HUDElement::SliderGetThumbMax(float aspect) const {
    Vector2 centre, half;
    SliderThumbRect(*this, aspect, centre, half);
    return centre + half;
}

// Edit box --------------------------------------------------------------------------------------------------------

u32 HUDElement::EditCharLengthAt(u32 offset) const {
    if (iTextEncoding != kEncodingUTF8) return 1;
    return Utf8CharLength(oText.CStr(), EditGetTextLength(), offset);
}

void HUDElement::EditSetText(const String& text) {
    if (text == oText) return;
    if (text.GetLength() > kMaxEditTextLength) {
        // Cut on a character boundary whatever the encoding, which may be set only after the text: a kept lead
        // byte without its continuation would stand alone.
        oText.Empty();
        oText.AddData(CutOnCharacterBoundary(text.CStr(), text.GetLength(), kMaxEditTextLength), text.CStr());
    } else {
        oText = text;
    }
    const u32 length = EditGetTextLength();
    iEditCursorPos = LimitCursor(length);
    // A marker past the new end would select bytes that no longer exist.
    if (iEditSelectionStart != kNone16 && iEditSelectionStart > length + 1) iEditSelectionStart = LimitCursor(length + 1);
    if (iEditSelectionEnd != kNone16 && iEditSelectionEnd > length + 1) iEditSelectionEnd = LimitCursor(length + 1);
    MarkTextGeometryStale();
}

void HUDElement::EditSetTextEncoding(Encoding encoding) {
    if (encoding == iTextEncoding) return;
    iTextEncoding = encoding;
    MarkTextGeometryStale();
}

void HUDElement::EditSetSecure(bool secure) {
    if (secure == ((iTypeFlags & kEditFlagSecure) != 0)) return;
    SetTypeFlag(kEditFlagSecure, secure);
    MarkTextGeometryStale();
}

void HUDElement::EditSetFont(GFXFont* font) { SetCountedReference(pFont, font); }

void HUDElement::EditSetCursorPos(u16 position) {
    const u32 length = EditGetTextLength();
    iEditCursorPos = position > length ? LimitCursor(length) : position;
}

void HUDElement::EditSetSelectionStart(u16 position) {
    const u32 limit = EditGetTextLength() + 1;
    iEditSelectionStart = position > limit ? LimitCursor(limit) : position;
}

void HUDElement::EditSetSelectionEnd(u16 position) {
    const u32 limit = EditGetTextLength() + 1;
    iEditSelectionEnd = position > limit ? LimitCursor(limit) : position;
}

void HUDElement::EditIncreaseCursorPos() {
    const u32 length = EditGetTextLength();
    if (length == 0 || iEditCursorPos >= length) return;
    const u32 next = iEditCursorPos + EditCharLengthAt(iEditCursorPos);
    iEditCursorPos = LimitCursor(next > length ? length : next);
}

void HUDElement::EditDecreaseCursorPos() {
    if (EditGetTextLength() == 0 || iEditCursorPos == 0) return;
    const u32 cursor = iEditCursorPos;
    if (iTextEncoding != kEncodingUTF8) {
        iEditCursorPos = u16(cursor - 1);
        return;
    }
    // Back over continuation bytes to the byte that starts the character; when that character does not reach the
    // cursor, the byte just before the cursor is a stray one and counts as a character of its own.
    u32 start = cursor - 1;
    while (start > 0 && Utf8SequenceLength(u8(oText[start])) == 0) --start;
    iEditCursorPos = u16(start + EditCharLengthAt(start) >= cursor ? start : cursor - 1);
}

void HUDElement::EditAddCharAfterCursor(char c) {
    const u32 length = EditGetTextLength();
    // A NUL would end the text where it stands.
    if (c == '\0' || length >= iEditMaxLength) return;
    const char text[2] = {c, '\0'};
    oText.InsertData(String(text), iEditCursorPos > length ? length : iEditCursorPos);
    MarkTextGeometryStale();
    EditIncreaseCursorPos();
}

void HUDElement::EditAddCharAfterCursor(const unsigned char* bytes, unsigned char count) {
    const u32 length = EditGetTextLength();
    if (!bytes || count == 0 || length + count > iEditMaxLength) return;
    for (u32 i = 0; i < count; ++i) {
        if (bytes[i] == 0) return;
    }
    String character;
    character.AddData(count, reinterpret_cast<const char*>(bytes));
    oText.InsertData(character, iEditCursorPos > length ? length : iEditCursorPos);
    MarkTextGeometryStale();
    EditIncreaseCursorPos();
}

void HUDElement::EditRemoveCharAfterCursor() {
    const u32 length = EditGetTextLength();
    if (length == 0 || iEditCursorPos >= length) return;
    oText.RemoveData(iEditCursorPos, EditCharLengthAt(iEditCursorPos));
    MarkTextGeometryStale();
}

void HUDElement::EditRemoveCharBeforeCursor() {
    if (EditGetTextLength() == 0 || iEditCursorPos == 0) return;
    EditDecreaseCursorPos();
    EditRemoveCharAfterCursor();
}

u16 HUDElement::EditFindNearestCursorPos(const Vector2&) const { return iEditCursorPos; }

}  // namespace EngineCore
}  // namespace Veltane
