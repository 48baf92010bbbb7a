/*
 * Checks the script string functions by running Lua text through the harness and comparing what
 * probe recorded. The engine's own functions are held to fixed expected values, while the pattern
 * functions are compared with the same expressions run in a plain Lua state. Further tests pin the
 * limit on pattern depth: a pattern over it must raise a Lua error before the recursive matcher
 * runs, and the object must still handle later calls.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_String.h"

#include <lua.hpp>

#include "EngineCore/External/LUA/LUAPatternGuard.h"

#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The expected text joins the values of one probe with a comma and a space and puts strings in
// single quotes, so the number 3 and the string '3' cannot be confused.
struct StringRow {
    const char* pLua;       // the arguments of probe
    std::string sExpected;  // what probe recorded
};

// Runs each row's probe in its own handler call on the object.
void ExpectStringRows(Harness& harness, const std::vector<StringRow>& rows) {
    for (const StringRow& row : rows) {
        EXPECT_TRUE(harness.RunOnObject(std::string("probe(") + row.pLua + ")")) << row.pLua;
        EXPECT_THAT(harness.TakeProbes(), ElementsAre(row.sExpected)) << row.pLua;
    }
}

}  // namespace

TEST(AIScriptAPI_String, TextRowsAnswerByTheirRules) {
    Harness harness;
    // Substring positions count from 0, and a negative one from the end: -2 in 'abcdef' starts at
    // 'e', while -10 stops at the start. Nil counts as empty text and a number as its printed
    // form, so the length of 12.5 is 4. Hex needs a lower-case 0x: 0x1F is 16 + 15 = 31, and
    // values over 32 bits stop at 4294967295. Decoding makes a single pass, so '&amp;lt;' gives
    // '&lt;' and '%2525' gives '%25'. The checksum is compared inside Lua, so the way probe prints
    // large numbers plays no part.
    ExpectStringRows(harness, {
        {"string.getSubString('abcdef', 2, 3), string.getSubString('abcdef', -2, 5)", "'cde', 'ef'"},
        {"string.getSubString('abcdef', 10, 2), string.getSubString('abcdef', 1, 0)", "'', ''"},
        {"string.getSubString('abcdef', -10, 2), string.getSubString('', 0, 1)", "'ab', ''"},
        {"string.getSubString('abcdef', 1, 1e12), string.getSubString('abcdef', 2147483647, 2147483647)",
         "'bcdef', ''"},
        {"string.replace('aab', 'ab', 'x'), string.replace('abab', 'ab', 'x'), string.replace('abc', '', 'x')",
         "'aab', 'xx', 'abc'"},
        {"string.replace('abcab', 'ab'), string.replace('xa', 'ab', 'y'), string.replace(nil, 'a', 'b')",
         "'c', 'xa', ''"},
        {"string.contains('abc', ''), string.contains('', 'a'), string.contains('abc', 'abc'), "
         "string.contains('abc', 'bc'), string.contains('abc', 'cb'), string.contains('a')",
         "true, false, true, true, false, true"},
        {"string.toNumber('0x1F'), string.toNumber('0X1F'), string.toNumber(' 12'), string.toNumber('1e3')",
         "31, nil, nil, 1000"},
        {"string.toNumber('-2.5'), string.toNumber('12abc'), string.toNumber('0xFFFFFFFFFF') == 4294967295 and string.toNumber('0x100000000') == 4294967295, "
         "string.toNumber('0x'), string.toNumber('')",
         "-2.5, nil, true, 0, nil"},
        {"string.crc32('123456789') == 0xCBF43926, string.crc32(''), string.md5('')", "true, 0, 'd41d8cd98f00b204e9800998ecf8427e'"},
        {"string.md5('abc'), string.md5(nil)", "'900150983cd24fb0d6963f7d28e17f72', 'd41d8cd98f00b204e9800998ecf8427e'"},
        {"string.reverse('abc'), string.reverse(nil), string.isEmpty(''), string.isEmpty(nil), string.isEmpty(0)",
         "'cba', '', true, true, false"},
        {"string.getLength('abc'), string.getLength(nil), string.getLength(12.5)", "3, 0, 4"},
        {"string.compare('a', 'b') < 0, string.compare('b', 'a') > 0, string.compare('a', 'a'), "
         "string.compare('a', nil) > 0, string.compare(nil, nil)",
         "true, true, 0, true, 0"},
        {"string.encodeHTML('a  b'), string.encodeHTML('&#'), string.encodeHTML('R&D')", "'a &#160;b', '&#38;#', 'R&D'"},
        {"string.decodeHTML('&#233;'), string.decodeHTML('&#160;'), string.decodeHTML('&amp;lt;')",
         "'\xE9', '&#160;', '&lt;'"},
        {"string.decodeHTML('&nbsp;'), string.decodeHTML('&'), string.decodeHTML('&#12')", "' ', '&', '&#12'"},
        {"string.encodeURL('a b/c'), string.decodeURL('a%2fb'), string.decodeURL('%2525'), string.decodeURL('%2')",
         "'a%20b%2Fc', 'a%2fb', '%25', '%2'"},
    });
}

TEST(AIScriptAPI_String, LongTextsAndInnerNulsStayInBounds) {
    Harness harness;
    // The doubled backslash leaves the escape to Lua, which builds a five-character string from
    // 'ab\0cd'; the engine functions see only 'ab'. In the crc32 row the '2' is joined on
    // separately because Lua reads up to three digits after a backslash, and '\02' would be one
    // character.
    ExpectStringRows(harness, {
        // Reversal is not held to any buffer size.
        {"string.reverse(string.rep('a', 4999) .. 'b'):sub(1, 2), #string.reverse(string.rep('x', 5000))",
         "'ba', 5000"},
        // An engine text ends at its first NUL.
        {"string.getLength('ab\\0cd'), string.getSubString('ab\\0cd', 1, 4), string.reverse('ab\\0cd')",
         "2, 'b', 'ba'"},
        {"string.replace('a\\0a', 'a', 'b'), string.contains('ab\\0cd', 'cd'), string.crc32('1\\0' .. '2') == string.crc32('1')",
         "'b', false, true"},
    });
}

TEST(AIScriptAPI_String, ExplodeAppendsTheNonEmptyPieces) {
    Harness harness;
    // The table starts with 'x' to show that pieces are appended. 'a,,b' adds 'a' and 'b' and
    // drops the empty piece between them. A text without the separator, an empty text, an empty
    // separator and a hash table in place of a table all give false and add nothing. The two
    // characters '<>' work as one separator, so the comma in ',a' stays.
    EXPECT_TRUE(harness.RunOnObject(
        "local t = ai.set('tTable') table.add(t, 'x')\n"
        "probe(string.explode('a,,b', t, ','), string.explode('abc', t, ','), string.explode('', t, ','),\n"
        "      string.explode('a,b', t, ''), string.explode('a,b', ai.set('htHash'), ','))\n"
        "probe(string.explode(',a<>b<>', t, '<>'))\n"
        "local v = {} for i = 0, table.getSize(t) - 1 do v[#v + 1] = table.getAt(t, i) end probe(unpack(v))"));
    EXPECT_THAT(harness.TakeProbes(),
                ElementsAre("true, false, false, false, false", "true", "'x', 'a', 'b', ',a', 'b'"));
}

TEST(AIScriptAPI_String, LuaRowsAreLuasOwnWithTheirErrors) {
    Harness harness;
    ExpectStringRows(harness, {
        {"string.gsub('hello world', 'o', '0')", "'hell0 w0rld', 2"},
        {"string.format('%d-%s', 7, 'x'), string.upper('ab'), string.lower('AB'), string.len('abc')",
         "'7-x', 'AB', 'ab', 3"},
        {"string.sub('abcdef', 2, 3), string.rep('ab', 2), string.char(65), string.byte('A'), string.find('abc', 'b')",
         "'bc', 'abab', 'A', 65, 2, 2"},
    });
    // The method call on 'x' finds upper through the metatable that Lua gives to strings, not
    // through the global name.
    EXPECT_TRUE(harness.RunOnObject("local s = '' for w in string.gfind('one two', '%a+') do s = s .. w .. ';' end "
                                    "probe(s, ('x'):upper())"));
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("'one;two;', 'X'"));
    // Argument errors stop the handler with Lua's message.
    EXPECT_FALSE(harness.RunOnObject("string.rep()"));
    std::string log;
    for (const std::string& line : AIStackTest::LogLines::Lines()) log += line + "\n";
    EXPECT_THAT(log, HasSubstr("bad argument #1 to 'rep'"));
}

namespace {

// Lua text that shows every value of an expression list as one string, in the engine's state and in a bare one.
const char kShowValues[] =
    "local function show(...) local s = '' for i = 1, select('#', ...) do s = s .. tostring((select(i, ...))) .. "
    "';' end return s end "
    "local function all(f, s, v) local r = '' for a, b in f, s, v do r = r .. tostring(a) .. '/' .. tostring(b) "
    ".. ' ' end return r end ";

// What `expression` gives in a state with nothing but Lua's own libraries.
std::string ShowInBareLua(const std::string& expression) {
    // A fresh state for each expression keeps one from affecting the next. The result is put in
    // single quotes because probe quotes strings: find('hello world', 'o w') becomes '5;7;' on
    // both sides. A chunk that fails gives (error) without quotes, which cannot equal a quoted
    // value. The text is copied before lua_close, which frees Lua's own string.
    lua_State* state = luaL_newstate();
    luaL_openlibs(state);
    std::string shown = "(error)";
    if (luaL_dostring(state, (std::string(kShowValues) + "return show(" + expression + ")").c_str()) == 0) {
        shown = "'" + std::string(lua_tostring(state, -1)) + "'";
    }
    lua_close(state);
    return shown;
}

std::string JoinedLog() {
    std::string log;
    for (const std::string& line : AIStackTest::LogLines::Lines()) log += line + "\n";
    return log;
}

}  // namespace

TEST(AIScriptAPI_String, PatternsThatMatchGiveLuasOwnResults) {
    Harness harness;
    const char* const expressions[] = {
        "string.find('hello world', 'o w')", "string.find('hello', 'l+')", "string.find('a.b', '.', 1, true)",
        "string.find('abc', 'b', 10)", "string.find('THE (quick) fox', '%((%a+)%)')",
        "string.match('key = value', '(%w+)%s*=%s*(%w+)')", "string.match('  trim me  ', '^%s*(.-)%s*$')",
        "string.match('f(a(b)c)d', '%b()')", "string.match('[]x', '[]]')", "string.match('a-b', '[%-]')",
        "string.match('2024-01-02', '(%d+)-(%d+)-(%d+)')", "string.match('abc', '()b()')",
        "string.match('aaa', 'a-b')", "string.match('x=1, y=2', '[^,]+$')", "string.match('a$b', 'a$b')",
        "string.gsub('abc', '%w', '%0%0')", "string.gsub('hello', '', '-')",
        "string.gsub('THE (quick) fox', '%f[%a]%a+', 'x')", "string.gsub('one two', '(%w+)', {one = 1})",
        "string.gsub('a,b,,c', ',', ';', 2)", "string.gsub('abc', '.', function(c) return c:upper() end)",
        "all(string.gfind('k1=v1, k2=v2', '(%w+)=(%w+)'))", "all(string.gmatch('one two  three', '%a+'))",
        "pcall(string.find, 'a', '[a')", "pcall(string.match, 'a', '%')", "pcall(string.gsub, 'a', '(', '')",
    };
    // No expected values are written down: the plain state supplies them, including the messages
    // for malformed patterns. Those functions are handed straight to pcall, so Lua puts no chunk
    // name or line in front of the message, and the two states can be compared word for word.
    for (const char* expression : expressions) {
        EXPECT_TRUE(harness.RunOnObject(std::string(kShowValues) + "probe(show(" + expression + "))")) << expression;
        EXPECT_THAT(harness.TakeProbes(), ElementsAre(ShowInBareLua(expression))) << expression;
    }
}

TEST(AIScriptAPI_String, PatternsTooDeepForTheMatcherRaiseAndThePlayerGoesOn) {
    Harness harness;
    // 3e5 items would overflow the C stack in Lua's recursive matcher; every way to reach it refuses the pattern.
    const char* const calls[] = {
        "string.find(s, p)",
        // An init alone asks for no plain search.
        "string.find(s, p, 1)",
        "string.match(s, p)",
        "string.gsub(s, p, '')",
        "for w in string.gfind(s, p) do end",
        // Only find knows a plain search.
        "for w in string.gfind(s, p, nil, true) do end",
        "for w in string.gmatch(s, p) do end",
        "local f = string.find f(s, p)",
        "s:match(p)",
        "local g = string['gsub'] g(s, p .. '()', 'x')",
    };
    for (const char* call : calls) {
        // Without clearing, the message left by an earlier call in the list would satisfy the
        // check for this one.
        AIStackTest::LogLines::Lines().clear();
        EXPECT_FALSE(harness.RunOnObject(std::string("local s, p = string.rep('a', 3e5), string.rep('a?', 3e5) ") +
                                         call))
            << call;
        EXPECT_THAT(JoinedLog(), HasSubstr("pattern too complex")) << call;
        // A later handler call on the same object must still reach the matcher and find 'b' at
        // position 2.
        EXPECT_TRUE(harness.RunOnObject("probe(string.find('abc', 'b+'))")) << call;
        EXPECT_THAT(harness.TakeProbes(), ElementsAre("2, 2")) << call;
    }
}

TEST(AIScriptAPI_String, PatternDepthBoundIsExact) {
    Harness harness;
    const std::string limit = std::to_string(kLUAPatternMaxDepth);
    const std::string over = std::to_string(kLUAPatternMaxDepth + 1);
    // The rows keep only pointers into temporary strings. Those temporaries live until the end of
    // this whole statement, so the call may use them, but a row list stored in a variable first
    // would be left with dangling pointers. Each 'a?' takes one letter, so at the bound the match
    // runs from 1 to the limit. In the plain search each 'a?' is two literal characters, which
    // gives the end position 2 * (limit + 1).
    ExpectStringRows(harness, {
        // At the bound the pattern still matches, as it did before there was one.
        {("string.find(string.rep('a', " + limit + "), string.rep('a?', " + limit + "))").c_str(),
         "1, " + limit},
        {("#string.match(string.rep('a', " + limit + "), string.rep('a*', " + limit + "))").c_str(), limit},
        // One past it the script can catch the error.
        {("pcall(string.match, 'a', string.rep('a-', " + over + "))").c_str(), "false, 'pattern too complex'"},
        {("pcall(string.gsub, 'a', string.rep('(', " + over + ") .. 'a', '')").c_str(),
         "false, 'pattern too complex'"},
        // A plain search uses no matcher: any length of text is searched for.
        {("string.find(string.rep('a?', " + over + "), string.rep('a?', " + over + "), 1, true)").c_str(),
         "1, " + std::to_string(2 * (kLUAPatternMaxDepth + 1))},
    });
}

// A single item with ?, *, + or - after it adds one, and so does each parenthesis, so '(a*)'
// counts 3. Plain characters add nothing. After %b() or a %f set a '*' is an ordinary character,
// hence 0 for '%b()*', while '$' before the end is an ordinary character that can be repeated. A
// ']' placed first in a set belongs to the set. Patterns cut off in the middle must still end the
// scan at the end of the text.
TEST(AIScriptAPI_String, PatternDepthCountsWhatTheMatcherRecursesOn) {
    const struct {
        // Passed as a C string, so 'a?\0a?' ends at its first NUL and counts 1, not 2.
        const char* pPattern;
        size_t iDepth;
    } cases[] = {
        {"", 0}, {"abc", 0}, {"a?", 1}, {"a*b+c-", 3}, {"%a+", 1}, {"%%?", 1}, {"a%*", 0}, {"a%**", 1},
        {"[%]]*", 1}, {"[]]*", 1}, {"[^]a]-", 1}, {"()", 2}, {"(a*)", 3}, {"%b()*", 0}, {"%b()a*", 1},
        {"%f[%w]%w+", 1}, {"%f[%w]*", 0}, {"$*", 1}, {"a?\0a?", 1}, {"[a", 0}, {"[%", 0}, {"[a%", 0}, {"[%\0]a?", 0}, {"a%", 0}, {"%b(", 0},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(LUAPatternGuard_GetDepth(row.pPattern), row.iDepth) << row.pPattern;
    }
}
