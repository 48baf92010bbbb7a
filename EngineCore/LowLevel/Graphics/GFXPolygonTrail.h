#pragma once

#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class GFXTexture;

// A polygon trail: the shared look of a ribbon that trail instances lay
// behind moving objects: how many segments an instance keeps, how often it
// lays one, how long a segment lives, how the ribbon's colour and width
// change with a segment's age, and the texture.
class GFXPolygonTrail : public Resource {
public:
    // Version of the files Save writes and Load reads.
    static const u8 kFileVersion = 1;

    // Bits of the flags word.
    enum Flag : u32 {
        kFlagAdditiveBlending = 0x1,
        kFlagTextureWrapping = 0x2,
        kFlagAutoStart = 0x4,
    };

    // Allocates a trail with the default look and one reference; false, with a null pointer, when memory is short.
    static bool Create(GFXPolygonTrail*& resource);
    // Releases the texture.
    ~GFXPolygonTrail() override;

    // Appends the texture for the texture type or every type (with `onlyModified`, only a modified texture),
    // unless it is listed already; true when it appended.
    bool SearchReferencedResources(Type filter, Array<ResourceRef, 0>& references, bool onlyModified,
                                   bool recursive) const override;
    // Reads the trail's file; false, with the trail unchanged, for a missing, corrupt or truncated file.
    bool Load() override;
    // Lets go of the texture, marks the trail modified and reads the file again.
    bool Reload() override;
    // Writes the trail's file; false when it cannot be written.
    bool Save() override;
    // Reads the body of a file at the cursor (the header already read); false, with the trail unchanged, when the
    // body is cut short. A texture that cannot be loaded is warned about and left out.
    bool LoadContent(File& file);
    // Writes the body of a file at the cursor.
    void SaveContent(File& file) const;

    // Setters; each marks the trail modified.
    void SetUseAdditiveBlending(bool on) { SetFlag(kFlagAdditiveBlending, on); }
    void SetUseTextureWrapping(bool on) { SetFlag(kFlagTextureWrapping, on); }
    void SetUseAutoStart(bool on) { SetFlag(kFlagAutoStart, on); }
    void SetSegmentMaxCount(u16 count) {
        iSegmentMaxCount = count;
        SetFlags(kFlagModified);
    }
    void SetSegmentStartColor(GFXColor color) {
        iStartColor = color;
        SetFlags(kFlagModified);
    }
    void SetSegmentMiddleColor(GFXColor color) {
        iMiddleColor = color;
        SetFlags(kFlagModified);
    }
    void SetSegmentEndColor(GFXColor color) {
        iEndColor = color;
        SetFlags(kFlagModified);
    }
    void SetSegmentEndSpacing(float spacing) {
        fEndSpacing = spacing;
        SetFlags(kFlagModified);
    }
    void SetSegmentGenerationStep(float step) {
        fGenerationStep = step;
        SetFlags(kFlagModified);
    }
    void SetSegmentLifeTime(float seconds) {
        fLifeTime = seconds;
        SetFlags(kFlagModified);
    }
    // Stores trunc(time x 255) as the middle time; callers pass 0 to 1.
    void SetSegmentMiddleTime(float time);
    // Switches to another texture (a reference on the new one, the old one released; nothing when unchanged) and
    // marks the trail modified in every case.
    void SetTexture(GFXTexture* texture);

    // Returns the flags word.
    u32 GetTrailFlags() const { return iTrailFlags; }
    // Returns whether a flag bit is set.
    bool HasTrailFlag(Flag flag) const { return (iTrailFlags & flag) != 0; }
    // Returns the texture, or null.
    GFXTexture* GetTexture() const { return pTexture; }
    GFXColor GetSegmentStartColor() const { return iStartColor; }
    GFXColor GetSegmentMiddleColor() const { return iMiddleColor; }
    GFXColor GetSegmentEndColor() const { return iEndColor; }
    float GetSegmentEndSpacing() const { return fEndSpacing; }
    float GetSegmentGenerationStep() const { return fGenerationStep; }
    u16 GetSegmentMaxCount() const { return iSegmentMaxCount; }
    u8 GetSegmentMiddleTime() const { return iMiddleTime; }
    float GetSegmentLifeTime() const { return fLifeTime; }

protected:
    // The default look, no texture, savable.
    GFXPolygonTrail();

private:
    void SetFlag(Flag flag, bool on) {
        if (on)
            iTrailFlags |= flag;
        else
            iTrailFlags &= ~static_cast<u32>(flag);
        SetFlags(kFlagModified);
    }
    // Looks the named texture up in the current pack and switches to it; one that cannot be had leaves the trail
    // without a texture, with a warning.
    void ResolveTexture(const String& name);

    u32 iTrailFlags;
    GFXTexture* pTexture;  // holds a reference
    GFXColor iStartColor;
    GFXColor iMiddleColor;
    GFXColor iEndColor;
    float fEndSpacing;
    float fGenerationStep;  // seconds between two segments
    u16 iSegmentMaxCount;
    u8 iMiddleTime;         // share of the life, x 255
    float fLifeTime;        // seconds
};

}  // namespace EngineCore
}  // namespace Veltane
