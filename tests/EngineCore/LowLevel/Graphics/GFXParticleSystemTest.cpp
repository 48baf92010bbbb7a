/*
 * Checks how GFXParticleSystem loads, saves and clamps its parameters. Files of older versions are
 * written field by field by OldFile, current ones by the system's own Save; both land in the work
 * folder of a ParticleFiles world and are read back through Load on a named system. The name leads
 * to the file, so the file must be written, or its bytes pushed into a file manager, before Load
 * is called. The setter test needs no file and works on a system made by Create.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterialTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/ParticleTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

using namespace Veltane::EngineCore;

namespace ParticleSystemFileTest {

using ResourceTestSupport::LogRecorder;

typedef GFXParticleSystem PS;

// A work folder with the particles folder beside the material world's fake textures.
struct ParticleFiles : ParticleTestSupport::ResourceFiles {
    ParticleFiles() : ResourceFiles("Particles", "par") {}
    GFXParticleSystem* NewSystem(const char* name) { return NewNamed<GFXParticleSystem>(name); }
};

// A file of an older version, written field by field as that version had them.
struct OldFile {
    u8 iVersion = 1;
    u32 iFlags = 0;
    u8 iEmitterType = 0;
    std::string sTexture;

    // The order of the writes is the file format, and each version check stands where that version
    // put its extra bytes, so moving a line changes what is tested. Neighbouring bytes hold
    // different values, so a load that is off by one field gives wrong numbers.
    void Write(const std::string& path) const {
        File file;
        file.OpenForSave(path.c_str(), true, 0);
        Resource::WriteFileHeader(file, Resource::kHeaderKindX, iVersion);
        file << iFlags << iEmitterType;
        // Versions 1 and 2 carry no emitter parameters. The load then fills them in by emitter
        // type: -pi/2, 50, 0 for a disc and zeros for a point.
        if (iVersion >= 3) file << 0.25f << 2.0f << 3.0f;
        // The maximum count, 40, takes two bytes. The two signed bytes are gravity, -5, and
        // friction, 6; reading them as unsigned would turn -5 into 251.
        file << u16(40) << u8(10) << u8(20) << u8(30) << u8(31) << u8(32) << u8(33) << s8(-5) << u8(34) << s8(6)
             << u8(50) << u8(60);
        for (u32 color : {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u}) file << color;
        for (float size : {0.5f, 1.5f, 2.5f, 3.5f}) file << size;
        file << String(sTexture.c_str());
        // The scale and the later additions follow the texture name, so their offset in the file
        // depends on the length of that name.
        if (iVersion >= 4) file << 2.0f;
        // In order: the reserved byte, the rotation speed and its random part. A version 4 file
        // ends before them, and the load must give 0, 0 and 128.
        if (iVersion >= 5) file << u8(7) << u8(8) << u8(9);
        if (iVersion >= 6) file << u8(200);
        file.Close();
    }
};

TEST(GFXParticleSystem, OlderFilesLoadWithTheirDefaults) {
    struct Row {
        const char* sCase;
        OldFile oFile;
        std::function<void(const PS::Parameters&)> fCheck;
    };
    // The versions are picked around changes of the format: 1 and 2 have the same fields but treat
    // the flags differently, 4 has emitter parameters and scale but no rotation or priority, and 6
    // has every field.
    const Row rows[] = {
        {"version 1, disc: parameters -pi/2, 50, 0 and auto-start forced",
         {1, 0, PS::kEmitterTypeDisc, ""},
         [](const PS::Parameters& p) {
             EXPECT_FLOAT_EQ(p.afEmitterParams[0], -1.5707964f);
             EXPECT_EQ(p.afEmitterParams[1], 50.0f);
             EXPECT_EQ(p.afEmitterParams[2], 0.0f);
             // The file holds 0 for the flags, so this bit can only come from the load itself.
             EXPECT_EQ(p.iFlags, u32(PS::kFlagAutoStart));
         }},
        {"version 2, point: parameters 0, 0, 0 and its own auto-start bit",
         {2, PS::kFlagAdditiveBlending, PS::kEmitterTypePoint, ""},
         [](const PS::Parameters& p) {
             EXPECT_EQ(p.afEmitterParams[0], 0.0f);
             EXPECT_EQ(p.afEmitterParams[1], 0.0f);
             EXPECT_EQ(p.iFlags, u32(PS::kFlagAdditiveBlending));
         }},
        {"version 4: rotation fields and priority keep the defaults, scale read",
         {4, PS::kFlagAutoStart, PS::kEmitterTypeCone, ""},
         [](const PS::Parameters& p) {
             EXPECT_EQ(p.afEmitterParams[0], 0.25f) << "read from the file from version 3 on";
             EXPECT_EQ(p.iRotationSpeed, 0);
             EXPECT_EQ(p.iRotationSpeedRandom, 128);
             EXPECT_EQ(p.iReserved, 0);
             EXPECT_EQ(p.iPriority, 127);
             EXPECT_EQ(p.fScale, 2.0f);
             EXPECT_EQ(p.iMaxCount, 40);
             EXPECT_EQ(p.iGravity, -5);
             EXPECT_EQ(p.iFriction, 6);
             EXPECT_EQ(p.aiColors[3], 0xDDEEFF00u);
             EXPECT_EQ(p.afSizes[2], 2.5f);
         }},
        {"version 6: every field",
         {6, 0, PS::kEmitterTypeSphere, ""},
         [](const PS::Parameters& p) {
             EXPECT_EQ(p.iReserved, 7);
             EXPECT_EQ(p.iRotationSpeed, 8);
             EXPECT_EQ(p.iRotationSpeedRandom, 9);
             EXPECT_EQ(p.iPriority, 200);
             EXPECT_EQ(p.iFlags, 0u);
         }},
    };
    ParticleFiles world;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sCase);
        // Every row overwrites the same file, and a new system is asked for afterwards, so that
        // values of the previous row don't hide a field that was not set.
        row.oFile.Write(world.PathOf("old"));
        GFXParticleSystem* system = world.NewSystem("old");
        ASSERT_TRUE(system->Load());
        row.fCheck(system->GetParameters());
        EXPECT_EQ(system->GetTexture(), nullptr);
    }
}

TEST(GFXParticleSystem, SaveLoadSaveIsByteIdenticalAndStripsTheImportPrefix) {
    ParticleFiles world;
    GFXTexture* texture = world.Get<GFXTexture>(Resource::kTypeTexture, "@@ImPOrT@@sparks");
    GFXParticleSystem* system = world.NewSystem("fire");
    system->SetParticleTexture(texture);
    system->SetEmitterType(PS::kEmitterTypeRing);
    system->SetEmitterParam(1, 4.0f);
    // Stored as -63, since -0.5 * 127 = -63.5 loses its fraction; the copy must read back that
    // same signed byte.
    system->SetParticleGravity(-0.5f);
    system->SetParticleRotationSpeed(0.5f);
    system->SetPriority(3);
    system->SetParticleColor2(0x01020304u);
    system->SetSystemGenerateIsosurface(true);
    ASSERT_TRUE(system->Save());
    // Kept in memory because the copy below has the same name, and its save overwrites this file.
    const std::string first = FileManagerTestSupport::ReadFile(world.PathOf("fire"));
    EXPECT_NE(first.find("sparks"), std::string::npos);
    EXPECT_EQ(first.find("@@ImPOrT@@"), std::string::npos);

    // The name without the prefix is what a load asks for.
    world.Get<GFXTexture>(Resource::kTypeTexture, "sparks");
    GFXParticleSystem* copy = world.NewSystem("fire");
    ASSERT_TRUE(copy->Load());
    ASSERT_NE(copy->GetTexture(), nullptr);
    EXPECT_EQ(std::string(copy->GetTexture()->GetName().CStr()), "sparks");
    EXPECT_EQ(copy->GetParameters().iGravity, -63);
    EXPECT_EQ(copy->GetParameters().iPriority, 3);
    ASSERT_TRUE(copy->Save());
    EXPECT_EQ(FileManagerTestSupport::ReadFile(world.PathOf("fire")), first);

    // Twice the same list: the texture once.
    Array<ResourceRef, 0> references;
    // The result tells whether the call added something. The first call adds the texture, the
    // second finds it already in the list, and the third asks for a type this system doesn't refer
    // to.
    EXPECT_TRUE(copy->SearchReferencedResources(Resource::kTypeAll, references, false, false));
    EXPECT_FALSE(copy->SearchReferencedResources(Resource::kTypeTexture, references, false, false));
    EXPECT_FALSE(copy->SearchReferencedResources(Resource::kTypeMesh, references, false, false));
    EXPECT_EQ(references.GetCount(), 1u);
}

TEST(GFXParticleSystem, AMissingTextureWarnsAndTheSystemStillLoads) {
    ParticleFiles world;
    OldFile file;
    file.iVersion = 6;
    file.sTexture = "missing";
    file.Write(world.PathOf("smoke"));
    GFXParticleSystem* system = world.NewSystem("smoke");
    // Gives the system a texture before the load, so that a null texture afterwards proves the
    // load dropped it and did not just leave the field alone.
    system->SetParticleTexture(world.Get<GFXTexture>(Resource::kTypeTexture, "held"));
    LogRecorder log;
    EXPECT_TRUE(system->Load());
    EXPECT_TRUE(LogRecorder::Has("Could not load texture"));
    EXPECT_EQ(system->GetTexture(), nullptr) << "the old texture is let go";
    // The priority is the last field, after the texture name, so 200 shows that reading went on
    // past the texture that could not be found.
    EXPECT_EQ(system->GetParameters().iPriority, 200);
}

TEST(GFXParticleSystem, SettersClampAndTruncate) {
    GFXParticleSystem* system = nullptr;
    ASSERT_TRUE(PS::Create(system));
    // Must stay a reference to the system's own parameters: the rows below read through it after
    // their setter has run.
    const PS::Parameters& p = system->GetParameters();
    struct Row {
        const char* sCase;
        std::function<void()> fSet;
        std::function<float()> fStored;
        float fExpected;
    };
    // Values are clamped first, then scaled, then cut toward zero. Life 0.5 gives 0.5 * 255 =
    // 127.5, stored as 127; gravity -3 is clamped to -1 and stored as -127, not -128.
    const Row rows[] = {
        {"life 0.5 -> 127", [&] { system->SetParticleLifeTime(0.5f); }, [&] { return float(p.iLifeTime); }, 127},
        {"life 1.5 -> 255", [&] { system->SetParticleLifeTime(1.5f); }, [&] { return float(p.iLifeTime); }, 255},
        {"rate -1 -> 0", [&] { system->SetParticleGenerationRate(-1.0f); }, [&] { return float(p.iGenerationRate); }, 0},
        {"gravity -0.5 -> -63", [&] { system->SetParticleGravity(-0.5f); }, [&] { return float(p.iGravity); }, -63},
        {"gravity -3 -> -127", [&] { system->SetParticleGravity(-3.0f); }, [&] { return float(p.iGravity); }, -127},
        {"friction 2 -> 127", [&] { system->SetParticleFriction(2.0f); }, [&] { return float(p.iFriction); }, 127},
        {"scale 0.2 -> 1", [&] { system->SetParticleScale(0.2f); }, [&] { return p.fScale; }, 1},
        {"scale 100 -> 32", [&] { system->SetParticleScale(100.0f); }, [&] { return p.fScale; }, 32},
        {"scale 4.5 kept", [&] { system->SetParticleScale(4.5f); }, [&] { return p.fScale; }, 4.5f},
        {"time 1 of 1/3 -> 85", [&] { system->SetParticleTime1(1.0f / 3.0f); }, [&] { return float(p.iTime1); }, 85},
    };
    for (const Row& row : rows) {
        row.fSet();
        EXPECT_EQ(row.fStored(), row.fExpected) << row.sCase;
    }
    system->SetSystemUseCollisionsWithTerrain(true);
    system->SetSystemUseAutoStart(false);
    // Comparing the whole word checks both calls at once: the collision bit is set, and auto-start
    // is cleared along with no other bit left over.
    EXPECT_EQ(p.iFlags, u32(PS::kFlagCollisionsWithTerrain));
    EXPECT_FALSE(system->HasBeenModified()) << "setters leave the modified flag alone";
    system->Release();
}

TEST(GFXParticleSystem, EveryTruncationFailsCleanlyAndChangesNothing) {
    ParticleFiles world;
    world.Get<GFXTexture>(Resource::kTypeTexture, "sparks");
    GFXParticleSystem* full = world.NewSystem("full");
    full->SetParticleTexture(world.Get<GFXTexture>(Resource::kTypeTexture, "sparks"));
    full->SetParticleMaxCount(9);
    ASSERT_TRUE(full->Save());
    std::vector<std::string> fixtures = {FileManagerTestSupport::ReadFile(world.PathOf("full"))};
    // Version 2 is left out because OldFile writes the same fields for it as for version 1.
    for (u8 version : {1, 3, 4, 5}) {
        OldFile old;
        old.iVersion = version;
        old.sTexture = "sparks";
        old.Write(world.PathOf("old"));
        fixtures.push_back(FileManagerTestSupport::ReadFile(world.PathOf("old")));
    }

    // The cuts come from the precache rather than a thousand disk writes.
    struct ManagerScope {
        FileManager oManager;
        ManagerScope() { Kernel::GetInstance()->pFileManager = &oManager; }
        // Runs before oManager is destroyed, so the kernel doesn't keep a pointer to a dead
        // manager.
        ~ManagerScope() { Kernel::GetInstance()->pFileManager = nullptr; }
    } scope;
    const String path(world.PathOf("cut").c_str());
    GFXParticleSystem* cut = world.NewSystem("cut");
    for (const std::string& fixture : fixtures) {
        // Starts at 0, an empty file, and stops one byte short of the full fixture, so every load
        // in this loop has to fail.
        for (size_t size = 0; size < fixture.size(); ++size) {
            ASSERT_TRUE(scope.oManager.PushEntry(path, u32(size), fixture.data()));
            ASSERT_FALSE(cut->Load()) << "cut at " << size;
            // The fixtures hold 9 or 40 here, so 128 shows that a failed load leaves no half-read
            // values in the system, even when the cut comes after this field.
            ASSERT_EQ(cut->GetParameters().iMaxCount, 128) << "unchanged after a cut at " << size;
            ASSERT_EQ(cut->GetTexture(), nullptr);
        }
        ASSERT_TRUE(scope.oManager.PushEntry(path, u32(fixture.size()), fixture.data()));
        EXPECT_TRUE(cut->Load());
        EXPECT_NE(cut->GetTexture(), nullptr);
        cut->Reload();
        ASSERT_TRUE(cut->Reload());
        // Back to the defaults for the next fixture's cuts.
        cut->SetParticleMaxCount(128);
        // A failed load leaves the texture as it was, so without this the null check would fail at
        // the next fixture's first cut.
        cut->SetParticleTexture(nullptr);
    }
}

}  // namespace ParticleSystemFileTest
