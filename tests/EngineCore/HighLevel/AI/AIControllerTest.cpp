/*
 * Checks how a controller keeps AI instances, runs them, copies them and writes them to a section.
 * The first tests add and remove instances, also from inside handlers that are still running, and
 * compare the recorded handler calls and the models' reference counts with what is expected. The
 * later ones build sections byte by byte with small helpers and load them through a controller,
 * covering older versions, entries that cannot be used, and damaged bytes. Loading finds models by
 * name through the kernel's resource factory, so that factory must be in place first and outlive
 * the world that owns the models.
 */
#include "EngineCore/HighLevel/AI/AIController.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "AIInstanceTestSupport.h"
#include "tests/EngineCore/LowLevel/Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using namespace AIInstanceTest;
using Lines = std::vector<std::string>;
using Bytes = std::vector<u8>;

namespace {

// Lists the models in the controller's own order, so one comparison covers both membership and
// order.
std::vector<std::string> ModelNames(const AIController& controller) {
    std::vector<std::string> names;
    for (u32 i = 0; i < controller.GetAIInstanceCount(); ++i) {
        names.push_back(controller.GetAIInstanceAt(i)->GetModel()->GetName().CStr());
    }
    return names;
}

// A resource factory the kernel hands models from while it lives; made before the world, so that the models
// unregister from it when the world releases them.
struct ModelFactory {
    ModelFactory() { Kernel::GetInstance()->pResourceFactory = &oFactory; }
    ~ModelFactory() { Kernel::GetInstance()->pResourceFactory = nullptr; }
    // Registers the model under its name.
    AIModel* Register(AIModel* model) {
        // Registration is what lets a section's names be resolved to models later on.
        oFactory.AddPersistantResource(model);
        return model;
    }
    ResourceFactory oFactory;
};

// Adds a number variable to the model.
void Variable(AIModel* model, const char* name) {
    AIVariableTemplate variable;
    model->aVariables.Add(String(name), variable);
}

// Low byte first whatever the machine's own order: 5 becomes 05 00 00 00.
Bytes Le32(u32 value) { return {u8(value), u8(value >> 8), u8(value >> 16), u8(value >> 24)}; }

// A 32-bit length and then the characters without a terminator, so "life" takes 8 bytes.
Bytes Text(const std::string& text) {
    Bytes bytes = Le32(static_cast<u32>(text.size()));
    for (char c : text) bytes.push_back(static_cast<u8>(c));
    return bytes;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A section: its content size, then the content.
Bytes Section(const Bytes& content) { return Cat({Le32(static_cast<u32>(content.size())), content}); }

TEST(AIController, OneInstancePerModelInOrder) {
    AIWorld world;
    AIModel* a = world.oModels.Model("A");
    AIModel* b = world.oModels.Model("B");
    AIModel* c = world.oModels.Model("C");
    AIController controller;
    GamePlayer* user = reinterpret_cast<GamePlayer*>(&controller);  // never followed: only passed on
    controller.pOwnerPlayer = user;
    // A null model is refused and adds no instance, as the name list further down confirms.
    EXPECT_EQ(controller.AddAIInstance(nullptr), nullptr);
    AIInstance* first = controller.AddAIInstance(a);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pOwnerPlayer, user);
    EXPECT_EQ(first->pOwnerObject, nullptr);
    EXPECT_TRUE(first->IsActive());
    EXPECT_EQ(controller.AddAIInstance(a), nullptr) << "a second instance of a model is refused";
    controller.AddAIInstance(b);
    controller.AddAIInstance(c);
    EXPECT_EQ(ModelNames(controller), (Lines{"A", "B", "C"}));
    controller.RemoveAIInstance(b);
    EXPECT_EQ(ModelNames(controller), (Lines{"A", "C"}));
    // B is already gone, so this must change nothing. Index 2 is then just past the two remaining
    // instances and must be ignored as well.
    controller.RemoveAIInstance(b);
    controller.RemoveAIInstanceAt(2);
    EXPECT_EQ(controller.GetAIInstanceAt(2), nullptr);
    controller.RemoveAIInstanceAt(0);
    EXPECT_EQ(ModelNames(controller), (Lines{"C"}));
    // The one reference left is held outside the controller.
    EXPECT_EQ(a->GetRefCount(), 1) << "the removed instance released its model";
}

TEST(AIController, InactiveInstancesSkipFramesButHearActivation) {
    AIWorld world;
    AIModel* on = world.Recording("On", {"onInit", "onEnterFrame", "onActivate", "onDeactivate"}, {});
    AIModel* off = world.Recording("Off", {"onInit", "onEnterFrame", "onActivate", "onDeactivate"}, {});
    AIController controller;
    controller.AddAIInstance(on);
    controller.AddAIInstance(off)->Enable(false);
    // The first frame gives On its onInit and only the second its onEnterFrame. Off, being
    // disabled, hears neither.
    EXPECT_TRUE(controller.RunOneFrame(0.0f));
    EXPECT_TRUE(controller.RunOneFrame(0.0f));
    EXPECT_EQ(AIWorld::Take(), (Lines{"On.onInit", "On.onEnterFrame"})) << "a user's instance gets no onActivate";
    // On has been started by the frames and gets onActivate. Off has not, so the same call gives
    // it onInit instead, although it is still disabled.
    controller.OnObjectActivate();
    EXPECT_EQ(AIWorld::Take(), (Lines{"On.onActivate", "Off.onInit"})) << "activation starts an instance";
    controller.OnObjectDeactivate();
    EXPECT_EQ(AIWorld::Take(), (Lines{"On.onDeactivate", "Off.onDeactivate"}));
}

TEST(AIController, RemovalsDuringFramesAndCalls) {
    struct Case {
        const char* pActor;   // the instance whose onEnterFrame acts
        const char* pTarget;  // the model it removes, or adds when prefixed with "+"
        Lines aCalls;         // the frame's calls and, after the act, the running instance
        Lines aAfter;         // the instances after the frame
    };
    // The rows cover an actor removing itself at each position, one that already ran, one still to
    // come, and an addition. No remaining instance may be skipped or run twice when the list
    // changes: with B removing A, C still gets its frame, while with A removing C, C gets none. An
    // added D starts at the end of the same frame.
    const Case kCases[] = {
        {"A", "A", {"A.onEnterFrame", "running none", "B.onEnterFrame", "C.onEnterFrame"}, {"B", "C"}},
        {"B", "B", {"A.onEnterFrame", "B.onEnterFrame", "running none", "C.onEnterFrame"}, {"A", "C"}},
        {"C", "C", {"A.onEnterFrame", "B.onEnterFrame", "C.onEnterFrame", "running none"}, {"A", "B"}},
        {"B", "A", {"A.onEnterFrame", "B.onEnterFrame", "running B", "C.onEnterFrame"}, {"B", "C"}},
        {"A", "C", {"A.onEnterFrame", "running A", "B.onEnterFrame"}, {"A", "B"}},
        {"A", "+D", {"A.onEnterFrame", "running A", "B.onEnterFrame", "C.onEnterFrame", "D.onInit"}, {"A", "B", "C", "D"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.pActor) + " acts on " + c.pTarget);
        AIWorld world;
        AIController controller;
        std::vector<AIModel*> models;
        for (const char* name : {"A", "B", "C", "D"}) {
            models.push_back(world.Recording(name, {"onInit", "onEnterFrame"}, {}, "", {"onEnterFrame"}));
            AIWorld::SetHandlerFlags(models.back(), "onInit", AIHandler::kFlagEmpty);
            if (name[0] != 'D') controller.AddAIInstance(models.back());
        }
        // D alone has its onInit flags cleared, so that its start appears among the calls when it
        // is added.
        AIWorld::SetHandlerFlags(models[3], "onInit", 0);
        // The first frame starts the instances, the second registers their models.
        controller.RunOneFrame(0.0f);
        controller.RunOneFrame(0.0f);
        // Throws away the calls of the two starting frames, so the comparison holds only the
        // third.
        AIWorld::Take();
        const bool adding = c.pTarget[0] == '+';
        // The letter gives the index: "C" is 2, and "+D" skips the sign and gives 3.
        AIModel* target = models[(adding ? c.pTarget[1] : c.pTarget[0]) - 'A'];
        // Read after the starting frames, so that the references taken in them are part of the
        // number.
        const int references = target->GetRefCount();
        // The action captures this case's locals by reference, so it must not run once the case is
        // over.
        Action() = [&](const std::string& label) {
            if (label != std::string(c.pActor) + ".onEnterFrame") return;
            if (adding) {
                controller.AddAIInstance(target);
            } else {
                controller.RemoveAIInstance(target);
                EXPECT_EQ(target->GetRefCount(), references) << "the removed instance lives until the frame ends";
            }
            // Asked right after the act: an actor that removed itself is no longer the running
            // instance, while one that removed another still is.
            AIInstance* running = AIInstance::GetRunningInstance();
            Calls().push_back(std::string("running ") + (running ? running->GetModel()->GetName().CStr() : "none"));
        };
        EXPECT_TRUE(controller.RunOneFrame(0.0f));
        EXPECT_EQ(AIWorld::Take(), c.aCalls);
        EXPECT_EQ(ModelNames(controller), c.aAfter);
        // Exactly one reference goes with the instance, and only after RunOneFrame has returned;
        // inside the frame the count was still unchanged.
        if (!adding) {
            EXPECT_EQ(target->GetRefCount(), references - 1) << "destroyed once the frame ended";
        }
    }
}

TEST(AIController, RemovalDuringAHandlerItTriggers) {
    AIWorld world;
    AIModel* a = world.Recording("A", {"onPoke"}, {}, "", {"onPoke"});
    AIModel* b = world.Recording("B", {"onPush"}, {}, "", {"onPush"});
    AIController controller;
    AIInstance* first = controller.AddAIInstance(a);
    AIInstance* second = controller.AddAIInstance(b);
    // Both handlers are called once before this test sets its action, and the calls are thrown
    // away. The reference count below is thus read after each instance has already taken a call.
    first->CallHandler("onPoke", 0, nullptr);
    second->CallHandler("onPush", 0, nullptr);
    AIWorld::Take();
    // A's handler calls B's, which removes A: A's call goes on, its running instance gone, and A is destroyed
    // only when its own call ends.
    Action() = [&](const std::string& label) {
        // The calls nest: A.onPoke calls B.onPush, whose own action removes A, and control then
        // returns here. The pointer to A can still be used at this point because its outer call
        // has not ended, yet a new call on it is refused.
        if (label == "A.onPoke") {
            EXPECT_TRUE(second->CallHandler("onPush", 0, nullptr));
            Calls().push_back(AIInstance::GetRunningInstance() ? "A still running" : "A gone");
            EXPECT_FALSE(first->CallHandler("onPoke", 0, nullptr)) << "a removed instance takes no call";
        } else {
            controller.RemoveAIInstance(a);
        }
    };
    // Taken before the nested calls, so that the drop by one afterwards can only come from A's
    // destruction.
    const int references = a->GetRefCount();
    EXPECT_TRUE(first->CallHandler("onPoke", 0, nullptr));
    EXPECT_EQ(AIWorld::Take(), (Lines{"A.onPoke", "B.onPush", "A gone"}));
    EXPECT_EQ(a->GetRefCount(), references - 1);
    EXPECT_EQ(ModelNames(controller), (Lines{"B"}));
    // The stack must not keep pointing at an instance that no longer exists.
    EXPECT_EQ(world.pGame->pAIStack->GetAIInstance(), nullptr) << "the stack forgot the destroyed instance";

    // Outside every call, removal destroys at once.
    controller.RemoveAIInstance(b);
    EXPECT_EQ(controller.GetAIInstanceCount(), 0u);
}

TEST(AIController, CopyMakesFreshInstancesWithTheStoredValues) {
    AIWorld world;
    AIModel* a = world.Recording("A", {"onInit"}, {"Idle"}, "Idle");
    AIModel* b = world.Recording("B", {"onInit"}, {});
    Variable(a, "life");
    AIController source;
    source.AddAIInstance(a)->aStoredVariables.Add(String("life"), Number(7.0f));
    source.AddAIInstance(b)->Enable(false);
    // Starts the source's instances, so that the checks for an uninitialized copy without a state
    // below mean something.
    source.RunOneFrame(0.0f);
    AIController copy;
    AIModel* c = world.oModels.Model("C");
    // Gives the copy an instance of its own, which the copying must replace: only A and B are
    // listed afterwards.
    copy.AddAIInstance(c);
    EXPECT_FALSE(copy.Copy(nullptr));
    ASSERT_TRUE(copy.Copy(&source));
    EXPECT_EQ(ModelNames(copy), (Lines{"A", "B"}));
    AIInstance* instance = copy.GetAIInstanceAt(0);
    EXPECT_NE(instance, source.GetAIInstanceAt(0));
    // The stored value travels with the copy, while the initialized flag and the current state
    // begin anew.
    EXPECT_EQ(instance->aStoredVariables.Get(String("life"))->GetNumberValue(), 7.0f);
    EXPECT_FALSE(instance->IsInitialized());
    EXPECT_EQ(instance->iCurrentState, AIInstance::kNoState);
    EXPECT_TRUE(copy.GetAIInstanceAt(1)->IsActive()) << "the flags are not copied";
    // The same instance pointer afterwards shows that nothing was cleared first, which would have
    // destroyed the very source of the copy.
    EXPECT_TRUE(copy.Copy(&copy));
    EXPECT_EQ(copy.GetAIInstanceAt(0), instance) << "copying itself keeps what it has";
}

// ---------------------------------------------------------------------------
// The section

// Enemy with a stored life of 5 and Hero with nothing stored, as version 3 writes them.
const Bytes kGoldenSection = Section(Cat({{3, 2},
                                          Text("Enemy"),
                                          Section(Cat({{1}, Text("life"), {1, 0x00, 0x00, 0xA0, 0x40}})),
                                          Text("Hero"),
                                          Section({0})}));

struct SectionWorld {
    SectionWorld() {
        // Enemy gets the variables life and speed and Hero gets none, so a stored value meant for
        // Hero has nowhere to go.
        pEnemy = oFactory.Register(oWorld.oModels.Model("Enemy"));
        pHero = oFactory.Register(oWorld.oModels.Model("Hero"));
        Variable(pEnemy, "life");
        Variable(pEnemy, "speed");
    }
    // Loads `bytes` into the controller.
    bool Load(AIController& controller, const Bytes& bytes) {
        FileTest::MemoryFile file(true);
        file.Load(bytes);
        return controller.Load(file);
    }
    // Gives -1 when nothing is stored under the name; the tests store only 1, 2 and 5, so the two
    // cannot be confused.
    float Stored(const AIController& controller, u32 index, const char* name) {
        const AIVariable* value = controller.GetAIInstanceAt(index)->aStoredVariables.Get(String(name));
        return value ? value->GetNumberValue() : -1.0f;
    }

    // Members are destroyed in reverse order of declaration, so with the factory declared first
    // the world releases its models while the factory still exists.
    ModelFactory oFactory;
    AIWorld oWorld;
    AIModel* pEnemy;
    AIModel* pHero;
};

TEST(AIController, SectionBytesAndLoadingThemBack) {
    SectionWorld w;
    AIController controller;
    AIInstance* enemy = controller.AddAIInstance(w.pEnemy);
    enemy->aStoredVariables.Add(String("life"), Number(5.0f));
    *enemy->GetVariableAt(0) = Number(42.0f);  // a current value: never saved
    controller.AddAIInstance(w.pHero);
    FileTest::MemoryFile file(true);
    EXPECT_TRUE(controller.Save(file));
    // The whole section is 46 bytes: a size of 42, then version, count and two entries. The stored
    // 5 is there as 00 00 A0 40, and the current value of 42 nowhere.
    EXPECT_EQ(file.Bytes(), kGoldenSection);

    AIController loaded;
    // Hero is in the section too, so if this instance stayed, the order or the count below would
    // be wrong.
    loaded.AddAIInstance(w.pHero);  // loading empties the controller first
    ASSERT_TRUE(w.Load(loaded, kGoldenSection));
    EXPECT_EQ(ModelNames(loaded), (Lines{"Enemy", "Hero"}));
    EXPECT_EQ(w.Stored(loaded, 0, "life"), 5.0f);
    EXPECT_EQ(loaded.GetAIInstanceAt(1)->aStoredVariables.GetCount(), 0u);

    // Under a pack name, the names in the section are relative to it.
    AIModel* packed = w.oFactory.Register(w.oWorld.oModels.Model("Level/Enemy"));
    Variable(packed, "life");
    // With this prefix the section's "Enemy" is looked up as "Level/Enemy". The name sits on a
    // stack in the shared kernel, so it has to be popped again for later lookups to be unaffected.
    Kernel::GetInstance()->PushPackName(String("Level/"));
    AIController fromPack;
    EXPECT_TRUE(w.Load(fromPack, kGoldenSection));
    Kernel::GetInstance()->PopPackName();
    EXPECT_EQ(ModelNames(fromPack), (Lines{"Level/Enemy"})) << "Level/Hero does not exist";
    EXPECT_EQ(w.Stored(fromPack, 0, "life"), 5.0f);
}

TEST(AIController, OlderSectionsAndEntriesWithoutModel) {
    struct Case {
        const char* pWhat;
        Bytes aSection;
        Lines aModels;
        std::vector<std::vector<float>> aStored;  // life and speed of each instance (-1: not stored)
    };
    // Each record is a list of one: a count byte, the name, then a byte 1 and the float, low byte
    // first.
    const Bytes lifeRecord = Cat({{1}, Text("life"), {1, 0, 0, 0x80, 0x3F}});    // life = 1
    const Bytes speedRecord = Cat({{1}, Text("speed"), {1, 0, 0, 0, 0x40}});    // speed = 2
    // The same two lists give both values under version 2 but only life under version 3, which
    // leaves the rest of the entry unread. Each entry's values sit in their own section, so a
    // skipped entry can be jumped over whole: speed stored for Gone does not reach Enemy, and life
    // stored under the empty name does not either.
    const Case kCases[] = {
        {"version 1: names only", Section(Cat({{1, 2}, Text("Enemy"), Text("Hero")})), {"Enemy", "Hero"},
         {{-1, -1}, {-1, -1}}},
        {"version 2: two lists", Section(Cat({{2, 1}, Text("Enemy"), Section(Cat({lifeRecord, speedRecord}))})),
         {"Enemy"}, {{1, 2}}},
        {"version 3: one list", Section(Cat({{3, 1}, Text("Enemy"), Section(Cat({lifeRecord, speedRecord}))})),
         {"Enemy"}, {{1, -1}}},
        {"a missing model's entry is skipped",
         Section(Cat({{3, 3}, Text("Gone"), Section(speedRecord), Text("Enemy"), Section(lifeRecord), Text("Hero"),
                      Section({0})})),
         {"Enemy", "Hero"}, {{1, -1}, {-1, -1}}},
        {"a repeated model's entry is skipped",
         Section(Cat({{3, 2}, Text("Enemy"), Section(lifeRecord), Text("Enemy"), Section(speedRecord)})), {"Enemy"},
         {{1, -1}}},
        {"an empty name", Section(Cat({{3, 2}, Text(""), Section(lifeRecord), Text("Enemy"), Section(speedRecord)})),
         {"Enemy"}, {{-1, 2}}},
        {"a record the model refuses keeps the instance",
         Section(Cat({{3, 1}, Text("Hero"), Section(lifeRecord)})), {"Hero"}, {{-1, -1}}},
    };
    SectionWorld w;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pWhat);
        AIController controller;
        // Loading succeeds in each of these cases; entries that cannot be used do not fail the
        // section.
        EXPECT_TRUE(w.Load(controller, c.aSection));
        EXPECT_EQ(ModelNames(controller), c.aModels);
        // Bounded by both counts, so a wrong number of instances shows up as a failed name list
        // and not as a read past the end.
        for (size_t i = 0; i < c.aStored.size() && i < controller.GetAIInstanceCount(); ++i) {
            EXPECT_EQ(w.Stored(controller, static_cast<u32>(i), "life"), c.aStored[i][0]) << i;
            EXPECT_EQ(w.Stored(controller, static_cast<u32>(i), "speed"), c.aStored[i][1]) << i;
        }
    }
}

TEST(AIController, DamagedSectionsFailCleanly) {
    SectionWorld w;
    // Every cut, and every byte turned to 0xFF (a name or section of 2^32 - 1 bytes, a count of 255).
    for (size_t length = 0; length < kGoldenSection.size(); ++length) {
        AIController controller;
        EXPECT_FALSE(w.Load(controller, Bytes(kGoldenSection.begin(), kGoldenSection.begin() + length)))
            << "cut at " << length;
        // A failed load leaves no half-read instances behind.
        EXPECT_EQ(controller.GetAIInstanceCount(), 0u);
    }
    for (size_t at = 0; at < kGoldenSection.size(); ++at) {
        Bytes bytes = kGoldenSection;
        bytes[at] = 0xFF;
        AIController controller;
        // The result is not looked at here. What must hold is that a damaged count or size does
        // not give more than the two instances the bytes describe.
        w.Load(controller, bytes);
        EXPECT_LE(controller.GetAIInstanceCount(), 2u) << "byte " << at;
    }
    // A section that cannot be entered leaves the reader's own sections as they were.
    FileTest::MemoryFile file(true);
    // The outer section holds 5 bytes: a size of 1000 and one byte of content, so the inner
    // section claims far more than there is. The marker follows the outer section.
    file.Load(Cat({Section(Cat({Le32(1000), {3}})), Le32(0xABCD)}));
    ASSERT_TRUE(file.BeginReadSection());
    AIController controller;
    EXPECT_FALSE(controller.Load(file));
    // Must close the outer section opened by the test. If the failed load had closed it or left
    // another open, the marker would be read from the wrong place.
    file.EndReadSection();
    u32 marker = 0;
    file >> marker;
    EXPECT_EQ(marker, 0xABCDu);
}

TEST(AIController, SavesAtMost255Instances) {
    SectionWorld w;
    AIController controller;
    for (int i = 0; i < 256; ++i) {
        // Three digits keep the names distinct from M000 to M255, each 5 bytes with its
        // terminator.
        char name[8];
        std::snprintf(name, sizeof(name), "M%03d", i);
        controller.AddAIInstance(w.oFactory.Register(w.oWorld.oModels.Model(name)));
    }
    // Made before the save, so that the warning is there to be counted.
    AIStackTest::LogLines log;
    FileTest::MemoryFile file(true);
    EXPECT_TRUE(controller.Save(file));
    EXPECT_EQ(AIStackTest::LogLines::Count("saves 255 of its 256 instances"), 1);
    // The count follows 4 bytes of size and 1 of version, and as a single byte it cannot hold 256.
    EXPECT_EQ(file.Bytes()[5], 255);
    AIController loaded;
    file.Rewind();
    EXPECT_TRUE(loaded.Load(file));
    EXPECT_EQ(loaded.GetAIInstanceCount(), 255u);
    EXPECT_EQ(file.GetCursor(), file.Bytes().size()) << "the count byte tells every entry that follows";
}

TEST(AIController, ReferencedModelsAreListedOnce) {
    SectionWorld w;
    AIController controller;
    controller.AddAIInstance(w.pEnemy);
    controller.AddAIInstance(w.pHero);
    Array<ResourceRef, 0> references;
    // Returns true when it added something. The second search passes the same list again, finds
    // both models already there and returns false.
    EXPECT_TRUE(controller.SearchReferencedResources(Resource::kTypeAIModel, references, false));
    EXPECT_FALSE(controller.SearchReferencedResources(Resource::kTypeAll, references, false)) << "nothing new";
    ASSERT_EQ(references.GetCount(), 2u);
    EXPECT_EQ(references[0].iType, Resource::kTypeAIModel);
    EXPECT_EQ(references[1].oName, String("Hero"));

    Array<ResourceRef, 0> modified;
    w.pHero->SetFlags(Resource::kFlagModified);
    // With the last argument true, only models flagged as modified are listed, so Enemy is left
    // out.
    EXPECT_TRUE(controller.SearchReferencedResources(Resource::kTypeAIModel, modified, true));
    ASSERT_EQ(modified.GetCount(), 1u);
    EXPECT_EQ(modified[0].oName, String("Hero"));
    Array<ResourceRef, 0> textures;
    // The controller refers to AI models alone here, so a search for textures adds nothing.
    EXPECT_FALSE(controller.SearchReferencedResources(Resource::kTypeTexture, textures, false));
}

}  // namespace
