#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/PakFile.h"

#include "SceneFileTestSupport.h"
#include "tests/EngineCore/HighLevel/AI/AIInstanceTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace SceneFileTest;

namespace {

const char* const kHandlerScript = "Enemy_Handler_onInit";

// Returns the little-endian u32 at `at` in `bytes`.
u32 U32At(const std::string& bytes, size_t at) {
    u32 value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<u8>(bytes[at + i]);
    return value;
}

}  // namespace

// A game's scene from its pack: the scene file and the AI model file come from a pack built by the engine's own
// pack builder, the handler's byte code is linked into the program, and the scene runs and saves back unchanged.
TEST(SceneFromPack, LoadsRunsTheFirstFrameAndSavesBackTheSame) {
    SceneFileWorld w;
    AIInstanceTest::AIWorld ai;
    Kernel* kernel = Kernel::GetInstance();
    FileManager files;
    kernel->pFileManager = &files;
    WriteFile(w.sWork + "Resources/AIModels/.keep", "");

    // The model: one number variable and an onInit handler whose byte code is linked in.
    AIModel* enemy = ai.oModels.Model("Enemy");
    AIStackTest::Models::Variable(enemy, "life");
    enemy->SetVariableNumberInitValue(0, 1.0f);
    const std::string code = AIStackTest::Compile(
        "function " + AIStackTest::Models::LuaName(enemy) + ".onInit() test.log(\"Enemy.onInit\") end", kHandlerScript);
    ASSERT_FALSE(code.empty());
    kernel->RegisterLinkedScriptByteCode(kHandlerScript, u32(code.size()), reinterpret_cast<const u8*>(code.data()));
    AIStackTest::Models::HandlerScript(enemy, "onInit", AIStackTest::TestScript::WithByteCode(kHandlerScript, code));
    ASSERT_TRUE(enemy->Save());

    // The scene: object 1, visible, running the model with life = 42.
    Scene* source = ai.oScenes.GetScene(String("Level"));
    Object* object = source->CreateObject(0u);
    object->iStatusFlags |= Object::kStatusVisible;
    object->CreateAIController();
    AIInstance* stored = object->GetAIController()->AddAIInstance(enemy);
    AIVariable life;
    life.SetNumberValue(42.0f);
    stored->aStoredVariables.Add(String("life"), life);
    ASSERT_EQ(object->GetID(), 1u);
    ASSERT_EQ(object->iStatusFlags, 0x41u);
    ASSERT_TRUE(source->Save());
    source->Release();

    // Both files go into a pack and leave the disk.
    const char* entries[] = {"Scenes/Level.scn", "Resources/AIModels/Enemy.aim"};
    PakFile builder;
    builder.SetName(String("level"));
    for (const char* entry : entries) ASSERT_TRUE(builder.AddFile(String(entry), false));
    const std::string packs = w.oFolder / "packs";
    WriteFile(packs + "/.keep", "");
    ASSERT_TRUE(builder.BuildPakFile(String(), String(packs.c_str()), false, true));
    for (const char* entry : entries) std::remove((w.sWork + entry).c_str());
    PakFile* pak = new PakFile;
    ASSERT_TRUE(pak->LoadPakFile(String((packs + "/level.zvk").c_str()), false, nullptr, String(), 0));
    ASSERT_TRUE(files.AddPakFile(pak));
    pak->SetUsePakSystem(true);

    LogLines log(true);
    Scene* level = ai.oScenes.GetScene(String("Level"));
    ASSERT_TRUE(level->Load());
    EXPECT_TRUE(log.Has("3 Scene 'Level' loaded ( 1 objects )"));
    Object* loaded = level->GetObject(1);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->iStatusFlags, 0x41u);
    ASSERT_NE(loaded->GetAIController(), nullptr);
    AIInstance* instance = loaded->GetAIController()->GetAIInstanceAt(0);
    ASSERT_NE(instance, nullptr);
    AIInstanceTest::AIWorld::Take();
    level->RunOneFrame(0.0f);
    level->RunOneFrame(0.0f);
    EXPECT_EQ(AIInstanceTest::AIWorld::Take(), std::vector<std::string>({"Enemy.onInit"}));
    EXPECT_EQ(instance->GetVariableAt(0)->GetNumberValue(), 42.0f);

    // Save, load, save: the same bytes, the list of row 1 naming the model and its script.
    ASSERT_TRUE(level->Save());
    const std::string first = ReadFile(w.WritePath("Level"));
    ASSERT_TRUE(level->Reload());
    ASSERT_TRUE(level->Save());
    EXPECT_EQ(ReadFile(w.WritePath("Level")), first);
    const size_t list = 4 + 3 + 1 + 4;  // the header, then the section's size
    ASSERT_GT(first.size(), list + 4);
    EXPECT_EQ(U32At(first, list), 2u);
    Bytes entriesBytes;
    entriesBytes.U8(8).Str("Enemy").U8(5).Str(kHandlerScript);
    EXPECT_EQ(first.substr(list + 4, entriesBytes.v.size()), std::string(entriesBytes.v.begin(), entriesBytes.v.end()));
    level->Release();

    kernel->UnregisterLinkedScriptByteCode(kHandlerScript);
    kernel->pFileManager = nullptr;
}
