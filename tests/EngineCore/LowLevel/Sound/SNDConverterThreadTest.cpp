/*
 * Exercises the thread that services registered sound streams and mixes mono voices of one
 * frequency into a single stereo PCM stream. A recording back end in the device's OpenAL slot
 * notes which buffers are put up and withdrawn, and in what order. The mixing tests call the
 * mixing step directly on a thread object that was not started, with bytes, gains and clocks set
 * by hand, so the expected samples are exact. The others go through registration on the device,
 * which starts the real thread, and wait for conditions under a long time limit, because its
 * passes come at their own pace.
 */
#include "EngineCore/LowLevel/Sound/SNDConverterThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/VoiceStreamTestSupport.h"

using namespace Veltane::EngineCore;

namespace SNDConverterTest {

// A back end that plays PCM buffers and writes down, from any thread, which it was given and which it let go.
class PCMRecordingBackEnd : public SNDDeviceBackEnd {
public:
    explicit PCMRecordingBackEnd(SNDDevice& device) : SNDDeviceBackEnd(device) {}
    bool Init() override { return true; }
    bool Shutdown() override { return true; }
    bool RegisterPCMStream(SNDStream::AudioBuffer* buffer) override {
        std::lock_guard<std::mutex> hold(oLock);
        aEvents.push_back({true, buffer});
        return true;
    }
    void UnregisterPCMStream(SNDStream::AudioBuffer* buffer) override {
        std::lock_guard<std::mutex> hold(oLock);
        aEvents.push_back({false, buffer});
    }
    // One entry per call, in call order. The buffer's address is kept and compared but not
    // followed, so an event can still be checked after the stream that owned the buffer is gone.
    struct Event {
        bool bRegistered;
        SNDStream::AudioBuffer* pBuffer;
        bool operator==(const Event& other) const {
            return bRegistered == other.bRegistered && pBuffer == other.pBuffer;
        }
    };
    std::vector<Event> Events() {
        // Returns a copy made under the lock, so a test can walk it while the converter thread
        // goes on adding events.
        std::lock_guard<std::mutex> hold(oLock);
        return aEvents;
    }

private:
    std::mutex oLock;
    std::vector<Event> aEvents;
};

// A device with the recording back end in its OpenAL slot, put there before Init so that the
// device finds it when it starts.
struct PCMDevice {
    PCMDevice() : oBackEnd(oDevice) {
        oDevice.aBackEnds[SNDDevice::kBackEndOpenAL] = &oBackEnd;
        oDevice.Init();
    }
    ~PCMDevice() {
        // Members are destroyed in reverse order, the back end before the device that points to
        // it. The thread and the device must therefore be finished with it by the end of this
        // body.
        oDevice.oConverterThread.StopAndWait();
        oDevice.Shutdown();
    }
    SNDDevice oDevice;
    PCMRecordingBackEnd oBackEnd;
};

// A voice stream in decode and mix mode, as the client keeps one per remote user.
void MakeVoice(SNDStream& stream, int channels, int frequency) {
    stream.iMode = SNDStream::kModeDecode | SNDStream::kModeMix;
    stream.SetAudioChannelCount(channels);
    stream.SetAudioFrequency(frequency);
}

// Waits, within a bound that only catches a hang, until the condition holds.
template <class Condition>
bool WaitFor(Condition condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The condition is tried before the time, so one that already holds succeeds at once. The
    // steady clock keeps changes of the system time out of the limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Waits until a pass of the thread has run the voice's clock.
bool WaitUntilServiced(SNDConverterThread& thread, const SNDStream& voice) {
    return WaitFor([&] {
        // The thread advances the clock during its passes, so the read is made under the list
        // lock. The clock must start at 0 for this to prove anything; unregistering a stream puts
        // it back there, which lets a voice be used again.
        thread.oListLock.Lock();
        const bool ran = voice.fClock > 0.0f;
        thread.oListLock.Unlock();
        return ran;
    });
}

// A decoded mono voice holding `samples` (each repeated), listed in a thread that is not running.
void Feed(SNDStream& stream, const std::vector<short>& samples, u16 peak) {
    stream.iMode = SNDStream::kModeDecode | SNDStream::kModeMix;
    // The samples go straight into the output, past the codec, at two bytes each.
    stream.oOutput.oBytes.AddData(static_cast<u32>(samples.size() * 2), samples.data());
    // The peak is given by the caller and not computed, so a table row can pair loud samples with
    // a low peak.
    stream.iPeak = peak;
    stream.iDecoded = 1;
}

std::vector<short> MixSamples(const SNDConverterThread& thread) {
    std::vector<short> out(thread.oMix.oBytes.GetSize() / 2);
    // An empty vector may give a null pointer, which memcpy must not receive even for zero bytes.
    // No lock is taken, so this is for a thread that is not running.
    if (!out.empty()) std::memcpy(out.data(), thread.oMix.oBytes.GetData(), out.size() * 2);
    return out;
}

}  // namespace SNDConverterTest

using namespace SNDConverterTest;

TEST(SNDConverterThreadTest, VoicesOfTheMixFormatJoinItOthersPlayOnTheirOwn) {
    PCMDevice d;
    SNDConverterThread& thread = d.oDevice.oConverterThread;
    // Declared after the device and so destroyed before it, while the thread whose list they may
    // still be on exists.
    SNDStream first, second, stereo;
    MakeVoice(first, 1, 16000);
    MakeVoice(second, 1, 22050);
    MakeVoice(stereo, 2, 16000);
    ASSERT_TRUE(d.oDevice.RegisterStream(&first));
    ASSERT_TRUE(d.oDevice.RegisterStream(&second));
    ASSERT_TRUE(d.oDevice.RegisterStream(&stereo));
    EXPECT_EQ(thread.oMix.iFrequency, 16000);
    EXPECT_EQ(thread.iMixedStreamCount, 1u);
    EXPECT_TRUE(first.iMode & SNDStream::kModeMix);
    EXPECT_FALSE(second.iMode & SNDStream::kModeMix) << "another frequency leaves the mix";
    EXPECT_FALSE(stereo.iMode & SNDStream::kModeMix) << "stereo leaves the mix";
    // Three buffers are due: the outputs of the two voices that left the mix, and the mix itself.
    // Their order is not fixed, so the checks below search for them.
    ASSERT_TRUE(WaitFor([&] { return d.oBackEnd.Events().size() >= 3; }));
    std::vector<PCMRecordingBackEnd::Event> events = d.oBackEnd.Events();
    EXPECT_NE(std::find(events.begin(), events.end(), PCMRecordingBackEnd::Event{true, &second.oOutput}), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), PCMRecordingBackEnd::Event{true, &thread.oMix}), events.end());
    // Unregistering withdraws a stream's own PCM stream: the device never reads a destroyed stream's buffer.
    d.oDevice.UnregisterStream(&second);
    events = d.oBackEnd.Events();
    // There is no wait here: the withdrawal must have happened by the time UnregisterStream
    // returns, since the caller may destroy the stream next.
    EXPECT_EQ(events.back(), (PCMRecordingBackEnd::Event{false, &second.oOutput}));
    EXPECT_EQ(second.pPCMStreamDevice, nullptr);
    // Stopping does too, and a destroyed stream leaves the thread's list.
    stereo.ReallyStop();
    EXPECT_EQ(d.oBackEnd.Events().back(), (PCMRecordingBackEnd::Event{false, &stereo.oOutput}));
    {
        // Destroyed at the end of the block while still registered. The mixed count goes from 2,
        // with `first`, back to 1.
        SNDStream gone;
        MakeVoice(gone, 1, 16000);
        ASSERT_TRUE(d.oDevice.RegisterStream(&gone));
        EXPECT_EQ(thread.iMixedStreamCount, 2u);
    }
    EXPECT_EQ(thread.iMixedStreamCount, 1u);
    // Just `first` is left: `second` was unregistered, `stereo` stopped and `gone` destroyed.
    EXPECT_EQ(thread.aStreams.GetCount(), 1u);
    d.oDevice.UnregisterStream(&first);
}

TEST(SNDConverterThreadTest, RegisteringAStreamWhoseCodecCannotOpenFails) {
    PCMDevice d;
    struct Case {
        u32 iMode;
        int iChannels, iFrequency;
        float fQuality;
    };
    // One impossible setting per row: no channels, no frequency, and an encoder quality of 0.
    const Case cases[] = {
        {SNDStream::kModeDecode, 0, 8000, 1.0f},
        {SNDStream::kModeDecode | SNDStream::kModeMix, 1, 0, 1.0f},
        {SNDStream::kModeEncode, 1, 8000, 0.0f},
    };
    for (const Case& c : cases) {
        SNDStream stream;
        stream.iMode = c.iMode;
        stream.SetAudioChannelCount(c.iChannels);
        stream.SetAudioFrequency(c.iFrequency);
        stream.SetAudioEncodeQuality(c.fQuality);
        EXPECT_FALSE(d.oDevice.RegisterStream(&stream)) << c.iMode << " " << c.iChannels << " " << c.iFrequency;
        // A refused stream leaves no list entry and no mixed count, not even the second row, which
        // asked for the mix.
        EXPECT_EQ(d.oDevice.oConverterThread.aStreams.GetCount(), 0u);
        EXPECT_EQ(d.oDevice.oConverterThread.iMixedStreamCount, 0u);
    }
    EXPECT_FALSE(d.oDevice.oConverterThread.IsRunning());
    // A stream that was never registered is left alone.
    SNDStream stranger;
    // A mark: unregistering a listed stream resets its clock to 0, so a 3 that survives shows the
    // call did nothing to this one.
    stranger.fClock = 3.0f;
    d.oDevice.UnregisterStream(&stranger);
    EXPECT_FLOAT_EQ(stranger.fClock, 3.0f);
}

TEST(SNDConverterThreadTest, MixingStepsAsATable) {
    struct Voice {
        std::vector<short> aSamples;
        u16 iPeak;
        // Gains are fixed point with 16 fraction bits: 0x10000 is 1.0 and 0x8000 is 0.5. A sample
        // of 1000 with these two gains gives the frame 1000, 500.
        s32 iLeft, iRight;
        // Bytes the voice still has to drop from its output, because the mix went on without them.
        u32 iSkip;
    };
    struct Case {
        const char* pName;
        std::vector<Voice> aVoices;
        float fClock;                     // mix clock at the step (last mix time 0, 8000 Hz)
        std::vector<short> aFrames;       // stereo samples the step appends
        std::vector<u32> aSizesAfter;     // each voice's output bytes afterwards
        std::vector<u32> aSkipsAfter;
    };
    const std::vector<short> fifty(50, 1000), twoHundred(200, 1000);
    std::vector<short> fiftyFrames;
    for (int i = 0; i < 50; ++i) fiftyFrames.insert(fiftyFrames.end(), {1000, 500});
    std::vector<short> twoVoices;  // 1000 + 1000 - 1000·1000/65536 on the left, 500 + 1000 - 7 on the right
    // The products 15.26 and 7.63 are cut to 15 and 7 before they are subtracted: 2000 - 15 = 1985
    // and 1500 - 7 = 1493. Cutting after the subtraction would give 1984 and 1492.
    for (int i = 0; i < 50; ++i) twoVoices.insert(twoVoices.end(), {1985, 1493});
    // Mono 16-bit samples at 8000 Hz are 16000 bytes a second, so a clock of 100/16000 makes 100
    // bytes due, or 50 frames. In the skip row the second voice loses 100 mixed bytes and 20
    // skipped ones: 400 becomes 280. In the last row 0.25 s is 4000 bytes, added to the 6 already
    // owed.
    const Case cases[] = {
        {"100 and 400 bytes mix 50 frames each, both consume 100",
         {{fifty, 1000, 0x10000, 0x8000, 0}, {twoHundred, 1000, 0x10000, 0x10000, 0}},
         100.0f / 16000.0f, twoVoices, {0, 300}, {0, 0}},
        {"a skip is consumed with the mixed bytes",
         {{fifty, 1000, 0x10000, 0x8000, 0}, {twoHundred, 1000, 0x10000, 0x10000, 20}},
         100.0f / 16000.0f, twoVoices, {0, 280}, {0, 0}},
        {"a peak of 256 adds nothing but is consumed",
         {{fifty, 1000, 0x10000, 0x8000, 0}, {twoHundred, 256, 0x10000, 0x10000, 0}},
         100.0f / 16000.0f, fiftyFrames, {0, 300}, {0, 0}},
        {"a gain of 0x18000 counts as 1.0",
         {{fifty, 1000, 0x18000, 0x8000, 0}},
         100.0f / 16000.0f, fiftyFrames, {0}, {0}},
        {"both gains 0: no candidate, nothing mixed or consumed",
         {{fifty, 1000, 0, 0, 0}},
         100.0f / 16000.0f, {}, {100}, {0}},
        {"two loud voices saturate instead of wrapping",
         {{std::vector<short>(2, -20000), 20000, 0x10000, 0x10000, 0},
          {std::vector<short>(2, -20000), 20000, 0x10000, 0x10000, 0}},
         4.0f / 16000.0f, {-32768, -32768, -32768, -32768}, {0, 0}, {0, 0}},
        {"a lone voice of silence still gives silent frames",
         {{fifty, 200, 0x10000, 0x10000, 0}},
         100.0f / 16000.0f, std::vector<short>(100, 0), {0}, {0}},
        {"a voice shorter than due: the mix waits",
         {{fifty, 1000, 0x10000, 0x10000, 0}},
         200.0f / 16000.0f, {}, {100}, {0}},
        {"0.2 s without data: empty decoded voices owe what was due",
         {{{}, 0, 0x10000, 0x10000, 6}},
         0.25f, {}, {0}, {6 + 4000}},
    };
    PCMDevice d;
    for (const Case& c : cases) {
        // A fresh thread object per row, so no clock or last mix time carries over. It is not
        // started: MixPCMStreams runs on the test's own thread and nothing else touches the
        // streams.
        SNDConverterThread thread(d.oDevice);
        thread.oMix.iFrequency = 8000;
        // Old bytes beyond the mix's size must not show through.
        thread.oMix.oBytes.AddData(4096, std::vector<char>(4096, 0x5A).data());
        // The filled bytes would read as samples of 23130 (0x5A5A), which the row of silent frames
        // would reveal if the step added to them without clearing.
        thread.oMix.oBytes.SetDataSize(0);
        // Sized once and not grown afterwards, because the thread's list holds the addresses of
        // its elements.
        std::vector<SNDStream> streams(c.aVoices.size());
        for (size_t i = 0; i < c.aVoices.size(); ++i) {
            Feed(streams[i], c.aVoices[i].aSamples, c.aVoices[i].iPeak);
            streams[i].iLeftGain = c.aVoices[i].iLeft;
            streams[i].iRightGain = c.aVoices[i].iRight;
            streams[i].iOutputSkip = c.aVoices[i].iSkip;
            thread.aStreams.Add(&streams[i]);
            // Registration is bypassed here, so the count it would keep is raised by hand with the
            // list.
            ++thread.iMixedStreamCount;
        }
        thread.fMixClock = c.fClock;
        thread.MixPCMStreams();
        EXPECT_EQ(MixSamples(thread), c.aFrames) << c.pName;
        for (size_t i = 0; i < streams.size(); ++i) {
            EXPECT_EQ(streams[i].oOutput.oBytes.GetSize(), c.aSizesAfter[i]) << c.pName << ", voice " << i;
            EXPECT_EQ(streams[i].iOutputSkip, c.aSkipsAfter[i]) << c.pName << ", voice " << i;
        }
        // The list is emptied while the streams still exist: they are declared after the thread
        // and so are destroyed before it.
        thread.aStreams.RemoveAll(true);
    }
}

TEST(SNDConverterThreadTest, MixedFramesPaceTheNextStep) {
    PCMDevice d;
    SNDConverterThread thread(d.oDevice);
    thread.oMix.iFrequency = 8000;
    SNDStream voice;
    // 400 samples are 800 bytes, or 0.05 s, while the clock below makes just 100 bytes due. No
    // shorter voice limits the step, unlike in the table, so it takes the whole store: 400 stereo
    // frames of 4 bytes, 1600 bytes. The last mix time becomes 0.00625 + 0.05 = 0.05625 s.
    Feed(voice, std::vector<short>(400, 3000), 3000);
    thread.aStreams.Add(&voice);
    thread.iMixedStreamCount = 1;
    thread.fMixClock = 100.0f / 16000.0f;
    thread.MixPCMStreams();
    // All 800 bytes were there: all are mixed, and the last mix time moves past them.
    EXPECT_EQ(thread.oMix.oBytes.GetSize(), 1600u);
    EXPECT_FLOAT_EQ(thread.fLastMixTime, thread.fMixClock + 800.0f / 16000.0f);
    EXPECT_FLOAT_EQ(thread.fLastMixInterval, 100.0f / 16000.0f);
    thread.aStreams.RemoveAll(true);
}

TEST(SNDConverterThreadThreads, StartsWithARegistrationEndsAfterTheLastAndStartsAgain) {
    PCMDevice d;
    SNDConverterThread& thread = d.oDevice.oConverterThread;
    EXPECT_FALSE(thread.IsRunning());
    // The second round shows that a thread which has ended can be started again by a new
    // registration.
    for (int round = 0; round < 2; ++round) {
        SNDStream voice;
        MakeVoice(voice, 1, 8000);
        ASSERT_TRUE(d.oDevice.RegisterStream(&voice));
        EXPECT_TRUE(thread.IsRunning());
        // Serviced: its clock runs.
        ASSERT_TRUE(WaitUntilServiced(thread, voice));
        d.oDevice.UnregisterStream(&voice);
        EXPECT_FLOAT_EQ(voice.fClock, 0.0f) << "a stopped stream's clock is reset";
        // Nobody stops the thread here; it ends by itself once its list is empty, which takes a
        // moment, hence the wait.
        ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
        // The mix was put up when the run started and taken down when it ended.
        const std::vector<PCMRecordingBackEnd::Event> events = d.oBackEnd.Events();
        // A round adds exactly two events, both for the mix. The voice has the mix's format, so
        // its own output is not put up.
        ASSERT_EQ(events.size(), 2u * (round + 1));
        EXPECT_EQ(events[2 * round], (PCMRecordingBackEnd::Event{true, &thread.oMix}));
        EXPECT_EQ(events[2 * round + 1], (PCMRecordingBackEnd::Event{false, &thread.oMix}));
    }
}

TEST(SNDConverterThreadThreads, RegistrationsRacingTheEndAreAllServiced) {
    PCMDevice d;
    SNDConverterThread& thread = d.oDevice.oConverterThread;
    // A fixed seed repeats the same pauses from run to run, though the scheduler still decides how
    // the threads interleave.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pause(0, 1500);
    const int kRegistrations = 10000;
    SNDStream voice;
    MakeVoice(voice, 1, 8000);
    for (int i = 0; i < kRegistrations; ++i) {
        ASSERT_TRUE(d.oDevice.RegisterStream(&voice));
        // A listed stream always has a thread that will service it.
        thread.oListLock.Lock();
        // Both answers are read under the list lock, so they refer to one state of the list.
        // Running alone would not be enough, since a thread on its way out may still run without
        // looking at the list again.
        const bool serviced = thread.IsServicing() && thread.IsRunning();
        thread.oListLock.Unlock();
        // Asserted after the unlock, because a failed ASSERT returns from the test at once and
        // would leave the list locked.
        ASSERT_TRUE(serviced) << "registration " << i;
        d.oDevice.UnregisterStream(&voice);
        // Now and then let the thread reach the end of its last pass before the next registration.
        if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    }
    // After the race, one more registration must see its clock advance, so the thread does real
    // passes and does not merely report that it runs.
    ASSERT_TRUE(d.oDevice.RegisterStream(&voice));
    ASSERT_TRUE(WaitUntilServiced(thread, voice));
    d.oDevice.UnregisterStream(&voice);
}

// The second run starts after a run whose last mix took a long store of frames: its last mix time lies far past
// its clock, which stood still while the thread was gone. The new voice is mixed at once all the same.
TEST(SNDConverterThreadThreads, VoicesFedWhileTheThreadRunsReachTheMixAlsoAfterALongLastMix) {
    PCMDevice d;
    SNDConverterThread& thread = d.oDevice.oConverterThread;
    const std::vector<unsigned char> encoded = VoiceStreamTest::EncodedTone();
    ASSERT_GT(encoded.size(), 3000u);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        if (run == 1) {
            // The thread of the first run must be gone before its mix times are changed, since
            // they are written here without a lock.
            ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
            // 1000 seconds ahead is far more than the 60 second limit below, so a run that waited
            // for its clock to catch up would fail.
            thread.fLastMixTime = thread.fMixClock + 1000.0f;
        }
        SNDStream voice;
        MakeVoice(voice, 1, 8000);
        ASSERT_TRUE(d.oDevice.RegisterStream(&voice));
        size_t fed = 0;
        bool heard = false;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!heard && std::chrono::steady_clock::now() < limit) {
            // When the encoded tone is used up it is fed again from the start, so the voice does
            // not run dry before the limit.
            if (fed >= encoded.size()) fed = 0;
            VoiceStreamTest::Feed(voice, encoded, fed, 100);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Holds the mix still during the scan, since the thread may append to it at any
            // moment.
            thread.oMix.oLock.Lock();
            for (u32 i = 0; i + 1 < thread.oMix.oBytes.GetSize(); i += 2) {
                short sample;
                std::memcpy(&sample, thread.oMix.oBytes.GetData() + i, 2);
                // Silence stays within 1000 either way, so a larger sample shows that the decoded
                // tone has reached the mix.
                if (sample > 1000 || sample < -1000) heard = true;
            }
            thread.oMix.oLock.Unlock();
        }
        EXPECT_TRUE(heard);
        // Also lets the thread end, which the start of the second run waits for.
        d.oDevice.UnregisterStream(&voice);
    }
}
