#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class File;
class Quaternion;
class Vector2;
class Vector3;
class Vector4;

// A key-frame curve: keys of one value type (a float, a Vector2, a Vector3, a
// Vector4 or a Quaternion), each at a whole key frame, sorted by frame and
// packed one after another in a single buffer, and the value of the curve at
// any fractional key frame. Between two keys the value is interpolated
// (linearly, or spherically along the shorter arc for rotations); outside the
// keys the curve holds its end values. Evaluation reads the packed records in
// place and allocates nothing: it runs for every animated track every frame.
class AnimCurve {
public:
    // The value type of the keys.
    enum KeyType : u8 {
        kKeyTypeNone = 0,
        kKeyTypeVector3 = 1,
        kKeyTypeQuaternion = 2,
        kKeyTypeFloat = 3,
        kKeyTypeVector2 = 4,
        kKeyTypeVector4 = 5,
    };
    // FindKeyInterval's answer for "no such key".
    static constexpr u32 kNoKey = 0xFFFFFFFFu;
    // The first clip file version whose key blocks store 32-bit frames; older ones store 16-bit frames.
    static constexpr u8 kVersionWithWideFrames = 4;

    // An empty curve without a key type.
    AnimCurve();
    // A curve of the same type holding a copy of the other's keys.
    AnimCurve(const AnimCurve& other);
    // Frees the keys.
    ~AnimCurve();
    // Takes the other's type and a copy of its keys.
    AnimCurve& operator=(const AnimCurve& other);

    // Sets the value type and the key size it implies (0 for a type outside the table); keys are not touched.
    void SetKeyType(KeyType type);
    // Returns the value type code.
    KeyType GetKeyType() const { return static_cast<KeyType>(iKeyType); }
    // Sets the key size again from the stored type.
    void ComputeKeySize();
    // Returns the bytes of one key record: a 32-bit frame and the value's floats (0 for no type).
    u8 GetKeySize() const { return iKeySize; }
    // Returns the number of keys.
    u32 GetKeyCount() const { return iKeySize ? oKeys.GetSize() / iKeySize : 0; }
    // Returns the frame of the key at an index below the key count.
    u32 GetKeyFrameAt(u32 index) const;

    // Locates `t` among the keys: `before` the last key at or before it, `after` the first key after it (either
    // kNoKey when there is none; at the first key of two or more, only `after` is set). False without keys.
    bool FindKeyInterval(float t, u32& before, u32& after) const;

    // Writes the curve's value at key frame `t`; false, with `value` untouched, for a curve of another key type
    // or without keys.
    bool Evaluate(float t, float& value) const;
    bool Evaluate(float t, Vector2& value) const;
    bool Evaluate(float t, Vector3& value) const;
    bool Evaluate(float t, Vector4& value) const;
    bool Evaluate(float t, Quaternion& value) const;

    // Inserts a key at its sorted place; false, with nothing changed, for another key type, a frame that already
    // has a key, or no memory. Quaternions are stored divided by their length.
    bool AddKey(u32 frame, float value);
    bool AddKey(u32 frame, const Vector2& value);
    bool AddKey(u32 frame, const Vector3& value);
    bool AddKey(u32 frame, const Vector4& value);
    bool AddKey(u32 frame, const Quaternion& value);
    // Replaces the value of the key at that frame, or adds the key as AddKey does; false for another key type
    // or no memory.
    bool SetKey(u32 frame, float value);
    bool SetKey(u32 frame, const Vector2& value);
    bool SetKey(u32 frame, const Vector3& value);
    bool SetKey(u32 frame, const Vector4& value);
    bool SetKey(u32 frame, const Quaternion& value);
    // Removes the key at an index; false, with nothing changed, at or past the key count.
    bool RemoveKeyAt(u32 index);
    // Removes every key, keeping the key type and the reserved storage.
    void Empty();

    // Shrinks every run of keys with equal values to its two end keys; true.
    bool Optimize();
    // Turns each rotation key whose Euler angles jump by more than half a turn from the previous key's into the
    // same rotation expressed continuously; true. Only rotation curves of three keys or more change.
    bool MakeRotationsContinuous();
    // Multiplies every value component by `factor` (never rotations, never frames); true.
    bool Scale(float factor);

    // Writes the curve's section: the key type, the key block's size and the key block with 32-bit frames.
    // False when the section cannot be written.
    bool Save(File& file) const;
    // Reads a curve section of a clip file of `version` into this curve, replacing what it held; false, logged,
    // when the section or its key block runs past the bytes there are.
    bool Load(File& file, u8 version);

    // Returns the bytes the keys take.
    u32 ComputeSystemMemoryUsed() const { return oKeys.GetSize(); }
    // Returns the packed key records.
    const Buffer& GetKeys() const { return oKeys; }

private:
    // Evaluate, Add and Set for one value type.
    template <class V>
    bool EvaluateAs(float t, V& value) const;
    template <class V>
    bool PutKey(u32 frame, const V& value, bool replace);
    // Inserts or (with `replace`) overwrites the key record of `frame`; false when it exists and may not be
    // replaced, or when the storage cannot grow.
    bool PutRecord(u32 frame, const u8* record, bool replace);
    // Reads a version 3 key block of `size` bytes: 16-bit frames, widened as they are stored.
    bool LoadNarrowKeys(File& file, u32 size);
    // Returns the value bytes of the key at an index.
    const u8* ValueAt(u32 index) const { return oKeys.GetData() + index * iKeySize + sizeof(u32); }

    u8 iKeyType;   // KeyType code, as stored in the file
    u8 iKeySize;   // bytes of one key record, from the key type
    Buffer oKeys;  // key records sorted by frame: a u32 frame, then the value's floats
};

}  // namespace EngineCore
}  // namespace Veltane
