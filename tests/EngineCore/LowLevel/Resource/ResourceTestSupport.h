#pragma once

#include <string>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"

namespace Veltane {
namespace EngineCore {
namespace ResourceTestSupport {

using FileManagerTestSupport::ReadFile;
using FileManagerTestSupport::TempFolder;
using FileManagerTestSupport::WriteFile;

// Every warning and error (and, when asked, message) of the log while it lives, as "category text".
class LogRecorder {
public:
    // With `withMessages`, plain messages are recorded too.
    explicit LogRecorder(bool withMessages = false) {
        Lines().clear();
        if (withMessages) Log::SetMessageCallback(Record);
        Log::SetWarningCallback(Record);
        Log::SetErrorCallback(Record);
    }
    ~LogRecorder() {
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
        Log::SetErrorCallback(nullptr);
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    // Returns whether a line holds `text`.
    static bool Has(const std::string& text) {
        for (const std::string& line : Lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    // With a text: whether a line holds it; without one (null): whether the log stayed quiet.
    static bool Matches(const char* text) { return text ? Has(text) : Lines().empty(); }

private:
    static void Record(int category, const char* text) { Lines().push_back(std::to_string(category) + " " + text); }
};

// A mesh whose file is the engine header (version kVersion) then one u32: enough to show what the base does.
class TestMesh : public Resource {
public:
    static constexpr u8 kVersion = 2;
    static bool Create(Resource*& resource) {
        resource = new TestMesh;
        return resource != nullptr;
    }
    bool Load() override {
        File file;
        u8 version = 0;
        if (!OpenForLoadAndCheckHeader(file, version, kVersion)) return false;
        iLoadedVersion = version;
        file >> iValue;
        return !file.HasReadError();
    }
    bool Save() override {
        File file;
        if (!OpenForSaveAndSaveHeader(file, kVersion)) return false;
        file << iValue;
        return true;
    }
    bool FinishLoading() override { return ++iFinishCalls >= iFinishAfter; }

    u32 iValue = 0;
    u8 iLoadedVersion = 0;
    u32 iFinishCalls = 0;
    u32 iFinishAfter = 1;  // FinishLoading succeeds on this call

protected:
    TestMesh() : Resource(kTypeMesh) { SetFlags(kFlagCanBeSaved); }
};

// A work folder, the kernel's work path and a resource factory whose mesh creator makes TestMesh, for one test.
class ResourceWorld {
public:
    ResourceWorld() {
        sWork = oFolder / "work/";
        Kernel* kernel = Kernel::GetInstance();
        kernel->SetWorkPath(String(sWork.c_str()));
        kernel->pResourceFactory = &oFactory;
        oFactory.SetResourceCreator(Resource::kTypeMesh, TestMesh::Create);
    }
    ~ResourceWorld() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->pResourceFactory = nullptr;
        kernel->SetWorkPath(String());
    }

    // Writes a mesh file under the work folder: the header with `magic` and `version`, then `value`.
    void WriteMesh(const std::string& relative, const std::string& magic, u8 version, u32 value) const {
        std::string bytes;
        const u32 length = static_cast<u32>(magic.size());
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((length >> (8 * i)) & 0xFF);
        bytes += magic;
        bytes += static_cast<char>(version);
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        WriteFile(sWork + relative, bytes);
    }

    TempFolder oFolder;
    std::string sWork;
    ResourceFactory oFactory;
};

}  // namespace ResourceTestSupport
}  // namespace EngineCore
}  // namespace Veltane
