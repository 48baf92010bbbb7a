// XML reading and writing beside pugixml on the same text: a flat
// localization file and a nested configuration, each about 1 MiB, both written
// by the engine's own writer. The engine builds a node per element and a
// string per name and value, so pugixml (in-place parsing) is the ceiling, not
// the target. Each engine figure is registered right before its peer's.

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <string>

#include "EngineCore/HighLevel/XML/XMLObject.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kTargetSize = 1u << 20;

// Language-0 descriptions, then languages of categories of short texts: a wide, shallow tree.
void BuildLocalization(XMLDoc& doc) {
    XMLNode* root = doc.AppendChild("Localization", nullptr);
    for (int language = 1; language <= 4; ++language) {
        String reference, text;
        reference.Format("Short_Language_Description_%d", language);
        text.Format("Language %d", language);
        root->AppendChild("S", text.CStr())->SetAttribute("Ref", reference.CStr());
    }
    for (int language = 1; language <= 4; ++language) {
        XMLNode* l = root->AppendChild("L", nullptr);
        for (int category = 0; category < 40; ++category) {
            XMLNode* c = l->AppendChild("C", nullptr);
            String name;
            name.Format("Category_%d", category);
            c->SetAttribute("Cat", name.CStr());
            for (int entry = 0; entry < 40; ++entry) {
                String reference, text;
                reference.Format("Text_%d_%d", category, entry);
                text.Format("Translated text %d of category %d, in \"language\" %d & more", entry, category,
                            language);
                c->AppendChild("S", text.CStr())->SetAttribute("Ref", reference.CStr());
            }
        }
    }
}

// Groups of settings six levels deep, with a few attributes each: a deep, narrow tree.
void AddBranch(XMLNode* parent, int depth, int& counter) {
    for (int i = 0; i < 4; ++i) {
        XMLNode* node = parent->AppendChild(depth ? "Group" : "Setting", depth ? nullptr : "value <42>");
        node->SetAttribute("id", ++counter);
        node->SetAttribute("weight", 0.5f * static_cast<float>(counter));
        node->SetAttribute("name", "an ordinary name");
        if (depth) AddBranch(node, depth - 1, counter);
    }
}

void BuildConfiguration(XMLDoc& doc, int branches) {
    XMLNode* root = doc.AppendChild("Configuration", nullptr);
    int counter = 0;
    for (int i = 0; i < branches; ++i) AddBranch(root->AppendChild("Server", nullptr), 5, counter);
}

// Repeats the builder's top-level content until the text reaches about 1 MiB.
const std::string& Text(int which) {
    static std::string aTexts[2];
    std::string& text = aTexts[which];
    if (text.empty()) {
        XMLObject xml;
        int scale = 1;
        String out;
        do {
            xml.Empty();
            if (which == 0) {
                for (int i = 0; i < scale; ++i) BuildLocalization(*xml.GetDocument());
                // One root only: further copies go under the first.
                while (xml.GetDocument()->GetChildCount() > 1) {
                    XMLNode* extra = xml.GetDocument()->DetachChild(xml.GetDocument()->LastChild());
                    xml.GetDocument()->FirstChild()->AppendChildBranch(extra);
                    XMLNode::DestroyNode(extra);
                }
            } else {
                BuildConfiguration(*xml.GetDocument(), scale);
            }
            xml.DumpToString(out);
            ++scale;
        } while (out.GetLength() < kTargetSize);
        text.assign(out.CStr(), out.GetLength());
    }
    return text;
}

void BM_Parse_Engine(benchmark::State& state) {
    const std::string& text = Text(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        XMLObject xml;
        benchmark::DoNotOptimize(xml.CreateFromString(text.c_str()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_Parse_Pugixml(benchmark::State& state) {
    const std::string& text = Text(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_Write_Engine(benchmark::State& state) {
    const std::string& text = Text(static_cast<int>(state.range(0)));
    XMLObject xml;
    xml.CreateFromString(text.c_str());
    for (auto _ : state) {
        String out;
        benchmark::DoNotOptimize(xml.DumpToString(out));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

struct StringWriter : pugi::xml_writer {
    std::string sText;
    void write(const void* data, size_t size) override { sText.append(static_cast<const char*>(data), size); }
};

void BM_Write_Pugixml(benchmark::State& state) {
    const std::string& text = Text(static_cast<int>(state.range(0)));
    pugi::xml_document doc;
    doc.load_buffer(text.data(), text.size());
    for (auto _ : state) {
        StringWriter writer;
        doc.save(writer, "\t", pugi::format_indent | pugi::format_no_declaration);
        benchmark::DoNotOptimize(writer.sText.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

}  // namespace

// Argument 0: flat localization file; 1: nested configuration.
BENCHMARK(BM_Parse_Engine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_Pugixml)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Engine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Pugixml)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
