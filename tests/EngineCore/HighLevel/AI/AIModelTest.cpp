#include "EngineCore/HighLevel/AI/AIModel.h"

#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using FileManagerTestSupport::ReadFile;
using FileManagerTestSupport::TempFolder;

namespace {

// Scripts made so far, and the creation at which the factory fails (0: never).
int gCreated = 0;
int gFailAt = 0;

bool CountingScriptCreator(Resource*& resource) {
    resource = nullptr;
    if (++gCreated == gFailAt) return false;
    Script* script = nullptr;
    if (!Script::Create(script)) return false;
    resource = script;
    return true;
}

// An editor kernel with a resource factory whose scripts are counted, saving into a fresh work folder.
struct ModelWorld {
    ModelWorld() {
        gCreated = 0;
        gFailAt = 0;
        oFactory.SetResourceCreator(Resource::kTypeScript, CountingScriptCreator);
        Kernel* kernel = Kernel::GetInstance();
        iOldMode = kernel->iMode;
        kernel->iMode = Kernel::kModeEditor;
        kernel->pResourceFactory = &oFactory;
        kernel->pFileManager = &oManager;
        kernel->SetWorkPath(String((oFolder.Path() + "/").c_str()));
        // Saving writes into the scripts folder; it does not make it.
        FileManagerTestSupport::WriteFile(oFolder / "Resources/Scripts/.keep", "");
    }
    ~ModelWorld() {
        for (AIModel* model : aModels) model->Release();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pResourceFactory = nullptr;
        kernel->pFileManager = nullptr;
        kernel->SetWorkPath(String());
        kernel->iMode = iOldMode;
    }
    AIModel* Model(const char* name) {
        AIModel* model = nullptr;
        AIModel::Create(model);
        model->SetName(String(name));
        aModels.push_back(model);
        return model;
    }
    Script* FindScript(const char* name) { return static_cast<Script*>(oFactory.SearchResource(Resource::kTypeScript, String(name))); }

    TempFolder oFolder;
    FileManager oManager;
    ResourceFactory oFactory;
    Kernel::Mode iOldMode;
    std::vector<AIModel*> aModels;
};

std::string Rule() { return std::string(80, '-') + "\n"; }

std::vector<std::string> Names(const Array<ResourceRef, 0>& references) {
    std::vector<std::string> names;
    for (u32 i = 0; i < references.GetCount(); ++i) names.push_back(references[i].oName.CStr());
    return names;
}

TEST(AIModel, NewMembersGetTheirGeneratedScripts) {
    ModelWorld w;
    AIModel* walker = w.Model("Walker");
    ASSERT_TRUE(walker->AddHandler(String("onInit"), String(""), false, String("Ada"), String("\tx = 1\n")));
    Script* script = w.FindScript("Walker_Handler_onInit");
    ASSERT_NE(script, nullptr);
    const std::string expected = Rule() + "--  Handler.......... : onInit\n" + "--  Author........... : Ada\n" +
                                 "--  Description...... : \n" + Rule() + "\n" + Rule() +
                                 "function Walker.onInit (  )\n" + Rule() + "\t\n\tx = 1\n\t\n" + Rule() + "end\n" +
                                 Rule();
    EXPECT_EQ(std::string(script->GetText().CStr()), expected);
    EXPECT_EQ(ReadFile(w.oFolder / "Resources/Scripts/Walker_Handler_onInit.lua"), expected) << "saved at once";
    EXPECT_FALSE(script->GetFlags() & Resource::kFlagModified);
    EXPECT_EQ(script->GetRefCount(), 1u) << "the handler holds the only reference";
    EXPECT_EQ(walker->aHandlers.GetValueAt(0).iHandlerFlags, 0u);
    EXPECT_TRUE(walker->GetFlags() & Resource::kFlagModified);

    ASSERT_TRUE(walker->AddFunction(String("jump"), String("Ada"), String("")));
    const std::string function(w.FindScript("Walker_Function_jump")->GetText().CStr());
    EXPECT_NE(function.find("--  Function......... : jump\n"), std::string::npos);
    EXPECT_NE(function.find("function Walker.jump ( )\n" + Rule() + "\t\n\t\n" + Rule()), std::string::npos);

    ASSERT_TRUE(walker->AddState(String("Idle"), String("Ada"), String(""), String(""), String("")));
    const std::string loop(w.FindScript("Walker_State_Idle_onLoop")->GetText().CStr());
    EXPECT_NE(loop.find("--  State............ : Idle\n"), std::string::npos);
    EXPECT_NE(loop.find("function Walker.Idle_onLoop ( )\n"), std::string::npos);
    ASSERT_EQ(walker->aStates.GetCount(), 1u);
    EXPECT_EQ(walker->aStates.GetValueAt(0).pOnLeaveScript, w.FindScript("Walker_State_Idle_onLeave"));

    // Present or empty names create nothing.
    const int created = gCreated;
    EXPECT_FALSE(walker->AddState(String("Idle"), String("Ada"), String(""), String(""), String("")));
    EXPECT_FALSE(walker->AddFunction(String("jump"), String(""), String("")));
    EXPECT_FALSE(walker->AddHandler(String(""), String(""), true, String(""), String("")));
    EXPECT_EQ(gCreated, created);

    // A folder in the model's name stays in the script names, not in the declarations.
    AIModel* enemy = w.Model("Enemies/Walker");
    ASSERT_TRUE(enemy->AddHandler(String("onHit"), String("nDamage"), true, String(""), String("")));
    Script* hit = w.FindScript("Enemies/Walker_Handler_onHit");
    ASSERT_NE(hit, nullptr);
    EXPECT_NE(std::string(hit->GetText().CStr()).find("\nfunction Walker.onHit ( nDamage )\n"), std::string::npos);
    EXPECT_EQ(enemy->aHandlers.GetValueAt(0).iHandlerFlags, AIHandler::kFlagCustom);
}

TEST(AIModel, AFailedScriptCreationReleasesTheOthers) {
    ModelWorld w;
    AIModel* walker = w.Model("Walker");
    gFailAt = 2;
    EXPECT_FALSE(walker->AddState(String("Idle"), String(""), String(""), String(""), String("")));
    EXPECT_EQ(walker->aStates.GetCount(), 0u);
    EXPECT_EQ(w.FindScript("Walker_State_Idle_onEnter"), nullptr) << "the one made was released";
    EXPECT_FALSE(walker->GetFlags() & Resource::kFlagModified);
}

TEST(AIModel, LuaNamesAndNamespaces) {
    struct Case {
        const char* sName;
        const char* sLuaName;
        std::vector<std::string> aNamespaces;
    } cases[] = {
        {"Walker", "Walker", {}},
        {"x/y/Walker", "Walker", {"x/y"}},
        {"/Walker", "Walker", {""}},
        {"", "", {}},
    };
    ModelWorld w;
    for (const Case& c : cases) {
        AIModel* model = w.Model(c.sName);
        EXPECT_STREQ(model->GetLuaName().CStr(), c.sLuaName) << c.sName;
        std::vector<std::string> namespaces;
        for (u32 i = 0; i < model->GetLuaNamespaces().GetCount(); ++i) {
            namespaces.push_back(model->GetLuaNamespaces()[i].CStr());
        }
        EXPECT_EQ(namespaces, c.aNamespaces) << c.sName;
        EXPECT_TRUE(model->HasLuaName(c.sLuaName, static_cast<u32>(std::string(c.sLuaName).size())));
        EXPECT_FALSE(model->GetFlags() & Resource::kFlagModified) << "naming is no edit";
    }
}

TEST(AIModel, CustomHandlerNames) {
    const std::pair<const char*, bool> cases[] = {
        {"onInit", false},          {"onApplicationWillQuit", false}, {"onSensorCollision", false},
        {"oninit", true},           {"onInitX", true},                {"", true},
        {"onMyEvent", true},
    };
    for (const auto& c : cases) EXPECT_EQ(AIModel::IsValidCustomHandlerName(String(c.first)), c.second) << c.first;
}

TEST(AIModel, OptimizeMarksEmptyParts) {
    ModelWorld w;
    AIModel* walker = w.Model("Walker");
    ASSERT_TRUE(walker->AddState(String("Idle"), String(""), String(""), String("\tx = 1\n"), String("-- nothing\n")));
    ASSERT_TRUE(walker->AddHandler(String("onInit"), String(""), false, String(""), String("\ty = 2\n")));
    ASSERT_TRUE(walker->AddHandler(String("onEnterFrame"), String(""), false, String(""), String("")));
    AIState& idle = walker->aStates.GetValueAt(0);
    idle.SetOnLoopScript(nullptr);
    idle.iEmptyFlags = 0;
    walker->ClearFlags(Resource::kFlagModified);
    walker->Optimize();
    EXPECT_EQ(idle.iEmptyFlags, AIState::kEmptyOnEnter | AIState::kEmptyOnLoop | AIState::kEmptyOnLeave);
    u32 onInit = 0, onEnterFrame = 0;
    ASSERT_TRUE(walker->aHandlers.SearchIndex(String("onInit"), onInit));
    ASSERT_TRUE(walker->aHandlers.SearchIndex(String("onEnterFrame"), onEnterFrame));
    EXPECT_EQ(walker->aHandlers.GetValueAt(onInit).iHandlerFlags, 0u);
    EXPECT_EQ(walker->aHandlers.GetValueAt(onEnterFrame).iHandlerFlags, AIHandler::kFlagEmpty);
    EXPECT_FALSE(walker->HasBeenModified()) << "optimizing is no edit";

    // A script whose analysis finds no body clears the bit.
    w.FindScript("Walker_State_Idle_onEnter")->SetText(String("broken"));
    walker->Optimize();
    EXPECT_EQ(idle.iEmptyFlags, AIState::kEmptyOnLoop | AIState::kEmptyOnLeave);
}

TEST(AIModel, ModifiedStateAndReferencedScripts) {
    ModelWorld w;
    AIModel* walker = w.Model("Walker");
    ASSERT_TRUE(walker->AddState(String("Idle"), String(""), String(""), String(""), String("")));
    ASSERT_TRUE(walker->AddHandler(String("onInit"), String(""), false, String(""), String("")));
    walker->ClearFlags(Resource::kFlagModified);

    walker->SetStateAsInitial(0);
    EXPECT_STREQ(walker->sInitialState.CStr(), "Idle");
    EXPECT_FALSE(walker->HasBeenModified());
    walker->SetAutoDisableWhenObjectInvisible(true);
    EXPECT_EQ(walker->GetModelFlags(), AIModel::kFlagAutoDisableWhenObjectInvisible);
    EXPECT_TRUE(walker->HasBeenModified());
    walker->ClearFlags(Resource::kFlagModified);
    w.FindScript("Walker_State_Idle_onLoop")->SetFlags(Resource::kFlagModified);
    EXPECT_TRUE(walker->HasBeenModified()) << "a modified script counts";

    Array<ResourceRef, 0> references;
    EXPECT_TRUE(walker->SearchReferencedResources(Resource::kTypeAll, references, true, false));
    EXPECT_EQ(Names(references), std::vector<std::string>{"Walker_State_Idle_onLoop"});
    EXPECT_TRUE(walker->SearchReferencedResources(Resource::kTypeScript, references, false, false));
    EXPECT_EQ(Names(references), (std::vector<std::string>{"Walker_State_Idle_onLoop", "Walker_State_Idle_onEnter",
                                                           "Walker_State_Idle_onLeave", "Walker_Handler_onInit"}));
    EXPECT_FALSE(walker->SearchReferencedResources(Resource::kTypeScript, references, false, false));
    Array<ResourceRef, 0> materials;
    EXPECT_FALSE(walker->SearchReferencedResources(Resource::kTypeMaterial, materials, false, false));
    EXPECT_EQ(materials.GetCount(), 0u);

    // Removing the initial state keeps its name; removing releases the member's scripts.
    walker->aStates.GetValueAt(0).SetOnLoopScript(nullptr);
    EXPECT_EQ(w.FindScript("Walker_State_Idle_onLoop"), nullptr);
    walker->ClearFlags(Resource::kFlagModified);
    walker->RemoveState(String("Missing"));
    EXPECT_TRUE(walker->GetFlags() & Resource::kFlagModified) << "removing marks the model even when nothing goes";
    walker->RemoveState(String("Idle"));
    EXPECT_STREQ(walker->sInitialState.CStr(), "Idle");
    EXPECT_EQ(w.FindScript("Walker_State_Idle_onEnter"), nullptr);
    walker->RemoveHandlerAt(0);
    EXPECT_EQ(w.FindScript("Walker_Handler_onInit"), nullptr);
}

TEST(AIModel, VariableTemplates) {
    ModelWorld w;
    AIModel* walker = w.Model("Walker");
    walker->aVariables.AddEmpty(String("speed"));
    walker->aVariables.AddEmpty(String("target"));
    EXPECT_EQ(walker->aVariables.GetValueAt(0).oInitValue.GetType(), AIVariable::kTypeNumber);
    walker->SetVariableNumberInitValue(0, 2.5f);
    walker->SetVariableDesignerViewType(0, 7);
    walker->SetVariableExposedToDesigners(0, false);
    EXPECT_EQ(walker->aVariables.GetValueAt(0).iDesignerFlags, AIVariableTemplate::kDesignerFlagHidden);
    walker->SetVariableExposedToDesigners(0, true);
    EXPECT_EQ(walker->aVariables.GetValueAt(0).iDesignerFlags, 0u);

    AIVariable::Table items;
    AIVariable one;
    one.SetNumberValue(1);
    items.Add(one);
    walker->SetVariableTableInitValue(1, &items);
    items[0].SetNumberValue(5);
    const AIVariable::Table* held = walker->aVariables.GetValueAt(1).oInitValue.GetTableValue();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ((*held)[0].GetNumberValue(), 1.0f) << "the template holds copies";
    walker->SetVariableTableInitValue(1, walker->aVariables.GetValueAt(1).oInitValue.GetTableValue());
    EXPECT_EQ(walker->aVariables.GetValueAt(1).oInitValue.GetTableValue()->GetCount(), 1u);

    walker->ClearFlags(Resource::kFlagModified);
    walker->RemoveVariable(String("speed"));
    EXPECT_TRUE(walker->HasBeenModified());
    EXPECT_EQ(walker->aVariables.GetCount(), 1u);
}

}  // namespace
