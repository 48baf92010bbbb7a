#include "EngineCore/HighLevel/XML/XMLObject.h"

#include "EngineCore/HighLevel/XML/DisplayOptions.h"
#include "tests/EngineCore/LowLevel/Core/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

std::string Names(const XMLNode& node) {
    std::string text;
    for (u32 i = 0; i < node.GetChildCount(); ++i) {
        if (i) text += ",";
        text += node.GetChild(i)->GetName().CStr();
    }
    return text;
}

// Every child's recorded position is its index, and a sibling walk visits each child once.
void ExpectTruePositions(const XMLNode& node) {
    for (u32 i = 0; i < node.GetChildCount(); ++i) EXPECT_EQ(i, node.GetChild(i)->GetPosition());
    u32 visited = 0;
    for (XMLNode* child = node.FirstChild(); child && visited <= node.GetChildCount();
         child = child->NextSiblingElement(nullptr))
        ++visited;
    EXPECT_EQ(node.GetChildCount(), visited);
}

// Frees an array that a query handed to the caller.
template <class T>
void FreeArray(Array<T>* array) {
    array->~Array<T>();
    Memory::OptimizedFree(array, sizeof(Array<T>));
}

// Hangs a chain of count nodes of one type under tip, each made loose and appended; answers the last one, or null
// when an append was refused.
XMLNode* AppendChain(XMLNode* tip, const char* name, XMLNode::Type type, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        XMLNode* node = XMLNode::CreateNode(name, nullptr);
        node->SetType(type);
        if (tip->AppendChild(node)->Parent() != tip) {
            XMLNode::DestroyNode(node);
            return nullptr;
        }
        tip = node;
    }
    return tip;
}

}  // namespace

TEST(XMLNodeTest, NodeWithTextRefusesNewChildrenButNotReplacement) {
    XMLNode parent("p");
    parent.SetValue("text");
    XMLNode* orphan = XMLNode::CreateNode("c", nullptr);
    EXPECT_EQ(orphan, parent.AppendChild(orphan));
    EXPECT_EQ(nullptr, orphan->Parent());
    EXPECT_EQ(0u, parent.GetChildCount());
    EXPECT_EQ(nullptr, parent.AppendChild("c", nullptr));
    EXPECT_EQ(nullptr, parent.InsertBeforeChild(nullptr, orphan));
    EXPECT_EQ(nullptr, parent.InsertAfterChild(nullptr, orphan));
    EXPECT_EQ(0u, parent.GetChildCount());

    // Replacing works on a node with text, so it can still change the children it has.
    parent.SetValue(nullptr);
    XMLNode* first = parent.AppendChild("first", nullptr);
    parent.SetValue("text");
    EXPECT_EQ(orphan, parent.ReplaceChild(first, orphan));
    EXPECT_EQ("c", Names(parent));
    EXPECT_EQ(&parent, orphan->Parent());
}

TEST(XMLNodeTest, InsertionsAndRemovalsKeepPositionsTrue) {
    XMLNode parent("p");
    XMLNode* a = parent.AppendChild("a", nullptr);
    XMLNode* b = parent.AppendChild("b", nullptr);
    parent.InsertBeforeChild(a, XMLNode::CreateNode("front", nullptr));
    EXPECT_EQ("front,a,b", Names(parent));
    // The former first child walks on to its true next sibling, not to itself.
    EXPECT_EQ(b, a->NextSiblingElement(nullptr));
    ExpectTruePositions(parent);

    // A reference node that is not a child puts the new node first.
    XMLNode stranger("x");
    XMLNode* first = parent.InsertAfterChild(&stranger, XMLNode::CreateNode("first", nullptr));
    EXPECT_EQ(0u, first->GetPosition());
    parent.InsertAfterChild(a, XMLNode::CreateNode("afterA", nullptr));
    EXPECT_EQ("first,front,a,afterA,b", Names(parent));
    ExpectTruePositions(parent);

    EXPECT_TRUE(parent.RemoveChild(first));
    EXPECT_FALSE(parent.RemoveChild(&stranger));
    EXPECT_TRUE(parent.RemoveChildAt(parent.GetChildCount()));
    EXPECT_TRUE(parent.RemoveChildAt(0u));
    EXPECT_EQ("a,afterA,b", Names(parent));
    ExpectTruePositions(parent);

    // A detached node is the caller's and has no siblings any more.
    XMLNode* detached = parent.DetachChild(a);
    ASSERT_EQ(a, detached);
    EXPECT_EQ(nullptr, detached->Parent());
    EXPECT_EQ(nullptr, detached->NextSiblingElement(nullptr));
    EXPECT_EQ(nullptr, parent.DetachChild(a));
    ExpectTruePositions(parent);
    XMLNode::DestroyNode(detached);

    // A node cannot be attached twice, nor inside itself.
    EXPECT_EQ(b, parent.AppendChild(b));
    EXPECT_EQ(2u, parent.GetChildCount());
    XMLNode* inner = b->AppendChild("inner", nullptr);
    inner->AppendChild(&parent);
    EXPECT_EQ(0u, inner->GetChildCount());
}

TEST(XMLNodeTest, ReplaceChildForms) {
    XMLNode parent("p");
    XMLNode* a = parent.AppendChild("a", nullptr);
    parent.AppendChild("b", nullptr);
    XMLNode* n = XMLNode::CreateNode("n", nullptr);
    EXPECT_EQ(n, parent.ReplaceChild(a, n));
    EXPECT_EQ("n,b", Names(parent));
    EXPECT_EQ(0u, n->GetPosition());
    EXPECT_EQ(nullptr, parent.ReplaceChild(n, nullptr));
    EXPECT_EQ("b", Names(parent));
    XMLNode* appended = parent.ReplaceChild(nullptr, XMLNode::CreateNode("c", nullptr));
    EXPECT_EQ("b,c", Names(parent));
    EXPECT_EQ(1u, appended->GetPosition());
    ExpectTruePositions(parent);
}

TEST(XMLNodeTest, QueriesByName) {
    XMLObject xml;
    ASSERT_TRUE(xml.CreateFromString("<r><!--c--><a k=\"1\" k=\"2\" e=\"\">abc</a><b><a/><x/></b><a f=\"2.5\" i=\"-7\"/></r>"));
    XMLNode* r = xml.GetDocument()->RootElement();
    EXPECT_EQ(2u, r->GetChildCount("a"));
    Array<XMLNode*>* as = r->GetChilds("a");
    ASSERT_NE(nullptr, as);
    EXPECT_EQ(2u, as->GetCount());
    FreeArray(as);
    // A null name matches only empty names: the comment is named, so nothing matches.
    EXPECT_EQ(nullptr, r->GetChild(static_cast<const char*>(nullptr)));
    EXPECT_EQ(r->GetChild(0u), r->FirstChildElement(nullptr));
    EXPECT_STREQ("#COMMENT", r->FirstChildElement(nullptr)->GetName().CStr());
    EXPECT_STREQ("x", r->Find("x")->GetName().CStr());
    EXPECT_EQ(nullptr, r->Find("r"));
    EXPECT_EQ(2, r->Find(r->GetChild(2u)));
    EXPECT_EQ(-1, r->Find(xml.GetDocument()));
    EXPECT_EQ(r->GetChild(3u), r->GetChild(1u)->NextSiblingElement("a"));

    XMLNode* a = r->GetChild("a");
    EXPECT_STREQ("abc", a->Attribute(nullptr));
    EXPECT_STREQ("1", a->Attribute("k"));
    EXPECT_STREQ("", a->Attribute("e"));
    EXPECT_EQ(nullptr, a->Attribute("missing"));
    Array<XMLAttr*>* ks = a->GetAttrs("k");
    EXPECT_EQ(2u, ks->GetCount());
    FreeArray(ks);
    float f = -1;
    int i = -1;
    EXPECT_EQ(nullptr, a->Attribute("missing", &f));
    EXPECT_EQ(nullptr, a->Attribute("missing", &i));
    EXPECT_EQ(0.0f, f);
    EXPECT_EQ(0, i);
    r->GetChild(3u)->Attribute("f", &f);
    r->GetChild(3u)->Attribute("i", &i);
    EXPECT_EQ(2.5f, f);
    EXPECT_EQ(-7, i);

    EXPECT_STREQ("abc", r->GetChildValue("a"));
    EXPECT_STREQ("", r->GetChildValue("b"));
    EXPECT_EQ(nullptr, r->GetChildValue("zz"));
    // Only the first matching child is looked at.
    EXPECT_EQ(nullptr, r->GetChildAttrValue("a", "f"));
    EXPECT_STREQ("1", r->GetChildAttrValue("a", "k"));
    EXPECT_STREQ("abc", r->GetChildText("a", &optDefault).CStr());
    EXPECT_STREQ("", r->GetChildText("zz", &optDefault).CStr());
}

TEST(XMLNodeTest, CountsFindsAndAttributeSetters) {
    XMLNode root("r");
    for (int c = 0; c < 2; ++c) {
        XMLNode* child = root.AppendChild("c", nullptr);
        for (int g = 0; g < 3; ++g) child->AppendChild(g == 2 ? nullptr : "g", nullptr);
    }
    EXPECT_EQ(8u, root.GetSubChildCount());
    // A null name finds the first unnamed descendant, in pre-order.
    EXPECT_EQ(root.GetChild(0u)->GetChild(2u), root.Find(static_cast<const char*>(nullptr)));

    EXPECT_STREQ("1.500000", root.SetAttribute("f", 1.5f));
    EXPECT_STREQ("-3", root.SetAttribute("i", -3));
    EXPECT_STREQ("7", root.SetAttribute("i", 7));
    root.SetAttribute("s", "text");
    EXPECT_EQ(3u, root.GetAttrCount());
    XMLAttr* s = root.GetAttr("s");
    EXPECT_EQ(s, root.DetachAttr(s));
    EXPECT_EQ(nullptr, root.DetachAttr(s));
    EXPECT_FALSE(root.RemoveAttr(s));
    XMLNode::DestroyAttr(s);
    EXPECT_TRUE(root.RemoveAttrAt(root.GetAttrCount()));
    EXPECT_TRUE(root.RemoveAttr(root.GetAttr("f")));
    EXPECT_EQ(1u, root.GetAttrCount());
}

TEST(XMLNodeTest, CopiesOfNodesAndBranches) {
    struct Case {
        const char* szValue;
        const char* szCopied;
    };
    const Case aCases[] = {{" \r\n\t", ""}, {"\n a", "\n a"}};
    for (const Case& c : aCases) {
        XMLNode source("s");
        source.SetValue(c.szValue);
        source.AppendAttr("k", "v");
        XMLNode copy;
        copy.CopyNode(&source);
        EXPECT_STREQ(c.szCopied, copy.GetValue().CStr());
        EXPECT_STREQ("v", copy.Attribute("k"));
    }

    XMLObject xml;
    ASSERT_TRUE(xml.CreateFromString("<r a=\"1\"><b><c/></b><d>t</d><!--x--></r>"));
    XMLDoc copy;
    copy.Copy(xml.GetDocument());
    String original, copied;
    ASSERT_TRUE(xml.DumpToString(original));
    copied = copy.GetXML(&optDefault);
    EXPECT_STREQ(original.CStr(), copied.CStr());

    // A copied node with text takes none of the children.
    XMLNode mixed("m");
    mixed.AppendChild("child", nullptr);
    mixed.SetValue("text");
    XMLNode branch;
    branch.CopyBranch(&mixed);
    EXPECT_STREQ("text", branch.GetValue().CStr());
    EXPECT_EQ(0u, branch.GetChildCount());

    // Branch insertions copy; refused ones release the copy or hand it back.
    XMLNode target("t");
    XMLNode* inserted = target.InsertEndChild(*xml.GetDocument()->RootElement());
    EXPECT_EQ(4u, inserted->GetSubChildCount());
    target.InsertBeforeChild(inserted, *inserted);
    target.InsertAfterChild(inserted, mixed);
    EXPECT_EQ(3u, target.GetChildCount());
    target.SetValue("busy");
    EXPECT_EQ(nullptr, target.InsertBeforeChild(inserted, mixed));
    XMLNode* refused = target.AppendChildBranch(&mixed);
    ASSERT_NE(nullptr, refused);
    EXPECT_EQ(nullptr, refused->Parent());
    XMLNode::DestroyNode(refused);
    ExpectTruePositions(target);
}

TEST(XMLNodeTest, DocumentRootIsTheFirstElement) {
    XMLObject xml;
    EXPECT_TRUE(xml.IsEmpty());
    ASSERT_TRUE(xml.CreateFromString("<?pi?><!--c--><root/>"));
    EXPECT_STREQ("root", xml.GetDocument()->RootElement()->GetName().CStr());
    xml.GetDocument()->RemoveChild(xml.GetDocument()->RootElement());
    EXPECT_EQ(nullptr, xml.GetDocument()->RootElement());
    EXPECT_FALSE(xml.IsEmpty());
    xml.Empty();
    EXPECT_TRUE(xml.IsEmpty());
    EXPECT_EQ(XMLNode::kTypeDocument, xml.GetDocument()->GetType());
    EXPECT_STREQ("no error occurs", xml.GetDocument()->GetParseInfo().sErrorText.CStr());
}

// One depth rule for the whole engine: a tree is built, written and read up to kMaxDepth nested elements, and
// whatever would go deeper is refused with an error logged, never lost without a word.
TEST(XMLNodeTest, TreesNestUpToTheDepthThatTheParserReadsBack) {
    ImageTest::LogRecorder log;
    XMLObject xml;
    XMLNode* tip = xml.GetDocument()->AppendChild("r", nullptr);
    for (u32 level = 2; level <= XMLNode::kMaxDepth; ++level) {
        tip = tip->AppendChild("d", nullptr);
        ASSERT_NE(nullptr, tip) << level;
    }
    EXPECT_EQ(0u, log.Lines().size());
    EXPECT_EQ(nullptr, tip->AppendChild("past", nullptr)) << "level kMaxDepth + 1";
    XMLNode* loose = XMLNode::CreateNode("past", nullptr);
    EXPECT_EQ(loose, tip->AppendChild(loose));
    EXPECT_EQ(nullptr, loose->Parent()) << "refused, still the caller's";
    XMLNode::DestroyNode(loose);
    EXPECT_EQ(2u, log.Lines().size());
    EXPECT_TRUE(log.Contains("XML element 'past' refused"));
    EXPECT_EQ(0u, tip->GetChildCount());

    // A branch is measured whole: two levels under level kMaxDepth - 1 go one too deep; a copy likewise.
    XMLNode* branch = XMLNode::CreateNode("b", nullptr);
    branch->AppendChild("c", nullptr);
    EXPECT_EQ(branch, tip->Parent()->AppendChild(branch));
    EXPECT_EQ(nullptr, branch->Parent());
    XMLNode* copy = tip->Parent()->AppendChildBranch(branch);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(nullptr, copy->Parent()) << "refused, the copy is the caller's";
    XMLNode::DestroyNode(copy);
    XMLNode::DestroyNode(branch);
    EXPECT_NE(nullptr, tip->Parent()->AppendChild("leaf", nullptr)) << "level kMaxDepth itself";

    // Written, the deepest tree allowed reads back whole.
    String text;
    ASSERT_TRUE(xml.DumpToString(text));
    XMLObject again;
    ASSERT_TRUE(again.CreateFromString(text.CStr()));
    EXPECT_EQ(XMLNode::kMaxDepth, again.GetDocument()->RootElement()->GetSubChildCount());
}

TEST(XMLNodeTest, TheWriterRefusesATreeMadeTooDeepWithAnErrorAndTearsDownDeepTreesWithoutRecursion) {
    // Nodes other than elements are no levels; turned into elements afterwards they make the tree too deep.
    ImageTest::LogRecorder log;
    XMLObject xml;
    XMLNode* tip = xml.GetDocument()->AppendChild("r", nullptr);
    std::vector<XMLNode*> chain;
    for (u32 i = 0; i < XMLNode::kMaxDepth; ++i) {
        tip = tip->AppendChild("#CDATA", nullptr);
        tip->SetType(XMLNode::kTypeCDATA);
        chain.push_back(tip);
    }
    EXPECT_EQ(0u, log.Lines().size());
    String text;
    EXPECT_TRUE(xml.DumpToString(text)) << "a CDATA section's children are not written";
    for (XMLNode* node : chain) node->SetType(XMLNode::kTypeElement);
    text = "kept";
    EXPECT_FALSE(xml.DumpToString(text));
    EXPECT_STREQ("kept", text.CStr());
    EXPECT_EQ(1u, log.Lines().size()) << "one error for the whole text";
    EXPECT_TRUE(log.Contains("XML not written"));
    EXPECT_EQ(0, optDefault.iTabLevel);

    // A chain far deeper than the stack would follow is destroyed from a work list...
    XMLObject deep;
    tip = AppendChain(deep.GetDocument()->AppendChild("r", nullptr), "#CDATA", XMLNode::kTypeCDATA, 200000);
    ASSERT_NE(nullptr, tip);
    // ...and copied from one: the depth rule counts no such node.
    XMLDoc copied;
    copied.Copy(deep.GetDocument());
    u32 copiedDepth = 0;
    for (const XMLNode* node = copied.RootElement(); node->GetChildCount(); node = node->GetChild(0u)) ++copiedDepth;
    EXPECT_EQ(200000u, copiedDepth);
    deep.Empty();
    EXPECT_TRUE(deep.IsEmpty());

    // A document inside a tree has its children written in its place: a chain of them is refused like elements,
    // never followed down the stack.
    tip = AppendChain(deep.GetDocument()->AppendChild("r", nullptr), "#DOCUMENT", XMLNode::kTypeDocument, 200000);
    ASSERT_NE(nullptr, tip);
    tip->AppendChild("leaf", "text");
    ImageTest::LogRecorder chainLog;
    EXPECT_FALSE(deep.DumpToString(text));
    EXPECT_EQ(nullptr, std::strstr(deep.GetDocument()->GetText(&optDefault).CStr(), "text"));
    EXPECT_EQ(2u, chainLog.Lines().size()) << "one error for each text";
    EXPECT_EQ(0, optDefault.iTabLevel);
}
