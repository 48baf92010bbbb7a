/*
 * Checks how a script gets its code and how its source text is analysed. The loading and saving
 * tests put a temporary work folder and a file manager into the shared kernel, write script files
 * there, and compare what the script holds or writes back. The kernel mode decides what is kept:
 * runtime tests look at byte code, editor tests at source text. The parsing tests are tables of
 * inputs run through static functions of the script class, which need neither kernel setup nor
 * files.
 */
#include "EngineCore/HighLevel/Scripting/Script.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "../Game/GameTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using FileManagerTestSupport::ReadFile;
using FileManagerTestSupport::TempFolder;
using FileManagerTestSupport::WriteFile;
using GameTest::LogRecorder;

namespace {

// A kernel work folder with a file manager, in the given mode, for one test.
struct WorkFolder {
    // The members are built before this body runs, so the kernel receives a file manager and a
    // folder that already exist. The trailing slash lets names be appended straight to the work
    // path.
    explicit WorkFolder(Kernel::Mode mode) {
        Kernel* kernel = Kernel::GetInstance();
        iOldMode = kernel->iMode;
        kernel->iMode = mode;
        kernel->pFileManager = &oManager;
        kernel->SetWorkPath(String((oFolder.Path() + "/").c_str()));
    }
    // The kernel outlives the test, so its pointer to the file manager is cleared here, before the
    // member it points to is destroyed. The mode goes back to the value saved by the constructor.
    ~WorkFolder() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->pFileManager = nullptr;
        kernel->SetWorkPath(String());
        kernel->iMode = iOldMode;
    }
    // The folder part goes before Resources/Scripts/, not after it, and must be empty or end with
    // a slash. "Monsters/", "Orc_Handler_onInit" and "lua" give
    // Monsters/Resources/Scripts/Orc_Handler_onInit.lua, the file of the script named
    // Monsters/Orc_Handler_onInit.
    std::string ScriptPath(const char* folder, const char* name, const char* extension) const {
        return oFolder / (std::string(folder) + "Resources/Scripts/" + name + "." + extension);
    }
    TempFolder oFolder;
    FileManager oManager;
    Kernel::Mode iOldMode;
};

// A script of that name, loaded.
Script* LoadedScript(const char* name) {
    Script* script = nullptr;
    Script::Create(script);
    script->SetName(String(name));
    // The result is ignored on purpose: tests of absent files need the script object even when
    // nothing was loaded. The caller releases it.
    script->Load();
    return script;
}

// Builds the string from pointer and size, since byte code need not end with a zero.
std::string ByteCode(const Script* script) {
    const Buffer& code = script->GetByteCode();
    return std::string(reinterpret_cast<const char*>(code.GetData()), code.GetSize());
}

std::vector<std::string> Strings(const Array<String, 0>& names) {
    std::vector<std::string> out;
    for (u32 i = 0; i < names.GetCount(); ++i) out.push_back(names[i].CStr());
    return out;
}

TEST(Script, ByteCodeComesFromTheLinkedChunkElseTheFileBesideTheSource) {
    WorkFolder work(Kernel::kModeRuntime);
    ASSERT_TRUE(WriteFile(work.ScriptPath("Monsters/", "Orc_Handler_onInit", "lub"), "file code"));
    // Both files exist, so finding "file code" shows that the runtime mode picks the lub file over
    // the source.
    ASSERT_TRUE(WriteFile(work.ScriptPath("Monsters/", "Orc_Handler_onInit", "lua"), "source"));
    Script* fromFile = LoadedScript("Monsters/Orc_Handler_onInit");
    EXPECT_EQ(ByteCode(fromFile), "file code");
    EXPECT_TRUE(fromFile->GetText().IsEmpty()) << "the player keeps no source";
    // With no source text there is no body to judge, so the call has to report failure.
    bool empty = true;
    EXPECT_FALSE(fromFile->FindIfBodyIsEmpty(empty));
    fromFile->Release();

    // Four bytes without a terminator. The lub file is still on disk, so reading "link" proves
    // that registered code wins over the file.
    static const u8 kLinked[] = {'l', 'i', 'n', 'k'};
    Kernel::GetInstance()->RegisterLinkedScriptByteCode("Monsters/Orc_Handler_onInit", sizeof(kLinked), kLinked);
    Script* linked = LoadedScript("Monsters/Orc_Handler_onInit");
    EXPECT_EQ(ByteCode(linked), "link");
    // The registration sits in the shared kernel, not in the work folder, so it would stay there
    // for later tests if not removed.
    Kernel::GetInstance()->UnregisterLinkedScriptByteCode("Monsters/Orc_Handler_onInit");
    linked->Release();

    LogRecorder log;
    Script* missing = LoadedScript("Monsters/Orc_Handler_onMissing");
    EXPECT_EQ(missing->GetByteCode().GetSize(), 0u);
    // Stops the test here if nothing was logged, because back() on an empty vector is undefined.
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_NE(log.Lines().back().find("Monsters/Orc_Handler_onMissing"), std::string::npos) << log.Lines().back();
    missing->Release();
}

TEST(Script, TheEditorKeepsSavesAndReloadsTheSource) {
    WorkFolder work(Kernel::kModeEditor);
    ASSERT_TRUE(WriteFile(work.ScriptPath("", "Walker_Function_jump", "lua"), "function Walker.jump ( )\nend\n"));
    Script* script = LoadedScript("Walker_Function_jump");
    EXPECT_STREQ(script->GetText().CStr(), "function Walker.jump ( )\nend\n");

    script->SetText(String("function Walker.jump ( )\n\tx = 1\nend\n"));
    // Set by hand so that the check after the save shows that Save itself clears the flag.
    script->SetFlags(Resource::kFlagModified);
    ASSERT_TRUE(script->Save());
    EXPECT_FALSE(script->GetFlags() & Resource::kFlagModified);
    EXPECT_EQ(ReadFile(work.ScriptPath("", "Walker_Function_jump", "lua")), "function Walker.jump ( )\n\tx = 1\nend\n");
    // This text is never saved, so Reload must drop it and bring back what the file holds.
    script->SetText(String("changed"));
    script->Reload();
    EXPECT_STREQ(script->GetText().CStr(), "function Walker.jump ( )\n\tx = 1\nend\n");
    script->Release();

    // The load finds no file, but the script can still be asked to save. The failed save must keep
    // the modified flag, or the change would pass for saved.
    Script* lost = LoadedScript("NoSuchFolder/Walker_Function_jump");
    lost->SetFlags(Resource::kFlagModified);
    EXPECT_FALSE(lost->Save()) << "its folder does not exist";
    EXPECT_TRUE(lost->GetFlags() & Resource::kFlagModified);
    lost->Release();

    Script* unnamed = nullptr;
    Script::Create(unnamed);
    EXPECT_FALSE(unnamed->Save());
    unnamed->Release();
}

TEST(Script, StrippedText) {
    struct Case {
        const char* sText;
        const char* sStripped;
    } cases[] = {
        {"x", ""},
        {"a  =  b + c", "a=b+c"},
        {"local   x", "local x"},
        {"s = \"a -- b\"", "s=\"a -- b\""},
        {"s = 'it\\'s'", "s='it\\'s'"},
        {"x = 1 -- don't\n  return x", "x=1\n return x"},
        {"a --[[ one\ntwo ]] b", "a\n b"},
        {"a\n  b", "a\nb"},
    };
    // The table covers the places where removing spaces could change meaning. One space stays in
    // "local x", since "localx" would be another name; quoted text keeps its spaces and its "--",
    // and an escaped quote does not end it. The apostrophe in the comment "don't" opens no string,
    // and the line break after that comment survives.
    for (const Case& c : cases) {
        EXPECT_STREQ(Script::BuildStrippedText(String(c.sText)).CStr(), c.sStripped) << c.sText;
    }
}

TEST(Script, EmptyBodies) {
    struct Case {
        const char* sText;
        bool bFound;
        bool bEmpty;
    } cases[] = {
        {"function M.f ( )\n\t\n  \r\n\t\nend\n", true, true},
        {"function M.f ( )\n\t-- a comment\n\t\nend", true, true},
        {"function M.f ( )\n\tx = 1\nend", true, false},
        {"function M.f ( )\nend", true, true},
        {"no brackets end", false, false},
        {"function M.f ( )\n\tx = 1\n", false, false},
        {"end function M.f ( )", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so the function must write its output in
        // every case, including those where it returns false because the brackets or the closing
        // end are missing or out of order.
        bool empty = !c.bEmpty;
        EXPECT_EQ(Script::FindIfBodyIsEmpty(String(c.sText), empty), c.bFound) << c.sText;
        EXPECT_EQ(empty, c.bEmpty) << c.sText;
    }
}

TEST(Script, NamesInTheSource) {
    struct Case {
        const char* sText;
        std::vector<std::string> aLocals;
        std::vector<std::string> aParameters;
    } cases[] = {
        {"function M.f ( self , x )\n\tlocal a, b, c = 1, 2, 3\n\tlocal a = 4\nend", {"a", "b", "c"}, {"self", "x"}},
        {"function M.f ( ... )\n\tfor i = 1, 10 do end\n\tfor k, v in pairs(t) do end\nend", {"i", "k"}, {}},
        {"local function f ( )\nend", {"function"}, {}},
        {"function M.f (a,b)\n\tx = nonlocal + forward\nend", {}, {"a", "b"}},
        {"f()local x\n(local y)", {"x"}, {}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        // One array serves both searches, so the second must replace the first result: case one
        // goes from a, b, c to self, x. Repeated locals are listed once, and "nonlocal" and
        // "forward" do not count as keywords.
        Array<String, 0> names;
        EXPECT_EQ(Script::FindLocalVariables(String(c.sText), names), !c.aLocals.empty()) << c.sText;
        EXPECT_EQ(Strings(names), c.aLocals) << c.sText;
        EXPECT_EQ(Script::FindFunctionParameters(String(c.sText), names), !c.aParameters.empty()) << c.sText;
        EXPECT_EQ(Strings(names), c.aParameters) << c.sText;
    }
}

TEST(Script, DeclarationIsFoundAndRewritten) {
    struct Case {
        const char* sText;
        const char* sTable;
        const char* sFunction;
    } cases[] = {
        {"function Monsters.onInit ( )\n\tMonsters.x = 1\nend", "Monsters", "onInit"},
        {"function Enemies/Walker.jump(x)\nend", "Enemies/Walker", "jump"},
        {"function .f ( )", "", "f"},
        {"function M.f", "M", ""},
        {"function f ( )", "", ""},
        {"M.f ( )", "", ""},
    };
    for (const Case& c : cases) {
        // Also shared by both searches, so a failed one must leave it empty. In "function .f ( )"
        // the table is missing but the name f is found; in "function M.f" it is the reverse, as no
        // bracket ends the name.
        String name;
        EXPECT_EQ(Script::FindFunctionMetatable(String(c.sText), name), *c.sTable != 0) << c.sText;
        EXPECT_STREQ(name.CStr(), c.sTable) << c.sText;
        EXPECT_EQ(Script::FindFunctionName(String(c.sText), name), *c.sFunction != 0) << c.sText;
        EXPECT_STREQ(name.CStr(), c.sFunction) << c.sText;
    }

    WorkFolder work(Kernel::kModeEditor);
    Script* script = LoadedScript("Monsters_Handler_onInit");
    script->SetText(String("function Monsters.onInit ( )\n\tMonsters.x = 1\nend"));
    // The two calls build on each other: Monsters.onInit becomes Orcs.onInit, then Orcs.onStart.
    // Only the declaration changes, so Monsters.x in the body stays.
    EXPECT_TRUE(script->ReplaceFunctionMetatable(String("Orcs")));
    EXPECT_TRUE(script->ReplaceFunctionName(String("onStart")));
    EXPECT_STREQ(script->GetText().CStr(), "function Orcs.onStart ( )\n\tMonsters.x = 1\nend");
    script->SetText(String("no declaration"));
    EXPECT_FALSE(script->ReplaceFunctionMetatable(String("Orcs")));
    EXPECT_FALSE(script->ReplaceFunctionName(String("x")));
    EXPECT_STREQ(script->GetText().CStr(), "no declaration");
    script->Release();
}

}  // namespace
