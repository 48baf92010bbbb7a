/*
 * Exercises the animation curve, a sorted list of keys that each pair a frame number with a value
 * of one type fixed for the whole curve. The tests cover evaluation and the interval search behind
 * it, then editing, clean-up passes such as Optimize, and the stored section with its older and
 * damaged forms. The key type has to be set before keys are added, since a curve refuses values of
 * another type. Results are often compared as raw key bytes, which catches changes to frames and
 * values alike.
 */
#include "EngineCore/HighLevel/Animation/AnimCurve.h"

#include "EngineCore/HighLevel/Animation/AnimTestSupport.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::AnimTestSupport;

namespace {

const u32 kNone = AnimCurve::kNoKey;

// The type is set while the curve is still empty; a key of a type the curve does not have is
// refused by AddKey.
AnimCurve CurveOfType(AnimCurve::KeyType type) {
    AnimCurve curve;
    curve.SetKeyType(type);
    return curve;
}

std::vector<u32> FramesOf(const AnimCurve& curve) {
    std::vector<u32> frames;
    for (u32 i = 0; i < curve.GetKeyCount(); ++i) frames.push_back(curve.GetKeyFrameAt(i));
    return frames;
}

// Copies the raw key storage, so two curves compare equal only if their frames and values match
// bit for bit. It also serves as a snapshot to show that a refused call changed nothing.
std::vector<u8> KeyBytesOf(const AnimCurve& curve) {
    const Buffer& keys = curve.GetKeys();
    return std::vector<u8>(keys.GetData(), keys.GetData() + keys.GetSize());
}

// The curve's section as its own writer stores it.
std::vector<u8> SaveCurveBytes(const AnimCurve& curve) {
    BlockFile file;
    EXPECT_TRUE(curve.Save(file));
    return file.Bytes();
}

Quaternion AboutZ(float degrees) {
    Quaternion q;
    q.SetAxisAngle(Vector3(0, 0, 1), degrees * Math::kDegreesToRadians);
    return q;
}

}  // namespace

TEST(AnimCurveTest, EvaluationHoldsTheEndsAndInterpolatesBetween) {
    AnimCurve floats = CurveOfType(AnimCurve::kKeyTypeFloat);
    AnimCurve vectors = CurveOfType(AnimCurve::kKeyTypeVector3);
    // Frame 10 is added before frame 0, so correct results also depend on AddKey sorting the keys.
    ASSERT_TRUE(floats.AddKey(10, 10.0f));
    ASSERT_TRUE(floats.AddKey(0, 0.0f));
    ASSERT_TRUE(vectors.AddKey(0, Vector3(0, 0, 0)));
    ASSERT_TRUE(vectors.AddKey(10, Vector3(10, -10, 20)));
    const struct {
        float t;
        float expected;
    } cases[] = {{2.5f, 2.5f}, {-3.0f, 0.0f}, {0.0f, 0.0f}, {10.0f, 10.0f}, {42.0f, 10.0f}, {7.0f, 7.0f}};
    // One expected number serves both curves, because the vector's components are 1, -1 and 2
    // times the float curve's value: at 2.5 the vector is (2.5, -2.5, 5). Before the first key and
    // after the last, the end value is held and not extrapolated.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        float value = -1.0f;
        ASSERT_TRUE(floats.Evaluate(c.t, value));
        EXPECT_FLOAT_EQ(c.expected, value);
        Vector3 v;
        ASSERT_TRUE(vectors.Evaluate(c.t, v));
        EXPECT_EQ(Vector3(c.expected, -c.expected, 2 * c.expected), v);
    }
}

TEST(AnimCurveTest, EvaluationRefusesAnEmptyCurveOrAnotherValueType) {
    const Vector2 v2(7, 7);
    const Vector3 v3(7, 7, 7);
    const Vector4 v4(7, 7, 7, 7);
    const Quaternion q(7, 7, 7, 7);
    // Types 1 to 5 carry values; 0 and 6 are the neighbours just outside and must neither take
    // keys nor give answers. The sevens put into the outputs show whether a refused call wrote to
    // them.
    for (u8 type = 0; type <= 6; ++type) {
        SCOPED_TRACE(int(type));
        AnimCurve curve = CurveOfType(static_cast<AnimCurve::KeyType>(type));
        float f = 7;
        Vector2 a = v2;
        Vector3 b = v3;
        Vector4 c = v4;
        Quaternion d = q;
        // Without keys nothing answers, whatever the type.
        EXPECT_FALSE(curve.Evaluate(0, f) || curve.Evaluate(0, a) || curve.Evaluate(0, b) || curve.Evaluate(0, c) ||
                     curve.Evaluate(0, d));
        // Offers the same frame with all five value types. A single key is the result for a valid
        // type, since the four calls with another type are refused.
        curve.AddKey(1, 1.0f);
        curve.AddKey(1, Vector2(1, 1));
        curve.AddKey(1, Vector3(1, 1, 1));
        curve.AddKey(1, Vector4(1, 1, 1, 1));
        curve.AddKey(1, Quaternion(0, 0, 0, 1));
        EXPECT_EQ(type >= 1 && type <= 5 ? 1u : 0u, curve.GetKeyCount());
        // Only the variant of the curve's own type answers; the others leave their output as it was.
        EXPECT_EQ(type == AnimCurve::kKeyTypeFloat, curve.Evaluate(0, f));
        EXPECT_EQ(type == AnimCurve::kKeyTypeVector2, curve.Evaluate(0, a));
        EXPECT_EQ(type == AnimCurve::kKeyTypeVector3, curve.Evaluate(0, b));
        EXPECT_EQ(type == AnimCurve::kKeyTypeVector4, curve.Evaluate(0, c));
        EXPECT_EQ(type == AnimCurve::kKeyTypeQuaternion, curve.Evaluate(0, d));
        EXPECT_TRUE(type == AnimCurve::kKeyTypeFloat || f == 7.0f);
        EXPECT_TRUE(type == AnimCurve::kKeyTypeVector2 || a == v2);
        EXPECT_TRUE(type == AnimCurve::kKeyTypeVector3 || b == v3);
        EXPECT_TRUE(type == AnimCurve::kKeyTypeVector4 || c == v4);
        EXPECT_TRUE(type == AnimCurve::kKeyTypeQuaternion || d == q);
    }
}

// Settles which side a time belongs to when it falls exactly on a key. On an inner key, that key
// is the one before: 10 gives keys 1 and 2. On the first key there is nothing before it, and on
// the last nothing after it.
TEST(AnimCurveTest, IntervalSearchTies) {
    AnimCurve curve = CurveOfType(AnimCurve::kKeyTypeFloat);
    u32 before = 0, after = 0;
    // An empty curve returns false but still writes both outputs, so the caller does not go on
    // with old indices.
    EXPECT_FALSE(curve.FindKeyInterval(0, before, after));
    EXPECT_EQ(kNone, before);
    EXPECT_EQ(kNone, after);
    for (u32 frame : {0u, 10u, 20u, 30u}) ASSERT_TRUE(curve.AddKey(frame, float(frame)));
    const struct {
        float t;
        u32 before;
        u32 after;
    } cases[] = {{-1, kNone, 0},  {0, kNone, 0},  {0.5f, 0, 1}, {10, 1, 2},  {19.9f, 1, 2},
                 {20, 2, 3},      {29, 2, 3},     {30, 3, kNone}, {99, 3, kNone}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        ASSERT_TRUE(curve.FindKeyInterval(c.t, before, after));
        EXPECT_EQ(c.before, before);
        EXPECT_EQ(c.after, after);
    }
    // Past 2^24 frames no longer convert exactly: they are compared as the floats they become.
    AnimCurve far = CurveOfType(AnimCurve::kKeyTypeFloat);
    // From 2^24 to 2^25 floats are two apart, so these frames are chosen to be exact as floats.
    // 33554430 is the last float below 2^25 and must still fall in the interval before the final
    // key.
    for (u32 frame : {0u, 1u << 24, (1u << 24) + 2, 1u << 25}) ASSERT_TRUE(far.AddKey(frame, 0.0f));
    const struct {
        float t;
        u32 before;
        u32 after;
    } farCases[] = {{16777215.0f, 0, 1}, {16777216.0f, 1, 2}, {16777218.0f, 2, 3}, {33554430.0f, 2, 3}};
    for (const auto& c : farCases) {
        SCOPED_TRACE(c.t);
        ASSERT_TRUE(far.FindKeyInterval(c.t, before, after));
        EXPECT_EQ(c.before, before);
        EXPECT_EQ(c.after, after);
    }
    AnimCurve single = CurveOfType(AnimCurve::kKeyTypeFloat);
    ASSERT_TRUE(single.AddKey(5, 1.0f));
    // The only key is both first and last, so the two tie rules collide. The rule for the last key
    // wins: the key counts as the one before, with nothing after it.
    ASSERT_TRUE(single.FindKeyInterval(5, before, after));
    EXPECT_EQ(0u, before);
    EXPECT_EQ(kNone, after);
    ASSERT_TRUE(single.FindKeyInterval(4.9f, before, after));
    EXPECT_EQ(kNone, before);
    EXPECT_EQ(0u, after);
}

TEST(AnimCurveTest, RotationsTakeTheShorterArcHalfway) {
    const Quaternion halfway = AboutZ(45);
    for (bool negated : {false, true}) {
        SCOPED_TRACE(negated);
        AnimCurve curve = CurveOfType(AnimCurve::kKeyTypeQuaternion);
        ASSERT_TRUE(curve.AddKey(0, AboutZ(0)));
        // The negated key is the same rotation with its signs turned. Blending towards it directly
        // would take the long way round, so the halfway value has to come out as 45 degrees, signs
        // included, in both passes.
        ASSERT_TRUE(curve.AddKey(10, negated ? -AboutZ(90) : AboutZ(90)));
        Quaternion q;
        ASSERT_TRUE(curve.Evaluate(5, q));
        EXPECT_NEAR(halfway.x, q.x, 1e-6f);
        EXPECT_NEAR(halfway.y, q.y, 1e-6f);
        EXPECT_NEAR(halfway.z, q.z, 1e-6f);
        EXPECT_NEAR(halfway.w, q.w, 1e-6f);
    }
    // Keys stored by a file as they came are blended as they are, not renormalised.
    Bytes b;
    // The section length covers 1 byte for the type, 4 for the byte count and 40 for the keys.
    // Each key is a 4-byte frame followed by four floats, so 20 bytes.
    b.U32(1 + 4 + 40).U8(AnimCurve::kKeyTypeQuaternion).U32(40);
    b.U32(0).F32(0).F32(0).F32(0).F32(2);
    b.U32(10).F32(0).F32(0).F32(0).F32(2);
    BlockFile file(b.v);
    AnimCurve stored;
    ASSERT_TRUE(stored.Load(file, AnimClip::kFileVersion));
    Quaternion q;
    ASSERT_TRUE(stored.Evaluate(5, q));
    // Both keys have length 2, so a blend that leaves them alone gives 2 as well; normalising on
    // load or during evaluation would give 1.
    EXPECT_EQ(Quaternion(0, 0, 0, 2), q);
}

// AddKey accepts only a frame that has no key yet, while SetKey replaces the value of an existing
// key or inserts a new one. Both keep the frames in rising order, which the interval search relies
// on.
TEST(AnimCurveTest, AddingAndSettingKeysKeepsThemSorted) {
    AnimCurve curve = CurveOfType(AnimCurve::kKeyTypeVector3);
    ASSERT_TRUE(curve.AddKey(10, Vector3(1, 1, 1)));
    ASSERT_TRUE(curve.AddKey(0, Vector3(0, 0, 0)));
    ASSERT_TRUE(curve.AddKey(20, Vector3(2, 2, 2)));
    const std::vector<u8> before = KeyBytesOf(curve);
    // The refused frames are a middle, the first and the last one, so duplicates are looked for at
    // both ends too. The two calls after them fail because of the value type, although frame 5 is
    // free.
    EXPECT_FALSE(curve.AddKey(10, Vector3(9, 9, 9)));
    EXPECT_FALSE(curve.AddKey(0, Vector3(9, 9, 9)));
    EXPECT_FALSE(curve.AddKey(20, Vector3(9, 9, 9)));
    EXPECT_FALSE(curve.AddKey(5, 5.0f));
    EXPECT_FALSE(curve.SetKey(5, Quaternion()));
    EXPECT_EQ(before, KeyBytesOf(curve));

    ASSERT_TRUE(curve.SetKey(10, Vector3(5, 5, 5)));
    ASSERT_TRUE(curve.SetKey(15, Vector3(6, 6, 6)));
    ASSERT_TRUE(curve.SetKey(30, Vector3(7, 7, 7)));
    EXPECT_EQ((std::vector<u32>{0, 10, 15, 20, 30}), FramesOf(curve));
    Vector3 v;
    ASSERT_TRUE(curve.Evaluate(10, v));
    EXPECT_EQ(Vector3(5, 5, 5), v);
    ASSERT_TRUE(curve.Evaluate(15, v));
    EXPECT_EQ(Vector3(6, 6, 6), v);

    // Past the keys nothing is removed.
    EXPECT_FALSE(curve.RemoveKeyAt(5));
    // RemoveKeyAt takes an index, not a frame number. With five keys the first invalid index is 5,
    // and the largest u32 must not wrap round to a valid one.
    EXPECT_FALSE(curve.RemoveKeyAt(0xFFFFFFFF));
    EXPECT_EQ(5u, curve.GetKeyCount());
    EXPECT_TRUE(curve.RemoveKeyAt(1));
    EXPECT_EQ((std::vector<u32>{0, 15, 20, 30}), FramesOf(curve));
    // Empty drops the keys but keeps the type, so the curve can be filled again without another
    // SetKeyType.
    curve.Empty();
    EXPECT_EQ(0u, curve.GetKeyCount());
    EXPECT_EQ(AnimCurve::kKeyTypeVector3, curve.GetKeyType());
}

TEST(AnimCurveTest, RotationKeysAreStoredDividedByTheirLength) {
    AnimCurve curve = CurveOfType(AnimCurve::kKeyTypeQuaternion);
    ASSERT_TRUE(curve.AddKey(0, Quaternion(0, 0, 0, 2)));
    // The length of (0, 3, 0, 4) is 5, so y is stored as 0.6 and w as 0.8.
    ASSERT_TRUE(curve.AddKey(1, Quaternion(0, 3, 0, 4)));
    // Dividing by a length of 1e-7 would blow up rounding noise into a rotation, so such a key is
    // stored unchanged. Using SetKey here also shows that it follows the same rule as AddKey.
    ASSERT_TRUE(curve.SetKey(2, Quaternion(1e-7f, 0, 0, 0)));
    Quaternion q;
    ASSERT_TRUE(curve.Evaluate(0, q));
    EXPECT_EQ(Quaternion(0, 0, 0, 1), q);
    ASSERT_TRUE(curve.Evaluate(1, q));
    EXPECT_FLOAT_EQ(0.6f, q.y);
    EXPECT_FLOAT_EQ(0.8f, q.w);
    // Too short to carry a direction: kept as given.
    ASSERT_TRUE(curve.Evaluate(2, q));
    EXPECT_EQ(Quaternion(1e-7f, 0, 0, 0), q);
}

TEST(AnimCurveTest, OptimizeKeepsTheEndsOfEveryRun) {
    const struct {
        std::vector<float> values;
        std::vector<u32> kept;
    } cases[] = {
        {{5, 5, 5, 7, 7}, {0, 2, 3, 4}},
        {{5, 5, 5, 5, 5}, {0, 4}},
        {{1, 2, 1, 2}, {0, 1, 2, 3}},
        {{5, 5}, {0, 1}},
        {{3, 3, 3, 4, 4, 4, 4, 3}, {0, 2, 3, 6, 7}},
    };
    for (const auto& c : cases) {
        AnimCurve curve = CurveOfType(AnimCurve::kKeyTypeFloat);
        // A key may go only if both its neighbours hold the same value. In 5 5 5 7 7 frame 1 is
        // dropped but frame 2 stays: without it the curve would rise slowly from frame 0 to frame
        // 3 instead of holding 5 until frame 2.
        for (u32 i = 0; i < c.values.size(); ++i) ASSERT_TRUE(curve.AddKey(i, c.values[i]));
        EXPECT_TRUE(curve.Optimize());
        EXPECT_EQ(c.kept, FramesOf(curve));
    }
}

// Covers keys whose angles jump by nearly a full turn although the rotations lie close together.
// Such a key is rebuilt from its angle plus a full turn, which gives the same rotation with
// opposite signs.
TEST(AnimCurveTest, RotationsAreMadeContinuousAcrossHalfATurn) {
    AnimCurve curve = CurveOfType(AnimCurve::kKeyTypeQuaternion);
    Quaternion keys[3];
    keys[0].SetAngles(3.0f, 0, 0);
    keys[1].SetAngles(-3.0f, 0, 0);  // 0.28 radians on from the first, but 6 radians apart as angles
    keys[2].SetAngles(-2.9f, 0, 0);
    for (u32 i = 0; i < 3; ++i) ASSERT_TRUE(curve.AddKey(i, keys[i]));
    // Reads the keys back before the pass, because AddKey divides them by their length and the
    // stored values are the ones to compare with.
    Quaternion stored[3];
    for (u32 i = 0; i < 3; ++i) ASSERT_TRUE(curve.Evaluate(float(i), stored[i]));
    EXPECT_TRUE(curve.MakeRotationsContinuous());
    Quaternion q;
    ASSERT_TRUE(curve.Evaluate(0, q));
    EXPECT_EQ(stored[0], q);
    // Rebuilt from -3 + 2π: the same rotation with every sign turned.
    ASSERT_TRUE(curve.Evaluate(1, q));
    // From 3 to -3 the angle jumps by 6, so a full turn is added: -3 + 6.283 = 3.283, only 0.283
    // further on. Half the angle enters a quaternion, so a full turn flips its sign and the dot
    // product with the old key is -1.
    EXPECT_NEAR(-1.0f, q.Dot(stored[1]), 1e-5f);
    // Compared with the rebuilt key, whose angles are those of the original: no jump.
    ASSERT_TRUE(curve.Evaluate(2, q));
    // The rebuilt key reads back as -3 and this one is -2.9, a difference of 0.1, so it is left
    // exactly as stored.
    EXPECT_EQ(stored[2], q);

    // Other types, and rotation curves of two keys, are left alone.
    AnimCurve pair = CurveOfType(AnimCurve::kKeyTypeQuaternion);
    ASSERT_TRUE(pair.AddKey(0, keys[0]));
    ASSERT_TRUE(pair.AddKey(1, keys[1]));
    const std::vector<u8> before = KeyBytesOf(pair);
    EXPECT_TRUE(pair.MakeRotationsContinuous());
    EXPECT_EQ(before, KeyBytesOf(pair));
}

TEST(AnimCurveTest, ScaleTouchesValuesOnly) {
    AnimCurve vectors = CurveOfType(AnimCurve::kKeyTypeVector4);
    ASSERT_TRUE(vectors.AddKey(3, Vector4(1, 2, 3, 4)));
    ASSERT_TRUE(vectors.AddKey(7, Vector4(-1, 0, 1, 2)));
    EXPECT_TRUE(vectors.Scale(2.0f));
    EXPECT_EQ((std::vector<u32>{3, 7}), FramesOf(vectors));
    Vector4 v;
    ASSERT_TRUE(vectors.Evaluate(3, v));
    EXPECT_EQ(Vector4(2, 4, 6, 8), v);
    ASSERT_TRUE(vectors.Evaluate(7, v));
    EXPECT_EQ(Vector4(-2, 0, 2, 4), v);

    AnimCurve rotations = CurveOfType(AnimCurve::kKeyTypeQuaternion);
    ASSERT_TRUE(rotations.AddKey(3, AboutZ(30)));
    const std::vector<u8> before = KeyBytesOf(rotations);
    // Scaling a unit quaternion would change its length and not its angle, so rotation curves are
    // left byte for byte as they are. The call still reports success.
    EXPECT_TRUE(rotations.Scale(2.0f));
    EXPECT_EQ(before, KeyBytesOf(rotations));
}

TEST(AnimCurveTest, SectionBytesAreExact) {
    AnimCurve curve = CurveOfType(AnimCurve::kKeyTypeVector3);
    ASSERT_TRUE(curve.AddKey(70000, Vector3(4, 5, 6)));
    // Frame 70000 does not fit into 16 bits, so a writer that stored narrow frames would be
    // caught. The keys are added in reverse, while the expected bytes have them in rising order.
    ASSERT_TRUE(curve.AddKey(2, Vector3(1, -2, 0.5f)));
    Bytes expected;
    Vector3CurveSection(expected, {{2, Vector3(1, -2, 0.5f)}, {70000, Vector3(4, 5, 6)}});
    // 4 bytes of section length, 1 of type, 4 of byte count and two keys of 16 bytes, each a
    // 4-byte frame and three floats, make 41.
    ASSERT_EQ(41u, expected.v.size());
    EXPECT_EQ(expected.v, SaveCurveBytes(curve));

    BlockFile file(expected.v);
    AnimCurve loaded;
    ASSERT_TRUE(loaded.Load(file, AnimClip::kFileVersion));
    EXPECT_EQ(KeyBytesOf(curve), KeyBytesOf(loaded));
    EXPECT_EQ(16u, loaded.GetKeySize());
}

TEST(AnimCurveTest, NarrowFramesOfOlderFilesLoadAsWideKeys) {
    AnimCurve wide = CurveOfType(AnimCurve::kKeyTypeVector3);
    ASSERT_TRUE(wide.AddKey(2, Vector3(1, -2, 0.5f)));
    ASSERT_TRUE(wide.AddKey(65535, Vector3(4, 5, 6)));
    // Two 14-byte keys, and 3 stray bytes that make no key.
    Bytes b;
    // A narrow key is a 2-byte frame and three floats, 14 bytes, so two keys and the 3 stray bytes
    // make 31. The count is rounded down to whole keys. 65535 is the largest narrow frame and has
    // to be widened without becoming negative.
    b.U32(1 + 4 + 31).U8(AnimCurve::kKeyTypeVector3).U32(31);
    b.U16(2).Vec(1, -2, 0.5f).U16(65535).Vec(4, 5, 6).U8(9).U8(9).U8(9);
    // Stands directly behind the section. Reading it back after the load proves that the reader
    // went to the section's declared end, past the stray bytes, and no further.
    b.U32(0xC0FFEE);
    for (u8 version : {1, 3}) {
        SCOPED_TRACE(int(version));
        BlockFile file(b.v);
        AnimCurve narrow;
        ASSERT_TRUE(narrow.Load(file, version));
        EXPECT_EQ(KeyBytesOf(wide), KeyBytesOf(narrow));
        EXPECT_EQ(SaveCurveBytes(wide), SaveCurveBytes(narrow));
        unsigned int marker = 0;
        file >> marker;
        EXPECT_EQ(0xC0FFEEu, marker);
    }
}

TEST(AnimCurveTest, UnknownKeyTypesHaveNoKeysAndTheirSectionIsSkipped) {
    Bytes b;
    // Type 9 is unknown, so the 12 bytes cannot be split into keys. The load still succeeds with
    // an empty curve, and the marker after the section shows that the reader skipped it by its
    // length. Versions 3 and 4 stand for narrow and wide frames.
    b.U32(1 + 4 + 12).U8(9).U32(12).U32(1).U32(2).U32(3).U32(0xC0FFEE);
    for (u8 version : {3, 4}) {
        SCOPED_TRACE(int(version));
        BlockFile file(b.v);
        AnimCurve curve;
        ASSERT_TRUE(curve.Load(file, version));
        EXPECT_EQ(0u, curve.GetKeySize());
        EXPECT_EQ(0u, curve.GetKeyCount());
        float f = 7;
        EXPECT_FALSE(curve.Evaluate(0, f));
        unsigned int marker = 0;
        file >> marker;
        EXPECT_EQ(0xC0FFEEu, marker);
    }
}

TEST(AnimCurveTest, DamagedSectionsFailCleanly) {
    Bytes whole;
    Vector3CurveSection(whole, {{0, Vector3(1, 2, 3)}, {10, Vector3(4, 5, 6)}});
    // Cuts the 41 bytes at each length from 0 to 40, so the end falls inside each field once. A
    // failed load must leave no keys behind, not even a first key that was complete, and must
    // write a message.
    for (size_t cut = 0; cut < whole.v.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::vector<u8> bytes(whole.v.begin(), whole.v.begin() + cut);
        BlockFile file(bytes);
        LogRecorder log;
        AnimCurve curve;
        EXPECT_FALSE(curve.Load(file, AnimClip::kFileVersion));
        EXPECT_EQ(0u, curve.GetKeyCount());
        EXPECT_TRUE(LogRecorder::Has("Animation curve"));
    }
    const struct {
        const char* name;
        u8 version;
    } versions[] = {{"wide frames", 4}, {"narrow frames", 3}};
    for (const auto& v : versions) {
        SCOPED_TRACE(v.name);
        Bytes b;
        // The last argument replaces the key byte count with the largest u32 while a single key
        // follows. The count has to be checked against the data before memory is set aside or keys
        // are widened, so both frame widths are tried.
        Vector3CurveSection(b, {{0, Vector3(1, 2, 3)}}, 0xFFFFFFFF);
        BlockFile file(b.v);
        LogRecorder log;
        AnimCurve curve;
        EXPECT_FALSE(curve.Load(file, v.version));
        EXPECT_EQ(0u, curve.GetKeyCount());
        EXPECT_TRUE(LogRecorder::Has("declares 4294967295 key bytes"));
    }
}
