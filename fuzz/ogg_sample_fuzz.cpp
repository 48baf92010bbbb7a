// Arbitrary bytes as an Ogg Vorbis sample: the header reader, the whole-stream
// decoder into a buffer of the size the header states (bounded here so that a
// run stays short), and the sound resource's load, which hands the PCM to a
// device that checks it. Nothing is read or written outside its buffer, and
// the decoder never reports more bytes than the capacity.
//
// The seeds in fuzz/corpus/ogg_sample are written by the reference encoder
// through fuzz/make_fuzz_corpus.cpp.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "fuzz/FuzzWorkFolder.h"

using namespace Veltane::EngineCore;

namespace {

// Outputs above this are decoded into a buffer of this size instead (the overflow path).
const unsigned int kMaxFuzzOutput = 1u << 22;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// A back end that takes any sample and checks what it is given.
class CheckingBackEnd : public SNDDeviceBackEnd {
public:
    explicit CheckingBackEnd(SNDDevice& device) : SNDDeviceBackEnd(device) {}
    bool Init() override { return true; }
    bool Shutdown() override { return true; }
    bool SampleLoad(unsigned int& id, const char* data, unsigned int size, bool isPCM, unsigned int channels,
                    unsigned int) override {
        if (isPCM) Check(size % 2 == 0 && channels > 0);
        volatile char touch = size ? data[0] ^ data[size - 1] : 0;  // the whole block is readable
        (void)touch;
        id = 1;
        return true;
    }
};

// A kernel with a device on the checking back end, a factory and a work folder holding the sound's file.
struct SoundWorld {
    SNDDevice oDevice;
    CheckingBackEnd oBackEnd;
    ResourceFactory oFactory;
    std::string sWork;
    std::string sFile;

    SoundWorld() : oBackEnd(oDevice) {
        sWork = FuzzWorkFolder::Make("veltane-ogg-fuzz") + "/";
        mkdir((sWork + "Resources").c_str(), 0700);
        mkdir((sWork + "Resources/Sounds").c_str(), 0700);
        sFile = sWork + "Resources/Sounds/fuzz.snd";
        oDevice.aBackEnds[SNDDevice::kBackEndOpenAL] = &oBackEnd;
        oDevice.Init();
        Kernel* kernel = Kernel::GetInstance();
        kernel->SetWorkPath(String(sWork.c_str()));
        kernel->pResourceFactory = &oFactory;
        kernel->pSNDDevice = &oDevice;
    }
};

SoundWorld& TheWorld() {
    static SoundWorld* world = new SoundWorld;  // kept to the end: the engine's statics outlive the runs
    return *world;
}

void LoadAsSound(const uint8_t* data, size_t size) {
    SoundWorld& world = TheWorld();
    FILE* file = std::fopen(world.sFile.c_str(), "wb");
    if (!file) return;
    const bool written = std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    if (!written) return;
    SNDSound* sound = nullptr;
    if (!SNDSound::Create(sound)) return;
    sound->SetName(String("fuzz"));
    sound->Load();
    sound->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input in a block of exactly its size, so that a read past it is reported.
    const std::vector<char> input(data, data + size);
    const unsigned int length = static_cast<unsigned int>(input.size());
    unsigned int channels = 0, frequency = 0, pcmBytes = 0;
    float seconds = 0.0f;
    if (SNDDevice::ReadHeaderInfosOGG(input.data(), length, channels, frequency, seconds, pcmBytes)) {
        Check(pcmBytes <= SNDDevice::kMaxDecodedOGGSize);
        const unsigned int capacity = pcmBytes < kMaxFuzzOutput ? pcmBytes : kMaxFuzzOutput;
        std::vector<char> out(capacity);
        unsigned int written = 0;
        bool overflow = false;
        const bool decoded = SNDDevice::DecompressOGG(input.data(), length, capacity, out.data(), written, overflow);
        Check(written <= capacity);
        Check(decoded != overflow);
        if (size <= 1u << 16) LoadAsSound(data, size);
    } else {
        unsigned int written = 1;
        bool overflow = true;
        char out[64];
        // What the header reader refuses, the decoder refuses too, producing nothing.
        Check(!SNDDevice::DecompressOGG(input.data(), length, sizeof(out), out, written, overflow));
        Check(written == 0 && !overflow);
    }
    return 0;
}
