// Reads arbitrary bytes as an object record, as scene files, model files and
// group records hold it: the header, the settings and transform of every
// version, the model name, the controllers' sections and each block's part,
// group members nested inside. Whatever the bytes, the reader stays inside the
// data; an object it read whole is written, read back and written again, and
// both writings have the same size: the same blocks, members, names and
// sections. (Their bytes may differ: placing a member under its group
// normalises its rotation again, which need not give the same last bit.)
//
// The seeds in fuzz/corpus/object_record are written by Object::Save through
// fuzz/make_fuzz_corpus.cpp.

#include "fuzz/GameFileFuzz.h"
#include "fuzz/ObjectRecordFuzz.h"

#include <cstddef>
#include <cstdint>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;

namespace {

void Write(Object* object, FuzzFile& out) {
    Check(object->Save(out));
    out.Rewind();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    ObjectRecordFuzz::InstallWorld();
    ObjectFactory* factory = Object::GetFactory();
    FuzzFile file(data, static_cast<u32>(size));
    Object* object = factory->CreateObject(0u, 0);
    const bool loaded = object->Load(file);
    Check(file.GetCursor() <= file.GetStream().GetSize());
    if (loaded) {
        FuzzFile first;
        Write(object, first);
        Object* copy = factory->CreateObject(0u, 0);
        Check(copy->Load(first));
        FuzzFile second;
        Write(copy, second);
        Check(first.GetStream().GetSize() == second.GetStream().GetSize());
        copy->Release();
    }
    object->Release();
    Check(factory->GetUsedCount() == 0);
    return 0;
}
