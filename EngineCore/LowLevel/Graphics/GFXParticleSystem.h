#pragma once

#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class GFXTexture;

// A particle system: the shared description of one kind of particle effect.
// It says how particles are emitted, how many may live at once, how each is
// born (speed, life, gravity and spin, each with a random spread), how size
// and colour change over a particle's life, which texture draws them and how
// they behave (blending, object space, collisions, isosurface, synchronous
// update). It simulates nothing: particle system instances read it on every
// emission and update, so one system may drive many emitters.
class GFXParticleSystem : public Resource {
public:
    // Version of the files Save writes; a reader warns above it.
    static const u8 kFileVersion = 6;

    // Behaviour bits of the flags word.
    enum Flag : u32 {
        kFlagAdditiveBlending = 0x001,
        kFlagObjectTransform = 0x002,
        kFlagAutoStart = 0x004,
        kFlagCollisionsWithTerrain = 0x008,
        kFlagFacingUpParticles = 0x010,
        kFlagCollisionsWithColliders = 0x020,
        kFlagDestroyParticleOnCollision = 0x040,
        kFlagGenerateIsosurface = 0x080,
        kFlagSynchronousUpdate = 0x100,
    };

    // Emission shapes; the three emitter parameters mean something per shape.
    enum EmitterType : u8 {
        kEmitterTypePoint = 0,
        kEmitterTypeCone = 1,    // parameter 0: half-angle around -Z
        kEmitterTypeDisc = 2,    // parameter 0: tilt towards the radius, 1: radius
        kEmitterTypeRing = 3,    // parameter 0: tilt towards the radius, 1: radius
        kEmitterTypeSphere = 4,  // parameter 0: factor on the outward direction, 1: radius
    };

    // Everything a system says about its particles but the texture, as the constructor sets it. Bytes stand for
    // value / 255, signed bytes for value / 127.
    struct Parameters {
        u32 iFlags = kFlagAutoStart;
        u8 iPriority = 127;  // higher draws first
        u8 iEmitterType = kEmitterTypePoint;
        float afEmitterParams[3] = {0.0f, 0.0f, 0.0f};
        s8 iFriction = 0;
        u8 iInitiallyAlive = 128;  // share of the capacity spawned at a restart
        u8 iGenerationRate = 128;  // share of the maximum count born per second
        u16 iMaxCount = 128;
        u8 iInitialSpeed = 128;  // 255: 8 units per second
        u8 iLifeTime = 128;      // eighths of a second
        s8 iGravity = 0;         // 127: 127/32 units per second squared, downwards
        u8 iRotationSpeed = 0;   // 255: one turn per second
        u8 iReserved = 0;        // no meaning; carried through load and save
        u8 iInitialSpeedRandom = 128;
        u8 iLifeTimeRandom = 128;
        u8 iGravityRandom = 128;
        u8 iRotationSpeedRandom = 128;
        u8 iTime1 = 85;   // end of the first colour and size segment, share of the life
        u8 iTime2 = 170;  // end of the second
        GFXColor aiColors[4] = {0xFFFF22FFu, 0xFF2222FFu, 0x222222FFu, 0x00000000u};
        float afSizes[4] = {0.1f, 1.0f, 0.5f, 0.0f};
        float fScale = 1.0f;  // factor on every size, 1 to 32
    };

    // Allocates a system with the default parameters and one reference; false, with a null pointer, when memory
    // is short.
    static bool Create(GFXParticleSystem*& resource);
    // Releases the texture.
    ~GFXParticleSystem() override;

    // Appends the texture for the texture type or every type (with `onlyModified`, only a modified texture),
    // unless it is listed already; true when it appended.
    bool SearchReferencedResources(Type filter, Array<ResourceRef, 0>& references, bool onlyModified,
                                   bool recursive) const override;
    // Reads the system's file; false, with the system unchanged, for a missing, corrupt or truncated file.
    bool Load() override;
    // Lets go of the texture and reads the file again.
    bool Reload() override;
    // Writes the system's file at the newest version; false when it cannot be written.
    bool Save() override;
    // Reads the body of a file of `version` at the cursor (the header already read); false, with the system
    // unchanged, when the body is cut short. A texture that cannot be loaded is warned about and left out. The
    // parameters change only once the particle updater's queue is empty, so that no threaded update reads them.
    bool LoadContent(File& file, u8 version);
    // Writes the body of a file of the newest version at the cursor.
    void SaveContent(File& file) const;

    // Returns every parameter at once; instances read it on each emission and update.
    const Parameters& GetParameters() const { return oParameters; }
    // Returns the texture, or null.
    GFXTexture* GetTexture() const { return pTexture; }
    // Returns the flags word.
    u32 GetSystemFlags() const { return oParameters.iFlags; }
    // Returns whether a behaviour bit is set.
    bool HasSystemFlag(Flag flag) const { return (oParameters.iFlags & flag) != 0; }

    // One setter per behaviour bit: sets or clears it.
    void SetParticleUseAdditiveBlending(bool on) { SetSystemFlag(kFlagAdditiveBlending, on); }
    void SetSystemUseObjectTransform(bool on) { SetSystemFlag(kFlagObjectTransform, on); }
    void SetSystemUseAutoStart(bool on) { SetSystemFlag(kFlagAutoStart, on); }
    void SetSystemUseCollisionsWithTerrain(bool on) { SetSystemFlag(kFlagCollisionsWithTerrain, on); }
    void SetSystemUseFacingUpParticles(bool on) { SetSystemFlag(kFlagFacingUpParticles, on); }
    void SetSystemUseCollisionsWithColliders(bool on) { SetSystemFlag(kFlagCollisionsWithColliders, on); }
    void SetSystemDestroyParticleOnCollision(bool on) { SetSystemFlag(kFlagDestroyParticleOnCollision, on); }
    void SetSystemGenerateIsosurface(bool on) { SetSystemFlag(kFlagGenerateIsosurface, on); }
    void SetSystemUseSynchronousUpdate(bool on) { SetSystemFlag(kFlagSynchronousUpdate, on); }

    // Setters of the shares stored as bytes: 0 at or below 0, 255 at or above 1, value x 255 truncated between.
    void SetParticleInitialyAlive(float value) { oParameters.iInitiallyAlive = UnitToByte(value); }
    void SetParticleGenerationRate(float value) { oParameters.iGenerationRate = UnitToByte(value); }
    void SetParticleInitialSpeed(float value) { oParameters.iInitialSpeed = UnitToByte(value); }
    void SetParticleInitialSpeedRandom(float value) { oParameters.iInitialSpeedRandom = UnitToByte(value); }
    void SetParticleLifeTime(float value) { oParameters.iLifeTime = UnitToByte(value); }
    void SetParticleLifeTimeRandom(float value) { oParameters.iLifeTimeRandom = UnitToByte(value); }
    void SetParticleRotationSpeed(float value) { oParameters.iRotationSpeed = UnitToByte(value); }
    void SetParticleRotationSpeedRandom(float value) { oParameters.iRotationSpeedRandom = UnitToByte(value); }
    void SetParticleGravityRandom(float value) { oParameters.iGravityRandom = UnitToByte(value); }
    void SetParticleTime1(float value) { oParameters.iTime1 = UnitToByte(value); }
    void SetParticleTime2(float value) { oParameters.iTime2 = UnitToByte(value); }
    // Setters of the signed shares: -127 at or below -1, 127 at or above 1, value x 127 truncated between.
    void SetParticleGravity(float value) { oParameters.iGravity = SignedUnitToByte(value); }
    void SetParticleFriction(float value) { oParameters.iFriction = SignedUnitToByte(value); }
    // Stores the size scale held within 1 to 32.
    void SetParticleScale(float value);
    // Setters that store their value as it is.
    void SetParticleMaxCount(u16 count) { oParameters.iMaxCount = count; }
    void SetParticleSize0(float size) { oParameters.afSizes[0] = size; }
    void SetParticleSize1(float size) { oParameters.afSizes[1] = size; }
    void SetParticleSize2(float size) { oParameters.afSizes[2] = size; }
    void SetParticleSize3(float size) { oParameters.afSizes[3] = size; }
    void SetParticleColor0(GFXColor color) { oParameters.aiColors[0] = color; }
    void SetParticleColor1(GFXColor color) { oParameters.aiColors[1] = color; }
    void SetParticleColor2(GFXColor color) { oParameters.aiColors[2] = color; }
    void SetParticleColor3(GFXColor color) { oParameters.aiColors[3] = color; }
    void SetEmitterType(EmitterType type) { oParameters.iEmitterType = type; }
    void SetPriority(u8 priority) { oParameters.iPriority = priority; }
    // Stores emitter parameter `index`; an index above 2 is ignored.
    void SetEmitterParam(u8 index, float value);
    // Switches to another texture, taking a reference on it and releasing the old one; nothing when unchanged.
    void SetParticleTexture(GFXTexture* texture);

    // 0 at or below 0, 255 at or above 1 (and for NaN), value x 255 truncated between.
    static u8 UnitToByte(float value);
    // -127 at or below -1, 127 at or above 1, value x 127 truncated between; NaN gives 0.
    static s8 SignedUnitToByte(float value);

protected:
    // The default parameters, no texture, savable.
    GFXParticleSystem();

private:
    void SetSystemFlag(Flag flag, bool on) {
        if (on)
            oParameters.iFlags |= flag;
        else
            oParameters.iFlags &= ~static_cast<u32>(flag);
    }
    // Looks the named texture up in the current pack and switches to it; a texture that cannot be had leaves
    // the system without one, with a warning.
    void ResolveTexture(const String& name);

    Parameters oParameters;
    GFXTexture* pTexture;  // holds a reference
};

}  // namespace EngineCore
}  // namespace Veltane
