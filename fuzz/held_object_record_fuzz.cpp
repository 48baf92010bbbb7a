// Reads an object record inside a holder section that may be cut short of it, as a scene's object list or a
// group's members hold records. The first input byte is how many of the record's last bytes the holder leaves
// out; those bytes follow the holder, then a few more. The record is read twice: from a file that ends where the
// holder does, then inside the holder. The holder's end must act as the end of the data: both reads give the
// same result and stop at the same place, so a record that needs bytes past its holder is never reported whole
// and the bytes after the holder are never read as its own; the holder is the section open afterwards.
//
// The seeds in fuzz/corpus/held_object_record are the object record seeds written by Object::Save through
// fuzz/make_fuzz_corpus.cpp, each whole and cut short.

#include "fuzz/GameFileFuzz.h"
#include "fuzz/ObjectRecordFuzz.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;

namespace {

// Bytes after the holder: another record's start, as far as the reader knows.
const u8 kAfterHolder[] = {0x10, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F};

// Loads a record from `file` into a new object; returns whether Object::Load reported it whole.
bool LoadRecord(File& file) {
    Object* object = Object::GetFactory()->CreateObject(0u, 0);
    const bool loaded = object->Load(file);
    object->Release();
    return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    ObjectRecordFuzz::InstallWorld();
    const u32 cut = data[0];
    const u8* record = data + 1;
    const u32 recordSize = static_cast<u32>(size - 1);
    const u32 held = cut < recordSize ? recordSize - cut : 0;

    // The held bytes alone, ending the data.
    FuzzFile alone(record, held);
    const bool loadedAlone = LoadRecord(alone);

    std::vector<u8> bytes = {u8(held), u8(held >> 8), u8(held >> 16), u8(held >> 24)};
    bytes.insert(bytes.end(), record, record + recordSize);
    bytes.insert(bytes.end(), kAfterHolder, kAfterHolder + sizeof(kAfterHolder));
    FuzzFile file(bytes.data(), static_cast<u32>(bytes.size()));
    const u32 holderEnd = 4 + held;
    Check(file.BeginReadSection());
    const bool loaded = LoadRecord(file);
    Check(file.GetCursor() <= holderEnd);
    Check(loaded == loadedAlone);
    Check(file.GetCursor() - 4 == alone.GetCursor());
    Check(file.GetCurrentSectionSize() == held);
    Check(file.EndReadSection());
    Check(!file.EndReadSection());
    Check(file.GetCursor() == holderEnd);
    Check(Object::GetFactory()->GetUsedCount() == 0);
    return 0;
}
