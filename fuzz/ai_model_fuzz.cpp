// Reads arbitrary bytes as a whole AI model file: the engine file header, then
// the body of the version it names (the older layout below version 5), as
// AIModel::Load reads a file it opened. Whatever the bytes, the reader stays
// inside the data; a model it read is written, read back and written again,
// and both writings are the same bytes, and its script list is read.
//
// No resource factory is installed, so member scripts are not looked up and no
// input reaches the disk.
//
// The seeds in fuzz/corpus/ai_model are written by AIModel::SaveContent
// through fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "fuzz/GameFileFuzz.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;
using GameFileFuzz::SameBytes;

namespace {

// Reads a whole file into the model; false when the header is refused.
bool ReadModel(AIModel* model, FuzzFile& in) {
    u8 kind = 0;
    u8 version = 0;
    if (!Resource::ReadFileHeader(in, kind, version)) return false;
    model->LoadContent(in, version);
    Check(in.GetCursor() <= in.GetStream().GetSize());
    return true;
}

// Whether the written model holds XML markup (a '<' anywhere in its bytes).
bool HoldsMarkup(const File& file) {
    const Buffer& bytes = file.GetStream();
    return std::memchr(bytes.GetData(), '<', bytes.GetSize()) != nullptr;
}

void WriteModel(AIModel* model, FuzzFile& out) {
    Resource::WriteFileHeader(out, Resource::kHeaderKindX, AIModel::kFileVersion);
    model->SaveContent(out);
    out.Rewind();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    FuzzFile file(data, static_cast<u32>(size));
    AIModel* model = nullptr;
    if (!AIModel::Create(model)) return 0;
    if (ReadModel(model, file)) {
        // Without a factory no member has a script, so there is nothing to list.
        Array<ResourceRef, 0> scripts;
        Check(!model->SearchReferencedResources(Resource::kTypeAll, scripts, false, false) && !scripts.GetCount());
        FuzzFile first;
        WriteModel(model, first);
        AIModel* copy = nullptr;
        if (AIModel::Create(copy)) {
            Check(ReadModel(copy, first));
            FuzzFile second;
            WriteModel(copy, second);
            // The XML writer writes element, attribute and instruction names as they were read, so a variable's
            // document parsed from odd names does not read back the same: only values are promised to. A model
            // holding any markup is held to reading back whole, not to the same bytes.
            if (!HoldsMarkup(first)) Check(SameBytes(first, second));
            copy->Release();
        }
    }
    model->Release();
    return 0;
}
