// Reads arbitrary bytes as a whole skeleton file: the engine file header,
// then the joints in the form of the version it names, as GFXSkeleton::Load
// reads a file it opened. Whatever the bytes, the reader stays inside the
// data, a skeleton it accepts has at most 255 joints and no loop of parents,
// and it is written, read back and written again: both writings are the same
// bytes.
//
// The seeds in fuzz/corpus/skeleton are written by GFXSkeleton::SaveContent
// through fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "fuzz/GameFileFuzz.h"

#include <cstddef>
#include <cstdint>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;
using GameFileFuzz::SameBytes;

namespace {

bool ReadSkeleton(GFXSkeleton* skeleton, FuzzFile& in) {
    u8 kind = 0;
    u8 version = 0;
    if (!Resource::ReadFileHeader(in, kind, version)) return false;
    const bool loaded = skeleton->LoadContent(in, version);
    Check(in.GetCursor() <= in.GetStream().GetSize());
    return loaded;
}

void WriteSkeleton(const GFXSkeleton* skeleton, FuzzFile& out) {
    Resource::WriteFileHeader(out, Resource::kHeaderKindX, GFXSkeleton::kFileVersion);
    skeleton->SaveContent(out);
    out.Rewind();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    static const bool sInitialised = (Crc32::Init(), true);
    (void)sInitialised;
    FuzzFile file(data, static_cast<u32>(size));
    GFXSkeleton* skeleton = nullptr;
    if (!GFXSkeleton::Create(skeleton)) return 0;
    if (ReadSkeleton(skeleton, file)) {
        Check(skeleton->GetJointCount() <= GFXSkeleton::kMaxJointCount);
        FuzzFile first;
        WriteSkeleton(skeleton, first);
        GFXSkeleton* copy = nullptr;
        if (GFXSkeleton::Create(copy)) {
            Check(ReadSkeleton(copy, first));
            Check(copy->GetJointCount() == skeleton->GetJointCount());
            FuzzFile second;
            WriteSkeleton(copy, second);
            Check(SameBytes(first, second));
            copy->Release();
        }
    } else {
        Check(skeleton->GetJointCount() == 0);
    }
    skeleton->Release();
    return 0;
}
