/*
 * Checks how object models are loaded, shared, saved and freed through the model factory. Small
 * builders assemble model files in memory, a scratch world writes them under a temporary work
 * path, and the tests then ask the factory for them by name. Results are judged by the model's
 * fields, its reference count, the number of listed models and the captured log lines. The
 * kernel's work path, mode and pack names outlive a single test, so a test that changes them puts
 * the earlier state back. A listed model stays until its last reference is released, which is why
 * the tests pair requests with releases before expecting an empty list.
 */
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/Object/ObjectRecordTestSupport.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace Veltane::EngineCore;
using namespace ObjectRecordTest;
using FileManagerTestSupport::ReadFile;
using FileManagerTestSupport::TempFolder;
using FileManagerTestSupport::WriteFile;

// Callers keep a LogLines alive in their scope while the code under test runs and until this has
// been asked.
bool Logged(const std::string& part) { return LogLines::Count(part) > 0; }

// Built from the iterator range, so zero bytes inside a model file are kept and comparisons cover
// the whole content.
std::string AsString(const ByteVector& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A model file of `version` with the magic and extra values given, legacy fields as the version has them, and the
// default object's section.
ByteVector ModelFile(const char* magic, u8 version, const ByteVector& defaultObject) {
    Bytes b;
    // The magic string and the number after it take eleven bytes together, so the version byte
    // stands at index 11. The last two numbers become the model's extra values 0 and 1.
    b.Str(magic).U32(0).U8(version).U8(0).U16(0).U32(11).U32(22);
    // Version 2 gets the name, the vector and the number, version 4 just the vector and the
    // number, version 5 neither. Versions 0 and 6 also get neither, so apart from the version byte
    // they are laid out like version 5.
    if (version >= 1 && version <= 3) b.Str("legacy");
    if (version >= 1 && version <= 4) b.Vec(1, 2, 3).F32(4);
    return b.Section(defaultObject).v;
}

// The colour works as a marker: finding it again on a default object proves that the record was
// really read or copied.
ByteVector LightRecord(u32 colour) {
    RecordFields light;
    light.iType = Object::kTypeLight;
    light.iID = 0;
    light.aTail = LightPart(GFXLight::kLightTypePoint, colour, 0, false);
    return RecordBytes(light);
}

// Models read from and written to a fresh work folder, with the factories of ObjectRecordTest.
struct ModelWorld {
    // The old work path is stored by the initialiser before the body replaces it; the destructor
    // needs it to undo the change.
    ModelWorld() : oPreviousWorkPath(Kernel::GetInstance()->GetWorkPath()) {
        Kernel::GetInstance()->SetWorkPath(String((oFolder.Path() + "/").c_str()));
    }
    ~ModelWorld() { Kernel::GetInstance()->SetWorkPath(oPreviousWorkPath); }
    std::string Path(const std::string& name) const { return oFolder / name; }
    bool Write(const std::string& name, const ByteVector& bytes) const { return WriteFile(Path(name), AsString(bytes)); }
    // A successful request adds a reference that the caller must release; a refused or unreadable
    // model gives null.
    ObjectModel* Get(const char* name) { return oFactories.oModels.GetObjectModel(String(name)); }

    // Members are destroyed in reverse order, so the factories go before the folder that holds
    // their files.
    TempFolder oFolder;
    Factories oFactories;
    String oPreviousWorkPath;
};

TEST(ObjectModel, TwoRequestsLoadTheFileOnce) {
    ModelWorld w;
    ASSERT_TRUE(w.Write("Models/Rock.mdo", ModelFile("QmX", 5, LightRecord(0x11223344u))));
    ObjectModel* first = w.Get("Rock");
    ASSERT_NE(first, nullptr);
    // With the file gone, a second read from disk would fail, so the next request can succeed only
    // through the list.
    std::remove(w.Path("Models/Rock.mdo").c_str());
    ObjectModel* second = w.Get("Rock");
    EXPECT_EQ(second, first) << "the second request finds the listed model";
    EXPECT_EQ(first->GetRefCount(), 2u);
    EXPECT_EQ(first->iValid, 1u);
    EXPECT_EQ(first->aExtraValues[1], 22u);
    const Object* defaultObject = first->GetDefaultObject();
    EXPECT_EQ(LightOf(defaultObject)->iColor, 0x11223344u);
    // The default object points back at its model without being counted: the two references above
    // are those of the two requests. A counted link would keep the model alive after both
    // releases.
    EXPECT_EQ(defaultObject->pModel, first);
    EXPECT_EQ(defaultObject->GetID(), 0u);
    first->Release();
    second->Release();
    EXPECT_EQ(w.oFactories.oModels.GetObjectModelCount(), 0u);
}

TEST(ObjectModel, FolderNamesReadBesideTheFolderAndSaveUnderModels) {
    ModelWorld w;
    AIModel* enemy = w.oFactories.AIModelNamed("Trees/Enemy");
    ObjectModel* oak = w.oFactories.oModels.CreateObjectModel(Object::kTypeLight);
    oak->SetName(String("Trees/Oak"));
    Object* defaultObject = oak->GetDefaultObject();
    defaultObject->CreateAIController();
    // The instance uses the model with the bare name "Enemy". Loading "Trees/Oak" resolves that
    // name to "Trees/Enemy", so the check below expects the other model, created first.
    defaultObject->pAIController->AddAIInstance(w.oFactories.AIModelNamed("Enemy"));
    // Puts the folder Models/Trees in place before the save writes into it.
    ASSERT_TRUE(WriteFile(w.Path("Models/Trees/.keep"), ""));
    ASSERT_TRUE(oak->SaveToDisk());
    // Drops the last reference and with it the list entry, so the requests below have to go to
    // disk.
    oak->Release();
    const std::string saved = ReadFile(w.Path("Models/Trees/Oak.mdo"));
    ASSERT_NE(saved, "<missing>");

    {
        LogLines log;
        EXPECT_EQ(w.Get("Trees/Oak"), nullptr) << "the file is read from Trees/Models/Oak.mdo only";
        EXPECT_TRUE(Logged("W Cannot load object model 'Trees/Oak'"));
    }
    ASSERT_TRUE(WriteFile(w.Path("Trees/Models/Oak.mdo"), saved));
    ObjectModel* loaded = w.Get("Trees/Oak");
    ASSERT_NE(loaded, nullptr);
    const AIController* ai = loaded->GetDefaultObject()->pAIController;
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(ai->GetAIInstanceAt(0)->GetModel(), enemy) << "names inside resolve beside the model";
    EXPECT_TRUE(loaded->GetDefaultObject()->IsKindOf(Object::kTypeLight));
    loaded->Release();
}

TEST(ObjectModel, ModelFilesOfEachVersionAndDamagedOnes) {
    struct Case {
        const char* pWhat;
        ByteVector aFile;
        bool bLoads;
        u32 iDefaultType;
        const char* pLogged;
    };
    // Shared by the two cut cases. Dropping three bytes from the end damages the default object's
    // section, while keeping nine bytes ends the file before the version byte at index 11.
    const ByteVector whole = ModelFile("QmI", 5, LightRecord(0));
    const Case cases[] = {
        {"an empty default section keeps the dummy", ModelFile("QmP", 5, {}), true, 0, nullptr},
        {"version 3 skips a name, a vector and a number", ModelFile("QmX", 3, LightRecord(0)), true,
         Object::kTypeLight, nullptr},
        {"version 4 skips a vector and a number", ModelFile("QmX", 4, LightRecord(0)), true, Object::kTypeLight,
         nullptr},
        {"a newer version is read as 5", ModelFile("QmX", 6, LightRecord(0)), true, Object::kTypeLight,
         "more recent format"},
        {"a bad magic", ModelFile("QmZ", 5, LightRecord(0)), false, 0, "W Trying to load a model file with a bad magic number"},
        {"a long magic", ModelFile("QmXX", 5, LightRecord(0)), false, 0, "bad magic number"},
        {"version 0", ModelFile("QmX", 0, LightRecord(0)), false, 0,
         "W Trying to load a model with an unknown file version number"},
        {"a cut default object", ByteVector(whole.begin(), whole.end() - 3), false, 0, nullptr},
        {"a cut header", ByteVector(whole.begin(), whole.begin() + 9), false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pWhat);
        // A fresh world for each case, so that the same name "Case" is read anew and the list
        // starts empty.
        ModelWorld w;
        ASSERT_TRUE(w.Write("Models/Case.mdo", c.aFile));
        LogLines log;
        ObjectModel* model = w.Get("Case");
        EXPECT_EQ(model != nullptr, c.bLoads);
        if (c.pLogged) {
            EXPECT_TRUE(Logged(c.pLogged));
        }
        if (!model) {
            // A load that fails halfway must also take its model off the list, or a later request
            // would find the broken entry.
            EXPECT_EQ(w.oFactories.oModels.GetObjectModelCount(), 0u) << "nothing stays listed";
            EXPECT_TRUE(Logged("W Cannot load object model 'Case'"));
            continue;
        }
        EXPECT_EQ(model->GetDefaultObject()->iType, c.iDefaultType);
        model->Release();
    }
}

TEST(ObjectModel, OldFilesAreWrittenBackByTheEditorOnly) {
    const Kernel::Mode previous = Kernel::GetInstance()->GetMode();
    for (Kernel::Mode mode : {Kernel::kModeRuntime, Kernel::kModeEditor}) {
        SCOPED_TRACE(mode);
        Kernel::GetInstance()->iMode = mode;
        ModelWorld w;
        const ByteVector old = ModelFile("QmX", 2, LightRecord(0x01020304u));
        ASSERT_TRUE(w.Write("Models/Old.mdo", old));
        ObjectModel* model = w.Get("Old");
        ASSERT_NE(model, nullptr);
        model->Release();
        // Read after the release, when the load and any rewriting are over. The runtime must leave
        // the file byte for byte as it was.
        const std::string after = ReadFile(w.Path("Models/Old.mdo"));
        if (mode == Kernel::kModeRuntime) {
            EXPECT_EQ(after, AsString(old));
        } else {
            ASSERT_GT(after.size(), 11u);
            EXPECT_EQ(after[11], 5) << "rewritten at version 5";
            // The first model is gone, so this reads the rewritten file and shows that the colour
            // survived the conversion.
            ObjectModel* again = w.Get("Old");
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(LightOf(again->GetDefaultObject())->iColor, 0x01020304u);
            again->Release();
        }
    }
    Kernel::GetInstance()->iMode = previous;
}

TEST(ObjectModel, ListOrderClonesDumpsAndTheLastRelease) {
    ObjectTest::OwnFactory objects;
    Factories factories;
    ObjectModelFactory& list = factories.oModels;
    ObjectModel* source = list.CreateObjectModel(Object::kTypeLight);
    source->SetName(String("Tree"));
    source->aExtraValues[0] = 9;
    LightOf(source->GetDefaultObject())->iColor = 0xABCDEF01u;
    // The clone keeps the name, so two models called "Tree" are listed and a search has to choose
    // between them.
    ObjectModel* clone = list.CloneObjectModel(source);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetName(), "Tree");
    EXPECT_EQ(clone->aExtraValues[0], 9u);
    EXPECT_EQ(LightOf(clone->GetDefaultObject())->iColor, 0xABCDEF01u);
    EXPECT_EQ(list.SearchObjectModel(String("Tree")), source) << "the first listed wins";
    // Names are matched whole: the beginning of a listed name finds nothing.
    EXPECT_EQ(list.SearchObjectModel(String("T")), nullptr);
    ObjectModel* unnamed = list.CreateObjectModel(0);
    {
        LogLines log;
        list.DumpContent();
        EXPECT_TRUE(Logged("M     -> 'Unknown' (1)"));
    }
    Object* made = Object::GetFactory()->CreateObject(source, 3);
    EXPECT_EQ(objects->GetUsedCount(), 4u) << "three default objects and the object made";
    source->Release();
    EXPECT_EQ(list.SearchObjectModel(String("Tree")), source) << "the object's link keeps it";
    // Releasing the object drops the last link to the source, so the object and the source's
    // default object both go: 4 - 2 = 2, the default objects of the clone and the unnamed model.
    made->Release();
    EXPECT_EQ(list.SearchObjectModel(String("Tree")), clone);
    EXPECT_EQ(objects->GetUsedCount(), 2u) << "the last release took the default object with it, once";
    clone->Release();
    unnamed->Release();
    EXPECT_EQ(list.GetObjectModelCount(), 0u);
    EXPECT_EQ(objects->GetUsedCount(), 0u);
}

TEST(ObjectModel, SavingAndRefusedNames) {
    ModelWorld w;
    LogLines log;
    // Created directly rather than by the factory, so it has no default object to save.
    ObjectModel* model = new ObjectModel(String("Bare"));
    FileTest::MemoryFile file(true);
    EXPECT_FALSE(model->SaveDefaultObject(file));
    // Although the save reports failure, it still writes four zero bytes, which keeps a section in
    // the file's layout.
    EXPECT_EQ(file.Bytes(), (ByteVector{0, 0, 0, 0})) << "an empty section";
    EXPECT_TRUE(Logged("W Trying to save model 'Bare' without default object"));
    model->SetName(String("../Bare"));
    EXPECT_FALSE(model->SaveToDisk());
    model->Release();
    // A name that climbs to a parent folder and one that starts at the root are both refused, each
    // with its own log line.
    EXPECT_EQ(w.Get("../Escape"), nullptr);
    EXPECT_EQ(w.Get("/etc/Escape"), nullptr);
    EXPECT_TRUE(Logged("Refused model name '../Escape'"));
    EXPECT_TRUE(Logged("Refused model name '/etc/Escape'"));
}

TEST(ObjectModel, RecordsNamingAMissingModel) {
    const Kernel::Mode previous = Kernel::GetInstance()->GetMode();
    for (Kernel::Mode mode : {Kernel::kModeRuntime, Kernel::kModeEditor}) {
        SCOPED_TRACE(mode);
        Kernel::GetInstance()->iMode = mode;
        ModelWorld w;
        RecordFields fields;
        fields.sModel = "Gone";
        // The pack name is in force while the record loads, so "Gone" becomes "Level/Gone". It is
        // popped straight afterwards to leave the kernel's stack as it was.
        Kernel::GetInstance()->PushPackName(String("Level/"));
        Object* object = Loaded(RecordBytes(fields));
        Kernel::GetInstance()->PopPackName();
        if (mode == Kernel::kModeRuntime) {
            ASSERT_NE(object->pModel, nullptr) << "the player keeps an empty model of that name";
            EXPECT_EQ(object->pModel->GetName(), "Level/Gone");
            // The object holds the one reference to the empty model, so releasing the object below
            // also clears the list.
            EXPECT_EQ(object->pModel->GetRefCount(), 1u);
            FileTest::MemoryFile file(true);
            object->Save(file);
            // The saved record still carries the full name, so the link to the absent model is not
            // lost by saving.
            EXPECT_NE(file.Text().find("Level/Gone"), std::string::npos);
        } else {
            EXPECT_EQ(object->pModel, nullptr);
        }
        object->Release();
        EXPECT_EQ(w.oFactories.oModels.GetObjectModelCount(), 0u);
    }
    Kernel::GetInstance()->iMode = previous;
}

}  // namespace
