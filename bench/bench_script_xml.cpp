// The xml script package from Lua beside pugixml doing the same work in C++
// (the peer, Debian 12's libpugixml):
// - createFromString then toString of a 10^4-element text, against pugixml
//   parsing the same text and saving it to a string;
// - building a 10^4-element tree with appendElementChild and
//   appendElementAttribute and walking it with getElementFirstChild,
//   getElementNextSibling, getElementName and getAttributeValue, against
//   pugixml building and walking the same tree.
// - building, writing (toString) and emptying a deep and a wide tree of 10^4
//   and 2 x 10^4 levels or children, against pugixml building a tree of the
//   same shape, saving it to a string and resetting it: time must grow
//   linearly with the size. The engine's XML nests at most XMLNode::kMaxDepth
//   elements (as deep as its parser reads back): the deep script builds the
//   deepest chain allowed, then asks for each further level once, every ask
//   refused with an error logged ("refused" counts them); pugixml is measured
//   on the chain the engine keeps and on the whole chain.
// Target: within 2x the peer. The engine figure is the Lua loop's own time
// (tick to tock); both sides report seconds per pass as "s_per_pass".

#include <benchmark/benchmark.h>
#include <lua5.1/lua.hpp>
#include <pugixml.hpp>

#include <sstream>
#include <string>

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include "AIBenchSupport.h"

using namespace Veltane::EngineCore;

namespace {

using AIBench::LoopSeconds;

const int kElements = 10000;

// The xml variable the package works on.
AIVariable& BenchXML() {
    static AIVariable variable;
    if (variable.GetType() != AIVariable::kTypeXML) variable.SetType(AIVariable::kTypeXML);
    return variable;
}

// xmlhandle(): a handle to the bench's xml variable, made in the current call.
int PushXMLHandle(lua_State* state) {
    ScriptAPIConventions::PushHandle(state, AIStack::kHandleTypeXML, BenchXML().GetXMLObjectValue());
    return 1;
}

// A 10^4-element text written by the engine's writer: items with an attribute and a text under one root.
const std::string& ElementsText() {
    static std::string text;
    if (text.empty()) {
        XMLObject xml;
        XMLNode* root = xml.GetDocument()->AppendChild("list", nullptr);
        for (int i = 1; i < kElements; ++i) {
            String value;
            value.Format("item number %d", i);
            root->AppendChild("item", value.CStr())->SetAttribute("id", i);
        }
        String out;
        xml.DumpToString(out);
        text = out.CStr();
    }
    return text;
}

// Times `body` in a handler of the bench game, with xmlhandle() and the text as the global xmltext.
void MeasureEngine(benchmark::State& state, const std::string& body) {
    AIBench::ScriptBench bench;
    lua_register(bench.State(), "xmlhandle", PushXMLHandle);
    lua_pushlstring(bench.State(), ElementsText().data(), ElementsText().size());
    lua_setglobal(bench.State(), "xmltext");
    if (!AIBench::TimeHandlerLoops(state, bench, body)) return;
    state.counters["s_per_pass"] = LoopSeconds() / static_cast<double>(state.iterations());
}

void BM_Engine_CreateFromStringToString(benchmark::State& state) {
    MeasureEngine(state, "local x = xmlhandle() tick() local ok = xml.createFromString(x, xmltext)\n"
                         "local s = xml.toString(x) tock() if not ok or #s == 0 then error('no text') end");
}

void BM_Peer_PugixmlParseSave(benchmark::State& state) {
    const std::string& text = ElementsText();
    for (auto _ : state) {
        pugi::xml_document doc;
        if (!doc.load_buffer(text.data(), text.size())) state.SkipWithError("pugixml refused the text");
        std::ostringstream out;
        doc.save(out, "\t", pugi::format_default);
        benchmark::DoNotOptimize(out.str().size());
    }
    state.counters["s_per_pass"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Engine_BuildAndWalk(benchmark::State& state) {
    MeasureEngine(state, "local x = xmlhandle() xml.empty(x) tick() local r = xml.getRootElement(x)\n"
                         "for i = 1, " + std::to_string(kElements) + " do\n"
                         "  xml.appendElementAttribute(xml.appendElementChild(r, 'item', 'text'), 'id', i) end\n"
                         "local n = 0 local e = xml.getElementFirstChild(r)\n"
                         "while e do\n"
                         "  if xml.getElementName(e) == 'item' and xml.getAttributeValue(xml.getElementAttributeAt(e, 0))\n"
                         "  then n = n + 1 end\n"
                         "  e = xml.getElementNextSibling(e) end\n"
                         "tock() if n ~= " + std::to_string(kElements) + " then error('walk') end");
}

void BM_Peer_PugixmlBuildAndWalk(benchmark::State& state) {
    for (auto _ : state) {
        pugi::xml_document doc;
        pugi::xml_node root = doc.append_child("xml");
        for (int i = 1; i <= kElements; ++i) {
            pugi::xml_node item = root.append_child("item");
            item.text().set("text");
            item.append_attribute("id") = i;
        }
        int n = 0;
        for (pugi::xml_node e = root.first_child(); e; e = e.next_sibling()) {
            if (std::string(e.name()) == "item" && e.first_attribute().value()) ++n;
        }
        if (n != kElements) state.SkipWithError("walk");
    }
    state.counters["s_per_pass"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The errors logged while a benchmark runs, counted instead of printed.
long& ErrorCount() {
    static long count = 0;
    return count;
}
void CountError(int, const char*) { ++ErrorCount(); }

// Times a build-write-empty body for the size in range(0), reporting the refused appends per pass.
void MeasureTree(benchmark::State& state, const std::string& body) {
    ErrorCount() = 0;
    Log::SetErrorCallback(CountError);
    MeasureEngine(state, body);
    Log::SetErrorCallback(nullptr);
    // The untimed first call logs as much as any other.
    state.counters["refused"] = static_cast<double>(ErrorCount()) / static_cast<double>(state.iterations() + 1);
}

void BM_Engine_DeepTreeBuildWriteEmpty(benchmark::State& state) {
    MeasureTree(state, "local x = xmlhandle() xml.empty(x) tick() local tip = xml.getRootElement(x)\n"
                       "for i = 2, " + std::to_string(state.range(0)) + " do\n"
                       "  local child = xml.appendElementChild(tip, 'd', '') if child then tip = child end end\n"
                       "local s = xml.toString(x) xml.empty(x) tock() if #s == 0 then error('no text') end");
}

void BM_Engine_WideTreeBuildWriteEmpty(benchmark::State& state) {
    MeasureTree(state, "local x = xmlhandle() xml.empty(x) tick() local r = xml.getRootElement(x)\n"
                       "for i = 1, " + std::to_string(state.range(0)) + " do xml.appendElementChild(r, 'd', '') end\n"
                       "local s = xml.toString(x) xml.empty(x) tock() if #s == 0 then error('no text') end");
}

// Collects pugixml's output in one string, as the engine's writer collects its own.
struct StringWriter : pugi::xml_writer {
    std::string sText;
    void write(const void* data, size_t size) override { sText.append(static_cast<const char*>(data), size); }
};

// Builds a tree of `count` elements under a root named "xml", each the child of the one before (deep) or of the
// root (wide), writes it to a string and resets the document.
void PugixmlTree(benchmark::State& state, bool deep) {
    const long count = state.range(0);
    for (auto _ : state) {
        pugi::xml_document doc;
        pugi::xml_node root = doc.append_child("xml");
        pugi::xml_node tip = root;
        // As the scripts do: a chain of `count` elements with the root, or `count` children under it.
        for (long i = deep ? 1 : 0; i < count; ++i) {
            pugi::xml_node child = tip.append_child("d");
            if (deep) tip = child;
        }
        StringWriter writer;
        doc.save(writer, "\t", pugi::format_default);
        doc.reset();
        if (writer.sText.empty()) state.SkipWithError("no text");
        benchmark::DoNotOptimize(writer.sText.size());
    }
    state.counters["s_per_pass"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Peer_PugixmlDeepTreeBuildWriteEmpty(benchmark::State& state) { PugixmlTree(state, true); }
void BM_Peer_PugixmlWideTreeBuildWriteEmpty(benchmark::State& state) { PugixmlTree(state, false); }

}  // namespace

BENCHMARK(BM_Engine_DeepTreeBuildWriteEmpty)->Arg(XMLNode::kMaxDepth)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_PugixmlDeepTreeBuildWriteEmpty)->Arg(XMLNode::kMaxDepth)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_WideTreeBuildWriteEmpty)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_PugixmlWideTreeBuildWriteEmpty)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_CreateFromStringToString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_PugixmlParseSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_BuildAndWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_PugixmlBuildAndWalk)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
