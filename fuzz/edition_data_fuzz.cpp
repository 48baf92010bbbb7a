// Reads arbitrary bytes as an edition file (".edf"): the engine file header,
// then the entry count and the entry sections, as EditionData::Load reads a
// file it opened. Whatever the bytes, the reader stays inside the data and
// reserves nothing that the bytes cannot hold; the entries it kept are
// written, read back whole and written again, and both writings are the same
// bytes.
//
// The seeds in fuzz/corpus/edition_data are written by EditionData::Save
// through fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/EditionLevel/EditionData.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "fuzz/GameFileFuzz.h"

#include <cstddef>
#include <cstdint>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;
using GameFileFuzz::SameBytes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    FuzzFile in(data, static_cast<u32>(size));
    u8 kind = 0;
    u8 version = 0;
    if (!Resource::ReadFileHeader(in, kind, version)) return 0;
    EditionData table;
    table.LoadContent(in);
    Check(in.GetCursor() <= in.GetStream().GetSize());

    FuzzFile first;
    Check(table.SaveContent(first));
    first.Rewind();
    EditionData copy;
    Check(copy.LoadContent(first));
    Check(copy.GetEntryCount() == table.GetEntryCount());
    FuzzFile second;
    Check(copy.SaveContent(second));
    Check(SameBytes(first, second));
    return 0;
}
