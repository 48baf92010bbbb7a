#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "ClientCore/Engine/ClientEngine.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace EngineTest {

using Veltane::EngineCore::FileManagerTestSupport::ReadFile;
using Veltane::EngineCore::FileManagerTestSupport::TempFolder;
using Veltane::EngineCore::FileManagerTestSupport::WriteFile;

// The engine behind the exported functions, found as the kernel's pack-launch user data, which only it installs.
inline Veltane::ClientCore::ClientEngine* Engine() {
    return static_cast<Veltane::ClientCore::ClientEngine*>(
        Veltane::EngineCore::Kernel::GetInstance()->oPackLaunch.pUser);
}

// Sets (or, with null, unsets) an environment variable while it lives, then restores it.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : sName(name) {
        const char* old = getenv(name);
        bHad = old != nullptr;
        if (old) sOld = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (bHad) setenv(sName.c_str(), sOld.c_str(), 1);
        else unsetenv(sName.c_str());
    }

private:
    std::string sName;
    std::string sOld;
    bool bHad;
};

// Points HOME, the preference folder and the kernel's work path into a fresh folder while it lives, so
// that the player's per-user files land there and nowhere else.
class PlayerFolders {
public:
    PlayerFolders()
        : oHome("HOME", oFolder.Path().c_str()),
          oConfigHome("XDG_CONFIG_HOME", nullptr),
          oDataHome("XDG_DATA_HOME", nullptr),
          sOldWorkPath(Veltane::EngineCore::Kernel::GetInstance()->GetWorkPath().CStr()) {
        Veltane::EngineCore::Kernel::GetInstance()->SetWorkPath((oFolder.Path() + "/work/").c_str());
    }
    ~PlayerFolders() { Veltane::EngineCore::Kernel::GetInstance()->SetWorkPath(sOldWorkPath.c_str()); }

    // The per-user player folder, where the configuration and log files go.
    std::string PlayerFolder() const { return WorkDirectory() + "Player/"; }
    // The per-user work folder.
    std::string WorkDirectory() const { return oFolder.Path() + "/.local/share/Tallorand/"; }
    // The default configuration file.
    std::string ConfigFile() const { return PlayerFolder() + "VyrClient.cfg"; }
    // The kernel's work path.
    std::string WorkPath() const { return oFolder.Path() + "/work/"; }

    TempFolder oFolder;

private:
    ScopedEnvironment oHome;
    ScopedEnvironment oConfigHome;
    ScopedEnvironment oDataHome;
    std::string sOldWorkPath;
};

// Collects the log's lines of one kind (message or warning) with their categories while it lives.
class LogRecorder {
public:
    enum Kind { kMessages, kWarnings };
    typedef std::vector<std::pair<int, std::string>> LineList;

    explicit LogRecorder(Kind kind) : eKind(kind) {
        Recorded().clear();
        Install(&Record);
    }
    ~LogRecorder() { Install(nullptr); }

    // Returns the lines recorded so far, with their categories.
    static const LineList& Lines() { return Recorded(); }
    // Returns the texts recorded so far.
    static std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        for (const auto& line : Recorded()) texts.push_back(line.second);
        return texts;
    }

private:
    static LineList& Recorded() {
        static LineList lines;
        return lines;
    }
    static void Record(int category, const char* text) { Recorded().emplace_back(category, text); }
    void Install(Veltane::EngineCore::Log::Callback callback) {
        if (eKind == kMessages) Veltane::EngineCore::Log::SetMessageCallback(callback);
        else Veltane::EngineCore::Log::SetWarningCallback(callback);
    }

    Kind eKind;
};

}  // namespace EngineTest
