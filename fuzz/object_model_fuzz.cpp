// Reads arbitrary bytes as an object model file: the magic, the header, the
// legacy fields of older versions and the default object's record. Whatever
// the bytes, the reader stays inside the data and a model that read whole
// writes its default object again.
//
// The seeds in fuzz/corpus/object_model are written by ObjectModel::SaveToDisk
// through fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "fuzz/GameFileFuzz.h"
#include "fuzz/ObjectRecordFuzz.h"

#include <cstddef>
#include <cstdint>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    ObjectRecordFuzz::InstallWorld();
    ObjectModelFactory* models = ObjectModel::GetFactory();
    FuzzFile file(data, static_cast<u32>(size));
    ObjectModel* model = models->CreateObjectModel(0);
    model->SetName(String("Fuzz/Model"));
    if (model->Load(file)) {
        FuzzFile out;
        Check(model->SaveDefaultObject(out));
    }
    Check(file.GetCursor() <= file.GetStream().GetSize());
    // A default object whose members name the model itself keeps it alive: the count is not checked here.
    model->Release();
    return 0;
}
