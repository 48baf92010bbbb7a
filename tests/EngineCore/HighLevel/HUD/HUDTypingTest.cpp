#include "tests/EngineCore/HighLevel/HUD/HUDInputTestSupport.h"

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace HUDTest;

// The input package numbers the letters from kKeyA on.
const u8 kKeyB = INPDevice::kKeyA + 1;

// The text's bytes, to compare against byte strings.
std::string Bytes(const HUDElement* edit) { return std::string(edit->oText.CStr(), edit->oText.GetLength()); }

// The edit box operations on their own ---------------------------------------------------------------------------

TEST(HUDEditBoxTest, CursorMovesAndDeletionsStepOverWholeCharacters) {
    struct Case {
        const char* sName;
        HUDElement::Encoding iEncoding;
        const char* sText;
        u16 iCursor;
        void (HUDElement::*pOperation)();
        const char* sResult;
        u16 iResultCursor;
    };
    const auto utf8 = HUDElement::kEncodingUTF8;
    const auto ascii = HUDElement::kEncodingASCII;
    const Case cases[] = {
        {"left over a two-byte character", utf8, "a\xC3\xA9", 3, &HUDElement::EditDecreaseCursorPos, "a\xC3\xA9", 1},
        {"delete at 1", utf8, "a\xC3\xA9", 1, &HUDElement::EditRemoveCharAfterCursor, "a", 1},
        {"backspace from 3", utf8, "a\xC3\xA9", 3, &HUDElement::EditRemoveCharBeforeCursor, "a", 1},
        {"ASCII backspace from 3", ascii, "a\xC3\xA9", 3, &HUDElement::EditRemoveCharBeforeCursor, "a\xC3", 2},
        {"right over a two-byte character", utf8, "\xC3\xA9z", 0, &HUDElement::EditIncreaseCursorPos, "\xC3\xA9z", 2},
        // A sequence whose continuation bytes are missing is removed and passed one byte at a time: the letters
        // after its lead are characters of their own.
        {"delete at a lead without its continuation", utf8, "\xE2" "ab", 0, &HUDElement::EditRemoveCharAfterCursor,
         "ab", 0},
        {"right over a lead without its continuation", utf8, "\xE2" "ab", 0, &HUDElement::EditIncreaseCursorPos,
         "\xE2" "ab", 1},
        {"left to a lead without its continuation", utf8, "\xE2" "ab", 1, &HUDElement::EditDecreaseCursorPos,
         "\xE2" "ab", 0},
        {"backspace over half a sequence", utf8, "\xE2\x82" "a", 2, &HUDElement::EditRemoveCharBeforeCursor,
         "\xE2" "a", 1},
        {"a sequence cut short by the end", utf8, "a\xE2\x82", 1, &HUDElement::EditRemoveCharAfterCursor, "a\x82", 1},
        // A byte that starts no character is a character of its own: the cursor never sticks on it.
        {"right over a stray byte", utf8, "a\x80z", 1, &HUDElement::EditIncreaseCursorPos, "a\x80z", 2},
        {"delete a stray byte", utf8, "a\x80z", 1, &HUDElement::EditRemoveCharAfterCursor, "az", 1},
        {"left over a stray byte", utf8, "a\x80z", 2, &HUDElement::EditDecreaseCursorPos, "a\x80z", 1},
        {"backspace over a stray byte", utf8, "a\x80", 2, &HUDElement::EditRemoveCharBeforeCursor, "a", 1},
        {"right at the end", utf8, "ab", 2, &HUDElement::EditIncreaseCursorPos, "ab", 2},
        {"backspace at 0", utf8, "ab", 0, &HUDElement::EditRemoveCharBeforeCursor, "ab", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        HUDElement edit;
        edit.SetType(HUDElement::kTypeEdit);
        edit.iTextEncoding = c.iEncoding;
        edit.oText = c.sText;
        edit.iEditCursorPos = c.iCursor;
        (edit.*c.pOperation)();
        EXPECT_EQ(Bytes(&edit), c.sResult);
        EXPECT_EQ(edit.iEditCursorPos, c.iResultCursor);
    }
}

// The cursor and the markers are 16-bit, and 0xFFFF is the markers' "none".
TEST(HUDEditBoxTest, SetTextKeepsAt65535BytesPutsTheCursorAtTheEndAndLimitsTheMarkers) {
    const struct {
        const char* sCase;
        size_t iLength;
        u16 iStart, iEnd;             // markers before
        size_t iKept;
        u16 iCursor, iStartAfter, iEndAfter;
    } cases[] = {
        {"2000 bytes are taken whole", 2000, 10, HUDElement::kNone16, 2000, 2000, 10, HUDElement::kNone16},
        {"markers past the new end come back to it plus one", 3, 50, 40, 3, 3, 4, 4},
        {"65535 bytes fit", 65535, HUDElement::kNone16, 65534, 65535, 65535, HUDElement::kNone16, 65534},
        {"a longer text keeps its first 65535 bytes", 70000, HUDElement::kNone16, HUDElement::kNone16, 65535, 65535,
         HUDElement::kNone16, HUDElement::kNone16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        HUDElement edit;
        edit.SetType(HUDElement::kTypeEdit);
        edit.iEditSelectionStart = c.iStart;
        edit.iEditSelectionEnd = c.iEnd;
        edit.EditSetText(String(std::string(c.iLength, 'a').c_str()));
        EXPECT_EQ(edit.EditGetTextLength(), c.iKept);
        EXPECT_EQ(edit.iEditCursorPos, c.iCursor);
        EXPECT_EQ(edit.iEditSelectionStart, c.iStartAfter);
        EXPECT_EQ(edit.iEditSelectionEnd, c.iEndAfter);
        edit.iEditCursorPos = 1;
        edit.EditSetText(edit.oText);
        EXPECT_EQ(edit.iEditCursorPos, 1) << "the same text moves nothing";
    }
}

// The 65535-byte cut falls before a UTF-8 character it would split, whatever the encoding (a template sets the text
// before the encoding).
TEST(HUDEditBoxTest, SetTextCutsALongTextOnACharacterBoundary) {
    const std::string a65533(65533, 'a');
    const struct {
        const char* sCase;
        std::string sText;
        size_t iKept;
    } cases[] = {
        {"a two-byte character across the cut", a65533 + "a\xC3\xA9", 65534},
        {"a three-byte character across the cut", a65533 + "\xE2\x82\xAC", 65533},
        {"a three-byte character whose last byte is cut", a65533 + "a\xE2\x82\xAC", 65534},
        {"a character that ends at the cut", a65533 + "\xC3\xA9" "b", 65535},
        {"a lead that was alone already", a65533 + "a\xC3" "b", 65535},
    };
    for (auto encoding : {HUDElement::kEncodingUTF8, HUDElement::kEncodingASCII}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.sCase);
            HUDElement edit;
            edit.SetType(HUDElement::kTypeEdit);
            edit.iTextEncoding = encoding;
            edit.EditSetText(String(c.sText.c_str()));
            EXPECT_EQ(Bytes(&edit), c.sText.substr(0, c.iKept));
            EXPECT_EQ(edit.iEditCursorPos, c.iKept);
        }
    }
}

TEST(HUDEditBoxTest, InsertionStepsOverWhatItInsertedAndKeepsToTheMaximumLength) {
    const unsigned char eAcute[] = {0xC3, 0xA9};
    for (auto encoding : {HUDElement::kEncodingUTF8, HUDElement::kEncodingASCII}) {
        HUDElement edit;
        edit.SetType(HUDElement::kTypeEdit);
        edit.iTextEncoding = encoding;
        edit.oText = "b";
        edit.EditSetCursorPos(0);
        edit.EditAddCharAfterCursor(eAcute, 2);
        EXPECT_EQ(Bytes(&edit), "\xC3\xA9"
                                "b");
        EXPECT_EQ(edit.iEditCursorPos, encoding == HUDElement::kEncodingUTF8 ? 2 : 1);
    }
    HUDElement edit;
    edit.SetType(HUDElement::kTypeEdit);
    edit.iTextEncoding = HUDElement::kEncodingUTF8;
    edit.oText = std::string(1023, 'x').c_str();
    edit.EditSetCursorPos(1023);
    edit.EditAddCharAfterCursor(eAcute, 2);
    EXPECT_EQ(edit.EditGetTextLength(), 1023u) << "two bytes would pass 1024";
    edit.oText = std::string(1022, 'x').c_str();
    edit.EditAddCharAfterCursor(eAcute, 2);
    EXPECT_EQ(edit.EditGetTextLength(), 1024u) << "two bytes that reach 1024 are taken";
    edit.oText = std::string(1023, 'x').c_str();
    edit.EditSetCursorPos(1023);
    edit.EditAddCharAfterCursor('y');
    EXPECT_EQ(edit.EditGetTextLength(), 1024u);
    edit.EditAddCharAfterCursor('z');
    EXPECT_EQ(edit.EditGetTextLength(), 1024u) << "1024 bytes stop typing";
    EXPECT_EQ(edit.iEditCursorPos, 1024);

    edit.EditSetCursorPos(500);
    edit.oText = "abc";
    edit.EditSetCursorPos(500);
    EXPECT_EQ(edit.iEditCursorPos, 3);
    edit.EditSetSelectionStart(500);
    EXPECT_EQ(edit.iEditSelectionStart, 4) << "a marker may stand one past the end";
    edit.EditSetSelectionEnd(500);
    EXPECT_EQ(edit.iEditSelectionEnd, 4) << "the end marker as well";
}

// Typing through the input pass ------------------------------------------------------------------------------------

class HUDTypingTest : public InputFixture {
protected:
    // An edit box of the encoding, focused by a press on it.
    HUDElement* FocusedEdit(HUDElement::Encoding encoding) {
        HUDElement* edit = Element(HUDElement::kTypeEdit, 0.0f, 0.0f, 1.0f, 0.5f);
        edit->iTextEncoding = encoding;
        edit->pSecondaryAction = Action("changed");
        Pass(0.0f, 0.0f, true);
        Pass(0.0f, 0.0f, false);
        EXPECT_EQ(pTree->GetFocusedElement(), edit) << "a press focuses the edit box";
        Called();
        return edit;
    }
    // Types a key: its event goes down and up, with the key held for the pass.
    void Type(u16 character, u8 key) {
        Event(character, key, true);
        Event(character, key, false);
    }
    // Hands the window system's key event to the device's SDL layer.
    void SDLKey(SDL_Scancode scancode, SDL_Keycode keycode, bool down) {
        SDL_Event event;
        std::memset(&event, 0, sizeof(event));
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = keycode;
        oDevice.oPlatform.HandleEvent(event);
    }
    // Hands the window system's text event to the device's SDL layer.
    void SDLText(const char* typed) {
        SDL_Event event;
        std::memset(&event, 0, sizeof(event));
        event.type = SDL_TEXTINPUT;
        std::strncpy(event.text.text, typed, sizeof(event.text.text) - 1);
        oDevice.oPlatform.HandleEvent(event);
    }
};

TEST_F(HUDTypingTest, AUTF8EditBoxTakesTheDevicesCharacters) {
    HUDElement* edit = FocusedEdit(HUDElement::kEncodingUTF8);
    Type('a', INPDevice::kKeyA);
    Type(0xE9, INPDevice::kKeyEAcute);
    Type('x', INPDevice::kKeySpace);  // the space bar types a space whatever the device says
    Type(0, INPDevice::kKeyLeft);
    Type(0, INPDevice::kKeyBackspace);
    Type(0, INPDevice::kKeyLShift);
    Type('\t', INPDevice::kKeyTab);  // Tab moves between elements: it types nothing
    Pass();
    EXPECT_EQ(Bytes(edit), "a ");
    EXPECT_EQ(edit->iEditCursorPos, 1);
    EXPECT_EQ(Called(), Calls{}) << "typing calls no action";

    // Return calls on-changed once, and types the character the device gave it.
    Key(INPDevice::kKeyReturn, true);
    Type('\r', INPDevice::kKeyReturn);
    Pass();
    Pass();
    Key(INPDevice::kKeyReturn, false);
    EXPECT_EQ(Called(), Calls{"changed"});
    EXPECT_EQ(Bytes(edit), "a\r ");

    // A surrogate half has no UTF-8 form: it inserts nothing. A three-byte character goes in whole.
    Type(0xD800, INPDevice::kKeyUnknown);
    Type(0xDFFF, INPDevice::kKeyUnknown);
    Type(0x20AC, INPDevice::kKeyEuro);
    Event('q', 16, false);  // a key going up types nothing
    Pass();
    EXPECT_EQ(Bytes(edit), "a\r\xE2\x82\xAC ");
    EXPECT_EQ(edit->iEditCursorPos, 5);

    Type(0, INPDevice::kKeyEnd);
    Type(0, INPDevice::kKeyHome);
    Type(0, INPDevice::kKeyDelete);
    Pass();
    EXPECT_EQ(Bytes(edit), "\r\xE2\x82\xAC ");
    EXPECT_EQ(edit->iEditCursorPos, 0);
}

// Text that comes with no key before it (an input method's composition, a character no key types) reaches the
// platform layer alone; it is typed character by character, each with the key that types it where there is one.
TEST_F(HUDTypingTest, TextThatComesWithoutAKeyIsTypedCharacterByCharacter) {
    const std::vector<const char*> texts = {"\xC3\xA9",                            // e-acute
                                            "\xE2\x82\xAC",                        // the euro sign
                                            "\xC3\xA0\xC3\xA7\xC3\xB9",              // a composition of three
                                            "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",  // three no key types
                                            "\xF0\x9F\x98\x80",                    // four bytes: a surrogate pair
                                            "x",
                                            "AB",  // capitals with no Shift held: no key lower-cases them
                                            "\xC3\x84"};                           // A-diaeresis, which no key types
    const struct {
        const char* sCase;
        HUDElement::Encoding iEncoding;
        std::string sExpected;
    } cases[] = {
        {"UTF-8", HUDElement::kEncodingUTF8,
         "\xC3\xA9\xE2\x82\xAC\xC3\xA0\xC3\xA7\xC3\xB9\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"
         "xAB\xC3\x84"},
        {"Windows-1252", HUDElement::kEncodingASCII, "\xE9\x80\xE0\xE7\xF9xAB\xC4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        pTree->Reset();
        HUDElement* edit = FocusedEdit(c.iEncoding);
        for (const char* typed : texts) SDLText(typed);
        Pass();
        EXPECT_EQ(Bytes(edit), c.sExpected);
        EXPECT_FALSE(oDevice.IsKeyDown(INPDevice::kKeyEAcute)) << "no key went down";
        EXPECT_EQ(Called(), Calls{});
        // Held Shift stands behind no key-less character: a key-less small letter stays small.
        SDLKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true);
        SDLText("b");
        Pass();
        SDLKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false);
        EXPECT_EQ(Bytes(edit), c.sExpected + "b");
    }

    // A text that comes with its key keeps to that key's one character.
    pTree->Reset();
    HUDElement* edit = FocusedEdit(HUDElement::kEncodingUTF8);
    SDLKey(SDL_SCANCODE_Q, SDLK_q, true);
    SDLText("\xC3\xA9z");
    // The queue holds 64 records; a long composition fills what is left of it and the rest is dropped.
    const std::string many(31, 'm');
    for (int i = 0; i < 3; ++i) SDLText(many.c_str());
    Pass();
    EXPECT_EQ(Bytes(edit), "\xC3\xA9" + std::string(INPDevice::kQueueCapacity - 1, 'm'));
}

// A key that types no character never takes text: text that comes while it is held is typed as text of no key,
// not handed to the key (which would apply Backspace or Left and drop the character). ASCII and other text reach the
// layer by two roads, so both are typed.
TEST_F(HUDTypingTest, TextThatComesWhileAKeyThatTypesNothingIsHeldIsTyped) {
    const auto utf8 = HUDElement::kEncodingUTF8;
    const auto cp1252 = HUDElement::kEncodingASCII;
    const struct {
        const char* sCase;
        HUDElement::Encoding iEncoding;
        SDL_Scancode eScancode;
        SDL_Keycode iKeycode;
        u16 iCursor;  // in "ab"
        const char* sText;
        const char* sExpected;
    } cases[] = {
        {"Backspace, e acute", utf8, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 2, "\xC3\xA9", "a\xC3\xA9"},
        {"Left, euro", utf8, SDL_SCANCODE_LEFT, SDLK_LEFT, 2, "\xE2\x82\xAC", "a\xE2\x82\xAC" "b"},
        {"Delete, e acute", utf8, SDL_SCANCODE_DELETE, SDLK_DELETE, 1, "\xC3\xA9", "a\xC3\xA9"},
        {"Backspace, x", utf8, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 2, "x", "ax"},
        {"Windows-1252: Backspace, e acute", cp1252, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 2, "\xC3\xA9", "a\xE9"},
        {"Windows-1252: Left, euro", cp1252, SDL_SCANCODE_LEFT, SDLK_LEFT, 2, "\xE2\x82\xAC", "a\x80" "b"},
        {"Windows-1252: Delete, e acute", cp1252, SDL_SCANCODE_DELETE, SDLK_DELETE, 1, "\xC3\xA9", "a\xE9"},
        {"Windows-1252: Left, capital X", cp1252, SDL_SCANCODE_LEFT, SDLK_LEFT, 2, "X", "aXb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        pTree->Reset();
        HUDElement* edit = FocusedEdit(c.iEncoding);
        edit->oText = "ab";
        edit->EditSetCursorPos(c.iCursor);
        SDLKey(c.eScancode, c.iKeycode, true);
        SDLText(c.sText);
        SDLKey(c.eScancode, c.iKeycode, false);
        Pass();
        EXPECT_EQ(Bytes(edit), c.sExpected);
    }

    // Every key that types no character: held while text comes, it does what it does alone and the text follows.
    const struct {
        SDL_Scancode eScancode;
        SDL_Keycode iKeycode;
    } keys[] = {
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE}, {SDL_SCANCODE_DELETE, SDLK_DELETE},
        {SDL_SCANCODE_LEFT, SDLK_LEFT},           {SDL_SCANCODE_RIGHT, SDLK_RIGHT},
        {SDL_SCANCODE_UP, SDLK_UP},               {SDL_SCANCODE_DOWN, SDLK_DOWN},
        {SDL_SCANCODE_HOME, SDLK_HOME},           {SDL_SCANCODE_END, SDLK_END},
        {SDL_SCANCODE_PAGEUP, SDLK_PAGEUP},       {SDL_SCANCODE_INSERT, SDLK_INSERT},
        {SDL_SCANCODE_RETURN, SDLK_RETURN},       {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER},
        {SDL_SCANCODE_TAB, SDLK_TAB},             {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE},
        {SDL_SCANCODE_F5, SDLK_F5},               {SDL_SCANCODE_F13, SDLK_F13},
        {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT},       {SDL_SCANCODE_RCTRL, SDLK_RCTRL},
        {SDL_SCANCODE_LALT, SDLK_LALT},           {SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK},
    };
    for (auto encoding : {utf8, cp1252}) {
        for (const auto& k : keys) {
            for (const char* text : {"x", "\xC3\xA9"}) {
                const char* box = encoding == utf8 ? ", UTF-8, " : ", Windows-1252, ";
                SCOPED_TRACE(std::string(SDL_GetScancodeName(k.eScancode)) + box + text);
                pTree->Reset();
                HUDElement* edit = FocusedEdit(encoding);
                SDLKey(k.eScancode, k.iKeycode, true);
                SDLKey(k.eScancode, k.iKeycode, false);
                Pass();
                const std::string alone = Bytes(edit);
                edit->oText = "";
                edit->EditSetCursorPos(0);
                SDLKey(k.eScancode, k.iKeycode, true);
                SDLText(text);
                EXPECT_FALSE(oDevice.IsKeyDown(INPDevice::kKeyA + 23) || oDevice.IsKeyDown(INPDevice::kKeyEAcute))
                    << "text of no key puts no key down";
                SDLKey(k.eScancode, k.iKeycode, false);
                Pass();
                const std::string typed = encoding == utf8 ? text : text[0] == 'x' ? "x" : "\xE9";
                EXPECT_EQ(Bytes(edit), alone + typed);
            }
        }
    }
}

TEST_F(HUDTypingTest, AnASCIIEditBoxTypesTheKeyTable) {
    HUDElement* edit = FocusedEdit(HUDElement::kEncodingASCII);
    Type(0x20AC, INPDevice::kKeyEuro);
    Type('?', INPDevice::kKeyEAcute);
    Key(INPDevice::kKeyRShift, true);
    Type('=', INPDevice::kKey0);
    Type('B', 1);
    Type(0, 77);
    Type(0, 114);
    Type(0, INPDevice::kKeyPad9);
    Type('~', INPDevice::kKeyTab);
    // A record of no key types its own character, Shift or not, where the code page has one.
    Type('q', INPDevice::kKeyUnknown);
    Type('^', INPDevice::kKeyUnknown);
    Type(0x20AC, INPDevice::kKeyUnknown);
    Type(0x65E5, INPDevice::kKeyUnknown);
    Pass();
    Key(INPDevice::kKeyRShift, false);
    EXPECT_EQ(Bytes(edit), "\x80\xE9"
                           "0B,%9q^\x80");

    Type(0, INPDevice::kKeyEnd);
    Pass();
    edit->oText = "";
    edit->EditSetCursorPos(0);
    Type(0, INPDevice::kKeyEnd);
    Pass();
    EXPECT_EQ(edit->iEditCursorPos, 0) << "End on an empty text";
}

TEST_F(HUDTypingTest, WithoutTheQueueTheKeysThatWentDownAreTypedInTableOrder) {
    oDevice.DisableKeyboardEventQueueHandling();
    for (auto encoding : {HUDElement::kEncodingASCII, HUDElement::kEncodingUTF8}) {
        SCOPED_TRACE(encoding == HUDElement::kEncodingUTF8 ? "UTF-8" : "ASCII");
        pTree->Reset();
        HUDElement* edit = FocusedEdit(encoding);
        Key(kKeyB, true);
        Key(INPDevice::kKeyA, true);
        Pass();
        EXPECT_EQ(Bytes(edit), "ab");
        Pass();
        EXPECT_EQ(Bytes(edit), "ab") << "held keys type once";
        Key(INPDevice::kKeyA, false);
        Key(kKeyB, false);
        // Both keys of a digit type it once; the table's byte 0xE9 is é, which a UTF-8 box holds as UTF-8.
        Key(INPDevice::kKey0 + 3, true);
        Key(INPDevice::kKeyPad0 + 3, true);
        Key(INPDevice::kKeyEAcute, true);
        Pass();
        EXPECT_EQ(Bytes(edit), encoding == HUDElement::kEncodingUTF8 ? "ab3\xC3\xA9" : "ab3\xE9");
        for (u8 key : {u8(INPDevice::kKey0 + 3), u8(INPDevice::kKeyPad0 + 3), u8(INPDevice::kKeyEAcute)})
            Key(key, false);
        Key(INPDevice::kKeyBackspace, true);
        Pass();
        Key(INPDevice::kKeyBackspace, false);
        EXPECT_EQ(Bytes(edit), "ab3");
    }
}

}  // namespace
