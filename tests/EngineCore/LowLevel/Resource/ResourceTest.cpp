/*
 * Checks how a single Resource reads and writes its file: the eight-byte header, the paths built
 * from its name, the names and types it refuses to open, and the edition data kept in editor mode.
 * Tests that touch the disk place files in a ResourceWorld work folder and read the bytes back.
 * Since the load path is not returned to the caller, several tests let a load fail and take the
 * path from the warning. Loading and saving build different paths from the same name, so the two
 * are checked separately.
 */
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>

#include "EngineCore/EditionLevel/EditionData.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Core/FileTestSupport.h"
#include "ResourceTestSupport.h"

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::ResourceTestSupport;

namespace {

// The engine file header as bytes: the magic's length (little-endian), the magic, the version.
std::string Header(const std::string& magic, u8 version) {
    // The count of 4 is needed because the literal contains zero bytes, at which a string built
    // without a count would stop. The length is fixed at 3, so a magic of another size has to be
    // spelled out by hand.
    return std::string("\x03\x00\x00\x00", 4) + magic + std::string(1, static_cast<char>(version));
}

// A fresh test mesh named `name`, with the factory's creator.
TestMesh* NewMesh(ResourceWorld& world, const char* name) {
    // Passing false leaves the mesh out of the name table. The cast holds because the world's
    // factory makes a TestMesh for this type.
    Resource* resource = world.oFactory.CreatePersistantResource(Resource::kTypeMesh, String(name), false);
    return static_cast<TestMesh*>(resource);
}

// Writes a header into memory, compares the raw bytes, then reads it back. Kind 7 is written with
// the magic of kind 3 and therefore comes back as 3.
TEST(ResourceHeader, SavedFilesBeginWithTheGoldenEightBytesOfTheirKind) {
    struct Case {
        u8 iKind;
        const char* pMagic;
    };
    const Case cases[] = {{1, "QmP"}, {2, "QmI"}, {3, "QmX"}, {7, "QmX"} /* unknown kinds are written as 3 */};
    for (const Case& c : cases) {
        FileTest::MemoryFile file(true);
        Resource::WriteFileHeader(file, c.iKind, 0x42);
        EXPECT_EQ(file.Text(), Header(c.pMagic, 0x42)) << "kind " << int(c.iKind);
        // Reading goes on from where writing stopped, so the position has to return to the start.
        file.Rewind();
        u8 kind = 0, version = 0;
        EXPECT_TRUE(Resource::ReadFileHeader(file, kind, version));
        EXPECT_EQ(kind, c.iKind == 7 ? 3 : c.iKind);
        EXPECT_EQ(version, 0x42);
    }
}

// Older versions load quietly and newer ones load with a warning, but a wrong magic or a bad
// length ends the load. After a successful load the mesh is saved again, which must keep the kind
// that was read and write the current version.
TEST(ResourceHeader, LoadChecksMagicAndVersionAndKeepsTheKindForSaving) {
    struct Case {
        std::string sBytes;
        bool bLoads;
        u8 iKind;
        const char* pWarning;  // expected warning, or null for none
    };
    // The mesh's value, 7, as four little-endian bytes; it shows that reading continues right
    // behind the header.
    const std::string body("\x07\x00\x00\x00", 4);
    const Case cases[] = {
        {Header("QmX", TestMesh::kVersion) + body, true, 3, nullptr},
        {Header("QmI", TestMesh::kVersion) + body, true, 2, nullptr},
        {Header("QmP", 0) + body, true, 1, nullptr},
        {Header("QmX", TestMesh::kVersion + 1) + body, true, 3, "saved in a more recent format"},
        {Header("QmZ", TestMesh::kVersion) + body, false, 0, "Trying to load corrupted resource file 'Rock'"},
        {Header("qmx", TestMesh::kVersion) + body, false, 0, "corrupted"},
        {std::string("\x04\x00\x00\x00QmXX\x02", 9) + body, false, 0, "corrupted"},   // magic of length 4
        {std::string("\x03\x00\x00\x00QmX", 7), false, 0, "corrupted"},              // cut before the version
        {std::string("\xFF\xFF\xFF\xFFQmX\x02", 8) + body, false, 0, "corrupted"},   // absurd length
    };
    for (const Case& c : cases) {
        ResourceWorld world;
        WriteFile(world.sWork + "Resources/Meshes/Rock.msh", c.sBytes);
        TestMesh* mesh = NewMesh(world, "Rock");
        LogRecorder log;
        // Every case has at least 7 bytes, so starting at offset 4 is valid; substr shortens the
        // piece where fewer than four remain.
        const std::string what = "bytes of size " + std::to_string(c.sBytes.size()) + " magic " + c.sBytes.substr(4, 4);
        EXPECT_EQ(mesh->Load(), c.bLoads) << what;
        EXPECT_TRUE(LogRecorder::Matches(c.pWarning)) << what;
        if (c.bLoads) {
            EXPECT_EQ(mesh->GetHeaderKind(), c.iKind) << what;
            EXPECT_EQ(mesh->iValue, 7u) << what;
            ASSERT_TRUE(mesh->Save());
            // Indexed by kind. Kinds start at 1, so the first entry is just a filler.
            const char* const magics[] = {"", "QmP", "QmI", "QmX"};
            EXPECT_EQ(ReadFile(world.sWork + "Resources/Meshes/Rock.msh").substr(0, 8),
                      Header(magics[c.iKind], TestMesh::kVersion))
                << "the kind read is written back: " << what;
        }
        mesh->Release();
    }
}

// Loading puts the folder part of a name in front of Resources, while saving puts the whole name
// behind the type's folder. "A/B/Rock" thus loads from A/B/Resources/Meshes/Rock.msh and saves to
// Resources/Meshes/A/B/Rock.msh.
TEST(ResourcePaths, LoadSplitsTheFolderPartAndSaveDropsTheImportPrefix) {
    struct Case {
        const char* pName;
        const char* pLoadPath;  // relative to the work path
        const char* pSavePath;
    };
    const Case cases[] = {
        {"Rock", "Resources/Meshes/Rock.msh", "Resources/Meshes/Rock.msh"},
        {"Pack/Rock", "Pack/Resources/Meshes/Rock.msh", "Resources/Meshes/Pack/Rock.msh"},
        {"A/B/Rock", "A/B/Resources/Meshes/Rock.msh", "Resources/Meshes/A/B/Rock.msh"},
        {"@@ImPOrT@@Rock", "Resources/Meshes/@@ImPOrT@@Rock.msh", "Resources/Meshes/Rock.msh"},
        // Dots that are not a whole ".." part lead nowhere else.
        {"..Rock", "Resources/Meshes/..Rock.msh", "Resources/Meshes/..Rock.msh"},
        {"A/..B/Rock..", "A/..B/Resources/Meshes/Rock...msh", "Resources/Meshes/A/..B/Rock...msh"},
        // A name ending with its folder has no file part: it is taken whole after that folder.
        {"Pack/", "Pack/Resources/Meshes/Pack/.msh", "Resources/Meshes/Pack/.msh"},
    };
    for (const Case& c : cases) {
        ResourceWorld world;
        TestMesh* mesh = NewMesh(world, c.pName);
        {
            LogRecorder log;
            // No file exists yet, so the load fails and its warning reveals the path that was
            // tried.
            EXPECT_FALSE(mesh->Load()) << c.pName;
            EXPECT_TRUE(LogRecorder::Has("3 Cannot open resource file '" + world.sWork + c.pLoadPath + "' for load"))
                << c.pName;
        }
        mesh->iValue = 99;
        WriteFile(world.sWork + c.pSavePath, "old");  // saving writes into existing folders only
        ASSERT_TRUE(mesh->Save()) << c.pName;
        const std::string saved = ReadFile(world.sWork + c.pSavePath);
        // The letter c is byte 99, so these four bytes are the value set above in little-endian
        // order. They also show that the old content is gone.
        EXPECT_EQ(saved, Header("QmX", TestMesh::kVersion) + std::string("c\0\0\0", 4)) << c.pName;
        // The two paths can differ, so the saved bytes are carried over to where loading looks.
        // The value is cleared first, so 99 can only come from the file.
        WriteFile(world.sWork + c.pLoadPath, saved);
        mesh->iValue = 0;
        EXPECT_TRUE(mesh->Load()) << c.pName;
        EXPECT_EQ(mesh->iValue, 99u) << c.pName;
        mesh->Release();
    }
}

// Tries path lengths just below, at and just above the stack room, plus a very short and a very
// long name, and expects none of them to be cut.
TEST(ResourcePaths, PathsOfEveryLengthAroundTheStackRoomJoinWhole) {
    ResourceWorld world;
    // Paths are joined on the stack in 512 bytes; a longer one spills, at whichever name crosses the room.
    const u32 kStackRoom = 512;
    const std::string prefix = world.sWork + "Resources/Meshes/";
    // The name length that makes the path exactly 512 long. With a prefix of 100 characters it is
    // 512 - 104 = 408, and the offsets from -4 to +3 give paths of 508 to 515.
    const u32 nameRoom = kStackRoom - static_cast<u32>(prefix.size() + std::strlen(".msh"));
    for (u32 length : {1u, nameRoom - 4, nameRoom - 2, nameRoom - 1, nameRoom, nameRoom + 1, nameRoom + 3, 2000u}) {
        const std::string name(length, 'n');
        const std::string expected = prefix + name + ".msh";
        // Starts with other text, so the path has to replace the content and not be appended to
        // it.
        String path("old path");
        ASSERT_TRUE(ResourceFactory::BuildResourcePath(Resource::kTypeMesh, String(), String(name.c_str()), nullptr,
                                                       path));
        EXPECT_EQ(std::string(path.CStr()), expected) << length;
        // The name may be the very string that receives the path.
        String same(name.c_str());
        // Here input and output are one string, so the name must be read completely before the
        // result is stored.
        ASSERT_TRUE(ResourceFactory::BuildResourcePath(Resource::kTypeMesh, String(), same, nullptr, same));
        EXPECT_EQ(std::string(same.CStr()), expected) << length;
    }
}

// The prefix counts only at the very start: behind a folder it is part of the name, and a name
// that is nothing but the prefix becomes empty.
TEST(ResourcePaths, NameForSaveStripsOnlyALeadingImportPrefix) {
    const struct {
        const char* pName;
        const char* pForSave;
    } cases[] = {{"Rock", "Rock"}, {"@@ImPOrT@@Rock", "Rock"}, {"@@ImPOrT@@", ""}, {"Pack/@@ImPOrT@@Rock", "Pack/@@ImPOrT@@Rock"}};
    for (const auto& c : cases) {
        Resource resource(Resource::kTypeMesh);
        resource.SetName(String(c.pName));
        EXPECT_EQ(std::string(resource.GetNameForSave().CStr()), c.pForSave) << c.pName;
    }
}

// Type numbers outside the known range still give a usable path instead of reading past a table.
// The file does not exist, so the failed load shows that path in its warning.
TEST(ResourcePaths, UnknownTypesUseTheUnknownFolderAndExtension) {
    ResourceWorld world;
    for (u32 type : {0u, 25u, 0x7FFFFFFFu}) {
        Resource resource(static_cast<Resource::Type>(type));
        resource.SetName(String("Thing"));
        LogRecorder log;
        File file;
        EXPECT_FALSE(resource.OpenForLoad(file, true, nullptr));
        EXPECT_TRUE(LogRecorder::Has("0 Unknown resource type")) << type;
        EXPECT_TRUE(LogRecorder::Has(world.sWork + "Resources/Unknown/Thing.xxx")) << type;
    }
}

// Names that are empty or climb above the resources folder are refused before a file is opened.
// The case "Pack/../Outside/" shows that a ".." in the middle is enough.
TEST(ResourceOpen, RefusalsAndTheirWarnings) {
    ResourceWorld world;
    WriteFile(world.sWork + "Resources/Meshes/Empty.msh", "");
    struct Case {
        const char* pName;
        bool bSave;
        const char* pLog;  // null: no line at all
    };
    const Case cases[] = {
        {"", false, "3 Trying to load a resource file with an empty name"},
        {"", true, "3 Trying to save a resource with no file name"},
        {"Empty", false, nullptr},  // found but empty: closed, false, quiet
        {"../Outside", false, "it leaves the resources folder"},
        {"Pack/../../Outside", false, "it leaves the resources folder"},
        {"/etc/passwd", false, "it leaves the resources folder"},
        {"..", false, "it leaves the resources folder"},
        {"Pack/..", false, "it leaves the resources folder"},
        {"Pack/../Outside/", false, "it leaves the resources folder"},
        {"../Outside", true, "it leaves the resources folder"},
    };
    for (const Case& c : cases) {
        Resource resource(Resource::kTypeMesh);
        resource.SetName(String(c.pName));
        // With the flag set, a refused save is due to the name and not to the type.
        resource.SetFlags(Resource::kFlagCanBeSaved);
        LogRecorder log;
        File file;
        EXPECT_FALSE(c.bSave ? resource.OpenForSave(file, true) : resource.OpenForLoad(file, true, nullptr)) << c.pName;
        // The empty file is found and opened, so it must be closed again before false is returned.
        EXPECT_FALSE(file.IsOpen()) << c.pName;
        EXPECT_TRUE(LogRecorder::Matches(c.pLog)) << c.pName;
    }
    // ReadFile gives "<missing>" for a file that is not there, so the refused save left nothing at
    // this place.
    EXPECT_EQ(ReadFile(world.oFolder.Path() + "/Outside.msh"), "<missing>");
}

// The type lacks the flag that allows saving, so a valid name does not help.
TEST(ResourceOpen, ATextureCannotBeSaved) {
    ResourceWorld world;
    Resource* texture = world.oFactory.CreatePersistantResource(Resource::kTypeTexture, String("Logo"), false);
    ASSERT_NE(texture, nullptr);
    LogRecorder log;
    File file;
    EXPECT_FALSE(texture->OpenForSave(file, true));
    EXPECT_TRUE(LogRecorder::Has("3 Trying to save a resource that cannot be saved"));
    texture->Release();
}

// Edition data is attached when the resource is created, depending on the kernel's mode at that
// moment. Without it, saving and loading edition data both return false.
TEST(ResourceEditionData, OnlyTheEditorKeepsItAndNoEntriesRemoveAStaleFile) {
    ResourceWorld world;
    Kernel* kernel = Kernel::GetInstance();
    TestMesh* runtimeMesh = NewMesh(world, "Rock");
    EXPECT_EQ(runtimeMesh->GetEditionData(), nullptr);
    EXPECT_FALSE(runtimeMesh->SaveEditionData());
    EXPECT_FALSE(runtimeMesh->LoadEditionData());
    runtimeMesh->Release();

    kernel->iMode = Kernel::kModeEditor;
    TestMesh* mesh = NewMesh(world, "@@ImPOrT@@Rock");
    // The kernel is shared by all tests, so the mode goes back before the next assertion can leave
    // the test. The mesh keeps its edition data regardless.
    kernel->iMode = Kernel::kModeRuntime;
    ASSERT_NE(mesh->GetEditionData(), nullptr);
    // The mesh is called "@@ImPOrT@@Rock", but its edition file is Rock.edf, since the import
    // prefix is dropped for saving.
    const std::string stale = world.sWork + "Resources/Meshes/Rock.edf";
    WriteFile(stale, "stale");
    // With no entries to write, saving succeeds by deleting the old file, so outdated data cannot
    // be loaded later.
    EXPECT_TRUE(mesh->SaveEditionData());
    EXPECT_EQ(ReadFile(stale), "<missing>");
    mesh->Release();
}

}  // namespace
