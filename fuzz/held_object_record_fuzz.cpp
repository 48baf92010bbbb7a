// Reads an object record inside a holder section that may be cut short of it, as a scene's object list or a
// group's members hold records. The first input byte is how many of the record's last bytes the holder leaves
// out; those bytes follow the holder, then a few more. The record is read twice: alone, to learn how many bytes
// it takes, then inside the holder. Whatever the bytes, the reading never passes the holder's end, the holder is
// the section open after it, and a record that needs bytes past its holder is never reported whole.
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

    // Alone, followed by the same bytes as in the holder: how far the record reads.
    std::vector<u8> alone(record, record + recordSize);
    alone.insert(alone.end(), kAfterHolder, kAfterHolder + sizeof(kAfterHolder));
    FuzzFile plain(alone.data(), static_cast<u32>(alone.size()));
    LoadRecord(plain);
    const u32 needed = plain.GetCursor();

    std::vector<u8> bytes = {u8(held), u8(held >> 8), u8(held >> 16), u8(held >> 24)};
    bytes.insert(bytes.end(), record, record + recordSize);
    bytes.insert(bytes.end(), kAfterHolder, kAfterHolder + sizeof(kAfterHolder));
    FuzzFile file(bytes.data(), static_cast<u32>(bytes.size()));
    const u32 holderEnd = 4 + held;
    Check(file.BeginReadSection());
    const bool loaded = LoadRecord(file);
    Check(file.GetCursor() <= holderEnd);
    Check(!loaded || needed <= held);
    Check(file.GetCurrentSectionSize() == held);
    Check(file.EndReadSection());
    Check(!file.EndReadSection());
    Check(file.GetCursor() == holderEnd);
    Check(Object::GetFactory()->GetUsedCount() == 0);
    return 0;
}
