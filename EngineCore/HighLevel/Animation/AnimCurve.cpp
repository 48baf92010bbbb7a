#include "EngineCore/HighLevel/Animation/AnimCurve.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Vector4.h"

#include <cmath>
#include <cstring>

// Key records hold their frames and floats little-endian in memory as in the file.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "key blocks are read and written as stored");

namespace Veltane {
namespace EngineCore {

namespace {

// Two frames closer than this interpolate as one.
const float kFrameEpsilon = 1e-6f;
// A quaternion shorter than this is stored as it is: dividing by its length would blow it up.
const float kQuaternionEpsilon = 1e-6f;
// The section's fixed fields: the key type byte and the key block size.
const u32 kCurveHeadBytes = 5;
// Most floats in a key.
const u32 kMaxComponents = 4;
// Below this (2^24) every whole number is a float, so frames and positions compare exactly as integers.
const float kExactFrameLimit = 16777216.0f;

// Returns the key size of a key type code: a 32-bit frame and the value's floats; 0 outside the table.
u8 KeySizeOf(u8 type) {
    switch (type) {
        case AnimCurve::kKeyTypeVector3: return 16;
        case AnimCurve::kKeyTypeQuaternion: return 20;
        case AnimCurve::kKeyTypeFloat: return 8;
        case AnimCurve::kKeyTypeVector2: return 12;
        case AnimCurve::kKeyTypeVector4: return 20;
        default: return 0;
    }
}

// How each value type sits in a key record: its key type and its floats in stored order.
template <class V>
struct KeyValue;

template <>
struct KeyValue<float> {
    static constexpr u8 kKeyType = AnimCurve::kKeyTypeFloat;
    static constexpr u32 kComponents = 1;
    static void ToFloats(float v, float* c) { c[0] = v; }
    static void FromFloats(const float* c, float& v) { v = c[0]; }
};
template <>
struct KeyValue<Vector2> {
    static constexpr u8 kKeyType = AnimCurve::kKeyTypeVector2;
    static constexpr u32 kComponents = 2;
    static void ToFloats(const Vector2& v, float* c) { c[0] = v.x, c[1] = v.y; }
    static void FromFloats(const float* c, Vector2& v) { v = Vector2(c[0], c[1]); }
};
template <>
struct KeyValue<Vector3> {
    static constexpr u8 kKeyType = AnimCurve::kKeyTypeVector3;
    static constexpr u32 kComponents = 3;
    static void ToFloats(const Vector3& v, float* c) { c[0] = v.x, c[1] = v.y, c[2] = v.z; }
    static void FromFloats(const float* c, Vector3& v) { v = Vector3(c[0], c[1], c[2]); }
};
template <>
struct KeyValue<Vector4> {
    static constexpr u8 kKeyType = AnimCurve::kKeyTypeVector4;
    static constexpr u32 kComponents = 4;
    static void ToFloats(const Vector4& v, float* c) { c[0] = v.x, c[1] = v.y, c[2] = v.z, c[3] = v.w; }
    static void FromFloats(const float* c, Vector4& v) { v = Vector4(c[0], c[1], c[2], c[3]); }
};
template <>
struct KeyValue<Quaternion> {
    static constexpr u8 kKeyType = AnimCurve::kKeyTypeQuaternion;
    static constexpr u32 kComponents = 4;
    static void ToFloats(const Quaternion& v, float* c) { c[0] = v.x, c[1] = v.y, c[2] = v.z, c[3] = v.w; }
    static void FromFloats(const float* c, Quaternion& v) { v = Quaternion(c[0], c[1], c[2], c[3]); }
};

// Returns the frame of the record at `record`, as the interval search compares it.
inline u32 FrameOf(const u8* record) {
    u32 frame;
    std::memcpy(&frame, record, sizeof(frame));
    return frame;
}

// Returns the last of `count` keys for which `atOrBefore(frame)` holds, given that it holds for the first and not
// for the last. The range halves by selection, not by branch: positions played back jump about, and a
// mispredicted branch per step would cost more than the step itself.
template <class AtOrBefore>
inline u32 LastKeyAtOrBefore(const u8* keys, u32 stride, u32 count, AtOrBefore atOrBefore) {
    u32 base = 0;
    u32 n = count;
    while (n > 1) {
        const u32 half = n / 2;
        base += atOrBefore(FrameOf(keys + (base + half) * stride)) ? half : 0;
        n -= half;
    }
    return base;
}

// The interval search over `count` (at least 1) records of `stride` bytes; the two ends first, then bisection.
// Frames compare as floats.
inline void LocateKey(const u8* keys, u32 stride, u32 count, float t, u32& before, u32& after) {
    if (static_cast<float>(FrameOf(keys + (count - 1) * stride)) <= t) {
        before = count - 1;
        after = AnimCurve::kNoKey;
    } else if (static_cast<float>(FrameOf(keys)) < t) {
        if (t < kExactFrameLimit) {
            // Here t is above the first frame, so positive, and below 2^24, where every frame converts exactly:
            // float(f) <= t is f <= floor(t), which spares a conversion on every step.
            const u32 whole = static_cast<u32>(t);
            before = LastKeyAtOrBefore(keys, stride, count, [whole](u32 frame) { return frame <= whole; });
        } else {
            before = LastKeyAtOrBefore(keys, stride, count, [t](u32 frame) { return static_cast<float>(frame) <= t; });
        }
        after = before + 1;
    } else {
        before = AnimCurve::kNoKey;
        after = 0;
    }
}

// Reads the value of the record at `record`.
template <class V>
inline void ReadValue(const u8* record, V& value) {
    float c[kMaxComponents];
    std::memcpy(c, record + sizeof(u32), KeyValue<V>::kComponents * sizeof(float));
    KeyValue<V>::FromFloats(c, value);
}

// Interpolates between two records: linearly component by component, rotations spherically.
template <class V>
inline void Interpolate(const u8* from, const u8* to, float s, V& value) {
    const u32 n = KeyValue<V>::kComponents;
    float p[kMaxComponents];
    float q[kMaxComponents];
    std::memcpy(p, from + sizeof(u32), n * sizeof(float));
    std::memcpy(q, to + sizeof(u32), n * sizeof(float));
#pragma GCC unroll 4
    for (u32 i = 0; i < n; ++i) p[i] = p[i] + (q[i] - p[i]) * s;
    KeyValue<V>::FromFloats(p, value);
}

template <>
inline void Interpolate<Quaternion>(const u8* from, const u8* to, float s, Quaternion& value) {
    Quaternion q0;
    Quaternion q1;
    ReadValue(from, q0);
    ReadValue(to, q1);
    value = Quaternion::Slerp(q0, q1, s);
}

// Returns the value as stored: rotations divided by their length when that is not nearly 0.
template <class V>
inline V StoredForm(const V& value) {
    return value;
}
template <>
inline Quaternion StoredForm<Quaternion>(const Quaternion& value) {
    Quaternion q = value;
    const float length = q.GetLength();
    if (length > kQuaternionEpsilon) q = Quaternion(q.x / length, q.y / length, q.z / length, q.w / length);
    return q;
}

}  // namespace

AnimCurve::AnimCurve() : iKeyType(kKeyTypeNone), iKeySize(0) {}

AnimCurve::AnimCurve(const AnimCurve& other) : iKeyType(other.iKeyType), iKeySize(other.iKeySize), oKeys(other.oKeys) {}

AnimCurve::~AnimCurve() {}

AnimCurve& AnimCurve::operator=(const AnimCurve& other) {
    iKeyType = other.iKeyType;
    iKeySize = other.iKeySize;
    oKeys = other.oKeys;
    return *this;
}

void AnimCurve::SetKeyType(KeyType type) {
    iKeyType = type;
    ComputeKeySize();
}

void AnimCurve::ComputeKeySize() { iKeySize = KeySizeOf(iKeyType); }

u32 AnimCurve::GetKeyFrameAt(u32 index) const { return FrameOf(oKeys.GetData() + index * iKeySize); }

bool AnimCurve::FindKeyInterval(float t, u32& before, u32& after) const {
    before = kNoKey;
    after = kNoKey;
    const u32 count = GetKeyCount();
    if (count == 0) return false;
    LocateKey(oKeys.GetData(), iKeySize, count, t, before, after);
    return true;
}

template <class V>
bool AnimCurve::EvaluateAs(float t, V& value) const {
    if (iKeyType != KeyValue<V>::kKeyType) return false;
    // The key type fixes the stride: the search below runs on a constant one.
    const u32 stride = sizeof(u32) + KeyValue<V>::kComponents * sizeof(float);
    const u32 count = oKeys.GetSize() / stride;
    if (count == 0) return false;
    const u8* keys = oKeys.GetData();
    u32 before;
    u32 after;
    LocateKey(keys, stride, count, t, before, after);
    if (before == kNoKey) {
        ReadValue(keys + after * stride, value);
        return true;
    }
    if (after == kNoKey) {
        ReadValue(keys + before * stride, value);
        return true;
    }
    const u8* from = keys + before * stride;
    const u8* to = keys + after * stride;
    const float f0 = static_cast<float>(FrameOf(from));
    const float span = static_cast<float>(FrameOf(to)) - f0;
    const float s = std::fabs(span) < kFrameEpsilon ? 0.0f : (t - f0) / span;
    Interpolate(from, to, s, value);
    return true;
}

bool AnimCurve::Evaluate(float t, float& value) const { return EvaluateAs(t, value); }
bool AnimCurve::Evaluate(float t, Vector2& value) const { return EvaluateAs(t, value); }
bool AnimCurve::Evaluate(float t, Vector3& value) const { return EvaluateAs(t, value); }
bool AnimCurve::Evaluate(float t, Vector4& value) const { return EvaluateAs(t, value); }
bool AnimCurve::Evaluate(float t, Quaternion& value) const { return EvaluateAs(t, value); }

template <class V>
bool AnimCurve::PutKey(u32 frame, const V& value, bool replace) {
    if (iKeyType != KeyValue<V>::kKeyType) return false;
    u8 record[sizeof(u32) + kMaxComponents * sizeof(float)];
    float c[kMaxComponents];
    KeyValue<V>::ToFloats(StoredForm(value), c);
    std::memcpy(record, &frame, sizeof(frame));
    std::memcpy(record + sizeof(u32), c, KeyValue<V>::kComponents * sizeof(float));
    return PutRecord(frame, record, replace);
}

bool AnimCurve::PutRecord(u32 frame, const u8* record, bool replace) {
    u32 before;
    u32 after;
    if (!FindKeyInterval(static_cast<float>(frame), before, after)) return oKeys.InsertDataAt(iKeySize, record, 0);
    u32 existing = kNoKey;
    if (before != kNoKey && GetKeyFrameAt(before) == frame) existing = before;
    if (after != kNoKey && GetKeyFrameAt(after) == frame) existing = after;
    if (existing != kNoKey) {
        if (!replace) return false;
        return oKeys.WriteDataAt(iKeySize - sizeof(u32), record + sizeof(u32), existing * iKeySize + sizeof(u32));
    }
    const u32 position = after != kNoKey ? after : before + 1;
    return oKeys.InsertDataAt(iKeySize, record, position * iKeySize);
}

bool AnimCurve::AddKey(u32 frame, float value) { return PutKey(frame, value, false); }
bool AnimCurve::AddKey(u32 frame, const Vector2& value) { return PutKey(frame, value, false); }
bool AnimCurve::AddKey(u32 frame, const Vector3& value) { return PutKey(frame, value, false); }
bool AnimCurve::AddKey(u32 frame, const Vector4& value) { return PutKey(frame, value, false); }
bool AnimCurve::AddKey(u32 frame, const Quaternion& value) { return PutKey(frame, value, false); }
bool AnimCurve::SetKey(u32 frame, float value) { return PutKey(frame, value, true); }
bool AnimCurve::SetKey(u32 frame, const Vector2& value) { return PutKey(frame, value, true); }
bool AnimCurve::SetKey(u32 frame, const Vector3& value) { return PutKey(frame, value, true); }
bool AnimCurve::SetKey(u32 frame, const Vector4& value) { return PutKey(frame, value, true); }
bool AnimCurve::SetKey(u32 frame, const Quaternion& value) { return PutKey(frame, value, true); }

bool AnimCurve::RemoveKeyAt(u32 index) {
    if (index >= GetKeyCount()) return false;
    return oKeys.RemoveMid(index * iKeySize, (index + 1) * iKeySize);
}

void AnimCurve::Empty() { oKeys.SetDataSize(0); }

bool AnimCurve::Optimize() {
    u32 count = GetKeyCount();
    if (count < 3) return true;
    const u32 valueSize = iKeySize - sizeof(u32);
    u32 i = 1;
    while (i < count - 1) {
        if (std::memcmp(ValueAt(i - 1), ValueAt(i), valueSize) == 0 &&
            std::memcmp(ValueAt(i + 1), ValueAt(i), valueSize) == 0) {
            RemoveKeyAt(i);
            --count;
        } else {
            ++i;
        }
    }
    return true;
}

bool AnimCurve::MakeRotationsContinuous() {
    const u32 count = GetKeyCount();
    if (iKeyType != kKeyTypeQuaternion || count < 3) return true;
    u8* keys = oKeys.GetData();
    for (u32 i = 1; i < count; ++i) {
        Quaternion previous;
        Quaternion current;
        ReadValue(keys + (i - 1) * iKeySize, previous);
        ReadValue(keys + i * iKeySize, current);
        Vector3 a;
        Vector3 b;
        if (!previous.GetAngles(a) || !current.GetAngles(b)) continue;
        bool changed = false;
        for (int axis = 0; axis < 3; ++axis) {
            if (b[axis] - a[axis] > Math::kPi) {
                b[axis] -= Math::kTwoPi;
                changed = true;
            } else if (a[axis] - b[axis] > Math::kPi) {
                b[axis] += Math::kTwoPi;
                changed = true;
            }
        }
        if (!changed) continue;
        current.SetAngles(b.x, b.y, b.z);
        float c[kMaxComponents];
        KeyValue<Quaternion>::ToFloats(current, c);
        std::memcpy(keys + i * iKeySize + sizeof(u32), c, sizeof(c));
    }
    return true;
}

bool AnimCurve::Scale(float factor) {
    if (iKeyType == kKeyTypeQuaternion || iKeySize == 0) return true;
    const u32 count = GetKeyCount();
    const u32 components = (iKeySize - sizeof(u32)) / sizeof(float);
    u8* keys = oKeys.GetData();
    for (u32 i = 0; i < count; ++i) {
        for (u32 k = 0; k < components; ++k) {
            u8* at = keys + i * iKeySize + sizeof(u32) + k * sizeof(float);
            float value;
            std::memcpy(&value, at, sizeof(value));
            value *= factor;
            std::memcpy(at, &value, sizeof(value));
        }
    }
    return true;
}

bool AnimCurve::Save(File& file) const {
    if (!file.BeginWriteSection()) return false;
    file << static_cast<unsigned char>(iKeyType) << static_cast<unsigned int>(oKeys.GetSize());
    file.WriteBuffer(oKeys.GetData(), 1, oKeys.GetSize());
    return file.EndWriteSection() && !file.HasWriteError();
}

bool AnimCurve::Load(File& file, u8 version) {
    iKeyType = kKeyTypeNone;
    iKeySize = 0;
    oKeys.SetDataSize(0);
    // A curve section lies inside its channel's: one that claims to reach past it is damaged.
    const u32 enclosing = file.GetReadableSize();
    const bool entered = file.BeginReadSection();
    bool loaded = false;
    if (!entered || u64(file.GetCurrentSectionSize()) + sizeof(u32) > enclosing) {
        Log::ErrorF(kLogCategoryLoadSave, "Animation curve in '%s' runs past its channel", file.GetName().CStr());
    } else if (file.GetReadableSize() < kCurveHeadBytes) {
        Log::ErrorF(kLogCategoryLoadSave, "Animation curve in '%s' is cut inside its header", file.GetName().CStr());
    } else {
        unsigned char type = 0;
        unsigned int size = 0;
        file >> type >> size;
        SetKeyType(static_cast<KeyType>(type));
        if (size > file.GetReadableSize()) {
            Log::ErrorF(kLogCategoryLoadSave, "Animation curve in '%s' declares %u key bytes, more than its %u",
                        file.GetName().CStr(), size, file.GetReadableSize());
        } else if (size == 0) {
            loaded = true;
        } else if (version >= kVersionWithWideFrames) {
            // Kept as stored, even for a key type this system does not know: it has no keys, but saves as it came.
            loaded = oKeys.AddData(size, nullptr);
            if (loaded) file.ReadBuffer(oKeys.GetData(), 1, size);
        } else {
            loaded = LoadNarrowKeys(file, size);
        }
    }
    file.EndReadSection();
    return loaded;
}

bool AnimCurve::LoadNarrowKeys(File& file, u32 size) {
    // An unknown key type has no key size to read its block with; the section's end skips it.
    if (iKeySize == 0) return true;
    const u32 valueSize = iKeySize - sizeof(u32);
    const u32 count = size / (valueSize + sizeof(u16));
    if (u64(count) * iKeySize > UINT32_MAX || !oKeys.Reserve(count * iKeySize)) return false;
    for (u32 i = 0; i < count; ++i) {
        unsigned short narrow = 0;
        u8 record[sizeof(u32) + kMaxComponents * sizeof(float)];
        file >> narrow;
        const u32 frame = narrow;
        std::memcpy(record, &frame, sizeof(frame));
        file.ReadBuffer(record + sizeof(u32), 1, valueSize);
        oKeys.AddData(iKeySize, record);
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
