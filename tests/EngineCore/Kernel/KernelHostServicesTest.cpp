/*
 * Checks how the kernel hands work to services that the surrounding program supplies as function
 * pointers with a user pointer: cache files, packs, URLs, networking and AI debugging. A Host
 * registers its static functions with itself as the user pointer, so a bridge call comes back as
 * one line of text in its call list, which a test compares as a whole. The kernel is a singleton,
 * so the fixture lends it a network record and takes the record and the callbacks away again after
 * a test. Further tests cover state the kernel keeps itself: servers and sessions, the last AI
 * error and the size read from a texture header.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::ResourceTestSupport;

namespace {

// A host that records every call it gets, with the user pointer it was handed, and answers what the test sets.
struct Host {
    // One line per call, in order of arrival. Comparing the whole list therefore checks the
    // arguments, the order and that no extra call was made.
    std::vector<std::string> aCalls;
    // Answer of both Status and SendStatus. It is read when the call arrives, so a test may change
    // it after Install.
    float fStatus = 0.0f;
    // Shared answer of Create, Delete, Send and Launch.
    bool bResult = true;
    // The tests expect 0 or 1 here, so 99 cannot pass for a real status. NoteStatus also stores it
    // when the kernel has no network record.
    u32 iStatusSeen = 99;  // the kernel's network status when a network call arrived

    // The cast holds because Install passes a Host as the user pointer. Registering one of these
    // functions with another kind of pointer would break it.
    static Host* Of(void* user) { return static_cast<Host*>(user); }
    static void Record(void* user, const std::string& call) { Of(user)->aCalls.push_back(call); }
    // Reads the status while the bridge is still inside the host call. A bridge that set it after
    // the call returned would leave the old value here.
    static void NoteStatus(void* user) {
        Kernel::NetworkInfosRecord* record = Kernel::GetInstance()->GetNetworkInfos();
        Of(user)->iStatusSeen = record ? record->iNetworkStatus : 99;
    }

    static void Add(const String& n, const String& u, const String& p, bool s, void* user) {
        Record(user, std::string("add ") + n.CStr() + " " + u.CStr() + " [" + p.CStr() + "] " + (s ? "stream" : "whole"));
    }
    static float Status(const String& n, void* user) {
        Record(user, std::string("status ") + n.CStr());
        return Of(user)->fStatus;
    }
    // Answers the same number as Status but records different words, so a bridge wired to the
    // wrong one of the two callbacks shows up in the list.
    static float SendStatus(const String& n, void* user) {
        Record(user, std::string("send status ") + n.CStr());
        return Of(user)->fStatus;
    }
    // Records the size of the data and not its bytes: an empty buffer for pack.zvk gives "create
    // pack.zvk 0".
    static bool Create(const String& n, const Buffer& data, void* user) {
        Record(user, std::string("create ") + n.CStr() + " " + std::to_string(data.GetSize()));
        return Of(user)->bResult;
    }
    static bool Delete(const String& n, void* user) {
        Record(user, std::string("delete ") + n.CStr());
        return Of(user)->bResult;
    }
    static bool Send(const String& n, const String& u, void* user) {
        Record(user, std::string("send ") + n.CStr() + " " + u.CStr());
        return Of(user)->bResult;
    }
    static void Clear(void* user) { Record(user, "clear"); }
    static bool Launch(const String& p, const String& c, void* user) {
        Record(user, std::string("launch ") + p.CStr() + " " + c.CStr());
        return Of(user)->bResult;
    }
    static void Open(const String& u, const String& t, void* user) {
        Record(user, std::string("open ") + u.CStr() + " " + t.CStr());
    }
    static void CreateHost(u16 port, void* user) {
        NoteStatus(user);
        Record(user, "host " + std::to_string(port));
    }
    // Does not note the status, unlike the other network callbacks. The test reads the record
    // directly to see that a search left it alone.
    static void SearchLAN(u16 port, void* user) { Record(user, "search " + std::to_string(port)); }
    static void Authenticate(const String& u, const String& l, const String& p, void* user) {
        NoteStatus(user);
        Record(user, std::string("login ") + u.CStr() + " " + l.CStr() + " " + p.CStr());
    }
    static void Disconnect(void* user) {
        NoteStatus(user);
        Record(user, "disconnect");
    }
    // The instance is neither read nor recorded, so the tests can pass null for it.
    static void DebugStack(const String& text, const AIInstance*, void* user) {
        Record(user, std::string("stack ") + text.CStr());
    }

    // Installs every service with this host as the user pointer.
    void Install() {
        // The kernel is given the raw address of this host. A Host local to a test body is gone
        // before TearDown removes the pointers, so no bridge may be called between the two. The
        // two editor callbacks are left out because they take no user pointer.
        Kernel* k = Kernel::GetInstance();
        k->SetCacheAddFileCallback(Add, this);
        k->SetCacheGetFileStatusCallback(Status, this);
        k->SetCacheGetFileSendStatusCallback(SendStatus, this);
        k->SetCacheCreateFileCallback(Create, this);
        k->SetCacheDeleteFileCallback(Delete, this);
        k->SetCacheSendFileCallback(Send, this);
        k->SetCacheClearCallback(Clear, this);
        k->SetPackLaunchCallback(Launch, this);
        k->SetOpenURLCallback(Open, this);
        k->SetNetworkCreateHostCallback(CreateHost, this);
        k->SetNetworkSearchLANServerCallback(SearchLAN, this);
        k->SetNetworkAuthenticateCallback(Authenticate, this);
        k->SetNetworkDisconnectCallback(Disconnect, this);
        k->SetDebugAIStackCallback(DebugStack, this);
    }
};

// Removes every host service and the network record when a test ends.
class KernelHostServices : public ::testing::Test {
protected:
    // The record belongs to the fixture and is only lent to the kernel. GoogleTest builds a new
    // fixture for each test, so the servers and the status start afresh.
    void SetUp() override { Kernel::GetInstance()->pNetworkInfos = &oRecord; }
    // A service added to Host::Install, or set by a single test, needs its line here too, or the
    // next test would start with it still installed.
    void TearDown() override {
        Kernel* k = Kernel::GetInstance();
        k->SetCacheAddFileCallback(nullptr, nullptr);
        k->SetCacheGetFileStatusCallback(nullptr, nullptr);
        k->SetCacheGetFileSendStatusCallback(nullptr, nullptr);
        k->SetCacheCreateFileCallback(nullptr, nullptr);
        k->SetCacheDeleteFileCallback(nullptr, nullptr);
        k->SetCacheSendFileCallback(nullptr, nullptr);
        k->SetCacheClearCallback(nullptr, nullptr);
        k->SetPackLaunchCallback(nullptr, nullptr);
        k->SetOpenURLCallback(nullptr, nullptr);
        k->SetNetworkCreateHostCallback(nullptr, nullptr);
        k->SetNetworkSearchLANServerCallback(nullptr, nullptr);
        k->SetNetworkAuthenticateCallback(nullptr, nullptr);
        k->SetNetworkDisconnectCallback(nullptr, nullptr);
        // These two setters take the function alone, as there is no user pointer to clear with it.
        k->SetRefreshEditorUICallback(nullptr);
        k->SetSetEditorProgressCallback(nullptr);
        k->SetDebugAIStackCallback(nullptr, nullptr);
        // Has to happen before the fixture is destroyed, because the record the kernel points to
        // is a member of it.
        k->pNetworkInfos = nullptr;
    }
    Kernel::NetworkInfosRecord oRecord;
    Kernel* pKernel = Kernel::GetInstance();
};

// Sends each name through CreateCacheFile and compares the name that reaches the host, the result
// and the log.
TEST_F(KernelHostServices, CacheNamesFollowTheExtension) {
    Host host;
    host.Install();
    struct Case {
        const char* pName;
        const char* pCacheName;  // null: refused, the host is not called
        const char* pLog;        // expected log line, or null for none
    };
    // The extension picks the folder whatever its case, and the name keeps its own spelling:
    // Level1.SCN becomes Scenes/Level1.SCN. Packs and XML files get no folder in front. An unknown
    // extension is logged but still created, under Resources/Unknown. Names of four characters
    // such as ab.c are refused, while a.ext with five passes. Sub/../../up.xml goes down one
    // folder and up two, so it ends above the cache folder and is refused.
    const Case cases[] = {
        {"pack.zvk", "pack.zvk", nullptr},
        {"Sub/conf.XML", "Sub/conf.XML", nullptr},
        {"Level1.SCN", "Scenes/Level1.SCN", nullptr},
        {"Tree.mdo", "Models/Tree.mdo", nullptr},
        {"logo.tga", "Resources/Textures/logo.tga", nullptr},
        {"Rock.msh", "Resources/Meshes/Rock.msh", nullptr},
        {"brain.AIM", "Resources/AIModels/brain.AIM", nullptr},
        {"intro.ogg", "Resources/Movies/intro.ogg", nullptr},
        {"a.ext", "Resources/Unknown/a.ext", "0 Unknown resource type"},
        {".ext", nullptr, "1 Cache : invalid file name ( '.ext' ) : format must be 'filename.ext'"},
        {"ab.c", nullptr, "1 Cache : invalid file name ( 'ab.c' )"},
        {"", nullptr, "1 Cache : invalid file name ( '' )"},
        {"../up.tga", nullptr, "it leaves the cache folder"},
        {"/etc/x.zvk", nullptr, "it leaves the cache folder"},
        {"Sub/../../up.xml", nullptr, "it leaves the cache folder"},
    };
    // Left empty on purpose of the expected text: its size is the 0 at the end of each "create"
    // line.
    const Buffer data;
    for (const Case& c : cases) {
        host.aCalls.clear();
        LogRecorder log;
        // The host answers true by default, so false can only come from the kernel refusing the
        // name.
        const bool created = pKernel->CreateCacheFile(String(c.pName), data);
        EXPECT_EQ(created, c.pCacheName != nullptr) << c.pName;
        // For a refused name the expected list is empty: answering false is not enough, the host
        // must not be called at all.
        const std::vector<std::string> expected =
            c.pCacheName ? std::vector<std::string>{std::string("create ") + c.pCacheName + " 0"}
                         : std::vector<std::string>{};
        EXPECT_EQ(host.aCalls, expected) << c.pName;
        EXPECT_TRUE(LogRecorder::Matches(c.pLog)) << c.pName;
    }
}

// A request to stream is honoured for the movie and turned into a whole download for the music
// file. The flag is not forced on either: clip.ogg asks for no streaming and gets none. The name
// "bad" has no extension, so the fourth call adds no line.
TEST_F(KernelHostServices, OnlyMoviesAreStreamedIntoTheCache) {
    Host host;
    host.Install();
    pKernel->AddCacheFile(String("MOVIE.OGG"), String("http://h/m"), String(), true);
    pKernel->AddCacheFile(String("music.mus"), String("http://h/s"), String(), true);
    pKernel->AddCacheFile(String("clip.ogg"), String("http://h/c"), String("a=1"), false);
    pKernel->AddCacheFile(String("bad"), String("http://h/b"), String(), true);
    EXPECT_EQ(host.aCalls, std::vector<std::string>({"add Resources/Movies/MOVIE.OGG http://h/m [] stream",
                                                     "add Resources/Musics/music.mus http://h/s [] whole",
                                                     "add Resources/Movies/clip.ogg http://h/c [a=1] whole"}));
}

// Installs no Host, so each row meets a missing service and checks the answer and the log line, if
// one is expected.
TEST_F(KernelHostServices, WithoutItsServiceEachBridgeAnswersItsFallBack) {
    struct Case {
        const char* pWhat;
        // Lambdas without captures convert to this plain function pointer. A bridge that returns
        // nothing is called on the left of a comma, and the 0.0f on the right becomes the answer.
        float (*pCall)(Kernel&);  // the bridge's answer as a number (0/1 for booleans, 0 for nothing)
        float fAnswer;
        const char* pLog;
    };
    // The two cache status calls answer -1, so that a missing cache differs from a real status of
    // 0, whereas the installation status falls back to 0. Adding, creating, deleting, sending and
    // clearing stay silent without a cache, as the null log entries demand. The "stack" row first
    // makes the call and then asks whether the service is active.
    const Case cases[] = {
        {"add", [](Kernel& k) { return k.AddCacheFile(String("a.tga"), String("u"), String(), false), 0.0f; }, 0, nullptr},
        {"status", [](Kernel& k) { return k.GetCacheFileStatus(String("a.tga")); }, -1, "0 Cache system not available..."},
        {"send status", [](Kernel& k) { return k.GetCacheFileSendStatus(String("a.tga")); }, -1,
         "0 Cache system not available..."},
        {"create", [](Kernel& k) { return float(k.CreateCacheFile(String("a.tga"), Buffer())); }, 0, nullptr},
        {"delete", [](Kernel& k) { return float(k.DeleteCacheFile(String("a.tga"))); }, 0, nullptr},
        {"send", [](Kernel& k) { return float(k.SendCacheFile(String("a.tga"), String("u"))); }, 0, nullptr},
        {"clear", [](Kernel& k) { return k.ClearCache(), 0.0f; }, 0, nullptr},
        {"install", [](Kernel& k) { return k.Install(String("p.zvk")), 0.0f; }, 0, "0 Pack install system not available..."},
        {"installed", [](Kernel& k) { return float(k.IsInstalled(String("p.zvk"))); }, 0,
         "0 Pack install system not available..."},
        {"installation status", [](Kernel& k) { return k.GetInstallationStatus(String("p.zvk")); }, 0,
         "0 Pack install system not available..."},
        {"launch", [](Kernel& k) { return float(k.Launch(String("p.zvk"), String("c.xml"))); }, 0,
         "0 Pack install system not available..."},
        {"open URL", [](Kernel& k) { return k.OpenURL(String("http://x"), String("_blank")), 0.0f; }, 0,
         "0 OpenURL system not available..."},
        {"create host", [](Kernel& k) { return k.NetworkCreateHost(5000), 0.0f; }, 0, "0 Networking system not available..."},
        {"search", [](Kernel& k) { return k.NetworkSearchLANServer(5000), 0.0f; }, 0, "0 Networking system not available..."},
        {"login", [](Kernel& k) { return k.NetworkAuthenticate(String("u"), String("l"), String("p")), 0.0f; }, 0,
         "0 Networking system not available..."},
        {"disconnect", [](Kernel& k) { return k.NetworkDisconnect(), 0.0f; }, 0, "0 Networking system not available..."},
        {"refresh", [](Kernel& k) { return k.RefreshEditorUI(), 0.0f; }, 0, nullptr},
        {"progress", [](Kernel& k) { return k.SetEditorProgress(0.5f), 0.0f; }, 0, nullptr},
        {"stack", [](Kernel& k) { return k.DebugAIStack(String("t"), nullptr), float(k.IsDebugAIStackActive()); }, 0,
         nullptr},
        {"ping", [](Kernel& k) { return k.GetConnectionPing() + k.GetConnectionAveragePing(); }, 0, nullptr},
    };
    // With a service installed the bridges write 0 or 1. Starting from 7 reveals a bridge that
    // touches the record before it finds out that its service is missing.
    oRecord.iNetworkStatus = 7;
    for (const Case& c : cases) {
        LogRecorder log;
        EXPECT_EQ(c.pCall(*pKernel), c.fAnswer) << c.pWhat;
        EXPECT_TRUE(LogRecorder::Matches(c.pLog)) << c.pWhat;
    }
    EXPECT_EQ(oRecord.iNetworkStatus, 7u) << "no network service, no status change";
}

// Calls the bridges in a fixed order and compares one list at the end, which also shows which
// bridges share a callback.
TEST_F(KernelHostServices, InstalledServicesGetTheirArgumentsAndUserPointer) {
    Host host;
    host.Install();
    // 0.25 is exact in a float, so the equality checks below need no tolerance.
    host.fStatus = 0.25f;
    EXPECT_EQ(pKernel->GetCacheFileStatus(String("logo.tga")), 0.25f);
    EXPECT_EQ(pKernel->GetCacheFileSendStatus(String("Level.scn")), 0.25f);
    EXPECT_TRUE(pKernel->DeleteCacheFile(String("logo.tga")));
    EXPECT_TRUE(pKernel->SendCacheFile(String("logo.tga"), String("http://up")));
    pKernel->ClearCache();
    // Installing a pack has no callback of its own: it arrives at the host through the add-file
    // callback, with an empty name and no streaming.
    pKernel->Install(String("http://h/p.zvk"));
    // Asks through the cache status callback, with the pack's address passed unchanged instead of
    // being sorted into a folder.
    EXPECT_EQ(pKernel->GetInstallationStatus(String("http://h/p.zvk")), 0.25f);
    EXPECT_TRUE(pKernel->Launch(String("http://h/p.zvk"), String("http://h/c.xml")));
    pKernel->OpenURL(String("http://x"), String("_blank"));
    pKernel->DebugAIStack(String("trace"), nullptr);
    EXPECT_TRUE(pKernel->IsDebugAIStackActive());
    EXPECT_EQ(host.aCalls, std::vector<std::string>({
                               "status Resources/Textures/logo.tga",
                               "send status Scenes/Level.scn",
                               "delete Resources/Textures/logo.tga",
                               "send Resources/Textures/logo.tga http://up",
                               "clear",
                               "add  http://h/p.zvk [] whole",  // packs are keyed by their URI
                               "status http://h/p.zvk",
                               "launch http://h/p.zvk http://h/c.xml",
                               "open http://x _blank",
                               "stack trace",
                           }));

    // Starts the refused names from an empty list. "bad" has no extension and "x.c" is too short,
    // so the kernel answers them itself, with -1 and false.
    host.aCalls.clear();
    LogRecorder log;
    EXPECT_EQ(pKernel->GetCacheFileStatus(String("bad")), -1.0f);
    EXPECT_FALSE(pKernel->SendCacheFile(String("x.c"), String("u")));
    EXPECT_TRUE(host.aCalls.empty()) << "an invalid name never reaches the host";
    EXPECT_TRUE(LogRecorder::Has("Cache : invalid file name ( 'bad' )"));
    // The name is valid this time and the host is reached, so the false below is the host's own
    // answer.
    host.bResult = false;
    EXPECT_FALSE(pKernel->CreateCacheFile(String("shot.tga"), Buffer())) << "the host's answer is passed on";
}

// The limit lies exactly at 1: a status of 0.999 is still not installed, and 1.5 counts as
// installed just like 1. The -1 of a missing or failed entry is not installed either.
TEST_F(KernelHostServices, IsInstalledMeansAStatusOfOneOrMore) {
    Host host;
    host.Install();
    const struct {
        float fStatus;
        bool bInstalled;
    } cases[] = {{-1.0f, false}, {0.0f, false}, {0.999f, false}, {1.0f, true}, {1.5f, true}};
    for (const auto& c : cases) {
        // The installed callback reads the host at the time of the call, so one Install serves all
        // five rows.
        host.fStatus = c.fStatus;
        EXPECT_EQ(pKernel->IsInstalled(String("p.zvk")), c.bInstalled) << c.fStatus;
    }
}

// The host may look at the status from inside its callback, so the order matters: the record is
// written first and the host called second.
TEST_F(KernelHostServices, NetworkBridgesSetTheStatusBeforeCallingTheHost) {
    Host host;
    host.Install();
    // 5 is neither 0 nor 1, so the 1 seen by the host must have been written by the bridge.
    oRecord.iNetworkStatus = 5;
    pKernel->NetworkCreateHost(4000);
    EXPECT_EQ(host.iStatusSeen, 1u);
    // Runs between the two calls that set 1, so the 0 seen here and the 1 seen after the login are
    // both real changes.
    pKernel->NetworkDisconnect();
    EXPECT_EQ(host.iStatusSeen, 0u);
    pKernel->NetworkAuthenticate(String("http://auth"), String("me"), String("pw"));
    EXPECT_EQ(host.iStatusSeen, 1u);
    // Set again because the login left 1, which would not show whether the search had written the
    // same value.
    oRecord.iNetworkStatus = 5;
    pKernel->NetworkSearchLANServer(4001);
    EXPECT_EQ(oRecord.iNetworkStatus, 5u) << "searching changes no status";
    EXPECT_EQ(host.aCalls, std::vector<std::string>({"host 4000", "disconnect", "login http://auth me pw", "search 4001"}));

    // The search runs on the network manager: without its user pointer there is nobody to run it.
    pKernel->SetNetworkSearchLANServerCallback(Host::SearchLAN, nullptr);
    LogRecorder log;
    pKernel->NetworkSearchLANServer(4002);
    EXPECT_TRUE(LogRecorder::Has("0 Networking system not available..."));
    // Still the four calls compared above: the search for 4002 was stopped in the kernel although
    // a function was installed.
    EXPECT_EQ(host.aCalls.size(), 4u);

    // Without a record the bridges still reach the host.
    pKernel->pNetworkInfos = nullptr;
    // With no record there is no status to write, and NoteStatus copes with the null as well. The
    // call itself must still go through.
    pKernel->NetworkCreateHost(4003);
    EXPECT_EQ(host.aCalls.back(), "host 4003");
}

TEST_F(KernelHostServices, EditorServicesTakeNoUserPointer) {
    // Static because the lambdas below must convert to plain function pointers and so cannot
    // capture a local. A static can be used without capture.
    static std::vector<std::string> calls;
    // The list outlives the test, so a repeated run in the same process would otherwise find the
    // old entries.
    calls.clear();
    pKernel->SetRefreshEditorUICallback([] { calls.push_back("refresh"); });
    pKernel->SetSetEditorProgressCallback([](float p) { calls.push_back("progress " + std::to_string(p)); });
    pKernel->RefreshEditorUI();
    pKernel->SetEditorProgress(0.5f);
    // std::to_string prints a float with six decimals, which gives 0.500000.
    EXPECT_EQ(calls, std::vector<std::string>({"refresh", "progress 0.500000"}));
}

// Fills nested tables, a session table inside each server entry, and reads them back after all the
// growing is done.
TEST_F(KernelHostServices, TheNetworkRecordKeepsServersAndSessionsByNameCrc) {
    Crc32::Init();
    // Enough servers and sessions for the tables to grow several times and move their entries.
    const u32 kServers = 40, kSessions = 6;
    // The first pass checks that a new entry is blank, then fills it.
    for (u32 s = 0; s < kServers; ++s) {
        const String name(("server" + std::to_string(s)).c_str());
        ASSERT_TRUE(oRecord.oServers.AddEmpty(Crc32::Compute(name)));
        // Fetched after the add and used within this round only, since adding a server may move
        // the entries. Adding sessions below grows the table inside the entry, not the one that
        // holds it.
        Kernel::ServerInfos* server = oRecord.oServers.Get(Crc32::Compute(name));
        ASSERT_NE(server, nullptr);
        // A slot that was not set up, or that still held an older entry, would show a name or
        // sessions here.
        EXPECT_TRUE(server->oName.IsEmpty());
        EXPECT_EQ(server->oSessions.GetCount(), 0u);
        server->oName = name;
        for (u32 i = 0; i < kSessions; ++i) {
            const String session(("session" + std::to_string(s) + "." + std::to_string(i)).c_str());
            ASSERT_TRUE(server->oSessions.AddEmpty(Crc32::Compute(session)));
            Kernel::SessionInfos* entry = server->oSessions.Get(Crc32::Compute(session));
            EXPECT_TRUE(entry->oName.IsEmpty());
            entry->oName = session;
            // Unique for each session because the six session numbers stay below 10: server 3,
            // session 4 gives 34.
            entry->iUserCount = s * 10 + i;
        }
    }
    EXPECT_EQ(oRecord.oServers.GetCount(), kServers);
    // The second pass runs after the last move. A session table that was lost or shared while its
    // server entry moved would fail here.
    for (u32 s = 0; s < kServers; ++s) {
        const std::string name = "server" + std::to_string(s);
        // The key is computed from a C string here and from a String when adding, and both must
        // give the same value.
        const Kernel::ServerInfos* server = oRecord.oServers.Get(Crc32::Compute(name.c_str()));
        ASSERT_NE(server, nullptr) << name;
        EXPECT_EQ(std::string(server->oName.CStr()), name);
        for (u32 i = 0; i < kSessions; ++i) {
            const std::string session = "session" + std::to_string(s) + "." + std::to_string(i);
            const Kernel::SessionInfos* entry = server->oSessions.Get(Crc32::Compute(session.c_str()));
            ASSERT_NE(entry, nullptr) << session;
            EXPECT_EQ(std::string(entry->oName.CStr()), session);
            EXPECT_EQ(entry->iUserCount, s * 10 + i);
        }
    }
    // Adding servers and sessions selects none of them as current.
    EXPECT_EQ(oRecord.iCurrentServer, 0u);
    EXPECT_EQ(oRecord.iCurrentSession, 0u);
}

// Follows the reference counts through set, set again, replace and clear.
TEST_F(KernelHostServices, TheLastAIErrorHoldsOneReferenceToWhatItNames) {
    Script* first = nullptr;
    Script* second = nullptr;
    AIModel* model = nullptr;
    ASSERT_TRUE(Script::Create(first));
    ASSERT_TRUE(Script::Create(second));
    ASSERT_TRUE(AIModel::Create(model));
    pKernel->SetLastAIErrorScriptLine(12);
    pKernel->SetLastAIErrorScript(first);
    pKernel->SetLastAIErrorScript(first);  // the same again keeps one reference
    pKernel->SetLastAIErrorModel(model);
    EXPECT_EQ(pKernel->GetLastAIErrorScriptLine(), 12u);
    EXPECT_EQ(pKernel->GetLastAIErrorScript(), first);
    // One reference is the test's own from Create, the other the kernel's. Setting the same script
    // twice must not make it 3.
    EXPECT_EQ(first->GetRefCount(), 2u);
    EXPECT_EQ(model->GetRefCount(), 2u);
    // Replacing releases the old script and takes a reference to the new one, so the counts go
    // from 2 and 1 to 1 and 2.
    pKernel->SetLastAIErrorScript(second);
    EXPECT_EQ(first->GetRefCount(), 1u);
    EXPECT_EQ(second->GetRefCount(), 2u);
    // Setting null gives the kernel's reference back, which leaves the test as the sole owner
    // before it releases.
    pKernel->SetLastAIErrorScript(nullptr);
    pKernel->SetLastAIErrorModel(nullptr);
    EXPECT_EQ(second->GetRefCount(), 1u);
    EXPECT_EQ(model->GetRefCount(), 1u);
    first->Release();
    second->Release();
    model->Release();
}

// Writes a real 5 by 3 texture and asks for its properties by cache name, without any host service
// installed.
TEST_F(KernelHostServices, CacheFilePropertyReadsATextureHeader) {
    ResourceWorld world;
    const u32 width = 5, height = 3;
    // 5 * 3 pixels of 3 bytes each make 45 bytes. The contents do not matter, as only the size is
    // asked for.
    const std::vector<u8> pixels(width * height * 3, 0x80);
    // WriteTGA writes to the same path next, so the header read below is the one holding 5 and 3.
    WriteFile(world.sWork + "Resources/Textures/IMG.TGA", "");
    ASSERT_TRUE(ImageUtils::WriteTGA((world.sWork + "Resources/Textures/IMG.TGA").c_str(), width, height, 3,
                                     pixels.data(), false, false));
    struct Case {
        const char* pName;
        u32 iProperty;
        bool bRead;
        float fValue;
    };
    // The numbers 0, 3, 5 and 6 are refused although the texture exists. The last four rows ask
    // for a valid property of a file that was not written, of a name without extension and of a
    // path that leaves the cache folder.
    const Case cases[] = {
        {"IMG.TGA", Kernel::kFilePropertyWidth, true, 5.0f},
        {"IMG.TGA", Kernel::kFilePropertyHeight, true, 3.0f},
        {"IMG.TGA", 3, false, -7.0f},
        {"IMG.TGA", 5, false, -7.0f},
        {"IMG.TGA", 0, false, -7.0f},
        {"IMG.TGA", 6, false, -7.0f},
        {"img.png", Kernel::kFilePropertyWidth, false, -7.0f},
        {"none.tga", Kernel::kFilePropertyWidth, false, -7.0f},
        {"bad", Kernel::kFilePropertyWidth, false, -7.0f},
        {"../IMG.TGA", Kernel::kFilePropertyWidth, false, -7.0f},
    };
    for (const Case& c : cases) {
        // A failed read must leave the caller's variable alone, and -7 is no possible width or
        // height, so any write shows.
        float value = -7.0f;
        // The cast lets the table pass plain numbers, including ones without a named property.
        EXPECT_EQ(pKernel->GetCacheFileProperty(String(c.pName), static_cast<Kernel::FileProperty>(c.iProperty), value),
                  c.bRead)
            << c.pName << " " << c.iProperty;
        EXPECT_EQ(value, c.fValue) << c.pName << " " << c.iProperty;
    }
}

}  // namespace
