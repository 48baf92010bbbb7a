#include "EngineCore/HighLevel/XML/XMLObject.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "tests/EngineCore/LowLevel/Core/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>

using namespace Veltane::EngineCore;

namespace {

// Returns a compact picture of a tree: name, [attributes], "value" and {children}, one node after another.
std::string Shape(const XMLNode* node) {
    std::string text;
    if (node->GetType() != XMLNode::kTypeElement) text += std::to_string(node->GetType()) + ":";
    text += node->GetName().CStr();
    if (node->GetAttrCount()) {
        text += "[";
        for (u32 i = 0; i < node->GetAttrCount(); ++i) {
            if (i) text += ",";
            text += std::string(node->GetAttr(i)->GetName().CStr()) + "=" + node->GetAttr(i)->GetValue().CStr();
        }
        text += "]";
    }
    if (!node->GetValue().IsEmpty()) text += std::string("\"") + node->GetValue().CStr() + "\"";
    if (node->GetChildCount()) {
        text += "{";
        for (u32 i = 0; i < node->GetChildCount(); ++i) {
            if (i) text += " ";
            text += Shape(node->GetChild(i));
        }
        text += "}";
    }
    return text;
}

std::string DocShape(const XMLObject& xml) {
    std::string text;
    for (u32 i = 0; i < xml.GetDocument()->GetChildCount(); ++i) {
        if (i) text += " ";
        text += Shape(xml.GetDocument()->GetChild(i));
    }
    return text;
}

std::string Nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<e>";
    text += "x";
    for (int i = 0; i < depth; ++i) text += "</e>";
    return text;
}

}  // namespace

TEST(XMLParserTest, AcceptedDocumentsGiveTheirTrees) {
    struct Case {
        const char* szText;
        const char* szShape;
    };
    const Case aCases[] = {
        // Instruction, comment and root, in document order.
        {"<?xml version=\"1.0\"?>\r\n<!-- note -->\r\n<root/>", "2:xml[version=1.0] 3:#COMMENT\" note \" root"},
        // Double, single and no quotes; a bare word is an attribute without value.
        {"<a x=\"1\" y='2' z=3 selected q=\"4\"/>", "a[x=1,y=2,z=3,selected=,q=4]"},
        // The five entities, in text and in attribute values; a single decoding pass.
        {"<a t=\"&lt;&gt;\">&amp;&quot;&apos;</a>", "a[t=<>]\"&\"'\""},
        {"<a>&amp;lt; &lt &unknown;</a>", "a\"&lt; &lt &unknown;\""},
        // Markers in any letter case.
        {"<!doctype html><a><![cdata[x<y]]></a>", "5:#DOCTYPE\" html\" a{4:#CDATA\"x<y\"}"},
        // Only tabs and line breaks are cut at the ends of text; blank text between children is no value.
        {"<a>\n    text\n  </a>", "a\"    text\n  \""},
        {"<a>\n\t<b/>\n\t<c/>\n</a>", "a{b c}"},
        // A backslash makes a quote part of a quoted value, and a '<' part of text.
        {"<a v=\"x\\\"y\">p\\<q</a>", "a[v=x\\\"y]\"p\\<q\""},
        // Blanks before a close tag's '>' end the tag: the rest of the document is not lost.
        {"<r><a>x</a  ><b/></r>", "r{a\"x\" b}"},
        // Children that follow an element's text are kept, and so are those before it.
        {"<a>text<b/><!--c--></a>", "a\"text\"{b 3:#COMMENT\"c\"}"},
        {"<a><b/>text</a>", "a\"text\"{b}"},
        // Only the first piece of text is kept: text after a child is passed over when the element has some.
        {"<a>first<b/>second</a>", "a\"first\"{b}"},
        // Constructs after the root join the document; an unclosed one there only ends the reading.
        {"<a/><!--after--><?pi?>", "a 3:#COMMENT\"after\" 2:pi"},
        {"<a/><!--open", "a"},
        // Instruction pseudo-attributes stop at the instruction's end.
        {"<?php echo?><a/>", "2:php[echo=] a"},
        // Instructions among an element's children join the document, the last ones before the close tag too,
        // whatever blanks and line breaks stand in and around them; text after them is the element's.
        {"<doc><?pi ?></doc>", "2:pi doc"},
        {"<doc><?pi some data ?><?x ?></doc>", "2:pi[some=,data=] 2:x doc"},
        {"<doc>\r\n\t<?pi a=\"1\"\r\n\tb='2'?>\r\n</doc>", "2:pi[a=1,b=2] doc"},
        {"<doc><?pi\n?><c/><?x?>tail</doc>", "2:pi 2:x doc\"tail\"{c}"},
        {"<doc><?pi\na='1'?><c/></doc>", "2:pi[a=1] doc{c}"},
    };
    for (const Case& c : aCases) {
        XMLObject xml;
        ASSERT_TRUE(xml.CreateFromString(c.szText)) << c.szText;
        EXPECT_FALSE(xml.GetDocument()->GetParseInfo().bErrorOccur) << c.szText;
        EXPECT_EQ(c.szShape, DocShape(xml)) << c.szText;
    }
}

TEST(XMLParserTest, TrimAlsoCutsSpacesAfterTheLineBreaks) {
    XMLDoc doc;
    ParseInfo settings;
    settings.bTrim = true;
    ASSERT_NE(nullptr, doc.Parse("<a>\n    text\n  </a>", &settings));
    EXPECT_STREQ("text\n", doc.RootElement()->GetValue().CStr());
}

TEST(XMLParserTest, ErrorsCarryTheirCodeTextAndPosition) {
    struct Case {
        std::string sText;
        int iCode;
        const char* szError;
        int iPosition;  // offset of the error in the text
    };
    const Case aCases[] = {
        {"<a/ >", 2, "Element must be closed.", 3},
        {"<a>text", 2, " not closed ", 3},
        {"<r><a></a", 2, "not closed ", 8},
        {"<r><b/>tail", 2, "it must be closed ", 7},
        {"<r><a></b></r>", 3, "not wel-formed.", 10},
        {"<r><a></b ></r>", 3, "not wel-formed.", 10},
        // With no element, the marker itself is read as a name and its content as attributes.
        {"<?xml version=\"1.0\"?>", 4, "attribute has error ", 19},
        {"<!-- only -->", 4, "attribute has error ", 10},
        // An attribute without a name would vanish when written, changing the document at each round trip.
        {"<step1x =\"\" />", 4, "attribute has error ", 8},
        {"<r><a b=\"1\"  ='x'/></r>", 4, "attribute has error ", 13},
        {Nested(XMLDoc::kMaxDepth + 1), 5, "Element nested too deeply.", 3 * XMLDoc::kMaxDepth + 2},
        // An empty element is a level too: the writer could not write such a tree back.
        {Nested(XMLDoc::kMaxDepth).insert(3 * XMLDoc::kMaxDepth + 1, "<e/>"), 5, "Element nested too deeply.", 3 * XMLDoc::kMaxDepth + 3},
    };
    for (const Case& c : aCases) {
        const std::string& text = c.sText;
        XMLDoc doc;
        EXPECT_EQ(nullptr, doc.Parse(text.c_str(), nullptr)) << text;
        const ParseInfo& info = doc.GetParseInfo();
        EXPECT_TRUE(info.bErrorOccur) << text;
        EXPECT_EQ(c.iCode, info.iErrorCode) << text;
        EXPECT_STREQ(c.szError, info.sErrorText.CStr()) << text;
        EXPECT_EQ(c.iPosition, info.pErrorPosition - text.c_str()) << text;
    }
}

TEST(XMLParserTest, NestingUpToTheLimitIsRead) {
    XMLObject xml;
    const std::string text = Nested(XMLDoc::kMaxDepth);
    ASSERT_TRUE(xml.CreateFromString(text.c_str()));
    EXPECT_EQ(XMLDoc::kMaxDepth - 1, xml.GetDocument()->RootElement()->GetSubChildCount());
}

// Documents from other writers carry characters as numeric references: they read as the characters (UTF-8), in
// text and attribute values alike, in the same single pass as the named entities.
TEST(XMLParserTest, CharacterReferencesReadAsTheirCharacters) {
    struct Case {
        const char* szValue;  // as written, in the element's text and in its attribute
        const char* szRead;
    };
    const Case aCases[] = {
        {"x&#9;y&#10;z&#13;", "x\ty\nz\r"},
        {"&#x41;&#x4a;&#x4A;&#65;&#0065;", "AJJAA"},
        // The last hexadecimal digit in both cases.
        {"&#x6f;&#x6F;&#xff;", "oo\xC3\xBF"},
        {"&#xE9;&#x20AC;&#x1F600;&#x10FFFF;", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
        {"&#32;", " "},
        {"&#10;line", "\nline"},
        {"&amp;#65;&lt;&#38;lt;", "&#65;<&lt;"},
    };
    for (const Case& c : aCases) {
        const std::string text = std::string("<r a=\"") + c.szValue + "\">" + c.szValue + "</r>";
        XMLObject xml;
        ASSERT_TRUE(xml.CreateFromString(text.c_str())) << text;
        const XMLNode* root = xml.GetDocument()->RootElement();
        EXPECT_STREQ(c.szRead, root->GetValue().CStr()) << text;
        EXPECT_STREQ(c.szRead, root->Attribute("a")) << text;
        // The engine writes characters, as it always has: no numeric reference of its own.
        String written;
        ASSERT_TRUE(xml.DumpToString(written));
        EXPECT_EQ(nullptr, std::strstr(written.CStr(), "&#")) << written.CStr();
    }
}

// A reference that names no character (malformed, a control, a surrogate, a non-character, past the last code point)
// fails the parse with an error logged, in text and in attribute values.
TEST(XMLParserTest, CharacterReferencesNamingNoCharacterAreRefused) {
    const char* const aRefused[] = {"&#0;",     "&#1;",         "&#xD800;",  "&#xFFFE;", "&#x110000;",
                                    "&#;",      "&#x;",         "&#65",      "&#X41;",   "&#6a;",
                                    "&#xFFFFFFFF41;", "&#99999999999999999999965;", "&#x6g;", "&#x6G;"};
    for (const char* reference : aRefused) {
        const std::string texts[] = {std::string("<r>a") + reference + "b</r>",
                                     std::string("<r a=\"") + reference + "\"/>", std::string("<r a=") + reference + "/>"};
        for (const std::string& text : texts) {
            ImageTest::LogRecorder log;
            XMLDoc doc;
            EXPECT_EQ(nullptr, doc.Parse(text.c_str(), nullptr)) << text;
            EXPECT_EQ(ParseInfo::kErrorReference, doc.GetParseInfo().iErrorCode) << text;
            EXPECT_TRUE(log.Contains("names no character")) << text;
        }
    }

    // A text made of bad references logs one error, not one for each.
    ImageTest::LogRecorder log;
    std::string flood = "<r>";
    for (int i = 0; i < 1000; ++i) flood += "&#;";
    XMLDoc doc;
    EXPECT_EQ(nullptr, doc.Parse((flood + "</r>").c_str(), nullptr));
    EXPECT_EQ(1u, log.Lines().size());
}

TEST(XMLParserTest, ForcedParsingPassesOverAForeignCloseTag) {
    const char* text = "<a><b>x</c></b><d/></a>";
    XMLDoc strict;
    EXPECT_EQ(nullptr, strict.Parse(text, nullptr));

    XMLDoc forced;
    ParseInfo settings;
    settings.bForceParse = true;
    ASSERT_NE(nullptr, forced.Parse(text, &settings));
    EXPECT_FALSE(settings.bErrorOccur);
    EXPECT_EQ("a{b\"x\" d}", Shape(forced.RootElement()));
}

TEST(XMLParserTest, FailuresWithoutCodeLeaveNoErrorAndAnEmptyDocument) {
    const char* const aTexts[] = {
        "no tag at all", "<a", "<a x=\"1", "<a x=1", "<a><b/>", "<a></", "<a><!-- open", "<!-- open",
        "<a><![CDATA[x]]>", "<a><!--c-->",
    };
    for (const char* text : aTexts) {
        XMLObject xml;
        EXPECT_FALSE(xml.CreateFromString(text)) << text;
        EXPECT_FALSE(xml.GetDocument()->GetParseInfo().bErrorOccur) << text;
        EXPECT_TRUE(xml.IsEmpty()) << text;
    }
}

TEST(XMLParserTest, EveryPrefixOfADocumentEndsCleanly) {
    const std::string text =
        "<?xml version=\"1.0\"?><!DOCTYPE x><!--c--><r a=\"1\" b='&lt;' c=d e ><s>t&amp;\\<</s><![CDATA[z]]>"
        "<u/><v w=\"\\\"\">y</v ></r><!--end-->";
    XMLObject whole;
    ASSERT_TRUE(whole.CreateFromString(text.c_str()));
    for (size_t length = 1; length < text.size(); ++length) {
        const std::string prefix = text.substr(0, length);
        XMLObject xml;
        xml.CreateFromString(prefix.c_str());
    }
}

TEST(XMLParserTest, ErrorsAreStickyUntilCleared) {
    XMLObject xml;
    ASSERT_FALSE(xml.CreateFromString("<a></b>"));
    const char* firstPosition = xml.GetDocument()->GetParseInfo().pErrorPosition;
    ASSERT_TRUE(xml.CreateFromString("<a x=\"1\"/>"));
    EXPECT_TRUE(xml.GetDocument()->GetParseInfo().bErrorOccur);
    EXPECT_EQ(3, xml.GetDocument()->GetParseInfo().iErrorCode);

    String out("kept");
    EXPECT_FALSE(xml.DumpToString(out));
    EXPECT_STREQ("kept", out.CStr());

    xml.GetDocument()->ClearError();
    const ParseInfo& info = xml.GetDocument()->GetParseInfo();
    EXPECT_FALSE(info.bErrorOccur);
    EXPECT_EQ(0, info.iErrorCode);
    EXPECT_STREQ("no error occurs", info.sErrorText.CStr());
    EXPECT_EQ(firstPosition, info.pErrorPosition);
    EXPECT_TRUE(xml.DumpToString(out));
}

TEST(XMLParserTest, EmptyTextKeepsThePreviousTree) {
    XMLObject xml;
    ASSERT_TRUE(xml.CreateFromString("<a/>"));
    EXPECT_FALSE(xml.CreateFromString(""));
    EXPECT_FALSE(xml.CreateFromString(nullptr));
    EXPECT_EQ("a", DocShape(xml));
}

TEST(XMLParserTest, StreamDataEndsAtItsFirstNulOrItsSize) {
    XMLObject xml;
    const char data[] = "<a/>\0<b/>";
    ASSERT_TRUE(xml.CreateFromData(data, sizeof(data)));
    EXPECT_EQ("a", DocShape(xml));
    // No NUL inside the given size: the text ends there.
    ASSERT_TRUE(xml.CreateFromData("<c/><d", 4));
    EXPECT_EQ("c", DocShape(xml));
    EXPECT_FALSE(xml.CreateFromData("\0<a/>", 5));
}

namespace {
u32 gNotifications = 0;
void CountNotification() { ++gNotifications; }
}  // namespace

TEST(XMLParserTest, ProgressCountsCharactersAndElementStarts) {
    XMLObject xml;
    xml.GetDocument()->SetProgressNotification(&CountNotification);
    gNotifications = 0;
    const char* text = "<a><b>x</b><c/></a>  ";
    ASSERT_TRUE(xml.CreateFromString(text));
    // The total, the elements a, b and c, the attempt inside b that met its close tag, and the end.
    EXPECT_EQ(6u, gNotifications);
    EXPECT_EQ(std::strlen(text), xml.GetDocument()->GetProgressTotal());
    EXPECT_EQ(std::strlen(text), xml.GetDocument()->GetProgressCurrent());
}

TEST(XMLParserTest, DocumentsTravelThroughFiles) {
    XMLObject xml;
    ASSERT_TRUE(xml.CreateFromString("<a k=\"v\">x</a>"));
    File file;
    file.GetStream().AddData(2, "<<");
    ASSERT_TRUE(xml.Save(file));
    EXPECT_EQ(2u + std::strlen("\r\n\r\n<a k=\"v\" >x</a>"), file.GetStream().GetSize());

    File saved;
    ASSERT_TRUE(xml.Save(saved));
    XMLObject read;
    ASSERT_TRUE(read.Load(saved));
    EXPECT_STREQ("v", read.GetDocument()->RootElement()->Attribute("k"));
    File empty;
    EXPECT_TRUE(read.Load(empty));
    EXPECT_TRUE(read.IsEmpty());
}
