/*
 * Holds the parameters and the texture of a particle system and moves them to and from its
 * versioned file. Loading fills a copy of the parameters, with fields that an older version lacks
 * set or kept as they are, and replaces the live ones only after a complete read and a flush of
 * the updater. The texture is stored by name and looked up after that. Saving writes the fields in
 * the order in which loading reads them, so the two must change together.
 */
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The first versions with each later field.
const u8 kFirstVersionWithAutoStartBit = 2;
const u8 kFirstVersionWithEmitterParams = 3;
const u8 kFirstVersionWithScale = 4;
const u8 kFirstVersionWithRotation = 5;
const u8 kFirstVersionWithPriority = 6;

const float kMinScale = 1.0f;
const float kMaxScale = 32.0f;

// The emitter parameters a file older than version 3 stands for, by emitter type; other types keep theirs.
void SetOldEmitterParams(GFXParticleSystem::Parameters& p) {
    // Only the entries named here are set; the rest keep the values the system had before loading.
    switch (p.iEmitterType) {
        case GFXParticleSystem::kEmitterTypeCone:
            p.afEmitterParams[0] = 0.3926991f;  // pi / 8
            break;
        case GFXParticleSystem::kEmitterTypeDisc:
            p.afEmitterParams[0] = -1.5707964f;
            p.afEmitterParams[1] = 50.0f;
            break;
        case GFXParticleSystem::kEmitterTypeRing:
            p.afEmitterParams[0] = -1.5707964f;
            p.afEmitterParams[1] = 7.0f;
            break;
        case GFXParticleSystem::kEmitterTypeSphere:
            p.afEmitterParams[0] = -1.0f;
            p.afEmitterParams[1] = 10.0f;
            break;
        default:
            break;
    }
}

}  // namespace

GFXParticleSystem::GFXParticleSystem() : Resource(kTypeParticleSystem), pTexture(nullptr) {
    SetFlags(kFlagCanBeSaved);
}

// Passing null releases the reference held on the texture.
GFXParticleSystem::~GFXParticleSystem() { SetParticleTexture(nullptr); }

bool GFXParticleSystem::Create(GFXParticleSystem*& resource) {
    resource = new GFXParticleSystem;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate particle system");
    return resource != nullptr;
}

// Maps 0..1 to 0..255, cutting off the fraction: 0.5 gives 127.5 and so 127.
u8 GFXParticleSystem::UnitToByte(float value) {
    if (value <= 0.0f) return 0;
    // Written as a negation so that NaN ends here as 255 and never reaches the cast.
    if (!(value < 1.0f)) return 255;
    return static_cast<u8>(value * 255.0f);
}

// Maps -1..1 to -127..127, so that both signs have the same range and -128 is not produced.
// Fractions are cut towards zero: 0.5 gives 63 and -0.5 gives -63.
s8 GFXParticleSystem::SignedUnitToByte(float value) {
    if (value <= -1.0f) return -127;
    if (value >= 1.0f) return 127;
    // NaN passes both comparisons above, and converting it to an integer is undefined.
    if (value != value) return 0;
    return static_cast<s8>(value * 127.0f);
}

// Clamps to 1..32, so 40 becomes 32; the negated first test also sends NaN to the minimum.
void GFXParticleSystem::SetParticleScale(float value) {
    if (!(value > kMinScale))
        oParameters.fScale = kMinScale;
    else if (value >= kMaxScale)
        oParameters.fScale = kMaxScale;
    else
        oParameters.fScale = value;
}

// An index above 2 is ignored.
void GFXParticleSystem::SetEmitterParam(u8 index, float value) {
    if (index < 3) oParameters.afEmitterParams[index] = value;
}

void GFXParticleSystem::SetParticleTexture(GFXTexture* texture) {
    // Without this return, setting the same texture again could release its last reference before
    // AddRef.
    if (texture == pTexture) return;
    if (pTexture) pTexture->Release();
    pTexture = texture;
    if (pTexture) pTexture->AddRef();
}

bool GFXParticleSystem::SearchReferencedResources(Type filter, Array<ResourceRef, 0>& references, bool onlyModified,
                                                  bool) const {
    if (filter != kTypeTexture && filter != kTypeAll) return false;
    return ListReference(pTexture, filter, references, onlyModified);
}

// ---------------------------------------------------------------------------
// The particle system file

bool GFXParticleSystem::Load() {
    File file;
    u8 version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion)) return false;
    const bool whole = LoadContent(file, version);
    // Closed before the result is looked at, so a failed read closes the file too.
    file.Close();
    if (!whole) return false;
    // The system now matches its file, so it no longer counts as modified.
    ClearFlags(kFlagModified);
    return true;
}

bool GFXParticleSystem::Reload() {
    // LoadContent leaves the texture alone when the file names none, so the old one has to go
    // first.
    SetParticleTexture(nullptr);
    return Load();
}

bool GFXParticleSystem::LoadContent(File& file, u8 version) {
    // Read into a copy: a file cut short changes nothing.
    Parameters p = oParameters;
    file >> p.iFlags >> p.iEmitterType;
    if (version >= kFirstVersionWithEmitterParams)
        file >> p.afEmitterParams[0] >> p.afEmitterParams[1] >> p.afEmitterParams[2];
    else
        SetOldEmitterParams(p);
    file >> p.iMaxCount >> p.iInitiallyAlive >> p.iGenerationRate >> p.iInitialSpeed >> p.iInitialSpeedRandom >>
        p.iLifeTime >> p.iLifeTimeRandom >> p.iGravity >> p.iGravityRandom >> p.iFriction >> p.iTime1 >> p.iTime2;
    for (GFXColor& color : p.aiColors) file >> color;
    for (float& size : p.afSizes) file >> size;
    String textureName;
    file >> textureName;
    // For files without these later fields, p keeps the values copied from the system.
    if (version >= kFirstVersionWithScale) file >> p.fScale;
    if (version >= kFirstVersionWithRotation) file >> p.iReserved >> p.iRotationSpeed >> p.iRotationSpeedRandom;
    if (version >= kFirstVersionWithPriority) file >> p.iPriority;
    // One check after the last read covers them all, because nothing has reached the system yet.
    if (file.HasReadError()) {
        Log::ErrorF(kLogCategoryLoadSave, "Truncated particle system file '%s'", oName.CStr());
        return false;
    }
    // The flag did not exist in these files, so they are taken as starting automatically.
    if (version < kFirstVersionWithAutoStartBit) p.iFlags |= kFlagAutoStart;
    // Instances updating on the updater's worker read these parameters. Only the main thread queues updates, so
    // once the queue has emptied none runs until the parameters are replaced.
    if (GFXParticleSystemUpdater* updater = Kernel::GetInstance()->pParticleSystemUpdater) updater->Flush();
    oParameters = p;
    if (!textureName.IsEmpty()) ResolveTexture(textureName);
    return true;
}

void GFXParticleSystem::ResolveTexture(const String& name) {
    Resource* found = GetPackResource(kTypeTexture, name);
    // A failed lookup passes null, which drops the previous texture; the load itself still
    // succeeds.
    SetParticleTexture(static_cast<GFXTexture*>(found));
    if (found) {
        found->Release();  // the system holds its own reference
    } else {
        Log::Warning(kLogCategoryLoadSave, "Could not load texture");
    }
}

bool GFXParticleSystem::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion)) return false;
    SaveContent(file);
    return CloseSavedFile(file, true, "particle system");
}

// Writes every field, whatever version was loaded, so the layout has to agree with kFileVersion. A
// new field needs a higher version and a matching check in LoadContent.
void GFXParticleSystem::SaveContent(File& file) const {
    const Parameters& p = oParameters;
    file << p.iFlags << p.iEmitterType << p.afEmitterParams[0] << p.afEmitterParams[1] << p.afEmitterParams[2];
    file << p.iMaxCount << p.iInitiallyAlive << p.iGenerationRate << p.iInitialSpeed << p.iInitialSpeedRandom
         << p.iLifeTime << p.iLifeTimeRandom << p.iGravity << p.iGravityRandom << p.iFriction << p.iTime1 << p.iTime2;
    for (GFXColor color : p.aiColors) file << color;
    for (float size : p.afSizes) file << size;
    // An empty name stands for no texture, and LoadContent then looks nothing up.
    file << (pTexture ? pTexture->GetNameForSave() : String());
    file << p.fScale << p.iReserved << p.iRotationSpeed << p.iRotationSpeedRandom << p.iPriority;
}

}  // namespace EngineCore
}  // namespace Veltane
