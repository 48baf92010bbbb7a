// Reads arbitrary bytes as a whole animation clip file: the engine file
// header, then the channels, tracks and curves in the form of the version it
// names, as AnimClip::Load reads a file it opened. Whatever the bytes, the
// reader stays inside the data; a clip it accepts is evaluated at its ends,
// written, read back and written again, and both writings are the same bytes.
//
// The seeds in fuzz/corpus/anim_clip are written by AnimClip::SaveContent
// through fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "fuzz/GameFileFuzz.h"

#include <cstddef>
#include <cstdint>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;
using GameFileFuzz::SameBytes;

namespace {

bool ReadClip(AnimClip* clip, FuzzFile& in) {
    u8 kind = 0;
    u8 version = 0;
    if (!Resource::ReadFileHeader(in, kind, version)) return false;
    const bool loaded = clip->LoadContent(in, version);
    Check(in.GetCursor() <= in.GetStream().GetSize());
    return loaded;
}

void WriteClip(const AnimClip* clip, FuzzFile& out) {
    Resource::WriteFileHeader(out, Resource::kHeaderKindX, AnimClip::kFileVersion);
    Check(clip->SaveContent(out));
    out.Rewind();
}

// Evaluates every curve before, at and after the clip's range, as a player would.
void EvaluateAll(const AnimClip* clip) {
    const float positions[] = {-1.0f, float(clip->GetFirstKeyFrame()), float(clip->GetLastKeyFrame()) + 0.5f};
    for (u32 c = 0; c < clip->GetChannelCount(); ++c) {
        const AnimChannel& channel = clip->GetChannelAt(c);
        for (u32 t = 0; t < channel.GetTrackCount(); ++t) {
            const AnimCurve& curve = channel.GetTrackAt(t).GetCurve();
            for (float at : positions) {
                Vector3 v;
                Quaternion q;
                float f = 0.0f;
                const bool any = curve.Evaluate(at, v) || curve.Evaluate(at, q) || curve.Evaluate(at, f);
                Check(any == (curve.GetKeyCount() > 0 && curve.GetKeyType() <= AnimCurve::kKeyTypeFloat));
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    static const bool sInitialised = (Crc32::Init(), true);
    (void)sInitialised;
    FuzzFile file(data, static_cast<u32>(size));
    AnimClip* clip = nullptr;
    if (!AnimClip::Create(clip)) return 0;
    if (ReadClip(clip, file)) {
        EvaluateAll(clip);
        FuzzFile first;
        WriteClip(clip, first);
        AnimClip* copy = nullptr;
        if (AnimClip::Create(copy)) {
            Check(ReadClip(copy, first));
            Check(copy->GetChannelCount() == clip->GetChannelCount());
            Check(copy->GetFirstKeyFrame() == clip->GetFirstKeyFrame());
            Check(copy->GetLastKeyFrame() == clip->GetLastKeyFrame());
            FuzzFile second;
            WriteClip(copy, second);
            Check(SameBytes(first, second));
            copy->Release();
        }
    }
    clip->Release();
    return 0;
}
