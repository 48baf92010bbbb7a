/*
 * Tests animation clips, which hold channels under a key made from their name, each channel
 * holding tracks by type and each track a curve of keys at frames. Clips are built through the
 * editing calls, as in WalkClip, or loaded from bytes written by hand for old versions and damaged
 * files. Comparing saved bytes is the strictest check that two clips are equal or that a refused
 * edit changed nothing. A load sets the first and last key frame itself, while the tests call
 * ComputeKeyFrameRange after editing curves.
 */
#include "EngineCore/HighLevel/Animation/AnimClip.h"

#include "EngineCore/HighLevel/Animation/AnimTestSupport.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::AnimTestSupport;

namespace {

// Gives the channel a track of `type` whose Vector3 curve has keys at the frames.
void AddVectorTrack(AnimChannel& channel, AnimTrack::Type type, const std::vector<u32>& frames) {
    // ASSERT_TRUE leaves this helper but not the calling test, which goes on with the failure
    // recorded.
    ASSERT_TRUE(channel.AddTrack(type));
    AnimCurve& curve = channel.GetTrack(type)->GetCurve();
    curve.SetKeyType(AnimCurve::kKeyTypeVector3);
    for (u32 frame : frames) ASSERT_TRUE(curve.AddKey(frame, Vector3(float(frame), 1, 2)));
}

// Looks the channel up by its key, the way the clip stores it. The clip must have the channel,
// since a reference is returned.
AnimChannel& ChannelNamed(AnimClip& clip, const char* name) {
    AnimChannel* channel = clip.GetChannel(ZlibKey(name));
    EXPECT_NE(nullptr, channel) << name;
    return *channel;
}

// A clip of two channels: "Hips" with translation 10..40 and a rotation, "Hand" with scale 5..80.
ClipPtr WalkClip() {
    ClipPtr clip = NewClip();
    // A function that returns a value cannot use the ASSERT_ macros, hence EXPECT_TRUE throughout.
    EXPECT_TRUE(clip->AddChannel(String("Hips")));
    EXPECT_TRUE(clip->AddChannel(String("Hand")));
    AnimChannel& hips = ChannelNamed(*clip, "Hips");
    AddVectorTrack(hips, AnimTrack::kTypeTranslation, {10, 25, 40});
    EXPECT_TRUE(hips.AddTrack(AnimTrack::kTypeRotation));
    AnimCurve& rotation = hips.GetTrack(AnimTrack::kTypeRotation)->GetCurve();
    rotation.SetKeyType(AnimCurve::kKeyTypeQuaternion);
    EXPECT_TRUE(rotation.AddKey(20, Quaternion(0, 0.6f, 0, 0.8f)));
    AddVectorTrack(ChannelNamed(*clip, "Hand"), AnimTrack::kTypeScale, {5, 80});
    EXPECT_TRUE(clip->ComputeKeyFrameRange());
    return clip;
}

// A clip file of an older version, written by hand: one channel entry per name, each with one translation
// track of one key at frame 3, in the form of `version`.
std::vector<u8> OldClipFile(u8 version, const std::vector<std::string>& names) {
    Bytes b;
    b.Header(version).U32(u32(names.size()));
    for (const std::string& name : names) {
        // Version 1 entries hold a name, version 2 entries a key, and version 3 entries a key
        // followed by a name.
        if (version >= 2) b.U32(ZlibKey(name));
        if (version != 2) b.Str(name);
        Bytes curve;
        // One key takes 14 bytes, a 2-byte frame and three 4-byte floats. The section size in
        // front counts what follows it: 1 byte of key type, 4 of key size and the 14 of the key,
        // 19 in all.
        curve.U32(1 + 4 + 14).U8(AnimCurve::kKeyTypeVector3).U32(14).U16(3).Vec(1, 2, 3);
        // The channel size covers the track count, the track type and the curve section with its
        // own size field: 4 + 4 + 23 = 31. It does not count itself.
        b.U32(4 + 4 + u32(curve.v.size())).U32(1).U32(AnimTrack::kTypeTranslation);
        b.v.insert(b.v.end(), curve.v.begin(), curve.v.end());
    }
    return b.v;
}

}  // namespace

TEST(AnimClipTest, SavedAndLoadedAgainItIsTheSameClip) {
    AnimWorld world;
    ClipPtr clip = WalkClip();
    clip->SetName(String("Walk"));
    ASSERT_TRUE(clip->Save());
    EXPECT_FALSE(clip->HasBeenModified());
    ClipPtr loaded = NewClip();
    loaded->SetName(String("Walk"));
    // Load finds the file by the resource name, so `loaded` has to be given the same name first.
    ASSERT_TRUE(loaded->Load());
    EXPECT_FALSE(loaded->HasBeenModified());
    ASSERT_EQ(2u, loaded->GetChannelCount());
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(clip->GetChannelKeyAt(i), loaded->GetChannelKeyAt(i));
        const AnimChannel& a = clip->GetChannelAt(i);
        const AnimChannel& b = loaded->GetChannelAt(i);
        EXPECT_STREQ(a.GetName().CStr(), b.GetName().CStr());
        EXPECT_EQ(a.GetTrackMask(), b.GetTrackMask());
        ASSERT_EQ(a.GetTrackCount(), b.GetTrackCount());
        for (u32 t = 0; t < a.GetTrackCount(); ++t) {
            EXPECT_EQ(a.GetTrackTypeAt(t), b.GetTrackTypeAt(t));
            EXPECT_EQ(a.GetTrackAt(t).GetCurve().GetKeyType(), b.GetTrackAt(t).GetCurve().GetKeyType());
            EXPECT_EQ(a.GetTrackAt(t).GetCurve().GetKeys().GetSize(), b.GetTrackAt(t).GetCurve().GetKeys().GetSize());
        }
    }
    // The mask has the bit of each track type set: types 1 and 2 give 6.
    EXPECT_EQ(ChannelNamed(*loaded, "Hips").GetTrackMask(), (1u << 1) | (1u << 2));
    EXPECT_EQ(5u, loaded->GetFirstKeyFrame());
    EXPECT_EQ(80u, loaded->GetLastKeyFrame());
    // Saving both clips again also compares the key values, which the loop above leaves out.
    EXPECT_EQ(SaveClipBytes(*clip), SaveClipBytes(*loaded));
    EXPECT_EQ(FileManagerTestSupport::ReadFile(world.PathOf(Resource::kTypeAnimClip, "Walk")).size(),
              SaveClipBytes(*clip).size());
    // The base amount and the key bytes: 3 x 16 + 20 + 2 x 16.
    EXPECT_EQ(ClipPtr(NewClip())->ComputeSystemMemoryUsed() + 100u, loaded->ComputeSystemMemoryUsed());
}

// The look-up always goes by the key of the name, so version 1, which stores none, must compute
// the same key while loading as versions 2 and 3 read from the file.
TEST(AnimClipTest, OlderVersionsFindTheirChannelsByKey) {
    const std::vector<std::string> names = {"Hips", "Hand", "Head"};
    for (u8 version : {1, 2, 3}) {
        // Converted to int because a u8 would be printed as a character.
        SCOPED_TRACE(int(version));
        ClipPtr clip = NewClip();
        ASSERT_TRUE(LoadClipBytes(*clip, OldClipFile(version, names)));
        ASSERT_EQ(3u, clip->GetChannelCount());
        for (const std::string& name : names) {
            const AnimChannel& channel = ChannelNamed(*clip, name.c_str());
            // Version 2 entries carry no name.
            EXPECT_STREQ(version == 2 ? "" : name.c_str(), channel.GetName().CStr());
            ASSERT_NE(nullptr, channel.GetTrack(AnimTrack::kTypeTranslation));
            const AnimCurve& curve = channel.GetTrack(AnimTrack::kTypeTranslation)->GetCurve();
            ASSERT_EQ(1u, curve.GetKeyCount());
            EXPECT_EQ(3u, curve.GetKeyFrameAt(0));
        }
        EXPECT_EQ(3u, clip->GetFirstKeyFrame());
        EXPECT_EQ(3u, clip->GetLastKeyFrame());
    }
    // A key read from the file is used as it stands, not recomputed from the name.
    std::vector<u8> bytes = OldClipFile(3, {"Hips"});
    // Byte 12 is the low byte of the first channel's key, after the header and the 4-byte channel
    // count. Flipping its lowest bit gives the key of "Hips" with that bit changed.
    bytes[12] ^= 1;
    ClipPtr clip = NewClip();
    ASSERT_TRUE(LoadClipBytes(*clip, bytes));
    EXPECT_EQ(ZlibKey("Hips") ^ 1, clip->GetChannelKeyAt(0));
}

TEST(AnimClipTest, ARepeatedChannelKeyStopsTheLoad) {
    for (u8 version : {1, 3}) {
        SCOPED_TRACE(int(version));
        LogRecorder log;
        ClipPtr clip = NewClip();
        // The third entry repeats the key of the first, computed from the name in version 1 and
        // read in version 3. Loading stops there, so "Head" is never added and two channels
        // remain.
        EXPECT_FALSE(LoadClipBytes(*clip, OldClipFile(version, {"Hips", "Hand", "Hips", "Head"})));
        // The channels read before the duplicate stay.
        EXPECT_EQ(2u, clip->GetChannelCount());
        EXPECT_TRUE(LogRecorder::Has("twice"));
    }
}

// The track mask has 32 bits, for types 0 to 31. A track of type 32 is read past but not kept, so
// the tracks after it still load. Of the two scale tracks the later one wins, leaving a single key
// at frame 7; frames 100, 1 and 2 must not count in the range.
TEST(AnimClipTest, TrackTypesWithoutAMaskBitAreSkippedAndARepeatedTypeReplaces) {
    Bytes channel;
    channel.U32(3);
    channel.U32(32);
    Vector3CurveSection(channel, {{100, Vector3(9, 9, 9)}});
    channel.U32(AnimTrack::kTypeScale);
    Vector3CurveSection(channel, {{1, Vector3(1, 1, 1)}, {2, Vector3(2, 2, 2)}});
    channel.U32(AnimTrack::kTypeScale);
    Vector3CurveSection(channel, {{7, Vector3(7, 7, 7)}});
    Bytes b;
    b.Header(4).U32(1).U32(ZlibKey("Hips")).Str("Hips").U32(u32(channel.v.size()));
    b.v.insert(b.v.end(), channel.v.begin(), channel.v.end());
    ClipPtr clip = NewClip();
    ASSERT_TRUE(LoadClipBytes(*clip, b.v));
    const AnimChannel& hips = ChannelNamed(*clip, "Hips");
    EXPECT_EQ(1u << AnimTrack::kTypeScale, hips.GetTrackMask());
    ASSERT_EQ(1u, hips.GetTrackCount());
    const AnimCurve& scale = hips.GetTrack(AnimTrack::kTypeScale)->GetCurve();
    ASSERT_EQ(1u, scale.GetKeyCount());
    EXPECT_EQ(7u, scale.GetKeyFrameAt(0));
    EXPECT_EQ(7u, clip->GetFirstKeyFrame());
    EXPECT_EQ(7u, clip->GetLastKeyFrame());

    AnimChannel direct;
    EXPECT_FALSE(direct.AddTrack(static_cast<AnimTrack::Type>(32)));
    EXPECT_TRUE(direct.AddTrack(static_cast<AnimTrack::Type>(31)));
    // Adding a type twice by hand is refused, unlike in a load, where the later track replaces the
    // earlier one.
    EXPECT_FALSE(direct.AddTrack(static_cast<AnimTrack::Type>(31)));
    EXPECT_EQ(1u << 31, direct.GetTrackMask());
}

TEST(AnimClipTest, KeyFrameRangeSpansEveryCurve) {
    ClipPtr clip = WalkClip();
    EXPECT_EQ(5u, clip->GetFirstKeyFrame());
    EXPECT_EQ(80u, clip->GetLastKeyFrame());
    // Within a channel, tracks come in type order: the later one widens the range at both ends.
    ClipPtr solo = NewClip();
    ASSERT_TRUE(solo->AddChannel(String("Solo")));
    AddVectorTrack(ChannelNamed(*solo, "Solo"), AnimTrack::kTypeTranslation, {10, 40});
    AddVectorTrack(ChannelNamed(*solo, "Solo"), AnimTrack::kTypeScale, {5, 80});
    solo->ComputeKeyFrameRange();
    EXPECT_EQ(5u, solo->GetFirstKeyFrame());
    EXPECT_EQ(80u, solo->GetLastKeyFrame());
    // Curves without keys count for nothing; a clip without keys has (0, 0).
    ChannelNamed(*clip, "Hand").GetTrack(AnimTrack::kTypeScale)->GetCurve().Empty();
    // The range is stored, so it has to be computed again after a curve changes. With the scale
    // keys gone, Hips alone decides it: 10 to 40 from the translation, with the rotation key at 20
    // inside.
    clip->ComputeKeyFrameRange();
    EXPECT_EQ(10u, clip->GetFirstKeyFrame());
    EXPECT_EQ(40u, clip->GetLastKeyFrame());
    clip->RemoveAllChannels();
    clip->ComputeKeyFrameRange();
    EXPECT_EQ(0u, clip->GetFirstKeyFrame());
    EXPECT_EQ(0u, clip->GetLastKeyFrame());
}

TEST(AnimClipTest, RenamingMovesTheChannelUnderItsNewKey) {
    ClipPtr clip = WalkClip();
    // Building the clip may have set the flag; cleared here, it shows whether a refused rename
    // touches it.
    clip->ClearFlags(Resource::kFlagModified);
    const std::vector<u8> before = SaveClipBytes(*clip);
    // Channels are sorted by key, not by the order of adding, so the positions of the two have to
    // be looked up.
    const u32 hand = clip->GetChannelKeyAt(0) == ZlibKey("Hand") ? 0 : 1;
    const u32 hips = 1 - hand;
    // A taken key (its own included) or a position past the channels: nothing changes, the flag included.
    EXPECT_FALSE(clip->ChangeChannelNameAt(hand, String("Hips")));
    EXPECT_FALSE(clip->ChangeChannelNameAt(hand, String("Hand")));
    EXPECT_FALSE(clip->ChangeChannelNameAt(2, String("Foot")));
    EXPECT_EQ(before, SaveClipBytes(*clip));
    EXPECT_FALSE(clip->HasBeenModified());

    ASSERT_TRUE(clip->ChangeChannelNameAt(hips, String("Pelvis")));
    EXPECT_TRUE(clip->HasBeenModified());
    // A rename files the channel under a new key: the old key finds nothing, and the tracks come
    // along with their keys.
    EXPECT_EQ(nullptr, clip->GetChannel(ZlibKey("Hips")));
    const AnimChannel& pelvis = ChannelNamed(*clip, "Pelvis");
    EXPECT_STREQ("Pelvis", pelvis.GetName().CStr());
    EXPECT_EQ((1u << 1) | (1u << 2), pelvis.GetTrackMask());
    EXPECT_EQ(3u, pelvis.GetTrack(AnimTrack::kTypeTranslation)->GetCurve().GetKeyCount());
    ASSERT_EQ(2u, clip->GetChannelCount());
    // The new key may belong at another position, so this checks that the channels are still in
    // ascending order, and that a position taken before a rename may be out of date after it.
    EXPECT_LT(clip->GetChannelKeyAt(0), clip->GetChannelKeyAt(1));
}

TEST(AnimClipTest, ModifiedFlagFollowsTheEdits) {
    AnimWorld world;
    ClipPtr clip = WalkClip();
    clip->SetName(String("Flags"));
    // The rows run in order on one clip and the flag is not cleared between them, so each result
    // builds on the one before. Optimize and Scale follow a save and leave the flag clear,
    // although they work on the keys. Load reads back the file written by the first row and clears
    // the flag that adding "Foot" had set.
    const struct {
        const char* edit;
        bool (*apply)(AnimClip&);
        bool modified;
    } cases[] = {
        {"save", [](AnimClip& c) { return c.Save(); }, false},
        {"optimize", [](AnimClip& c) { return c.Optimize(); }, false},
        {"scale", [](AnimClip& c) { return c.Scale(2.0f); }, false},
        {"add a channel", [](AnimClip& c) { return c.AddChannel(String("Foot")); }, true},
        {"load", [](AnimClip& c) { return c.Load(); }, false},
        {"rename", [](AnimClip& c) { return c.ChangeChannelNameAt(0, String("Toe")); }, true},
        {"save again", [](AnimClip& c) { return c.Save(); }, false},
        {"remove the channels", [](AnimClip& c) { c.RemoveAllChannels(); return true; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        EXPECT_TRUE(c.apply(*clip));
        EXPECT_EQ(c.modified, clip->HasBeenModified());
    }
}

TEST(AnimClipTest, DamagedFilesFailCleanly) {
    const std::vector<u8> whole = SaveClipBytes(*WalkClip());
    // The first cut leaves the header alone and the last lacks one byte, so each field of the file
    // is cut somewhere.
    for (size_t cut = 8; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        LogRecorder log;
        ClipPtr clip = NewClip();
        EXPECT_FALSE(LoadClipBytes(*clip, std::vector<u8>(whole.begin(), whole.begin() + cut)));
        EXPECT_FALSE(log.Lines().empty());
    }
    // Each block below is well formed but for one size or count, so that the load gets as far as
    // the field under test. Here a single channel without tracks follows a count of 2^32 - 1.
    Bytes channelCount;
    channelCount.Header(4).U32(0xFFFFFFFF).U32(1).Str("A").U32(4).U32(0);
    Bytes trackCount;
    // The channel declares 8 bytes, room for the track count and one track type, so the count
    // cannot be true.
    trackCount.Header(4).U32(1).U32(1).Str("A").U32(8).U32(0xFFFFFFFF).U32(1);
    Bytes blockSize;
    // The 9 bytes are a curve section without keys: its size, the key type and the key byte count,
    // 4 + 1 + 4. The call below puts 2^32 - 1 in that last field.
    blockSize.Header(4).U32(1).U32(1).Str("A").U32(4 + 4 + 9).U32(1).U32(1);
    Vector3CurveSection(blockSize, {}, 0xFFFFFFFF);
    Bytes nameLength;
    nameLength.Header(4).U32(1).U32(1).U32(0xFFFFFFFF).U32(4).U32(0);
    Bytes curvePastChannel;
    // After the track count and type the channel has 4 bytes left, too few for a curve with a key.
    // The file does hold the rest of the curve, so checking against the end of the file would not
    // catch this; the channel's own end has to be the limit.
    curvePastChannel.Header(4).U32(1).U32(1).Str("A").U32(8 + 4).U32(1).U32(1);
    Vector3CurveSection(curvePastChannel, {{1, Vector3(1, 1, 1)}});
    const struct {
        const char* name;
        std::vector<u8> bytes;
        const char* error;
    } cases[] = {
        {"channel count 2^32 - 1", channelCount.v, "declares 4294967295 channels"},
        {"track count 2^32 - 1", trackCount.v, "declares 4294967295 tracks"},
        {"key block 2^32 - 1", blockSize.v, "declares 4294967295 key bytes"},
        {"name length 2^32 - 1", nameLength.v, "cut inside a channel name"},
        {"curve longer than its channel", curvePastChannel.v, "runs past its channel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder log;
        ClipPtr clip = NewClip();
        EXPECT_FALSE(LoadClipBytes(*clip, c.bytes));
        // The text of the message matters: it shows that the load failed at the intended check and
        // not at an earlier one.
        EXPECT_TRUE(LogRecorder::Has(c.error));
    }
}
