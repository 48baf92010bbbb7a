#include <gtest/gtest.h>

#include <string>

#include "EngineCore/LowLevel/Core/String.h"

using namespace Veltane::EngineCore;

namespace {

struct Case {
    std::string input;
    std::string expected;
};

std::string Apply(String& (String::*operation)(), const std::string& input) {
    String s(input.c_str());
    return (s.*operation)().CStr();
}

void ExpectAll(String& (String::*operation)(), const char* name, std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(Apply(operation, c.input), c.expected) << name << " of \"" << c.input << "\"";
}

// Every byte of the HTML table with its numeric and named entity.
const struct {
    unsigned char byte;
    const char* numeric;
    const char* named;
} kTable[] = {
    {0x22, "&#34;", "&quot;"},   {0x26, "&#38;", "&amp;"},    {0x3C, "&#60;", "&lt;"},      {0x3E, "&#62;", "&gt;"},
    {0x80, "&#8364;", "&euro;"}, {0x96, "&#8211;", "&mdash;"}, {0xA1, "&#161;", "&iexcl;"}, {0xA2, "&#162;", "&cent;"},
    {0xA3, "&#163;", "&pound;"}, {0xA5, "&#165;", "&yen;"},   {0xA7, "&#167;", "&sect;"},   {0xA9, "&#169;", "&copy;"},
    {0xAB, "&#171;", "&laquo;"}, {0xAE, "&#174;", "&reg;"},   {0xB1, "&#177;", "&plusmn;"}, {0xB5, "&#181;", "&micro;"},
    {0xB6, "&#182;", "&para;"},  {0xB7, "&#183;", "&middot;"}, {0xBB, "&#187;", "&raquo;"}, {0xBF, "&#191;", "&iquest;"},
    {0xC0, "&#192;", "&Agrave;"}, {0xC1, "&#193;", "&Aacute;"}, {0xC2, "&#194;", "&Acirc;"}, {0xC3, "&#195;", "&Atilde;"},
    {0xC4, "&#196;", "&Auml;"},  {0xC5, "&#197;", "&Aring;"}, {0xC6, "&#198;", "&AElig;"},  {0xC7, "&#199;", "&Ccedil;"},
    {0xC8, "&#200;", "&Egrave;"}, {0xC9, "&#201;", "&Eacute;"}, {0xCA, "&#202;", "&Ecirc;"}, {0xCB, "&#203;", "&Euml;"},
    {0xCC, "&#204;", "&Igrave;"}, {0xCD, "&#205;", "&Iacute;"}, {0xCE, "&#206;", "&Icirc;"}, {0xCF, "&#207;", "&Iuml;"},
    {0xD1, "&#209;", "&Ntilde;"}, {0xD2, "&#210;", "&Ograve;"}, {0xD3, "&#211;", "&Oacute;"}, {0xD4, "&#212;", "&Ocirc;"},
    {0xD5, "&#213;", "&Otilde;"}, {0xD6, "&#214;", "&Ouml;"},  {0xD8, "&#216;", "&Oslash;"}, {0xD9, "&#217;", "&Ugrave;"},
    {0xDA, "&#218;", "&Uacute;"}, {0xDB, "&#219;", "&Ucirc;"}, {0xDC, "&#220;", "&Uuml;"},   {0xDF, "&#223;", "&szlig;"},
    {0xE0, "&#224;", "&agrave;"}, {0xE1, "&#225;", "&aacute;"}, {0xE2, "&#226;", "&acirc;"}, {0xE3, "&#227;", "&atilde;"},
    {0xE4, "&#228;", "&auml;"},  {0xE5, "&#229;", "&aring;"}, {0xE6, "&#230;", "&aelig;"},  {0xE7, "&#231;", "&ccedil;"},
    {0xE8, "&#232;", "&egrave;"}, {0xE9, "&#233;", "&eacute;"}, {0xEA, "&#234;", "&ecirc;"}, {0xEB, "&#235;", "&euml;"},
    {0xEC, "&#236;", "&igrave;"}, {0xED, "&#237;", "&iacute;"}, {0xEE, "&#238;", "&icirc;"}, {0xEF, "&#239;", "&iuml;"},
    {0xF1, "&#241;", "&ntilde;"}, {0xF2, "&#242;", "&ograve;"}, {0xF3, "&#243;", "&oacute;"}, {0xF4, "&#244;", "&ocirc;"},
    {0xF5, "&#245;", "&otilde;"}, {0xF6, "&#246;", "&ouml;"},  {0xF7, "&#247;", "&divide;"}, {0xF8, "&#248;", "&oslash;"},
    {0xF9, "&#249;", "&ugrave;"}, {0xFA, "&#250;", "&uacute;"}, {0xFB, "&#251;", "&ucirc;"}, {0xFC, "&#252;", "&uuml;"},
    {0xFF, "&#255;", "&yuml;"},
};

}  // namespace

TEST(StringEncoding, HTMLTableEncodesAndDecodesEveryCharacter) {
    ASSERT_EQ(sizeof(kTable) / sizeof(kTable[0]), 77u);
    for (const auto& entry : kTable) {
        const std::string character(1, static_cast<char>(entry.byte));
        // "&" alone stays bare; it is escaped only in front of "#".
        if (entry.byte != '&') {
            EXPECT_EQ(Apply(&String::HTMLEncode, "x" + character + "y"), std::string("x") + entry.numeric + "y");
        }
        for (const char* entity : {entry.numeric, entry.named}) {
            EXPECT_EQ(Apply(&String::HTMLDecode, std::string("a") + entity + " and more"), "a" + character + " and more")
                << entity;
            // Also at the very end of the text, with fewer than seven characters behind the "&".
            EXPECT_EQ(Apply(&String::HTMLDecode, std::string("a") + entity), "a" + character) << entity;
        }
    }
}

TEST(StringEncoding, HTMLEncodeRules) {
    ExpectAll(&String::HTMLEncode, "HTMLEncode",
              {
                  {"", ""},
                  {"Plain text 0123 it's", "Plain text 0123 it's"},
                  // Bytes missing from the table pass through.
                  {"\x81\xA0\xA4\xD7\xF0\xFE!?#;", "\x81\xA0\xA4\xD7\xF0\xFE!?#;"},
                  {"a   b", "a &#160; b"},
                  {"a    b", "a &#160; &#160;b"},
                  {"  ", " &#160;"},
                  {"&#169;", "&#38;#169;"},
                  {"& x&y&", "& x&y&"},
                  {"\x80 \x96", "&#8364; &#8211;"},
                  {"<a href=\"x\">", "&#60;a href=&#34;x&#34;&#62;"},
              });
}

TEST(StringEncoding, HTMLDecodeRules) {
    ExpectAll(&String::HTMLDecode, "HTMLDecode",
              {
                  {"", ""},
                  {"&lt &gt; and a few more words", "<> and a few more words"},
                  {"&amp;lt; more text", "&lt; more text"},
                  {"&nbsp;x", " x"},
                  {"&#160;x", "&#160;x"},
                  {"&Icirc;xyz and more", "\xCExyz and more"},
                  {"&Icircx; and more", "&Icircx; and more"},
                  {"&abcdefgh; rest", "&abcdefgh; rest"},
                  {"&foo; rest of it", "&foo; rest of it"},
                  {"&LT; rest of it", "&LT; rest of it"},
                  // Malformed tails never reach past the text.
                  {"&", "&"},
                  {"a&l", "a&l"},
                  {"a&lt", "a&lt"},
                  {"&&&;", "&&&;"},
                  {"&#38;#60; rest of it", "&#60; rest of it"},
              });
}

TEST(StringEncoding, HTMLRoundTripOverTheTable) {
    std::string text = "Start";
    for (const auto& entry : kTable) {
        if (entry.byte != '&') text += static_cast<char>(entry.byte);
        text += "-padding-";
    }
    text += "a&#b";
    String s(text.c_str());
    s.HTMLEncode();
    EXPECT_EQ(std::string(s.HTMLDecode().CStr()), text);
}

TEST(StringEncoding, URLRules) {
    ExpectAll(&String::URLEncode, "URLEncode",
              {
                  {"", ""},
                  {"a b", "a%20b"},
                  {"100%+", "100%25%2B"},
                  {" &?{}|\\/^~[]`+%", "%20%26%3F%7B%7D%7C%5C%2F%5E%7E%5B%5D%60%2B%25"},
                  {"#:=\"\x80\x01", "#:=\"\x80\x01"},
              });
    ExpectAll(&String::URLDecode, "URLDecode",
              {
                  {"", ""},
                  {"%2", "%2"},
                  {"ab", "ab"},
                  {"%20", " "},
                  {"%20%26%3F%7B%7D%7C%5C%2F%5E%7E%5B%5D%60%2B%25", " &?{}|\\/^~[]`+%"},
                  {"%2f%41%0A%E9+", "%2f%41%0A%E9+"},
                  {"%2520", "%20"},
                  {"a%2", "a%2"},
                  {"x%", "x%"},
              });
}
