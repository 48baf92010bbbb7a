#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "ClientCore/Cache/CacheBodyProcessors.h"
#include "ClientCore/Cache/CacheGameEntry.h"
#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "tests/ClientCore/Engine/EngineTestSupport.h"

namespace CacheTest {

using Veltane::ClientCore::CacheEntry;
using Veltane::ClientCore::CacheFileEntry;
using Veltane::ClientCore::CacheGameEntry;
using Veltane::ClientCore::CacheManager;
using Veltane::ClientCore::HTTPConnectionManager;
using Veltane::ClientCore::NetworkManager;
using Veltane::ClientCore::SystemInfo;
using Veltane::EngineCore::Buffer;
using Veltane::EngineCore::FileManager;
using Veltane::EngineCore::Kernel;
using Veltane::EngineCore::String;
using Veltane::EngineCore::u16;
using Veltane::EngineCore::u32;
using Veltane::EngineCore::u8;
using Veltane::EngineCore::FileManagerTestSupport::ReadFile;
using Veltane::EngineCore::FileManagerTestSupport::UpdateUntil;
using Veltane::EngineCore::FileManagerTestSupport::WriteFile;

// The bytes of a ZVC2 header, written here field by field as the format lays them out.
inline std::string ZVC2Bytes(u32 day, const std::string& name, const std::string& lastModified,
                             const std::string& tag, const std::string& length) {
    const u32 size = 15 + u32(name.size() % 256 + lastModified.size() % 256 + tag.size() % 256 + length.size() % 256);
    std::string bytes = "ZVC2";
    for (int i = 0; i < 4; ++i) bytes += char((day >> (8 * i)) & 0xFF);
    bytes += char(size & 0xFF);
    bytes += char(size >> 8);
    for (const std::string* text : {&name, &lastModified, &tag, &length}) {
        bytes += char(text->size() % 256);
        bytes += text->substr(0, text->size() % 256);
    }
    bytes += '\n';
    return bytes;
}

// Returns the bytes a buffer holds.
inline std::string BytesOf(const Buffer& buffer) {
    return Veltane::EngineCore::FileManagerTestSupport::BytesOf(buffer);
}

// A cache manager over a fresh home folder, with the kernel's work path, a running file manager (the real writer
// thread) and a network manager whose HTTP manager only queues requests. Everything is put back when it goes.
class CacheFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Veltane::EngineCore::Crc32::Init();
        mkdir(oFolders.WorkPath().c_str(), 0700);
        pKernel = Kernel::GetInstance();
        pOldFileManager = pKernel->pFileManager;
        pKernel->pFileManager = &oFiles;
        oNetwork.Init(nullptr, nullptr);
        oCache.Init(&oNetwork, pKernel);
        oCache.SetGameKey(String());
    }
    void TearDown() override {
        // Queued writes reach the disk before the folder goes.
        UpdateUntil(oFiles, [this] { return !HasQueuedWrites(); });
        pKernel->pFileManager = pOldFileManager;
    }

    // The root cache folder, with its "/".
    std::string Root() const { return oFolders.WorkDirectory() + ".cache/"; }
    // Where the cache keeps a name in the current folder.
    std::string PathOf(const char* name) const {
        return std::string(oCache.GetCachePath().CStr()) + SystemInfo::ComputeKeyFileName(String(name)).CStr();
    }
    // Whether a write is still waiting in the file manager's queue.
    bool HasQueuedWrites() {
        for (const std::string& path : aWatched)
            if (oFiles.IsFilePrewriting(String(path.c_str()))) return true;
        return false;
    }
    // Runs frames of the file manager until no write of the entry is pending.
    void Settle(CacheFileEntry* entry) {
        aWatched.push_back(entry->sLocalPath.CStr());
        EXPECT_TRUE(UpdateUntil(oFiles, [&] { return !entry->WriteFile(); }));
    }
    // The HTTP manager's queue.
    HTTPConnectionManager& Http() { return *oNetwork.GetHTTPConnectionManager(); }

    EngineTest::PlayerFolders oFolders;
    Kernel* pKernel = nullptr;
    FileManager* pOldFileManager = nullptr;
    FileManager oFiles;
    NetworkManager oNetwork;
    CacheManager oCache;
    std::vector<std::string> aWatched;
};

}  // namespace CacheTest
