#pragma once

// A work folder, a resource factory and an initialised sound device on the recording back end, installed in the
// kernel for one test: what the sound, music and sound bank tests load their files through.

#include <string>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"
#include "EngineCore/LowLevel/Sound/SNDDeviceTestSupport.h"

namespace SoundResourceTest {

using namespace Veltane::EngineCore;

// A new resource of class T (a sound, a music or a bank) named `name`, not loaded, with one reference.
template <class T>
T* NewNamed(const char* name) {
    T* resource = nullptr;
    T::Create(resource);
    resource->SetName(String(name));
    return resource;
}

class SoundWorld {
public:
    // With `initDevice` false the device is installed but not started.
    explicit SoundWorld(bool initDevice = true) {
        sWork = oFolder / "work/";
        Kernel* kernel = Kernel::GetInstance();
        kernel->SetWorkPath(String(sWork.c_str()));
        kernel->pResourceFactory = &oFactory;
        kernel->pSNDDevice = &oDevice.oDevice;
        if (initDevice) oDevice.oDevice.Init();
    }
    ~SoundWorld() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->pSNDDevice = nullptr;
        kernel->pResourceFactory = nullptr;
        kernel->SetWorkPath(String());
    }

    // Writes the file of a sound, a music or a sound bank named `name`.
    void WriteSound(const std::string& name, const std::string& bytes) const {
        ResourceTestSupport::WriteFile(sWork + "Resources/Sounds/" + name + ".snd", bytes);
    }
    void WriteMusic(const std::string& name, const std::string& bytes) const {
        ResourceTestSupport::WriteFile(sWork + "Resources/Musics/" + name + ".mus", bytes);
    }
    void WriteBank(const std::string& name, const std::string& bytes) const {
        ResourceTestSupport::WriteFile(sWork + "Resources/SoundBanks/" + name + ".snb", bytes);
    }
    // Returns the bytes of a sound bank's file.
    std::string ReadBank(const std::string& name) const {
        return ResourceTestSupport::ReadFile(sWork + "Resources/SoundBanks/" + name + ".snb");
    }
    // Returns the recording back end.
    SNDDeviceTest::RecordingBackEnd& BackEnd() { return oDevice.oBackEnd; }

    ResourceTestSupport::TempFolder oFolder;
    std::string sWork;
    ResourceFactory oFactory;
    SNDDeviceTest::RecordedDevice oDevice;
};

}  // namespace SoundResourceTest
