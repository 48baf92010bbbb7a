#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class AnimBank;
class AnimClip;
class File;
class Object;

// The animation of one object: up to eight layers, each playing one clip of
// the controller's bank with its own cursor, speed, blend level, key-frame
// range and playback mode. Each frame the blended pose of the layers moves
// the object (through its object channel) and the joints of its skinned mesh,
// unless the object looks too small from the camera to be posed this often;
// then every cursor advances. Main thread only: the blend caches are shared by
// every controller, so one pose is evaluated at a time.
class AnimController : public CategoryAllocated<12> {
public:
    // How a layer's cursor moves; the script constants carry the same numbers.
    enum PlaybackMode : u32 {
        kPlaybackModeOnce = 0,
        kPlaybackModeOnceReversed = 1,
        kPlaybackModeLoop = 2,
        kPlaybackModeLoopReversed = 3,
        kPlaybackModeLoopMirrored = 4,
    };
    // Layer flag bits.
    enum LayerFlag : u8 {
        kLayerFlagForward = 0x01,                      // LoopMirrored runs towards the last key frame
        kLayerFlagAtEnd = 0x02,                        // out of range: no part in the pose
        kLayerFlagIgnoreNotAnimatedChannels = 0x04,    // a joint without a channel is left to the other layers
        kLayerFlagIgnoreIfCursorOutOfRange = 0x08,     // a Once layer resting at its end drops out
    };
    // Controller flag bits.
    enum ControllerFlag : u32 {
        kFlagAnimateUnseenSkeleton = 0x01,  // pose the skeleton even while its mesh is not drawn
        kFlagOlderRecord = 0x08,            // read from an object record of version 37 to 39; only kept
    };
    // The number of playback layers.
    static constexpr u32 kLayerCount = 8;
    // A level below this adds nothing to the pose.
    static constexpr float kMinimumLevel = 0.000001f;

    // One playback layer.
    struct Layer {
        u8 iFlags;              // LayerFlag bits
        u32 iPlaybackMode;      // PlaybackMode
        u32 iClip;              // index of the clip in the bank
        float fCursor;          // key frames
        float fSpeed;           // key frames per second
        float fLevel;           // blend weight, 0 to 1
        u32 iFirstKeyFrame;     // start of the played range
        u32 iLastKeyFrame;      // end of the played range
        float fSkeletonScale;   // factor of the joint translations this layer samples
    };
    // One sample waiting to be blended.
    template <class V>
    struct BlendKey {
        float fWeight;
        V oValue;
    };

    // A controller without owner or bank, layer 0 audible and the others silent.
    AnimController();
    // Drops the bank. Virtual so that tests may record the object's calls through a kind of their own.
    virtual ~AnimController();

    // The frame step: poses the owner when due (always with `force`; every frame without a camera; otherwise by
    // the owner's projected size seen from `camera`), then advances the cursors by `frameTime`. Nothing without
    // a bank or an owner. True.
    virtual bool RunOneFrame(float frameTime, const Object* camera, bool force);
    // Nothing to put back; true.
    virtual bool Reinit();
    // Takes the other controller's bank, object channel, update rates and flags (not its layers); true.
    virtual bool Copy(const AnimController& other);
    // Holds `bank` (null: none) in place of the current one; a bank with clips gives layer 0 the range of its
    // first clip, with the cursor on its start. Nothing for the current bank.
    void SetAnimBank(AnimBank* bank);
    // Returns the bank, or null.
    AnimBank* GetAnimBank() const { return pAnimBank; }

    // Layer settings; each ignores a layer above 7.
    // Plays clip `clip`: a new index sets the forward flag, clears the at-end flag and, when the bank holds the
    // clip, takes its range with the cursor on its start. The index already played changes nothing.
    void ChangeClip(u8 layer, u32 clip);
    // Stores the speed as it is (negative runs the other way).
    void ChangePlaybackSpeed(u8 layer, float speed);
    // Stores the level held to 0 to 1 (NaN gives 0).
    void ChangePlaybackLevel(u8 layer, float level);
    // Stores the range's first key frame, raising the cursor to it.
    void ChangePlaybackKeyFrameBegin(u8 layer, u32 keyFrame);
    // Stores the range's last key frame, lowering the cursor to it.
    void ChangePlaybackKeyFrameEnd(u8 layer, u32 keyFrame);
    // Stores the mode and clears the at-end flag.
    void ChangePlaybackMode(u8 layer, PlaybackMode mode);
    // Sets or clears kLayerFlagIgnoreNotAnimatedChannels.
    void ChangePlaybackIgnoreNotAnimatedChannels(u8 layer, bool ignore);
    // Sets or clears kLayerFlagIgnoreIfCursorOutOfRange.
    void ChangePlaybackIgnoreIfCursorOutOfRange(u8 layer, bool ignore);
    // Stores the skeleton scale as it is.
    void ChangeSkeletonScale(u8 layer, float scale);
    // Puts the cursor anywhere (not held to the range) and clears the at-end flag.
    void ChangePlaybackCursor(u8 layer, float cursor);
    // Names the channel of the clips that moves the owner itself; its key is the CRC-32 of the name.
    void SetObjectChannel(const String& name);
    // Returns a layer below kLayerCount.
    const Layer& GetLayer(u8 layer) const { return aLayers[layer]; }

    // Advances every layer's cursor by `frameTime` seconds.
    void UpdateCursors(float frameTime);
    // The object pass: samples every layer on the object channel and sets the owner's translation, rotation and
    // scale from the blend of what was sampled (parts without samples stay). True.
    bool RunOneFrame_Object(float frameTime, bool force);
    // The joint pass: poses every joint of the owner's skinned mesh from the blend of the layers; false, with
    // nothing changed, without a skinned mesh or (unless `force` or kFlagAnimateUnseenSkeleton) when the mesh
    // was not drawn within the last second.
    bool RunOneFrame_Joints(float frameTime, bool force);

    // Reads the controller's section of an object record of `version`: bank, object channel, flags and update
    // rates (the layers start as new). False, logged, when the section cannot be entered or is cut short.
    bool Load(File& file, u8 version);
    // Writes the controller's section of an object record; false when the file lost a write.
    bool Save(File& file);
    // Lists the bank (for its type or kTypeAll, once) and then what the bank lists; true when anything was
    // listed. With `modifiedOnly`, an unmodified bank only passes the search on.
    bool SearchReferencedResources(Resource::Type filter, Array<ResourceRef, 0>& references, bool modifiedOnly) const;

    Object* pOwner;                 // set by the object right after construction
    AnimBank* pAnimBank;            // one reference held, or null: a loaded controller without one is dropped
    u32 iFlags;                     // ControllerFlag bits and others, kept and saved
    Layer aLayers[kLayerCount];
    u32 iObjectChannelKey;          // CRC-32 of the object channel name
    String oObjectChannelName;
    float fUpdateAccumulator;       // seconds since the pose was last evaluated
    float fNearUpdateInterval;      // seconds between poses of an object that looks large
    float fFarUpdateInterval;       // seconds between poses of an object that looks small
    float fNearSizeThreshold;       // projected size from which the near interval applies
    float fFarSizeThreshold;        // projected size up to which the far interval applies

private:
    AnimController(const AnimController&) = delete;
    AnimController& operator=(const AnimController&) = delete;

    // Returns the clip of a layer that takes part in the pose, or null.
    const AnimClip* GetEligibleClip(const Layer& layer) const;
    // Returns the seconds between poses for the owner seen from `camera`, or a negative value when the owner
    // is to be posed every frame.
    float ComputeUpdateInterval(const Object& camera) const;

    // The samples of one pass, one per layer at most; shared by every controller.
    static BlendKey<Vector3> aTBlendKeyCache[kLayerCount];
    static BlendKey<Quaternion> aRBlendKeyCache[kLayerCount];
    static BlendKey<Vector3> aSBlendKeyCache[kLayerCount];
    static u8 iTBlendKeyCacheSize;
    static u8 iRBlendKeyCacheSize;
    static u8 iSBlendKeyCacheSize;
};

}  // namespace EngineCore
}  // namespace Veltane
