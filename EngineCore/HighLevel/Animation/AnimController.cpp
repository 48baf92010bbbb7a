#include "EngineCore/HighLevel/Animation/AnimController.h"

#include <cfloat>
#include <cmath>

#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Object record versions from which the section carries the object channel, then the flags and update rates.
const u8 kFirstVersionWithObjectChannel = 30;
const u8 kFirstVersionWithUpdateRates = 37;
// Records of versions below this one mark the controller with kFlagOlderRecord.
const u8 kFirstVersionWithoutOlderFlag = 40;
// A skeleton whose mesh was not drawn for longer than this is not posed.
const float kUnseenSkeletonDelay = 1.0f;
// Sizes, distances and interval gaps below this count as none.
const float kEpsilon = 0.000001f;

// Holds a cursor to [low, high]; one that is not a number goes to low.
float HoldInRange(float cursor, float low, float high) {
    if (!(cursor >= low)) return low;
    return cursor > high ? high : cursor;
}

// Brings a mirrored cursor that one reflection left outside [low, high] back in, as if it had gone on reflecting
// at both ends. A step longer than the range, an empty or inverted range, a negative speed or a cursor set outside
// the range would otherwise carry it further out every frame. The forward flag follows the way it then runs.
void FoldMirroredCursor(float& cursor, u8& flags, float low, float high, bool positiveStep) {
    if (cursor >= low && cursor <= high) return;
    const bool below = cursor < low;
    const float length = high - low;
    const float overshoot = below ? low - cursor : cursor - high;
    bool up = below;
    if (!(length > 0.0f) || !std::isfinite(overshoot)) {
        // Nothing to run along, or no distance to fold: it rests at the end it passed.
        cursor = below ? low : high;
    } else {
        // Back in from the end it passed, turning again each further length.
        const float inPeriod = std::fmod(overshoot, 2.0f * length);
        const bool turnedAgain = inPeriod >= length;
        const float rest = turnedAgain ? inPeriod - length : inPeriod;
        up = below != turnedAgain;
        cursor = up ? low + rest : high - rest;
    }
    // A negative step moves the cursor down while the flag is set.
    if (up == positiveStep)
        flags |= AnimController::kLayerFlagForward;
    else
        flags &= static_cast<u8>(~AnimController::kLayerFlagForward);
}

// Appends a weighted sample to a cache.
template <class V>
void Append(AnimController::BlendKey<V>* cache, u8& size, float weight, const V& value) {
    cache[size].fWeight = weight;
    cache[size].oValue = value;
    ++size;
}

// Returns the sum of the weights.
template <class V>
float SumOfWeights(const AnimController::BlendKey<V>* cache, u8 size) {
    float total = 0.0f;
    for (u8 i = 0; i < size; ++i) total += cache[i].fWeight;
    return total;
}

// The weighted mean of translations or scales, the weights taken relative to their sum.
Vector3 Blend(const AnimController::BlendKey<Vector3>* cache, u8 size) {
    const float total = SumOfWeights(cache, size);
    Vector3 result(0.0f, 0.0f, 0.0f);
    for (u8 i = 0; i < size; ++i) result += cache[i].oValue * (cache[i].fWeight / total);
    return result;
}

// Rotations: each following sample interpolated into the running result by its relative weight, in layer
// order; exact for two samples. Not renormalised.
Quaternion Blend(const AnimController::BlendKey<Quaternion>* cache, u8 size) {
    const float total = SumOfWeights(cache, size);
    Quaternion result = cache[0].oValue;
    for (u8 i = 1; i < size; ++i) result = Quaternion::Slerp(result, cache[i].oValue, cache[i].fWeight / total);
    return result;
}

// Samples a track of a channel at a cursor when the mask and the channel hold it.
template <class V>
bool Sample(const AnimChannel& channel, AnimTrack::Type type, float cursor, V& value) {
    if (!(channel.GetTrackMask() & (1u << type))) return false;
    const AnimTrack* track = channel.GetTrack(type);
    return track && track->GetCurve().Evaluate(cursor, value);
}

// Returns the world translation of a transform: its own translation at the root.
Vector3 WorldTranslation(const Transform& transform) {
    const bool hasParent = (transform.flags & Transform::kHasParent) && transform.parent;
    return hasParent ? transform.ComputeGlobalTranslation() : transform.translation;
}

}  // namespace

AnimController::BlendKey<Vector3> AnimController::aTBlendKeyCache[kLayerCount];
AnimController::BlendKey<Quaternion> AnimController::aRBlendKeyCache[kLayerCount];
AnimController::BlendKey<Vector3> AnimController::aSBlendKeyCache[kLayerCount];
u8 AnimController::iTBlendKeyCacheSize = 0;
u8 AnimController::iRBlendKeyCacheSize = 0;
u8 AnimController::iSBlendKeyCacheSize = 0;

AnimController::AnimController()
    : pOwner(nullptr),
      pAnimBank(nullptr),
      iFlags(0),
      iObjectChannelKey(0),
      fUpdateAccumulator(FLT_MAX),
      fNearUpdateInterval(0.0f),
      fFarUpdateInterval(0.1f),
      fNearSizeThreshold(0.0f),
      fFarSizeThreshold(0.0f) {
    for (u32 i = 0; i < kLayerCount; ++i) {
        Layer& layer = aLayers[i];
        layer.iFlags = kLayerFlagForward | kLayerFlagIgnoreNotAnimatedChannels | kLayerFlagIgnoreIfCursorOutOfRange;
        layer.iPlaybackMode = kPlaybackModeLoop;
        layer.iClip = 0;
        layer.fCursor = 1.0f;
        layer.fSpeed = 60.0f;
        layer.fLevel = i == 0 ? 1.0f : 0.0f;
        layer.iFirstKeyFrame = 0;
        layer.iLastKeyFrame = 1;
        layer.fSkeletonScale = 1.0f;
    }
}

AnimController::~AnimController() { SetAnimBank(nullptr); }

bool AnimController::Reinit() { return true; }

bool AnimController::Copy(const AnimController& other) {
    SetAnimBank(other.pAnimBank);
    iObjectChannelKey = other.iObjectChannelKey;
    oObjectChannelName = other.oObjectChannelName;
    fNearUpdateInterval = other.fNearUpdateInterval;
    fFarUpdateInterval = other.fFarUpdateInterval;
    fNearSizeThreshold = other.fNearSizeThreshold;
    fFarSizeThreshold = other.fFarSizeThreshold;
    iFlags = other.iFlags;
    return true;
}

void AnimController::SetAnimBank(AnimBank* bank) {
    if (bank == pAnimBank) return;
    if (pAnimBank) pAnimBank->Release();
    pAnimBank = bank;
    if (!bank) return;
    bank->AddRef();
    if (bank->GetClipCount() == 0) return;
    const AnimClip* first = bank->GetClipAt(0);
    aLayers[0].iFirstKeyFrame = first->GetFirstKeyFrame();
    aLayers[0].iLastKeyFrame = first->GetLastKeyFrame();
    aLayers[0].fCursor = static_cast<float>(aLayers[0].iFirstKeyFrame);
}

void AnimController::ChangeClip(u8 index, u32 clip) {
    if (index >= kLayerCount) return;
    Layer& layer = aLayers[index];
    if (layer.iClip == clip) return;
    layer.iClip = clip;
    layer.iFlags = static_cast<u8>((layer.iFlags | kLayerFlagForward) & ~kLayerFlagAtEnd);
    const AnimClip* played = pAnimBank ? pAnimBank->GetClip(clip) : nullptr;
    if (!played) return;
    layer.iFirstKeyFrame = played->GetFirstKeyFrame();
    layer.iLastKeyFrame = played->GetLastKeyFrame();
    layer.fCursor = static_cast<float>(layer.iFirstKeyFrame);
}

void AnimController::ChangePlaybackSpeed(u8 index, float speed) {
    if (index < kLayerCount) aLayers[index].fSpeed = speed;
}

void AnimController::ChangePlaybackLevel(u8 index, float level) {
    if (index >= kLayerCount) return;
    // Written so that NaN, which fails every comparison, gives 0.
    aLayers[index].fLevel = level > 0.0f ? (level < 1.0f ? level : 1.0f) : 0.0f;
}

void AnimController::ChangePlaybackKeyFrameBegin(u8 index, u32 keyFrame) {
    if (index >= kLayerCount) return;
    Layer& layer = aLayers[index];
    layer.iFirstKeyFrame = keyFrame;
    if (layer.fCursor < static_cast<float>(keyFrame)) layer.fCursor = static_cast<float>(keyFrame);
}

void AnimController::ChangePlaybackKeyFrameEnd(u8 index, u32 keyFrame) {
    if (index >= kLayerCount) return;
    Layer& layer = aLayers[index];
    layer.iLastKeyFrame = keyFrame;
    if (layer.fCursor > static_cast<float>(keyFrame)) layer.fCursor = static_cast<float>(keyFrame);
}

void AnimController::ChangePlaybackMode(u8 index, PlaybackMode mode) {
    if (index >= kLayerCount) return;
    aLayers[index].iPlaybackMode = mode;
    aLayers[index].iFlags &= static_cast<u8>(~kLayerFlagAtEnd);
}

void AnimController::ChangePlaybackIgnoreNotAnimatedChannels(u8 index, bool ignore) {
    if (index >= kLayerCount) return;
    if (ignore)
        aLayers[index].iFlags |= kLayerFlagIgnoreNotAnimatedChannels;
    else
        aLayers[index].iFlags &= static_cast<u8>(~kLayerFlagIgnoreNotAnimatedChannels);
}

void AnimController::ChangePlaybackIgnoreIfCursorOutOfRange(u8 index, bool ignore) {
    if (index >= kLayerCount) return;
    if (ignore)
        aLayers[index].iFlags |= kLayerFlagIgnoreIfCursorOutOfRange;
    else
        aLayers[index].iFlags &= static_cast<u8>(~kLayerFlagIgnoreIfCursorOutOfRange);
}

void AnimController::ChangeSkeletonScale(u8 index, float scale) {
    if (index < kLayerCount) aLayers[index].fSkeletonScale = scale;
}

void AnimController::ChangePlaybackCursor(u8 index, float cursor) {
    if (index >= kLayerCount) return;
    aLayers[index].fCursor = cursor;
    aLayers[index].iFlags &= static_cast<u8>(~kLayerFlagAtEnd);
}

void AnimController::SetObjectChannel(const String& name) {
    oObjectChannelName = name;
    iObjectChannelKey = Crc32::Compute(name.GetLength(), name.CStr());
}

void AnimController::UpdateCursors(float frameTime) {
    for (u32 i = 0; i < kLayerCount; ++i) {
        Layer& layer = aLayers[i];
        const float begin = static_cast<float>(layer.iFirstKeyFrame);
        const float end = static_cast<float>(layer.iLastKeyFrame);
        // A script may set the first key frame above the last: the cursor then keeps between the two.
        const float low = begin < end ? begin : end;
        const float high = begin < end ? end : begin;
        float step = frameTime * layer.fSpeed;
        // A speed that is not a number (or an infinite one over a frame of no time) moves nothing.
        if (std::isnan(step)) step = 0.0f;
        float& cursor = layer.fCursor;
        switch (layer.iPlaybackMode) {
            case kPlaybackModeOnce:
            case kPlaybackModeOnceReversed: {
                const bool forward = layer.iPlaybackMode == kPlaybackModeOnce;
                const float rest = forward ? end : begin;
                if (cursor == rest) {
                    // The layer has come to rest: it drops out of the pose only when asked to.
                    if (layer.iFlags & kLayerFlagIgnoreIfCursorOutOfRange)
                        layer.iFlags |= kLayerFlagAtEnd;
                    else
                        layer.iFlags &= static_cast<u8>(~kLayerFlagAtEnd);
                } else if (forward) {
                    cursor += step;
                    if (cursor > end) cursor = end;
                } else {
                    cursor -= step;
                    if (cursor < begin) cursor = begin;
                }
                // A negative speed runs the other way, to the other end, and stops there.
                cursor = HoldInRange(cursor, low, high);
                break;
            }
            // Past its far end a loop restarts at its start. Run backward by a negative speed, past its start it
            // restarts at the far end; a cursor set outside the range comes in at the end it lies beyond.
            case kPlaybackModeLoop:
                cursor += step;
                if (!(cursor < end))
                    cursor = begin;
                else if (cursor < low)
                    cursor = step < 0.0f ? high : low;
                break;
            case kPlaybackModeLoopReversed:
                cursor -= step;
                if (!(cursor > begin))
                    cursor = end;
                else if (cursor > high)
                    cursor = step < 0.0f ? low : high;
                break;
            case kPlaybackModeLoopMirrored:
                if (layer.iFlags & kLayerFlagForward) {
                    cursor += step;
                    if (!(cursor < end)) {
                        layer.iFlags &= static_cast<u8>(~kLayerFlagForward);
                        cursor = end + (end - cursor);
                    }
                } else {
                    cursor -= step;
                    if (!(cursor > begin)) {
                        layer.iFlags |= kLayerFlagForward;
                        cursor = begin + (begin - cursor);
                    }
                }
                FoldMirroredCursor(cursor, layer.iFlags, low, high, !(step < 0.0f));
                break;
            default:
                break;
        }
    }
}

float AnimController::ComputeUpdateInterval(const Object& camera) const {
    const ObjectCameraAttributes* attributes =
        static_cast<const ObjectCameraAttributes*>(camera.GetAttributes(Object::kTypeCamera));
    // An object that views without camera attributes has no size to judge by: as without a camera.
    if (!attributes || !attributes->pOwner) return -1.0f;
    const Vector3 eye = WorldTranslation(attributes->pOwner->oTransform);
    const Box& box = pOwner->oBoundingBox;
    const float diagonal = (box.max - box.min).GetLength();
    const float distance = (box.GetCentre() - eye).GetLength();
    float size = distance < kEpsilon ? 0.0f : diagonal / distance;
    size *= attributes->fInverseDoubledTangent;
    size = size > 0.0f ? (size < 1.0f ? size : 1.0f) : 0.0f;

    if (size >= fNearSizeThreshold) return fNearUpdateInterval;
    if (size <= fFarSizeThreshold) return fFarUpdateInterval;
    const float gap = fNearSizeThreshold - fFarSizeThreshold;
    const float u = std::fabs(gap) < kEpsilon ? 1.0f : (fNearSizeThreshold - size) / gap;
    return fNearUpdateInterval + (fFarUpdateInterval - fNearUpdateInterval) * u;
}

bool AnimController::RunOneFrame(float frameTime, const Object* camera, bool force) {
    if (!pAnimBank || !pOwner) return true;
    bool due = force || !camera || !(fNearUpdateInterval + kEpsilon < fFarUpdateInterval);
    if (!due) {
        fUpdateAccumulator += frameTime;
        const float interval = ComputeUpdateInterval(*camera);
        due = !(interval > fUpdateAccumulator);
    }
    if (due) {
        // Posed before the cursors move: a frame shows the cursors as they stood at its start.
        RunOneFrame_Object(frameTime, force);
        RunOneFrame_Joints(frameTime, force);
        fUpdateAccumulator = 0.0f;
    }
    UpdateCursors(frameTime);
    return true;
}

const AnimClip* AnimController::GetEligibleClip(const Layer& layer) const {
    if ((layer.iFlags & kLayerFlagAtEnd) || !(layer.fLevel >= kMinimumLevel)) return nullptr;
    const AnimClip* clip = pAnimBank ? pAnimBank->GetClip(layer.iClip) : nullptr;
    return clip && clip->GetChannelCount() ? clip : nullptr;
}

bool AnimController::RunOneFrame_Object(float, bool) {
    iTBlendKeyCacheSize = 0;
    iRBlendKeyCacheSize = 0;
    iSBlendKeyCacheSize = 0;
    for (u32 i = 0; i < kLayerCount; ++i) {
        const Layer& layer = aLayers[i];
        const AnimClip* clip = GetEligibleClip(layer);
        const AnimChannel* channel = clip ? clip->GetChannel(iObjectChannelKey) : nullptr;
        if (!channel || !channel->GetTrackCount()) continue;
        Vector3 v;
        Quaternion q;
        if (Sample(*channel, AnimTrack::kTypeTranslation, layer.fCursor, v))
            Append(aTBlendKeyCache, iTBlendKeyCacheSize, layer.fLevel, v);
        if (Sample(*channel, AnimTrack::kTypeRotation, layer.fCursor, q))
            Append(aRBlendKeyCache, iRBlendKeyCacheSize, layer.fLevel, q);
        if (Sample(*channel, AnimTrack::kTypeScale, layer.fCursor, v))
            Append(aSBlendKeyCache, iSBlendKeyCacheSize, layer.fLevel, v);
    }
    Transform& transform = pOwner->oTransform;
    if (iTBlendKeyCacheSize) transform.SetTranslation(Blend(aTBlendKeyCache, iTBlendKeyCacheSize), kParentSpace);
    if (iRBlendKeyCacheSize) transform.SetRotation(Blend(aRBlendKeyCache, iRBlendKeyCacheSize), kParentSpace);
    if (iSBlendKeyCacheSize) {
        transform.scale = Blend(aSBlendKeyCache, iSBlendKeyCacheSize);
        transform.flags |= Transform::kScaleSet | Transform::kDirty;
    }
    return true;
}

bool AnimController::RunOneFrame_Joints(float, bool force) {
    if (!(pOwner->iType & Object::kTypeShape)) return false;
    const ObjectShapeAttributes* shape =
        static_cast<const ObjectShapeAttributes*>(pOwner->GetAttributes(Object::kTypeShape));
    GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    if (!instance) return false;
    // A skeleton that nobody sees is not posed.
    if (!force && !(iFlags & kFlagAnimateUnseenSkeleton) &&
        instance->GetLastRenderingTimeDelta() > kUnseenSkeletonDelay)
        return false;
    GFXSkinningData* skinning = instance->GetSkinningData();
    if (!instance->GetMesh() || !instance->IsSkinned() || !skinning || !skinning->GetSkeleton()) return false;
    if (!skinning->Lock(GFXSkinningData::kLockModeWrite)) return false;

    // The eligible layers and their clips, found once for all joints.
    const Layer* playing[kLayerCount];
    const AnimClip* clips[kLayerCount];
    u32 playingCount = 0;
    for (u32 i = 0; i < kLayerCount; ++i) {
        if (const AnimClip* clip = GetEligibleClip(aLayers[i])) {
            playing[playingCount] = &aLayers[i];
            clips[playingCount++] = clip;
        }
    }

    const GFXSkeleton& skeleton = *skinning->GetSkeleton();
    // The pose set holds one joint per skeleton joint; counting to the smaller keeps both reads in bounds.
    const u32 jointCount =
        skeleton.GetJointCount() < skinning->GetJointCount() ? skeleton.GetJointCount() : skinning->GetJointCount();
    for (u32 j = 0; j < jointCount; ++j) {
        const u32 key = skeleton.GetJointKeyAt(j);
        const GFXSkeleton::Joint& rest = skeleton.GetJointAt(j);
        iTBlendKeyCacheSize = 0;
        iRBlendKeyCacheSize = 0;
        for (u32 i = 0; i < playingCount; ++i) {
            const Layer& layer = *playing[i];
            const AnimChannel* channel = clips[i]->GetChannel(key);
            if (!channel && (layer.iFlags & kLayerFlagIgnoreNotAnimatedChannels)) continue;
            Vector3 translation = rest.vTranslation;
            Quaternion rotation = rest.qRotation;
            if (channel) {
                Vector3 sampled;
                if (Sample(*channel, AnimTrack::kTypeTranslation, layer.fCursor, sampled)) {
                    if (layer.fSkeletonScale != 1.0f) sampled *= layer.fSkeletonScale;
                    translation = sampled;
                }
                Quaternion turned;
                if (Sample(*channel, AnimTrack::kTypeRotation, layer.fCursor, turned)) rotation = turned;
            }
            Append(aTBlendKeyCache, iTBlendKeyCacheSize, layer.fLevel, translation);
            Append(aRBlendKeyCache, iRBlendKeyCacheSize, layer.fLevel, rotation);
        }
        if (!iTBlendKeyCacheSize) continue;
        GFXSkinningData::Joint& pose = skinning->GetJointAt(j);
        pose.vLocalTranslation = Blend(aTBlendKeyCache, iTBlendKeyCacheSize);
        pose.qLocalRotation = Blend(aRBlendKeyCache, iRBlendKeyCacheSize);
    }
    skinning->Unlock();
    pOwner->iStateFlags |= Object::kStateBoundingBoxOutOfDate;
    return true;
}

bool AnimController::Load(File& file, u8 version) {
    SetAnimBank(nullptr);
    if (!file.BeginReadSection()) {
        file.EndReadSection();
        Log::Warning(kLogCategoryLoadSave, "Could not enter the animation controller section");
        return false;
    }
    String bankName;
    String channelName;
    u32 flags = 0;
    float rates[4] = {fNearUpdateInterval, fFarUpdateInterval, fNearSizeThreshold, fFarSizeThreshold};
    file >> bankName;
    if (version >= kFirstVersionWithObjectChannel) file >> channelName;
    if (version >= kFirstVersionWithUpdateRates) {
        file >> flags;
        for (float& rate : rates) file >> rate;
    }
    file.EndReadSection();
    // A section cut short leaves the controller as new, without a bank.
    if (file.HasReadError()) {
        Log::Warning(kLogCategoryLoadSave, "Could not read the animation controller section");
        return false;
    }

    if (!bankName.IsEmpty()) {
        Kernel* kernel = Kernel::GetInstance();
        ResourceFactory* factory = kernel ? kernel->pResourceFactory : nullptr;
        Resource* bank = factory ? factory->GetResource(Resource::kTypeAnimBank, kernel->GetPackName() + bankName)
                                 : nullptr;
        if (bank) {
            SetAnimBank(static_cast<AnimBank*>(bank));
            bank->Release();  // the controller holds its own reference
        }
    }
    if (version >= kFirstVersionWithObjectChannel) SetObjectChannel(channelName);
    if (version >= kFirstVersionWithUpdateRates) {
        iFlags = flags;
        if (version < kFirstVersionWithoutOlderFlag) iFlags |= kFlagOlderRecord;
        fNearUpdateInterval = rates[0];
        fFarUpdateInterval = rates[1];
        fNearSizeThreshold = rates[2];
        fFarSizeThreshold = rates[3];
    }
    return true;
}

bool AnimController::Save(File& file) {
    if (!file.BeginWriteSection()) return false;
    file << (pAnimBank ? Resource::WithoutImportPrefix(pAnimBank->GetName()) : String());
    file << oObjectChannelName;
    file << iFlags;
    file << fNearUpdateInterval << fFarUpdateInterval << fNearSizeThreshold << fFarSizeThreshold;
    file.EndWriteSection();
    return !file.HasWriteError();
}

bool AnimController::SearchReferencedResources(Resource::Type filter, Array<ResourceRef, 0>& references,
                                               bool modifiedOnly) const {
    if (!pAnimBank) return false;
    const bool ownType = filter == Resource::kTypeAnimBank || filter == Resource::kTypeAll;
    if (!ownType || (modifiedOnly && !pAnimBank->HasBeenModified()))
        return pAnimBank->SearchReferencedResources(filter, references, modifiedOnly, false);
    const bool listed = Resource::ListReference(pAnimBank, Resource::kTypeAll, references, false);
    const bool below = pAnimBank->SearchReferencedResources(filter, references, modifiedOnly, false);
    return below || listed;
}

}  // namespace EngineCore
}  // namespace Veltane
