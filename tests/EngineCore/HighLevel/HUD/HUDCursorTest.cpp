// Cursor resources made through the kernel's resource factory in a temporary work folder: nothing is read, an
// empty file is saved, and a refused save or allocation says so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "EngineCore/HighLevel/HUD/HUDCursor.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "tests/EngineCore/LowLevel/Resource/ResourceTestSupport.h"

namespace CursorResourceTest {
namespace {

using namespace Veltane::EngineCore;
using ResourceTestSupport::LogRecorder;
using ResourceTestSupport::ReadFile;
using ResourceTestSupport::WriteFile;

void* RefuseAll(size_t) { return nullptr; }

// A work folder and a resource factory in the kernel while it lives.
struct CursorWorld {
    CursorWorld() : sWork(oFolder / "work/") {
        Kernel* kernel = Kernel::GetInstance();
        kernel->SetWorkPath(String(sWork.c_str()));
        kernel->pResourceFactory = &oFactory;
    }
    ~CursorWorld() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->pResourceFactory = nullptr;
        kernel->SetWorkPath(String());
    }
    // A cursor of that name made by the factory, with the caller's reference.
    HUDCursor* Make(const char* name) {
        return static_cast<HUDCursor*>(oFactory.CreatePersistantResource(Resource::kTypeCursor, String(name), false));
    }

    ResourceTestSupport::TempFolder oFolder;
    std::string sWork;
    ResourceFactory oFactory;
};

TEST(HUDCursorTest, ACursorReadsNothingAndTheFactoryFindsItNotLoaded) {
    CursorWorld w;
    // A file is there: the cursor still reads nothing from it and leaves it as it is.
    const std::string path = w.sWork + "Resources/Cursors/arrow.cur";
    ASSERT_TRUE(WriteFile(path, "not a cursor"));
    HUDCursor* cursor = w.Make("arrow");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->GetType(), Resource::kTypeCursor);
    {
        LogRecorder log;
        EXPECT_FALSE(cursor->Load());
        EXPECT_FALSE(cursor->Reload());
        EXPECT_TRUE(LogRecorder::Matches(nullptr)) << "failing to load a cursor is not an error";
    }
    const String name = cursor->GetName();
    const u32 flags = cursor->GetFlags();
    EXPECT_FALSE(cursor->CreateFromFileANI(String("Cursors/busy.ani")));
    EXPECT_EQ(cursor->GetName(), name) << "an animated-cursor file changes nothing";
    EXPECT_EQ(cursor->GetFlags(), flags);
    cursor->Release();

    EXPECT_EQ(w.oFactory.GetResource(Resource::kTypeCursor, String("arrow")), nullptr);
    EXPECT_EQ(w.oFactory.SearchResource(Resource::kTypeCursor, String("arrow")), nullptr) << "nothing registered";
    EXPECT_EQ(ReadFile(path), "not a cursor");
}

TEST(HUDCursorTest, SavingWritesAnEmptyFileOrWarnsWithThePath) {
    struct Case {
        const char* sWhat;
        const char* sName;
        bool bCursorsIsAFile;  // a plain file where the cursors' folder should be: nothing can be written there
        bool bSaved;
        const char* sLogged;   // null: quiet
    } cases[] = {
        {"a new file", "arrow", false, true, nullptr},
        {"in a folder part of the name", "ui/hand", false, true, nullptr},
        {"an unwritable folder", "arrow", true, false, "3 Counld not save HUDCursor '"},
        {"a name that leaves the folder", "../arrow", false, false, "leaves the resources folder"},
    };
    for (const Case& c : cases) {
        CursorWorld w;
        const std::string folder = w.sWork + "Resources/Cursors";
        ASSERT_TRUE(WriteFile(c.bCursorsIsAFile ? folder : folder + "/ui/.keep", "")) << c.sWhat;
        // A file already there is replaced by the empty one.
        const std::string path = folder + "/" + c.sName + ".cur";
        if (!c.bCursorsIsAFile) {
            ASSERT_TRUE(WriteFile(path, "old")) << c.sWhat;
        }
        HUDCursor* cursor = w.Make(c.sName);
        ASSERT_NE(cursor, nullptr) << c.sWhat;
        LogRecorder log;
        EXPECT_EQ(cursor->Save(), c.bSaved) << c.sWhat;
        EXPECT_TRUE(LogRecorder::Matches(c.sLogged)) << c.sWhat;
        if (c.bSaved) {
            EXPECT_EQ(ReadFile(path), "") << c.sWhat;
        }
        if (c.bCursorsIsAFile) {
            EXPECT_TRUE(LogRecorder::Has(path + "'")) << "the warning names the path";
        }
        cursor->Release();
    }
}

TEST(HUDCursorTest, ARefusedAllocationIsLoggedAndGivesNoCursor) {
    CursorWorld w;
    LogRecorder log;
    HUDCursor* cursor = reinterpret_cast<HUDCursor*>(&w);
    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(RefuseAll, std::free);
    const bool created = HUDCursor::Create(cursor);
    Resource* generic = w.oFactory.CreateGenericResource(Resource::kTypeCursor);
    Memory::SetHeapFunctions(previous, std::free);
    EXPECT_FALSE(created);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(generic, nullptr);
    EXPECT_TRUE(LogRecorder::Has("0 Not enougth memory to allocate HUDCursor"));
}

}  // namespace
}  // namespace CursorResourceTest
