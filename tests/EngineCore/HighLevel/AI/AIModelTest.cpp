/*
 * Checks AI models through the engine's own objects: members are added, saved, loaded and
 * duplicated, and the outcome is read back from the model, from the scripts in a resource factory
 * and from files in a temporary folder. Tests that touch a model first build a ModelWorld, which
 * puts that factory, a file manager, a work path and the editor mode into the kernel singleton and
 * takes them out at the end. The file tests also write model files by hand through File, so that
 * older, newer and damaged layouts reach Load beside what Save produces. Two globals count script
 * creations and can make one of them fail; ModelWorld resets both, so set the failure point after
 * building it.
 */
#include "EngineCore/HighLevel/AI/AIModel.h"

#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using FileManagerTestSupport::ReadFile;
using FileManagerTestSupport::TempFolder;

namespace {

// Scripts made so far, and the creation at which the factory fails (0: never).
int gCreated = 0;
int gFailAt = 0;

// Stands in for the factory's script creator. The out pointer is cleared first, so both failing
// paths leave the caller with null rather than a stale resource.
bool CountingScriptCreator(Resource*& resource) {
    resource = nullptr;
    // The count goes up before the comparison, so the first creation is number 1 and a gFailAt of
    // 0 matches none. A refused creation still counts: with gFailAt = 2 the second request fails
    // and a third would succeed.
    if (++gCreated == gFailAt) return false;
    Script* script = nullptr;
    if (!Script::Create(script)) return false;
    resource = script;
    return true;
}

// An editor kernel with a resource factory whose scripts are counted, saving into a fresh work folder.
struct ModelWorld {
    // The kernel is shared by the whole process and is left pointing at members of this object, so
    // two worlds must not be alive at once: the second would overwrite the first one's pointers,
    // and its destructor would null them.
    ModelWorld() {
        gCreated = 0;
        gFailAt = 0;
        oFactory.SetResourceCreator(Resource::kTypeScript, CountingScriptCreator);
        Kernel* kernel = Kernel::GetInstance();
        iOldMode = kernel->iMode;
        // Editing is what most of these tests exercise; Duplicate, for one, refuses to work in
        // runtime mode. The old mode is saved just above, so a test may change the mode freely and
        // the destructor still restores it.
        kernel->iMode = Kernel::kModeEditor;
        kernel->pResourceFactory = &oFactory;
        kernel->pFileManager = &oManager;
        kernel->SetWorkPath(String((oFolder.Path() + "/").c_str()));
        // Saving writes into the scripts folder; it does not make it.
        FileManagerTestSupport::WriteFile(oFolder / "Resources/Scripts/.keep", "");
        FileManagerTestSupport::WriteFile(oFolder / "Resources/AIModels/.keep", "");
    }
    // The models go first, while the kernel still points at the factory and file manager, because
    // releasing a model can release its scripts. The members themselves are destroyed after this
    // body has run.
    ~ModelWorld() {
        for (AIModel* model : aModels) model->Release();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pResourceFactory = nullptr;
        kernel->pFileManager = nullptr;
        kernel->SetWorkPath(String());
        kernel->iMode = iOldMode;
    }
    // The world owns the reference that Create returns and drops it in its destructor, so callers
    // must not release the model. A fresh object is made even when the name is in use, which lets
    // a second "Hero" load the file that the first one saved.
    AIModel* Model(const char* name) {
        AIModel* model = nullptr;
        AIModel::Create(model);
        model->SetName(String(name));
        aModels.push_back(model);
        return model;
    }
    // Gives null when the factory knows no script of that name, which is how the tests see that a
    // script was released. The lookup adds no reference: the first test still counts exactly 1
    // after it.
    Script* FindScript(const char* name) { return static_cast<Script*>(oFactory.SearchResource(Resource::kTypeScript, String(name))); }

    TempFolder oFolder;
    FileManager oManager;
    ResourceFactory oFactory;
    Kernel::Mode iOldMode;
    std::vector<AIModel*> aModels;
};

std::string Rule() { return std::string(80, '-') + "\n"; }

// Keeps the order of the array, so comparing the result checks the order in which references were
// collected as well as their names.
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
    // The parameters are put between "( " and " )", so an empty list leaves two spaces in a
    // handler, "(  )", and "nDamage" gives "( nDamage )". A function has no parameter text and
    // shows a single space. The given body stands between two lines that hold just a tab.
    const std::string expected = Rule() + "--  Handler.......... : onInit\n" + "--  Author........... : Ada\n" +
                                 "--  Description...... : \n" + Rule() + "\n" + Rule() +
                                 "function Walker.onInit (  )\n" + Rule() + "\t\n\tx = 1\n\t\n" + Rule() + "end\n" +
                                 Rule();
    EXPECT_EQ(std::string(script->GetText().CStr()), expected);
    EXPECT_EQ(ReadFile(w.oFolder / "Resources/Scripts/Walker_Handler_onInit.lua"), expected) << "saved at once";
    // Adding a member saves its script straight away, so the script is unmodified, but the model
    // file is left for a later Save, so the model is marked modified.
    EXPECT_FALSE(script->GetFlags() & Resource::kFlagModified);
    EXPECT_EQ(script->GetRefCount(), 1u) << "the handler holds the only reference";
    EXPECT_EQ(walker->aHandlers.GetValueAt(0).iHandlerFlags, 0u);
    EXPECT_TRUE(walker->GetFlags() & Resource::kFlagModified);

    ASSERT_TRUE(walker->AddFunction(String("jump"), String("Ada"), String("")));
    const std::string function(w.FindScript("Walker_Function_jump")->GetText().CStr());
    EXPECT_NE(function.find("--  Function......... : jump\n"), std::string::npos);
    EXPECT_NE(function.find("function Walker.jump ( )\n" + Rule() + "\t\n\t\n" + Rule()), std::string::npos);

    // One state makes three scripts, with the suffixes _onEnter, _onLoop and _onLeave. The last
    // three arguments are their bodies in that same order.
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
    // An unchanged count shows that the names are refused before a script is made. Scripts that
    // were made and then released would also be gone from the factory, but would have raised the
    // counter.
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
    // No script has been made in this world yet, so the failure hits the second of the three
    // scripts the state needs. The first one exists by then and has to be given back, or it would
    // stay in the factory with no member holding it.
    gFailAt = 2;
    EXPECT_FALSE(walker->AddState(String("Idle"), String(""), String(""), String(""), String("")));
    EXPECT_EQ(walker->aStates.GetCount(), 0u);
    EXPECT_EQ(w.FindScript("Walker_State_Idle_onEnter"), nullptr) << "the one made was released";
    // An addition that fails is not an edit: the model has neither the state nor the modified
    // mark.
    EXPECT_FALSE(walker->GetFlags() & Resource::kFlagModified);
}

// The Lua name is what follows the last slash, and what stands before it is one single namespace,
// not split further: "x/y/Walker" gives "Walker" and "x/y". A leading slash gives one empty
// namespace, while a name with no slash gives none.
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

// The names of the engine's own handlers are refused and the match is exact, so "oninit" and
// "onInitX" both pass as custom names. The empty string passes too, although AddHandler refuses
// it, so a caller that needs a usable name must check for emptiness separately.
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
    // The enter script gets an empty body and the leave script just a Lua comment; both must count
    // as empty. The loop script has a real body, but it is taken away below, since a part with no
    // script must count as empty too.
    ASSERT_TRUE(walker->AddState(String("Idle"), String(""), String(""), String("\tx = 1\n"), String("-- nothing\n")));
    ASSERT_TRUE(walker->AddHandler(String("onInit"), String(""), false, String(""), String("\ty = 2\n")));
    ASSERT_TRUE(walker->AddHandler(String("onEnterFrame"), String(""), false, String(""), String("")));
    AIState& idle = walker->aStates.GetValueAt(0);
    idle.SetOnLoopScript(nullptr);
    // The bits and the modified mark are cleared by hand, so that whatever is seen afterwards
    // comes from Optimize alone.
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
    // The bits are worked out anew on each run rather than added to the old ones: the enter bit
    // set by the first run goes away and the other two stay.
    walker->Optimize();
    EXPECT_EQ(idle.iEmptyFlags, AIState::kEmptyOnLoop | AIState::kEmptyOnLeave);
}

TEST(AIModel, ModifiedStateAndReferencedScripts) {
    ModelWorld w;
    AIModel* walker = w.Model("Walker");
    ASSERT_TRUE(walker->AddState(String("Idle"), String(""), String(""), String(""), String("")));
    ASSERT_TRUE(walker->AddHandler(String("onInit"), String(""), false, String(""), String("")));
    walker->ClearFlags(Resource::kFlagModified);

    // Takes the index of a state but stores its name, and does not mark the model as modified,
    // unlike the flag setter below.
    walker->SetStateAsInitial(0);
    EXPECT_STREQ(walker->sInitialState.CStr(), "Idle");
    EXPECT_FALSE(walker->HasBeenModified());
    walker->SetAutoDisableWhenObjectInvisible(true);
    EXPECT_EQ(walker->GetModelFlags(), AIModel::kFlagAutoDisableWhenObjectInvisible);
    EXPECT_TRUE(walker->HasBeenModified());
    walker->ClearFlags(Resource::kFlagModified);
    // HasBeenModified looks at the model's scripts as well as its own flag, whereas GetFlags tells
    // of the model alone. The tests choose between the two for that reason.
    w.FindScript("Walker_State_Idle_onLoop")->SetFlags(Resource::kFlagModified);
    EXPECT_TRUE(walker->HasBeenModified()) << "a modified script counts";

    Array<ResourceRef, 0> references;
    // With the third argument true the search returns just the modified script, here the loop
    // script marked above, though the model holds four.
    EXPECT_TRUE(walker->SearchReferencedResources(Resource::kTypeAll, references, true, false));
    EXPECT_EQ(Names(references), std::vector<std::string>{"Walker_State_Idle_onLoop"});
    // The same array is passed again without being emptied. The loop script already in it keeps
    // its place and is not repeated; the enter, leave and handler scripts are appended behind it.
    EXPECT_TRUE(walker->SearchReferencedResources(Resource::kTypeScript, references, false, false));
    EXPECT_EQ(Names(references), (std::vector<std::string>{"Walker_State_Idle_onLoop", "Walker_State_Idle_onEnter",
                                                           "Walker_State_Idle_onLeave", "Walker_Handler_onInit"}));
    // The result tells whether something was added, not whether something matches: all four
    // scripts are in the array by now, so the answer is false.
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
    // The name of the initial state can thus outlive the state in memory. Loading is stricter: a
    // name in the file that matches no state is replaced by an empty one, as the version test
    // shows.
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
    // A variable added with nothing but a name starts as a number, so its number value can be set
    // without choosing a type first.
    EXPECT_EQ(walker->aVariables.GetValueAt(0).oInitValue.GetType(), AIVariable::kTypeNumber);
    walker->SetVariableNumberInitValue(0, 2.5f);
    walker->SetVariableDesignerViewType(0, 7);
    // Exposure is stored the other way round: false sets the hidden flag and true clears it, so
    // flags of 0 mean that designers see the variable.
    walker->SetVariableExposedToDesigners(0, false);
    EXPECT_EQ(walker->aVariables.GetValueAt(0).iDesignerFlags, AIVariableTemplate::kDesignerFlagHidden);
    walker->SetVariableExposedToDesigners(0, true);
    EXPECT_EQ(walker->aVariables.GetValueAt(0).iDesignerFlags, 0u);

    AIVariable::Table items;
    AIVariable one;
    one.SetNumberValue(1);
    items.Add(one);
    walker->SetVariableTableInitValue(1, &items);
    // Changes the caller's table after it was handed over. The template must still read 1 and not
    // 5, which it would show if it shared the items.
    items[0].SetNumberValue(5);
    const AIVariable::Table* held = walker->aVariables.GetValueAt(1).oInitValue.GetTableValue();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ((*held)[0].GetNumberValue(), 1.0f) << "the template holds copies";
    // Hands the variable its own table. A setter that emptied the old value before copying the new
    // one would end with 0 items here instead of 1.
    walker->SetVariableTableInitValue(1, walker->aVariables.GetValueAt(1).oInitValue.GetTableValue());
    EXPECT_EQ(walker->aVariables.GetValueAt(1).oInitValue.GetTableValue()->GetCount(), 1u);

    walker->ClearFlags(Resource::kFlagModified);
    walker->RemoveVariable(String("speed"));
    EXPECT_TRUE(walker->HasBeenModified());
    EXPECT_EQ(walker->aVariables.GetCount(), 1u);
}

// ---------------------------------------------------------------------------
// The model file

std::string ModelPath(ModelWorld& w, const char* name) {
    return w.oFolder / (std::string("Resources/AIModels/") + name + ".aim");
}

// Writes a model file of `version` whose body `body` writes, through the engine's own writer.
void WriteModelFile(ModelWorld& w, const char* name, u8 version, const std::function<void(File&)>& body) {
    File file;
    // A failed ASSERT in a helper leaves just the helper: the test goes on without a body having
    // been written, and later checks may fail as a consequence.
    ASSERT_TRUE(file.OpenForSave(ModelPath(w, name).c_str(), true, 256));
    // The version goes into the header, from which Load picks its layout. The body is written as
    // given, so the caller must make it match that version.
    Resource::WriteFileHeader(file, Resource::kHeaderKindX, version);
    body(file);
    file.Close();
}

// One record: a section holding what `fields` writes.
void Record(File& file, const std::function<void(File&)>& fields) {
    // The section marks where the record ends, so a reader can go on to the next one even if this
    // one holds fields it does not know. Sections nest: the items of a table variable are records
    // inside the variable's own record.
    file.BeginWriteSection();
    fields(file);
    file.EndWriteSection();
}

// Measures the header by writing one to a scratch file, so the tests need no fixed number. The
// test of cut files uses the result for a version 1 file as well, so it relies on the header being
// equally long in both versions.
u32 HeaderSize(ModelWorld& w) {
    File file;
    file.OpenForSave((w.oFolder / "header").c_str(), true, 16);
    Resource::WriteFileHeader(file, Resource::kHeaderKindX, AIModel::kFileVersion);
    return file.GetStream().GetSize();
}

// The reference points into the model's own table, so use it at once and do not keep it across
// changes to the variables.
const AIVariable& InitValue(AIModel* model, const char* name) {
    u32 index = 0;
    EXPECT_TRUE(model->aVariables.SearchIndex(String(name), index)) << name;
    return model->aVariables.GetValueAt(index).oInitValue;
}

TEST(AIModelFile, EmptyModelIsTheHeaderAndSixWords) {
    ModelWorld w;
    AIModel* model = w.Model("Empty");
    model->SetFlags(Resource::kFlagModified);
    ASSERT_TRUE(model->Save());
    EXPECT_FALSE(model->HasBeenModified());
    const std::string bytes = ReadFile(ModelPath(w, "Empty"));
    // The six words of 4 bytes are the flags, the counts of variables, functions and states, the
    // name of the initial state and the count of handlers. The empty name also takes 4 zero bytes,
    // which makes 6 * 4 = 24.
    EXPECT_EQ(bytes.size(), HeaderSize(w) + 24u);
    EXPECT_EQ(bytes.substr(HeaderSize(w)), std::string(24, '\0'));
}

TEST(AIModelFile, SaveLoadSaveIsByteIdentical) {
    ModelWorld w;
    AIModel* hero = w.Model("Hero");
    // The extra bit 0x100 is set so that the comparison after loading shows the whole flags word
    // being kept, not just the flag that has a name here.
    hero->iModelFlags = AIModel::kFlagAutoDisableWhenObjectInvisible | 0x100;
    const char* names[] = {"number", "text", "flag", "list", "map", "doc", "target", "none"};
    for (const char* name : names) hero->aVariables.AddEmpty(String(name));
    // Looks the position up at each use, so the calls below do not depend on where the table puts
    // a new name.
    auto at = [&](const char* name) {
        u32 index = 0;
        hero->aVariables.SearchIndex(String(name), index);
        return index;
    };
    hero->SetVariableNumberInitValue(at("number"), 2.5f);
    hero->SetVariableDescription(at("number"), String("how fast"));
    hero->SetVariableDesignerViewType(at("number"), 3);
    hero->SetVariableDesignerViewParams(at("number"), String("0;10"));
    hero->SetVariableExposedToDesigners(at("number"), false);
    hero->SetVariableStringInitValue(at("text"), String("hello"));
    hero->SetVariableBooleanInitValue(at("flag"), true);
    AIVariable::Table items;
    AIVariable item;
    item.SetStringValue(String("a"));
    items.Add(item);
    item.SetNumberValue(4);
    items.Add(item);
    hero->SetVariableTableInitValue(at("list"), &items);
    // Setting the type gives the variable an empty value of that type, which the following lines
    // fill through the pointer it returns. The entry added here is one that Save leaves out, so
    // the copy must come back with a map of 0 entries.
    hero->SetVariableType(at("map"), AIVariable::kTypeHashtable);
    AIVariable entry;
    entry.SetNumberValue(1);
    hero->aVariables.GetValueAt(at("map")).oInitValue.GetHashTableValue()->Add(String("k"), entry);
    hero->SetVariableType(at("doc"), AIVariable::kTypeXML);
    ASSERT_TRUE(hero->aVariables.GetValueAt(at("doc")).oInitValue.GetXMLObjectValue()->CreateFromString("<a b=\"1\"/>"));
    hero->SetVariableType(at("target"), AIVariable::kTypeObject);
    hero->SetVariableType(at("none"), AIVariable::kTypeNil);
    ASSERT_TRUE(hero->AddFunction(String("jump"), String("me"), String("")));
    ASSERT_TRUE(hero->AddState(String("Idle"), String("me"), String(""), String("x = 1\n"), String("")));
    ASSERT_TRUE(hero->AddHandler(String("onPing"), String(""), true, String("me"), String("y = 2\n")));
    hero->SetStateAsInitial(0);
    ASSERT_TRUE(hero->Save());
    const std::string first = ReadFile(ModelPath(w, "Hero"));

    // A second object of the same name reads the file just written. The first model stays alive
    // and holds the scripts, so the copy finds them in the factory, and its members can be
    // compared with FindScript.
    AIModel* copy = w.Model("Hero");
    ASSERT_TRUE(copy->Load());
    EXPECT_EQ(copy->iModelFlags, hero->iModelFlags);
    EXPECT_EQ(copy->aVariables.GetCount(), 8u);
    EXPECT_EQ(InitValue(copy, "number").GetNumberValue(), 2.5f);
    EXPECT_EQ(InitValue(copy, "text").GetStringValue(), String("hello"));
    EXPECT_TRUE(InitValue(copy, "flag").GetBooleanValue());
    ASSERT_NE(InitValue(copy, "list").GetTableValue(), nullptr);
    EXPECT_EQ(InitValue(copy, "list").GetTableValue()->GetCount(), 2u);
    ASSERT_NE(InitValue(copy, "map").GetHashTableValue(), nullptr);
    EXPECT_EQ(InitValue(copy, "map").GetHashTableValue()->GetCount(), 0u) << "hash table entries are not kept";
    ASSERT_NE(InitValue(copy, "doc").GetXMLObjectValue(), nullptr);
    EXPECT_FALSE(InitValue(copy, "doc").GetXMLObjectValue()->IsEmpty());
    EXPECT_EQ(InitValue(copy, "target").GetType(), AIVariable::kTypeObject);
    EXPECT_EQ(InitValue(copy, "none").GetType(), AIVariable::kTypeNil);
    u32 index = 0;
    ASSERT_TRUE(copy->aVariables.SearchIndex(String("number"), index));
    const AIVariableTemplate& number = copy->aVariables.GetValueAt(index);
    EXPECT_EQ(number.sDescription, String("how fast"));
    EXPECT_EQ(number.iDesignerViewType, 3u);
    EXPECT_EQ(number.iDesignerFlags, AIVariableTemplate::kDesignerFlagHidden);
    EXPECT_EQ(number.sDesignerViewParams, String("0;10"));
    ASSERT_EQ(copy->aFunctions.GetCount(), 1u);
    EXPECT_EQ(copy->aFunctions.GetValueAt(0).pScript, w.FindScript("Hero_Function_jump"));
    ASSERT_EQ(copy->aStates.GetCount(), 1u);
    EXPECT_EQ(copy->aStates.GetValueAt(0).pOnLeaveScript, w.FindScript("Hero_State_Idle_onLeave"));
    // Just the loop script was given a body, so the enter and leave bits are set and the loop bit
    // is not.
    EXPECT_EQ(copy->aStates.GetValueAt(0).iEmptyFlags, AIState::kEmptyOnEnter | AIState::kEmptyOnLeave);
    EXPECT_EQ(copy->sInitialState, String("Idle"));
    ASSERT_EQ(copy->aHandlers.GetCount(), 1u);
    EXPECT_EQ(copy->aHandlers.GetValueAt(0).iHandlerFlags, AIHandler::kFlagCustom);
    EXPECT_NE(copy->aHandlers.GetValueAt(0).pScript, nullptr);

    // Writes over the file the copy was loaded from. A field that Load dropped or changed would
    // make the bytes differ from the first save; the map entries do not, since neither save writes
    // them.
    ASSERT_TRUE(copy->Save());
    EXPECT_EQ(ReadFile(ModelPath(w, "Hero")), first);
}

// The current layout of every version from 5 on, with what each version adds; version 10 appends a field to every
// record that this reader does not know.
void WriteCurrentLayout(File& f, u8 version) {
    // Adds a word that the reader does not know when the version is above the current one. Such a
    // file must still load, because the end of the section, not the last known field, decides
    // where the next record starts.
    const auto trailer = [version](File& r) {
        if (version > AIModel::kFileVersion) r << 0xDEADBEEFu;
    };
    // From version 7 on, a variable ends with a view type, a second byte and a parameter text. The
    // test looks for the 5 and the "p", and for 0 and an empty text in versions 5 and 6.
    const auto designer = [version](File& r) {
        if (version >= 7) r << static_cast<u8>(5) << static_cast<u8>(1) << String("p");
    };
    f << 1u;  // flags
    f << 4u;  // variables
    // Type 4 is the table. Its items are in the file from version 6 on, as a count followed by
    // nested records; before that the table loads with 0 items. A variable's type takes four
    // bytes, an item's type just one.
    Record(f, [&](File& r) {
        r << String("list") << 4u << String("items");
        if (version >= 6) {
            r << 1u;
            Record(r, [](File& item) { item << static_cast<u8>(AIVariable::kTypeNumber) << 5.0f; });
        }
        designer(r);
        trailer(r);
    });
    Record(f, [&](File& r) {
        r << String("doc") << 7u << String("");
        if (version >= 8) r << String("<zz/>");
        designer(r);
        trailer(r);
    });
    Record(f, [&](File& r) {
        r << String("flag") << 3u << String("") << static_cast<u8>(2);
        designer(r);
        trailer(r);
    });
    // Stands behind the records whose length changes with the version, so its value 3.0 comes out
    // right only if the reader found the end of each of them.
    Record(f, [&](File& r) {
        r << String("after") << 1u << String("") << 3.0f;
        designer(r);
        trailer(r);
    });
    f << 0u;  // functions
    f << 1u;  // states
    Record(f, [&](File& r) {
        r << String("Idle");
        if (version >= 9) r << static_cast<u8>(AIState::kEmptyOnLoop);
        trailer(r);
    });
    // Version 5 names a state that the file does not contain, so that the same loop also covers an
    // initial state that has to be dropped.
    f << String(version == 5 ? "Missing" : "Idle");
    f << 2u;  // handlers
    Record(f, [&](File& r) {
        r << String("onInit") << static_cast<u8>(AIHandler::kFlagEmpty);
        trailer(r);
    });
    Record(f, [&](File& r) {
        r << String("onPing") << static_cast<u8>(AIHandler::kFlagCustom);
        trailer(r);
    });
}

// Each version gets its own world, so the name "Gates" starts with a fresh folder and factory.
// Version 6, as an example, must give one table item and the initial state "Idle", but no XML
// text, a view type of 0 and no empty bits.
TEST(AIModelFile, VersionGatesOfTheCurrentLayout) {
    for (u8 version = 5; version <= 10; ++version) {
        SCOPED_TRACE(static_cast<int>(version));
        ModelWorld w;
        WriteModelFile(w, "Gates", version, [version](File& f) { WriteCurrentLayout(f, version); });
        AIModel* model = w.Model("Gates");
        ASSERT_TRUE(model->Load());
        EXPECT_EQ(model->iModelFlags, 1u);
        ASSERT_EQ(model->aVariables.GetCount(), 4u);
        EXPECT_EQ(InitValue(model, "list").GetTableValue()->GetCount(), version >= 6 ? 1u : 0u);
        String text;
        InitValue(model, "doc").GetXMLObjectValue()->DumpToString(text);
        EXPECT_EQ(std::string(text.CStr()).find("<zz") != std::string::npos, version >= 8);
        EXPECT_TRUE(InitValue(model, "flag").GetBooleanValue()) << "any nonzero byte is true";
        EXPECT_EQ(InitValue(model, "after").GetNumberValue(), 3.0f) << "each record is read apart";
        u32 index = 0;
        ASSERT_TRUE(model->aVariables.SearchIndex(String("after"), index));
        EXPECT_EQ(model->aVariables.GetValueAt(index).iDesignerViewType, version >= 7 ? 5u : 0u);
        EXPECT_EQ(model->aVariables.GetValueAt(index).sDesignerViewParams, String(version >= 7 ? "p" : ""));
        ASSERT_EQ(model->aStates.GetCount(), 1u);
        EXPECT_EQ(model->aStates.GetValueAt(0).iEmptyFlags, version >= 9 ? static_cast<u32>(AIState::kEmptyOnLoop) : 0u);
        EXPECT_EQ(model->sInitialState, String(version == 5 ? "" : "Idle")) << "an unknown initial state is none";
        ASSERT_EQ(model->aHandlers.GetCount(), 2u);
        ASSERT_TRUE(model->aHandlers.SearchIndex(String("onPing"), index));
        EXPECT_EQ(model->aHandlers.GetValueAt(index).iHandlerFlags, AIHandler::kFlagCustom);
        EXPECT_FALSE(model->HasBeenModified());
    }
}

// The older layout (versions 1 to 4): six lists, base and meta, under the older script names.
void WriteOlderLayout(File& f, u8 version) {
    // Version 1 records carry further texts after the name: four for a state, one for a function
    // or handler. The flags byte of a handler starts with version 3, so the two never occur in the
    // same record.
    const bool extras = version <= 1;
    if (version >= 4) f << 1u;
    f << 1u;  // base variables
    // This layout has one more byte between the description and the value than the current one.
    // Taking it for part of the value would spoil the 2.5 that the test expects.
    Record(f, [](File& r) { r << String("speed") << 1u << String("") << static_cast<u8>(9) << 2.5f; });
    f << 1u;  // base functions
    Record(f, [&](File& r) {
        r << String("go") << static_cast<u8>(0);
        if (extras) r << String("old");
    });
    f << 1u;  // base states
    Record(f, [&](File& r) {
        r << String("Idle");
        if (extras) r << String("a") << String("b") << String("c") << String("d");
    });
    f << String("Idle");
    f << 1u;  // meta variables
    // Uses the name "speed" again, this time as a boolean. When the two lists are merged the
    // number read first must stay, so the model ends with one variable holding 2.5.
    Record(f, [](File& r) { r << String("speed") << 3u << String("") << static_cast<u8>(0) << static_cast<u8>(1); });
    f << 1u;  // meta functions
    Record(f, [&](File& r) {
        r << String("help");
        if (extras) r << String("old");
    });
    f << 2u;  // meta handlers
    // One name is the engine's own and the other is custom. Versions 1 and 2 store no flags, so
    // the loader has to tell them apart by name: onInit gets 0 and onPickUp gets the custom flag.
    // From version 3 on the stored byte is taken as it stands.
    for (const char* name : {"onInit", "onPickUp"}) {
        Record(f, [&](File& r) {
            r << String(name);
            if (extras) r << String("old");
            if (version >= 3) r << static_cast<u8>(AIHandler::kFlagEmpty);
        });
    }
}

void WriteOlderScripts(ModelWorld& w, const char* model) {
    // The list mirrors the members that WriteOlderLayout writes: one function and one state from
    // the base lists, one function and two handlers from the meta lists. Change both together, or
    // members will load without their scripts.
    for (const char* member : {"BaseFunction_go", "BaseState_Idle_onEnter", "BaseState_Idle_onLoop",
                               "BaseState_Idle_onLeave", "MetaFunction_help", "MetaHandler_onInit",
                               "MetaHandler_onPickUp"}) {
        FileManagerTestSupport::WriteFile(
            w.oFolder / (std::string("Resources/Scripts/") + model + "_" + member + ".lua"), "-- old\n");
    }
}

TEST(AIModelFile, OlderLayoutAtRunTime) {
    for (u8 version = 1; version <= 4; ++version) {
        SCOPED_TRACE(static_cast<int>(version));
        ModelWorld w;
        // Switched after the world is built, because the constructor sets editor mode. The
        // destructor restores the mode from before the test.
        Kernel::GetInstance()->iMode = Kernel::kModeRuntime;
        WriteOlderScripts(w, "Old");
        WriteModelFile(w, "Old", version, [version](File& f) { WriteOlderLayout(f, version); });
        const std::string before = ReadFile(ModelPath(w, "Old"));
        AIModel* model = w.Model("Old");
        // Starts with a value that the file does not hold, which separates a flags word that was
        // read (1) from one that was left alone (7).
        model->iModelFlags = 7;
        ASSERT_TRUE(model->Load());
        EXPECT_EQ(model->iModelFlags, version >= 4 ? 1u : 7u) << "no flags word before version 4";
        ASSERT_EQ(model->aVariables.GetCount(), 1u) << "base and meta lists merge, the first name wins";
        EXPECT_EQ(InitValue(model, "speed").GetNumberValue(), 2.5f);
        EXPECT_EQ(model->aFunctions.GetCount(), 2u);
        u32 index = 0;
        ASSERT_TRUE(model->aFunctions.SearchIndex(String("go"), index));
        EXPECT_EQ(model->aFunctions.GetValueAt(index).pScript, w.FindScript("Old_BaseFunction_go"));
        ASSERT_EQ(model->aStates.GetCount(), 1u);
        EXPECT_EQ(model->aStates.GetValueAt(0).pOnLoopScript, w.FindScript("Old_BaseState_Idle_onLoop"));
        // Needed beside the comparison above, which would also hold if the member had no script
        // and the factory found none.
        EXPECT_NE(model->aStates.GetValueAt(0).pOnLoopScript, nullptr);
        EXPECT_EQ(model->sInitialState, String("Idle"));
        ASSERT_TRUE(model->aHandlers.SearchIndex(String("onInit"), index));
        EXPECT_EQ(model->aHandlers.GetValueAt(index).iHandlerFlags, version >= 3 ? static_cast<u32>(AIHandler::kFlagEmpty) : 0u);
        EXPECT_NE(model->aHandlers.GetValueAt(index).pScript, nullptr);
        ASSERT_TRUE(model->aHandlers.SearchIndex(String("onPickUp"), index));
        EXPECT_EQ(model->aHandlers.GetValueAt(index).iHandlerFlags,
                  static_cast<u32>(version >= 3 ? AIHandler::kFlagEmpty : AIHandler::kFlagCustom));
        EXPECT_EQ(ReadFile(ModelPath(w, "Old")), before) << "the player writes no converted file";
    }
}

TEST(AIModelFile, OlderFileInEditingModeStaysWhenItsScriptsCannotBeCarriedOver) {
    ModelWorld w;
    WriteOlderScripts(w, "Old");
    // Takes away one of the seven scripts. That is enough to keep the file as it was: the load
    // succeeds and both functions are in the model, but nothing is rewritten on disk and the model
    // is not marked modified.
    std::remove((w.oFolder / "Resources/Scripts/Old_MetaFunction_help.lua").c_str());
    WriteModelFile(w, "Old", 3, [](File& f) { WriteOlderLayout(f, 3); });
    const std::string before = ReadFile(ModelPath(w, "Old"));
    AIModel* model = w.Model("Old");
    ASSERT_TRUE(model->Load());
    EXPECT_EQ(model->aFunctions.GetCount(), 2u) << "a member without its script is still there";
    EXPECT_EQ(ReadFile(ModelPath(w, "Old")), before);
    EXPECT_FALSE(model->HasBeenModified());
}

TEST(AIModelFile, DuplicateNamesKeepTheFirstRecord) {
    ModelWorld w;
    ASSERT_TRUE(w.Model("Dup")->AddFunction(String("f"), String("me"), String("")));
    Script* script = w.FindScript("Dup_Function_f");
    ASSERT_NE(script, nullptr);
    // The first "Dup" model stays alive and holds the script, so this is the count to measure
    // from. The model loaded below may add exactly one reference; a second would mean that the
    // dropped duplicate record still holds the script.
    const u32 references = script->GetRefCount();
    WriteModelFile(w, "Dup", AIModel::kFileVersion, [](File& f) {
        f << 0u << 2u;
        for (float value : {1.0f, 2.0f}) {
            Record(f, [&](File& r) { r << String("v") << 1u << String("") << value << u8(0) << u8(0) << String(""); });
        }
        f << 2u;
        for (int n = 0; n < 2; ++n) Record(f, [](File& r) { r << String("f"); });
        f << 0u << String("") << 2u;
        // The two handlers share a name but carry different flags, 2 and 4, so the value found
        // after loading tells which record was kept.
        for (u8 flags : {u8(2), u8(4)}) Record(f, [&](File& r) { r << String("h") << flags; });
    });
    AIModel* model = w.Model("Dup");
    ASSERT_TRUE(model->Load());
    EXPECT_EQ(InitValue(model, "v").GetNumberValue(), 1.0f);
    ASSERT_EQ(model->aFunctions.GetCount(), 1u);
    EXPECT_EQ(model->aFunctions.GetValueAt(0).pScript, script);
    EXPECT_EQ(script->GetRefCount(), references + 1) << "only the kept member holds the script";
    ASSERT_EQ(model->aHandlers.GetCount(), 1u);
    EXPECT_EQ(model->aHandlers.GetValueAt(0).iHandlerFlags, 2u);

    // Loading again without emptying keeps the variables read first and replaces the other members.
    model->SetVariableNumberInitValue(0, 9.0f);
    model->RemoveHandler(String("h"));
    model->aFunctions.AddEmpty(String("extra"));
    ASSERT_TRUE(model->Load());
    EXPECT_EQ(InitValue(model, "v").GetNumberValue(), 9.0f);
    EXPECT_EQ(model->aFunctions.GetCount(), 1u);
    EXPECT_EQ(model->aHandlers.GetCount(), 1u);
    EXPECT_EQ(script->GetRefCount(), references + 1);
    // Reload empties first.
    ASSERT_TRUE(model->Reload());
    // Reload drops the variables before reading, so the 9.0 set by hand gives way to the 1.0 in
    // the file.
    EXPECT_EQ(InitValue(model, "v").GetNumberValue(), 1.0f);
}

TEST(AIModelFile, DamagedFilesFailCleanly) {
    ModelWorld w;
    WriteModelFile(w, "Full", AIModel::kFileVersion, [](File& f) { WriteCurrentLayout(f, AIModel::kFileVersion); });
    WriteModelFile(w, "Older", 1, [](File& f) { WriteOlderLayout(f, 1); });
    const u32 header = HeaderSize(w);
    // The player keeps every file it loaded in the file manager's precache and serves that name from memory
    // afterwards, so each cut gets a name of its own.
    u32 cuts = 0;
    for (Kernel::Mode mode : {Kernel::kModeEditor, Kernel::kModeRuntime}) {
        Kernel::GetInstance()->iMode = mode;
        for (const char* name : {"Full", "Older"}) {
            const std::string whole = ReadFile(ModelPath(w, name));
            // Tries each length from 0 up to one byte short of the whole file, in both modes and
            // for both layouts.
            for (size_t length = 0; length < whole.size(); ++length) {
                const std::string cut = "Cut" + std::to_string(++cuts);
                FileManagerTestSupport::WriteFile(ModelPath(w, cut.c_str()), whole.substr(0, length));
                // Made and released inside the loop rather than through the world, which would
                // keep a model for each cut alive until the test ends.
                AIModel* model = nullptr;
                AIModel::Create(model);
                model->SetName(String(cut.c_str()));
                // A cut inside the header must fail, but one behind it still counts as loaded: the
                // model then has what could be read. With a header of N bytes, lengths 0 to N - 1
                // fail and N and above succeed.
                EXPECT_EQ(model->Load(), length >= header) << name << " cut at " << length << " in mode " << mode;
                model->Release();
            }
        }
    }
    // Back to editor mode, since the file "Huge" is written anew for each offset under one name,
    // and the player would serve the first version from its memory.
    Kernel::GetInstance()->iMode = Kernel::kModeEditor;
    // A count no file can hold, at each list: nothing of that list is read, and nothing is allocated for it.
    const size_t countOffsets[] = {header + 4, header + 8, header + 12, header + 20};
    for (size_t offset : countOffsets) {
        WriteModelFile(w, "Huge", AIModel::kFileVersion, [](File& f) { f << 0u << 0u << 0u << 0u << String("") << 0u; });
        std::string bytes = ReadFile(ModelPath(w, "Huge"));
        // Four bytes of FF read as a count of 4294967295. The load still reports success, with the
        // four lists empty.
        bytes.replace(offset, 4, std::string(4, '\xFF'));
        FileManagerTestSupport::WriteFile(ModelPath(w, "Huge"), bytes);
        AIModel* model = w.Model("Huge");
        EXPECT_TRUE(model->Load());
        EXPECT_EQ(model->aVariables.GetCount() + model->aFunctions.GetCount() + model->aStates.GetCount() +
                      model->aHandlers.GetCount(),
                  0u);
    }
    FileManagerTestSupport::WriteFile(ModelPath(w, "Bad"), "not a model file");
    AIModel* bad = w.Model("Bad");
    // The header is checked before the model is touched, so a file that is refused leaves the
    // model as it was, with this variable still in it.
    bad->aVariables.AddEmpty(String("kept"));
    EXPECT_FALSE(bad->Load());
    EXPECT_EQ(bad->aVariables.GetCount(), 1u);
}

// ---------------------------------------------------------------------------
// Duplication

std::vector<std::string>& DuplicationWarnings() {
    static std::vector<std::string> lines;
    return lines;
}
// Serves as both the warning and the error callback, so the lines of the two kinds end up in one
// list in the order they were logged.
void RecordDuplicationLine(int, const char* text) { DuplicationWarnings().push_back(text); }

// Walker: a function, a state and a handler, saved with their scripts.
AIModel* SavedWalker(ModelWorld& w) {
    AIModel* walker = w.Model("Walker");
    // The body calls through `this` and does not name the model, so changing the declaration is
    // enough for the later check that no copied script contains "Walker.".
    walker->AddFunction(String("jump"), String(""), String("\tthis.leap ( )\n"));
    walker->AddState(String("Idle"), String(""), String("\tx = 1\n"), String(""), String(""));
    walker->AddHandler(String("onInit"), String(""), false, String(""), String(""));
    walker->Save();
    return walker;
}

std::string ScriptFile(ModelWorld& w, const std::string& name) {
    // A file that does not exist reads as "<missing>", which the tests compare with to show that a
    // script was not written.
    return ReadFile(w.oFolder / ("Resources/Scripts/" + name + ".lua"));
}

// Keeps the first AI model the factory loads alive, so that what Duplicate gave it can be seen afterwards.
void HoldLoadedModel(Resource::Type type, const String& name, void* user) {
    // The user pointer is the address of the test's own variable, so that variable must outlive
    // the callback's registration.
    AIModel*& held = *static_cast<AIModel**>(user);
    if (type != Resource::kTypeAIModel || held) return;
    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    held = static_cast<AIModel*>(factory->SearchResource(type, name));
    // The lookup takes no reference, so without this one the model could be gone once Duplicate
    // lets go of it. The test has to release it.
    held->AddRef();
}

TEST(AIModelDuplicate, ACopyTakesEveryScriptUnderTheNewNameDeclaredOnTheNewModel) {
    ModelWorld w;
    AIModel* held = nullptr;
    // SavedWalker makes its model directly and not through the factory, so the first AI model
    // reported here is the one that Duplicate loads under the new name.
    w.oFactory.SetResourceLoadedCallback(HoldLoadedModel, &held);
    AIModel* walker = SavedWalker(w);
    const std::string walkerFile = ReadFile(ModelPath(w, "Walker"));
    const std::string walkerEnter = ScriptFile(w, "Walker_State_Idle_onEnter");

    ASSERT_TRUE(walker->Duplicate(String("Runner")));
    EXPECT_EQ(ReadFile(ModelPath(w, "Runner")), walkerFile) << "the model file is copied as it stands";
    const char* const members[] = {"State_Idle_onEnter", "State_Idle_onLoop", "State_Idle_onLeave", "Function_jump",
                                   "Handler_onInit"};
    for (const char* member : members) {
        const std::string text = ScriptFile(w, std::string("Runner_") + member);
        // The line break in front makes sure that the declaration itself was rewritten; a mention
        // inside a comment line would not match.
        EXPECT_NE(text.find("\nfunction Runner."), std::string::npos) << member;
        EXPECT_EQ(text.find("Walker."), std::string::npos) << member;
    }
    EXPECT_NE(ScriptFile(w, "Runner_State_Idle_onEnter").find("\tx = 1\n"), std::string::npos) << "the body stays";
    EXPECT_EQ(ScriptFile(w, "Walker_State_Idle_onEnter"), walkerEnter) << "the original is untouched";
    EXPECT_EQ(walker->aStates.GetValueAt(0).pOnEnterScript, w.FindScript("Walker_State_Idle_onEnter"));
    // The new model as Duplicate left it: each member holds the script of its own part.
    ASSERT_NE(held, nullptr);
    EXPECT_STREQ(held->GetName().CStr(), "Runner");
    ASSERT_EQ(held->aStates.GetCount(), 1u);
    const AIState& idle = held->aStates.GetValueAt(0);
    ASSERT_NE(idle.pOnEnterScript, nullptr);
    EXPECT_STREQ(idle.pOnEnterScript->GetName().CStr(), "Runner_State_Idle_onEnter");
    EXPECT_STREQ(idle.pOnLoopScript->GetName().CStr(), "Runner_State_Idle_onLoop");
    EXPECT_STREQ(idle.pOnLeaveScript->GetName().CStr(), "Runner_State_Idle_onLeave");
    EXPECT_NE(std::string(idle.pOnEnterScript->GetText().CStr()).find("function Runner.Idle_onEnter"), std::string::npos);
    EXPECT_STREQ(held->aHandlers.GetValueAt(0).pScript->GetName().CStr(), "Runner_Handler_onInit");
    // Unregistered before the reference is dropped, so the second duplication below is not
    // reported into `held`, which is about to be released.
    w.oFactory.SetResourceLoadedCallback(nullptr, nullptr);
    held->Release();

    // The same copy made through the factory, which hands back the new model along with a
    // reference that the test must release.
    AIModel* runner = static_cast<AIModel*>(
        w.oFactory.DuplicatePersistantResource(Resource::kTypeAIModel, String("Walker"), String("Sprinter")));
    ASSERT_NE(runner, nullptr);
    ASSERT_EQ(runner->aStates.GetCount(), 1u);
    Script* enter = runner->aStates.GetValueAt(0).pOnEnterScript;
    ASSERT_NE(enter, nullptr);
    EXPECT_STREQ(enter->GetName().CStr(), "Sprinter_State_Idle_onEnter");
    EXPECT_NE(std::string(enter->GetText().CStr()).find("function Sprinter.Idle_onEnter"), std::string::npos);
    u32 index = 0;
    ASSERT_TRUE(runner->aFunctions.SearchIndex(String("jump"), index));
    EXPECT_STREQ(runner->aFunctions.GetValueAt(index).pScript->GetName().CStr(), "Sprinter_Function_jump");
    runner->Release();
}

TEST(AIModelDuplicate, FailuresDuplicateNoScript) {
    ModelWorld w;
    AIModel* walker = SavedWalker(w);
    Log::SetWarningCallback(RecordDuplicationLine);
    Log::SetErrorCallback(RecordDuplicationLine);
    DuplicationWarnings().clear();

    // A folder where the copy of the model file would go: nothing can be written there.
    ASSERT_EQ(mkdir(ModelPath(w, "Blocked").c_str(), 0755), 0);
    EXPECT_FALSE(walker->Duplicate(String("Blocked")));
    // The model file is copied first, so when that fails no script may have been written under the
    // new name.
    EXPECT_EQ(ScriptFile(w, "Blocked_Function_jump"), "<missing>");
    EXPECT_FALSE(walker->Duplicate(String("Walker"))) << "a model file is never copied onto itself";
    EXPECT_FALSE(walker->Duplicate(String("../Outside")));

    Kernel::GetInstance()->iMode = Kernel::kModeRuntime;
    EXPECT_FALSE(walker->Duplicate(String("Runner")));
    EXPECT_EQ(ReadFile(ModelPath(w, "Runner")), "<missing>");
    EXPECT_NE(DuplicationWarnings().back().find("Cannot duplicate AI model 'Walker'"), std::string::npos);
    Kernel::GetInstance()->iMode = Kernel::kModeEditor;

    // A script named after nothing in the model is left where it is, never cut past its end.
    Script* odd = static_cast<Script*>(w.oFactory.CreatePersistantResource(Resource::kTypeScript, String("Odd")));
    u32 index = 0;
    ASSERT_TRUE(walker->aFunctions.SearchIndex(String("jump"), index));
    // Gives the function a script whose name does not start with "Walker_". It is shorter than
    // that prefix, 3 characters against 7, so cutting the prefix off blindly would run past its
    // end. The member now holds the script, and the test can drop its own reference.
    walker->aFunctions.GetValueAt(index).SetScript(odd);
    odd->Release();
    DuplicationWarnings().clear();
    // One script that is passed over does not make the duplication fail: it returns true, logs the
    // skip once and still copies the other scripts.
    EXPECT_TRUE(walker->Duplicate(String("Runner")));
    const std::string skipped = "AI model 'Walker': script 'Odd' is not named after it and is not duplicated";
    EXPECT_EQ(std::count(DuplicationWarnings().begin(), DuplicationWarnings().end(), skipped), 1);
    EXPECT_NE(ScriptFile(w, "Runner_Handler_onInit"), "<missing>");
    // The callbacks belong to the whole process, so they are removed here to keep later tests from
    // adding lines to this list.
    Log::SetWarningCallback(nullptr);
    Log::SetErrorCallback(nullptr);
}

}  // namespace
