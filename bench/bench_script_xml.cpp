// The xml script package from Lua beside pugixml doing the same work in C++
// (the peer, Debian 12's libpugixml):
// - createFromString then toString of a 10^4-element text, against pugixml
//   parsing the same text and saving it to a string;
// - building a 10^4-element tree with appendElementChild and
//   appendElementAttribute and walking it with getElementFirstChild,
//   getElementNextSibling, getElementName and getAttributeValue, against
//   pugixml building and walking the same tree.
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

}  // namespace

BENCHMARK(BM_Engine_CreateFromStringToString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_PugixmlParseSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_BuildAndWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_PugixmlBuildAndWalk)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
