#include "ClientCore/Game/GameUser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Game/GameManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"
#include "tests/ClientCore/Engine/EngineTestSupport.h"

using namespace Veltane::ClientCore;
using namespace EngineTest;
using Veltane::EngineCore::Game;
using Veltane::EngineCore::GamePlayer;
using Veltane::EngineCore::Kernel;
using Veltane::EngineCore::kGlobalSpace;
using Veltane::EngineCore::Log;
using Veltane::EngineCore::Object;
using Veltane::EngineCore::Quaternion;
using Veltane::EngineCore::SNDDevice;
using Veltane::EngineCore::SNDStream;
using Veltane::EngineCore::Vector3;

namespace {

const u32 kLocal = 3;
const u32 kSpeaker = 8;
const s32 kUnity = SNDStream::kUnitGain;
const s32 kQuietEar = 13107;  // 0.2 of unity, truncated

std::vector<std::string> gWarnings;
void RecordWarning(int, const char* text) { gWarnings.push_back(text); }

// A started client engine with a game in which the local user (3) hears a remote user (8); each user has an object
// of its own to stand at, made by the kernel's factory.
class GameUserThreads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(oEngine.Init());
        pGame = new Game;
        pGame->oName = "Voices";
        pGame->iGameIdentifier = 0x7A1C;
        Games()->SetLocalUserID(kLocal);
        Games()->InitGame(pGame, String());
        Games()->AddNewGameUser(kSpeaker, 0);
        pUser = *Games()->GetGameUsers().Get(kSpeaker);
        ASSERT_NE(pUser->pPlayer, nullptr);
        pLocal = pGame->GetCurrentPlayer();
        ASSERT_NE(pLocal, nullptr);
        pSpeakerObject = NewObject(Object::kTypeShape);
        pListenerObject = NewObject(Object::kTypeShape);
        pUser->pPlayer->SetSoundSourceObject(pSpeakerObject);
        pLocal->SetSoundSourceObject(pListenerObject);
        gWarnings.clear();
        Log::SetWarningCallback(RecordWarning);
    }
    void TearDown() override {
        Log::SetWarningCallback(nullptr);
        // The users and their voices go before the objects and the game they point to.
        Games()->Reset(false);
        Games()->InitGame(nullptr, String());
        pGame->Release();
        for (Object* object : aObjects) object->Release();
    }
    GameManager* Games() { return oEngine.GetGameManager(); }
    Object* NewObject(u32 type) {
        Object* object = Kernel::GetInstance()->pObjectFactory->CreateObject(type, 0);
        aObjects.push_back(object);
        return object;
    }
    static void Place(Object* object, const Vector3& at, const Quaternion& turn = Quaternion()) {
        object->oTransform.SetTranslation(at, kGlobalSpace);
        object->oTransform.SetRotation(turn, kGlobalSpace);
        object->oTransform.Update();
    }
    void Receive(const std::string& audio, unsigned short frequency = 8000, unsigned char channels = 1) {
        pUser->AddAudioStream(reinterpret_cast<const unsigned char*>(audio.data()), u32(audio.size()), frequency,
                              channels);
    }
    std::vector<s32> Gains() {
        const SNDStream* stream = pUser->GetAudioStream();
        return {stream->iLeftGain.load(), stream->iRightGain.load()};
    }

    PlayerFolders oFolders;
    ClientEngine oEngine;
    Game* pGame = nullptr;
    GameUser* pUser = nullptr;
    GamePlayer* pLocal = nullptr;
    Object* pSpeakerObject = nullptr;
    Object* pListenerObject = nullptr;
    std::vector<Object*> aObjects;
};

// The kernel without its sound device while it lives: a voice is set up but never registered, so nothing but the
// owner touches its input.
struct NoSoundDevice {
    NoSoundDevice() : pDevice(Kernel::GetInstance()->pSNDDevice) { Kernel::GetInstance()->pSNDDevice = nullptr; }
    ~NoSoundDevice() { Kernel::GetInstance()->pSNDDevice = pDevice; }
    SNDDevice* pDevice;
};

std::string InputOf(SNDStream& stream) {
    stream.LockInputAudioBuffer();
    const std::string bytes(reinterpret_cast<const char*>(stream.GetInputAudioBuffer().GetData()),
                            stream.GetInputAudioBuffer().GetSize());
    stream.UnlockInputAudioBuffer();
    return bytes;
}

TEST_F(GameUserThreads, TheFirstAudioRegistersAVoiceAndANewFormatSetsItUpAgain) {
    // Nothing, or nothing to hear, creates no stream.
    pUser->AddAudioStream(nullptr, 4, 8000, 1);
    Receive("");
    EXPECT_EQ(pUser->GetAudioStream(), nullptr);

    // The speaker stands on the listener's right: the gains stay at unity until the second frame of a format.
    Place(pSpeakerObject, Vector3(0.5f, 0.0f, 0.0f));
    Receive(std::string("\x55\x00\x00\x00" "abcd", 8));
    SNDStream* stream = pUser->GetAudioStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->iMode, u32(SNDStream::kModeDecode | SNDStream::kModeMix)) << "mode 6";
    EXPECT_EQ(stream->iFrequency, 8000);
    EXPECT_EQ(stream->iChannelCount, 1);
    EXPECT_NE(stream->pConverterThread, nullptr) << "registered with the sound device";
    EXPECT_EQ(Gains(), (std::vector<s32>{kUnity, kUnity}));
    Receive("efgh");
    EXPECT_EQ(Gains(), (std::vector<s32>{kQuietEar, kUnity}));
    EXPECT_EQ(pUser->GetAudioStream(), stream) << "one stream for the user's whole stay";

    // Another channel count, then another frequency: each sets the stream up again, the gains kept, the input
    // holding only the new format's bytes.
    const struct {
        unsigned short frequency;
        unsigned char channels;
    } formats[] = {{8000, 2}, {11025, 2}, {11025, 1}};
    for (const auto& format : formats) {
        Receive("new!", format.frequency, format.channels);
        EXPECT_EQ(stream->iFrequency, format.frequency);
        EXPECT_EQ(stream->iChannelCount, format.channels);
        EXPECT_NE(stream->pConverterThread, nullptr) << format.frequency << " Hz, " << int(format.channels);
        EXPECT_EQ(InputOf(*stream), "new!");
        EXPECT_EQ(Gains(), (std::vector<s32>{kQuietEar, kUnity}));
    }
    EXPECT_EQ(stream->iMode & SNDStream::kModeMix, u32(SNDStream::kModeMix)) << "mono at the mix's frequency mixes";

    // An empty frame changes nothing.
    Place(pSpeakerObject, Vector3());
    Receive("", 22050, 1);
    EXPECT_EQ(stream->iFrequency, 11025);
    EXPECT_EQ(Gains(), (std::vector<s32>{kQuietEar, kUnity}));

    // Formats no device plays are refused, logged once however often one repeats, and leave the voice as it was.
    gWarnings.clear();
    for (const auto& refused : {std::make_pair(8000, 0), std::make_pair(8000, 3), std::make_pair(8000, 3),
                                std::make_pair(0, 1)})
        Receive("bad!", u16(refused.first), u8(refused.second));
    EXPECT_EQ(gWarnings.size(), 3u);
    EXPECT_EQ(stream->iFrequency, 11025);
    EXPECT_EQ(stream->iChannelCount, 1);

    // A removed user takes its voice out of the converter thread.
    Games()->RemoveGameUser(kSpeaker);
    EXPECT_EQ(Games()->GetGameUsers().Get(kSpeaker), nullptr);
}

TEST_F(GameUserThreads, GainsFollowWhereTheSpeakerStandsFromTheListener) {
    const float inf = std::numeric_limits<float>::infinity();
    // A half turn about Y: the listener's X axis points along world -X.
    const Quaternion halfTurn(0.0f, 1.0f, 0.0f, 0.0f);
    const struct {
        const char* what;
        Vector3 speaker;
        Quaternion listenerTurn;
        float reference;
        float rolloff;
        s32 left;
        s32 right;
    } cases[] = {
        {"the same place", Vector3(), Quaternion(), 1.0f, 1.0f, kUnity, kUnity},
        {"along +X inside the reference", Vector3(0.5f, 0, 0), Quaternion(), 1.0f, 1.0f, kQuietEar, kUnity},
        {"along -X inside the reference", Vector3(-0.5f, 0, 0), Quaternion(), 1.0f, 1.0f, kUnity, kQuietEar},
        {"+X seen by a listener turned round", Vector3(0.5f, 0, 0), halfTurn, 1.0f, 1.0f, kUnity, kQuietEar},
        // attenuation 500 / (500 + 500): both ears at half; p = 0 straight ahead.
        {"1000 units ahead", Vector3(0, 0, -1000.0f), Quaternion(), 500.0f, 1.0f, 32768, 32768},
        {"5000 units ahead count as 1000", Vector3(0, 0, -5000.0f), Quaternion(), 500.0f, 1.0f, 32768, 32768},
        // Towards the right: p = 0.8 × 0.8, so the left ear keeps 0.36 (23592.96 truncated).
        {"ahead and to the right, near", Vector3(0.8f, 0, -0.6f), Quaternion(), 2.0f, 1.0f, 23592, kUnity},
        {"far: the quietest ear", Vector3(0, 0, -900.0f), Quaternion(), 1.0f, 1.0f, kQuietEar, kQuietEar},
        // 0 / 0 in the attenuation, and numbers that are not finite: unity.
        {"reference and rolloff 0", Vector3(0, 0, -10.0f), Quaternion(), 0.0f, 0.0f, kUnity, kUnity},
        {"at the reference distance 0", Vector3(), Quaternion(), 0.0f, 1.0f, kUnity, kUnity},
        {"an infinite reference", Vector3(0, 0, -10.0f), Quaternion(), inf, 1.0f, kUnity, kUnity},
        {"a speaker at infinity", Vector3(inf, 0, 0), Quaternion(), 1.0f, 1.0f, kUnity, kUnity},
        // A reference of 0 with a rolloff: the voice is as quiet as it gets.
        {"reference 0, rolloff 1", Vector3(0, 0, -10.0f), Quaternion(), 0.0f, 1.0f, kQuietEar, kQuietEar},
    };
    Receive("first");
    for (const auto& c : cases) {
        Place(pSpeakerObject, c.speaker);
        Place(pListenerObject, Vector3(), c.listenerTurn);
        pLocal->SetSoundSourceReferenceDistance(c.reference);
        pLocal->SetSoundSourceRolloffFactor(c.rolloff);
        Receive("more");
        EXPECT_EQ(Gains(), (std::vector<s32>{c.left, c.right})) << c.what;
    }

    // The listener is the local user's sound source object, else the active camera, else the main camera; without
    // any, unity. A speaker without a sound source object, or a user without player, is heard at unity too.
    pLocal->SetSoundSourceReferenceDistance(1.0f);
    pLocal->SetSoundSourceRolloffFactor(1.0f);
    Place(pSpeakerObject, Vector3(0.5f, 0, 0));
    Object* active = NewObject(Object::kTypeCamera);
    Object* main = NewObject(Object::kTypeCamera);
    Place(active, Vector3(1.0f, 0, 0));
    Place(main, Vector3(-1.0f, 0, 0));
    Place(pListenerObject, Vector3());
    const struct {
        const char* what;
        Object* source;
        Object* active;
        Object* main;
        bool speakerObject;
        s32 left;
        s32 right;
    } listeners[] = {
        {"the sound source object before the cameras, speaker on its right", pListenerObject, active, main, true,
         kQuietEar, kUnity},
        {"the active camera, speaker on its left", nullptr, active, main, true, kUnity, kQuietEar},
        {"the main camera, speaker on its right", nullptr, nullptr, main, true, kQuietEar, kUnity},
        {"no listener", nullptr, nullptr, nullptr, true, kUnity, kUnity},
        {"no speaker object", nullptr, active, main, false, kUnity, kUnity},
    };
    for (const auto& c : listeners) {
        pLocal->SetSoundSourceObject(c.source);
        pLocal->SetActiveCamera(c.active);
        pLocal->SetMainCamera(c.main);
        pUser->pPlayer->SetSoundSourceObject(c.speakerObject ? pSpeakerObject : nullptr);
        Receive("more");
        EXPECT_EQ(Gains(), (std::vector<s32>{c.left, c.right})) << c.what;
    }
    pUser->pPlayer->SetSoundSourceObject(pSpeakerObject);
    pLocal->SetActiveCamera(active);
    pUser->pPlayer = nullptr;
    Receive("more");
    EXPECT_EQ(Gains(), (std::vector<s32>{kUnity, kUnity})) << "no player";
}

TEST_F(GameUserThreads, ReceivedAudioQueuesUpToASecond) {
    NoSoundDevice noDevice;
    // 8000 Hz mono ADPCM: 4000 bytes a second.
    const std::string frame(500, 'a');
    Receive(frame);
    SNDStream* stream = pUser->GetAudioStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->pConverterThread, nullptr);
    EXPECT_EQ(gWarnings.size(), 1u) << "a voice without a sound device is logged";
    for (u32 frames = 2; frames <= 9; ++frames) {
        Receive(frame);
        EXPECT_EQ(InputOf(*stream).size(), frames * 500u) << "unplayed input waits up to 4000 bytes";
    }
    Receive(frame);
    EXPECT_EQ(InputOf(*stream).size(), 500u) << "beyond a second the backlog is dropped";
    // What the decoder consumed leaves before the next frame joins.
    stream->iInputCursor = 300;
    Receive(std::string(100, 'b'));
    EXPECT_EQ(InputOf(*stream), std::string(200, 'a') + std::string(100, 'b'));
    EXPECT_EQ(stream->iInputCursor, 0u);
}

}  // namespace
