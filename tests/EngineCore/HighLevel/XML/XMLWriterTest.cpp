/*
 * Checks the exact text that XML trees are written as, and that the text reads back to the same
 * tree. The tests build a tree node by node or parse one from a string, write it to a string,
 * buffer or file, and compare the result byte by byte; the round-trip tests then parse the output
 * and write it again. Further tests call the entity table and the scanning functions directly. The
 * default options are shared by the whole program, so a test that needs other settings changes a
 * copy.
 */
#include "EngineCore/HighLevel/XML/DisplayOptions.h"
#include "EngineCore/HighLevel/XML/XMLEntityTable.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/HighLevel/XML/XMLScan.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace Veltane::EngineCore;

namespace {

// Options come by value because GetXML takes a pointer it may write through; the caller's set
// stays as it was. Returning a std::string makes EXPECT_EQ compare contents, not pointers.
std::string Xml(const XMLNode& node, DisplayOptions options) { return node.GetXML(&options).CStr(); }

// Binary mode keeps each "\r\n" as written. A file that can't be opened gives an empty string, so
// it shows up as a failed comparison.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(XMLWriterTest, ElementForms) {
    DisplayOptions flat = optDefault;
    flat.bNewLine = false;
    DisplayOptions apostrophe = flat;
    apostrophe.cQuote = '\'';
    DisplayOptions raw = flat;
    raw.bEncodeEntities = false;

    XMLNode empty("a");
    EXPECT_EQ("<a/>", Xml(empty, flat));
    // With line breaks on, the break comes before the element, not after it.
    EXPECT_EQ("\r\n<a/>", Xml(empty, optDefault));
    empty.AppendAttr("k", "v");
    EXPECT_EQ("<a k=\"v\" />", Xml(empty, flat));
    EXPECT_EQ("<a k='v' />", Xml(empty, apostrophe));
    empty.AppendAttr("e", "");
    // An empty value is written with double quotes even when the options ask for apostrophes.
    EXPECT_EQ("<a k='v' e=\"\" />", Xml(empty, apostrophe));

    XMLNode text("t");
    text.SetValue("a & b");
    text.AppendAttr("q", "<\"");
    EXPECT_EQ("<t q=\"&lt;&quot;\" >a &amp; b</t>", Xml(text, flat));
    EXPECT_EQ("<t q=\"<\"\" >a & b</t>", Xml(text, raw));
    // Only a value ending in an odd run of backslashes changes form: a line feed keeps its last one from escaping the
    // closing quote or the close tag's '<'.
    XMLNode path("p");
    // The value of d ends in one backslash and gets the line feed; e ends in two, which pair up,
    // so it is written unchanged.
    path.AppendAttr("d", "C:\\g\\");
    path.AppendAttr("e", "C:\\g\\\\");
    path.SetValue("C:\\g\\");
    EXPECT_EQ("<p d=\"C:\\g\\\n\" e=\"C:\\g\\\\\" >C:\\g\\\n</p>", Xml(path, flat));

    XMLNode others;
    others.SetType(XMLNode::kTypeComment);
    others.SetValue(" <c> ");
    // The value's '<' and '>' stay as they are in all three forms, although these options encode
    // entities in element text.
    EXPECT_EQ("<!-- <c> -->", Xml(others, flat));
    others.SetType(XMLNode::kTypeCDATA);
    EXPECT_EQ("<![CDATA[ <c> ]]>", Xml(others, flat));
    others.SetType(XMLNode::kTypeDocType);
    EXPECT_EQ("<!DOCTYPE <c> >", Xml(others, flat));
    XMLNode instruction("xml");
    instruction.SetType(XMLNode::kTypeProcessingInstruction);
    EXPECT_EQ("<?xml?>", Xml(instruction, flat));
    instruction.AppendAttr("version", "1.0");
    EXPECT_EQ("<?xml version=\"1.0\" ?>", Xml(instruction, flat));
}

TEST(XMLWriterTest, DocumentLayout) {
    XMLObject xml;
    XMLNode* root = xml.GetDocument()->AppendChild("r", nullptr);
    root->AppendChild("c", nullptr)->AppendChild("g", "x");
    String out;
    ASSERT_TRUE(xml.DumpToString(out));
    // Two line breaks come first, then each level below the root adds one tab: none for r, one for
    // c, two for g. An element holding only text closes on the same line, one with children on its
    // own line.
    EXPECT_STREQ("\r\n\r\n<r>\r\n\t<c>\r\n\t\t<g>x</g>\r\n\t</c>\r\n</r>", out.CStr());
    EXPECT_EQ(0, optDefault.iTabLevel);

    // Text stands right after the last child, then the close tag on its own line.
    root->SetValue("tail");
    // The same String is used again: a dump to a string replaces the old content, while a dump to
    // a buffer adds to it.
    ASSERT_TRUE(xml.DumpToString(out));
    EXPECT_STREQ("\r\n\r\n<r>\r\n\t<c>\r\n\t\t<g>x</g>\r\n\t</c>tail\r\n</r>", out.CStr());

    DisplayOptions flat = optDefault;
    flat.bNewLine = false;
    // Without line breaks there is no indentation either, so a starting level of 3 must add no
    // tabs.
    flat.iTabLevel = 3;
    EXPECT_EQ("<r><c><g>x</g></c>tail</r>", Xml(*xml.GetDocument(), flat));
    EXPECT_EQ(3, flat.iTabLevel);
}

TEST(XMLWriterTest, TextLeavesMarkupOut) {
    XMLObject xml;
    ASSERT_TRUE(xml.CreateFromString("<r><a>1&amp;2</a><![CDATA[<x>]]><!--c--><b/></r>"));
    XMLNode* r = xml.GetDocument()->RootElement();
    // Once r has children, its own value is not part of GetText: the result joins "1&amp;2" from a
    // and "<x>" from the CDATA node, and the comment and the empty b add nothing.
    r->SetValue("own");
    DisplayOptions raw = optDefault;
    raw.bEncodeEntities = false;
    // The children's text is written with the default options, so it is encoded whatever was asked.
    EXPECT_STREQ("1&amp;2<x>", r->GetText(&raw).CStr());
    // Asked directly, a node without children does follow the given options, so its stored "1&2"
    // comes out unencoded.
    EXPECT_STREQ("1&2", r->GetChild(0u)->GetText(&raw).CStr());
    EXPECT_STREQ("<x>", r->GetChild(1u)->GetText(&optDefault).CStr());
    EXPECT_STREQ("1&amp;2<x>", xml.GetDocument()->GetText(&optDefault).CStr());
}

TEST(XMLWriterTest, WrittenTreesReadBackTheSame) {
    XMLObject xml;
    XMLDoc* doc = xml.GetDocument();
    XMLNode* instruction = doc->AppendChild("xml", nullptr);
    instruction->SetType(XMLNode::kTypeProcessingInstruction);
    instruction->AppendAttr("version", "1.0");
    XMLNode* comment = doc->AppendChild("#COMMENT", " head ");
    comment->SetType(XMLNode::kTypeComment);
    XMLNode* root = doc->AppendChild("Config", nullptr);
    root->SetAttribute("name", "a<b & \"c\" 'd'");
    root->SetAttribute("empty", "");
    for (int i = 0; i < 3; ++i) {
        XMLNode* group = root->AppendChild("Group", nullptr);
        group->SetAttribute("id", i);
        group->AppendChild("Item", "text > with & entities");
        group->AppendChild("Empty", nullptr);
        XMLNode* data = group->AppendChild("#CDATA", "raw <markup>");
        data->SetType(XMLNode::kTypeCDATA);
    }
    root->SetValue("after children");

    String first, second;
    ASSERT_TRUE(xml.DumpToString(first));
    XMLObject again;
    ASSERT_TRUE(again.CreateFromString(first.CStr()));
    ASSERT_TRUE(again.DumpToString(second));
    EXPECT_STREQ(first.CStr(), second.CStr());
    XMLNode* readRoot = again.GetDocument()->RootElement();
    // Two equal dumps don't prove enough: something lost in the first writing would be missing
    // from both. So the values read back are also compared with the ones set above.
    EXPECT_STREQ("a<b & \"c\" 'd'", readRoot->Attribute("name"));
    EXPECT_STREQ("after children", readRoot->GetValue().CStr());
    EXPECT_EQ(root->GetSubChildCount(), readRoot->GetSubChildCount());
}

// Backslashes escape the next character when the parser looks for the end of text or of a quoted value, so a value
// ending in an odd run of them would swallow the close tag or the closing quote. Every value reads back as written,
// in element text (alone and after a child) and in attributes, with line breaks or without, with either quote.
TEST(XMLWriterTest, ValuesWithEscapesQuotesAndLessThanSignsReadBack) {
    // The values end in odd and even runs of backslashes, or put them before '<', '&' and quotes.
    // One holds the characters of a reference, "&lt;" after a backslash, and must come back as
    // those characters, not as '<'.
    const char* const aValues[] = {
        "C:\\games\\", "D:\\x\\", "\\", "\\\\", "\\\\\\", "a\\<b", "<\\", "\\\"", "'\\'", "say \"hi\"\\",
        "x\\\\y\\", "\\&lt;", "\\&", "a < b > c & d", "\\\\<\\>",
    };
    DisplayOptions oneLine = optDefault;
    oneLine.bNewLine = false;
    oneLine.cQuote = '\'';
    for (const char* value : aValues) {
        for (const DisplayOptions& options : {optDefault, oneLine}) {
            XMLObject xml;
            XMLNode* root = xml.GetDocument()->AppendChild("doc", nullptr);
            XMLNode* path = root->AppendChild("path", value);
            path->SetAttribute("dir", value);
            XMLNode* mixed = root->AppendChild("mixed", nullptr);
            mixed->AppendChild("child", nullptr)->SetAttribute("v", value);
            mixed->SetValue(value);

            DisplayOptions writing = options;
            const String text = xml.GetDocument()->GetXML(&writing);
            XMLObject again;
            ASSERT_TRUE(again.CreateFromString(text.CStr())) << value << " written as " << text.CStr();
            const XMLNode* readRoot = again.GetDocument()->RootElement();
            ASSERT_EQ(2u, readRoot->GetChildCount()) << text.CStr();
            const XMLNode* readPath = readRoot->GetChild(0u);
            EXPECT_STREQ(value, readPath->GetValue().CStr()) << text.CStr();
            EXPECT_STREQ(value, readPath->Attribute("dir")) << text.CStr();
            const XMLNode* readMixed = readRoot->GetChild(1u);
            EXPECT_STREQ(value, readMixed->GetValue().CStr()) << text.CStr();
            ASSERT_EQ(1u, readMixed->GetChildCount()) << text.CStr();
            EXPECT_STREQ(value, readMixed->GetChild(0u)->Attribute("v")) << text.CStr();
            writing = options;
            // The line feed added after an odd run of backslashes is dropped on reading, so saving
            // a document repeatedly doesn't make its values grow.
            EXPECT_STREQ(text.CStr(), again.GetDocument()->GetXML(&writing).CStr()) << "a second round trip changes";
        }
    }
}

TEST(XMLWriterTest, DumpsToBuffersAndFiles) {
    XMLObject xml;
    ASSERT_TRUE(xml.CreateFromString("<a>x</a>"));
    Buffer buffer;
    buffer.AddData(3, "pre");
    ASSERT_TRUE(xml.DumpToBuffer(buffer));
    EXPECT_EQ("pre\r\n\r\n<a>x</a>",
              std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize()));

    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char folder[] = "/tmp/xmlwriterXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string path = std::string(folder) + "/doc.xml";
    ASSERT_TRUE(xml.DumpToFile(path.c_str()));
    EXPECT_EQ("\r\n\r\n<a>x</a>", ReadFile(path));
    XMLObject read;
    ASSERT_TRUE(read.CreateFromFile(path.c_str()));
    EXPECT_STREQ("x", read.GetDocument()->RootElement()->GetValue().CStr());

    // A refused dump leaves the file and the buffer as they were.
    EXPECT_FALSE(xml.CreateFromString("<a></b>"));
    // The failed parse above makes xml refuse every dump until a later parse succeeds.
    const u32 size = buffer.GetSize();
    EXPECT_FALSE(xml.DumpToBuffer(buffer));
    EXPECT_EQ(size, buffer.GetSize());
    EXPECT_FALSE(xml.DumpToFile(path.c_str()));
    EXPECT_EQ("\r\n\r\n<a>x</a>", ReadFile(path));

    EXPECT_FALSE(read.CreateFromFile((std::string(folder) + "/missing.xml").c_str()));
    // Documents are opened as every engine file is: here, a name under the work path.
    Kernel::GetInstance()->SetWorkPath(String((std::string(folder) + "/").c_str()));
    XMLObject underWorkPath;
    EXPECT_TRUE(underWorkPath.CreateFromFile("doc.xml"));
    // The kernel outlives this test, so its work path must not keep pointing at a folder that is
    // about to be removed.
    Kernel::GetInstance()->SetWorkPath(String());
    // A dump the disk refuses is a failure, not a success with nothing written.
    ASSERT_TRUE(xml.CreateFromString("<a>x</a>"));
    // The document was parsed anew just before, so this failure comes from the path and not from
    // the earlier bad parse.
    EXPECT_FALSE(xml.DumpToFile((std::string(folder) + "/missing-folder/doc.xml").c_str()));
    unlink(path.c_str());
    rmdir(folder);
}

TEST(XMLWriterTest, EntityTable) {
    EXPECT_EQ(5u, entityDefault.GetSize());
    // Lookups return pointers into the table itself, so these checks also fix its order: the
    // apostrophe at index 2, '<' at 3.
    EXPECT_EQ(&aEntityTable[2], entityDefault.GetEntity('\''));
    EXPECT_EQ(nullptr, entityDefault.GetEntityAt(5));
    EXPECT_EQ(nullptr, entityDefault.GetEntity('x'));
    EXPECT_EQ(0u, entityDefault.GetEntityCount(nullptr));
    EXPECT_EQ(3u, entityDefault.GetEntityCount("a<b>&"));
    // A reference needs only to start the text, but must be whole, from '&' to ';'.
    EXPECT_EQ(&aEntityTable[3], entityDefault.GetReference("&lt;x"));
    EXPECT_EQ(nullptr, entityDefault.GetReference("&lt"));
    EXPECT_EQ(nullptr, entityDefault.GetReference("lt;"));

    struct Case {
        const char* szPlain;
        const char* szEncoded;
    };
    // In the first case '&' is encoded even where it already starts a reference. Decoding must
    // then be a single pass: "&amp;lt;" becomes "&lt;" and must not go on to '<'.
    const Case aCases[] = {
        {"&lt;", "&amp;lt;"},
        {"a<b>c\"d'e&f", "a&lt;b&gt;c&quot;d&apos;e&amp;f"},
        {"plain", "plain"},
    };
    for (const Case& c : aCases) {
        String text(c.szPlain);
        // Source and target are the same String, so both conversions must work in place.
        entityDefault.Entity2Ref(text, &text);
        EXPECT_STREQ(c.szEncoded, text.CStr());
        entityDefault.Ref2Entity(text, &text);
        EXPECT_STREQ(c.szPlain, text.CStr());
    }
    // References that are not whole, or not lower case, stay as they are.
    const char* const aKept[] = {"&lt", "&foo;", "&LT;", "a & b", "&"};
    for (const char* kept : aKept) {
        String out;
        entityDefault.Ref2Entity(String(kept), &out);
        EXPECT_STREQ(kept, out.CStr());
    }
}

TEST(XMLWriterTest, ScanningFunctions) {
    const char* text = "ab\\<c<d";
    // The '<' at index 3 follows the escape and is skipped, so the one at 5 is found. An escape
    // character of 0 turns escaping off, and index 3 matches.
    EXPECT_EQ(text + 5, _tcsechr(text, '<', '\\'));
    EXPECT_EQ(text + 3, _tcsechr(text, '<', 0));
    // An escape just before the NUL hides nothing: no search steps past the end.
    const char trailing[8] = "ab\\";
    EXPECT_EQ(trailing + 3, _tcsechr(trailing, 'x', '\\'));
    EXPECT_EQ(trailing + 3, _tcsepbrk(trailing, "x", '\\'));
    EXPECT_EQ(trailing + 3, _tcsenistr(trailing, "-->", 3, '\\'));
    // The span reaches the end of the 8-character array, but counting stops at the NUL after the
    // escape: only a and b count.
    EXPECT_EQ(2, _tcselen('\\', trailing, trailing + sizeof(trailing)));
    // Two escapes in a row: the second is an ordinary character.
    EXPECT_EQ(text, _tcsechr(text, 'a', '\\'));
    const char* twoEscapes = "\\\\ab";
    EXPECT_EQ(3, _tcselen('\\', twoEscapes, twoEscapes + 4));
    char copy[8];
    _tcsecpy(copy, '\\', "a\\b\\\\c", "a\\b\\\\c" + 6);
    EXPECT_STREQ("ab\\c", copy);

    EXPECT_EQ(nullptr, _tcsskip(nullptr));
    EXPECT_STREQ("x ", _tcsskip(" \t\r\n\v\fx "));
    EXPECT_STREQ("", _tcsskip("  "));

    EXPECT_EQ(0, _tcsenicmp("abc", "xyz", 0, 0));
    EXPECT_EQ(0, _tcsenicmp("<!DocType", "<!DOCTYPE", 9, 0));
    EXPECT_NE(0, _tcsenicmp("<!Doc", "<!DOCTYPE", 9, 0));
    EXPECT_NE(0, _tcsenicmp("", "a", 1, 0));
    EXPECT_NE(0, _tcsenicmp(nullptr, "a", 1, 0));
    // The length counts characters after escapes are dropped: four characters here compare as the
    // three of "-->".
    EXPECT_EQ(0, _tcsenicmp("-\\->", "-->", 3, '\\'));
    const char* haystack = "xx--!-->";
    // The "--" at index 2 is only a partial match, and the search must go on to 5. Without a match
    // the result is the terminating NUL, index 8, not null.
    EXPECT_EQ(haystack + 5, _tcseistr(haystack, "-->", 0));
    EXPECT_EQ(haystack + 8, _tcseistr(haystack, "]]>", 0));
    EXPECT_EQ(nullptr, _tcseistr(nullptr, "]]>", 0));

    struct Case {
        const char* szSpan;
        bool bTrim;
        const char* szResult;
    };
    // Untrimmed, tabs and line breaks at both ends go while spaces stay; trimming removes the
    // spaces too. A line feed, three spaces and a tab give an empty result, yet spaces with a tab
    // or line feed between them are kept.
    const Case aCases[] = {
        {"\t\r\n  x y \n\t", false, "  x y "}, {"\t\r\n  x y \n\t", true, "x y"}, {"\n   \t", false, ""}, {" \n ", false, " \n "},
        {"\n \t \n", false, " \t "},           {"", false, ""},
    };
    for (const Case& c : aCases) {
        // Starting from "old" shows that an empty result really replaces the previous content.
        String out("old");
        _SetString(c.szSpan, c.szSpan + std::strlen(c.szSpan), &out, c.bTrim, 0);
        EXPECT_STREQ(c.szResult, out.CStr()) << c.szSpan;
    }
    String out("old");
    // The end lies before the start; such a span empties the target.
    _SetString(text + 3, text + 1, &out, false, 0);
    EXPECT_TRUE(out.IsEmpty());
}

TEST(XMLWriterTest, RefusedMemoryLeavesBuffersAsTheyWere) {
    XMLObject xml;
    XMLNode* root = xml.GetDocument()->AppendChild("r", nullptr);
    for (int i = 0; i < 64; ++i) root->AppendChild("item", "some text that makes the document long");
    String whole;
    ASSERT_TRUE(xml.DumpToString(whole));
    for (int allowance = 0; allowance < 4; ++allowance) {
        Buffer buffer;
        buffer.AddData(3, "pre");
        bool written;
        {
            // The failing heap covers only the dump, so filling the buffer before it and the check
            // after it get their memory as usual.
            ContainerTest::ScopedHeap heap = ContainerTest::ScopedHeap::Failing(allowance);
            written = xml.DumpToBuffer(buffer);
        }
        // Either outcome is accepted for each allowance, but nothing in between: the 3 bytes of
        // "pre" alone, or those followed by the whole document.
        EXPECT_EQ(written ? 3u + whole.GetLength() : 3u, buffer.GetSize()) << allowance;
    }
}
