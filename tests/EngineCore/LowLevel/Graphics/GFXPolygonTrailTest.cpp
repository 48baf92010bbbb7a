/*
 * Checks how a polygon trail lays, ages and drops its segments, and how trails and their instances
 * go to file and back. A GFXPolygonTrail holds the settings, while a GFXPolygonTrailInstance
 * attached to it keeps its own anchors, state and ring of segments, moved on by RunOneFrame. The
 * ring exists only after SetPolygonTrail and a first frame, which may have zero length. The file
 * cases save, load again and then try every shorter prefix of the data, which must fail to load.
 * Where a test calls NewTrail, it releases the trail after its instances have gone out of scope.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Core/FileTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterialTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/ParticleTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

using namespace Veltane::EngineCore;

namespace PolygonTrailTest {

typedef GFXPolygonTrailInstance TI;

// A trail that starts at once, with a long life unless a case says otherwise; the caller releases it.
GFXPolygonTrail* NewTrail(u16 maxCount, float step, float lifeTime) {
    GFXPolygonTrail* trail = nullptr;
    GFXPolygonTrail::Create(trail);
    // With auto start on, an instance runs as soon as it gets the trail, so the cases need no call
    // to Play.
    trail->SetUseAutoStart(true);
    trail->SetSegmentMaxCount(maxCount);
    trail->SetSegmentGenerationStep(step);
    trail->SetSegmentLifeTime(lifeTime);
    return trail;
}

TEST(GFXPolygonTrailInstance, LaysAgesAndExpiresSegments) {
    // One case of the table: the trail's settings and the frames to run. fRun gets an instance
    // whose ring has already been allocated by a zero-length frame.
    struct Row {
        const char* sCase;
        u16 iMaxCount;
        float fStep, fLife;
        std::function<void(TI&)> fRun;
    };
    const Row rows[] = {
        {"a 0.1 s step at 0.04 s frames lays one every third frame", 32, 0.1f, 10.0f,
         [](TI& ti) {
             // The time sums to 0.04, 0.08, 0.12 and passes the step on the third frame, then
             // restarts from zero. Were the surplus 0.02 carried over, the third segment would
             // come on frame 8 (0.32 s) instead of frame 9.
             std::vector<int> counts;
             for (int frame = 0; frame < 9; ++frame) {
                 ti.RunOneFrame(0.04f);
                 counts.push_back(ti.GetSegmentCount());
             }
             EXPECT_EQ(counts, (std::vector<int>{0, 0, 1, 1, 1, 2, 2, 2, 3}));
         }},
        {"a full ring overwrites the oldest", 3, 0.01f, 10.0f,
         [](TI& ti) {
             // Each 0.02 s frame passes the 0.01 s step and lays one segment, so frame n writes
             // slot n % 3. Frame 6 lands in slot 0, which leaves frame 4, the oldest, in slot 1.
             for (int frame = 0; frame < 7; ++frame) {
                 ti.oAnchor0 = Vector3(float(frame), 0.0f, 0.0f);
                 ti.RunOneFrame(0.02f);
             }
             EXPECT_EQ(ti.GetSegmentCount(), 3);
             EXPECT_EQ(ti.GetFirstSegment(), 1) << "twice round the ring, still an index into it";
             // GetSegments gives the raw slots, while GetSegment counts from the oldest, so index
             // 0 means different segments in the two calls.
             EXPECT_EQ(ti.GetSegments()[0].oPoint0.x, 6.0f) << "the newest took the oldest's slot";
             EXPECT_EQ(ti.GetSegment(0).oPoint0.x, 4.0f);
         }},
        {"maximum 0 makes no ring", 0, 0.01f, 10.0f,
         [](TI& ti) {
             for (int frame = 0; frame < 3; ++frame) ti.RunOneFrame(0.02f);
             EXPECT_EQ(ti.GetSegments(), nullptr);
             EXPECT_EQ(ti.GetSegmentCount(), 0);
         }},
        {"pause, then play after a step: the frozen segment stays, the next starts at the anchors", 8, 0.05f, 10.0f,
         [](TI& ti) {
             ti.RunOneFrame(0.06f);
             ASSERT_EQ(ti.GetSegmentCount(), 1);
             ti.Pause();
             ti.oAnchor0 = Vector3(5.0f, 0.0f, 0.0f);
             ti.RunOneFrame(0.06f);
             EXPECT_EQ(ti.GetSegmentCount(), 1) << "none laid while paused";
             ti.Play();
             ti.RunOneFrame(0.06f);
             // The time spent paused adds no segment later: one frame after Play lays one, not
             // two.
             ASSERT_EQ(ti.GetSegmentCount(), 2);
             EXPECT_EQ(ti.GetSegment(0).oPoint0, Vector3()) << "frozen where it was";
             EXPECT_EQ(ti.GetSegment(0).iFrozen, 1);
             EXPECT_EQ(ti.GetSegment(1).oPoint0, Vector3(5.0f, 0.0f, 0.0f));
             EXPECT_EQ(ti.GetSegment(1).iFrozen, 0);
         }},
        {"a life shorter than the step empties it between segments", 8, 0.1f, 0.05f,
         [](TI& ti) {
             // A segment already ages in the frame that lays it: 0.04 after frame 3 is within the
             // life of 0.05, but 0.08 after frame 4 is not, so the count drops back to 0 until
             // frame 6.
             std::vector<int> counts;
             for (int frame = 0; frame < 7; ++frame) {
                 ti.RunOneFrame(0.04f);
                 counts.push_back(ti.GetSegmentCount());
             }
             EXPECT_EQ(counts, (std::vector<int>{0, 0, 1, 0, 0, 1, 0}));
         }},
        // Frames, step and life in powers of two, so that the age reaches the life time exactly.
        {"a segment whose age equals its life time is still live that frame", 8, 0.5f, 0.5f,
         [](TI& ti) {
             // The step must be exceeded, not just reached: the sum is 0.5 after frame 2 and lays
             // nothing, then 0.75 on frame 3. The age is 0.5 on frame 4, still live, and 0.75 on
             // frame 5, gone.
             std::vector<int> counts;
             for (int frame = 0; frame < 6; ++frame) {
                 ti.RunOneFrame(0.25f);
                 counts.push_back(ti.GetSegmentCount());
             }
             EXPECT_EQ(counts, (std::vector<int>{0, 0, 1, 1, 0, 1}));
         }},
        {"a wrapped ring ages every segment in one frame", 4, 0.05f, 0.25f,
         [](TI& ti) {
             ti.RunOneFrame(0.0f);
             // Four frames make an age of 0.24, just under the life of 0.25, so segments leave by
             // being overwritten and not by expiring. After 11 frames the oldest is number 7 from
             // zero, in slot 7 % 4 = 3.
             for (int frame = 0; frame < 11; ++frame) {
                 ti.RunOneFrame(0.06f);
                 // Laid each frame: oldest to newest the ages are 4, 3, 2, 1 frames, across the ring's seam.
                 for (u32 i = 0; i < ti.GetSegmentCount(); ++i)
                     ASSERT_NEAR(ti.GetSegment(i).fAge, 0.06f * (ti.GetSegmentCount() - i), 1e-5f) << frame;
             }
             EXPECT_EQ(ti.GetSegmentCount(), 4);
             EXPECT_NE(ti.GetFirstSegment(), 0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sCase);
        GFXPolygonTrail* trail = NewTrail(row.iMaxCount, row.fStep, row.fLife);
        {
            // The inner block destroys the instance before the trail it uses is released.
            TI instance;
            instance.SetPolygonTrail(trail);
            instance.RunOneFrame(0.0f);  // allocates the ring
            row.fRun(instance);
        }
        trail->Release();
    }
}

TEST(GFXPolygonTrail, MiddleTimeIsHeldInAByte) {
    // A time outside 0..1 is held at the nearer end: converting a float beyond a byte's range is undefined.
    const struct {
        float fTime;
        // 0.5 scales to 127.5 and the fraction is cut off, giving 127. NAN compares false with
        // both ends of the range, so a plain pair of comparisons would let it through; it is held
        // at 0.
        int iStored;
    } cases[] = {{0.0f, 0},   {0.5f, 127},   {1.0f, 255},   {-0.5f, 0}, {1.5f, 255},
                 {300.0f, 255}, {-1e30f, 0}, {1e30f, 255}, {NAN, 0},   {INFINITY, 255}};
    GFXPolygonTrail* trail = NewTrail(8, 0.01f, 10.0f);
    for (const auto& c : cases) {
        trail->SetSegmentMiddleTime(c.fTime);
        EXPECT_EQ(trail->GetSegmentMiddleTime(), c.iStored) << c.fTime;
    }
    trail->Release();
}

TEST(GFXPolygonTrailInstance, AnchorsGoThroughTheOwnerAndStopRestarts) {
    GFXPolygonTrail* trail = NewTrail(8, 0.01f, 10.0f);
    trail->SetSegmentMiddleTime(0.5f);
    EXPECT_EQ(trail->GetSegmentMiddleTime(), 127);
    Transform owner;
    owner.SetTranslation(Vector3(0.0f, 10.0f, 0.0f), kGlobalSpace);
    owner.Update();
    {
        TI instance;
        instance.SetPolygonTrail(trail);
        instance.pObjectTransform = &owner;
        instance.RunOneFrame(0.0f);
        instance.RunOneFrame(0.02f);
        ASSERT_EQ(instance.GetSegmentCount(), 1);
        // The second anchor starts at (0, 0, -1), and the owner's translation of (0, 10, 0) moves
        // it to (0, 10, -1).
        EXPECT_EQ(instance.GetSegment(0).oPoint1, Vector3(0.0f, 10.0f, -1.0f));
        owner.SetTranslation(Vector3(1.0f, 10.0f, 0.0f), kGlobalSpace);
        owner.Update();
        // 0.005 s is below the 0.01 s step, so no segment is added and the one already there is
        // moved to the anchors' new place.
        instance.RunOneFrame(0.005f);
        EXPECT_EQ(instance.GetSegment(0).oPoint0, Vector3(1.0f, 10.0f, 0.0f)) << "the newest follows";
        instance.Stop();
        EXPECT_EQ(instance.GetSegmentCount(), 0);
        instance.RunOneFrame(0.02f);
        // Stop empties the ring at once; the next frame clears the stopped flag and leaves the
        // paused one, so no segment is laid.
        EXPECT_EQ(instance.GetState(), u32(TI::kStatePaused)) << "stopped lasts one frame";
    }
    // Without auto start, a newly attached instance waits with both flags set.
    trail->SetUseAutoStart(false);
    {
        TI instance;
        instance.SetPolygonTrail(trail);
        EXPECT_EQ(instance.GetState(), u32(TI::kStatePaused | TI::kStateStopped));
    }
    trail->Release();
}

struct TrailFiles : ParticleTestSupport::ResourceFiles {
    TrailFiles() : ResourceFiles("Trails", "tra") {}
    // This name hides the base's template, so the call has to be qualified with ResourceFiles.
    GFXPolygonTrail* NewNamed(const char* name) { return ResourceFiles::NewNamed<GFXPolygonTrail>(name); }
};

TEST(GFXPolygonTrail, FileRoundTripAndCutsFailCleanly) {
    TrailFiles world;
    GFXPolygonTrail* trail = world.NewNamed("ribbon");
    trail->SetTexture(world.Get<GFXTexture>(Resource::kTypeTexture, "@@ImPOrT@@stripes"));
    trail->SetUseTextureWrapping(true);
    // 300 does not fit in a byte, where it would come back as 44, so the round trip also covers
    // the width of the stored count.
    trail->SetSegmentMaxCount(300);
    trail->SetSegmentEndSpacing(0.25f);
    trail->SetSegmentStartColor(0x11223344u);
    ASSERT_TRUE(trail->Save());
    EXPECT_FALSE(trail->HasBeenModified());
    const std::string first = FileManagerTestSupport::ReadFile(world.PathOf("ribbon"));
    EXPECT_EQ(first.find("@@ImPOrT@@"), std::string::npos);
    // The file holds the texture's name without the prefix, so a texture with the plain name is
    // set up before Load looks for it.
    world.Get<GFXTexture>(Resource::kTypeTexture, "stripes");
    GFXPolygonTrail* copy = world.NewNamed("ribbon");
    ASSERT_TRUE(copy->Load());
    EXPECT_EQ(copy->GetSegmentMaxCount(), 300);
    EXPECT_EQ(copy->GetSegmentStartColor(), 0x11223344u);
    ASSERT_NE(copy->GetTexture(), nullptr);
    ASSERT_TRUE(copy->Save());
    EXPECT_EQ(FileManagerTestSupport::ReadFile(world.PathOf("ribbon")), first);

    // Puts a file manager into the shared kernel for the rest of the test. The destructor clears
    // the pointer before oManager dies, also when an ASSERT returns early.
    struct ManagerScope {
        FileManager oManager;
        ManagerScope() { Kernel::GetInstance()->pFileManager = &oManager; }
        ~ManagerScope() { Kernel::GetInstance()->pFileManager = nullptr; }
    } scope;
    const String path(world.PathOf("cut").c_str());
    GFXPolygonTrail* cut = world.NewNamed("cut");
    // Runs from an empty file to one byte short of the whole. After each failure the maximum is
    // still the default 32 and there is no texture, so a cut file leaves no half-read settings
    // behind.
    for (size_t size = 0; size < first.size(); ++size) {
        ASSERT_TRUE(scope.oManager.PushEntry(path, u32(size), first.data()));
        ASSERT_FALSE(cut->Load()) << size;
        ASSERT_EQ(cut->GetSegmentMaxCount(), 32) << size;
        ASSERT_EQ(cut->GetTexture(), nullptr);
    }
}

TEST(GFXPolygonTrailInstance, SectionRoundTripAndAMissingTrail) {
    ParticleTestSupport::BareFactoryScope scope;
    ResourceFactory& factory = scope.oFactory;
    GFXPolygonTrail* trail = NewTrail(4, 0.1f, 1.0f);
    // The section refers to the trail by name, so the name must be set before the instance is
    // saved.
    trail->SetName(String("ribbon"));
    {
        FileTest::MemoryFile file(true);
        TI source;
        source.SetPolygonTrail(trail);
        source.oAnchor0 = Vector3(1.0f, 2.0f, 3.0f);
        source.oAnchor1 = Vector3(4.0f, 5.0f, 6.0f);
        ASSERT_TRUE(source.Save(file));
        // Load finds the trail through the factory, so it is registered for the first copy and
        // removed again for the one that must miss it.
        factory.AddPersistantResource(trail);
        file.Rewind();
        TI copy;
        EXPECT_TRUE(copy.Load(file));
        EXPECT_EQ(copy.GetPolygonTrail(), trail);
        EXPECT_EQ(copy.oAnchor1, source.oAnchor1);
        factory.RemovePersistantResource(trail);
        file.Rewind();
        TI lost;
        EXPECT_FALSE(lost.Load(file));
        EXPECT_EQ(lost.oAnchor0, source.oAnchor0) << "the anchors are read all the same";
        // A copy, because file.Load below replaces the content of the file with each prefix.
        const std::vector<u8> bytes = file.Bytes();
        for (size_t size = 0; size < bytes.size(); ++size) {
            file.Load(std::vector<u8>(bytes.begin(), bytes.begin() + size));
            TI part;
            EXPECT_FALSE(part.Load(file)) << size;
            EXPECT_EQ(part.oAnchor1, Vector3(0.0f, 0.0f, -1.0f)) << size;
        }
    }
    trail->Release();
}

}  // namespace PolygonTrailTest
