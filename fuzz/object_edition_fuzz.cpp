// Reads arbitrary bytes as an object record with the kernel in editing mode,
// where every object has an edition record: the edition section after the
// model name is read into it (flags, name, shape settings), checked against
// the section's bytes. Whatever the bytes, the reader stays inside the data;
// an object it read whole is written, read back and written again: both
// writings have the same size, and the edition records agree.
//
// The seeds in fuzz/corpus/object_edition are written by Object::Save in
// editing mode through fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "fuzz/GameFileFuzz.h"
#include "fuzz/ObjectRecordFuzz.h"

#include <cstddef>
#include <cstdint>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;
using GameFileFuzz::SameBytes;

namespace {

void Write(Object* object, FuzzFile& out) {
    Check(object->Save(out));
    out.Rewind();
}

void WriteRecord(const ObjectEditionData& record, FuzzFile& out) {
    Check(record.Save(out));
    out.Rewind();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    // Before the world: the factory builds its pooled objects in the mode the kernel has then.
    Kernel::GetInstance()->iMode = Kernel::kModeEditor;
    ObjectRecordFuzz::InstallWorld();
    ObjectFactory* factory = Object::GetFactory();
    FuzzFile file(data, static_cast<u32>(size));
    Object* object = factory->CreateObject(0u, 0);
    Check(object->pEditionData != nullptr);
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
        FuzzFile mine, theirs;
        WriteRecord(*object->pEditionData, mine);
        WriteRecord(*copy->pEditionData, theirs);
        Check(SameBytes(mine, theirs));
        copy->Release();
    }
    object->Release();
    Check(factory->GetUsedCount() == 0);
    return 0;
}
