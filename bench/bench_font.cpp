// Laying out a 10^4-character text as the device lays out a label: glyphs from
// the text, line breaks into about 60 lines, then each line measured. Once
// from plain bytes, once from UTF-8 with a tenth Cyrillic in an ISO-8859-5
// font. The limit is a plain loop summing the same glyphs' widths in single
// precision: laying out bytes may cost at most 5 times that. The summary after
// the table gives each figure per character and beside its limit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Unicode.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kCharacters = 10000;
// A line holds 80 glyph heights; glyphs are half a cell wide, so about 60 lines.
const float kGlyphHeight = 0.01f;
const float kBoxWidth = 0.8f;
const float kGlyphSpacing = 0.0f;
const float kLineSpacing = 0.1f;
// Every tenth character of the UTF-8 text is Cyrillic (two bytes).
const u32 kCyrillicEvery = 10;
const u32 kFirstCyrillic = 0x0410;

// Words of three to eight letters between spaces, always the same.
std::vector<u8> Letters() {
    std::vector<u8> letters;
    u32 seed = 45;
    while (letters.size() < kCharacters) {
        seed = seed * 1103515245u + 12345u;
        const u32 word = 3 + (seed >> 16) % 6;
        for (u32 i = 0; i < word && letters.size() < kCharacters; ++i)
            letters.push_back(u8('a' + (seed >> (i + 8)) % 26));
        if (letters.size() < kCharacters) letters.push_back(' ');
    }
    return letters;
}

std::string ByteText() {
    const std::vector<u8> letters = Letters();
    return std::string(letters.begin(), letters.end());
}

std::string UTF8Text() {
    const std::vector<u8> letters = Letters();
    std::string text;
    for (u32 i = 0; i < letters.size(); ++i) {
        if (i % kCyrillicEvery == kCyrillicEvery - 1 && letters[i] != ' ') {
            unsigned char sequence[4];
            const u32 length = Unicode::UCS4toUTF8(kFirstCyrillic + (letters[i] - 'a'), sequence);
            text.append(reinterpret_cast<const char*>(sequence), length);
        } else {
            text += char(letters[i]);
        }
    }
    return text;
}

GFXFont* MakeFont(GFXFont::CodePage codePage) {
    GFXFont* font = nullptr;
    GFXFont::Create(GFXFont::kFontTypeTexture, font);
    font->StaticFontSetCodePage(codePage);
    for (u32 g = 0; g < GFXFont::kGlyphCount; ++g) font->StaticFontSetGlyphWidth(u8(g), 0.4f + float(g % 5) * 0.05f);
    return font;
}

// The device's path: convert, break, then per line its width.
void LayOut(benchmark::State& state, const std::string& text, bool utf8, GFXFont::CodePage codePage) {
    GFXFont* font = MakeFont(codePage);
    std::vector<u8> glyphs(text.size() + 1);
    std::vector<u8> lineStarts(text.size() + 1);
    u32 lines = 0;
    for (auto _ : state) {
        u32 count = 0;
        u16 caret = GFXFont::kNoCaret;
        font->ConvertTextToGlyphList(glyphs.data(), count, text.data(), u32(text.size()), caret, utf8);
        bool truncated = false;
        lines = 1u + font->ComputeGlyphListBreaks(glyphs.data(), count, false, kGlyphSpacing, kLineSpacing,
                                                 kGlyphHeight, kBoxWidth, truncated, lineStarts.data());
        float widest = 0.0f;
        u32 start = 0;
        for (u32 i = 0; i <= count; ++i) {
            const bool inWord = i < count && glyphs[i] != GFXFont::kGlyphLineBreak;
            if (inWord && !(i > start && lineStarts[i])) continue;
            const float width = font->ComputeGlyphListWidth(glyphs.data(), false, kGlyphSpacing, start, i - start);
            if (width > widest) widest = width;
            start = inWord ? i : i + 1;
        }
        benchmark::DoNotOptimize(widest);
    }
    state.counters["lines"] = lines;
    font->Release();
}

void BM_LayOutBytes(benchmark::State& state) { LayOut(state, ByteText(), false, GFXFont::kCodePageANSI); }

void BM_LayOutUTF8Cyrillic(benchmark::State& state) {
    LayOut(state, UTF8Text(), true, GFXFont::kCodePageISO8859_5);
}

// The limit: the same glyphs' widths summed in a plain loop.
void BM_SumWidths(benchmark::State& state) {
    GFXFont* font = MakeFont(GFXFont::kCodePageANSI);
    const std::string text = ByteText();
    float widths[GFXFont::kGlyphCount];
    for (u32 g = 0; g < GFXFont::kGlyphCount; ++g) widths[g] = float(font->GetGlyphWidth(u8(g))) * (1.0f / 255.0f);
    for (auto _ : state) {
        float sum = 0.0f;
        for (char c : text) sum += widths[static_cast<unsigned char>(c)];
        benchmark::DoNotOptimize(sum);
    }
    font->Release();
}

// Keeps the fastest repetition of every row: on a busy machine the minimum
// is the figure least disturbed by other work.
class LimitReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const double nanoseconds = run.GetAdjustedRealTime();
            const std::string& name = run.run_name.function_name;
            auto found = aFastest.find(name);
            if (found == aFastest.end() || nanoseconds < found->second) aFastest[name] = nanoseconds;
        }
    }
    // Prints the engine's row per character beside the limit drawn from the plain loop; a factor of 0 sets none.
    void PrintLimit(const char* what, const char* engine, const char* peer, double factor) const {
        auto e = aFastest.find(engine);
        auto p = aFastest.find(peer);
        if (e == aFastest.end() || p == aFastest.end()) return;
        const double ratio = e->second / p->second;
        std::printf("%-36s engine %6.2f ns/char   plain loop %5.2f ns/char   ratio %5.2f", what,
                    e->second / kCharacters, p->second / kCharacters, ratio);
        if (factor > 0.0) std::printf("   limit %.1fx: %s", factor, ratio <= factor ? "within" : "OVER");
        std::printf("\n");
    }

private:
    std::map<std::string, double> aFastest;
};

}  // namespace

BENCHMARK(BM_SumWidths)->Repetitions(5);
BENCHMARK(BM_LayOutBytes)->Repetitions(5);
BENCHMARK(BM_LayOutUTF8Cyrillic)->Repetitions(5);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    LimitReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nFastest repetition of each row, per character of the %u-character text:\n", kCharacters);
    reporter.PrintLimit("layout from bytes", "BM_LayOutBytes", "BM_SumWidths", 5.0);
    reporter.PrintLimit("layout from UTF-8, a tenth Cyrillic", "BM_LayOutUTF8Cyrillic", "BM_SumWidths", 0.0);
    benchmark::Shutdown();
    return 0;
}
