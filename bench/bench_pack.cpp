// Reading a pack: every entry of a pack of about 64 MiB of zlib-compressed
// entries, read whole (positioned read, unscrambling, CRC check, inflate)
// beside zlib's uncompress of the same compressed bytes already in memory,
// the limit. The ratio of the two throughputs is printed at the end.

#include <benchmark/benchmark.h>
#include <ftw.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/PakFile.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kEntryCount = 124;
const u32 kEntrySize = 1u << 20;
// Must stay equal to the function names registered with BENCHMARK below, since RatioReporter finds
// the two results by these prefixes.
const char* const kEngineName = "BM_PakFile_ReadEveryEntry";
const char* const kLimitName = "BM_Zlib_Uncompress";

// Half random, half words: compresses to about two thirds, like game data.
std::vector<u8> EntryContent(u32 seed) {
    // The words run from 1 to 8 bytes, so a run of 16 adds between 16 and 128 bytes.
    static const char* const kWords[] = {"mesh ", "bone ", "scene ", "texture ", "sound ", "\n"};
    // Seeded with the entry's index and read without a distribution, so the same entry has the
    // same bytes on each run.
    std::mt19937 random(seed);
    std::vector<u8> data;
    data.reserve(kEntrySize);
    while (data.size() < kEntrySize) {
        if (random() % 2) {
            for (int i = 0; i < 64; ++i) data.push_back(static_cast<u8>(random()));
        } else {
            for (int i = 0; i < 16; ++i) {
                const char* word = kWords[random() % 6];
                while (*word) data.push_back(static_cast<u8>(*word++));
            }
        }
    }
    // The last run can overshoot by up to 127 bytes; cutting it off gives each entry exactly
    // kEntrySize bytes.
    data.resize(kEntrySize);
    return data;
}

// The pack, built once in a fresh folder, and the same entries compressed in memory.
struct Fixture {
    std::string sFolder;
    // Stays empty until the pack has been built, which is how the other code recognises a failed
    // set-up.
    std::string sPack;
    std::vector<std::string> aNames;
    std::vector<std::vector<u8>> aCompressed;
    // Uncompressed size of the entries together. Both benchmarks report their throughput from it,
    // so the two rates can be divided.
    u64 iRealBytes = 0;

    Fixture() {
        Crc32::Init();
        const char* base = getenv("TMPDIR");
        sFolder = std::string(base && *base ? base : "/tmp") + "/bench_packXXXXXX";
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer.
        if (!mkdtemp(&sFolder[0])) return;
        const std::string source = sFolder + "/src/";
        mkdir(source.c_str(), 0755);
        Kernel::GetInstance()->SetWorkPath(source.c_str());
        PakFile builder;
        builder.SetName("bench");
        for (u32 i = 0; i < kEntryCount; ++i) {
            const std::vector<u8> content = EntryContent(i);
            const std::string name = "data/entry" + std::to_string(i) + ".bin";
            mkdir((source + "data").c_str(), 0755);
            FILE* file = fopen((source + name).c_str(), "wb");
            fwrite(content.data(), 1, content.size(), file);
            fclose(file);
            builder.AddFile(name.c_str(), false);
            aNames.push_back(name);
            iRealBytes += content.size();
        }
        if (builder.BuildPakFile("", sFolder.c_str(), false, true)) sPack = sFolder + "/bench.zvk";
        TakeCompressedEntries();
    }
    // Copies every entry's zlib stream out of the pack, unscrambled with the
    // header's key as the reader does it.
    void TakeCompressedEntries() {
        PakFile pak;
        if (sPack.empty() || !pak.LoadPakFile(sPack.c_str(), false, nullptr, String(), 0)) return;
        Buffer file;
        if (!file.LoadFromFile(sPack.c_str(), 0, 0)) return;
        // The key is the four bytes from offset 13 and starts afresh with each entry: byte 5 of an
        // entry is XORed with key[1], byte 14 of the file.
        const u8* key = file.GetData() + 13;
        for (const std::string& name : aNames) {
            const PakFile::PakFileEntry* entry = pak.GetEntry(name.c_str());
            // An entry's offset counts from the start of the data area, not from the start of the
            // file.
            const u8* stored = file.GetData() + pak.GetDataStart() + entry->iOffset;
            std::vector<u8> compressed(stored, stored + entry->iStoredSize);
            for (size_t j = 0; j < compressed.size(); ++j) compressed[j] ^= key[j % 4];
            aCompressed.push_back(compressed);
        }
        fprintf(stderr, "pack of %.1f MiB holding %.1f MiB\n", file.GetSize() / 1048576.0, iRealBytes / 1048576.0);
    }
    ~Fixture() {
        // FTW_DEPTH visits a folder's contents before the folder itself, as remove only deletes
        // empty folders; FTW_PHYS keeps the walk from following symbolic links.
        nftw(sFolder.c_str(), [](const char* path, const struct stat*, int, FTW*) { return remove(path); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }
};

// Built on the first call and shared from then on, so whichever benchmark runs first pays for it,
// before its timed loop starts.
Fixture& GetFixture() {
    static Fixture fixture;
    return fixture;
}

void BM_PakFile_ReadEveryEntry(benchmark::State& state) {
    Fixture& fixture = GetFixture();
    PakFile pak;
    if (fixture.sPack.empty() || !pak.LoadPakFile(fixture.sPack.c_str(), false, nullptr, String(), 0)) {
        state.SkipWithError("the pack could not be built or loaded");
        return;
    }
    pak.SetUsePakSystem(true);
    // Reused for all the reads rather than constructed per entry.
    Buffer out;
    for (auto _ : state) {
        for (const std::string& name : fixture.aNames) {
            u32 realSize = 0;
            if (!pak.OpenFile(name.c_str(), &out, realSize, 0, 0)) state.SkipWithError("an entry failed");
            benchmark::DoNotOptimize(out.GetData());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.iRealBytes));
}

void BM_Zlib_Uncompress(benchmark::State& state) {
    Fixture& fixture = GetFixture();
    std::vector<u8> out(kEntrySize + 1);
    for (auto _ : state) {
        for (const std::vector<u8>& compressed : fixture.aCompressed) {
            // Goes in as the room available and comes back as the bytes written, so it is set
            // again for each entry.
            uLongf length = out.size();
            if (uncompress(out.data(), &length, compressed.data(), compressed.size()) != Z_OK)
                state.SkipWithError("an entry failed");
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.iRealBytes));
}

BENCHMARK(BM_PakFile_ReadEveryEntry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib_Uncompress)->Unit(benchmark::kMillisecond);

// Prints the runs as usual, then the engine's throughput over the limit's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto bytes = run.counters.find("bytes_per_second");
            // Leaves out aggregate rows such as means and runs that carry no throughput.
            if (bytes == run.counters.end() || run.run_type != Run::RT_Iteration) continue;
            // A match at position 0 is a prefix test, so suffixes added to the name do no harm.
            // With repetitions, the last run's value is kept.
            if (run.benchmark_name().find(kEngineName) == 0) fEngine = bytes->second;
            if (run.benchmark_name().find(kLimitName) == 0) fLimit = bytes->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // A rate still at zero means that benchmark did not report, for instance because a filter
        // left it out; no ratio is printed then. Rates of 900 and 1200 MB/s would print 0.750.
        if (fEngine > 0 && fLimit > 0)
            printf("pack read / zlib uncompress throughput: %.3f (target at least 0.7)\n", fEngine / fLimit);
    }

private:
    double fEngine = 0;
    double fLimit = 0;
};

}  // namespace

// Written out instead of using BENCHMARK_MAIN so that the custom reporter can be passed in.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
