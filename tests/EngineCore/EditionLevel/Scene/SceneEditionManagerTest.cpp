/*
 * Drives the scene editor's manager through small in-memory worlds and compares its state, its
 * saved bytes and its log with values written out by hand. Most tests build an EditWorld, change
 * layers, selection, tools or terrain picks through its manager, and then read the result back
 * from the manager, the object records or the terrain. The layer lists and the layer index in each
 * object's edition record describe the same thing twice, so the layer tests run ExpectLayersSound
 * after the steps that could part them. Section tests feed bytes through LoadBytes and compare
 * with Saved, and the bounding sphere is checked against a separate double-precision calculation.
 */
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "tests/EngineCore/HighLevel/Scene/SceneFileTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace SceneFileTest;

namespace {

using Manager = SceneEditionManager;

// An editing-mode world: the kernel in editing mode and an object factory built in it, so that every object has
// an edition record, and one scene with its manager.
struct EditWorld {
    // Members are initialised in declaration order, not in the order of this list: first the world
    // with the editor mode, then the factory, and the scene last, so that a scene is not asked for
    // before the factory exists. GetScene hands over a reference, which this struct holds.
    explicit EditWorld(const char* name = "Edit") : pScene(w.oScenes.GetScene(String(name))) {}
    ~EditWorld() {
        // Tests that reload release pScene themselves and store the new scene here, so this gives
        // back whichever scene is current. The body runs before the members are destroyed, so the
        // scene is released while the factory and the world still exist.
        if (pScene) pScene->Release();
    }
    // Follows pScene at the time of the call. After a test has released and fetched the scene
    // again, a Manager reference taken earlier is stale and M() has to be called anew.
    Manager& M() { return *pScene->GetEditionManager(); }
    // A new object of the scene, filed on the default layer as the scene files it.
    Object* Add(u32 type = 0) { return pScene->CreateObject(type); }

    SceneFileWorld w{Kernel::kModeEditor};
    ObjectTest::OwnFactory oFactory;  // made after the mode: its pooled objects carry records
    Scene* pScene;
};

// Checks the layer invariant: each object of a layer list is there once and its record names that layer, and each
// object of the scene whose record names a layer is in that layer's list.
void ExpectLayersSound(Manager& m, Scene& scene) {
    // Counts the listings of each object over all layers together, so one object in two layers is
    // caught as well as one object twice in the same layer.
    std::map<const Object*, u32> seen;
    for (u16 l = 0; l < m.GetLayerCount(); ++l) {
        for (u32 i = 0; i < m.GetLayerObjectCount(l); ++i) {
            const Object* object = m.GetLayerObjectAt(l, i);
            // A fatal assertion in a helper leaves the helper but not the test that called it, so
            // the caller goes on with its next line.
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(++seen[object], 1u) << "object " << object->GetID() << " listed twice";
            EXPECT_EQ(object->pEditionData->iLayer, l) << "object " << object->GetID();
        }
    }
    // The opposite direction: starting from the scene's table, it finds objects whose record names
    // a layer that does not list them, which the walk over the lists above cannot notice.
    for (u32 i = 0; i < scene.oObjects.GetCount(); ++i) {
        const Object* object = scene.oObjects.GetValueAt(i);
        if (!object->pEditionData) continue;
        const u16 layer = object->pEditionData->iLayer;
        // A record has two legal states: an index below the layer count, which must come with a
        // listing, or kNoLayer, which must come without one. With two layers, a record that says 2
        // is an error even if nobody lists the object.
        if (layer < m.GetLayerCount()) {
            EXPECT_EQ(seen.count(object), 1u) << "object " << object->GetID() << " not in its layer " << layer;
        } else {
            EXPECT_EQ(layer, Manager::kNoLayer) << "a record names a layer that does not exist";
            EXPECT_EQ(seen.count(object), 0u);
        }
    }
    // Because the default index must lie below the count, this also demands at least one layer.
    EXPECT_LT(m.GetDefaultLayer(), m.GetLayerCount());
}

// Returns IDs instead of pointers, in list order. IDs can still be compared after the scene was
// released and loaded again, when the old object pointers are gone.
std::vector<u32> LayerIDs(Manager& m, u16 layer) {
    std::vector<u32> ids;
    for (u32 i = 0; i < m.GetLayerObjectCount(layer); ++i) ids.push_back(m.GetLayerObjectAt(layer, i)->GetID());
    return ids;
}

// Writes the section into a fresh memory file and returns its bytes, so two managers or two
// moments can be compared byte for byte.
ByteVector Saved(const Manager& m) {
    FileTest::MemoryFile file(true);
    EXPECT_TRUE(m.Save(file));
    return file.Bytes();
}

// Returns what Load answered and leaves the caller to expect success or failure. The two checks in
// between hold for both outcomes: a cut section must be refused before a read passes its end, not
// after.
bool LoadBytes(Manager& m, const ByteVector& bytes) {
    FileTest::MemoryFile file(true);
    file.Load(bytes);
    const bool loaded = m.Load(file);
    EXPECT_LE(file.GetCursor(), bytes.size());
    EXPECT_FALSE(file.HasReadError()) << "a read went past the data";
    return loaded;
}

// The 18 prelighting values, in declaration order, as floats: the value each setter took.
std::vector<float> Prelighting(const Manager& m) {
    // The position in this list is what ties a value to its field, so it has to stay in step with
    // kDefaultPrelighting and with the list SetPrelighting returns. Flags become 0 or 1. The
    // colour 0x11223344 does not fit a float exactly and becomes 0x11223340, but it is converted
    // the same way on both sides.
    return {m.GetPrelightingClipDistance(),
            float(m.GetPrelightingSkylightColor()),
            float(m.GetPrelightingUseBackfaceRayCasting()),
            float(m.GetPrelightingUseAmbientOcclusion()),
            float(m.GetPrelightingAmbientOcclusionQuality()),
            m.GetPrelightingAmbientOcclusionSurfaceOffset(),
            m.GetPrelightingAmbientOcclusionAmount(),
            m.GetPrelightingAmbientOcclusionDistance(),
            float(m.GetPrelightingAmbientOcclusionUseDistanceAttenuation()),
            float(m.GetPrelightingLightmapResolution()),
            float(m.GetPrelightingLightmapCompression()),
            float(m.GetPrelightingLightmapSubsampling()),
            float(m.GetPrelightingLightmapUseQuantizer()),
            float(m.GetPrelightingLightmapQuantizerDecimals()),
            float(m.GetPrelightingLightmapUseBlur()),
            m.GetPrelightingLightmapSurfaceOffset(),
            m.GetTerrainPrelightingAmbientOcclusionAmount(),
            m.GetTerrainPrelightingAmbientOcclusionDistance()};
}

// Read by position as in Prelighting: the fifth value, 50, is the ambient occlusion quality, the
// tenth, 5, the lightmap resolution, and the last two belong to the terrain.
const std::vector<float> kDefaultPrelighting = {10.0f, 0.0f, 1, 0, 50, 0.01f, 0.5f, 10.0f, 0,
                                                5,     1,    2, 1, 3,  0,     0.01f, 0.0f, 10.0f};

// Sets every prelighting value away from its default; returns them as Prelighting reads them.
std::vector<float> SetPrelighting(Manager& m) {
    // The fractions used here, such as 0.25, 0.375 and 12.5, are exact in binary, so they can be
    // compared with == after a trip through a file.
    m.SetPrelightingClipDistance(31.0f);
    m.SetPrelightingSkylightColor(0x11223344u);
    m.SetPrelightingUseBackfaceRayCasting(false);
    m.SetPrelightingUseAmbientOcclusion(true);
    m.SetPrelightingAmbientOcclusionQuality(700);
    m.SetPrelightingAmbientOcclusionSurfaceOffset(0.25f);
    m.SetPrelightingAmbientOcclusionAmount(0.75f);
    m.SetPrelightingAmbientOcclusionDistance(12.5f);
    m.SetPrelightingAmbientOcclusionUseDistanceAttenuation(true);
    m.SetPrelightingLightmapResolution(7);
    m.SetPrelightingLightmapCompression(0);
    m.SetPrelightingLightmapSubsampling(4);
    m.SetPrelightingLightmapUseQuantizer(false);
    m.SetPrelightingLightmapQuantizerDecimals(6);
    m.SetPrelightingLightmapUseBlur(true);
    m.SetPrelightingLightmapSurfaceOffset(0.125f);
    m.SetTerrainPrelightingAmbientOcclusionAmount(0.375f);
    m.SetTerrainPrelightingAmbientOcclusionDistance(40.0f);
    // Written out instead of read back through the getters, so a setter and getter pair that mixed
    // up two fields would still be noticed.
    return {31.0f, float(0x11223344u), 0, 1, 700, 0.25f, 0.75f, 12.5f, 1, 7, 0, 4, 0, 6, 1, 0.125f, 0.375f, 40.0f};
}

// ---------------------------------------------------------------------------------------------------------------
// State and lifecycle

TEST(SceneEditionManager, OnlyTheEditorHasOneAndAnEmptySectionIsLogged) {
    // The same two files are loaded in both modes. The player has no manager to take the section,
    // yet the load must succeed there too, and the message about an empty section is expected in
    // both.
    for (Kernel::Mode mode : {Kernel::kModeRuntime, Kernel::kModeEditor}) {
        SCOPED_TRACE(mode == Kernel::kModeEditor ? "editor" : "player");
        SceneFileWorld w(mode);
        // A whole version 8 section: the player reads past it.
        BodyParts parts;
        parts.aObjects = {ObjectRecord(3)};
        // A manager without a scene is enough to produce a valid section. It serves here as a
        // source of bytes.
        Manager source;
        // 77 differs from the first value 20, so finding it after the load shows that the section
        // was really read.
        source.SetGridCellCount(77);
        parts.aEdition = Saved(source);
        w.WriteScene("Full", "QmX", Scene::kFileVersion, LegacyBody(Scene::kFileVersion, parts));
        // The second file is the same body with a section of no bytes, which is a legal file: its
        // load succeeds and leaves a line in the log.
        parts.aEdition.clear();
        w.WriteScene("Empty", "QmX", Scene::kFileVersion, LegacyBody(Scene::kFileVersion, parts));

        Scene* full = w.oScenes.GetScene(String("Full"));
        ASSERT_TRUE(full->Load());
        EXPECT_EQ(full->GetEditionManager() != nullptr, mode == Kernel::kModeEditor);
        if (full->GetEditionManager()) {
            EXPECT_EQ(full->GetEditionManager()->GetGridCellCount(), 77u);
        }
        full->Release();

        LogLines log(true);
        Scene* empty = w.oScenes.GetScene(String("Empty"));
        ASSERT_TRUE(empty->Load());
        EXPECT_TRUE(log.Has("3 No edition data found"));
        empty->Release();
    }
}

// Each table row reads one field through a lambda that looks at the live manager. The same rows
// therefore run twice, once on the new manager and once after Clear, with a different expected
// column.
TEST(SceneEditionManager, FirstValuesWhatClearResetsAndWhatItKeeps) {
    EditWorld e;
    Manager& m = e.M();
    EXPECT_EQ(m.GetScene(), e.pScene);
    // The main and preview objects belong to the scene. The three made by the factory call belong
    // to no scene, and their reference passes to the manager field they are stored in further
    // down.
    Object* main = e.Add();
    Object* preview = e.Add(Object::kTypeShape);
    Object* copy = ObjectTest::NewObject(0);
    Object* deleted = ObjectTest::NewObject(0);
    Object* temporary = ObjectTest::NewObject(0);
    // A second reference for the test, so the object can still be asked for its count after the
    // manager has dropped its own: the count goes from 2 to 1.
    deleted->AddRef();
    const Ray3 a(Vector3(1, 2, 3), Vector3(4, 5, 6));
    const Ray3 b(Vector3(-1, 0, 0), Vector3(0, 0, -9));

    // One row per field: its value after construction, then after Clear once everything was moved away.
    struct Row {
        const char* pName;
        // Each value is widened to u64, so flags, counts, colours and float bits fit one column
        // type.
        std::function<u64()> fGet;
        u64 iFirst;
        u64 iCleared;
    };
    // Copies the bits of the float instead of converting the number, so 1.0f becomes 0x3F800000
    // and a fraction such as 0.5f is not cut to 0 in an integer column.
    auto bits = [](float f) {
        u32 value;
        std::memcpy(&value, &f, sizeof(value));
        return u64(value);
    };
    // The two numeric columns are the first value and the value after Clear. Rows marked as kept
    // must show what the test stored, and the two grid rows keep their stored 3.0 and 9 as well.
    // The display filter does not return to its first value: after Clear it has the additional bit
    // 0x00040000, 0x002607FF against 0x002207FF.
    const std::vector<Row> rows = {
        {"display filter", [&] { return u64(m.GetDisplayFilter()); }, 0x002207FF, 0x002607FF},
        {"constraints", [&] { u64 s = 0; for (u32 c : m.bToolConstraints) s += c; return s; }, 0, 0},
        {"layers", [&] { return u64(m.GetLayerCount()); }, 1, 1},
        {"layer 0 colour", [&] { return u64(m.GetLayerColor(0)); }, 0x575757FF, 0x575757FF},
        {"default layer", [&] { return u64(m.GetDefaultLayer()); }, 0, 0},
        {"grid size", [&] { return bits(m.GetGridCellSize()); }, bits(1.0f), bits(3.0f)},
        {"grid count", [&] { return u64(m.GetGridCellCount()); }, 20, 9},
        {"selection filter", [&] { return u64(m.GetSelectionFilter()); }, 0, 0},
        {"group mode", [&] { return u64(m.GetGroupMode()); }, 0, 0},
        {"selection mode", [&] { return u64(m.GetSelectionMode()); }, 0, 0},
        {"tool mode", [&] { return u64(m.iToolMode); }, 0, 0},
        {"tool axis", [&] { return u64(m.iToolSelectedAxis); }, 0, 0},
        {"tool in use", [&] { return u64(m.bToolInUse); }, 0, 0},
        {"grayed", [&] { return u64(m.IsSelectionGrayed()); }, 0, 0},
        {"picked subset", [&] { return u64(m.GetPickedMeshSubset()); }, 0xFFFFFFFF, 0xFFFFFFFF},
        {"picked face (kept)", [&] { return u64(m.GetPickedMeshFace()); }, 0xFFFFFFFF, 5},
        {"picked chunk", [&] { return u64(m.GetPickedTerrainChunk()); }, 0xFFFFFFFF, 0xFFFFFFFF},
        {"picked object", [&] { return u64(m.GetPickedObject() != nullptr); }, 0, 0},
        {"measure mode", [&] { return u64(m.iMeasureMode); }, 0, 0},
        {"paint mode (kept)", [&] { return u64(m.iPaintMode); }, 0, 3},
        {"brush size (kept)", [&] { return bits(m.fPaintBrushSize); }, bits(1.0f), bits(2.0f)},
        {"brush normal y", [&] { return bits(m.vPaintBrushNormal.y); }, bits(1.0f), bits(1.0f)},
        {"main object (kept)", [&] { return u64(m.GetMainObject() == main); }, 0, 1},
        {"preview object (kept)", [&] { return u64(m.GetPreviewObject() == preview); }, 0, 1},
        {"temporary preview", [&] { return u64(m.pTemporaryPreviewObject != nullptr); }, 0, 0},
        {"navigation nodes (kept)", [&] { return u64(m.aSelectedNavigationNodes.GetCount()); }, 0, 2},
        {"faces (kept)", [&] { return u64(m.aSelectedFaces.GetCount()); }, 0, 1},
        {"terrain chunks", [&] { return u64(m.aSelectedTerrainChunks.GetCount()); }, 0, 0},
        {"road points", [&] { return u64(m.aSelectedTerrainRoadPoints.GetCount()); }, 0, 0},
        {"copy buffer", [&] { return u64(m.aCopyBuffer.GetCount()); }, 0, 0},
        {"to be deleted", [&] { return u64(m.aObjectsToBeDeleted.GetCapacity()); }, 0, 0},
        {"selection", [&] { return u64(m.aSelectedObjects.GetCount()); }, 0, 0},
        {"info box (kept)", [&] { return u64(m.GetInfoBoxText().GetLength()); }, 0, 4},
        {"measure end x (kept)", [&] { return bits(m.vMeasureDistanceEnd.x); }, bits(0.0f), bits(8.0f)},
        {"rectangle end (kept)", [&] { return bits(m.GetRectangleSelectionEnd().x); }, bits(0.0f), bits(0.5f)},
    };
    // Has to run before the first assignment below, while the manager is as its constructor left
    // it.
    for (const Row& row : rows) EXPECT_EQ(row.fGet(), row.iFirst) << "new: " << row.pName;
    EXPECT_EQ(Prelighting(m), kDefaultPrelighting);

    // Move everything away from its first value.
    m.SetMainObject(main);
    m.pPreviewObject = preview;
    m.pTemporaryPreviewObject = temporary;
    // Both pointers are set at this moment, and then the working copy is handed out. The end of
    // the test repeats the question without a preview object.
    EXPECT_EQ(m.GetTemporaryPreviewObject(), temporary);
    m.aCopyBuffer.Add(copy);
    m.aObjectsToBeDeleted.Add(deleted);
    m.aSelectedObjects.Add(main);
    // 0x100 lies outside the two selection bits. It shows whether Clear masks those bits out or
    // wipes the whole field.
    main->pEditionData->iFlags = ObjectEditionData::kFlagSelected | ObjectEditionData::kFlagGroupSelected | 0x100;
    // The preview object is not in aSelectedObjects, yet its flag must go too, so Clear has to
    // walk the scene's objects and not just the selection list.
    preview->pEditionData->iFlags = ObjectEditionData::kFlagGroupSelected;
    m.aSelectedNavigationNodes.Add(4);
    m.aSelectedNavigationNodes.Add(5);
    m.aSelectedFaces.Add(9);
    m.aSelectedTerrainChunks.Add(1);
    m.aSelectedTerrainRoadPoints.Add(1);
    // Taken by reference so the members themselves change. With each one at 1, a constraint that
    // Clear left behind makes the sum in the table nonzero.
    for (u32& c : m.bToolConstraints) c = 1;
    m.SetDisplayFilter(0x1);
    m.SetGridCellSize(3.0f);
    m.SetGridCellCount(9);
    m.SetGroupMode(Manager::kGroupModeSingleObjects);
    m.SetSelectionMode(Manager::kSelectionModeRectangle);
    // Stored in the field directly. SetSelectionFilter with the face filter would also choose a
    // preview object and empty the face and navigation node lists filled above.
    m.iSelectionFilter = Manager::kSelectionFilterFaces;
    m.iToolMode = Manager::kToolModeScale;
    m.iToolSelectedAxis = 4;
    m.bToolInUse = 1;
    m.SetSelectionGrayed(true);
    m.iPickedMeshSubset = 2;
    m.iPickedMeshFace = 5;
    m.iPickedTerrainChunk = 6;
    m.pPickedObject = main;
    m.iMeasureMode = Manager::kMeasureModeDistance;
    m.vMeasureDistanceEnd.x = 8.0f;
    m.iPaintMode = 3;
    m.fPaintBrushSize = 2.0f;
    m.SetInfoBoxText(String("info"));
    m.SetRectangleSelectionEnd(Vector2(0.5f, 0.25f));
    const std::vector<float> prelighting = SetPrelighting(m);
    // Two calls are needed to see the history: each new ray pushes the current one into the
    // previous slot.
    m.SetMouseRay(a);
    m.SetMouseRay(b);

    // From here the second column of the table applies, and the rows read the manager again.
    m.Clear();
    for (const Row& row : rows) EXPECT_EQ(row.fGet(), row.iCleared) << "cleared: " << row.pName;
    // Prelighting settings are not reset by Clear, unlike the layers and the tool state. A load
    // into a cleared manager therefore starts from the earlier settings wherever the section has
    // no field for them.
    EXPECT_EQ(Prelighting(m), prelighting);
    EXPECT_EQ(main->pEditionData->iFlags, 0x100u) << "the selected bits of every scene object go, the others stay";
    EXPECT_EQ(preview->pEditionData->iFlags, 0u);
    EXPECT_EQ(deleted->GetRefCount(), 1u) << "the manager's reference was released";
    EXPECT_EQ(m.GetTemporaryPreviewObject(), nullptr);
    // One Add had grown the array to 4 slots. Clear empties it but leaves the slots, while the
    // list of objects to be deleted must come back with capacity 0, as its table row demands.
    EXPECT_EQ(m.aCopyBuffer.GetCapacity(), 4u) << "the copy buffer keeps its storage";
    // The rays: A became the previous one when B came.
    EXPECT_EQ(m.GetMouseRay().end.z, -9.0f);
    // Ray a had start y 2 and end z 6. Ray b, now the current one, ends at z -9.
    EXPECT_EQ(m.GetPreviousMouseRay().start.y, 2.0f);
    EXPECT_EQ(m.GetPreviousMouseRay().end.z, 6.0f);
    deleted->Release();
    // Without a preview object the working copy is not handed out.
    m.pTemporaryPreviewObject = ObjectTest::NewObject(0);
    m.pPreviewObject = nullptr;
    EXPECT_EQ(m.GetTemporaryPreviewObject(), nullptr);
}

// An object is shown when the filter admits its kind, its own visible bit is set and its parent,
// if it has one, is visible too. The table turns off one of these at a time.
TEST(SceneEditionManager, VisibilityFollowsTheParentAndTheDisplayFilter) {
    EditWorld e;
    Manager& m = e.M();
    Object* group = ObjectTest::NewObject(Object::kTypeGroup);
    Object* light = ObjectTest::NewObject(Object::kTypeLight);
    Object* helper = ObjectTest::NewObject(0);
    group->GetGroupAttributes()->AddSubObject(light, false);
    ASSERT_TRUE(light->iStatusFlags & Object::kStatusHasParent);
    const u32 lights = Manager::kDisplayLights;
    // The group flag is applied on each row but matters just to the light, which is the group's
    // member. For the row that tests the group itself, bObjectVisible is not used.
    const struct {
        const Object* pObject;
        u32 iFilter;
        bool bGroupVisible;
        bool bObjectVisible;
        bool bShown;
    } cases[] = {
        {light, lights, true, true, true},
        {light, lights, false, true, false},  // a visible light in a hidden group
        {light, lights, true, false, false},
        {light, Manager::kDisplayHelpers | Manager::kDisplayShapes, true, true, false},
        {helper, Manager::kDisplayHelpers, true, true, true},
        {helper, 0x002207FEu, true, true, false},  // every kind but helpers
        {helper, Manager::kDisplayHelpers, true, false, false},
        {group, Manager::kDisplayGroups, true, true, true},
        {group, Manager::kDisplayHelpers, true, true, false},
        {nullptr, 0xFFFFFFFFu, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "filter " << std::hex << c.iFilter << " group " << c.bGroupVisible);
        m.SetDisplayFilter(c.iFilter);
        // Changes nothing but the visible bit. The parent bit in the same field has to survive,
        // since the visibility test depends on it.
        group->iStatusFlags = c.bGroupVisible ? group->iStatusFlags | Object::kStatusVisible
                                              : group->iStatusFlags & ~u32(Object::kStatusVisible);
        Object* object = const_cast<Object*>(c.pObject);
        // The null row has no object to prepare, and the group was already set by the line above,
        // so a second write would replace its bGroupVisible value.
        if (object && object != group) {
            object->iStatusFlags = c.bObjectVisible ? object->iStatusFlags | Object::kStatusVisible
                                                    : object->iStatusFlags & ~u32(Object::kStatusVisible);
        }
        EXPECT_EQ(m.TestObjectVisibility(c.pObject), c.bShown);
    }
    // One common bit is enough: 0x2 against 0x3 shares 0x2 and passes, 0x4 against 0x3 shares
    // nothing. An empty filter matches nothing, even when asked for all bits.
    const struct {
        u32 iFilter, iTest;
        bool bAny;
    } filters[] = {{0x1, 0x3, true}, {0x2, 0x3, true}, {0x4, 0x3, false}, {0x0, 0xFFFFFFFF, false}};
    for (const auto& f : filters) {
        m.SetDisplayFilter(f.iFilter);
        EXPECT_EQ(m.TestDisplayFilter(f.iTest), f.bAny) << f.iFilter << " & " << f.iTest;
    }
    // Followed through: 0x10 with 0x3 added is 0x13, and taking away 0x12 leaves 0x1. Adding and
    // removing work on bits and do not replace the filter.
    m.SetDisplayFilter(0x10);
    m.AddDisplayFilter(0x3);
    m.RemoveDisplayFilter(0x12);
    EXPECT_EQ(m.GetDisplayFilter(), 0x1u);
    // The ray search is the scene's.
    Object* camera = e.Add(Object::kTypeCamera);
    Array<Object*> found;
    // Compares the return values of the two searches for the same ray; both write into the same
    // array, whose contents are not compared.
    EXPECT_EQ(m.SearchCollidingObjectsInFrustum(Object::kTypeCamera, Ray3(Vector3(0, 0, -5), Vector3(0, 0, 5)), found),
              e.pScene->SearchCollidingObjects(Object::kTypeCamera, Ray3(Vector3(0, 0, -5), Vector3(0, 0, 5)), found));
    (void)camera;
    // None of the three was added to the scene, so the test gives back the references it got when
    // it made them.
    group->Release();
    light->Release();
    helper->Release();
}

// ---------------------------------------------------------------------------------------------------------------
// Layers

TEST(SceneEditionManager, LayerPaletteAndColourRule) {
    // No scene is attached: layers, their names, colours and flags work on a manager that stands
    // alone.
    Manager m;
    // Four base colours repeat with a shift. Layer 4 is layer 0 with green raised by 35 and blue
    // by 51, so 0x57 and 0x57 become 0x7A and 0x8A. Layer 5 is layer 1 shifted in the same way.
    const GFXColor palette[] = {0x575757FF, 0x57CC57FF, 0x5757CCFF, 0x575700FF, 0x577A8AFF, 0x57EF8AFF};
    for (u16 i = 1; i < 6; ++i) {
        u16 index = 0;
        ASSERT_TRUE(m.AddLayer(index));
        EXPECT_EQ(index, i);
    }
    for (u16 i = 0; i < 6; ++i) EXPECT_EQ(m.GetLayerColor(i), palette[i]) << "layer " << i;
    // Layer 40: 40 mod 4 = 0, ten steps of 35 and 51 wrap green and blue.
    const struct {
        // A lightness below 15 raises each channel by 0x10, one above 220 lowers each by 0x10, and
        // in between the channels stay as given. The alpha is replaced by 0xFF in each case, so
        // 0x80808000 comes back as 0x808080FF.
        GFXColor iIn, iOut;
    } rule[] = {
        {0xFFFFFFFF, 0xEFEFEFFF}, {0x000000FF, 0x101010FF}, {0xFF000080, 0xFF0000FF}, {0x123456FF, 0x123456FF},
        {0x0E0F0EFF, 0x1E1F1EFF},  // lightness 14: lifted
        {0x0F100FFF, 0x0F100FFF},  // lightness 15: kept
        {0xEBEBEBFF, 0xEBEBEBFF},  // lightness 220: kept
        {0xEBECEBFF, 0xDBDCDBFF},  // lightness 221: darkened
        {0x80808000, 0x808080FF},
        {0x0F100F80, 0x0F100FFF},  // lightness 15 and 220, not opaque: only the alpha changes
        {0xEBEBEB80, 0xEBEBEBFF},
    };
    for (const auto& r : rule) {
        // The same layer is overwritten for each row. The outcome depends on the colour passed in
        // and not on the one stored before.
        ASSERT_TRUE(m.SetLayerColor(2, r.iIn));
        EXPECT_EQ(m.GetLayerColor(2), r.iOut) << std::hex << r.iIn;
    }
    // Six layers exist, so 6 is the first index out of range. Setters answer false there, while
    // getters return a harmless fallback: a grey, an empty name or false.
    EXPECT_FALSE(m.SetLayerColor(6, 0x123456FF));
    EXPECT_EQ(m.GetLayerColor(6), 0x808080FFu);
    EXPECT_FALSE(m.SetLayerName(6, String("x")));
    EXPECT_TRUE(m.GetLayerName(6).IsEmpty());
    EXPECT_FALSE(m.SetLayerHide(6, true));
    EXPECT_FALSE(m.GetLayerFreeze(6));
    // Hiding and freezing share one flag field. Showing the layer again must leave the frozen bit
    // alone, which the exact comparison of iFlags at the end confirms.
    EXPECT_TRUE(m.SetLayerHide(1, true));
    EXPECT_TRUE(m.SetLayerFreeze(1, true));
    EXPECT_TRUE(m.SetLayerHide(1, false));
    EXPECT_FALSE(m.GetLayerHide(1));
    EXPECT_TRUE(m.GetLayerFreeze(1));
    EXPECT_EQ(m.aLayers[1].iFlags, Manager::kLayerFlagFrozen);
}

// The steps form one story and cannot be reordered: each starts from the layers, the default and
// the object positions that the one before it left. The invariant is checked after each step, so a
// failure names the step that broke it.
TEST(SceneEditionManager, ObjectsMoveBetweenLayersAndTheListsAgreeWithTheRecords) {
    EditWorld e;
    Manager& m = e.M();
    std::vector<Object*> o;
    for (int i = 0; i < 6; ++i) o.push_back(e.Add());
    ASSERT_EQ(LayerIDs(m, 0).size(), 6u) << "the scene files each object on the default layer";
    u16 index = 0;
    // AddLayer writes the index of the new layer into its argument. The value is not needed here,
    // just the resulting five layers 0 to 4.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(m.AddLayer(index));  // five layers

    // Each step, then the invariant.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"spread", [&] {
             // i % 3 gives o[0] and o[3] to layer 0, o[1] and o[4] to layer 1, and o[2] and o[5]
             // to layer 2. Layers 3 and 4 stay empty.
             for (int i = 0; i < 6; ++i) EXPECT_TRUE(m.SetObjectLayer(o[i], u16(i % 3)));
             EXPECT_EQ(LayerIDs(m, 1), (std::vector<u32>{o[1]->GetID(), o[4]->GetID()}));
         }},
        {"same layer again", [&] {
             // Filing an object where it already is counts as success and must not append it a
             // second time.
             EXPECT_TRUE(m.SetObjectLayer(o[1], 1));
             EXPECT_EQ(m.GetLayerObjectCount(1), 2u);
         }},
        {"no layer", [&] {
             // After this layer 2 holds just o[2]. The next step takes that one out as well, which
             // leaves the layer empty for the removal step.
             EXPECT_TRUE(m.SetObjectLayer(o[5], Manager::kNoLayer));
             EXPECT_EQ(m.GetObjectLayer(o[5]), Manager::kNoLayer) << "not the default layer";
         }},
        {"bad layer means none", [&] {
             // With five layers, 9 is not an index. The call still succeeds and files the object
             // nowhere instead of keeping its old layer.
             EXPECT_TRUE(m.SetObjectLayer(o[2], 9));
             EXPECT_EQ(m.GetObjectLayer(o[2]), Manager::kNoLayer);
         }},
        {"null object", [&] {
             // The two calls treat null differently: the setter refuses, while the getter answers
             // with the default layer.
             EXPECT_FALSE(m.SetObjectLayer(nullptr, 1));
             EXPECT_EQ(m.GetObjectLayer(nullptr), m.GetDefaultLayer());
         }},
        {"remove layer 1 of three, default 2", [&] {
             // Making layer 2 the default protects it from removal and makes it the place where
             // members of removed layers go.
             ASSERT_TRUE(m.SetDefaultLayer(2));
             m.RemoveLayer(4);
             m.RemoveLayer(3);
             ASSERT_EQ(m.GetLayerCount(), 3);
             m.RemoveLayer(2);  // the default layer stays
             m.RemoveLayer(7);
             ASSERT_EQ(m.GetLayerCount(), 3);
             // Layer 1 goes, its members o[1] and o[4] move to the default layer, and the layers
             // above slide down by one. Old layer 2 becomes layer 1, so the default index has to
             // follow from 2 to 1.
             m.RemoveLayer(1);
             EXPECT_EQ(m.GetLayerCount(), 2);
             EXPECT_EQ(m.GetDefaultLayer(), 1) << "the default keeps naming the same layer";
             // Layer 2 held nobody; it gained o[1] and o[4] and became layer 1.
             EXPECT_EQ(LayerIDs(m, 1), (std::vector<u32>{o[1]->GetID(), o[4]->GetID()}));
             EXPECT_EQ(m.GetObjectLayer(o[4]), 1);
         }},
        {"swap with default 0", [&] {
             ASSERT_TRUE(m.SetDefaultLayer(0));
             ASSERT_TRUE(m.SetLayerName(1, String("second")));
             // Swapping exchanges the layers with their names and members, while the default stays
             // the number 0. Objects change their layer index without being refiled by the caller,
             // so the records on both sides need rewriting.
             m.SwapLayers(0, 1);
             EXPECT_EQ(m.GetDefaultLayer(), 0);
             EXPECT_EQ(m.GetLayerName(0), "second") << "the layer that was 1 is now the default layer";
             EXPECT_EQ(m.GetObjectLayer(o[1]), 0);
             EXPECT_EQ(m.GetObjectLayer(o[0]), 1);
             Object* added = e.Add();
             EXPECT_EQ(m.GetObjectLayer(added), 0);
         }},
        {"swap with a bad index does nothing", [&] {
             const std::vector<u32> before = LayerIDs(m, 1);
             // Two layers are left, so 2 is just past the end. Each call has one good and one bad
             // index, and neither may change anything.
             m.SwapLayers(1, 2);
             m.SwapLayers(0xFFFF, 0);
             EXPECT_EQ(LayerIDs(m, 1), before);
             EXPECT_EQ(m.GetLayerObjectAt(1, 99), nullptr);
             EXPECT_EQ(m.GetLayerObjectAt(5, 0), nullptr);
             EXPECT_EQ(m.GetLayerObjectCount(5), 0u);
         }},
        {"a bad default is refused", [&] {
             EXPECT_FALSE(m.SetDefaultLayer(2));
             EXPECT_EQ(m.GetDefaultLayer(), 0);
         }},
        {"a copied record names its source's layer", [&] {
             // The source o[0] is in layer 1 since the swap. The copy takes over the source's
             // record, yet it must be filed by the scene and not trusted to be in layer 1.
             Object* copy = e.pScene->CreateObject(o[0]);
             EXPECT_EQ(m.GetObjectLayer(copy), 0) << "the scene filed the copy on the default layer";
             Object* sibling = ObjectTest::NewObject(0);
             sibling->Copy(*o[1], false);
             // The copied record already says layer 0 although no list contains the sibling. A
             // filing routine that stops when the record names the target layer would leave it out
             // of the list, so the next lines check that it arrives at the end of layer 0.
             ASSERT_EQ(sibling->pEditionData->iLayer, 0) << "o[1] is on the default layer";
             ASSERT_TRUE(e.pScene->AddObject(sibling, true));
             // The scene has its own reference by now, which keeps the object alive for the check
             // that follows.
             sibling->Release();
             EXPECT_EQ(LayerIDs(m, 0).back(), sibling->GetID());
         }},
        {"runtime objects stay out", [&] {
             // The second argument is the ID, with its top bit set. Such an object joins the scene
             // but no layer, and the record must say so.
             Object* runtime = ObjectTest::NewObject(0, 0x80000000u);
             ASSERT_TRUE(e.pScene->AddObject(runtime));
             runtime->Release();
             EXPECT_EQ(m.GetObjectLayer(runtime), Manager::kNoLayer);
         }},
        {"removed objects leave", [&] {
             // Keeps the object alive past its removal, so that its record can still be read
             // before the last line gives it up.
             o[4]->AddRef();
             ASSERT_TRUE(e.pScene->RemoveObject(o[4], true));
             EXPECT_EQ(m.GetObjectLayer(o[4]), Manager::kNoLayer);
             o[4]->Release();
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.first);
        step.second();
        ExpectLayersSound(m, *e.pScene);
    }
}

TEST(SceneEditionManager, ClearGathersEveryLayerIntoTheDefaultOne) {
    EditWorld e;
    Manager& m = e.M();
    u16 index = 0;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(m.AddLayer(index));
    std::vector<u32> expected[5];
    // Layer l receives the objects made at positions l and l + 5. Layer 2, for example, has the
    // third and the eighth.
    for (int i = 0; i < 10; ++i) {
        Object* object = e.Add();
        const u16 layer = u16(i % 5);
        ASSERT_TRUE(m.SetObjectLayer(object, layer));
        expected[layer].push_back(object->GetID());
    }
    ASSERT_TRUE(m.SetLayerName(2, String("kept")));
    // The default layer is the one that survives Clear, with its name, and it becomes layer 0
    // because the others are gone.
    ASSERT_TRUE(m.SetDefaultLayer(2));
    m.Clear();
    ASSERT_EQ(m.GetLayerCount(), 1);
    EXPECT_EQ(m.GetDefaultLayer(), 0);
    EXPECT_EQ(m.GetLayerName(0), "kept");
    // Its own members first, then those of the others in index order, as removing them one by one would.
    std::vector<u32> order = expected[2];
    // Counting the objects from 1, the expected order is 3, 8, then 1, 6, 2, 7, 4, 9 and 5, 10.
    for (int l : {0, 1, 3, 4}) order.insert(order.end(), expected[l].begin(), expected[l].end());
    EXPECT_EQ(LayerIDs(m, 0), order);
    ExpectLayersSound(m, *e.pScene);
}

TEST(SceneEditionManager, AddLayerRefusesThe65536thLayer) {
    Manager m;
    u16 index = 0;
    while (m.GetLayerCount() < 0xFFFF) ASSERT_TRUE(m.AddLayer(index));
    // 65535 layers take the indices 0 to 0xFFFE. One more would need index 0xFFFF, and AddLayer
    // refuses it with a log line.
    EXPECT_EQ(index, 0xFFFE);
    LogLines log;
    EXPECT_FALSE(m.AddLayer(index));
    EXPECT_EQ(m.GetLayerCount(), 0xFFFF);
    EXPECT_TRUE(log.Has("as many as can be indexed"));
    // With the last layer as default, Clear has to remove 65534 layers in front of it and renumber
    // the survivor to 0.
    ASSERT_TRUE(m.SetDefaultLayer(0xFFFE));
    m.Clear();
    EXPECT_EQ(m.GetLayerCount(), 1);
    // 65534 mod 4 is 2, which starts from 0x5757CC, and 65534 / 4 gives 16383 steps. Modulo 256
    // that equals one step back, so green is 0x57 - 0x23 = 0x34 and blue is 0xCC - 0x33 = 0x99.
    EXPECT_EQ(m.GetLayerColor(0), 0x573499FFu) << "layer 65534 kept its palette colour";
}

// ---------------------------------------------------------------------------------------------------------------
// Scene file section

// A version 8 section written field by field, as the format lays it out.
ByteVector GoldenSection(const std::vector<u32>& first, const std::vector<u32>& second) {
    Bytes b;
    // Version, selection filter, display filter, grid cell count and grid cell size, in that
    // order. The version byte tells the reader which of the later fields to expect.
    b.U8(8).U32(0).U32(0x00000123).U32(7).F32(2.5f);
    // Clip distance, skylight colour, the ambient occlusion switch, its quality as two bytes,
    // surface offset, distance and the attenuation switch. The ambient occlusion amount is missing
    // here, since it stands further down with the fields of later versions.
    b.F32(31.0f).U32(0x11223344u).U8(1).U16(700).F32(0.25f).F32(12.5f).U8(1);
    // One byte each: lightmap resolution, compression, subsampling, quantizer switch, quantizer
    // decimals and blur switch.
    b.U8(7).U8(0).U8(4).U8(0).U8(6).U8(1);
    // Lightmap surface offset, ambient occlusion amount, and the terrain's amount and distance.
    b.F32(0.125f).F32(0.75f).F32(0.375f).F32(40.0f);
    // The index of the default layer comes before the number of layers, so a reader cannot judge
    // the index until it has the next value.
    b.U16(1).U16(2);
    // A layer record is its name, colour, flags and object count, followed by that many object
    // IDs.
    b.Str("Base").U32(0x575757FF).U32(0).U32(u32(first.size()));
    for (u32 id : first) b.U32(id);
    // The colour works out as 0x123456FF, the one the test sets. The flags are the hidden and
    // frozen bits plus the top bit, which has no meaning to the manager and must be written back
    // unchanged.
    b.Str("Props").U32(0x12345678u | 0xFF).U32(0x80000003u).U32(u32(second.size()));
    for (u32 id : second) b.U32(id);
    // The switch for backface ray casting closes the section, although the getters list it near
    // the front: it is the field added last.
    b.U8(0);
    return b.v;
}

TEST(SceneEditionManager, SectionGoldenBytes) {
    EditWorld e;
    Manager& m = e.M();
    Object* a = e.Add();
    Object* b = e.Add();
    Object* c = e.Add();
    u16 index = 0;
    ASSERT_TRUE(m.AddLayer(index));
    ASSERT_TRUE(m.SetLayerName(0, String("Base")));
    ASSERT_TRUE(m.SetLayerName(1, String("Props")));
    ASSERT_TRUE(m.SetLayerColor(1, 0x123456FF));
    ASSERT_TRUE(m.SetLayerHide(1, true));
    ASSERT_TRUE(m.SetLayerFreeze(1, true));
    m.aLayers[1].iFlags |= 0x80000000u;  // unknown bits are kept
    // c is filed before a, against their order of creation. The bytes must list c first, so the
    // section keeps the order of the layer's list and not that of the scene's table. Layer 0 is
    // left with b.
    ASSERT_TRUE(m.SetObjectLayer(c, 1));
    ASSERT_TRUE(m.SetObjectLayer(a, 1));
    ASSERT_TRUE(m.SetDefaultLayer(1));
    m.iSelectionFilter = Manager::kSelectionFilterFaces;  // never stored
    m.SetDisplayFilter(0x123);
    m.SetGridCellCount(7);
    m.SetGridCellSize(2.5f);
    SetPrelighting(m);
    const ByteVector golden = GoldenSection({b->GetID()}, {c->GetID(), a->GetID()});
    EXPECT_EQ(Saved(m), golden);

    // Read back into a cleared manager of the same scene: the same state, the selection filter 0, the axis cross on.
    m.Clear();
    // Clear left one layer holding the three objects. The first record overwrites that layer and
    // the second creates layer 1 again, so names, colours, flags and members come from the bytes.
    ASSERT_TRUE(LoadBytes(m, golden));
    EXPECT_EQ(m.GetSelectionFilter(), 0u);
    // Loading switches on the bit 0x200000 whatever was stored, so 0x123 becomes 0x200123.
    EXPECT_EQ(m.GetDisplayFilter(), 0x200123u);
    EXPECT_EQ(m.GetDefaultLayer(), 1);
    EXPECT_EQ(LayerIDs(m, 1), (std::vector<u32>{c->GetID(), a->GetID()}));
    EXPECT_EQ(m.aLayers[1].iFlags, 0x80000003u);
    // Takes out the bit that the load added. Otherwise the display filter would differ from the
    // golden bytes in the comparison below.
    m.SetDisplayFilter(0x123);
    EXPECT_EQ(Saved(m), golden);
    ExpectLayersSound(m, *e.pScene);
}

// A section of `version` by its layout: the filters, the grid (v1), the prelighting (v2, with fields added at 3, 4
// and 7), the layers (v5: default 1 of two, objects 1 in layer 0 and 2, 3 in layer 1), the backface flag (v8), then
// bytes no version has.
ByteVector VersionSection(u8 version) {
    Bytes b;
    // The selection filter 3 and display filter 0x10 are present from version 0 on, so they are
    // expected back in each case.
    b.U8(version).U32(3).U32(0x10);
    if (version >= 1) b.U32(9).F32(4.0f);
    if (version >= 2) {
        b.F32(31.0f).U32(0x11223344u).U8(1).U16(700).F32(0.25f).F32(12.5f).U8(1);
        b.U8(7).U8(0).U8(4).U8(0).U8(6).U8(1);
    }
    // Fields were added after the existing ones and not beside their relatives. Each condition
    // here must therefore stay in this order to give the layout of that version.
    if (version >= 3) b.F32(0.125f);
    if (version >= 4) b.F32(0.75f);
    if (version >= 7) b.F32(0.375f).F32(40.0f);
    if (version >= 5) {
        b.U16(1).U16(2);
        // Layer A is written with no flags and one object, ID 1. Layer B has the flag value 2,
        // which is frozen, and two objects, IDs 2 and 3.
        b.Str("A").U32(0x575757FF).U32(0).U32(1).U32(1);
        b.Str("B").U32(0x57CC57FF).U32(2).U32(2).U32(2).U32(3);
    }
    if (version >= 8) b.U8(0);
    // A reader that expects a field its version does not have would take it from these bytes and
    // show a wrong value instead of the default. Version 9 gets the fields of version 8.
    return b.U32(0xDEADBEEF).v;
}

TEST(SceneEditionManager, SectionVersionsZeroToNine) {
    const struct {
        // Each column tells whether that version carries the group of fields. Where it is false,
        // the manager has to keep the value it had before the load.
        u8 iVersion;
        bool bGrid, bPrelighting, bLightmapOffset, bAmount, bLayers, bTerrain, bBackface;
    } cases[] = {
        {0, false, false, false, false, false, false, false}, {1, true, false, false, false, false, false, false},
        {2, true, true, false, false, false, false, false},    {3, true, true, true, false, false, false, false},
        {4, true, true, true, true, false, false, false},      {5, true, true, true, true, true, false, false},
        {6, true, true, true, true, true, false, false},       {7, true, true, true, true, true, true, false},
        {8, true, true, true, true, true, true, true},         {9, true, true, true, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << int(c.iVersion));
        // A new world for each version, so values read from one section cannot hide a field that
        // the next one lacks.
        EditWorld e;
        Manager& m = e.M();
        std::vector<Object*> o;
        for (int i = 0; i < 3; ++i) o.push_back(e.Add());
        // The sections name the objects by the IDs 1 to 3, so the scene must have numbered them
        // that way.
        ASSERT_EQ(o[2]->GetID(), 3u);
        ASSERT_TRUE(LoadBytes(m, VersionSection(c.iVersion)));
        EXPECT_EQ(m.GetSelectionFilter(), 3u);
        EXPECT_EQ(m.GetDisplayFilter(), 0x200010u);
        EXPECT_EQ(m.GetGridCellCount(), c.bGrid ? 9u : 20u);
        EXPECT_EQ(m.GetPrelightingClipDistance(), c.bPrelighting ? 31.0f : 10.0f);
        EXPECT_EQ(m.GetPrelightingLightmapUseBlur(), c.bPrelighting);
        EXPECT_EQ(m.GetPrelightingLightmapSurfaceOffset(), c.bLightmapOffset ? 0.125f : 0.01f);
        EXPECT_EQ(m.GetPrelightingAmbientOcclusionAmount(), c.bAmount ? 0.75f : 0.5f);
        EXPECT_EQ(m.GetTerrainPrelightingAmbientOcclusionDistance(), c.bTerrain ? 40.0f : 10.0f);
        // When the flag is stored it is 0, which turns ray casting off. Older sections have no
        // flag and leave the default, on.
        EXPECT_EQ(m.GetPrelightingUseBackfaceRayCasting(), !c.bBackface);
        EXPECT_EQ(m.GetLayerCount(), c.bLayers ? 2 : 1);
        EXPECT_EQ(m.GetDefaultLayer(), c.bLayers ? 1 : 0);
        // Without layer records, the three objects stay where the scene filed them, in layer 0.
        // With records, A takes object 1 and B the other two.
        EXPECT_EQ(LayerIDs(m, 0).size(), c.bLayers ? 1u : 3u);
        if (c.bLayers) {
            EXPECT_EQ(m.GetLayerName(1), "B");
            EXPECT_TRUE(m.GetLayerFreeze(1));
            EXPECT_EQ(LayerIDs(m, 1), (std::vector<u32>{2, 3}));
        }
        ExpectLayersSound(m, *e.pScene);
    }
}

TEST(SceneEditionManager, SectionColoursMembersAndLaterObjects) {
    EditWorld e;
    Manager& m = e.M();
    std::vector<Object*> o;
    for (int i = 0; i < 4; ++i) o.push_back(e.Add());
    Bytes b;
    // The zeros stand for the prelighting block: 4 + 4 + 1 + 2 + 4 + 4 + 1 bytes and six single
    // bytes make 26, and the four floats added later make 16.
    b.U8(8).U32(0).U32(0).U32(20).F32(1.0f).Raw(ByteVector(26 + 16, 0));
    // Default layer 2 of three. The index is valid just once all three records have been read.
    b.U16(2).U16(3);
    b.Str("").U32(0x000000FF).U32(0).U32(0);                              // black, which no setter stores
    b.Str("").U32(0x12345680).U32(0).U32(3).U32(1).U32(999).U32(2);       // alpha below 255, an unknown ID
    b.Str("").U32(0x57CC57FF).U32(0).U32(2).U32(2).U32(0x80000001u);      // object 2 again: it ends here
    // The backface switch, which a version 8 section must have after its last layer.
    b.U8(1);
    ASSERT_TRUE(LoadBytes(m, b.v));
    EXPECT_EQ(m.GetDisplayFilter(), 0x200000u) << "display filter 0 comes back with the axis cross";
    EXPECT_EQ(m.GetLayerColor(0), 0x000000FFu) << "a loaded colour is the stored one";
    EXPECT_EQ(m.GetLayerColor(1), 0x12345680u);
    // Record 1 names the objects 1, 999 and 2. The unknown ID is passed over without failing the
    // load, and object 2 is taken away again when record 2 names it.
    EXPECT_EQ(LayerIDs(m, 1), (std::vector<u32>{1}));
    EXPECT_EQ(LayerIDs(m, 2), (std::vector<u32>{2}));
    // Objects 3 and 4 were in layer 0 before the load and no record claims them. The empty member
    // list of record 0 does not push them out.
    EXPECT_EQ(LayerIDs(m, 0), (std::vector<u32>{3, 4})) << "objects no record lists stay in layer 0";
    EXPECT_EQ(m.GetDefaultLayer(), 2);
    // The default layer read from the section is in force at once, so the scene files a new object
    // there and not in layer 0.
    Object* later = e.Add();
    EXPECT_EQ(m.GetObjectLayer(later), 2) << "objects added later join the default layer read";
    ExpectLayersSound(m, *e.pScene);
}

// The first record fills layer 0; every later one is a new layer after those the manager holds.
TEST(SceneEditionManager, LoadingIntoAManagerWithLayersAppendsThem) {
    EditWorld e;
    Manager& m = e.M();
    for (int i = 0; i < 3; ++i) e.Add();
    u16 index = 0;
    ASSERT_TRUE(m.AddLayer(index));
    ASSERT_TRUE(m.AddLayer(index));
    ASSERT_TRUE(m.SetLayerName(1, String("Y")));
    ASSERT_TRUE(m.SetLayerName(2, String("Z")));
    ASSERT_TRUE(m.SetLayerFreeze(2, true));
    ASSERT_TRUE(LoadBytes(m, VersionSection(8)));
    // Three layers were there and the section has two records. The first goes into layer 0 and the
    // second becomes layer 3, which makes four.
    ASSERT_EQ(m.GetLayerCount(), 4);
    const char* names[] = {"A", "Y", "Z", "B"};
    for (u16 l = 0; l < 4; ++l) EXPECT_EQ(m.GetLayerName(l), names[l]) << "layer " << l;
    EXPECT_TRUE(m.GetLayerFreeze(2)) << "a layer the file does not name keeps its flags";
    EXPECT_TRUE(m.GetLayerFreeze(3));
    EXPECT_EQ(LayerIDs(m, 0), (std::vector<u32>{1}));
    // B's members land in its new position 3, not in layer 1 as its place in the section would
    // suggest. The records of the objects have to name the index in the manager.
    EXPECT_EQ(LayerIDs(m, 3), (std::vector<u32>{2, 3}));
    ExpectLayersSound(m, *e.pScene);
}

TEST(SceneEditionManager, DamagedSectionsStopAtTheirEnd) {
    // Builds an intact section up to the layer count, so a case differs from a good section just
    // in what follows. The 26 + 16 zeros are the prelighting fields.
    auto header = [](u16 defaultLayer, u16 count) {
        Bytes b;
        b.U8(8).U32(0).U32(0).U32(20).F32(1.0f).Raw(ByteVector(26 + 16, 0));
        return b.U16(defaultLayer).U16(count);
    };
    // A default index that fits no layer is repaired to 0 and the load succeeds. Counts or lengths
    // that promise more than the bytes contain make the load fail with one layer left, even in the
    // last case, where the first of the two records is complete.
    const struct {
        const char* pName;
        ByteVector aBytes;
        bool bLoads;
        u16 iLayers, iDefault;
    } cases[] = {
        {"default 9 of 2 layers",
         header(9, 2).Str("a").U32(0x575757FF).U32(0).U32(0).Str("b").U32(0x575757FF).U32(0).U32(1).U32(1).U8(1).v,
         true, 2, 0},
        {"65535 layers, no records", header(0, 0xFFFF).v, false, 1, 0},
        {"object count 0xFFFFFFFF", header(0, 2).Str("a").U32(0).U32(0).U32(0xFFFFFFFFu).U32(1).v, false, 1, 0},
        {"a name longer than the section", header(0, 1).U32(1000).Raw({'a', 'b'}).v, false, 1, 0},
        {"a second record cut in its objects",
         header(1, 2).Str("a").U32(0).U32(0).U32(0).Str("b").U32(0).U32(0).U32(3).U32(1).v, false, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        EditWorld e;
        Manager& m = e.M();
        e.Add();
        e.Add();
        LogLines log;
        EXPECT_EQ(LoadBytes(m, c.aBytes), c.bLoads);
        EXPECT_EQ(m.GetLayerCount(), c.iLayers);
        EXPECT_EQ(m.GetDefaultLayer(), c.iDefault);
        // The message has to fit the outcome: the repaired default is named with its numbers, and
        // a refused section is reported as cut short.
        EXPECT_TRUE(log.Has(c.bLoads ? "default layer 9 of 2" : "cut short"));
        ExpectLayersSound(m, *e.pScene);
        // A failed load must leave a manager that can still be cleared, with the lists and the
        // records in agreement afterwards.
        m.Clear();
        ExpectLayersSound(m, *e.pScene);
    }

    // Every prefix of a golden section: what fits is read, the rest is refused, nothing is read past it.
    EditWorld e;
    Manager& m = e.M();
    for (int i = 0; i < 3; ++i) e.Add();
    const ByteVector golden = GoldenSection({2}, {3, 1});
    // Starts with no bytes at all and ends one byte short of the full section, so the cut falls
    // once at each position, inside numbers, names and ID lists alike.
    for (size_t size = 0; size < golden.size(); ++size) {
        // Puts the manager back to one layer, so that nothing a shorter prefix may have left
        // behind is carried into the next one.
        m.Clear();
        // The answer must be false even for a prefix that ends exactly between two fields.
        EXPECT_FALSE(LoadBytes(m, ByteVector(golden.begin(), golden.begin() + size))) << size << " bytes";
        ExpectLayersSound(m, *e.pScene);
    }
    m.Clear();
    // The counterpart to the loop: the same bytes load when complete, so the refusals above come
    // from the missing end.
    EXPECT_TRUE(LoadBytes(m, golden));
}

// The writer never stores the face filter; a damaged section that does must not leave the filter on faces without
// a preview, where asking for faces again would change nothing.
TEST(SceneEditionManager, AStoredFaceFilterLoadsAsAllAndFacesCanStartAfterwards) {
    EditWorld e;
    Manager& m = e.M();
    Object* shape = e.Add(Object::kTypeShape);
    Bytes b;
    // A version 0 section is complete with its version byte and the two filters, nine bytes in
    // all.
    b.U8(0).U32(Manager::kSelectionFilterFaces).U32(0);
    ASSERT_TRUE(LoadBytes(m, b.v));
    EXPECT_EQ(m.GetSelectionFilter(), Manager::kSelectionFilterAll);
    m.ToggleObjectSelection(shape);
    // This call has an effect just because the loaded filter is not the face filter already. The
    // change is what selects the shape as preview object.
    m.SetSelectionFilter(Manager::kSelectionFilterFaces);
    EXPECT_EQ(m.GetPreviewObject(), shape);
    // Going back from the face filter ends the preview before the world is taken down.
    m.SetSelectionFilter(Manager::kSelectionFilterAll);
}

TEST(SceneEditionManager, LayersAndPrelightingSurviveASceneSaveAndLoad) {
    EditWorld e("Layers");
    Manager& m = e.M();
    std::vector<Object*> o;
    // Alternates plain objects and lights, so the saved scene contains more than one kind of
    // object.
    for (int i = 0; i < 8; ++i) o.push_back(e.Add(i % 2 ? u32(Object::kTypeLight) : 0u));
    u16 index = 0;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(m.AddLayer(index));
    const char* names[] = {"Ground", "Lights", "Hidden", "Frozen"};
    for (u16 l = 0; l < 4; ++l) ASSERT_TRUE(m.SetLayerName(l, String(names[l])));
    ASSERT_TRUE(m.SetLayerHide(2, true));
    ASSERT_TRUE(m.SetLayerFreeze(3, true));
    ASSERT_TRUE(m.SetLayerColor(3, 0xC08040FF));
    // A light colour the rule darkens once when it is set: a second pass would darken it again.
    ASSERT_TRUE(m.SetLayerColor(2, 0xFEFAFAA7));
    // Each channel drops by 0x10, 0xFE to 0xEE and 0xFA to 0xEA, and the alpha becomes 0xFF. The
    // result is still light enough to be darkened again, so a load that went through SetLayerColor
    // would change it.
    ASSERT_EQ(m.GetLayerColor(2), 0xEEEAEAFFu);
    // (i * 3) % 4 runs 0, 3, 2, 1 and then repeats, so each layer gets two objects that do not
    // follow each other in the scene.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(m.SetObjectLayer(o[i], u16((i * 3) % 4)));
    ASSERT_TRUE(m.SetDefaultLayer(2));
    const std::vector<float> prelighting = SetPrelighting(m);
    std::vector<std::vector<u32>> members;
    // The members are noted as IDs, since the objects themselves are replaced by the reload.
    for (u16 l = 0; l < 4; ++l) members.push_back(LayerIDs(m, l));
    // Two rounds: what a load gives, the next save keeps.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        ASSERT_TRUE(e.pScene->Save());
        // From here on, m and the pointers in o belong to the released scene and must not be used.
        // The loop goes on with the manager of the newly fetched scene.
        e.pScene->Release();

        e.pScene = e.w.oScenes.GetScene(String("Layers"));
        ASSERT_TRUE(e.pScene->Load());
        Manager& loaded = e.M();
        ASSERT_EQ(loaded.GetLayerCount(), 4);
        for (u16 l = 0; l < 4; ++l) {
            EXPECT_EQ(loaded.GetLayerName(l), names[l]);
            EXPECT_EQ(LayerIDs(loaded, l), members[l]) << "layer " << l;
        }
        EXPECT_TRUE(loaded.GetLayerHide(2));
        EXPECT_FALSE(loaded.GetLayerFreeze(2));
        EXPECT_TRUE(loaded.GetLayerFreeze(3));
        EXPECT_EQ(loaded.GetLayerColor(3), 0xC08040FFu);
        EXPECT_EQ(loaded.GetLayerColor(2), 0xEEEAEAFFu);
        // Layer 1 was given no colour of its own, so its palette colour has to come through the
        // file as well.
        EXPECT_EQ(loaded.GetLayerColor(1), 0x57CC57FFu);
        EXPECT_EQ(loaded.GetDefaultLayer(), 2);
        EXPECT_EQ(Prelighting(loaded), prelighting);
        ExpectLayersSound(loaded, *e.pScene);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Object selection

// Group G holding mesh M and group H, which holds K; all in the scene.
struct Hierarchy {
    explicit Hierarchy(EditWorld& e) {
        G = ObjectTest::NewObject(Object::kTypeGroup);
        M = ObjectTest::NewObject(Object::kTypeShape);
        H = ObjectTest::NewObject(Object::kTypeGroup);
        K = ObjectTest::NewObject(0);
        // The order of these calls decides the order seen in the selection: M comes before H in G,
        // and K follows H, which gives M, H, K and then G.
        H->GetGroupAttributes()->AddSubObject(K, false);
        G->GetGroupAttributes()->AddSubObject(M, false);
        G->GetGroupAttributes()->AddSubObject(H, false);
        EXPECT_TRUE(e.pScene->AddObject(G, true));
        // The groups and the scene hold the objects now, so the references from their creation are
        // given back and the members of this struct are plain pointers.
        for (Object* o : {G, M, H, K}) o->Release();
    }
    // Reduces the flags to the two selection bits. A member selected through its root reads 3,
    // while the root, or an object selected on its own, reads 1.
    u32 Flags(const Object* o) const { return o->pEditionData->iFlags & 3; }
    Object *G, *M, *H, *K;
};

std::vector<Object*> Selection(const Manager& m) {
    // Returns a copy, so a result taken earlier is not changed by later toggles.
    return std::vector<Object*>(m.aSelectedObjects.GetData(), m.aSelectedObjects.GetData() + m.GetSelectedObjectCount());
}

// In hierarchy mode a toggle on a member acts on its whole root group, and in single mode on the
// object alone. The test switches between the two on the same objects.
TEST(SceneEditionSelection, TogglesFollowTheGroupAndSelectionModes) {
    EditWorld e;
    Manager& m = e.M();
    Hierarchy h(e);
    using V = std::vector<Object*>;
    m.ToggleObjectSelection(h.M);
    EXPECT_EQ(Selection(m), (V{h.M, h.H, h.K, h.G})) << "the root's descendants, then the root";
    EXPECT_EQ(h.Flags(h.M), 3u);
    EXPECT_EQ(h.Flags(h.K), 3u);
    EXPECT_EQ(h.Flags(h.H), 3u);
    EXPECT_EQ(h.Flags(h.G), 1u);
    // K is another member than the one first clicked. Both lead to the root G, so this toggle
    // undoes the first.
    m.ToggleObjectSelection(h.K);
    EXPECT_EQ(Selection(m), V{}) << "a second click deselects the whole hierarchy";
    for (Object* o : {h.G, h.M, h.H, h.K}) EXPECT_EQ(h.Flags(o), 0u);

    // A rectangle may touch several members of one group. If each of them toggled the root,
    // touching M and K would select the hierarchy and drop it again, as the two clicks above did.
    m.SetSelectionMode(Manager::kSelectionModeRectangle);
    m.ToggleObjectSelection(h.M);
    EXPECT_EQ(Selection(m), V{}) << "a rectangle leaves members to their root";
    m.SetSelectionMode(Manager::kSelectionModeClick);

    m.SetGroupMode(Manager::kGroupModeSingleObjects);
    m.ToggleObjectSelection(h.M);
    EXPECT_EQ(Selection(m), V{h.M});
    EXPECT_EQ(h.Flags(h.M), 1u);
    m.SetGroupMode(Manager::kGroupModeHierarchies);
    // M is already selected when its whole group is added. The toggle selects the rest and does
    // not treat the group as selected, nor list M twice.
    m.ToggleObjectSelection(h.G);
    EXPECT_EQ(Selection(m), (V{h.M, h.H, h.K, h.G})) << "M, already selected, is listed once";
    m.ToggleObjectSelection(h.G);
    EXPECT_EQ(Selection(m), V{});

    // The cursor a cleared selection leaves behind is not read.
    m.SetGroupMode(Manager::kGroupModeSingleObjects);
    for (Object* o : {h.M, h.K, h.H}) m.ToggleObjectSelection(o);
    EXPECT_EQ(m.GetNextSelectedObject(h.K, Object::kTypeAll, false), h.H);
    // The walk remembers where it found H, index 2 of M, K, H. The lines below shrink the list to
    // none and then one entry, where that index no longer exists.
    EXPECT_EQ(m.iSelectionCursor, 2u);
    m.ClearObjectSelection(false);
    EXPECT_EQ(m.GetNextSelectedObject(h.K, Object::kTypeAll, false), nullptr);
    m.ToggleObjectSelection(h.K);
    EXPECT_EQ(m.GetNextSelectedObject(h.K, Object::kTypeAll, false), nullptr);
}

TEST(SceneEditionSelection, SearchesWalksPatternsAndFilters) {
    EditWorld e;
    Manager& m = e.M();
    Hierarchy h(e);
    Object* light = e.Add(Object::kTypeLight);
    Object* helper = e.Add();
    m.SetGroupMode(Manager::kGroupModeSingleObjects);
    EXPECT_TRUE(m.IsSelectionMatchingPattern(Manager::kPatternNone));
    // Selected in an order that differs from the creation order. The selection list reads light,
    // M, helper, K, and first and last below refer to this order.
    for (Object* o : {light, h.M, helper, h.K}) m.ToggleObjectSelection(o);
    const struct {
        u32 iType;
        u32 iCount;
        // Types combine as bits: light with shape finds both. Type 0 stands for the plain objects
        // and finds helper and K, not all four.
        bool bAll;
    } counts[] = {{Object::kTypeAll, 4, true}, {0, 2, false}, {Object::kTypeLight, 1, false},
                  {Object::kTypeLight | Object::kTypeShape, 2, false}};
    for (const auto& c : counts) {
        EXPECT_EQ(m.SearchSelectedObjectCount(c.iType), c.iCount) << c.iType;
        EXPECT_EQ(m.AreAllSelectedObjectsOfClass(c.iType), c.bAll) << c.iType;
    }
    EXPECT_EQ(m.GetFirstSelectedObject(0, false), helper);
    EXPECT_EQ(m.GetLastSelectedObject(0, false), h.K);
    // The second argument limits the search to objects without a parent. K is last in the list but
    // sits in H, so the search goes back to helper.
    EXPECT_EQ(m.GetLastSelectedObject(0, true), helper) << "K has a parent";
    EXPECT_EQ(m.GetFirstSelectedObject(Object::kTypeGroup, false), nullptr);
    // A walk: first, next, next... then null; and null after an object that is not selected.
    std::vector<Object*> walk;
    for (Object* o = m.GetFirstSelectedObject(Object::kTypeAll, false); o;
         o = m.GetNextSelectedObject(o, Object::kTypeAll, false)) {
        walk.push_back(o);
    }
    EXPECT_EQ(walk, Selection(m));
    EXPECT_EQ(m.GetNextSelectedObject(h.G, Object::kTypeAll, false), nullptr);

    const struct {
        std::vector<Object*> aSelected;
        // The columns are the pattern numbers 0 to 5. In these cases 0 goes with no object, 1 with
        // one, 3 with two, 4 with the main object and 5 with a group. 2 is true where the
        // selection lies within one group, so G with its grandchild K fits and G with the loose
        // helper does not.
        bool bPatterns[6];
    } patterns[] = {
        {{}, {true, false, false, false, false, false}},
        {{light}, {false, true, false, false, true, false}},  // light is the main object below
        {{h.G, h.K}, {false, false, true, true, false, true}},   // a group and its grandchild
        {{h.G, helper}, {false, false, false, true, false, true}},
        {{h.H}, {false, true, true, false, false, true}},
        {{light, helper}, {false, false, false, true, true, false}},
    };
    // Set before the loop, because pattern 4 compares the selection with the main object.
    m.SetMainObject(light);
    for (const auto& p : patterns) {
        m.ClearObjectSelection(true);
        for (Object* o : p.aSelected) m.ToggleObjectSelection(o);
        for (u32 pattern = 0; pattern < 6; ++pattern) {
            EXPECT_EQ(m.IsSelectionMatchingPattern(pattern), p.bPatterns[pattern])
                << "pattern " << pattern << " of " << p.aSelected.size() << " objects";
        }
        // The number after the last pattern is not an error, it just matches nothing.
        EXPECT_FALSE(m.IsSelectionMatchingPattern(6));
    }
    m.SetMainObject(nullptr);

    // The face filter keeps the objects and previews the first shape; another filter empties the selection.
    m.ClearObjectSelection(true);
    for (Object* o : {light, h.M}) m.ToggleObjectSelection(o);
    m.aSelectedNavigationNodes.Add(3);
    m.aSelectedFaces.Add(1);
    // The objects stay selected because the preview is taken from them: light is passed over and M
    // is the first shape. Faces and nodes chosen earlier are dropped.
    m.SetSelectionFilter(Manager::kSelectionFilterFaces);
    EXPECT_EQ(m.GetSelectedObjectCount(), 2u);
    EXPECT_EQ(m.GetPreviewObject(), h.M);
    EXPECT_EQ(m.aSelectedFaces.GetCount(), 0u);
    EXPECT_EQ(m.aSelectedNavigationNodes.GetCount(), 0u);
    // Filled again, since the face filter has just emptied the list and the next filter must be
    // seen to empty it too.
    m.aSelectedNavigationNodes.Add(3);
    m.SetSelectionFilter(Manager::kSelectionFilterLights);
    EXPECT_EQ(m.GetSelectedObjectCount(), 0u);
    EXPECT_EQ(m.GetPreviewObject(), nullptr);
    EXPECT_EQ(m.aSelectedNavigationNodes.GetCount(), 0u);
    EXPECT_EQ(light->pEditionData->iFlags & 3, 0u);
}

TEST(SceneEditionSelection, CopiesDeletionsRestoringAndReloading) {
    EditWorld e("Chosen");
    Manager& m = e.M();
    Hierarchy h(e);
    u16 index = 0;
    ASSERT_TRUE(m.AddLayer(index));
    Object* other = e.Add(Object::kTypeLight);
    // Away from the default layer, so that the restoring below can show which of the two layers it
    // uses.
    ASSERT_TRUE(m.SetObjectLayer(other, 1));
    m.SetGroupMode(Manager::kGroupModeSingleObjects);
    // Group and member are selected one by one, then the mode returns to hierarchies for the
    // backup. A copy of G already contains M, so copying M too would double it.
    m.ToggleObjectSelection(h.G);
    m.ToggleObjectSelection(h.M);
    m.SetGroupMode(Manager::kGroupModeHierarchies);
    m.BackupObjectSelection();
    ASSERT_EQ(m.GetCopyBuffer().GetCount(), 1u) << "the group stands for its member";
    const Object* copy = m.GetCopyBuffer()[0];
    EXPECT_TRUE(copy->IsKindOf(Object::kTypeGroup));
    EXPECT_EQ(copy->pScene, nullptr);
    EXPECT_FALSE(m.IsObjectSelected(copy));
    // Empties the buffer that holds the copy, so the pointer copy is not used from here on.
    m.ClearObjectSelectionBackup();
    EXPECT_EQ(m.GetCopyBuffer().GetCount(), 0u);

    const u32 references = other->GetRefCount();
    ASSERT_TRUE(m.SetObjectAsToBeDeleted(other));
    ASSERT_TRUE(m.SetObjectAsToBeDeleted(h.K));
    EXPECT_EQ(other->pScene, nullptr);
    EXPECT_EQ(m.GetObjectLayer(other), Manager::kNoLayer);
    // The list works as a stack: K was put in last and comes out first, and an empty list gives
    // null.
    EXPECT_EQ(m.RestoreLastToBeDeletedObject(), h.K);
    EXPECT_EQ(m.RestoreLastToBeDeletedObject(), other);
    EXPECT_EQ(m.RestoreLastToBeDeletedObject(), nullptr);
    EXPECT_EQ(m.GetObjectLayer(other), 0) << "restored into the default layer, not its former one";
    // The manager takes over a reference when the object leaves the scene and gives it up when the
    // object returns, so the count ends where it began.
    EXPECT_EQ(other->GetRefCount(), references);
    // Without this reference the release below would end the object's life and its count could not
    // be read.
    other->AddRef();
    ASSERT_TRUE(m.SetObjectAsToBeDeleted(other));
    m.ReleaseToBeDeletedObjects();
    EXPECT_EQ(other->GetRefCount(), 1u) << "only the test's reference is left";
    EXPECT_EQ(m.aObjectsToBeDeleted.GetCapacity(), 0u);
    other->Release();

    // Two objects selected in the saved file come back selected, in the scene's table order.
    m.ClearObjectSelection(true);
    m.SetGroupMode(Manager::kGroupModeSingleObjects);
    m.ToggleObjectSelection(h.K);
    // K is selected before M on purpose. The file does not keep that order: the reload builds the
    // selection from the scene's table, where M comes first.
    m.ToggleObjectSelection(h.M);
    const std::vector<u32> inTableOrder = {h.M->GetID(), h.K->GetID()};
    // The order check needs M to have the lower ID. If the scene numbered them otherwise, the
    // expectation below would be meaningless, so the test stops here.
    ASSERT_LT(inTableOrder[0], inTableOrder[1]);
    ASSERT_TRUE(e.pScene->Save());
    e.pScene->Release();
    e.pScene = e.w.oScenes.GetScene(String("Chosen"));
    ASSERT_TRUE(e.pScene->Load());
    const std::vector<Object*> chosen = Selection(e.M());
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ((std::vector<u32>{chosen[0]->GetID(), chosen[1]->GetID()}), inTableOrder);
}

TEST(SceneEditionSelection, AnObjectLeavingTheSceneLeavesTheSelectionAndThePicks) {
    EditWorld e;
    Manager& m = e.M();
    Hierarchy h(e);
    Object* light = e.Add(Object::kTypeLight);
    Object* box = e.Add(Object::kTypeShape);
    m.SetGroupMode(Manager::kGroupModeSingleObjects);
    for (Object* o : {light, h.M, box}) m.ToggleObjectSelection(o);
    // The light is entered in each place where the manager keeps a plain pointer to an object:
    // pick, preview, main object and selection.
    m.pPickedObject = light;
    m.pPreviewObject = light;  // as a preview whose working copy could not be made leaves it
    m.SetMainObject(light);
    // Lets the test ask about the light after the scene has dropped it. A pointer left in the
    // manager can then be detected without reading freed memory.
    light->AddRef();
    ASSERT_TRUE(e.pScene->RemoveObject(light, true));
    EXPECT_EQ(Selection(m), (std::vector<Object*>{h.M, box}));
    EXPECT_FALSE(m.IsObjectSelected(light));
    EXPECT_EQ(m.GetPickedObject(), nullptr);
    EXPECT_EQ(m.pPreviewObject, nullptr);
    EXPECT_EQ(m.GetMainObject(), nullptr);
    light->Release();  // gone: nothing of the manager may reach it now
    EXPECT_EQ(m.GetLastSelectedObject(Object::kTypeAll, false), box);
    // A toggle recomputes the constraints, which read the main object's record.
    m.ToggleObjectSelection(box);
    // The second toggle puts box back, so the constraints have been recomputed twice and the
    // selection is M and box again.
    m.ToggleObjectSelection(box);
    EXPECT_EQ(m.bToolConstraints[0], 1u) << "no main object is left to allow scaling only";

    // M was selected but is not the object removed. It has to leave the selection because its root
    // G takes it out of the scene.
    ASSERT_TRUE(e.pScene->RemoveObject(h.G, true));
    EXPECT_EQ(Selection(m), std::vector<Object*>{box}) << "a group's members leave with it";
    ASSERT_TRUE(e.pScene->RemoveAllObjects());
    EXPECT_EQ(m.GetSelectedObjectCount(), 0u);
}

// ---------------------------------------------------------------------------------------------------------------
// Tools, brush and measure

TEST(SceneEditionTools, ConstraintsAndAxes) {
    EditWorld e;
    Manager& m = e.M();
    Hierarchy h(e);
    Object* main = e.Add();
    Object* noZ = e.Add();
    // Each object's record has a mask of the axes a tool may use on it. noZ cannot be moved along
    // z, and K below cannot be rotated at all.
    noZ->pEditionData->iToolAxisMask &= ~ObjectEditionData::kToolAxisTranslateZ;
    h.K->pEditionData->iToolAxisMask &= ~(ObjectEditionData::kToolAxisRotateX | ObjectEditionData::kToolAxisRotateY |
                                          ObjectEditionData::kToolAxisRotateZ);
    m.SetMainObject(main);
    m.SetGroupMode(Manager::kGroupModeSingleObjects);
    for (u8 axis = 0; axis <= 4; ++axis) EXPECT_FALSE(m.IsAxisEnabled(axis)) << "no tool, no constraint yet";

    // Turns the answers for the axes 1 to 4 into a string, a digit for an enabled axis and a dash
    // for a blocked one, so "12--" means x and y are free.
    auto axes = [&](Manager::ToolMode mode) {
        m.SetToolMode(mode);
        std::string enabled;
        for (u8 axis = 1; axis <= 4; ++axis) enabled += m.IsAxisEnabled(axis) ? char('0' + axis) : '-';
        return enabled;
    };
    m.ToggleObjectSelection(main);
    EXPECT_EQ(axes(Manager::kToolModeTranslation), "----") << "the main object is only scaled";
    EXPECT_EQ(axes(Manager::kToolModeRotation), "----");
    EXPECT_EQ(axes(Manager::kToolModeScale), "123-");
    m.ToggleObjectSelection(main);
    m.ToggleObjectSelection(noZ);
    // One forbidden axis in the selected object's mask blocks that axis for this tool alone.
    // Rotation of the same object stays free, as the next line shows.
    EXPECT_EQ(axes(Manager::kToolModeTranslation), "12--");
    EXPECT_EQ(axes(Manager::kToolModeRotation), "123-");
    m.ToggleObjectSelection(noZ);
    m.ToggleObjectSelection(h.H);
    // H and K are selected together here. K's missing rotation does not count while the group
    // above it is selected too, and it counts again as soon as H is toggled off.
    m.ToggleObjectSelection(h.K);
    EXPECT_EQ(axes(Manager::kToolModeRotation), "123-") << "a group with its member allows what the member forbids";
    m.ToggleObjectSelection(h.H);
    EXPECT_EQ(axes(Manager::kToolModeRotation), "----") << "the member alone";
    m.ToggleObjectSelection(h.K);

    // In use, only the dragged axis; the scale tool's axis 4 drags all three.
    const struct {
        // While a tool is in use, the chosen axis decides. Axis 4 drags x, y and z with the scale
        // tool, gives nothing with rotation, and axis 0 enables nothing.
        Manager::ToolMode iMode;
        u8 iAxis;
        const char* pEnabled;
    } drags[] = {{Manager::kToolModeTranslation, 2, "-2--"}, {Manager::kToolModeScale, 4, "123-"},
                 {Manager::kToolModeRotation, 4, "----"}, {Manager::kToolModeScale, 0, "----"}};
    for (const auto& d : drags) {
        m.SetToolMode(d.iMode);
        m.StartToolUsage();
        // Stored after StartToolUsage, directly in the field, to choose the dragged axis without a
        // mouse pick.
        m.iToolSelectedAxis = d.iAxis;
        std::string enabled;
        for (u8 axis = 1; axis <= 4; ++axis) enabled += m.IsAxisEnabled(axis) ? char('0' + axis) : '-';
        EXPECT_EQ(enabled, d.pEnabled) << "mode " << d.iMode << " axis " << int(d.iAxis);
        m.StopToolUsage();
    }
    m.SetToolDisabled(true);
    EXPECT_FALSE(m.IsAxisEnabled(1));
    EXPECT_TRUE(m.IsToolDisabled());

    // No terrain: no splat. The brush and the measure points survive Clear.
    m.aPaintBrushSplatVertices.AddEmpty(4, true);
    // The four vertices added above stand for an earlier splat. A failed computation must remove
    // them, or the old splat would still be offered for drawing.
    EXPECT_FALSE(m.ComputePaintBrushSplatVB(Vector2(0, 0), Vector2(1, 1), 0.5f));
    EXPECT_EQ(m.aPaintBrushSplatVertices.GetCount(), 0u);
    EXPECT_EQ(m.GetPaintBrushSplatVB(), nullptr);
    m.SetPaintMode(2);
    m.SetPaintBrushSize(3.0f);
    m.SetPaintBrushPosition(Vector3(1, 2, 3));
    m.SetPaintBrushNormal(Vector3(0, 0, 1));
    m.AddPaintBrushInnerCircleVertex(Vector3(4, 5, 6));
    m.AddPaintBrushOuterCircleVertex(Vector3(7, 8, 9));
    m.AddPaintBrushOuterCircleVertex(Vector3(1, 1, 1));
    m.SetMeasureMode(Manager::kMeasureModeDistance);
    m.SetMeasureDistanceStart(Vector3(-1, 0, 0));
    m.SetMeasureDistanceEnd(Vector3(1, 0, 0));
    m.Clear();
    EXPECT_EQ(m.GetPaintMode(), 2u);
    EXPECT_EQ(m.GetPaintBrushSize(), 3.0f);
    EXPECT_EQ(m.GetPaintBrushPosition().z, 3.0f);
    EXPECT_EQ(m.GetPaintBrushNormal().z, 1.0f);
    EXPECT_EQ(m.GetPaintBrushInnerCircleVertexAt(0).y, 5.0f);
    EXPECT_EQ(m.GetPaintBrushOuterCircleVertexCount(), 2u);
    EXPECT_EQ(m.GetMeasureDistanceStart().x, -1.0f);
    EXPECT_EQ(m.GetMeasureDistanceEnd().x, 1.0f);
    // The two measure points are kept while the measure mode goes back to none. The brush keeps
    // its mode as well as its shape.
    EXPECT_EQ(m.GetMeasureMode(), Manager::kMeasureModeNone);
    EXPECT_FALSE(m.IsToolDisabled());
    EXPECT_EQ(m.GetToolMode(), Manager::kToolModeNone);
    m.ClearPaintBrushOuterCircleVertices();
    EXPECT_EQ(m.GetPaintBrushOuterCircleVertexCount(), 0u);
}

// ---------------------------------------------------------------------------------------------------------------
// Terrain and navigation selections

TEST(SceneEditionTerrainSelection, RoadPointCodesAndLists) {
    using Manager = SceneEditionManager;
    // The code packs the layer in the top 12 bits, the road in the next 12 and the point in the
    // low 8: 2 gives 0x00200000, 5 gives 0x500 and 7 gives 0x07.
    EXPECT_EQ(Manager::EncodeTerrainRoadPoint(2, 5, 7), 0x00200507u);
    u32 layer = 0, road = 0, point = 0;
    Manager::DecodeTerrainRoadPoint(0x00200507u, layer, road, point);
    EXPECT_EQ((std::vector<u32>{layer, road, point}), (std::vector<u32>{2, 5, 7}));
    const struct {
        // A number too large for its bits is refused, 256 for a point and 4096 for a layer or a
        // road. 4095, 4095, 255 would fit, but it packs to 0xFFFFFFFF, which means no point, so
        // 254 is the last usable point there.
        u32 iLayer, iRoad, iPoint, iCode;
    } codes[] = {{1, 1, 256, 0xFFFFFFFF}, {4096, 0, 0, 0xFFFFFFFF}, {0, 4096, 0, 0xFFFFFFFF},
                 {4095, 4095, 255, 0xFFFFFFFF}, {4095, 4095, 254, 0xFFFFFFFE}, {0, 0, 0, 0}};
    for (const auto& c : codes) {
        EXPECT_EQ(Manager::EncodeTerrainRoadPoint(c.iLayer, c.iRoad, c.iPoint), c.iCode)
            << c.iLayer << " " << c.iRoad << " " << c.iPoint;
    }
    Manager m;
    m.SetTerrainRoadPointSelected(0xFFFFFFFF, true);
    m.ToggleTerrainRoadPointSelection(0xFFFFFFFF);
    EXPECT_EQ(m.GetSelectedTerrainRoadPointCount(), 0u) << "no point is never listed";
    EXPECT_EQ(m.GetLastSelectedTerrainRoadPoint(), 0xFFFFFFFFu);

    // The last argument says whether to skip the search for an existing entry. With false, the
    // second call finds chunk 3 and adds nothing.
    m.SetTerrainChunkSelected(3, true, false);
    m.SetTerrainChunkSelected(3, true, false);
    EXPECT_EQ(m.GetSelectedTerrainChunkCount(), 1u);
    m.SetTerrainChunkSelected(3, true, true);
    m.SetTerrainChunkSelected(3, true, true);
    EXPECT_EQ(m.GetSelectedTerrainChunkCount(), 3u) << "unchecked appends without looking";
    // Takes out a single entry, so of the three copies of chunk 3 two remain.
    m.SetTerrainChunkSelected(3, false, false);
    EXPECT_EQ(m.GetSelectedTerrainChunkCount(), 2u);
    m.ToggleTerrainChunkSelection(8);
    EXPECT_EQ(m.GetSelectedTerrainChunkAt(2), 8u);
    m.ToggleTerrainChunkSelection(8);
    EXPECT_EQ(m.GetSelectedTerrainChunkCount(), 2u);
    // After the loop the list holds 0x00100203 and 0x00000001. The next two toggles remove the
    // first and append it again, which makes it the last selected point.
    for (u32 code : {0x00100203u, 0x00000001u}) m.ToggleTerrainRoadPointSelection(code);
    m.ToggleTerrainRoadPointSelection(0x00100203u);
    m.ToggleTerrainRoadPointSelection(0x00100203u);
    EXPECT_EQ(m.GetSelectedTerrainRoadPointCount(), 2u);
    EXPECT_EQ(m.GetLastSelectedTerrainRoadPoint(), 0x00100203u) << "toggled twice: out, then in at the end";
    m.SetTerrainModifierSelected(4, true);
    m.SetTerrainModifierSelected(4, true);
    m.SetTerrainMaterialLayerSelected(1, true);
    m.SetTerrainVegetationLayerSelected(2, true);
    m.SetTerrainRoadLayerSelected(5, true);
    m.SetTerrainRoadLayerSelected(5, false);
    EXPECT_EQ(m.GetSelectedTerrainModifierCount(), 1u);
    EXPECT_EQ(m.GetSelectedTerrainRoadLayerCount(), 0u);
    m.Clear();
    EXPECT_EQ(m.GetSelectedTerrainChunkCount() + m.GetSelectedTerrainModifierCount() +
                  m.GetSelectedTerrainMaterialLayerCount() + m.GetSelectedTerrainVegetationLayerCount() +
                  m.GetSelectedTerrainRoadPointCount(),
              0u);
}

// Codes address roads and points by index, and deleting shifts the indices behind. The test picks
// points in several roads so that a wrong order of deletion would hit the wrong ones.
TEST(SceneEditionTerrainSelection, DeletingRoadPointsHighestFirstAndStaleEntries) {
    EditWorld e;
    Manager& m = e.M();
    ASSERT_TRUE(e.pScene->CreateTerrain());
    Terrain* terrain = e.pScene->pTerrain;
    u32 layer = 0, road = 0;
    ASSERT_TRUE(terrain->AddRoadLayer(layer));
    // Each x value is unique, so the points that survive can be recognised after the roads have
    // been renumbered.
    const std::vector<std::vector<float>> roads = {{1.0f}, {10.0f, 11.0f, 12.0f}, {20.0f, 21.0f}};
    for (const auto& points : roads) {
        ASSERT_TRUE(terrain->AddRoadLayerCurveAt(layer, road));
        for (float x : points) ASSERT_TRUE(terrain->AddRoadLayerCurvePointAt(layer, road, Vector3(x, 0, 0)));
    }
    // Looks the road up on each call, because its index changes when an earlier road disappears.
    auto xs = [&](u32 r) {
        std::vector<float> out;
        const Curve3& curve = terrain->aRoadLayers[0].aCurves[r];
        for (u32 i = 0; i < curve.GetPointCount(); ++i) out.push_back(curve.GetPoint(i).x);
        return out;
    };
    // Point 0 of road 0, point 1 of road 1, both points of road 2, and stale codes: a road and a layer it lacks.
    for (u32 code : {Manager::EncodeTerrainRoadPoint(0, 0, 0), Manager::EncodeTerrainRoadPoint(0, 1, 1),
                     Manager::EncodeTerrainRoadPoint(0, 2, 0), Manager::EncodeTerrainRoadPoint(0, 2, 1),
                     Manager::EncodeTerrainRoadPoint(0, 9, 0), Manager::EncodeTerrainRoadPoint(3, 0, 0)}) {
        m.SetTerrainRoadPointSelected(code, true);
    }
    EXPECT_EQ(m.GetSelectedTerrainRoadPointPositionAt(1).x, 11.0f);
    EXPECT_EQ(m.GetSelectedTerrainRoadPointPositionAt(4).x, 0.0f) << "a stale code has no position";
    EXPECT_EQ(m.GetLastSelectedTerrainRoadPointPosition().x, 0.0f);
    // Taking the first code first would empty road 0 and remove it. The old road 1 would then be
    // road 0, and the code for road 1, point 1 would delete x 21 instead of x 11. Working from the
    // highest code down leaves the indices still waiting valid.
    m.DeleteSelectedTerrainRoadPoints();
    EXPECT_EQ(m.GetSelectedTerrainRoadPointCount(), 0u);
    // Roads 2 and 0 lost their last points and went; road 1 lost its middle point first and is now road 0.
    ASSERT_EQ(terrain->aRoadLayers[0].aCurves.GetCount(), 1u);
    EXPECT_EQ(xs(0), (std::vector<float>{10.0f, 12.0f}));

    // Stale navigation nodes are left alone by the clearing.
    SceneNavigationManager& mesh = *e.pScene->pNavigationManager;
    SceneNavigationManager::Node node = {};
    mesh.aNodes.Add(node);
    // Add stored a copy of the node, so the flag is set on the element in the array.
    mesh.aNodes[0].iSelected = 1;
    // The mesh has one node, so 70000 points past its end. The clearing must pass over it and
    // still reset the flag of node 0.
    m.aSelectedNavigationNodes.Add(70000);
    m.aSelectedNavigationNodes.Add(0);
    m.ClearNavigationNodeSelection();
    EXPECT_EQ(mesh.aNodes[0].iSelected, 0);
    EXPECT_EQ(m.GetSelectedNavigationNodeCount(), 0u);
}

// The bounding sphere written out in double precision from its definition.
struct Ball {
    double c[3];
    double r;
};

// Puts a box around each ball, joins the boxes and takes the middle as the new centre. The radius
// is the largest half side, not the diagonal: balls of radius 1 at x 0 and x 4 span -1 to 5 and
// give centre 2 and radius 3.
void JoinBoxes(Ball& s, const double c[3], double r) {
    double lo[3], hi[3], extent = 0;
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(s.c[k] - s.r, c[k] - r);
        hi[k] = std::max(s.c[k] + s.r, c[k] + r);
        extent = std::max(extent, (hi[k] - lo[k]) / 2);
    }
    for (int k = 0; k < 3; ++k) s.c[k] = (lo[k] + hi[k]) / 2;
    s.r = extent;
}

// Keeps the centre and enlarges the radius until it reaches the point. A point already inside
// changes nothing.
void Widen(Ball& s, const double p[3]) {
    double d = 0;
    for (int k = 0; k < 3; ++k) d += (p[k] - s.c[k]) * (p[k] - s.c[k]);
    s.r = std::max(s.r, std::sqrt(d));
}

TEST(SceneEditionTerrainSelection, SelectionBoundingSphere) {
    EditWorld e;
    Manager& m = e.M();
    // Filled with 9 beforehand, so an untouched result can be told from one that was reset to
    // zero.
    Sphere sphere(Vector3(9, 9, 9), 9.0f);
    EXPECT_FALSE(m.ComputeSelectionBoundingSphere(sphere));
    EXPECT_EQ(sphere.radius, 9.0f) << "not written";

    ASSERT_TRUE(e.pScene->CreateTerrain());
    Terrain* terrain = e.pScene->pTerrain;
    u32 layer = 0, road = 0, chunk = 0;
    ASSERT_TRUE(terrain->AddRoadLayer(layer) && terrain->AddRoadLayerCurveAt(layer, road));
    ASSERT_TRUE(terrain->AddRoadLayerCurvePointAt(layer, road, Vector3(4, -2, 7)));
    // A single point gives a sphere of radius 0 at that point, which still counts as success.
    m.SetTerrainRoadPointSelected(Manager::EncodeTerrainRoadPoint(0, 0, 0), true);
    ASSERT_TRUE(m.ComputeSelectionBoundingSphere(sphere));
    EXPECT_EQ(sphere.radius, 0.0f);
    EXPECT_EQ(sphere.centre.z, 7.0f);
    // Drops the point so that the next measurement sees the object alone.
    m.ClearTerrainRoadPointSelection();

    // One object whose box lies inside its sphere: exactly its sphere.
    Object* a = e.Add();
    a->oBoundingBox.min = Vector3(0, 0, 0);
    a->oBoundingBox.max = Vector3(2, 2, 2);
    // The box has a half diagonal of about 1.73, so a radius of 1.8 encloses it, and the starting
    // centre is already the centre of the sphere.
    a->oBoundingSphere = Sphere(Vector3(1, 1, 1), 1.8f);
    m.SetGroupMode(Manager::kGroupModeSingleObjects);
    m.ToggleObjectSelection(a);
    ASSERT_TRUE(m.ComputeSelectionBoundingSphere(sphere));
    EXPECT_FLOAT_EQ(sphere.radius, 1.8f);
    EXPECT_FLOAT_EQ(sphere.centre.x, 1.0f);

    // Two objects, a chunk, a node and a road point; stale entries change nothing.
    Object* b = e.Add();
    b->oBoundingBox.min = Vector3(5, -1, 0);
    b->oBoundingBox.max = Vector3(7, 3, 1);
    b->oBoundingSphere = Sphere(Vector3(6, 1, 0.5f), 2.3f);
    m.ToggleObjectSelection(b);
    ASSERT_TRUE(terrain->AddChunk(chunk));
    terrain->GetChunkAt(chunk).oBoundingBox.min = Vector3(-8, 0, -8);
    terrain->GetChunkAt(chunk).oBoundingBox.max = Vector3(-4, 1, -2);
    m.SetTerrainChunkSelected(chunk, true, false);
    // Chunk 55, node 12 and road 3 do not exist. They must add neither to the extent nor to the
    // number of items over which the centre is averaged.
    m.SetTerrainChunkSelected(55, true, false);
    SceneNavigationManager::Node node = {};
    node.vPosition = Vector3(30, 0, 0);
    e.pScene->pNavigationManager->aNodes.Add(node);
    m.aSelectedNavigationNodes.Add(0);
    m.aSelectedNavigationNodes.Add(12);
    m.SetTerrainRoadPointSelected(Manager::EncodeTerrainRoadPoint(0, 0, 0), true);
    m.SetTerrainRoadPointSelected(Manager::EncodeTerrainRoadPoint(0, 3, 0), true);
    ASSERT_TRUE(m.ComputeSelectionBoundingSphere(sphere));

    const double boxA[3] = {1, 1, 1}, boxB[3] = {6, 1, 0.5}, chunkC[3] = {-6, 0.5, -5}, nodeP[3] = {30, 0, 0},
                 roadP[3] = {4, -2, 7};
    // The starting centre is the mean of five centres, here (7, 0.1, 0.7). For x that is (1 + 6 -
    // 6 + 30 + 4) / 5. The stale entries are not part of the five.
    Ball expected = {{0, 0, 0}, 0};
    for (const double* p : {boxA, boxB, chunkC, nodeP, roadP}) {
        for (int k = 0; k < 3; ++k) expected.c[k] += p[k] / 5;
    }
    const double sphereA[3] = {1, 1, 1}, sphereB[3] = {6, 1, 0.5};
    // The order of these calls matters, because JoinBoxes moves the centre while Widen measures
    // from wherever it is. The first join spans x from -0.8 to 7, which moves the centre to 3.1
    // and sets the radius to 3.9.
    JoinBoxes(expected, sphereA, 1.8);
    JoinBoxes(expected, sphereB, 2.3);
    Widen(expected, nodeP);
    // A chunk enters as the ball around its box. The sides 4, 1 and 6 give a half diagonal of
    // about 3.64.
    JoinBoxes(expected, chunkC, std::sqrt(4.0 * 4 + 1 + 6.0 * 6) / 2);
    Widen(expected, roadP);
    // The tolerance allows for the manager's single precision against the doubles used here.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(sphere.centre[k], expected.c[k], 1e-4) << "axis " << k;
    EXPECT_NEAR(sphere.radius, expected.r, 1e-4);
}

}  // namespace
