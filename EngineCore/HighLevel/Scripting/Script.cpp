/*
 * Reads a script's source text and byte code, saves the text, and answers questions about that
 * text by searching it as plain characters, without parsing Lua. Load and Reload fill the two
 * stores, while Save writes the text alone. The static analyses first copy whatever text they are
 * given into a std::string, so that positions in it can be searched and compared. Those about the
 * function statement share FindDeclaration and FindFunctionNameEnd, which yield offsets, and the
 * two Replace methods use the same offsets to cut a new name into the stored text.
 */
#include "EngineCore/HighLevel/Scripting/Script.h"

#include <string>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Names read by the analyses are cut at this length.
constexpr size_t kMaxIdentifierLength = 63;
// The function statement the declaration analyses look for.
const char kFunctionKeyword[] = "function ";
// sizeof counts the closing zero, so one is taken off: 10 - 1 = 9, with the space after the word
// included.
constexpr size_t kFunctionKeywordLength = sizeof(kFunctionKeyword) - 1;

// The length is passed along, so a zero byte inside the text does not cut the copy short.
std::string ToStd(const String& text) { return std::string(text.CStr(), text.GetLength()); }

String FromStd(const std::string& text) {
    String out;
    if (!text.empty()) out.AddData(static_cast<u32>(text.size()), text.data());
    return out;
}

// Compares plain ASCII ranges, so the result does not depend on the locale, and a byte above 127
// ends a name.
bool IsIdentifierChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// The newline does not count as a blank here: BuildStrippedText drops blanks but has to keep the
// line breaks.
bool IsBlank(char c) { return c == ' ' || c == '\r' || c == '\t'; }

bool IsWhite(char c) { return IsBlank(c) || c == '\n'; }

// Reads an identifier at `pos` (at most kMaxIdentifierLength characters) and moves past it.
std::string ReadIdentifier(const std::string& text, size_t& pos) {
    const size_t start = pos;
    while (pos < text.size() && pos - start < kMaxIdentifierLength && IsIdentifierChar(text[pos])) ++pos;
    // An empty result means that no identifier character stood at `pos`, which has then not moved.
    return text.substr(start, pos - start);
}

void SkipSpaces(const std::string& text, size_t& pos) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
}

// Names keep the order of their first appearance; a repeated declaration adds nothing.
void AddIfNew(Array<String, 0>& names, const std::string& name) {
    const String value = FromStd(name);
    for (u32 i = 0; i < names.GetCount(); ++i) {
        if (names[i] == value) return;
    }
    names.Add(value);
}

// Whether `keyword` at `pos` stands as a word of its own: at the start or after a blank or ")", and before the end
// or a blank.
bool IsKeywordAt(const std::string& text, size_t pos, size_t length) {
    // This rejects the "local" inside "mylocal" but accepts the one in "f()local x", where the
    // bracket already ends the word before.
    if (pos > 0) {
        const char before = text[pos - 1];
        if (!IsWhite(before) && before != ')') return false;
    }
    // The "for" of "format" fails here, since an "m" follows it.
    const size_t after = pos + length;
    return after == text.size() || IsWhite(text[after]);
}

// The positions of the first function statement's "function " and of the "." after it.
bool FindDeclaration(const std::string& text, size_t& function, size_t& dot) {
    if (text.empty()) return false;
    function = text.find(kFunctionKeyword);
    if (function == std::string::npos) return false;
    // The search starts at the statement, so dots earlier in the text are passed over. The keyword
    // itself holds no dot, hence `dot` is at least `function` + 9 and the callers' unsigned
    // subtractions cannot wrap.
    dot = text.find('.', function);
    return dot != std::string::npos;
}

// The end of the function name that follows `dot`: the first space when it comes before the first "(".
bool FindFunctionNameEnd(const std::string& text, size_t dot, size_t& end) {
    const size_t bracket = text.find('(', dot);
    if (bracket == std::string::npos) return false;
    const size_t space = text.find(' ', dot);
    // In "function AI.onInit ( )" the dot is at 11, the space at 18 and the bracket at 19, so the
    // name ends at 18. Without that space the bracket itself ends it.
    end = (space != std::string::npos && space < bracket) ? space : bracket;
    return true;
}

// The two kinds of string are separate modes so that a quote of the other kind inside a string
// does not close it.
enum StripMode { kModeCode, kModeLineComment, kModeBlockComment, kModeSingleQuoted, kModeDoubleQuoted };

}  // namespace

Script::Script() : Resource(kTypeScript) { SetFlags(kFlagCanBeSaved); }

Script::~Script() {}

bool Script::Create(Script*& resource) {
    resource = new Script;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate script");
    return resource != nullptr;
}

// Missing byte code is logged and does not make the load fail, so callers that need the chunk must
// look at GetByteCode.
bool Script::Load() {
    String path;
    // With an empty path both file reads are skipped, but byte code linked into the kernel can
    // still be found by the script's name.
    if (!BuildLoadPath(nullptr, path)) path.Empty();
    if (Kernel::GetInstance()->GetMode() != Kernel::kModeRuntime && !path.IsEmpty()) {
        File file;
        if (file.OpenForLoad(path.CStr(), false, "", false, nullptr, false)) {
            const Buffer& data = file.GetStream();
            // The old text is dropped once the file is open; when it cannot be opened, a direct
            // Load keeps the text it had.
            oText.Empty();
            if (data.GetSize()) oText.AddData(data.GetSize(), reinterpret_cast<const char*>(data.GetData()));
            file.Close();
        }
    }
    // The byte code lies beside the source: the same path ending in "lub" instead of "lua".
    std::string byteCodePath = ToStd(path);
    // Just the last character changes, which relies on the path ending in "lua". back() needs a
    // string that is not empty.
    if (!byteCodePath.empty()) byteCodePath.back() = 'b';
    if (!LoadByteCode(FromStd(byteCodePath))) {
        Log::WarningF(kLogCategoryScripting, "Script '%s' has no byte code", oName.CStr());
    }
    return true;
}

bool Script::LoadByteCode(const String& path) {
    // Emptied before either source is tried, so a failed load does not leave the previous chunk
    // behind.
    oByteCode.SetDataSize(0);
    oByteCode.FreeExtra();
    const Kernel::ScriptByteCodeRef* linked = Kernel::GetInstance()->GetLinkedScriptByteCode(oName);
    // A linked chunk wins over the file, which is then not opened at all.
    if (linked && linked->iSize && linked->pBytes) return oByteCode.AddData(linked->iSize, linked->pBytes);
    if (path.IsEmpty()) return false;
    File file;
    if (!file.OpenForLoad(path.CStr(), true, "", true, nullptr, false)) return false;
    const Buffer& data = file.GetStream();
    const bool copied = data.GetSize() == 0 || oByteCode.AddData(data.GetSize(), data.GetData());
    file.Close();
    // An empty file copies without error but still counts as having no byte code.
    return copied && oByteCode.GetSize() > 0;
}

bool Script::Reload() {
    // Unlike a direct Load, this leaves the text empty when the source cannot be read again.
    oText.Empty();
    oByteCode.SetDataSize(0);
    oByteCode.FreeExtra();
    return Load();
}

bool Script::Save() {
    File file;
    bool saved = OpenForSave(file, false);
    if (saved) {
        file << oText;
        file.Close();
        // A text that never reached the disk leaves the script modified.
        saved = !file.HasWriteError();
    }
    if (!saved) {
        Log::WarningF(kLogCategoryLoadSave, "Could not save script '%s'", oName.CStr());
        return false;
    }
    // Reached only after a successful write, so a script that failed to save still shows as
    // modified.
    ClearFlags(kFlagModified);
    return true;
}

// ---------------------------------------------------------------------------
// Text analyses

String Script::BuildStrippedText(const String& source) {
    const std::string text = ToStd(source);
    std::string out;
    // A text of fewer than two characters gives an empty result.
    if (text.size() < 2) return String();
    const size_t n = text.size();
    StripMode mode = kModeCode;
    char last = 0;  // last character written in code or string mode
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (mode == kModeLineComment) {
            // Newlines are copied in every mode, comments included, so the stripped text has as
            // many lines as the source.
            if (c == '\n') {
                out += c;
                mode = kModeCode;
            }
            continue;
        }
        if (mode == kModeBlockComment) {
            if (c == '\n') {
                out += c;
            } else if (c == ']' && i + 1 < n && text[i + 1] == ']') {
                mode = kModeCode;
                // Steps over the second bracket, which would otherwise be copied as code.
                ++i;
            }
            continue;
        }
        // Marks `c` as a string delimiter. A closing quote has already set the mode back to code,
        // and without this flag the steps below would treat it as ordinary code.
        bool quote = false;
        if (mode == kModeSingleQuoted || mode == kModeDoubleQuoted) {
            const char closing = mode == kModeSingleQuoted ? '\'' : '"';
            if (c == closing && (i == 0 || text[i - 1] != '\\')) {
                mode = kModeCode;
                quote = true;
            }
        } else if (c == '\'' || c == '"') {
            mode = c == '\'' ? kModeSingleQuoted : kModeDoubleQuoted;
            quote = true;
        }
        // Dashes inside a string do not start a comment, because the mode is then not kModeCode.
        if (mode == kModeCode && !quote && c == '-' && i + 1 < n && text[i + 1] == '-') {
            const bool block = i + 3 < n && text[i + 2] == '[' && text[i + 3] == '[';
            mode = block ? kModeBlockComment : kModeLineComment;
            // The second dash is read on the next pass, already in comment mode, and dropped
            // there.
            continue;
        }
        // Strings are copied unchanged, with their blanks.
        if (mode != kModeCode || quote) {
            out += c;
            last = c;
            continue;
        }
        // In "a  b" the first blank is dropped because another blank follows, and the second is
        // kept as the one space between "a" and "b". In "a = b" neither blank touches two words,
        // so the result is "a=b".
        if (IsBlank(c)) {
            // Only a blank that separates two words matters.
            if (IsIdentifierChar(last) && i + 1 < n && IsIdentifierChar(text[i + 1])) {
                out += ' ';
                last = ' ';
            }
            continue;
        }
        out += c;
        last = c;
    }
    return FromStd(out);
}

bool Script::FindIfBodyIsEmpty(const String& source, bool& empty) {
    // Set first, so the caller has a defined value when the search fails.
    empty = false;
    if (source.IsEmpty()) return false;
    const std::string text = ToStd(BuildStrippedText(source));
    const size_t bracket = text.find(')');
    const size_t end = text.rfind("end");
    if (bracket == std::string::npos || end == std::string::npos || end <= bracket) return false;
    empty = true;
    // For "function A.f()\n\nend" the bracket is at 13 and "end" at 16, so the two newlines at 14
    // and 15 are tested and the body is empty.
    for (size_t i = bracket + 1; i < end; ++i) {
        if (!IsWhite(text[i])) {
            empty = false;
            break;
        }
    }
    return true;
}

bool Script::FindLocalVariables(const String& source, Array<String, 0>& names) {
    names.RemoveAll(true);
    if (source.IsEmpty()) return false;
    const std::string text = ToStd(source);
    static const char kLocal[] = "local";
    static const char kFor[] = "for";
    for (size_t pos = text.find(kLocal); pos != std::string::npos; pos = text.find(kLocal, pos)) {
        if (!IsKeywordAt(text, pos, sizeof(kLocal) - 1)) {
            pos += sizeof(kLocal) - 1;
            continue;
        }
        pos += sizeof(kLocal) - 1;
        // Walks a comma list: for "local a, b = 1" it adds "a", steps over the comma, adds "b" and
        // stops at "=". The outer search goes on from there.
        for (;;) {
            SkipSpaces(text, pos);
            const std::string name = ReadIdentifier(text, pos);
            if (name.empty()) break;
            AddIfNew(names, name);
            SkipSpaces(text, pos);
            if (pos >= text.size() || text[pos] != ',') break;
            ++pos;
        }
    }
    for (size_t pos = text.find(kFor); pos != std::string::npos; pos = text.find(kFor, pos)) {
        const bool keyword = IsKeywordAt(text, pos, sizeof(kFor) - 1);
        // Moved on before the test, so that a rejected match is not found again.
        pos += sizeof(kFor) - 1;
        if (!keyword) continue;
        SkipSpaces(text, pos);
        const std::string name = ReadIdentifier(text, pos);
        if (!name.empty()) AddIfNew(names, name);
    }
    return names.GetCount() > 0;
}

bool Script::FindFunctionParameters(const String& source, Array<String, 0>& names) {
    names.RemoveAll(true);
    if (source.IsEmpty()) return false;
    const std::string text = ToStd(source);
    const size_t function = text.find(kFunctionKeyword);
    if (function == std::string::npos) return false;
    size_t pos = text.find('(', function);
    if (pos == std::string::npos || pos == 0) return false;
    while (pos < text.size()) {
        while (pos < text.size() && (IsWhite(text[pos]) || text[pos] == '(' || text[pos] == ',')) ++pos;
        const std::string name = ReadIdentifier(text, pos);
        if (!name.empty()) names.Add(FromStd(name));
        if (pos >= text.size() || text[pos] == ')') break;
        // Steps over a character that cannot start a name, such as the dots of "...", so that the
        // loop moves on in each pass.
        ++pos;
    }
    return names.GetCount() > 0;
}

bool Script::FindFunctionMetatable(const String& source, String& name) {
    name.Empty();
    size_t function, dot;
    if (!FindDeclaration(ToStd(source), function, dot)) return false;
    const std::string text = ToStd(source);
    // The offsets come from another copy of the same source, so they hold here too. In "function
    // AI.onInit ( )" this takes 11 - 0 - 9 = 2 characters from position 9, "AI".
    name = FromStd(text.substr(function + kFunctionKeywordLength, dot - function - kFunctionKeywordLength));
    return !name.IsEmpty();
}

bool Script::FindFunctionName(const String& source, String& name) {
    name.Empty();
    const std::string text = ToStd(source);
    size_t function, dot, end;
    if (!FindDeclaration(text, function, dot) || !FindFunctionNameEnd(text, dot, end)) return false;
    // With the dot at 11 and the end at 18 this takes 18 - 11 - 1 = 6 characters, "onInit".
    name = FromStd(text.substr(dot + 1, end - dot - 1));
    return !name.IsEmpty();
}

bool Script::ReplaceFunctionMetatable(const String& name) {
    std::string text = ToStd(oText);
    size_t function, dot;
    if (!FindDeclaration(text, function, dot)) return false;
    const size_t start = function + kFunctionKeywordLength;
    // The dot stays in place; the new name may be longer or shorter than the old one.
    text.replace(start, dot - start, ToStd(name));
    oText = FromStd(text);
    return true;
}

bool Script::ReplaceFunctionName(const String& name) {
    std::string text = ToStd(oText);
    size_t function, dot, end;
    if (!FindDeclaration(text, function, dot) || !FindFunctionNameEnd(text, dot, end)) return false;
    // The dot before the name and the space or bracket after it are kept.
    text.replace(dot + 1, end - dot - 1, ToStd(name));
    oText = FromStd(text);
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
